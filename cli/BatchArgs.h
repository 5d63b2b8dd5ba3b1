#pragma once
// The command line of `vantrel-cli batch` (cli/Batch.h).

#include "BatchRun.h"
#include "CliArgs.h"

#include <string>
#include <vector>

namespace cli {

// The arguments after "batch", with the global options given before it (--port and --set join the
// batch's own; --encoding is taken; --trace is refused). Throws EUsage.
TBatchOptions ParseBatchArgs(const TCliOptions& global, const std::vector<std::string>& args);

} // namespace cli
