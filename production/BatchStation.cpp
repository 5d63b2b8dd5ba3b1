#include "production/BatchStation.h"

#include "model/Output.h"
#include "production/BatchRun.h"
#include "production/UnitNames.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace production {

namespace {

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

// Told nothing: a check's advice is told again when the run starts.
class TQuietOutput : public model::TOutput {
public:
    void Log(const std::string&) override {}
    void Box(const std::string&) override {}
    void Advise(const std::string&) override {}
};

class TBatchStationRun : public TStationRun {
public:
    TBatchStationRun(TRunSetup setup, model::TAppFolders folders, serial::TSystemRoots roots)
        : Setup_(std::move(setup)), Folders_(std::move(folders)), Roots_(std::move(roots)) {
        Totals_.Units = Setup_.Plan.empty() ? Setup_.Count.value_or(0) : 0;
    }
    ~TBatchStationRun() override {
        Stop();
        if (Thread_.joinable())
            Thread_.join();
    }

    std::vector<std::string> Jigs() const override { return Setup_.Jigs; }
    std::string ReportPath() const override { return ReportPathOf(Setup_); }
    // Before the run has counted its units: a counted run's count; then the totals it last told.
    TRunTotals Totals() const override {
        std::lock_guard lock(TotalsMutex_);
        return Totals_;
    }
    bool AsksUnitNames() const override { return Setup_.AskUnit; }
    void Stop() override {
        Stop_ = true;
        Names_.Stop();
    }
    // A name with no jig waiting for one is refused, not kept: the unit it was scanned from may not be the
    // one that comes next.
    TScanAnswer GiveUnitName(const std::string& name) override {
        if (!Setup_.AskUnit)
            return {false, 0, "the units of this run are named by its plan"};
        return Names_.Give(name);
    }

    void Start(TRunObserver& observer) override {
        if (Thread_.joinable())
            return;
        Thread_ = std::thread([this, &observer] {
            TNoteOutput notes(observer, Setup_.Jigs.size());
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
            hooks.StopAsked = [this] { return Stop_.load(); };
            hooks.Signals = false;
            hooks.Namer = &Names_;
            // Checked again: the files may have changed since the setup was checked.
            TRunCheck check = CheckRun(Setup_, Folders_, Roots_, notes);
            for (const TRunProblem& problem : check.Problems)
                if (!problem.Detail.empty())
                    notes.Advise(problem.Detail);
            if (check.Run)
                StartRun(*check.Run, ends, hooks);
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

    const TRunSetup Setup_;
    model::TAppFolders Folders_;
    serial::TSystemRoots Roots_;
    mutable std::mutex TotalsMutex_;
    TRunTotals Totals_;
    std::atomic<bool> Stop_{false};
    TScanQueue Names_;
    std::thread Thread_;
};

} // namespace

std::vector<TRunProblem> TBatchStation::Check(const TRunSetup& setup) {
    TQuietOutput quiet;
    return CheckRun(setup, Folders_, Roots_, quiet).Problems;
}

std::unique_ptr<TStationRun> TBatchStation::Prepare(const TRunSetup& setup) {
    if (const std::vector<TRunProblem> problems = RunSetupProblems(setup); !problems.empty())
        throw std::runtime_error("the run's setup is incomplete");
    return std::make_unique<TBatchStationRun>(setup, Folders_, Roots_);
}

} // namespace production
