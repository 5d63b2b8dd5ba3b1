// Command exchange and device detection: the line read, the wait for an answer, "ATI" and the compatibility
// check.

#include "protocol/Detail.h"

#include <climits>
#include <cstddef>
#include <exception>
#include <stdexcept>

namespace protocol {

namespace detail {

void LogFailure(TExchange& x, const std::string& line) {
    ++x.FailuresLogged;
    x.Log(line);
}

void LogFailure(TExchange& x, const std::string& line, const std::exception& cause) {
    if (dynamic_cast<const ECancelled*>(&cause))
        x.Cancelled = true;
    LogFailure(x, line);
    if (x.FailureLogged)
        x.FailureLogged(cause);
}

void LogFailure(TExchange& x, const std::exception& failure) {
    LogFailure(x, std::string(failure.what()), failure);
}

void Report(TExchange& x, const TProgress& progress) {
    if (x.Progress)
        x.Progress(progress);
}

void ReportCommand(TExchange& x, const char* command) {
    if (!x.Progress)
        return;
    TProgress p;
    p.Command = command;
    x.Progress(p);
}

void ReportParameter(TExchange& x, const char* list, const model::TParam& param, int index, int count) {
    if (!x.Progress)
        return;
    TProgress p;
    p.Step = TProgress::TStep::Parameter;
    p.List = list;
    p.Name = param.Name;
    p.Index = index;
    p.Count = count;
    x.Progress(p);
}

void CloseAfterFailure(TExchange& x) {
    try {
        x.Port.CloseLine();
    } catch (const std::exception&) {
    }
}

void RequireOneLine(const std::string& text, const char* what) {
    if (text.find_first_of("\r\n") == std::string::npos)
        return;
    std::string shown;
    for (char c : text)
        shown += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    throw std::runtime_error(std::string(what) + " '" + shown + "' holds a line break: command not sent!");
}

void WaitInputStep(TExchange& x, int milliseconds) {
    if (x.WaitInput)
        x.WaitInput(milliseconds);
    else
        x.Sleep(milliseconds);
}

void WaitAnswer(TExchange& x) {
    int quiet = 0;
    while (x.Port.WaitingCount() == 0) {
        if (quiet > kAnswerBoundMs)
            throw std::runtime_error(kMsgLineTimeout);
        WaitInputStep(x, kAnswerStepMs);
        quiet += kAnswerStepMs;
    }
}

std::uint8_t ReadAnswerByte(TExchange& x) {
    std::uint8_t byte = 0;
    WaitAnswer(x);
    // The byte is waiting, so this read does not block; a port that still returns nothing is a port fault.
    if (x.Port.ReceiveBytes(&byte, 1) != 1)
        throw std::runtime_error(kMsgLineTimeout);
    return byte;
}

void DropLines(TExchange& x, int count) {
    for (int k = 0; k < count; ++k)
        CReadLn(x, kLineLimitMs);
}

} // namespace detail

int StrToInt(const std::string& text) {
    return model::StrToInt(text);
}

std::string CReadLn(TExchange& x, int limit) {
    std::string text;
    while (text.size() < 2 || text.compare(text.size() - 2, 2, kLineEnd) != 0) {
        int quiet = 0;
        for (;;) {
            if (x.Port.WaitingCount() != 0) {
                char byte = 0;
                if (x.Port.ReceiveBytes(&byte, 1) == 1) {
                    text += byte;
                    if (text.size() > static_cast<std::size_t>(kMaxAnswerLineBytes))
                        throw std::runtime_error(kMsgLineTimeout); // a stream, not a line: bounded
                    break;
                }
            }
            if (quiet > limit)
                throw std::runtime_error(kMsgLineTimeout);
            // The step ends as soon as the next byte is in, but counts whole: the quiet time, and with it the
            // number of steps before the failure, is the same however fast the device answers.
            detail::WaitInputStep(x, kLineStepMs);
            quiet += kLineStepMs;
        }
    }
    return text.substr(0, text.find('\r'));
}

int PSleep(TExchange& x, int limit) {
    for (int left = limit; left > 0; left -= kPSleepStepMs) {
        x.Sleep(kPSleepStepMs);
        if (x.Port.WaitingCount() != 0)
            break;
    }
    const int pending = x.Port.WaitingCount();
    if (pending == 0)
        throw std::runtime_error(kMsgNoAnswer);
    return pending;
}

std::string DetectDevice(TExchange& x) {
    x.Port.OpenLine();
    x.Port.SendText(kCmdIdentify);
    CReadLn(x, kLineLimitMs);
    std::string identity = CReadLn(x, kLineLimitMs);
    CReadLn(x, kLineLimitMs);
    x.Port.CloseLine();
    return identity;
}

void CheckDevice(TExchange& x, const std::string& prefix) {
    x.Session.ConnectedDevice = DetectDevice(x);
    if (x.Session.ConnectedDevice != x.Session.Device.Name)
        throw std::runtime_error(prefix + x.Session.ConnectedDevice + kMsgIncompatible);
}

bool DetectDeviceCommand(TExchange& x, const std::function<void(const std::string& text)>& showInfo) {
    std::string identity;
    try {
        detail::ReportCommand(x, kProgressDetect);
        identity = DetectDevice(x);
    } catch (const std::exception& e) {
        detail::LogFailure(x, kLogDetected + std::string(e.what()), e);
        detail::CloseAfterFailure(x);
        return false;
    }
    x.Session.ConnectedDevice = identity;
    if (showInfo)
        showInfo(kLogDetected + identity);
    x.Log(kLogDetected + identity);
    return true;
}

} // namespace protocol
