#pragma once
// The line that a front end's exchanges talk over, and the one function that makes a TExchange on it. The
// window and the command-line tool each keep one TLineStack for the run and make one TExchange per command.

#include "model/Log.h"
#include "model/Session.h"
#include "protocol/Protocol.h"
#include "serial/CPort.h"
#include "serial/PortHints.h"
#include "serial/TraceLine.h"

#include <memory>
#include <string>

namespace protocol {

// The port, the latency watch over it, and the traffic trace over the watch while one is on; Line() is the
// top. The stack owns the watch and the trace and builds them in that order (each wraps the one below, and
// goes before it). The port belongs to the caller and must outlive the stack.
//
// Advice lines (the latency advice, and the failure advice of MakeExchange) go to `advise`: the window's log,
// the command-line tool's stderr. `roots` are the kernel's trees the advice looks at.
class TLineStack {
public:
    TLineStack(serial::TCustomComPort& port, model::TLogSink advise, serial::TSystemRoots roots = {});
    TLineStack(const TLineStack&) = delete;
    TLineStack& operator=(const TLineStack&) = delete;

    serial::TCustomComPort& Port() { return Port_; }
    const serial::TSystemRoots& Roots() const { return Roots_; }
    void Advise(const std::string& line) const;

    // The trace when one is on (its open lines name the port's device path as it is now), else the watch.
    serial::TComLine& Line();

    // Starts a trace into `path`, ending the one that runs. Throws what TTraceLine throws; no trace is on
    // then.
    void StartTrace(const std::string& path);
    void StopTrace() { Trace_.reset(); }
    // The running trace, or nullptr.
    serial::TTraceLine* Trace() const { return Trace_.get(); }

private:
    serial::TCustomComPort& Port_;
    model::TLogSink Advise_;
    serial::TSystemRoots Roots_;
    serial::TLatencyWatch Watch_;               // over Port_
    std::unique_ptr<serial::TTraceLine> Trace_; // over Watch_; declared after it, so it goes first
};

// What a front end gives MakeExchange. Session, Stack, Log and Sleep are required.
struct TExchangeParts {
    model::TSession& Session;
    TLineStack& Stack;
    model::TLogSink Log;
    TSleep Sleep;
    // nullptr: PortInputWait on the stack's port.
    TWaitInput WaitInput = nullptr;
    TProgressReport Progress = nullptr;
};

// The exchange of one command over parts.Stack.Line(). Its failure hook gives the stack's advice sink, after
// each failure line the command logs (a cancel excepted). For a failure of the port or the line
// (IsLineFailure): the advice of serial::FailureHints, then the port the command used ("Hint: this command
// used the port /dev/ttyS0 (Port \"COM1\")") unless an advice line named it already. For a parameter's own
// failure (EParameterFailure): the parameter ("Hint: this failure came from the EEPROM parameter
// \"Volume\""). Anything else (a map that cannot be read) gets none. Each line is given once per exchange,
// however often the command fails the same way.
TExchange MakeExchange(const TExchangeParts& parts);

} // namespace protocol
