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

bool StopRequested() {
    return protocol::TStopSignals::Requested();
}

// ---- The queue -----------------------------------------------------------------------------------------

// What every worker shares: the units still to do, the report and the outputs, each behind its lock.
class TBatchShared {
public:
    // `scanned`: the units are named by a scanner, through `namer`; `units` are then only the plan's.
    TBatchShared(const TBatchSetup& setup, std::vector<TUnit> units, const std::vector<bool>& skip,
                 TRecordStore& records, model::TOutput& output, TRunObserver& observer,
                 const TRunHooks& hooks, TScannedUnits* scanned = nullptr, TUnitNamer* namer = nullptr)
        : Setup(setup), Units(std::move(units)), Records(records), Observer(observer), Hooks(hooks),
          Scanned(scanned), Namer(namer), Output_(output) {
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
    TRunObserver& Observer;                // the front end: each jig's units, the start and the end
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
        Shared_.Observer.JigEnded({Index_, EndReason_});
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
        TRunObserver& o = Shared_.Observer;
        o.UnitWaiting({Index_});
        for (;;) {
            if (Shared_.Finished() || Shared_.Stopping())
                return false;
            if (Jig_.UnitPresent()) {
                o.UnitDetected({Index_, Shared_.Setup.Base.Device.Name, ""});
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
        Shared_.Observer.UnitGone({Index_});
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
        if (!Shared_.Setup.Options.NextWait)
            Shared_.Observer.UnitDetected({Index_, "", ""});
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
        const std::string problem = UnitEditsProblem(Shared_.Setup.Base, unit, Shared_.Setup.Codec);
        if (problem.empty())
            return false;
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
            Shared_.Output().Advise("unit " + TerminalText(unit.Name) + " on " + TerminalText(Jig_.Name()) +
                                    ": failed, not recorded; the batch stops");
        }
        Shared_.Count(TUnitResult::Failed, 0, recorded);
        TUnitDone d;
        d.Jig = Index_;
        d.Unit = unit.Name;
        d.Port = Jig_.Name();
        d.Result = TUnitResult::Failed;
        d.FirstFailure = problem;
        d.Recorded = recorded;
        d.Totals = Shared_.Totals();
        Shared_.Observer.UnitDone(d);
        return true;
    }

    TUnitResult Program(const TUnit& unit) {
        TRunObserver& o = Shared_.Observer;
        o.UnitStep({Index_, unit.Name, "programming", 0, 0, 1});
        TStepTracker steps(Index_, unit.Name);
        TUnitOutcome outcome = Jig_.Program(unit, [&o, &steps](const protocol::TProgress& p, int attempt) {
            steps.SetAttempt(attempt);
            if (const std::optional<TUnitStep> step = steps.Report(p, TClockType::now()))
                o.UnitStep(*step);
        });
        if (outcome.Result == TUnitResult::NoUnit)
            return outcome.Result;
        const auto done = [&](TUnitResult result, bool recorded) {
            TUnitDone d;
            d.Jig = Index_;
            d.Unit = unit.Name;
            d.Port = Jig_.Name();
            d.Result = result;
            d.FirstFailure = result == TUnitResult::Ok ? std::string() : outcome.FirstFailure;
            d.Recorded = recorded;
            d.Seconds = outcome.Seconds;
            if (outcome.Record.contains("time") && outcome.Record["time"].is_string())
                d.Time = outcome.Record["time"].get<std::string>();
            d.Totals = Shared_.Totals();
            o.UnitDone(d);
        };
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
                "unit " + TerminalText(unit.Name) + " on " + TerminalText(Jig_.Name()) + ": " +
                (outcome.Result == TUnitResult::Ok ? "programmed" : ResultText(outcome.Result)) +
                ", not recorded; the batch stops");
            Shared_.Count(outcome.Result, outcome.Seconds, false);
            done(TUnitResult::Failed, false);
            return TUnitResult::Failed;
        }
        Shared_.Count(outcome.Result, outcome.Seconds, true);
        done(outcome.Result, true);
        RunHook(unit, outcome);
        return outcome.Result;
    }

    // The command after each unit with the record just stored. A hook that fails is told to the front end
    // and kept for the next record; the jig goes on either way.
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
        Shared_.Observer.HookFailed(Index_, unit.Name, Jig_.Name(), hook.Problem);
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

using K = TRunProblemKind;

// Problems of one kind, each with its detail.
std::vector<TRunProblem> Each(K kind, const std::string& subject, const std::vector<std::string>& details) {
    std::vector<TRunProblem> problems;
    for (const std::string& detail : details)
        problems.push_back({kind, subject, detail, {}});
    return problems;
}

} // namespace

// Everything the check read and holds for the start.
class TCheckedRun {
public:
    TCheckedRun(const TRunSetup& setup, model::TOutput& output) : Setup(setup), Output(output) {}
    TCheckedRun(const TCheckedRun&) = delete;
    TCheckedRun& operator=(const TCheckedRun&) = delete;

    const TRunSetup Setup;
    model::TOutput& Output;
    model::TSession Base;
    model::TTextCodec Codec;
    std::string ImagePath;
    bool Scanning = false;  // units named by a scanner
    bool NamesOnly = false; // ... without a plan
    std::vector<TUnit> Units;
    std::vector<std::string> HookArgv;
    std::unique_ptr<TRecordStore> Records;
    std::map<std::string, json> OkBefore;
    std::vector<bool> Skip;
    std::unique_ptr<TBatchSetup> Shared; // what every jig reads
};

TRunCheck::TRunCheck() = default;
TRunCheck::TRunCheck(TRunCheck&&) noexcept = default;
TRunCheck& TRunCheck::operator=(TRunCheck&&) noexcept = default;
TRunCheck::~TRunCheck() = default;

namespace {

// The check's stages, in order; each returns the problems that stop the check.

// The image, read with its map (and the map's notes) as Open reads it; its bytes for the digests.
std::vector<TRunProblem> ReadTheImage(TCheckedRun& run, const model::TAppFolders& folders,
                                      std::string& imageBytes) {
    const TRunSetup& setup = run.Setup;
    model::TOutput& output = run.Output;
    model::TSession& base = run.Base;
    model::ApplyAppFolders(base, folders);
    run.Codec = protocol::RunTextCodec(setup.Encoding, base.SettingsFile);
    run.ImagePath = BatchFullPath(setup.Image);
    const std::string& imagePath = run.ImagePath;
    std::vector<std::string> imageLog;
    try {
        // An image that does not fit its map is named beside the run's lines.
        const model::TLogSink note = [&output](const std::string& l) { output.Advise(TerminalText(l)); };
        if (model::ReadImage(
                base, imagePath, [&](const std::string& l) { imageLog.push_back(l); }, note) !=
            model::TReadResult::Loaded) {
            std::vector<TRunProblem> problems = Each(K::Image, setup.Image, imageLog);
            if (problems.empty())
                problems.push_back({K::Image, setup.Image, {}, {}});
            return problems;
        }
        imageBytes = fileio::ReadInputFile(imagePath);
        // The map's notes refused: said once, as Open says it.
        for (const std::string& line : imageLog)
            if (line.rfind(model::kLogNotesNotUsed, 0) == 0)
                output.Advise(TerminalText(line));
        if (setup.OverwriteKept)
            model::ReleaseAllKept(base);
    } catch (const std::exception& e) {
        return {{K::ImageUnread, setup.Image, model::BoxText(e.what()), {}}};
    }
    return {};
}

// Every unit of the plan, the count or the first scanned name, checked against the image's set.
std::vector<TRunProblem> PlanTheUnits(TCheckedRun& run) {
    const TRunSetup& setup = run.Setup;
    // Units named by a scanner without a plan: their edits are checked as the first unit's.
    run.Scanning = setup.AskUnit;
    run.NamesOnly = run.Scanning && setup.Plan.empty();
    std::vector<TUnit>& units = run.Units;
    try {
        TRunSetup planned = setup;
        if (run.NamesOnly && !planned.Count)
            planned.Count = 1;
        units = BuildPlan(run.Base, planned, run.Codec);
    } catch (const EPlan& e) {
        return Each(K::PlanRow, setup.Plan, e.Problems);
    }
    if (setup.Upload != TUploadPart::All)
        for (const TUnit& unit : units)
            if (!unit.Files.empty())
                return {{K::FilesNotSent,
                         UploadPartText(setup.Upload),
                         "the plan assigns user files, which this upload does not send",
                         {}}};

    return {};
}

// The options that need the image's set or the plan: the names for the records, the command after each
// unit, the parameter of the scanned names, the jigs' devices.
std::vector<TRunProblem> OptionProblems(TCheckedRun& run) {
    const TRunSetup& setup = run.Setup;
    const model::TTextCodec& codec = run.Codec;
    // Who and where go into every record as one line of text.
    for (const auto& [field, text] : {std::pair{"operator", &setup.Operator}, {"station", &setup.Station}})
        if (HasControlByte(*text))
            return {{K::NameControl, field, *text, {}}};
    if (!setup.OnUnit.empty()) {
        run.HookArgv = HookArguments(setup.OnUnit);
        if (const std::string problem = HookProgramProblem(run.HookArgv); !problem.empty())
            return {{K::HookProgram, setup.OnUnit, problem, {}}};
    }

    // The parameter that gets each scanned name: one of the map's, and given no other value.
    if (run.Scanning && !setup.UnitParam.empty()) {
        model::TSession probe = run.Base;
        const model::TParam* param = model::FindParam(probe, setup.UnitParam, codec).Param;
        if (!param)
            return {{K::UnitParamNone, setup.UnitParam, "no parameter of the image's map has this name", {}}};
        for (const TUnit& unit : run.Units)
            for (const TSetEdit& edit : unit.Edits)
                if (model::FindParam(probe, edit.Name, codec).Param == param)
                    return {{K::UnitParamGiven,
                             setup.UnitParam,
                             setup.Plan.empty() ? "an edit gives it a value already"
                                                : "the plan or an edit gives it a value already",
                             {}}};
    }

    // One jig under two names would program every unit it takes twice over.
    if (std::optional<TRunProblem> same = SameDeviceProblem(setup.Jigs))
        return {*same};

    return {};
}

std::vector<TRunProblem> OpenTheSettings(TCheckedRun& run) {
    const TRunSetup& setup = run.Setup;
    // The settings once, with the port's rule and its advice; each jig then loads them quietly.
    try {
        serial::TComPort probe;
        const std::optional<std::string> port =
            setup.Jigs.empty() ? std::nullopt : std::optional<std::string>(setup.Jigs.front());
        protocol::OpenRunSettings(probe, run.Base.SettingsFile, port, run.Output.AdviseSink());
    } catch (const std::exception& e) {
        return {{K::Settings, {}, protocol::FailureText(e), {}}};
    }

    return {};
}

// The report or the line's database, held from here on; what it says of earlier runs into `latest`.
std::vector<TRunProblem> OpenTheRecords(TCheckedRun& run, const model::TAppFolders& folders,
                                        TReportFiles& latest) {
    const TRunSetup& setup = run.Setup;
    model::TOutput& output = run.Output;
    const model::TSession& base = run.Base;
    // The report: never one of the run's own files, a map or an image; a file that exists must be a report;
    // and one run at a time.
    const bool database = IsDatabaseUri(setup.Report);
    const std::string reportPath = ReportPathOf(setup);
    std::vector<std::string> inUse{run.ImagePath, base.Device.MapFile, base.SettingsFile};
    if (!setup.Plan.empty())
        inUse.push_back(BatchFullPath(setup.Plan));
    for (const model::TUFile& file : base.Files)
        inUse.push_back(file.Path);
    for (const TUnit& unit : run.Units)
        for (const TUnitFile& file : unit.Files)
            inUse.push_back(file.Path);
    for (const std::string& port : setup.Jigs)
        inUse.push_back(serial::PortNameToPath(port));
    // A kernel file first, by where it lives: even a look at its first line may take from it (/proc/kmsg).
    const std::string problem =
        database ? std::string()
        : fileio::IsUnderProcOrSys(reportPath)
            ? fileio::FileErrorText("Cannot write the report to", reportPath, fileio::ProcOrSysReason())
            : fileio::WriteTargetProblem("report", reportPath, inUse,
                                         {model::kMapHeader, model::kImageHeader});
    if (!problem.empty())
        return {{K::Report, reportPath, problem, {}}};
    std::unique_ptr<TRecordStore>& records = run.Records;
    try {
        if (database) {
            TPgOpen open;
            open.Uri = setup.Report;
            open.Lot = LotOf(setup);
            open.Station = setup.Station.empty() ? HostName() : setup.Station;
            open.Operator = setup.Operator;
            open.SpoolFolder = SpoolFolderOf(folders);
            open.Tell = [&output](const std::string& line) { output.Advise(TerminalText(line)); };
            records = OpenPgRecords(open);
        } else {
            records = OpenReportFile(reportPath);
        }
        run.OkBefore = records->OkRecords(&latest);
    } catch (const ERecordsRefused& e) {
        records.reset();
        return {{K::RecordsRefused, reportPath, model::BoxText(e.what()), {}}};
    } catch (const std::exception& e) {
        records.reset();
        return {{K::Report, reportPath, model::BoxText(e.what()), {}}};
    }

    return {};
}

// The digests of the image and its map, and with them what every jig reads.
std::vector<TRunProblem> TakeTheDigests(TCheckedRun& run, const serial::TSystemRoots& roots,
                                        const std::string& imageBytes) {
    const TRunSetup& setup = run.Setup;
    const model::TSession& base = run.Base;
    std::string mapSha256;
    try {
        mapSha256 = FileSha256(base.Device.MapFile);
    } catch (const std::exception& e) {
        return {{K::MapUnread, base.Device.MapFile, model::BoxText(e.what()), {}}};
    }
    run.Shared.reset(new TBatchSetup{setup, UploadWhatOf(setup.Upload), run.Codec, base, run.ImagePath,
                                     ImageDigest(imageBytes), base.SettingsFile, roots, Sha256Hex(imageBytes),
                                     mapSha256, setup.Station.empty() ? HostName() : setup.Station});
    return {};
}

// What the records say of earlier runs: the image or map they name, a lot started otherwise, the units
// reported ok (skipped, or refused when planned otherwise now).
std::vector<TRunProblem> EarlierRecords(TCheckedRun& run, const TReportFiles& latest) {
    const TRunSetup& setup = run.Setup;
    const model::TSession& base = run.Base;
    const TBatchSetup& shared = *run.Shared;
    const std::string& imagePath = run.ImagePath;
    const std::string reportPath = ReportPathOf(setup);
    const std::vector<TUnit>& units = run.Units;
    const std::unique_ptr<TRecordStore>& records = run.Records;
    // A report goes on with the image and map its latest records name; other files are the operator's to
    // decide on (Redo). Records from before the digests were kept name none and are not compared.
    std::vector<TRunProblem> changed;
    const auto compare = [&](const char* what, const std::string& path, const std::string& digest,
                             const std::string& before, const std::string& pathBefore) {
        if (before.empty() || before == digest)
            return;
        changed.push_back({K::FileChanged,
                           path,
                           std::string("the ") + what + " " + path + " (SHA-256 " + digest +
                               ") is not the one the earlier records of " + reportPath + " name (" +
                               (pathBefore.empty() ? std::string() : pathBefore + ", ") + "SHA-256 " +
                               before + ")",
                           {}});
    };
    compare("image", imagePath, shared.ImageSha256, latest.ImageSha256, latest.Image);
    compare("map", base.Device.MapFile, shared.MapSha256, latest.MapSha256, latest.Map);
    if (setup.Redo)
        changed.clear();
    const auto after = [&changed](std::vector<TRunProblem> problems) {
        problems.insert(problems.begin(), changed.begin(), changed.end());
        return problems;
    };
    // Shared records: every station of a lot programs the same image, map and edits.
    if (records->Shared()) {
        std::vector<std::string> differs;
        try {
            differs =
                records->SetupProblems({imagePath, shared.ImageSha256, base.Device.MapFile, shared.MapSha256,
                                        setup.Edits, setup.Plan.empty() ? setup.Count.value_or(0) : 0},
                                       setup.Redo);
        } catch (const std::exception& e) {
            return after({{K::RecordsRefused, records->Name(), model::BoxText(e.what()), {}}});
        }
        if (!differs.empty())
            return after(Each(K::LotSetup, records->Name(), differs));
    }

    // A unit reported ok is skipped only when it got what it is planned to get now; one that got other
    // values (or another image) is the operator's to decide on: Redo programs it again.
    run.Skip.assign(units.size(), false);
    std::vector<TRunProblem> conflicts;
    for (std::size_t k = 0; k < units.size() && !run.NamesOnly; ++k) {
        const auto it = run.OkBefore.find(RecordText(units[k].Name));
        if (it == run.OkBefore.end())
            continue;
        if (records->Shared()) {
            // The lot's setup was checked above; its counters give each unit its values.
            run.Skip[k] = true;
            continue;
        }
        const json& record = it->second;
        const json planned = PlannedFields(base, units[k], run.Codec);
        // By SHA-256 where the record has it, else by the older digest of the image alone.
        const bool sameImage =
            record.contains("imageSha256")
                ? record["imageSha256"] == shared.ImageSha256 &&
                      (!record.contains("mapSha256") || record["mapSha256"] == shared.MapSha256)
                : !record.contains("imageDigest") || record["imageDigest"] == shared.ImageDigest;
        // A field that an earlier record lacks is not compared.
        const auto sameField = [&](const char* name) {
            return !record.contains(name) || record[name] == planned[name];
        };
        const bool same = sameImage && sameField("values") && sameField("files");
        if (same)
            run.Skip[k] = true;
        else if (!setup.Redo)
            conflicts.push_back(
                {K::OkBefore,
                 units[k].Name,
                 "unit " + units[k].Name + ": reported ok with " +
                     (sameImage ? "other values" : "another image or map") + " (" +
                     (record.contains("values") ? record["values"].dump() : std::string("none")) +
                     "), planned now: " + planned["values"].dump(),
                 {}});
    }
    if (!conflicts.empty())
        return after(std::move(conflicts));
    return changed;
}

std::vector<TRunProblem> Check(TCheckedRun& run, const model::TAppFolders& folders,
                               const serial::TSystemRoots& roots) {
    if (std::vector<TRunProblem> problems = RunSetupProblems(run.Setup); !problems.empty())
        return problems;
    std::string imageBytes;
    TReportFiles latest;
    for (const std::function<std::vector<TRunProblem>()>& stage :
         std::initializer_list<std::function<std::vector<TRunProblem>()>>{
             [&] { return ReadTheImage(run, folders, imageBytes); },
             [&] { return PlanTheUnits(run); },
             [&] { return OptionProblems(run); },
             [&] { return OpenTheSettings(run); },
             [&] { return OpenTheRecords(run, folders, latest); },
             [&] { return TakeTheDigests(run, roots, imageBytes); },
         })
        if (std::vector<TRunProblem> problems = stage(); !problems.empty())
            return problems;
    return EarlierRecords(run, latest);
}

// The jigs of a checked run, until they have ended.
int Start(TCheckedRun& run, TRunObserver& observer, const TRunHooks& hooks) {
    const TRunSetup& setup = run.Setup;
    model::TOutput& output = run.Output;
    TRecordStore& records = *run.Records;
    // Scanned names: the station's Scan field, else the lines of standard input.
    std::unique_ptr<TScannedUnits> scanned;
    std::unique_ptr<TLineNamer> lines;
    TUnitNamer* namer = nullptr;
    TBatchShared* told = nullptr;
    if (run.Scanning) {
        std::set<std::string> okNames;
        for (const auto& [name, record] : run.OkBefore)
            okNames.insert(name);
        scanned = std::make_unique<TScannedUnits>(run.Base, setup, run.Codec, run.Units, run.Skip,
                                                  std::move(okNames));
        namer = hooks.Namer;
        if (!namer) {
            lines = std::make_unique<TLineNamer>(STDIN_FILENO, [&told](const std::string& line) {
                told->Output().Advise(TerminalText(line));
            });
            namer = lines.get();
        }
    }
    TBatchShared shared(*run.Shared, run.Units, run.Skip, records, output, observer, hooks, scanned.get(),
                        namer);
    told = &shared;
    if (records.Shared())
        for (std::size_t e = 0; e < setup.Edits.size(); ++e)
            if (CountedText(setup.Edits[e].Text, 0)) {
                shared.Counters.push_back({setup.Edits[e].Name, setup.Edits[e].Text});
                shared.CounterEdits.push_back(e);
            }
    shared.HookArgv = run.HookArgv;
    if (const long skipped = shared.SkippedCount(); skipped > 0)
        shared.Output().Log(std::to_string(skipped) + " unit" + (skipped == 1 ? "" : "s") +
                            " already reported ok in " + TerminalText(records.Name()) + ": skipped");

    std::vector<std::unique_ptr<TWorker>> workers;
    try {
        if (setup.Jigs.empty())
            workers.push_back(std::make_unique<TWorker>(shared, std::nullopt, 0));
        for (const std::string& port : setup.Jigs)
            workers.push_back(std::make_unique<TWorker>(shared, port, workers.size()));
    } catch (const std::exception& e) {
        output.Box(protocol::FailureText(e));
        return kFailed;
    }

    const auto start = TClockType::now();
    std::optional<protocol::TStopSignals> signals;
    if (hooks.Signals)
        signals.emplace(); // as every device command: SIGINT, SIGTERM, SIGHUP
    observer.RunStarted(shared.Totals());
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
            records.Record({{"time", UtcNow()},
                            {"station", RecordText(run.Shared->Station)},
                            {"hookProblems", std::move(problems)}});
        } catch (const std::exception& e) {
            output.Box(TerminalText(model::BoxText(e.what())));
        }
    }
    TRunEnded ended;
    ended.Totals = shared.Totals();
    ended.Stopped = shared.Cancelling();
    if (shared.ReportFailed)
        ended.Problem = "a record could not be written to the report";
    ended.Unrecorded = shared.Unrecorded;
    ended.Timed = shared.Timed;
    ended.UnitSeconds = shared.UnitSeconds;
    ended.JigSeconds = std::chrono::duration<double>(TClockType::now() - start).count();
    observer.RunEnded(ended);
    if (ended.Stopped)
        return kExitCancelled;
    const long notDone =
        ended.Totals.Units - ended.Totals.Skipped - ended.Totals.Programmed - ended.Totals.Failed;
    return notDone == 0 && shared.Failed == 0 && !shared.ReportFailed ? kOk : kFailed;
}

} // namespace

std::optional<TRunProblem> SameDeviceProblem(const std::vector<std::string>& jigs) {
    for (std::size_t i = 0; i < jigs.size(); ++i)
        for (std::size_t j = i + 1; j < jigs.size(); ++j)
            if (PortIdentity(jigs[i]) == PortIdentity(jigs[j]))
                return TRunProblem{K::SameDevice, jigs[i], DevicePathOf(jigs[j]), jigs[j]};
    return std::nullopt;
}

TRunCheck CheckRun(const TRunSetup& setup, const model::TAppFolders& folders,
                   const serial::TSystemRoots& roots, model::TOutput& output) {
    TRunCheck check;
    auto run = std::make_unique<TCheckedRun>(setup, output);
    try {
        check.Problems = Check(*run, folders, roots);
    } catch (const std::exception& e) {
        check.Problems = {{K::Failure, {}, e.what(), {}}};
    }
    if (check.Problems.empty())
        check.Run = std::move(run);
    return check;
}

int StartRun(TCheckedRun& run, TRunObserver& observer, const TRunHooks& hooks) {
    model::TOutput& output = run.Output;
    try {
        return Start(run, observer, hooks);
    } catch (const std::exception& e) {
        output.Box(TerminalText(e.what()));
        return kFailed;
    }
}

std::string ReportPathOf(const TRunSetup& setup) {
    if (IsDatabaseUri(setup.Report))
        return MaskedUri(setup.Report) + " (lot " + LotOf(setup) + ")";
    return BatchFullPath(setup.Report.empty() ? DefaultReport(setup.Plan) : setup.Report);
}

} // namespace production
