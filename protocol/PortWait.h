#pragma once
// A wake-on-input wait for TExchange::WaitInput over the real port.

#include "protocol/Protocol.h"
#include "serial/CPort.h"

namespace protocol {

// Waits in the kernel (poll on the port's descriptor) until input is readable or `milliseconds` pass; on a
// line that has hung up or failed it sleeps out the step (the caller's next call on the port names the
// fault). A closed port waits for nothing. `port` must outlive the returned function.
TWaitInput PortInputWait(serial::TCustomComPort& port);

// The same wait on a descriptor: at most `milliseconds`, ending when input is readable; a descriptor that has
// hung up or failed (POLLHUP, POLLERR, POLLNVAL) sleeps out the step. A negative descriptor waits for
// nothing.
void WaitInputOn(int fd, int milliseconds);

} // namespace protocol
