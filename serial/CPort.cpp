#include "serial/CPort.h"

#include "serial/LineTermios.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace serial {

namespace {

using TClock = std::chrono::steady_clock;

constexpr std::uint32_t kNoInterval = 0xFFFFFFFFu; // ReadInterval -1 as the driver sees it

// Milliseconds until `deadline`, rounded up so that poll() never wakes before it; capped to poll's range.
int PollTimeout(TClock::time_point now, TClock::time_point deadline) {
    if (deadline <= now) {
        return 0;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

TClock::time_point After(TClock::time_point from, std::uint64_t milliseconds) {
    return from + std::chrono::milliseconds(static_cast<std::int64_t>(milliseconds));
}

// Removes the zero bytes of [data, data + count); returns the bytes left.
int DropNulls(unsigned char* data, int count) {
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        if (data[i] != 0) {
            data[kept++] = data[i];
        }
    }
    return kept;
}

// Stores `value` when it differs; tells whether it did. An equal value re-applies nothing.
template <class T>
bool StoreChanged(T& field, T value) {
    if (field == value) {
        return false;
    }
    field = value;
    return true;
}

bool StartsWithComIgnoringCase(const std::string& name) {
    return name.size() > 3 && std::toupper(static_cast<unsigned char>(name[0])) == 'C' &&
           std::toupper(static_cast<unsigned char>(name[1])) == 'O' &&
           std::toupper(static_cast<unsigned char>(name[2])) == 'M';
}

} // namespace

// ---- Errors ----

const char* ComErrorText(int number) {
    switch (number) {
    case CError_OpenFailed:
        return "Unable to open com port";
    case CError_WriteFailed:
        return "WriteFile function failed";
    case CError_ReadFailed:
        return "ReadFile function failed";
    case CError_PurgeFailed:
        return "PurgeComm function failed";
    case CError_SetStateFailed:
        return "SetCommState function failed";
    case CError_TimeoutsFailed:
        return "SetCommTimeouts failed";
    case CError_SetupComFailed:
        return "SetupComm function failed";
    case CError_ClearComFailed:
        return "ClearCommError function failed";
    case CError_StoreFailed:
        return "Failed to store settings";
    case CError_LoadFailed:
        return "Failed to load settings";
    case CError_RegFailed:
        return "Registry error";
    default:
        return "";
    }
}

namespace {
std::string ComErrorMessage(int number, int systemErrorNumber) {
    std::string text = ComErrorText(number);
    if (systemErrorNumber != -1) {
        text += " (win error code: " + std::to_string(systemErrorNumber) + ")";
    }
    return text;
}
} // namespace

EComPort::EComPort(int number, int systemErrorNumber, std::string detail)
    : std::runtime_error(ComErrorMessage(number, systemErrorNumber)), FErrorNumber(number),
      FSystemErrorNumber(systemErrorNumber), FDetail(std::move(detail)) {}

EComPort::EComPort(int number) : EComPort(number, -1) {}

// ---- Terminals that are no serial port ----

namespace {
constexpr unsigned kTtyMajor = 4; // virtual consoles 0..63, then the 8250 UARTs (ttyS0 is 4:64)
constexpr unsigned kLastVirtualConsole = 63;
constexpr unsigned kTtyAuxMajor = 5; // 5:0 /dev/tty, 5:1 /dev/console, 5:2 /dev/ptmx
constexpr unsigned kCurrentTtyMinor = 0;
constexpr unsigned kConsoleMinor = 1;
} // namespace

dev_t ControllingTerminal() {
    std::ifstream in("/proc/self/stat");
    std::string stat;
    if (!in || !std::getline(in, stat)) {
        return 0;
    }
    // "pid (comm) state ppid pgrp session tty_nr ...": comm may hold blanks and parentheses.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::string rest = stat.substr(close + 1);
    long long ttyNr = 0;
    char state = 0;
    long long ppid = 0, pgrp = 0, session = 0;
    if (std::sscanf(rest.c_str(), " %c %lld %lld %lld %lld", &state, &ppid, &pgrp, &session, &ttyNr) != 5 ||
        ttyNr <= 0) {
        return 0;
    }
    const auto nr = static_cast<unsigned long long>(ttyNr);
    const auto major = static_cast<unsigned>((nr >> 8) & 0xfffu);
    const auto minor = static_cast<unsigned>((nr & 0xffu) | ((nr >> 12) & 0xfff00u));
    return makedev(major, minor);
}

std::string RefusedTerminal(dev_t number, dev_t controlling) {
    const unsigned major = ::major(number);
    const unsigned minor = ::minor(number);
    if (major == kTtyAuxMajor && minor == kConsoleMinor) {
        return "is the system console, not a serial port";
    }
    if (major == kTtyAuxMajor && minor == kCurrentTtyMinor) {
        return "stands for the controlling terminal of the program that opens it, not a serial port";
    }
    if (major == kTtyMajor && minor <= kLastVirtualConsole) {
        return "is a virtual console, not a serial port";
    }
    if (controlling != 0 && number == controlling) {
        return "is the terminal this program runs in (its controlling terminal), not a serial port";
    }
    return {};
}

EComPort::EComPort(int number, std::string detail) : EComPort(number, -1, std::move(detail)) {}

// ---- Names ----

int BaudRateToInt(TBaudRate rate) {
    static constexpr int kRates[] = {0,     110,   300,   600,   1200,  2400,   4800,   9600,
                                     14400, 19200, 38400, 56000, 57600, 115200, 128000, 256000};
    const int index = static_cast<int>(rate);
    return index >= 0 && index < static_cast<int>(std::size(kRates)) ? kRates[index] : 0;
}

std::string PortNameToPath(const std::string& name) {
    if (name.empty() || name.front() == '/') { // no name stays no name: it opens nothing
        return name;
    }
    if (StartsWithComIgnoringCase(name)) {
        const std::string digits = name.substr(3);
        const bool allDigits = digits.size() <= 9 && std::all_of(digits.begin(), digits.end(), [](char c) {
                                   return std::isdigit(static_cast<unsigned char>(c)) != 0;
                               });
        if (allDigits && std::stoi(digits) >= 1) {
            return "/dev/ttyS" + std::to_string(std::stoi(digits) - 1);
        }
    }
    return "/dev/" + name;
}

// ---- Setting groups ----

void TComParity::SetBits(TParityBits value) {
    if (StoreChanged(FBits, value)) {
        Changed();
    }
}

void TComParity::SetCheck(bool value) {
    if (StoreChanged(FCheck, value)) {
        Changed();
    }
}

void TComParity::SetReplace(bool value) {
    if (StoreChanged(FReplace, value)) {
        Changed();
    }
}

void TComParity::SetReplaceChar(std::uint8_t value) {
    if (StoreChanged(FReplaceChar, value)) {
        Changed();
    }
}

void TComParity::Changed() {
    if (FComPort.ApplyAllowed()) {
        FComPort.ApplyLineSettings();
    }
}

void TComFlowControl::SetOutCTSFlow(bool value) {
    if (StoreChanged(FOutCTSFlow, value)) {
        Changed();
    }
}

void TComFlowControl::SetOutDSRFlow(bool value) {
    if (StoreChanged(FOutDSRFlow, value)) {
        Changed();
    }
}

void TComFlowControl::SetControlDTR(TDTRFlowControl value) {
    if (StoreChanged(FControlDTR, value)) {
        Changed();
    }
}

void TComFlowControl::SetControlRTS(TRTSFlowControl value) {
    if (StoreChanged(FControlRTS, value)) {
        Changed();
    }
}

void TComFlowControl::SetXonXoffOut(bool value) {
    if (StoreChanged(FXonXoffOut, value)) {
        Changed();
    }
}

void TComFlowControl::SetXonXoffIn(bool value) {
    if (StoreChanged(FXonXoffIn, value)) {
        Changed();
    }
}

void TComFlowControl::SetDSRSensitivity(bool value) {
    if (StoreChanged(FDSRSensitivity, value)) {
        Changed();
    }
}

void TComFlowControl::SetTxContinueOnXoff(bool value) {
    if (StoreChanged(FTxContinueOnXoff, value)) {
        Changed();
    }
}

void TComFlowControl::SetXonChar(std::uint8_t value) {
    if (StoreChanged(FXonChar, value)) {
        Changed();
    }
}

void TComFlowControl::SetXoffChar(std::uint8_t value) {
    if (StoreChanged(FXoffChar, value)) {
        Changed();
    }
}

void TComFlowControl::Changed() {
    if (FComPort.ApplyAllowed()) {
        FComPort.ApplyLineSettings();
    }
}

void TComTimeouts::SetReadInterval(std::int32_t value) {
    if (StoreChanged(FReadInterval, value)) {
        Changed();
    }
}

void TComTimeouts::SetReadTotalMultiplier(std::int32_t value) {
    if (StoreChanged(FReadTotalMultiplier, value)) {
        Changed();
    }
}

void TComTimeouts::SetReadTotalConstant(std::int32_t value) {
    if (StoreChanged(FReadTotalConstant, value)) {
        Changed();
    }
}

void TComTimeouts::SetWriteTotalMultiplier(std::int32_t value) {
    if (StoreChanged(FWriteTotalMultiplier, value)) {
        Changed();
    }
}

void TComTimeouts::SetWriteTotalConstant(std::int32_t value) {
    if (StoreChanged(FWriteTotalConstant, value)) {
        Changed();
    }
}

void TComTimeouts::Changed() {
    if (FComPort.ApplyAllowed()) {
        FComPort.ApplyTimeouts();
    }
}

void TComBuffer::SetInputSize(int value) {
    if (value > 0 && value % 2 != 0) {
        --value;
    }
    if (StoreChanged(FInputSize, value)) {
        Changed();
    }
}

void TComBuffer::SetOutputSize(int value) {
    if (value > 0 && value % 2 != 0) {
        --value;
    }
    if (StoreChanged(FOutputSize, value)) {
        Changed();
    }
}

void TComBuffer::Changed() {
    if (FComPort.ApplyAllowed()) {
        FComPort.ApplyBuffer();
    }
}

// ---- The port's own settings ----

TCustomComPort::TCustomComPort() : FParity(*this), FFlowControl(*this), FTimeouts(*this), FBuffer(*this) {}

TCustomComPort::~TCustomComPort() {
    try {
        CloseLine();
    } catch (...) {
        // The device is released even when discarding the queues fails; nothing is left to do.
    }
}

void TCustomComPort::SetPort(const std::string& value) {
    if (FPort == value) {
        return;
    }
    FPort = value;
    if (!Connected()) {
        return;
    }
    if (FUpdateCount > 0) {
        FPortChangedInUpdate = true; // reopened when the bracket closes
        return;
    }
    CloseLine();
    OpenLine();
}

void TCustomComPort::SetBaudRate(TBaudRate value) {
    if (StoreChanged(FBaudRate, value) && ApplyAllowed()) {
        ApplyLineSettings();
    }
}

void TCustomComPort::SetCustomBaudRate(int value) {
    if (StoreChanged(FCustomBaudRate, value) && ApplyAllowed()) {
        ApplyLineSettings();
    }
}

void TCustomComPort::SetDataBits(TDataBits value) {
    if (StoreChanged(FDataBits, value) && ApplyAllowed()) {
        ApplyLineSettings();
    }
}

void TCustomComPort::SetStopBits(TStopBits value) {
    if (StoreChanged(FStopBits, value) && ApplyAllowed()) {
        ApplyLineSettings();
    }
}

void TCustomComPort::SetDiscardNull(bool value) {
    if (StoreChanged(FDiscardNull, value) && ApplyAllowed()) {
        ApplyLineSettings();
    }
}

void TCustomComPort::SetEventChar(std::uint8_t value) {
    if (StoreChanged(FEventChar, value) && ApplyAllowed()) {
        ApplyLineSettings();
    }
}

TFlowControl TCustomComPort::GetFlowControl() const {
    const TComFlowControl& fc = FFlowControl;
    if (fc.ControlRTS() == rtsHandshake && fc.OutCTSFlow() && !fc.XonXoffIn() && !fc.XonXoffOut()) {
        return fcHardware;
    }
    if (fc.ControlRTS() == rtsDisable && !fc.OutCTSFlow() && fc.XonXoffIn() && fc.XonXoffOut()) {
        return fcSoftware;
    }
    if (fc.ControlRTS() == rtsDisable && !fc.OutCTSFlow() && !fc.XonXoffIn() && !fc.XonXoffOut()) {
        return fcNone;
    }
    return fcCustom;
}

void TCustomComPort::SetFlowControl(TFlowControl value) {
    if (value != fcHardware && value != fcSoftware && value != fcNone) {
        return;
    }
    // Written field by field and applied once, whether or not anything changed.
    TComFlowControl& fc = FFlowControl;
    fc.FControlRTS = value == fcHardware ? rtsHandshake : rtsDisable;
    fc.FOutCTSFlow = value == fcHardware;
    fc.FXonXoffIn = value == fcSoftware;
    fc.FXonXoffOut = value == fcSoftware;
    if (ApplyAllowed()) {
        ApplyLineSettings();
    }
}

void TCustomComPort::BeginSettingsUpdate() {
    ++FUpdateCount;
}

void TCustomComPort::EndSettingsUpdate() {
    if (FUpdateCount == 0) {
        return;
    }
    if (--FUpdateCount > 0) {
        return;
    }
    const bool reopen = FPortChangedInUpdate;
    FPortChangedInUpdate = false;
    if (!Connected()) {
        return;
    }
    if (reopen) {
        // The open device is no longer the one Port names; reopening applies every group to the new one.
        CloseLine();
        OpenLine();
        return;
    }
    ApplyBuffer();
    ApplyLineSettings();
    ApplyTimeouts();
}

std::string TCustomComPort::DevicePath() const {
    return PortNameToPath(FPort);
}

// ---- Applying the groups ----

void TCustomComPort::ApplyBuffer() {
    // The tty layer's queues have a fixed size; there is nothing to hand over, so this never fails.
}

void TCustomComPort::ApplyTimeouts() {
    // The timeouts are read by every transfer itself (poll()); there is no driver state to set.
}

namespace {

// "115200 bits per second, 8 data bits, parity none, 1 stop bit" ("(a custom rate)" after a custom one).
std::string LineSettingsText(const TCustomComPort& port) {
    static constexpr const char* kParities[] = {"none", "odd", "even", "mark", "space"};
    static constexpr const char* kStops[] = {"1 stop bit", "1.5 stop bits", "2 stop bits"};
    const bool custom = port.BaudRate() == brCustom;
    const int rate = custom ? port.CustomBaudRate() : BaudRateToInt(port.BaudRate());
    const auto parity = static_cast<std::size_t>(port.Parity().Bits());
    const auto stops = static_cast<std::size_t>(port.StopBits());
    return std::to_string(rate) + " bits per second" + (custom ? " (a custom rate)" : "") + ", " +
           std::to_string(5 + static_cast<int>(port.DataBits())) + " data bits, parity " +
           (parity < std::size(kParities) ? kParities[parity] : "?") + ", " +
           (stops < std::size(kStops) ? kStops[stops] : "?");
}

} // namespace

void TCustomComPort::ApplyLineSettings() {
    const int err = detail::ApplyLineRequest(FHandle, detail::MakeLineRequest(*this), FRs485Enabled);
    if (err != 0) {
        // A hung-up line says so through its errno; any other refusal names what was asked.
        throw EComPort(CError_SetStateFailed, err,
                       err == EIO
                           ? std::string()
                           : DevicePath() + " did not take the line settings " + LineSettingsText(*this));
    }
}

namespace detail {

TLineRequest MakeLineRequest(const TCustomComPort& port) {
    TLineRequest request;
    const int rate = port.BaudRate() == brCustom ? port.CustomBaudRate() : BaudRateToInt(port.BaudRate());
    request.Speed = rate > 0 ? static_cast<std::uint32_t>(rate) : 0;
    request.DataBits = 5 + static_cast<int>(port.DataBits());
    if (request.DataBits < 5 || request.DataBits > 8) {
        request.DataBits = 8;
    }
    request.Parity = port.Parity().Bits();
    request.StopBits2 = port.StopBits() != sbOneStopBit; // termios has no 1.5: CSTOPB gives 1.5 with 5 bits
    // termios can only turn a failing byte into 0: checking pays off only when the byte is to be replaced.
    request.ParityCheck = port.Parity().Check() && port.Parity().Replace();

    const TComFlowControl& fc = port.FlowControl();
    // CRTSCTS couples RTS input handshaking with CTS output flow; either one asks for both.
    request.CtsRts = fc.OutCTSFlow() || fc.ControlRTS() == rtsHandshake;
    request.XonXoffOut = fc.XonXoffOut();
    request.XonXoffIn = fc.XonXoffIn();
    request.XonChar = fc.XonChar();
    request.XoffChar = fc.XoffChar();
    // termios has no DTR handshake: the line is held on, as the device then sees the port ready.
    request.Dtr = fc.ControlDTR() == dtrDisable ? TLineLevel::Off : TLineLevel::On;
    switch (fc.ControlRTS()) {
    case rtsEnable:
        request.Rts = TLineLevel::On;
        break;
    case rtsHandshake:
        request.Rts = TLineLevel::Driver;
        break;
    case rtsToggle:
        // RS-485 mode raises RTS while sending where the driver has it; elsewhere RTS rests off.
        request.Rts = TLineLevel::Off;
        request.RtsOnSend = true;
        break;
    case rtsDisable:
        request.Rts = TLineLevel::Off;
        break;
    }
    if (request.CtsRts && request.Rts != TLineLevel::Driver) {
        request.Rts = TLineLevel::Driver; // with CRTSCTS the kernel drives RTS itself
    }
    return request;
}

} // namespace detail

// ---- Opening and closing ----

void TCustomComPort::OpenLine() {
    if (Connected()) {
        return;
    }
    const std::string path = DevicePath();
    // O_NOCTTY: a session leader must not get the line as controlling terminal (SIGHUP on hang-up).
    // O_NONBLOCK: reads and writes wait in poll() under the timeouts, never in the driver; it also keeps
    // open() from waiting for carrier on a modem line.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        throw EComPort(CError_OpenFailed, errno);
    }
    const auto fail = [fd](int number, int err) {
        ::close(fd);
        throw EComPort(number, err);
    };
    if (const int err = detail::CheckTerminal(fd); err != 0) {
        fail(CError_OpenFailed, err);
    }
    // The console and the operator's own terminal are terminals too: refused by device number (any name or
    // link may lead to them) before anything is set on them.
    if (struct stat st{}; ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode)) {
        const dev_t controlling = FControllingTerminal ? FControllingTerminal() : 0;
        if (std::string why = RefusedTerminal(st.st_rdev, controlling); !why.empty()) {
            ::close(fd);
            throw EComPort(CError_OpenFailed, EPERM, path + " " + why);
        }
    }
    // flock holds against everyone, root included; TIOCEXCL makes other opens fail with EBUSY for the rest.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        fail(CError_OpenFailed, errno);
    }
    if (::ioctl(fd, TIOCEXCL) != 0) {
        fail(CError_OpenFailed, errno);
    }
    detail::RequestLowLatency(fd);

    FHandle = fd;
    FRs485Enabled = false;
    try {
        ApplyBuffer();
        ApplyLineSettings();
        ApplyTimeouts();
        // A freshly opened port has no old input; purged after raw mode so nothing cooked is left behind.
        if (const int err = detail::FlushQueues(fd, true, false); err != 0) {
            throw EComPort(CError_PurgeFailed, err);
        }
    } catch (...) {
        ReleaseHandle();
        throw;
    }
    FPortChangedInUpdate = false; // the line now open is the one Port names
}

void TCustomComPort::ReleaseHandle() {
    detail::ReleaseRs485(FHandle, FRs485Enabled);
    ::ioctl(FHandle, TIOCNXCL);
    ::close(FHandle); // also drops the flock; EINTR still closes on Linux
    FHandle = -1;
}

void TCustomComPort::CloseLine() {
    if (!Connected()) {
        return;
    }
    // Bytes in the driver's output queue belong to writes that have already returned to their caller: they
    // are sent, not discarded (the zero padding that completes a file upload is the last thing before a
    // close). Only what the write limit cannot get out is dropped. Unread input is discarded.
    const auto multiplier = static_cast<std::uint32_t>(FTimeouts.WriteTotalMultiplier());
    const auto constant = static_cast<std::uint32_t>(FTimeouts.WriteTotalConstant());
    const bool sent = detail::DrainOutput(FHandle, multiplier, constant);
    const int err = detail::FlushQueues(FHandle, true, !sent);
    ReleaseHandle();
    // EIO: the line has hung up and its queues are gone already.
    if (err != 0 && err != EIO) {
        throw EComPort(CError_PurgeFailed, err);
    }
}

// ---- Transfers ----

int TCustomComPort::SendBytes(const void* buffer, int count) {
    if (!Connected()) {
        throw EComPort(CError_WriteFailed, EBADF);
    }
    if (count < 0 || (count > 0 && buffer == nullptr)) {
        throw EComPort(CError_WriteFailed, EINVAL);
    }
    const auto* data = static_cast<const unsigned char*>(buffer);
    int written = 0;
    bool limited = false;
    TClock::time_point end{};
    bool endKnown = false;
    while (written < count) {
        const ssize_t n = ::write(FHandle, data + written, static_cast<size_t>(count - written));
        if (n > 0) {
            written += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            throw EComPort(CError_WriteFailed, errno);
        }
        // The output queue is full: wait for room under the write limit. The limit is fixed when the first
        // wait starts, a few microseconds after the call; a write that never waits needs no clock.
        if (!endKnown) {
            const auto multiplier = static_cast<std::uint32_t>(FTimeouts.WriteTotalMultiplier());
            const auto constant = static_cast<std::uint32_t>(FTimeouts.WriteTotalConstant());
            limited = multiplier != 0 || constant != 0;
            end = After(TClock::now(),
                        std::uint64_t{multiplier} * static_cast<std::uint64_t>(count) + constant);
            endKnown = true;
        }
        const int timeout = limited ? PollTimeout(TClock::now(), end) : -1;
        if (limited && timeout == 0) {
            break;
        }
        pollfd pfd{FHandle, POLLOUT, 0};
        const int ready = ::poll(&pfd, 1, timeout);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw EComPort(CError_WriteFailed, errno);
        }
        if (ready > 0 && (pfd.revents & POLLOUT) == 0) {
            throw EComPort(CError_WriteFailed, (pfd.revents & POLLNVAL) != 0 ? EBADF : EIO);
        }
    }
    return written;
}

int TCustomComPort::SendText(const std::string& text) {
    if (text.size() > static_cast<std::size_t>(INT_MAX)) {
        throw EComPort(CError_WriteFailed, EINVAL);
    }
    return SendBytes(text.data(), static_cast<int>(text.size()));
}

int TCustomComPort::ReceiveBytes(void* buffer, int count) {
    if (!Connected()) {
        throw EComPort(CError_ReadFailed, EBADF);
    }
    if (count < 0 || (count > 0 && buffer == nullptr)) {
        throw EComPort(CError_ReadFailed, EINVAL);
    }
    if (count == 0) {
        return 0;
    }
    auto* data = static_cast<unsigned char*>(buffer);
    const auto interval = static_cast<std::uint32_t>(FTimeouts.ReadInterval());
    const auto multiplier = static_cast<std::uint32_t>(FTimeouts.ReadTotalMultiplier());
    const auto constant = static_cast<std::uint32_t>(FTimeouts.ReadTotalConstant());
    const bool totalLimit = multiplier != 0 || constant != 0;
    const bool onlyWaiting = interval == kNoInterval && !totalLimit;

    TClock::time_point totalEnd{};
    if (totalLimit) {
        totalEnd =
            After(TClock::now(), std::uint64_t{multiplier} * static_cast<std::uint64_t>(count) + constant);
    }
    TClock::time_point lastByte{};
    int got = 0;
    for (;;) {
        const ssize_t n = ::read(FHandle, data + got, static_cast<size_t>(count - got));
        if (n > 0) {
            const int kept = FDiscardNull ? DropNulls(data + got, static_cast<int>(n)) : static_cast<int>(n);
            if (kept > 0) {
                got += kept;
                lastByte = TClock::now();
            }
            if (got == count) {
                return got;
            }
            continue;
        }
        if (n == 0) {
            throw EComPort(CError_ReadFailed, EIO); // end of file on a terminal: the line has hung up
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN) {
            throw EComPort(CError_ReadFailed, errno);
        }
        if (onlyWaiting) {
            return got;
        }

        // Nothing waiting: sleep in poll() until a byte comes or the earliest running limit expires.
        bool limited = totalLimit;
        TClock::time_point deadline = totalEnd;
        if (got > 0 && interval != 0) {
            const TClock::time_point intervalEnd = After(lastByte, interval);
            if (!limited || intervalEnd < deadline) {
                deadline = intervalEnd;
            }
            limited = true;
        }
        const int timeout = limited ? PollTimeout(TClock::now(), deadline) : -1;
        if (limited && timeout == 0) {
            return got;
        }
        pollfd pfd{FHandle, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, timeout);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw EComPort(CError_ReadFailed, errno);
        }
        if (ready > 0 && (pfd.revents & POLLIN) == 0) {
            throw EComPort(CError_ReadFailed, (pfd.revents & POLLNVAL) != 0 ? EBADF : EIO);
        }
    }
}

int TCustomComPort::ReceiveText(std::string& text, int count) {
    if (count <= 0) {
        text.clear();
        return 0;
    }
    text.resize(static_cast<std::size_t>(count));
    try {
        const int got = ReceiveBytes(text.data(), count);
        text.resize(static_cast<std::size_t>(got));
        return got;
    } catch (...) {
        text.clear();
        throw;
    }
}

int TCustomComPort::WaitingCount() {
    if (!Connected()) {
        throw EComPort(CError_ClearComFailed, EBADF);
    }
    int waiting = 0;
    if (::ioctl(FHandle, FIONREAD, &waiting) != 0) {
        throw EComPort(CError_ClearComFailed, errno);
    }
    return waiting;
}

void TCustomComPort::PurgeBuffers(bool input, bool output) {
    if (!Connected()) {
        throw EComPort(CError_PurgeFailed, EBADF);
    }
    if (const int err = detail::FlushQueues(FHandle, input, output); err != 0) {
        throw EComPort(CError_PurgeFailed, err);
    }
}

// ---- ComPort1 ----

void InitComPort1(TCustomComPort& port) {
    port.BeginSettingsUpdate();
    port.SetPort("COM1");
    port.SetBaudRate(br115200);
    port.SetCustomBaudRate(9600);
    port.SetDataBits(dbEight);
    port.SetStopBits(sbOneStopBit);
    port.SetDiscardNull(false);
    port.SetEventChar(0);
    port.Parity().SetBits(prNone);
    port.Parity().SetCheck(false);
    port.Parity().SetReplace(false);
    port.Parity().SetReplaceChar(0);
    TComFlowControl& fc = port.FlowControl();
    fc.SetOutCTSFlow(false);
    fc.SetOutDSRFlow(false);
    fc.SetControlDTR(dtrDisable);
    fc.SetControlRTS(rtsDisable);
    fc.SetXonXoffOut(false);
    fc.SetXonXoffIn(false);
    fc.SetDSRSensitivity(false);
    fc.SetTxContinueOnXoff(false);
    fc.SetXonChar(17);
    fc.SetXoffChar(19);
    port.Timeouts().SetReadInterval(500);
    port.Timeouts().SetReadTotalMultiplier(0);
    port.Timeouts().SetReadTotalConstant(0);
    port.Timeouts().SetWriteTotalMultiplier(100);
    port.Timeouts().SetWriteTotalConstant(1000);
    port.Buffer().SetInputSize(1024);
    port.Buffer().SetOutputSize(1024);
    port.EndSettingsUpdate();
}

} // namespace serial
