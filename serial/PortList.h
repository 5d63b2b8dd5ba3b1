#pragma once
// The serial ports present on this machine, for the setup dialog's port list.

#include <string>
#include <vector>

namespace serial {

// The device paths of the serial ports present, sorted as texts ignoring the case of ASCII letters: every
// entry of <sysRoot>/class/tty that has a "device" link, except those whose device sits on the platform bus
// (the placeholder UARTs that are not real ports), as <devRoot>/<name>; then the stable names in
// <devRoot>/serial/by-id. Pseudo-terminals never appear. Raises EComPort 23 (with errno) when
// <sysRoot>/class/tty cannot be read; a missing by-id folder is no error.
std::vector<std::string> ListSerialPorts(const std::string& sysRoot, const std::string& devRoot);
// ListSerialPorts("/sys", "/dev").
std::vector<std::string> ListSerialPorts();

} // namespace serial
