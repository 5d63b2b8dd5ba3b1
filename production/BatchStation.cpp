#include "production/BatchStation.h"

#include "production/BatchRun.h"
#include "production/UnitNames.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace production {

namespace {

// What of a setup this engine cannot do yet, or what the command line would refuse as a usage error;
// refused rather than dropped.
std::vector<std::string> Unsupported(const TStationSetup& setup) {
    std::vector<std::string> problems;
    if (setup.Plan.empty() && setup.Count <= 0 && !setup.AskUnit)
        problems.push_back("Choose a plan, or a count of units");
    if (setup.Plan.empty() && setup.Report.empty())
        problems.push_back("A run without a plan needs a report file");
    if (setup.Plan.empty() && !setup.Counter.empty()) {
        try {
            model::ParseSetEdit(setup.Counter);
        } catch (const model::EEdit& e) {
            problems.push_back(std::string("The counter ") + e.what());
        }
    }
    if (!setup.AskUnit && !setup.UnitParam.empty())
        problems.push_back("The unit parameter gets the scanned names: tick the scanner, or leave it empty");
    return problems;
}

TBatchOptions OptionsOf(const TStationSetup& setup) {
    TBatchOptions options;
    options.Plan = setup.Plan;
    options.Count = setup.Plan.empty() ? setup.Count : 0;
    options.Image = setup.Image;
    options.What = setup.Upload == TUploadPart::Eeprom  ? protocol::TUploadWhat::Eeprom
                   : setup.Upload == TUploadPart::Flash ? protocol::TUploadWhat::Flash
                                                        : protocol::TUploadWhat::All;
    options.Verify = setup.Verify;
    options.Backup = setup.Backup;
    options.AskUnit = setup.AskUnit;
    options.UnitParam = setup.AskUnit ? setup.UnitParam : std::string();
    options.Ports = setup.Jigs;
    options.Report = setup.Report;
    options.NextWait = setup.NextWait;
    options.Retries = setup.Retries;
    options.Redo = setup.Redo;
    options.Operator = setup.Operator;
    options.Station = setup.Station;
    options.OnUnit = setup.OnUnit;
    if (setup.Plan.empty() && !setup.Counter.empty())
        options.Edits.push_back(model::ParseSetEdit(setup.Counter)); // checked by Unsupported
    return options;
}

// The run's lines as the station's notes of the whole run, the last one kept: it names what ended a run that
// could not start.
class TNoteOutput : public model::TOutput {
public:
    TNoteOutput(TRunObserver& observer, std::size_t jig) : Observer_(observer), Jig_(jig) {}
    void Log(const std::string& line) override { Note(line); }
    void Box(const std::string& text) override { Note(text); }
    void Advise(const std::string& line) override { Note(line); }
    std::string Last() {
        std::lock_guard lock(Mutex_);
        return Last_;
    }

private:
    void Note(const std::string& line) {
        std::lock_guard lock(Mutex_);
        Last_ = line;
        Observer_.Note(Jig_, line);
    }

    TRunObserver& Observer_;
    const std::size_t Jig_;
    std::mutex Mutex_;
    std::string Last_;
};

// The problems of a look that stops after the checks: every line that says what went wrong.
class TProblemOutput : public model::TOutput {
public:
    void Log(const std::string&) override {}
    void Box(const std::string& text) override { Keep(text); }
    void Advise(const std::string& line) override { Keep(line); }
    std::vector<std::string> Problems;

private:
    void Keep(const std::string& line) {
        std::lock_guard lock(Mutex_);
        if (!line.empty())
            Problems.push_back(line);
    }
    std::mutex Mutex_;
};

class TBatchStationRun : public TStationRun {
public:
    TBatchStationRun(TBatchOptions options, model::TAppFolders folders, serial::TSystemRoots roots)
        : Options_(std::move(options)), Folders_(std::move(folders)), Roots_(std::move(roots)) {
        Totals_.Units = Options_.Plan.empty() ? Options_.Count : 0;
    }
    ~TBatchStationRun() override {
        Stop();
        if (Thread_.joinable())
            Thread_.join();
    }

    std::vector<std::string> Jigs() const override { return Options_.Ports; }
    std::string ReportPath() const override { return ReportPathOf(Options_); }
    // Before the run has counted its units: a counted run's count; then the totals it last told.
    TRunTotals Totals() const override {
        std::lock_guard lock(TotalsMutex_);
        return Totals_;
    }
    bool AsksUnitNames() const override { return Options_.AskUnit; }
    void Stop() override {
        Stop_ = true;
        Names_.Stop();
    }
    // A name with no jig waiting for one is refused, not kept: the unit it was scanned from may not be the
    // one that comes next.
    TScanAnswer GiveUnitName(const std::string& name) override {
        if (!Options_.AskUnit)
            return {false, 0, "the units of this run are named by its plan"};
        return Names_.Give(name);
    }

    void Start(TRunObserver& observer) override {
        if (Thread_.joinable())
            return;
        Thread_ = std::thread([this, &observer] {
            TNoteOutput notes(observer, Options_.Ports.size());
            // RunEnded comes from the engine once its jigs have ended; a run refused before that ends here.
            struct TEnds : TRunObserver {
                TEnds(TRunObserver& o, TBatchStationRun& run) : O(o), Run(run) {}
                void UnitWaiting(const TUnitWaiting& e) override { O.UnitWaiting(e); }
                void UnitDetected(const TUnitDetected& e) override { O.UnitDetected(e); }
                void UnitStep(const TUnitStep& e) override { O.UnitStep(e); }
                void UnitDone(const TUnitDone& e) override {
                    Run.Told(e.Totals);
                    O.UnitDone(e);
                }
                void UnitGone(const TUnitGone& e) override { O.UnitGone(e); }
                void JigEnded(const TJigEnded& e) override { O.JigEnded(e); }
                void Note(std::size_t jig, const std::string& text) override { O.Note(jig, text); }
                void RunStarted(const TRunTotals& t) override {
                    Run.Told(t);
                    O.RunStarted(t);
                }
                void RunEnded(const TRunEnded& e) override {
                    Ended = true;
                    Run.Told(e.Totals);
                    O.RunEnded(e);
                }
                TRunObserver& O;
                TBatchStationRun& Run;
                bool Ended = false;
            } ends{observer, *this};
            TRunHooks hooks;
            hooks.Observer = &ends;
            hooks.StopAsked = [this] { return Stop_.load(); };
            hooks.Signals = false;
            hooks.Namer = &Names_;
            RunBatchPlan(Options_, Folders_, notes, Roots_, hooks);
            if (!ends.Ended) {
                const std::string last = notes.Last();
                observer.RunEnded({{}, Stop_.load(), last.empty() ? "the run could not start" : last});
            }
        });
    }

private:
    void Told(const TRunTotals& totals) {
        std::lock_guard lock(TotalsMutex_);
        Totals_ = totals;
    }

    TBatchOptions Options_;
    model::TAppFolders Folders_;
    serial::TSystemRoots Roots_;
    mutable std::mutex TotalsMutex_;
    TRunTotals Totals_;
    std::atomic<bool> Stop_{false};
    TScanQueue Names_;
    std::thread Thread_;
};

} // namespace

std::vector<std::string> TBatchStation::Check(const TStationSetup& setup) {
    std::vector<std::string> problems = Unsupported(setup);
    if (!problems.empty())
        return problems;
    TProblemOutput found;
    TRunHooks hooks;
    hooks.Signals = false;
    hooks.CheckOnly = true;
    if (RunBatchPlan(OptionsOf(setup), Folders_, found, Roots_, hooks) == 0)
        return {};
    problems = std::move(found.Problems);
    if (problems.empty())
        problems.push_back("the run cannot start");
    return problems;
}

std::unique_ptr<TStationRun> TBatchStation::Prepare(const TStationSetup& setup) {
    const std::vector<std::string> problems = Unsupported(setup);
    if (!problems.empty())
        throw std::runtime_error(problems.front());
    return std::make_unique<TBatchStationRun>(OptionsOf(setup), Folders_, Roots_);
}

} // namespace production
