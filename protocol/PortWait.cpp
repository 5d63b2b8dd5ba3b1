#include "protocol/PortWait.h"

#include <cerrno>
#include <poll.h>

namespace protocol {

TWaitInput PortInputWait(serial::TCustomComPort& port) {
    return [&port](int milliseconds) {
        const int fd = port.Handle();
        if (fd < 0 || milliseconds <= 0)
            return;
        pollfd p{fd, POLLIN, 0};
        // An interrupted wait just ends the step early; the caller re-checks the count and counts the step.
        (void)::poll(&p, 1, milliseconds);
    };
}

} // namespace protocol
