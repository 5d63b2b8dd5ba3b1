// "System Time": read and log the device clock; set it to a picked date and time.

#include "protocol/Detail.h"

#include <cstdio>
#include <stdexcept>

namespace protocol {

namespace {

std::string TwoDigits(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", ((value % 100) + 100) % 100);
    return text;
}

} // namespace

std::string ClockCommand(const TClock& clock) {
    return kCmdSetClock + TwoDigits(clock.Year) + "/" + TwoDigits(clock.Month) + "/" + TwoDigits(clock.Day) +
           "," + TwoDigits(clock.Hour) + ":" + TwoDigits(clock.Minute) + kLineEnd;
}

bool ReadDeviceClock(TExchange& x) {
    try {
        detail::ReportCommand(x, kProgressClock);
        x.Session.ConnectedDevice = DetectDevice(x);
        x.Port.OpenLine();
        x.Port.PurgeBuffers(true, true);
        SendCommand(x, kCmdReadClock);
        CReadLn(x, kLineLimitMs);
        const std::string deviceTime = CReadLn(x, kLineLimitMs);
        CReadLn(x, kLineLimitMs);
        x.Log(kLogClockDevice + x.TextCodec.Decode(x.Session.ConnectedDevice) + kLogClockRead +
              x.TextCodec.Decode(deviceTime));
        x.Port.CloseLine();
        return true;
    } catch (const std::exception& e) {
        detail::LogFailure(x, e);
        detail::CloseAfterFailure(x);
        return false;
    }
}

bool SetDeviceClock(TExchange& x, const TClock& clock) {
    try {
        detail::ReportCommand(x, kProgressClock);
        DetectDevice(x);
        x.Port.OpenLine();
        x.Port.PurgeBuffers(true, true);
        const std::string command = ClockCommand(clock);
        SendCommand(x, command);
        PSleep(x, kClockAnswerMs);
        detail::DropLines(x, kClockLines);
        x.Log(kLogClockSet + command);
        x.Port.CloseLine();
        return true;
    } catch (const std::exception& e) {
        detail::LogFailure(x, e);
        detail::CloseAfterFailure(x);
        return false;
    }
}

} // namespace protocol
