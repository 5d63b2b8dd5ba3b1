#pragma once
// Internal to the protocol library: helpers the operations share.

#include "protocol/Protocol.h"

#include <cstdint>
#include <exception>
#include <string>

namespace protocol::detail {

// Appends a failure line to the log and counts it: a line with no failure behind it (a checksum error, a
// difference, "ERR: File ..."). TExchange::FailureLogged is not called.
void LogFailure(TExchange& x, const std::string& line);
// The same for a caught failure, `cause`, that the line reports (its message, or "Error" for it); then
// TExchange::FailureLogged gets `cause`. An ECancelled cause also sets x.Cancelled.
void LogFailure(TExchange& x, const std::string& line, const std::exception& cause);
// The failure's own message as the line.
void LogFailure(TExchange& x, const std::exception& failure);

// Progress reports (TExchange::Progress), when one is set. They may raise ECancelled.
void ReportCommand(TExchange& x, const char* command);
void ReportParameter(TExchange& x, const char* list, const model::TParam& param, int index, int count);
void Report(TExchange& x, const TProgress& progress);

// Closes the port on a failure path. The port releases the device even when discarding its queues fails, and
// the failure that brought us here is the one the operator must see, so a second failure here is dropped.
void CloseAfterFailure(TExchange& x);

// Refuses a text that goes into a command line when it holds CR or LF: the device would take the rest as a
// command of its own. `what` names the field in the message ("Address", "value", ...).
void RequireOneLine(const std::string& text, const char* what);

// Refuses to upload `part` (named `what` in the message) of a set that lacks entries of its map
// (model::TSession::PartComplete): the section holds only some of its map's entries, or the previous set's.
void RequireComplete(const TExchange& x, model::TSetPart part, const char* what);
// One step of a wait for input: at most `milliseconds`, ending as soon as input is waiting. It is
// TExchange::WaitInput when set; else, on a serial::TCustomComPort, a kernel wait on the port; else a Sleep.
// The caller counts the step as a whole step of quiet time whatever its real length.
void WaitInputStep(TExchange& x, int milliseconds);

// The one quiet-time wait of the exchanges: steps of `stepMs`, each counted whole whatever its real length,
// until `ready()` (true: the port holds what the caller waits for) or the quiet time is used up (false).
enum class TQuietWait {
    // The line read and the single-byte answers: `ready` is asked before every step, each step ends as soon
    // as input comes (WaitInputStep), and the wait gives up once the quiet time exceeds `limitMs`.
    WakeOnInput,
    // PSleep: a whole sleep (TExchange::Sleep, which a device may rely on) before every look, `limitMs` in
    // all.
    WholeSleeps,
};
template <class Ready>
bool WaitWhileQuiet(TExchange& x, TQuietWait kind, int stepMs, int limitMs, Ready ready) {
    const bool sleeps = kind == TQuietWait::WholeSleeps;
    int quiet = 0;
    if (sleeps && limitMs > 0) {
        x.Sleep(stepMs);
        quiet += stepMs;
    }
    for (;;) {
        if (ready())
            return true;
        if (sleeps ? quiet >= limitMs : quiet > limitMs)
            return false;
        if (sleeps)
            x.Sleep(stepMs);
        else
            WaitInputStep(x, stepMs);
        quiet += stepMs;
    }
}
// The same, ready when input is waiting.
inline bool WaitWhileQuiet(TExchange& x, TQuietWait kind, int stepMs, int limitMs) {
    return WaitWhileQuiet(x, kind, stepMs, limitMs, [&x] { return x.Port.WaitingCount() != 0; });
}
// Reads one byte that the device must send without line framing, waiting for it in kAnswerStepMs steps of
// quiet time; fails with "Device communication error!" when the quiet time exceeds kAnswerBoundMs.
std::uint8_t ReadAnswerByte(TExchange& x);
// Waits as ReadAnswerByte does until input is pending, without reading it.
void WaitAnswer(TExchange& x);

// Sends `count` answer lines' worth of CReadLn(2000) and drops them.
void DropLines(TExchange& x, int count);

} // namespace protocol::detail
