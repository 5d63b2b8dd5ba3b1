#pragma once
// Where a traffic trace may be written, for the window and the command line alike.

#include "Session.h"

#include <string>
#include <vector>

namespace model {

// "" when a trace may be written to `path`; else the reason, e.g.
//   Cannot write the trace to "/x/Binimg/golden.bin": the command reads or writes that file
// Refused: anything but a regular or new file; the session's own files (serial.ini in AppDir, the map, the
// image, every user file) and `alsoInUse` (the port, a command's input and output); any existing device map
// or image (by its first line).
std::string TraceTargetProblem(const TSession& session, const std::string& path,
                               std::vector<std::string> alsoInUse);

} // namespace model
