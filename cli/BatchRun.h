#pragma once
// The batch run, production/BatchRun.h (with its options and plan, production/BatchPlan.h), under the
// command line's names: `vantrel-cli batch` is its front end.

#include "production/BatchRun.h"

namespace cli {

using production::BatchFullPath;
using production::BuildPlan;
using production::CountedText;
using production::EPlan;
using production::kExitCancelled;
using production::RunBatchPlan;
using production::SamePortProblem;
using production::TBatchOptions;
using production::TerminalText;
using production::TUnit;
using production::TUnitFile;

} // namespace cli
