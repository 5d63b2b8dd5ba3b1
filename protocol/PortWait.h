#pragma once
// A wake-on-input wait for TExchange::WaitInput over the real port.

#include "protocol/Protocol.h"
#include "serial/CPort.h"

namespace protocol {

// Waits in the kernel (poll on the port's descriptor) until input is readable or `milliseconds` pass; on a
// line that has hung up or failed it sleeps out the step (the caller's next call on the port names the
// fault). A closed port waits for nothing. `port` must outlive the returned function.
TWaitInput PortInputWait(serial::TCustomComPort& port);

} // namespace protocol
