#pragma once
// A production run as a front end sees it: what the operator sets up (TRunSetup, RunSetup.h), the run it
// starts (TStationRun: jigs, Start, Stop, scanned unit names) and the events of each jig's units that the run
// reports to its observer (TRunObserver). Plain C++; the window's station view and the command line are the
// front ends of the observer, the batch engine (BatchRun.h) is behind it.

#include "RunSetup.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace production {

// The setup a plan or an image given alone starts with (`vantrel --production FILE`): a file whose first
// line is the image header is the image (so is a "*.bin" that cannot be read), anything else the plan. The
// rest keeps its defaults.
TRunSetup SetupForFile(const std::string& planOrImage);

// How a unit ended; NoUnit (nothing of the image's model answered, nothing was sent) stays inside the engine.
enum class TUnitResult { Ok, Failed, Cancelled, NoUnit };
// "ok", "failed", "cancelled", as the report has them; "no unit".
const char* ResultText(TUnitResult result);

// The counts of a run so far.
struct TRunTotals {
    long Units = 0;      // in the plan (or the count)
    long Skipped = 0;    // reported ok by an earlier run on the same report
    long Programmed = 0; // ok in this run
    long Failed = 0;
    long Cancelled = 0;
    double ElapsedSeconds = 0; // since the run started

    // Units neither programmed nor failed nor skipped (cancelled ones are left too); never below 0.
    long Left() const;
    // Units ended (ok or failed) per hour of the run so far; 0 before the first has ended or before a
    // second has passed.
    double UnitsPerHour() const;
};

// ---- The events of one jig, in the order they come for each unit: Waiting, Detected, Step (repeated), Done,
// Gone, then Waiting again. `Jig` is the jig's index in TStationRun::Jigs().

// The jig waits for a unit (at the start, and after the last unit has gone).
struct TUnitWaiting {
    std::size_t Jig = 0;
};
// A unit of the image's model answers on the jig. `Unit` is its name when it is known already (a plan row
// or a count); empty while it waits for a scanned name. A jig that goes on at once takes a unit to be there
// when it asks for a scanned name: Identity is then empty.
struct TUnitDetected {
    std::size_t Jig = 0;
    std::string Identity;
    std::string Unit;
};
// The unit is being programmed: what is done now ("Uploading EEPROM ...", "Verifying ...") and how far
// (`Done` of `Total`, bytes or parameters; Total 0 when unknown).
struct TUnitStep {
    std::size_t Jig = 0;
    std::string Unit;
    std::string Step;
    long Done = 0;
    long Total = 0;
    int Attempt = 1; // from 1; above 1 for a retry
};
// The unit has ended and its record is in the report.
struct TUnitDone {
    std::size_t Jig = 0;
    std::string Unit;
    std::string Port; // the jig's port name, as given (or serial.ini's)
    TUnitResult Result = TUnitResult::Failed;
    std::string FirstFailure; // what went wrong first, as the engine told it; empty when ok
    bool Recorded = true;     // false: its record could not be written (the run stops)
    double Seconds = 0;       // from detection to the end, retries included
    std::string Time;         // when it ended, UTC, as the report has it
    TRunTotals Totals;        // the run's counts with this unit
};
// The unit has left the jig (the port vanished or the unit stopped answering).
struct TUnitGone {
    std::size_t Jig = 0;
};
// The jig takes no more units: the run ends, is stopped, or the jig found no unit (`Reason` says why; empty
// when the run simply ended).
struct TJigEnded {
    std::size_t Jig = 0;
    std::string Reason;
};
// The whole run has ended; no event follows.
struct TRunEnded {
    TRunTotals Totals;
    bool Stopped = false; // the operator stopped it
    std::string Problem;  // what ended it early (a report that could not be written), else empty
    // For a summary: the units programmed whose record could not be written (in Totals.Programmed too),
    // the units timed (ok or failed) and their seconds together, and the jigs' time from their start.
    long Unrecorded = 0;
    long Timed = 0;
    double UnitSeconds = 0;
    double JigSeconds = 0;
};

// Receives a run's events. The calls come from the run's own threads, one jig's in order, different jigs'
// at the same time; each returns quickly (a window copies the event to its own thread).
class TRunObserver {
public:
    virtual ~TRunObserver() = default;
    virtual void UnitWaiting(const TUnitWaiting& event) = 0;
    virtual void UnitDetected(const TUnitDetected& event) = 0;
    virtual void UnitStep(const TUnitStep& event) = 0;
    virtual void UnitDone(const TUnitDone& event) = 0;
    virtual void UnitGone(const TUnitGone& event) = 0;
    virtual void JigEnded(const TJigEnded& event) = 0;
    // A line for the operator that belongs to no unit ("3 units already reported ok: skipped", a jig's
    // advice); `Jig` is the jig it is about, or Jigs().size() for the run.
    virtual void Note(std::size_t jig, const std::string& text) = 0;
    // The command after a unit's record failed (`problem` says how); the run goes on. By default a Note of
    // the jig: "unit NAME: PROBLEM".
    virtual void HookFailed(std::size_t jig, const std::string& unit, const std::string& port,
                            const std::string& problem);
    // The jigs start: the counts before the first unit (Units, Skipped).
    virtual void RunStarted(const TRunTotals& totals) = 0;
    virtual void RunEnded(const TRunEnded& event) = 0;
};

// What became of a scanned unit name.
struct TScanAnswer {
    bool Taken = false;
    std::size_t Jig = 0; // the jig that took it
    std::string Problem; // why it was refused
};

// A run that has been set up and checked (nothing refused), ready to start. Its methods are called from the
// front end's thread.
class TStationRun {
public:
    virtual ~TStationRun() = default; // stops the run and waits for its jigs to end

    // The jigs' port names, in the setup's order.
    virtual std::vector<std::string> Jigs() const = 0;
    // The report's full path.
    virtual std::string ReportPath() const = 0;
    // The counts before the start (Units, Skipped).
    virtual TRunTotals Totals() const = 0;
    // Whether units are named by a scanner (GiveUnitName).
    virtual bool AsksUnitNames() const = 0;

    // Starts every jig and returns at once; `observer` gets the events until RunEnded, and must stay until
    // then (or until the run is destroyed).
    virtual void Start(TRunObserver& observer) = 0;
    // Asks every jig to end its unit at its next wait, as Cancel does, and take no more; returns at once.
    // RunEnded follows when the last jig has ended.
    virtual void Stop() = 0;
    // A scanned name for the jig that has waited longest for one. Checked as the plan's names are.
    virtual TScanAnswer GiveUnitName(const std::string& name) = 0;
};

// Makes runs: checks a setup (its rules, plan, image, jigs and report) before any device is touched.
class TStationEngine {
public:
    virtual ~TStationEngine() = default;
    // What the check finds wrong with `setup`; empty when a run can start.
    virtual std::vector<TRunProblem> Check(const TRunSetup& setup) = 0;
    // The run of a setup that Check passed; throws std::runtime_error when it cannot be made after all.
    virtual std::unique_ptr<TStationRun> Prepare(const TRunSetup& setup) = 0;
};

} // namespace production
