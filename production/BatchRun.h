#pragma once
// The production run behind `vantrel-cli batch` (cli/Batch.h) and the station (BatchStation.h): a check
// that reads and checks everything before any device is touched (the setup's rules, image, plan, ports,
// report and what it says of earlier runs) and tells what it found as typed problems, then a start with one
// worker per jig taking the next unit not yet done, the report held and appended, the signals that cancel,
// each unit told to the front end's observer. Plain C++ over model/, protocol/ and fileio/.

#include "BatchPlan.h"
#include "StationRun.h"
#include "UnitHook.h"
#include "UnitNames.h"
#include "model/AppFolders.h"
#include "model/Output.h"
#include "serial/PortHints.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace production {

inline constexpr int kExitCancelled = 130;

// Two names in `jigs` that open one device (a link and its target, a by-id name and its ttyUSB name: the
// same st_rdev after links are followed; a port that does not exist by the path its links lead to): a
// SameDevice problem naming both, else nullopt.
std::optional<TRunProblem> SameDeviceProblem(const std::vector<std::string>& jigs);

// What a front end adds to a run's start: its own Stop, whether signals cancel, and where scanned names come
// from.
struct TRunHooks {
    std::function<bool()>
        StopAsked;       // besides SIGINT / SIGTERM / SIGHUP: as Cancel, each jig at its next wait
    bool Signals = true; // SIGINT, SIGTERM and SIGHUP cancel the run (the command line)
    std::chrono::milliseconds HookLimit = kHookLimit; // how long the command after each unit may run
    // With AskUnit: where the names come from (the station's Scan field); nullptr: the lines of standard
    // input, each asked for on stderr ("scan the unit for PORT:").
    TUnitNamer* Namer = nullptr;
};

// A run whose check passed: the image and its map read, the plan built, the jigs' settings and the report
// (or the line's database) open and held, what earlier runs did known. Nothing has touched a device yet.
class TCheckedRun;

struct TRunCheck {
    // Empty when the run can start. The rules of the description come first (RunSetupProblems) and stop
    // the check; after them the check stops at the first thing that cannot be used, with every problem of
    // it (each line of an image's log, each problem of the plan, each unit reported ok with other values),
    // after the changes of image or map that a later refusal goes with.
    std::vector<TRunProblem> Problems;
    std::unique_ptr<TCheckedRun> Run; // when no problem
    TRunCheck();
    TRunCheck(TRunCheck&&) noexcept;
    TRunCheck& operator=(TRunCheck&&) noexcept;
    ~TRunCheck();
};

// Checks `setup` before any device is touched. `folders`: where maps, images and serial.ini are. `output`
// gets the advice told on the way (the map's notes not used, the port's advice, the database's) and later
// the run's own lines; it must outlive the run. Never throws: what goes wrong unexpectedly is a Failure.
TRunCheck CheckRun(const TRunSetup& setup, const model::TAppFolders& folders,
                   const serial::TSystemRoots& roots, model::TOutput& output);

// Starts a checked run's jigs and returns when they have ended. `observer` gets each jig's units, the start
// and the end (RunEnded); `run`'s output gets what belongs to no unit: what went wrong (Box), the jigs'
// advice and the scanner's questions (Advise), the units skipped (Log). The calls come from every jig's
// thread. Returns the exit status: 0 every unit ok, 1 a unit failed or was not done (or its record could not
// be written), kExitCancelled cancelled. Never throws.
int StartRun(TCheckedRun& run, TRunObserver& observer, const TRunHooks& hooks = {});

// The report a run of `setup` appends to: its Report, else the plan's name with ".report.jsonl", made full;
// a database by its masked URI and lot.
std::string ReportPathOf(const TRunSetup& setup);

} // namespace production
