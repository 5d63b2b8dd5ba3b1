// Line settings through struct termios2. This file must not include <termios.h>: <asm/termbits.h> defines
// the same names for the kernel's view.
#include "serial/LineTermios.h"

#include <asm/termbits.h>
#include <cerrno>
#include <chrono>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>

namespace serial::detail {

namespace {

// Pseudo-terminal slaves have no character format: the kernel forces CS8 without parity on them.
constexpr unsigned kPtySlaveMajorFirst = 136;
constexpr unsigned kPtySlaveMajorLast = 143;

bool IsPseudoTerminal(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
        return false;
    }
    const unsigned major = ::major(st.st_rdev);
    return major >= kPtySlaveMajorFirst && major <= kPtySlaveMajorLast;
}

tcflag_t SizeFlag(int dataBits) {
    switch (dataBits) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

tcflag_t ParityFlags(TParityBits parity) {
    switch (parity) {
    case prOdd:
        return PARENB | PARODD;
    case prEven:
        return PARENB;
    case prMark: // CMSPAR: PARODD selects a parity bit that is always 1
        return PARENB | CMSPAR | PARODD;
    case prSpace:
        return PARENB | CMSPAR;
    case prNone:
        break;
    }
    return 0;
}

// The rates that termios has a code for. Such a rate is set with its code, so that every other program that
// reads the line settings (stty, a capture tool, a test harness) sees the speed it knows, and drivers that
// handle BOTHER less well than the codes get the codes; any other rate is set as a number with BOTHER.
struct TSpeedCode {
    std::uint32_t Rate;
    tcflag_t Code;
};
constexpr TSpeedCode kSpeedCodes[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

tcflag_t SpeedCode(std::uint32_t rate) {
    for (const TSpeedCode& s : kSpeedCodes) {
        if (s.Rate == rate) {
            return s.Code;
        }
    }
    return BOTHER;
}

// A driver may round the rate to what its clock divides to; 3 % is the usual tolerance of an asynchronous
// line.
bool SpeedClose(speed_t got, std::uint32_t asked) {
    const unsigned long long diff = got > asked ? got - asked : asked - got;
    return diff * 100 <= static_cast<unsigned long long>(asked) * 3;
}

bool TolerableModemError(int err) {
    return err == ENOTTY || err == EINVAL;
}

} // namespace

int CheckTerminal(int fd) {
    struct termios2 tio {};
    return ioctl(fd, TCGETS2, &tio) == 0 ? 0 : errno;
}

int ApplyLineRequest(int fd, const TLineRequest& request, bool& rs485On) {
    if (request.Speed == 0) {
        return EINVAL; // speed 0 means "hang up" to termios
    }
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0) {
        return errno;
    }

    // Raw mode: no byte has a meaning of its own except the configured XON/XOFF characters.
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IUCLC | IXON | IXANY | IXOFF | IMAXBEL | IUTF8);
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT |
                                          ECHOKE | IEXTEN | TOSTOP);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;

    // CIBAUD cleared: the input speed follows the output speed, also after a custom rate. The speed fields
    // count only with BOTHER; with a code the kernel fills them in from it.
    tio.c_cflag &=
        ~static_cast<tcflag_t>(CBAUD | CIBAUD | CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    tio.c_cflag |=
        SpeedCode(request.Speed) | CLOCAL | CREAD | SizeFlag(request.DataBits) | ParityFlags(request.Parity);
    tio.c_ispeed = request.Speed;
    tio.c_ospeed = request.Speed;
    if (request.StopBits2) {
        tio.c_cflag |= CSTOPB;
    }
    if (request.CtsRts) {
        tio.c_cflag |= CRTSCTS;
    }
    if (request.ParityCheck) {
        tio.c_iflag |= INPCK;
    }
    if (request.XonXoffOut) {
        tio.c_iflag |= IXON;
    }
    if (request.XonXoffIn) {
        tio.c_iflag |= IXOFF;
    }
    tio.c_cc[VSTART] = static_cast<cc_t>(request.XonChar);
    tio.c_cc[VSTOP] = static_cast<cc_t>(request.XoffChar);

    if (ioctl(fd, TCSETS2, &tio) != 0) {
        return errno;
    }

    struct termios2 got {};
    if (ioctl(fd, TCGETS2, &got) != 0) {
        return errno;
    }
    constexpr tcflag_t kFormat = CSIZE | PARENB | PARODD;
    constexpr tcflag_t kCflagChecked = CMSPAR | CSTOPB | CRTSCTS;
    constexpr tcflag_t kIflagChecked = IXON | IXOFF | INPCK;
    constexpr tcflag_t kLflagChecked = ICANON | ECHO | ISIG;
    bool taken = SpeedClose(got.c_ospeed, request.Speed) && SpeedClose(got.c_ispeed, request.Speed) &&
                 (got.c_cflag & kCflagChecked) == (tio.c_cflag & kCflagChecked) &&
                 (got.c_iflag & kIflagChecked) == (tio.c_iflag & kIflagChecked) &&
                 (got.c_lflag & kLflagChecked) == 0 && (got.c_oflag & OPOST) == 0;
    if (taken && (got.c_cflag & kFormat) != (tio.c_cflag & kFormat) && !IsPseudoTerminal(fd)) {
        taken = false;
    }
    if (!taken) {
        return EINVAL;
    }

    int set = 0;
    int clear = 0;
    const auto level = [&](TLineLevel wanted, int bit) {
        if (wanted == TLineLevel::On) {
            set |= bit;
        } else if (wanted == TLineLevel::Off) {
            clear |= bit;
        }
    };
    level(request.Dtr, TIOCM_DTR);
    level(request.Rts, TIOCM_RTS);
    if (set != 0 && ioctl(fd, TIOCMBIS, &set) != 0 && !TolerableModemError(errno)) {
        return errno;
    }
    if (clear != 0 && ioctl(fd, TIOCMBIC, &clear) != 0 && !TolerableModemError(errno)) {
        return errno;
    }

    if (request.RtsOnSend) {
        struct serial_rs485 rs485 {};
        if (ioctl(fd, TIOCGRS485, &rs485) == 0) {
            rs485.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
            rs485.flags &= ~static_cast<__u32>(SER_RS485_RTS_AFTER_SEND);
            if (ioctl(fd, TIOCSRS485, &rs485) == 0) {
                rs485On = true;
            }
        }
    } else {
        ReleaseRs485(fd, rs485On);
    }
    return 0;
}

void ReleaseRs485(int fd, bool& rs485On) {
    if (!rs485On) {
        return;
    }
    struct serial_rs485 rs485 {};
    if (ioctl(fd, TIOCGRS485, &rs485) == 0) {
        rs485.flags &= ~static_cast<__u32>(SER_RS485_ENABLED);
        ioctl(fd, TIOCSRS485, &rs485);
    }
    rs485On = false;
}

int FlushQueues(int fd, bool input, bool output) {
    if (!input && !output) {
        return 0;
    }
    const int which = input && output ? TCIOFLUSH : (input ? TCIFLUSH : TCOFLUSH);
    return ioctl(fd, TCFLSH, which) == 0 ? 0 : errno;
}

bool DrainOutput(int fd, std::uint32_t multiplierMs, std::uint32_t constantMs) {
    // Polled rather than tcdrain(): tcdrain has no bound, and a line held by flow control would hang the
    // close.
    int pending = 0;
    if (ioctl(fd, TIOCOUTQ, &pending) != 0 || pending <= 0) {
        return true;
    }
    const auto end =
        std::chrono::steady_clock::now() +
        std::chrono::milliseconds(std::uint64_t{multiplierMs} * static_cast<unsigned>(pending) + constantMs);
    for (;;) {
        if (ioctl(fd, TIOCOUTQ, &pending) != 0 || pending <= 0) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        struct timespec step {
            0, 1000000
        }; // 1 ms: a byte takes under 0.1 ms at 115200 bits per second
        nanosleep(&step, nullptr);
    }
}

void RequestLowLatency(int fd) {
    struct serial_struct info {};
    if (ioctl(fd, TIOCGSERIAL, &info) != 0 || (info.flags & ASYNC_LOW_LATENCY) != 0) {
        return;
    }
    info.flags |= ASYNC_LOW_LATENCY;
    ioctl(fd, TIOCSSERIAL, &info); // a driver that refuses keeps its latency; nothing more to do
}

} // namespace serial::detail
