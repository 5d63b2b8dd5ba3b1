#pragma once
// The run of `vantrel-cli batch` (cli/Batch.h, the front end): everything read and checked before any device
// is touched (image, plan, ports, report and what it says of earlier runs), then one worker per jig taking
// the next unit not yet done, the report held and appended, the signals that cancel, and the summary. Plain
// C++ over model/, protocol/ and fileio/.

#include "BatchPlan.h"
#include "StationRun.h"
#include "UnitHook.h"
#include "UnitNames.h"
#include "model/AppFolders.h"
#include "model/Output.h"
#include "serial/PortHints.h"

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace production {

inline constexpr int kExitCancelled = 130;

// Two names in `ports` that open one device (a link and its target, a by-id name and its ttyUSB name: the
// same st_rdev after links are followed; a port that does not exist by the path its links lead to): the
// message naming both, else "".
std::string SamePortProblem(const std::vector<std::string>& ports);

// Runs a batch. `folders`: where maps, images and serial.ini are. stdout gets a line per unit and the
// summary, stderr what went wrong and the jigs' advice. Returns the exit status: 0 every unit ok, 1 a unit
// failed or was not done (or its record could not be written), 2 refused before any device was touched, 130
// cancelled. Never throws.
int RunBatchPlan(TBatchOptions options, const model::TAppFolders& folders, std::ostream& out,
                 std::ostream& err, const serial::TSystemRoots& roots);

// What a station adds to a run: its observer, its own Stop, no signal handlers of its own, and a look that
// stops after the checks (nothing is programmed; 0 when none failed).
struct TRunHooks {
    TRunObserver* Observer = nullptr; // each jig's units; RunEnded once the jigs have ended
    std::function<bool()>
        StopAsked;       // besides SIGINT / SIGTERM / SIGHUP: as Cancel, each jig at its next wait
    bool Signals = true; // SIGINT, SIGTERM and SIGHUP cancel the run (the command line)
    bool CheckOnly = false;
    std::chrono::milliseconds HookLimit = kHookLimit; // how long the --on-unit command may run
    // With Options.AskUnit: where the names come from (the station's Scan field); nullptr: the lines of
    // standard input, each asked for on stderr ("scan the unit for PORT:").
    TUnitNamer* Namer = nullptr;
};
int RunBatchPlan(TBatchOptions options, const model::TAppFolders& folders, std::ostream& out,
                 std::ostream& err, const serial::TSystemRoots& roots, const TRunHooks& hooks);
// The same with the run's lines told to `output` (model::TStreamOutput gives the streams above): a unit's
// result and the summary to Log, what went wrong to Box, the jigs' advice and the scanner's questions to
// Advise. Its calls come from every jig's thread.
int RunBatchPlan(TBatchOptions options, const model::TAppFolders& folders, model::TOutput& output,
                 const serial::TSystemRoots& roots, const TRunHooks& hooks);

// The report a run of `options` appends to: --report, else the plan's name with ".report.jsonl", made full.
std::string ReportPathOf(const TBatchOptions& options);

} // namespace production
