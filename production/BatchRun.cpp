#include "BatchRun.h"

#include "BatchReport.h"
#include "BatchUnit.h"
#include "Digest.h"
#include "PgRecords.h"
#include "RecordStore.h"
#include "ScannedUnits.h"
#include "StepTracker.h"
#include "UnitHook.h"
#include "UnitNames.h"
#include "fileio/FileIo.h"
#include "model/DeviceMap.h"
#include "model/Image.h"
#include "model/MapNotes.h"
#include "model/Messages.h"
#include "protocol/Protocol.h"
#include "protocol/RunSettings.h"
#include "protocol/StopSignals.h"
#include "protocol/UploadWords.h"
#include "serial/CPort.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace production {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using TClockType = std::chrono::steady_clock;

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kRefused = 2;

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

bool StopRequested() {
    return protocol::TStopSignals::Requested();
}

// ---- The queue -----------------------------------------------------------------------------------------

// What every worker shares: the units still to do, the report and the outputs, each behind its lock.
class TBatchShared {
public:
    // `scanned`: the units are named by a scanner, through `namer`; `units` are then only the plan's.
    TBatchShared(const TBatchSetup& setup, std::vector<TUnit> units, const std::vector<bool>& skip,
                 TRecordStore& records, model::TOutput& output, const TRunHooks& hooks,
                 TScannedUnits* scanned = nullptr, TUnitNamer* namer = nullptr)
        : Setup(setup), Units(std::move(units)), Records(records), Hooks(hooks), Scanned(scanned),
          Namer(namer), Output_(output) {
        for (std::size_t k = 0; k < Units.size() && !scanned; ++k) {
            if (skip[k])
                ++Skipped;
            else
                Queue_.push_back(k);
        }
    }

    // The next unit to do, or nullopt when none is waiting (the others may be in hand) or the run is
    // stopping.
    std::optional<std::size_t> Take() {
        std::lock_guard lock(Mutex_);
        if (Queue_.empty() || Stopping())
            return std::nullopt;
        const std::size_t k = Queue_.front();
        Queue_.pop_front();
        ++InHand_;
        return k;
    }
    // A unit taken and recorded.
    void Done() {
        std::lock_guard lock(Mutex_);
        --InHand_;
    }
    // A unit that was taken but not touched goes back to the front, for the next worker that has a unit.
    void GiveBack(std::size_t k) {
        std::lock_guard lock(Mutex_);
        Queue_.push_front(k);
        --InHand_;
    }
    // A unit taken whose claim found it done, or in another station's hands: skipped.
    void Skip() {
        std::lock_guard lock(Mutex_);
        --InHand_;
        ++Skipped;
    }
    // The shared records could not be reached: no further unit is taken, and the operator is told once.
    void RecordsLost() {
        if (!ReportFailed.exchange(true))
            if (const std::string problem = Records.LostProblem(); !problem.empty())
                Output().Box(TerminalText(problem));
    }
    // No unit waits and none is in hand that could come back.
    bool Finished() {
        if (Scanned)
            return Scanned->Finished();
        std::lock_guard lock(Mutex_);
        return Queue_.empty() && InHand_ == 0;
    }
    bool Stopping() const { return Cancelling() || ReportFailed.load(); }
    // The operator cancels: a signal, or the station's Stop.
    bool Cancelling() const { return StopRequested() || (Hooks.StopAsked && Hooks.StopAsked()); }

    // The counts so far, for the station's totals.
    TRunTotals Totals() {
        std::lock_guard lock(Mutex_);
        TRunTotals t;
        t.Units = UnitCount();
        t.Skipped = SkippedCount();
        t.Programmed = Programmed + Unrecorded;
        t.Failed = Failed;
        t.Cancelled = Cancelled;
        t.ElapsedSeconds = std::chrono::duration<double>(TClockType::now() - Start).count();
        return t;
    }

    // The units of the run, and the ones skipped as reported ok before.
    long UnitCount() const { return Scanned ? Scanned->Units() : static_cast<long>(Units.size()); }
    long SkippedCount() const { return Scanned ? Scanned->Skipped() : Skipped; }

    void Count(TUnitResult result, double seconds, bool recorded) {
        std::lock_guard lock(Mutex_);
        if (result == TUnitResult::Ok)
            ++(recorded ? Programmed : Unrecorded);
        else if (result == TUnitResult::Failed)
            ++Failed;
        else if (result == TUnitResult::Cancelled)
            ++Cancelled;
        if (result == TUnitResult::Ok || result == TUnitResult::Failed) {
            UnitSeconds += seconds;
            ++Timed;
        }
    }

    // The run's lines, whole, from every jig's thread: a unit's result and the summary (Log), what went
    // wrong (Box) and the jigs' advice (Advise).
    model::TOutput& Output() { return Output_; }

    // A hook that failed, for the next record written.
    void HookFailed(json problem) {
        std::lock_guard lock(Mutex_);
        HookProblems_.push_back(std::move(problem));
    }
    json TakeHookProblems() {
        std::lock_guard lock(Mutex_);
        json taken = std::move(HookProblems_);
        HookProblems_ = json::array();
        return taken;
    }

    const TBatchSetup& Setup;
    const std::vector<TUnit> Units;
    TRecordStore& Records;
    std::vector<TCounter> Counters;        // shared records: the counting --set edits, counted by the records
    std::vector<std::size_t> CounterEdits; // the index of each in every unit's Edits
    const TRunHooks& Hooks;
    std::vector<std::string> HookArgv; // --on-unit; empty: none
    TScannedUnits* const Scanned;
    TUnitNamer* const Namer;
    const TClockType::time_point Start = TClockType::now();
    std::atomic<bool> ReportFailed{false};
    long Skipped = 0, Programmed = 0, Unrecorded = 0, Failed = 0, Cancelled = 0, Timed = 0;
    double UnitSeconds = 0;

private:
    std::mutex Mutex_;
    std::deque<std::size_t> Queue_;
    long InHand_ = 0;
    json HookProblems_ = json::array();
    model::TOutput& Output_;
};

// ---- A worker ------------------------------------------------------------------------------------------

// One jig and the units it takes one after the other.
class TWorker {
public:
    TWorker(TBatchShared& shared, const std::optional<std::string>& portName, std::size_t index)
        : Shared_(shared), Index_(index),
          Jig_(
              shared.Setup, portName,
              [this](const std::string& line) { Shared_.Output().Advise(TerminalText(line)); },
              [&shared] { return shared.Cancelling(); }) {}

    const std::string& Name() const { return Jig_.Name(); }

    void Run() {
        try {
            Serve();
        } catch (const protocol::ECancelled&) {
        } catch (const std::exception& e) {
            Shared_.Output().Box(TerminalText(Jig_.Name()) + ": " + model::BoxText(e.what()));
        }
        if (Named_)
            Release("the run ended first");
        Jig_.Close();
        if (TRunObserver* o = Shared_.Hooks.Observer)
            o->JigEnded({Index_, EndReason_});
    }

private:
    // A pause between looks at the jig, ended early when the run has ended (no unit left to do, or a stop):
    // a jig with nothing left must not hold the run's end back by what remains of its pause.
    void Pause(int milliseconds) {
        for (int waited = 0; waited < milliseconds; waited += kProbeStepMs) {
            if (Shared_.Finished() || Shared_.Stopping())
                return;
            Jig_.Sleep(kProbeStepMs);
        }
    }

    // Waits until a unit answers; false when no unit is left to do in the meantime. `announce`: say so when
    // none answers at first.
    bool WaitForUnit(bool announce) {
        TRunObserver* o = Shared_.Hooks.Observer;
        if (o)
            o->UnitWaiting({Index_});
        for (;;) {
            if (Shared_.Finished() || Shared_.Stopping())
                return false;
            if (Jig_.UnitPresent()) {
                if (o)
                    o->UnitDetected({Index_, Shared_.Setup.Base.Device.Name, ""});
                return true;
            }
            if (announce) {
                Shared_.Output().Advise(WaitingText());
                announce = false;
            }
            Pause(kProbePauseMs);
        }
    }

    // Waits until the unit just done has gone: the port has vanished, or nothing of the image's model answers
    // "ATI" on it. Then the jig is ready for the next unit, and the operator is told so. False when no unit
    // is left to do in the meantime.
    bool WaitUntilGone() {
        for (;;) {
            if (Shared_.Finished() || Shared_.Stopping())
                return false;
            if (!Jig_.UnitPresent())
                break;
            Pause(kProbePauseMs);
        }
        if (TRunObserver* o = Shared_.Hooks.Observer)
            o->UnitGone({Index_});
        Shared_.Output().Advise(WaitingText());
        return true;
    }

    std::string WaitingText() const { return "waiting for the next unit on " + TerminalText(Jig_.Name()); }

    // A scanned unit of this jig that was not programmed: its name is free again, and the operator is told
    // why.
    void Release(const std::string& why) {
        Shared_.Output().Advise("unit " + TerminalText(Named_->Name) + " on " + TerminalText(Jig_.Name()) +
                                ": not programmed, " + why + "; scan it again");
        Shared_.Scanned->Released(Index_);
        Named_.reset();
    }

    // The scanned name of the unit this jig takes next (kept in Named_); false when none comes.
    bool NameUnit() {
        if (Named_)
            return true;
        if (Shared_.Scanned->Full())
            return false;
        // At once the jig takes a unit to be there: it asks for its name as one that was detected does.
        if (TRunObserver* o = Shared_.Hooks.Observer; o && !Shared_.Setup.Options.NextWait)
            o->UnitDetected({Index_, "", ""});
        if (!Shared_.Namer->NameFor(Index_, Jig_.Name())) {
            Shared_.Scanned->NamesEnded();
            return false;
        }
        Named_ = Shared_.Scanned->UnitOf(Index_);
        return true;
    }

    void Serve() {
        const bool wait = Shared_.Setup.Options.NextWait;
        bool announce = true;
        bool missedBefore = false; // at once: the last unit taken found no device to program
        for (;;) {
            if (wait && !WaitForUnit(announce))
                return;
            if (Shared_.Finished() || Shared_.Stopping())
                return;
            std::optional<std::size_t> k;
            if (Shared_.Scanned) {
                if (!NameUnit())
                    return;
            } else if (!(k = Shared_.Take())) {
                // Every unit left is in another worker's hands; one may yet come back.
                Pause(kProbePauseMs);
                continue;
            }
            const TUnit& planned = k ? Shared_.Units[*k] : *Named_;
            std::optional<TUnit> claimed = Claim(planned);
            if (!claimed) {
                if (k)
                    Shared_.Skip();
                else if (Named_)
                    Release("the records have it done or in another station's hands");
                if (Shared_.Stopping())
                    return;
                continue;
            }
            const TUnitResult result =
                CountedValuesProblem(*claimed) ? TUnitResult::Failed : Program(*claimed);
            if (result == TUnitResult::NoUnit) {
                if (Shared_.Records.Shared())
                    Shared_.Records.Release(planned.Name);
                if (k)
                    Shared_.GiveBack(*k);
                if (!wait && !missedBefore) {
                    // One more look after a pause: a device may still be ending a transfer that was cut short
                    // (it gives up after about two seconds of silence) and take the first question for data.
                    missedBefore = true;
                    Pause(kRecheckPauseMs);
                    continue;
                }
                // A scanned name belongs to the unit that was on the jig; the next one is scanned anew.
                if (Named_)
                    Release("no unit answers");
                if (!wait) {
                    EndReason_ =
                        "no unit answers (" + Jig_.NoUnitReason() + "); this port takes no further units";
                    Shared_.Output().Advise(TerminalText(Jig_.Name()) + ": no unit answers (" +
                                            TerminalText(Jig_.NoUnitReason()) +
                                            "); this port takes no further units");
                    return;
                }
                announce = true;
                continue;
            }
            if (Named_) {
                Shared_.Scanned->Ended(Index_, result);
                Named_.reset();
            } else {
                Shared_.Done();
            }
            if (result == TUnitResult::Cancelled || Shared_.Stopping())
                return;
            missedBefore = false;
            if (wait && !WaitUntilGone())
                return;
            announce = false;
        }
    }

    // Shared records: claims `unit` with the counts its counters give it; nullopt when it is not this run's
    // to program (done, in another station's hands, or the records lost, which stops the run). The report:
    // the unit as planned.
    std::optional<TUnit> Claim(const TUnit& unit) {
        TRecordStore& records = Shared_.Records;
        if (!records.Shared())
            return unit;
        TClaim claim;
        try {
            claim = records.Claim(unit.Name, Shared_.Counters);
        } catch (const std::exception&) {
            claim.Kind = TClaim::TKind::Lost;
        }
        if (claim.Kind == TClaim::TKind::Lost)
            Shared_.RecordsLost();
        if (claim.Kind != TClaim::TKind::Claimed)
            return std::nullopt;
        if (!claim.TakenOverFrom.empty())
            Shared_.Output().Advise("unit " + TerminalText(unit.Name) + " on " + TerminalText(Jig_.Name()) +
                                    ": taken over from station " + TerminalText(claim.TakenOverFrom) +
                                    ", which stopped telling it is alive");
        TUnit claimed = unit;
        for (std::size_t c = 0; c < claim.Counts.size() && c < Shared_.CounterEdits.size(); ++c) {
            const std::size_t edit = Shared_.CounterEdits[c];
            if (const auto text = CountedText(Shared_.Counters[c].Text, claim.Counts[c]);
                text && edit < claimed.Edits.size())
                claimed.Edits[edit].Text = *text;
        }
        return claimed;
    }

    // A value a counter of the records gave that the unit cannot hold as it is (a count past its digits that
    // a field would cut): the unit is recorded as failed with why, and its value is used, never cut into
    // another unit's. False when the values are fine.
    bool CountedValuesProblem(const TUnit& unit) {
        if (Shared_.Counters.empty())
            return false;
        const std::string problem = UnitEditsProblem(Shared_.Setup.Base, unit, Shared_.Setup.Options.Codec);
        if (problem.empty())
            return false;
        const std::string what =
            "unit " + TerminalText(unit.Name) + " on " + TerminalText(Jig_.Name()) + ": ";
        Shared_.Output().Box(what + TerminalText(problem));
        json record = {{"time", UtcNow()},
                       {"port", RecordText(Jig_.Name())},
                       {"row", unit.Row},
                       {"unit", RecordText(unit.Name)},
                       {"station", RecordText(Shared_.Setup.Station)},
                       {"result", ResultText(TUnitResult::Failed)},
                       {"log", json::array({RecordText(problem)})}};
        bool recorded = true;
        try {
            Shared_.Records.Record(record);
        } catch (const std::exception& e) {
            recorded = false;
            Shared_.ReportFailed = true;
            Shared_.Output().Box(TerminalText(model::BoxText(e.what())));
        }
        Shared_.Count(TUnitResult::Failed, 0, recorded);
        Shared_.Output().Log(what + ResultText(TUnitResult::Failed) + " in " + Seconds(0));
        if (TRunObserver* o = Shared_.Hooks.Observer) {
            TUnitDone d;
            d.Jig = Index_;
            d.Unit = unit.Name;
            d.Result = TUnitResult::Failed;
            d.FirstFailure = problem;
            d.Totals = Shared_.Totals();
            o->UnitDone(d);
        }
        return true;
    }

    TUnitResult Program(const TUnit& unit) {
        TRunObserver* o = Shared_.Hooks.Observer;
        if (o)
            o->UnitStep({Index_, unit.Name, "programming", 0, 0, 1});
        TStepTracker steps(Index_, unit.Name);
        TUnitOutcome outcome = Jig_.Program(unit, [o, &steps](const protocol::TProgress& p, int attempt) {
            if (!o)
                return;
            steps.SetAttempt(attempt);
            if (const std::optional<TUnitStep> step = steps.Report(p, TClockType::now()))
                o->UnitStep(*step);
        });
        if (outcome.Result == TUnitResult::NoUnit)
            return outcome.Result;
        const auto done = [&](TUnitResult result) {
            if (!o)
                return;
            TUnitDone d;
            d.Jig = Index_;
            d.Unit = unit.Name;
            d.Result = result;
            d.FirstFailure = result == TUnitResult::Ok ? std::string() : FirstFailure(outcome.Record);
            d.Seconds = outcome.Seconds;
            if (outcome.Record.contains("time") && outcome.Record["time"].is_string())
                d.Time = outcome.Record["time"].get<std::string>();
            d.Totals = Shared_.Totals();
            o->UnitDone(d);
        };
        const std::string what =
            "unit " + TerminalText(unit.Name) + " on " + TerminalText(Jig_.Name()) + ": ";
        if (json problems = Shared_.TakeHookProblems(); !problems.empty())
            outcome.Record["hookProblems"] = std::move(problems);
        try {
            Shared_.Records.Record(outcome.Record);
        } catch (const std::exception& e) {
            // The unit holds what it was sent, but no record says so: the run stops taking units, and the
            // operator is told which unit that is.
            Shared_.ReportFailed = true;
            Shared_.Output().Box(TerminalText(model::BoxText(e.what())));
            Shared_.Output().Advise(
                what + (outcome.Result == TUnitResult::Ok ? "programmed" : ResultText(outcome.Result)) +
                ", not recorded; the batch stops");
            Shared_.Count(outcome.Result, outcome.Seconds, false);
            done(TUnitResult::Failed);
            return TUnitResult::Failed;
        }
        Shared_.Count(outcome.Result, outcome.Seconds, true);
        // An observer (the station) shows the unit from its UnitDone: its line would come twice, and so
        // would why it failed. Without one, why comes at once: the unit's first failure line (the whole
        // record is in the report).
        if (!Shared_.Hooks.Observer) {
            Shared_.Output().Log(what + ResultText(outcome.Result) + " in " + Seconds(outcome.Seconds));
            if (outcome.Result == TUnitResult::Failed)
                if (const std::string first = FirstFailure(outcome.Record); !first.empty())
                    Shared_.Output().Box(what + TerminalText(first));
        }
        done(outcome.Result);
        RunHook(unit, outcome);
        return outcome.Result;
    }

    // The --on-unit command with the record just stored. A hook that fails is told on the unit's line and
    // kept for the next record; the jig goes on either way.
    void RunHook(const TUnit& unit, const TUnitOutcome& outcome) {
        if (Shared_.HookArgv.empty())
            return;
        // A cancel while the hook runs ends it; the hook of a unit ended by that cancel still runs (it is
        // told "cancelled"), and a second signal ends it with the tool.
        const bool cancelledBefore = Shared_.Cancelling();
        const THookOutcome hook =
            RunUnitHook(Shared_.HookArgv, RecordLine(outcome.Record), outcome.Result, Shared_.Hooks.HookLimit,
                        [this, cancelledBefore] { return !cancelledBefore && Shared_.Cancelling(); });
        if (hook.Ok)
            return;
        Shared_.HookFailed({{"unit", RecordText(unit.Name)},
                            {"port", RecordText(Jig_.Name())},
                            {"result", ResultText(outcome.Result)},
                            {"problem", RecordText(hook.Problem)}});
        if (TRunObserver* o = Shared_.Hooks.Observer)
            o->Note(Index_, "unit " + unit.Name + ": " + hook.Problem);
        else
            Shared_.Output().Advise("unit " + TerminalText(unit.Name) + " on " + TerminalText(Jig_.Name()) +
                                    ": " + TerminalText(hook.Problem));
    }

    // The line of a unit's log that says first what went wrong: a failure, a difference, a cancel; else its
    // last line.
    static std::string FirstFailure(const json& record) {
        if (!record.contains("log") || !record["log"].is_array() || record["log"].empty())
            return {};
        for (const json& line : record["log"]) {
            if (!line.is_string())
                continue;
            const std::string text = line.get<std::string>();
            if (text.find("rror") != std::string::npos || text.rfind("ERR", 0) == 0 ||
                text.rfind("Verify: ", 0) == 0 || text.rfind("Cancelled", 0) == 0 ||
                text.find("ncompatible") != std::string::npos)
                return text;
        }
        const json& last = record["log"].back();
        return last.is_string() ? last.get<std::string>() : std::string();
    }

    static constexpr int kProbeStepMs = 50;
    static constexpr int kProbePauseMs = 250;
    static constexpr int kRecheckPauseMs = 2500;

    TBatchShared& Shared_;
    std::size_t Index_;
    std::string EndReason_;
    std::optional<TUnit> Named_; // the scanned unit in hand
    TJig Jig_;
};

// ---- Before any device is touched ----------------------------------------------------------------------

std::string DefaultReport(const std::string& plan) {
    fs::path path(plan);
    path.replace_extension(".report.jsonl");
    return path.string();
}

// The device a port name opens: its st_rdev when it is a device, else the path its links lead to.
std::string PortIdentity(const std::string& name) {
    const std::string path = serial::PortNameToPath(name);
    struct stat st {};
    if (!path.empty() && ::stat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)))
        return "rdev:" + std::to_string(static_cast<unsigned long long>(st.st_rdev));
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(path, error);
    return "path:" + (error ? path : canonical.string());
}

std::string DevicePathOf(const std::string& name) {
    const std::string path = serial::PortNameToPath(name);
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(path, error);
    return error ? path : canonical.string();
}

// The machine's name, for the records of a station that was given none.
std::string HostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

bool HasControlByte(const std::string& text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return true;
    return false;
}

void Refused(model::TOutput& output, const std::string& problem, const char* what) {
    output.Box(TerminalText(problem));
    output.Box(std::string("vantrel-cli: ") + what + "; no unit was touched");
}

int Run(TBatchOptions& options, const model::TAppFolders& folders, model::TOutput& output,
        const serial::TSystemRoots& roots, const TRunHooks& hooks) {
    // Everything is read and checked before any device is touched.
    model::TSession base;
    model::ApplyAppFolders(base, folders);
    options.Codec = protocol::RunTextCodec(options.Encoding, base.SettingsFile);
    const std::string imagePath = BatchFullPath(options.Image);
    std::vector<std::string> imageLog;
    std::string imageBytes;
    try {
        // An image that does not fit its map is named beside the run's lines.
        const model::TLogSink note = [&output](const std::string& l) { output.Advise(TerminalText(l)); };
        if (model::ReadImage(
                base, imagePath, [&](const std::string& l) { imageLog.push_back(l); }, note) !=
            model::TReadResult::Loaded) {
            for (const std::string& line : imageLog)
                output.Box(TerminalText(line));
            output.Box("vantrel-cli: the image " + TerminalText(options.Image) +
                       " cannot be used; no unit was touched");
            return kRefused;
        }
        imageBytes = fileio::ReadInputFile(imagePath);
        // The map's notes refused: said once, as Open says it.
        for (const std::string& line : imageLog)
            if (line.rfind(model::kLogNotesNotUsed, 0) == 0)
                output.Advise(TerminalText(line));
        if (options.OverwriteKept)
            model::ReleaseAllKept(base);
    } catch (const std::exception& e) {
        output.Box(TerminalText(model::BoxText(e.what())));
        return kRefused;
    }
    // Units named by a scanner without a plan: their --set edits are checked as the first unit's.
    const bool scanning = options.AskUnit;
    const bool namesOnly = scanning && options.Plan.empty();
    std::vector<TUnit> units;
    try {
        TBatchOptions planned = options;
        if (namesOnly && planned.Count == 0)
            planned.Count = 1;
        units = BuildPlan(base, planned);
    } catch (const EPlan& e) {
        constexpr std::size_t kShown = 50;
        for (std::size_t k = 0; k < e.Problems.size() && k < kShown; ++k)
            output.Box(TerminalText(e.Problems[k]));
        if (e.Problems.size() > kShown)
            output.Box("... and " + std::to_string(e.Problems.size() - kShown) + " more");
        output.Box("vantrel-cli: the plan was refused; no unit was touched");
        return kRefused;
    }
    if (options.What != TUploadWhat::All)
        for (const TUnit& unit : units)
            if (!unit.Files.empty()) {
                output.Box(std::string("vantrel-cli: the plan assigns user files, which --upload ") +
                           protocol::UploadWord(options.What) + " does not send; use --upload all");
                return kRefused;
            }

    // Who and where go into every record as one line of text.
    for (const auto& [option, text] :
         {std::pair{"--operator", &options.Operator}, {"--station", &options.Station}})
        if (HasControlByte(*text)) {
            output.Box(std::string("vantrel-cli: ") + option + " " + TerminalText(*text) +
                       ": a name must not hold a control character; no unit was touched");
            return kRefused;
        }
    std::vector<std::string> hookArgv;
    if (!options.OnUnit.empty()) {
        hookArgv = HookArguments(options.OnUnit);
        if (const std::string problem = HookProgramProblem(hookArgv); !problem.empty()) {
            Refused(output, problem, "the --on-unit command cannot be used");
            return kRefused;
        }
    }

    // The parameter that gets each scanned name: one of the map's, and given no other value.
    if (scanning && !options.UnitParam.empty()) {
        model::TSession probe = base;
        const model::TParam* param = model::FindParam(probe, options.UnitParam, options.Codec).Param;
        std::string problem;
        if (!param)
            problem = "no parameter of the image's map has this name";
        for (const TUnit& unit : units)
            for (const TSetEdit& edit : unit.Edits)
                if (param && problem.empty() &&
                    model::FindParam(probe, edit.Name, options.Codec).Param == param)
                    problem = std::string(options.Plan.empty() ? "a --set" : "the plan or a --set") +
                              " gives it a value already";
        if (!problem.empty()) {
            output.Box("vantrel-cli: --unit-param " + TerminalText(options.UnitParam) + ": " + problem +
                       "; no unit was touched");
            return kRefused;
        }
    }

    // One jig under two names would program every unit it takes twice over.
    if (const std::string problem = SamePortProblem(options.Ports); !problem.empty()) {
        output.Box("vantrel-cli: " + TerminalText(problem) + "; no unit was touched");
        return kRefused;
    }

    // The settings once, with the --port rule and its advice; each jig then loads them quietly.
    try {
        serial::TComPort probe;
        const std::optional<std::string> port =
            options.Ports.empty() ? std::nullopt : std::optional<std::string>(options.Ports.front());
        protocol::OpenRunSettings(probe, base.SettingsFile, port, output.AdviseSink());
    } catch (const std::exception& e) {
        output.Box(protocol::FailureText(e));
        return kFailed;
    }

    // The report: never one of the run's own files, a map or an image; a file that exists must be a report;
    // and one run at a time.
    const bool database = IsDatabaseUri(options.Report);
    const std::string reportPath = ReportPathOf(options);
    std::vector<std::string> inUse{imagePath, base.Device.MapFile, base.SettingsFile};
    if (!options.Plan.empty())
        inUse.push_back(BatchFullPath(options.Plan));
    for (const model::TUFile& file : base.Files)
        inUse.push_back(file.Path);
    for (const TUnit& unit : units)
        for (const TUnitFile& file : unit.Files)
            inUse.push_back(file.Path);
    for (const std::string& port : options.Ports)
        inUse.push_back(serial::PortNameToPath(port));
    // A kernel file first, by where it lives: even a look at its first line may take from it (/proc/kmsg).
    std::string problem =
        database ? std::string()
        : fileio::IsUnderProcOrSys(reportPath)
            ? fileio::FileErrorText("Cannot write the report to", reportPath, fileio::ProcOrSysReason())
            : fileio::WriteTargetProblem("report", reportPath, inUse,
                                         {model::kMapHeader, model::kImageHeader});
    if (!problem.empty()) {
        Refused(output, problem, "the report cannot be used");
        return kRefused;
    }
    std::unique_ptr<TRecordStore> records;
    std::map<std::string, json> okBefore;
    TReportFiles latest;
    try {
        if (database) {
            TPgOpen open;
            open.Uri = options.Report;
            open.Lot = LotOf(options);
            open.Station = options.Station.empty() ? HostName() : options.Station;
            open.Operator = options.Operator;
            open.SpoolFolder = SpoolFolderOf(folders);
            open.Tell = [&output](const std::string& line) { output.Advise(TerminalText(line)); };
            records = OpenPgRecords(open);
        } else {
            records = OpenReportFile(reportPath);
        }
        okBefore = records->OkRecords(&latest);
    } catch (const ERecordsRefused& e) {
        output.Box(TerminalText(model::BoxText(e.what())));
        output.Box("vantrel-cli: the records cannot be used; no unit was touched");
        return kRefused;
    } catch (const std::exception& e) {
        Refused(output, model::BoxText(e.what()), "the report cannot be used");
        return kRefused;
    }

    std::string mapSha256;
    try {
        mapSha256 = FileSha256(base.Device.MapFile);
    } catch (const std::exception& e) {
        Refused(output, model::BoxText(e.what()), "the image's map cannot be read");
        return kRefused;
    }
    const TBatchSetup setup{options,
                            base,
                            imagePath,
                            ImageDigest(imageBytes),
                            base.SettingsFile,
                            roots,
                            Sha256Hex(imageBytes),
                            mapSha256,
                            options.Station.empty() ? HostName() : options.Station};

    // A report goes on with the image and map its latest records name; other files are the operator's to
    // decide on (--redo). Records from before the digests were kept name none and are not compared.
    std::vector<std::string> changed;
    const auto compare = [&](const char* what, const std::string& path, const std::string& digest,
                             const std::string& before, const std::string& pathBefore) {
        if (before.empty() || before == digest)
            return;
        changed.push_back(std::string("the ") + what + " " + path + " (SHA-256 " + digest +
                          ") is not the one the earlier records of " + reportPath + " name (" +
                          (pathBefore.empty() ? std::string() : pathBefore + ", ") + "SHA-256 " + before +
                          ")");
    };
    compare("image", imagePath, setup.ImageSha256, latest.ImageSha256, latest.Image);
    compare("map", base.Device.MapFile, setup.MapSha256, latest.MapSha256, latest.Map);
    if (!options.Redo)
        for (const std::string& line : changed)
            output.Box(TerminalText(line));
    // Shared records: every station of a lot programs the same image, map and --set edits.
    if (records->Shared()) {
        std::vector<std::string> differs;
        try {
            differs =
                records->SetupProblems({imagePath, setup.ImageSha256, base.Device.MapFile, setup.MapSha256,
                                        options.Edits, options.Plan.empty() ? options.Count : 0},
                                       options.Redo);
        } catch (const std::exception& e) {
            output.Box(TerminalText(model::BoxText(e.what())));
            output.Box("vantrel-cli: the records cannot be used; no unit was touched");
            return kRefused;
        }
        if (!differs.empty()) {
            for (const std::string& line : differs)
                output.Box(TerminalText(line));
            output.Box("vantrel-cli: the lot of " + TerminalText(records->Name()) +
                       " was started with another image, map or --set edits; --redo goes on with them as "
                       "they are now; no unit was touched");
            return kRefused;
        }
    }

    // A unit reported ok is skipped only when it got what it is planned to get now; one that got other
    // values (or another image) is the operator's to decide on: --redo programs it again.
    std::vector<bool> skip(units.size(), false);
    std::vector<std::string> conflicts;
    for (std::size_t k = 0; k < units.size() && !namesOnly; ++k) {
        const auto it = okBefore.find(RecordText(units[k].Name));
        if (it == okBefore.end())
            continue;
        if (records->Shared()) {
            // The lot's setup was checked above; its counters give each unit its values.
            skip[k] = true;
            continue;
        }
        const json& record = it->second;
        const json planned = PlannedFields(base, units[k], options.Codec);
        // By SHA-256 where the record has it, else by the older digest of the image alone.
        const bool sameImage =
            record.contains("imageSha256")
                ? record["imageSha256"] == setup.ImageSha256 &&
                      (!record.contains("mapSha256") || record["mapSha256"] == setup.MapSha256)
                : !record.contains("imageDigest") || record["imageDigest"] == setup.ImageDigest;
        // A field that an earlier record lacks is not compared.
        const auto sameField = [&](const char* name) {
            return !record.contains(name) || record[name] == planned[name];
        };
        const bool same = sameImage && sameField("values") && sameField("files");
        if (same)
            skip[k] = true;
        else if (!options.Redo)
            conflicts.push_back("unit " + units[k].Name + ": reported ok with " +
                                (sameImage ? "other values" : "another image or map") + " (" +
                                (record.contains("values") ? record["values"].dump() : std::string("none")) +
                                "), planned now: " + planned["values"].dump());
    }
    if (!conflicts.empty()) {
        constexpr std::size_t kShown = 50;
        for (std::size_t k = 0; k < conflicts.size() && k < kShown; ++k)
            output.Box(TerminalText(conflicts[k]));
        if (conflicts.size() > kShown)
            output.Box("... and " + std::to_string(conflicts.size() - kShown) + " more");
        output.Box("vantrel-cli: " + std::to_string(conflicts.size()) +
                   (conflicts.size() == 1 ? " unit was" : " units were") +
                   " programmed before with other values (" + TerminalText(reportPath) +
                   "); --redo programs them again; no unit was touched");
        return kRefused;
    }
    if (!changed.empty() && !options.Redo) {
        output.Box("vantrel-cli: the image or its map has changed since the earlier records of " +
                   TerminalText(reportPath) +
                   "; --redo goes on with them as they are now; no unit was touched");
        return kRefused;
    }

    if (hooks.CheckOnly)
        return kOk;
    // Scanned names: the station's Scan field, else the lines of standard input.
    std::unique_ptr<TScannedUnits> scanned;
    std::unique_ptr<TLineNamer> lines;
    TUnitNamer* namer = nullptr;
    TBatchShared* told = nullptr;
    if (scanning) {
        std::set<std::string> okNames;
        for (const auto& [name, record] : okBefore)
            okNames.insert(name);
        scanned = std::make_unique<TScannedUnits>(base, options, units, skip, std::move(okNames));
        namer = hooks.Namer;
        if (!namer) {
            lines = std::make_unique<TLineNamer>(STDIN_FILENO, [&told](const std::string& line) {
                told->Output().Advise(TerminalText(line));
            });
            namer = lines.get();
        }
    }
    TBatchShared shared(setup, std::move(units), skip, *records, output, hooks, scanned.get(), namer);
    told = &shared;
    if (records->Shared())
        for (std::size_t e = 0; e < options.Edits.size(); ++e)
            if (CountedText(options.Edits[e].Text, 0)) {
                shared.Counters.push_back({options.Edits[e].Name, options.Edits[e].Text});
                shared.CounterEdits.push_back(e);
            }
    shared.HookArgv = std::move(hookArgv);
    if (const long skipped = shared.SkippedCount(); skipped > 0)
        shared.Output().Log(std::to_string(skipped) + " unit" + (skipped == 1 ? "" : "s") +
                            " already reported ok in " + TerminalText(records->Name()) + ": skipped");

    std::vector<std::unique_ptr<TWorker>> workers;
    try {
        if (options.Ports.empty())
            workers.push_back(std::make_unique<TWorker>(shared, std::nullopt, 0));
        for (const std::string& port : options.Ports)
            workers.push_back(std::make_unique<TWorker>(shared, port, workers.size()));
    } catch (const std::exception& e) {
        output.Box(protocol::FailureText(e));
        return kFailed;
    }

    const auto start = TClockType::now();
    std::optional<protocol::TStopSignals> signals;
    if (hooks.Signals)
        signals.emplace(); // as every device command: SIGINT, SIGTERM, SIGHUP
    if (hooks.Observer)
        hooks.Observer->RunStarted(shared.Totals());
    if (namer)
        namer->SetCheck([&scanned, &workers](const std::string& name, std::size_t jig) {
            return scanned->Claim(name, jig, jig < workers.size() ? workers[jig]->Name() : std::string());
        });
    std::vector<std::thread> threads;
    for (auto& worker : workers)
        threads.emplace_back([&worker] { worker->Run(); });
    // A jig waiting for a name is let go when the run stops or no unit is left to name; the others find the
    // end of the names here, also while none of them is reading.
    std::atomic<bool> jigsEnded{false};
    std::thread watcher;
    if (namer)
        watcher = std::thread([&] {
            while (!jigsEnded) {
                if (shared.Stopping() || scanned->Finished())
                    namer->Stop();
                else if (namer->NoMoreNames())
                    scanned->NamesEnded();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    for (auto& thread : threads)
        thread.join();
    jigsEnded = true;
    if (watcher.joinable())
        watcher.join();
    if (namer) {
        namer->Stop();
        namer->SetCheck({});
    }
    workers.clear();
    // A hook that failed after the last unit's record has no next record to go with: the run's own closing
    // record (no "unit") holds it.
    if (json problems = shared.TakeHookProblems(); !problems.empty()) {
        try {
            records->Record({{"time", UtcNow()},
                             {"station", RecordText(setup.Station)},
                             {"hookProblems", std::move(problems)}});
        } catch (const std::exception& e) {
            output.Box(TerminalText(model::BoxText(e.what())));
        }
    }
    const double wall = std::chrono::duration<double>(TClockType::now() - start).count();
    const long notDone =
        shared.UnitCount() - shared.SkippedCount() - shared.Programmed - shared.Unrecorded - shared.Failed;
    std::string summary = "Batch: " + std::to_string(shared.Programmed) + " programmed, " +
                          std::to_string(shared.Failed) + " failed, " +
                          std::to_string(shared.SkippedCount()) + " skipped, " + std::to_string(notDone) +
                          " not done";
    if (shared.Unrecorded > 0)
        summary += ", " + std::to_string(shared.Unrecorded) + " programmed, not recorded";
    if (shared.Cancelled > 0)
        summary += " (" + std::to_string(shared.Cancelled) + " cancelled)";
    summary += "; " +
               (shared.Timed > 0 ? Seconds(shared.UnitSeconds / static_cast<double>(shared.Timed))
                                 : std::string("-")) +
               " per unit, " + Seconds(wall) + " in all";
    // An observer shows the totals from its RunEnded.
    if (!hooks.Observer)
        shared.Output().Log(summary);
    if (hooks.Observer)
        hooks.Observer->RunEnded({shared.Totals(), shared.Cancelling(),
                                  shared.ReportFailed ? "a record could not be written to the report" : ""});
    if (shared.Cancelling())
        return kExitCancelled;
    return notDone == 0 && shared.Failed == 0 && !shared.ReportFailed ? kOk : kFailed;
}

} // namespace

std::string SamePortProblem(const std::vector<std::string>& ports) {
    for (std::size_t i = 0; i < ports.size(); ++i)
        for (std::size_t j = i + 1; j < ports.size(); ++j)
            if (PortIdentity(ports[i]) == PortIdentity(ports[j]))
                return "--port " + ports[i] + " and --port " + ports[j] + " are the same device (" +
                       DevicePathOf(ports[j]) + "): one worker per jig";
    return {};
}

int RunBatchPlan(TBatchOptions options, const model::TAppFolders& folders, std::ostream& out,
                 std::ostream& err, const serial::TSystemRoots& roots) {
    return RunBatchPlan(std::move(options), folders, out, err, roots, TRunHooks{});
}

int RunBatchPlan(TBatchOptions options, const model::TAppFolders& folders, std::ostream& out,
                 std::ostream& err, const serial::TSystemRoots& roots, const TRunHooks& hooks) {
    model::TStreamOutput output(out, err);
    return RunBatchPlan(std::move(options), folders, output, roots, hooks);
}

int RunBatchPlan(TBatchOptions options, const model::TAppFolders& folders, model::TOutput& output,
                 const serial::TSystemRoots& roots, const TRunHooks& hooks) {
    try {
        return Run(options, folders, output, roots, hooks);
    } catch (const std::exception& e) {
        output.Box(TerminalText(e.what()));
        return kFailed;
    }
}

std::string ReportPathOf(const TBatchOptions& options) {
    if (IsDatabaseUri(options.Report))
        return MaskedUri(options.Report) + " (lot " + LotOf(options) + ")";
    return BatchFullPath(options.Report.empty() ? DefaultReport(options.Plan) : options.Report);
}

} // namespace production
