// Command exchange and device detection: the line read, the wait for an answer, "ATI" and the compatibility
// check.

#include "protocol/Detail.h"
#include "serial/CPort.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <exception>
#include <stdexcept>

namespace protocol {

bool IsLineFailure(const std::exception& failure) {
    if (dynamic_cast<const serial::EComPort*>(&failure))
        return true;
    const std::string message = failure.what();
    return message == kMsgLineTimeout || message == kMsgNoAnswer;
}

namespace detail {

void LogFailure(TExchange& x, const std::string& line) {
    ++x.FailuresLogged;
    if (x.FirstFailure.empty())
        x.FirstFailure = line;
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

void RequireComplete(const TExchange& x, model::TSetPart part, const char* what) {
    if (!x.Session.PartComplete(part))
        throw std::runtime_error(std::string("Cannot upload ") + what + ": " +
                                 model::IncompleteText(x.Session));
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
    if (!WaitWhileQuiet(x, TQuietWait::WakeOnInput, kAnswerStepMs, kAnswerBoundMs))
        throw std::runtime_error(kMsgLineTimeout);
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

void SendCommand(TExchange& x, const std::string& text) {
    x.LongestSent = std::max(x.LongestSent, text.size());
    x.Port.SendText(text);
}

std::size_t AnswerLineCap(TExchange& x) {
    if (x.LongestText == 0) {
        std::size_t longest = kMaxValueLineBytes;
        const auto note = [&](const std::vector<model::TParam>& list, const model::TPageList& page) {
            for (const model::TParam& p : list)
                longest = std::max({longest, p.Value.size(), p.Address.size()});
            for (std::size_t k = 0; k < page.Count(); ++k)
                longest = std::max(longest, page.Row(k).Text.size());
        };
        note(x.Session.Eeprom, x.Session.EepromPage);
        note(x.Session.Flash, x.Session.FlashPage);
        x.LongestText = longest;
    }
    return static_cast<std::size_t>(kMaxAnswerLineBytes) + x.LongestSent + x.LongestText;
}

std::string CReadLn(TExchange& x, int limit) {
    const std::size_t cap = AnswerLineCap(x);
    std::string text;
    while (text.size() < 2 || text.compare(text.size() - 2, 2, kLineEnd) != 0) {
        // The step ends as soon as the next byte is in, but counts whole: the quiet time, and with it the
        // number of steps before the failure, is the same however fast the device answers.
        char byte = 0;
        const auto gotByte = [&] { return x.Port.WaitingCount() != 0 && x.Port.ReceiveBytes(&byte, 1) == 1; };
        if (!detail::WaitWhileQuiet(x, detail::TQuietWait::WakeOnInput, kLineStepMs, limit, gotByte))
            throw std::runtime_error(kMsgLineTimeout);
        text += byte;
        if (text.size() > cap)
            throw std::runtime_error(kMsgLineTimeout); // a stream, not a line: bounded
    }
    return text.substr(0, text.find('\r'));
}

int PSleep(TExchange& x, int limit) {
    detail::WaitWhileQuiet(x, detail::TQuietWait::WholeSleeps, kPSleepStepMs, limit);
    const int pending = x.Port.WaitingCount();
    if (pending == 0)
        throw std::runtime_error(kMsgNoAnswer);
    return pending;
}

std::string DetectDevice(TExchange& x) {
    x.Port.OpenLine();
    SendCommand(x, kCmdIdentify);
    CReadLn(x, kLineLimitMs);
    std::string identity = CReadLn(x, kLineLimitMs);
    CReadLn(x, kLineLimitMs);
    x.Port.CloseLine();
    return identity;
}

void CheckDevice(TExchange& x, const std::string& prefix) {
    x.Session.ConnectedDevice = DetectDevice(x);
    if (x.Session.ConnectedDevice != x.Session.Device.Name)
        throw std::runtime_error(prefix + x.TextCodec.Decode(x.Session.ConnectedDevice) + kMsgIncompatible);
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
    // The device's bytes are shown through the chosen device text encoding, as in the grids.
    const std::string shown = kLogDetected + x.TextCodec.Decode(identity);
    if (showInfo)
        showInfo(shown);
    x.Log(shown);
    return true;
}

} // namespace protocol
