// "System Time": read and log the device clock; set it to a picked date and time. The clock's texts.

#include "protocol/Detail.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace protocol {

namespace {

std::string TwoDigits(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", ((value % 100) + 100) % 100);
    return text;
}

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// One half of System Time, a command frame: identify the device (`identified` gets its name), open and purge
// the line, `talk`, close. False on a failure (logged, port closed).
template <class Identified, class Talk>
bool ClockFrame(TExchange& x, Identified identified, Talk talk) {
    try {
        detail::ReportCommand(x, kProgressClock);
        identified(DetectDevice(x));
        x.Port.OpenLine();
        x.Port.PurgeBuffers(true, true);
        talk();
        x.Port.CloseLine();
        return true;
    } catch (const std::exception& e) {
        detail::LogFailure(x, e);
        detail::CloseAfterFailure(x);
        return false;
    }
}

} // namespace

std::optional<TClock> ParseClockText(const std::string& text) {
    // Positions of the separators in "YYYY-MM-DD HH:MM"; every other position is a digit.
    static constexpr const char kPattern[] = "dddd-dd-dd dd:dd";
    if (text.size() != sizeof(kPattern) - 1)
        return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        if (kPattern[i] == 'd' ? !digit : text[i] != kPattern[i])
            return std::nullopt;
    }
    auto number = [&](std::size_t pos, std::size_t len) { return std::stoi(text.substr(pos, len)); };
    TClock clock;
    clock.Year = number(0, 4);
    clock.Month = number(5, 2);
    clock.Day = number(8, 2);
    clock.Hour = number(11, 2);
    clock.Minute = number(14, 2);
    if (clock.Month < 1 || clock.Month > 12 || clock.Day < 1 ||
        clock.Day > DaysInMonth(clock.Year, clock.Month))
        return std::nullopt;
    if (clock.Hour > 23 || clock.Minute > 59)
        return std::nullopt;
    return clock;
}

std::string ClockText(const TClock& clock) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", clock.Year, clock.Month, clock.Day,
                  clock.Hour, clock.Minute);
    return text;
}

TClock LocalClock() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    TClock clock;
    clock.Year = local.tm_year + 1900;
    clock.Month = local.tm_mon + 1;
    clock.Day = local.tm_mday;
    clock.Hour = local.tm_hour;
    clock.Minute = local.tm_min;
    return clock;
}

std::string ClockCommand(const TClock& clock) {
    return kCmdSetClock + TwoDigits(clock.Year) + "/" + TwoDigits(clock.Month) + "/" + TwoDigits(clock.Day) +
           "," + TwoDigits(clock.Hour) + ":" + TwoDigits(clock.Minute) + kLineEnd;
}

std::optional<std::string> ReadDeviceClock(TExchange& x) {
    std::string shown;
    const bool read = ClockFrame(
        x, [&](const std::string& device) { x.Session.ConnectedDevice = device; },
        [&] {
            SendCommand(x, kCmdReadClock);
            CReadLn(x, kLineLimitMs);
            const std::string deviceTime = CReadLn(x, kLineLimitMs);
            CReadLn(x, kLineLimitMs);
            shown = x.TextCodec.Decode(deviceTime);
            x.Log(kLogClockDevice + x.TextCodec.Decode(x.Session.ConnectedDevice) + kLogClockRead + shown);
        });
    if (!read)
        return std::nullopt;
    return shown;
}

bool SetDeviceClock(TExchange& x, const TClock& clock) {
    return ClockFrame(
        x, [](const std::string&) {},
        [&] {
            const std::string command = ClockCommand(clock);
            SendCommand(x, command);
            PSleep(x, kClockAnswerMs);
            detail::DropLines(x, kClockLines);
            x.Log(kLogClockSet + command);
        });
}

} // namespace protocol
