#pragma once
// Internal: the termios side of the port, kept in one source file because <asm/termbits.h> (struct termios2,
// BOTHER) clashes with <termios.h>. Functions return 0 or an errno value; they never throw.

#include "serial/CPort.h"

#include <cstdint>

namespace serial::detail {

enum class TLineLevel { Off, On, Driver }; // Driver: the flow control drives the line, leave it alone

// What is asked of the driver for one set of line settings.
struct TLineRequest {
    std::uint32_t Speed = 9600; // bits per second, > 0
    int DataBits = 8;           // 5..8
    TParityBits Parity = prNone;
    bool StopBits2 = false;     // CSTOPB: 2 stop bits, 1.5 with 5 data bits
    bool ParityCheck = false;   // INPCK: a byte failing the check is read as 0
    bool CtsRts = false;        // CRTSCTS
    bool XonXoffOut = false;    // IXON
    bool XonXoffIn = false;     // IXOFF
    std::uint8_t XonChar = 17;  // VSTART
    std::uint8_t XoffChar = 19; // VSTOP
    TLineLevel Dtr = TLineLevel::Off;
    TLineLevel Rts = TLineLevel::Off;
    bool RtsOnSend = false; // RS-485 mode: RTS on while sending, where the driver offers it
};

// The request for a port's current settings. Throws nothing.
TLineRequest MakeLineRequest(const TCustomComPort& port);

// 0 when `fd` is a terminal, else errno (ENOTTY for files and /dev/null).
int CheckTerminal(int fd);
// Raw mode plus the request through TCSETS2, verified with TCGETS2 (EINVAL when the driver did not take it; a
// pseudo-terminal's forced 8 data bits without parity are accepted), then the DTR and RTS lines (ENOTTY and
// EINVAL from lines without modem control are tolerated) and RS-485 mode. `rs485On` tells whether this port
// has switched RS-485 mode on, so that it is switched off again when no longer asked for.
int ApplyLineRequest(int fd, const TLineRequest& request, bool& rs485On);
// Switches RS-485 mode off again when this port switched it on. Errors ignored.
void ReleaseRs485(int fd, bool& rs485On);
// tcflush of the input and/or output queue.
int FlushQueues(int fd, bool input, bool output);
// Waits until the driver's output queue is empty (TIOCOUTQ), at most the write limit for the bytes found
// queued (multiplierMs per byte + constantMs). Returns true when nothing is left to send (also when the
// driver cannot tell: a pseudo-terminal's queue reads as empty).
bool DrainOutput(int fd, std::uint32_t multiplierMs, std::uint32_t constantMs);
// Asks for ASYNC_LOW_LATENCY where the driver offers it (TIOCGSERIAL/TIOCSSERIAL); silently skipped
// elsewhere.
void RequestLowLatency(int fd);

} // namespace serial::detail
