#pragma once
// What the tool tells of the machine it runs on, as JSON (vantrel-cli ports --json, the support bundle): the
// serial ports with their names, owners and modes, and the user with the groups of this process.

#include "serial/PortHints.h"

#include <nlohmann/json.hpp>

namespace production {

// [{"name", "tty", "byId", "byPath", "bus", "vendorId", "productId", "manufacturer", "product",
//   "serialNumber", "text", "owner", "group", "mode"}] for the ports present, in the order of `ports`. The
// owner and group are names (a number when the system has no name for it), the mode four octal digits
// ("0660"); these three are null when the device node cannot be looked at. Every text is valid UTF-8.
nlohmann::ordered_json PortsJson(const serial::TSystemRoots& roots);

// {"name", "uid", "groups": [names]}: the user this process runs as and the groups it is in now (a group
// joined after the login began is not among them).
nlohmann::ordered_json UserJson();

} // namespace production
