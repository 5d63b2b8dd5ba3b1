#include "protocol/PortWait.h"

#include <chrono>
#include <poll.h>
#include <thread>

namespace protocol {

void WaitInputOn(int fd, int milliseconds) {
    if (fd < 0 || milliseconds <= 0)
        return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    pollfd p{fd, POLLIN, 0};
    // An interrupted wait just ends the step early; the caller re-checks the count and counts the step.
    if (::poll(&p, 1, milliseconds) <= 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0)
        return;
    // A hung-up or failed line is "ready" at once and for good, mostly with no byte to read: the rest of the
    // step is slept, so that a step still stands for its time, as on a silent line, and nothing spins.
    std::this_thread::sleep_until(end);
}

TWaitInput PortInputWait(serial::TCustomComPort& port) {
    return [&port](int milliseconds) { WaitInputOn(port.Handle(), milliseconds); };
}

} // namespace protocol
