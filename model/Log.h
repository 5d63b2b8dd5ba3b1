#pragma once
// The one log sink of the system: every step of a command is one line, appended unchanged.

#include <functional>
#include <string>

namespace model {

using TLogSink = std::function<void(const std::string& line)>;

} // namespace model
