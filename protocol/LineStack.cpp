#include "protocol/LineStack.h"

#include "protocol/PortWait.h"

#include <set>

namespace protocol {

TLineStack::TLineStack(serial::TCustomComPort& port, model::TLogSink advise, serial::TSystemRoots roots)
    : Port_(port), Advise_(std::move(advise)), Roots_(std::move(roots)),
      Watch_(
          port, [this](const std::string& line) { Advise(line); }, Roots_.Sys) {}

void TLineStack::Advise(const std::string& line) const {
    if (Advise_)
        Advise_(line);
}

serial::TComLine& TLineStack::Line() {
    if (!Trace_)
        return Watch_;
    Trace_->SetPortName(Port_.DevicePath());
    return *Trace_;
}

void TLineStack::StartTrace(const std::string& path) {
    Trace_.reset();
    Trace_ = std::make_unique<serial::TTraceLine>(Watch_, path, Port_.DevicePath());
}

namespace {

// The port line of a failed command: the device path, and the setting it came from where that differs.
std::string PortUsedLine(const serial::TCustomComPort& port) {
    const std::string path = port.DevicePath();
    std::string line = std::string(serial::kHintPrefix) + "this command used the port " + path;
    if (port.Port() != path)
        line += " (Port \"" + port.Port() + "\")";
    return line;
}

} // namespace

TExchange MakeExchange(const TExchangeParts& parts) {
    TLineStack& stack = parts.Stack;
    // The lines given so far in this exchange, and whether the port was named.
    struct TGiven {
        std::set<std::string> Lines;
        bool PortNamed = false;
    };
    auto given = std::make_shared<TGiven>();
    return TExchange{
        .Session = parts.Session,
        .Port = stack.Line(),
        .Log = parts.Log,
        .Sleep = parts.Sleep,
        .WaitInput = parts.WaitInput ? parts.WaitInput : PortInputWait(stack.Port()),
        .Progress = parts.Progress,
        .FailureLogged =
            [&stack, given](const std::exception& failure) {
                if (dynamic_cast<const ECancelled*>(&failure))
                    return;
                if (const auto* parameter = dynamic_cast<const EParameterFailure*>(&failure)) {
                    const std::string hint = std::string(serial::kHintPrefix) +
                                             "this failure came from the " + parameter->List +
                                             " parameter \"" + parameter->Name + "\"";
                    if (given->Lines.insert(hint).second)
                        stack.Advise(hint);
                    return;
                }
                // Advice about the port only where the port or the line failed: a map that cannot be read is
                // no matter of the port.
                if (!IsLineFailure(failure))
                    return;
                const serial::TCustomComPort& port = stack.Port();
                const std::string path = port.DevicePath();
                for (const std::string& hint : serial::FailureHints(port, failure, stack.Roots())) {
                    if (!given->Lines.insert(hint).second)
                        continue;
                    stack.Advise(hint);
                    if (!path.empty() && hint.find(path) != std::string::npos)
                        given->PortNamed = true;
                }
                if (given->PortNamed || path.empty())
                    return;
                given->PortNamed = true;
                stack.Advise(PortUsedLine(port));
            },
    };
}

} // namespace protocol
