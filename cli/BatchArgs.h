#pragma once
// The command line of `vantrel-cli batch` (cli/Batch.h).

#include "CliArgs.h"
#include "production/RunSetup.h"

#include <string>
#include <vector>

namespace cli {

struct TBatchArgs {
    bool Help = false; // -h / --help
    production::TRunSetup Setup;
};

// The arguments after "batch", with the global options given before it (--port and --set join the
// batch's own; --encoding is taken; --trace is refused): each option's form and value, one plan file at
// most. The rules between the options are the run's (production::RunSetupProblems). Throws EUsage.
TBatchArgs ParseBatchArgs(const TCliOptions& global, const std::vector<std::string>& args);

} // namespace cli
