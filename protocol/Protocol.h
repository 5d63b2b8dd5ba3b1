#pragma once
// The exchanges with the device, shared by the window and the command-line tool. Every operation takes one
// TExchange: the session it reads and fills, the line it talks over, the log sink and the sleep through which
// every fixed wait of the protocol goes (50 ms steps while waiting for an answer, fixed pauses), so that
// tests can count waits in virtual time; the steps of the waits for a byte go through TExchange::WaitInput,
// which ends a step as soon as the byte is in.
//
// Failures are std::runtime_error (the general failure class, EComPort included); the lower operations
// (CReadLn, PSleep, DetectDevice, CheckDevice, ReadFLSParam) raise them. ECancelled (below) is one of them.
//
// The catch rule of the command frames. A command frame is each operation below that catches and logs its
// own failures: Detect Device, Get from Device, the two clock halves, each upload and each user file, the
// verify, and the read forms that return their outcome (TryReadEEPParam, TryReadFLSParam). A frame catches
// `const std::exception&`: the protocol's and the line's failures and the standard library's alike (an
// allocation that fails for a huge Length), so that every one gets its failure line and a closed port. It
// logs through detail::LogFailure with the caught failure as the cause, which is what TExchange::
// FailureLogged is given. Anything else catches only to close the port and rethrow (ReadFLSParam).

#include "model/Log.h"
#include "model/SentValue.h"
#include "model/Session.h"
#include "model/TextCodec.h"
#include "protocol/Constants.h"
#include "serial/ComLine.h"

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace protocol {

// Raised by a wait (TExchange::Sleep or WaitInput) or by TExchange::Progress when the operator cancels the
// running command. It is a failure like any other: each command's failure path logs its message, "Cancelled
// by operator.", where a device failure's message would stand, and closes the port; what was sent stays
// sent. Unlike the other failures it ends the whole command, and the failure path that handled it sets
// TExchange::Cancelled:
// - ReadEEPParam lets it pass (closing the port, logging no "Error"), so Get from Device and the verify stop
//   at the parameter it cut short;
// - Upload FILES sends no further file, Upload ALL runs no further upload;
// - Get from Device closes the port, also where its other failures leave it open;
// - Detect Device logs it behind "Detected: ", as every failure of its own.
class ECancelled : public std::runtime_error {
public:
    ECancelled() : std::runtime_error(kMsgCancelled) {}
};

// A failure of one parameter of the set that is no failure of the port or the line: its value refused ("'abc'
// is not a valid integer value", "Value out of range!"), a map field that cannot be used. Its message is the
// failure's own; List ("EEPROM" or "FLASH") and Name say which parameter it came from, for the advice.
class EParameterFailure : public std::runtime_error {
public:
    EParameterFailure(const std::string& message, std::string list, std::string name)
        : std::runtime_error(message), List(std::move(list)), Name(std::move(name)) {}
    std::string List;
    std::string Name;
};

// True for a failure of the port or the line: a port error (serial::EComPort), a device that stopped
// answering ("Device communication error!", "Communication error!"). Only these get advice about the port.
bool IsLineFailure(const std::exception& failure);

// What a command is doing, for a progress display. Reports come at the command's start, before every
// parameter, when a user file's data begins, after every packet and when the file's last packet is out.
struct TProgress {
    enum class TStep {
        Command,   // a command starts (each part of Upload ALL on its own): Command is its text
        Parameter, // List ("EEPROM" or "FLASH") parameter Index of Count, its Name
        File,      // user file entry Index of Count, Name (without its folder): Sent of Total data bytes,
                   // Packet of Packets packets of 64 bytes sent (the padded last packet included)
    };
    TStep Step = TStep::Command;
    // Set in Command reports only ("Uploading FILES ...", "Get from Device ...", ...); the other reports
    // belong to the command last named.
    std::string Command;
    std::string List;
    std::string Name;
    int Index = 0; // from 1
    int Count = 0; // 0: not known
    long long Sent = 0, Total = 0;
    long long Packet = 0, Packets = 0;
};
using TProgressReport = std::function<void(const TProgress& progress)>;

using TSleep = std::function<void(int milliseconds)>;
// Waits at most `milliseconds` for input on the line and returns as soon as some is waiting (or at once when
// some already is). See TExchange::WaitInput and PortInputWait (protocol/PortWait.h).
using TWaitInput = std::function<void(int milliseconds)>;

struct TExchange {
    model::TSession& Session;
    serial::TComLine& Port;
    model::TLogSink Log;
    TSleep Sleep;
    // Counts the failure lines this exchange logged: a failure message, "Error", "ERR: File ...", a checksum
    // error line, and the map reader's "Bad header!" in Get from Device. The command-line tool's exit status
    // is taken from it.
    int FailuresLogged = 0;
    // Optional. The waits for a byte that the device owes poll the line in steps and count each step as a
    // whole step of quiet time whatever its real length: the line reads (CReadLn, kLineStepMs steps against
    // its limit) and the bounded single-byte reads (echo bytes, the byte after the packet command's answer,
    // checksum bytes, the first read-back byte; kAnswerStepMs steps against kAnswerBoundMs). A step is
    // WaitInput when it is set, else a Sleep. MakeExchange (protocol/LineStack.h) sets it to a kernel wait on
    // the port that ends as soon as a byte arrives (so a device that answers at line rate is not held up by a
    // whole step per answer). PSleep and the fixed pauses always go through Sleep: a device may rely on them.
    TWaitInput WaitInput = nullptr;
    // Optional (the window sets it, the command-line tool does not): told what the command is doing, see
    // TProgress. It may raise ECancelled and must not touch the line; the bytes on the wire are the same
    // with and without it.
    TProgressReport Progress = nullptr;
    // Set by the failure path that handled an ECancelled; a command made of several parts stops there.
    bool Cancelled = false;
    // Optional. Called right after a failure line that a command logged for a caught failure, with that
    // failure, so that a front end can add its advice lines after the message (the advice on a port that
    // would not open). Lines it logs are not counted in FailuresLogged. It must not throw.
    std::function<void(const std::exception& failure)> FailureLogged = nullptr;
    // The device text encoding in which verify's difference lines, and the device's texts in the other log
    // lines and boxes, show names and values (as UTF-8). The bytes on the wire do not depend on it.
    model::TTextCodec TextCodec = model::TTextCodec();
    // Kept by the exchange for the bound of its line reads (CReadLn): the longest command line sent so far,
    // and the longest text of the session's lists, found at the first line read (0: not yet).
    std::size_t LongestSent = 0;
    std::size_t LongestText = 0;
    // The first of the failure lines counted in FailuresLogged, as logged; empty while there is none. A
    // front end that tells what went wrong first takes it from here.
    std::string FirstFailure = {};
};

// A signed 32-bit decimal: an optional "+" or "-" and at least one digit, nothing else (no blanks), in range.
// Anything else fails with "'" + text + "' is not a valid integer value" (model/SentValue.h).
using model::StrToInt;

// Line read: fails with "Device communication error!" when no byte arrives within `limit` ms of quiet time,
// and when more bytes have come without a line end than any answer may hold (AnswerLineCap).
std::string CReadLn(TExchange& x, int limit);
// The longest answer line, its CR LF included, that a line read of `x` takes: kMaxAnswerLineBytes beyond the
// longest command line sent so far (a device may echo the command) and the longest text the session holds or
// kMaxValueLineBytes, whichever is more (a value read back), so memory stays bounded and an endless stream
// fails soon.
std::size_t AnswerLineCap(TExchange& x);
// Sends one command line (or pacing byte) to the device, noting its length for AnswerLineCap.
void SendCommand(TExchange& x, const std::string& text);
// Waits in 50 ms steps for input; returns the pending count or fails with "Communication error!".
int PSleep(TExchange& x, int limit);
// "ATI": returns the identity line (line 2 of 3). Opens the port; closes it only on success.
std::string DetectDevice(TExchange& x);

inline constexpr const char* kPrefixConnected = "Connected device: "; // Get from Device
inline constexpr const char* kPrefixConnexted = "Connexted device: "; // the uploads
// The device compatibility check: DetectDevice, store the connected name, compare it with Device.Name (bytes
// as they are); the failure's message shows the answer through TExchange::TextCodec.
void CheckDevice(TExchange& x, const std::string& prefix);

// "Detect Device": on success `showInfo` gets "Detected: " + identity (the window's box; the identity shown
// through TExchange::TextCodec), then the same text is logged; on failure "Detected: " + message is logged
// and the port closed. Returns true on success.
bool DetectDeviceCommand(TExchange& x, const std::function<void(const std::string& text)>& showInfo);

// The outcome of one parameter read: the value as far as the read got, and whether it failed (its failure
// line is then logged).
struct TReadOutcome {
    std::string Value;
    bool Failed = false;
};
// One EEPROM parameter read ("c", "b", "i"; any other type reads nothing): a failure of the read, or of the
// close after it, logs one "Error"; raises none but ECancelled. The port is closed on every path.
TReadOutcome TryReadEEPParam(TExchange& x, const model::TParam& param);
// The same, the value only, as Get from Device takes it.
std::string ReadEEPParam(TExchange& x, const model::TParam& param);
// The same read sequence, but a failure is raised (the port closed first) instead of logged as "Error": for a
// caller that must not go on with a partial value (the backup before an upload).
std::string ReadEEPValue(TExchange& x, const model::TParam& param);
// One FLASH parameter read ("s"; any other type reads nothing); raises its failure, closing the port first.
std::string ReadFLSParam(TExchange& x, const model::TParam& param);
// The same as a frame: a failure logs its message and gives Failed with an empty value; raises none but
// ECancelled.
TReadOutcome TryReadFLSParam(TExchange& x, const model::TParam& param);

enum class TGetResult {
    Loaded, // identity shown, Save / Save As enabled, title "TEQ Vantrel - File from device [" + Name + "]"
    BadHeader, // "Bad header!" logged; the title is set all the same with the session's Device.Name
    Failed,    // the failure was logged; the title stays as it was
};
// "Get from Device" with the chosen map; catches and logs every failure.
TGetResult GetFromDevice(TExchange& x, const std::string& mapPath);

// The picked date and time of the "System time" dialog (time --set, time --now).
struct TClock {
    int Year = 2000, Month = 1, Day = 1, Hour = 0, Minute = 0;
};
// "YYYY-MM-DD HH:MM", exactly so, with a date that exists and a time of the 24-hour clock; nullopt otherwise.
std::optional<TClock> ParseClockText(const std::string& text);
// The clock as "YYYY-MM-DD HH:MM".
std::string ClockText(const TClock& clock);
// The computer's local date and time now.
TClock LocalClock();
// "AT+TIME=" + yy/MM/dd + "," + HH:mm + "\r\n"
std::string ClockCommand(const TClock& clock);
// First half of "System Time": identify, read and log the device clock. Returns the device's clock as the log
// line shows it (the text after kLogClockRead); nullopt on a failure (logged, port closed).
std::optional<std::string> ReadDeviceClock(TExchange& x);
// Second half: identify again, send the clock, log "New [SysTime]: " + command. False on a failure.
bool SetDeviceClock(TExchange& x, const TClock& clock);

// The text the upload sends for a parameter (model/SentValue.h).
using model::UploadText;

// The entries an upload sends when it sends only some: entry k of a list goes out when flag k is set (a list
// of flags shorter than the list leaves out the entries past its end). Each entry sent goes with its own
// sequence, in map order, inside the upload's usual frame (its log lines, the compatibility check, one port
// open); the entries left out are not touched, and their progress reports and file lines do not appear.
struct TUploadPick {
    std::vector<bool> Eeprom, Flash, Files;
};
// Whether flag k of `flags` is set.
bool Picked(const std::vector<bool>& flags, std::size_t k);

// The uploads; each does nothing when no parameter set is loaded, and catches and logs its own failures.
// With `pick`, only the picked entries are sent.
void UploadEEPROM(TExchange& x, const TUploadPick* pick = nullptr);
void UploadFLASH(TExchange& x, const TUploadPick* pick = nullptr);
void UploadFILES(TExchange& x, const TUploadPick* pick = nullptr);
void UploadALL(TExchange& x, const TUploadPick* pick = nullptr);
// One user file (Path names an existing file); handles and logs its own failures.
void UploadFile(TExchange& x, const model::TUFile& file);

} // namespace protocol
