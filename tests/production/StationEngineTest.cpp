// The batch engine behind a station, through its observer, against simulated devices on pseudo-terminals:
// names given as the Scan field gives them, the steps and progress of each unit, the backup of each unit.
#include "devsim/SimDevice.h"
#include "model/AppFolders.h"
#include "production/BatchStation.h"
#include "tests/support/TestFiles.h"
#include "tests/support/Wait.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>

namespace production {
namespace {

namespace fs = std::filesystem;
using testsupport::WaitFor;

// Every event, copied, as a window's observer would hand them to its own thread.
class TRecorder : public TRunObserver {
public:
    void UnitWaiting(const TUnitWaiting&) override {}
    void UnitDetected(const TUnitDetected&) override {}
    void UnitStep(const TUnitStep& e) override {
        Add([&] { Steps.push_back(e); });
    }
    void UnitDone(const TUnitDone& e) override {
        Add([&] { Done.push_back(e); });
    }
    void UnitGone(const TUnitGone&) override {}
    void JigEnded(const TJigEnded&) override {
        Add([&] { ++JigsEnded; });
    }
    void Note(std::size_t, const std::string& text) override {
        Add([&] { Notes.push_back(text); });
    }
    void RunStarted(const TRunTotals&) override {}
    void RunEnded(const TRunEnded& e) override {
        Add([&] { Ended.push_back(e); });
    }

    template <class F>
    auto Look(F f) {
        std::lock_guard lock(Mutex);
        return f();
    }

    std::vector<TUnitStep> Steps;
    std::vector<TUnitDone> Done;
    std::vector<TRunEnded> Ended;
    std::vector<std::string> Notes;
    int JigsEnded = 0;

private:
    template <class F>
    void Add(F f) {
        std::lock_guard lock(Mutex);
        f();
    }
    std::mutex Mutex;
};

std::string GreetingOf(const devsim::TState& state) {
    std::string text;
    for (long a = 32; a < 48; ++a) {
        const auto it = state.EepromBytes.find(a);
        text.push_back(it == state.EepromBytes.end() ? '\0' : static_cast<char>(it->second));
    }
    return text.substr(0, text.find('\0'));
}

TEST(StationEngine, ScannedNamesAreWrittenIntoTheUnitParameterWithStepsProgressAndBackups) {
    const testsupport::TTempDir dir;
    fs::create_directories(dir / "Device");
    fs::create_directories(dir / "Binimg");
    fs::copy_file(VANTREL_SOURCE_DIR "/Device/unit.map", dir / "Device/unit.map");
    fs::copy_file(VANTREL_SOURCE_DIR "/Binimg/unit.bin", dir / "Binimg/unit.bin");
    devsim::TState state;
    state.Identity = "Model A";
    devsim::TSimDevice jigs[2] = {devsim::TSimDevice(state), devsim::TSimDevice(state)};
    for (auto& jig : jigs)
        jig.Start();

    TBatchStation engine(model::PortableFolders(dir.Path()), serial::TSystemRoots{});
    TRunSetup setup;
    setup.Image = dir / "Binimg/unit.bin";
    setup.Jigs = {jigs[0].PortPath(), jigs[1].PortPath()};
    setup.Upload = TUploadPart::Eeprom;
    setup.Backup = true;
    setup.NextWait = false;
    setup.Report = dir / "line7.report.jsonl";
    setup.AskUnit = true;
    setup.UnitParam = "Greeting";
    ASSERT_EQ(engine.Check(setup), std::vector<TRunProblem>{});
    std::unique_ptr<TStationRun> run = engine.Prepare(setup);
    EXPECT_TRUE(run->AsksUnitNames());
    EXPECT_EQ(run->GiveUnitName("S1").Problem, "no jig waits for a unit name");

    TRecorder seen;
    run->Start(seen);
    // Each name goes to the jig that has waited longest; both jigs wait from the start.
    TScanAnswer first;
    ASSERT_TRUE(WaitFor([&] { return (first = run->GiveUnitName("S1")).Taken; }));
    ASSERT_TRUE(WaitFor([&] { return seen.Look([&] { return seen.Done.size() == 1; }); }));
    const struct {
        const char* Name;
        const char* Problem;
    } refused[] = {
        {"S1", "unit \"S1\" is reported ok already"},
        {"S\x1b", "a unit name must not hold the control character 0x1B"},
        {"S-with-a-long-label",
         "Greeting holds 16 bytes, got 19 (\"S-with-a-long-label\"): the rest would be "
         "cut off"},
    };
    for (const auto& r : refused) {
        const TScanAnswer answer = run->GiveUnitName(r.Name);
        EXPECT_FALSE(answer.Taken) << r.Name;
        EXPECT_EQ(answer.Problem, r.Problem);
    }
    const TScanAnswer second = run->GiveUnitName("S2");
    EXPECT_TRUE(second.Taken) << second.Problem;
    ASSERT_TRUE(WaitFor([&] { return seen.Look([&] { return seen.Done.size() == 2; }); }));
    run->Stop();
    ASSERT_TRUE(WaitFor([&] { return seen.Look([&] { return seen.Ended.size() == 1; }); }));
    run.reset();

    EXPECT_TRUE(seen.Ended[0].Stopped);
    EXPECT_EQ(seen.Ended[0].Totals.Programmed, 2);
    EXPECT_EQ(seen.Ended[0].Totals.Units, 2); // the units named
    EXPECT_EQ(seen.JigsEnded, 2);
    for (std::size_t k = 0; k < 2; ++k) {
        const TUnitDone& done = seen.Done[k];
        const std::string unit = k == 0 ? "S1" : "S2";
        EXPECT_EQ(done.Unit, unit);
        EXPECT_EQ(done.Result, TUnitResult::Ok) << done.FirstFailure;
        EXPECT_EQ(done.Jig, k == 0 ? first.Jig : second.Jig);
        EXPECT_EQ(GreetingOf(jigs[done.Jig].State()), unit);
        // Backed up before it was written, named with the unit.
        bool backedUp = false;
        for (const auto& entry : fs::directory_iterator(dir / "Backups/Model%20A"))
            backedUp = backedUp || entry.path().filename().string().ends_with("-" + unit + ".bin");
        EXPECT_TRUE(backedUp) << unit;
        // Its steps: the commands, and the parameters of each with how far it is.
        std::vector<std::string> commands;
        long mostDone = -1, total = 0;
        for (const TUnitStep& step : seen.Steps) {
            if (step.Unit != unit)
                continue;
            EXPECT_EQ(step.Jig, done.Jig);
            if (step.Total == 0 && step.Step.find(" parameter ") == std::string::npos) {
                commands.push_back(step.Step);
                mostDone = -1; // each command counts its own parameters
            }
            if (step.Step.rfind("EEPROM parameter ", 0) == 0 && step.Total > 0) {
                EXPECT_GE(step.Done, mostDone) << step.Step;
                mostDone = step.Done;
                total = step.Total;
            }
        }
        EXPECT_EQ(commands.front(), "programming");
        EXPECT_NE(std::find(commands.begin(), commands.end(), "Backing up the device ..."), commands.end());
        EXPECT_NE(std::find(commands.begin(), commands.end(), "Uploading EEPROM ..."), commands.end());
        EXPECT_EQ(total, 3); // the map's EEPROM parameters
        EXPECT_GE(mostDone, 0);
    }
}

// A station's setup is checked as the command line checks its options.
TEST(StationEngine, WhatTheCommandLineWouldRefuseIsRefused) {
    const testsupport::TTempDir dir;
    TBatchStation engine(model::PortableFolders(dir.Path()), serial::TSystemRoots{});
    TRunSetup base;
    base.Image = dir / "Binimg/missing.bin";
    base.Jigs = {"/tmp/jig1"};
    base.Report = dir / "line7.report.jsonl";
    const struct {
        std::function<void(TRunSetup&)> Change;
        TRunProblemKind Problem;
    } cases[] = {
        {[](TRunSetup& s) { s.Count = 0; }, TRunProblemKind::CountZero},
        {[](TRunSetup& s) { s.Count.reset(); }, TRunProblemKind::NoUnits},
        {[](TRunSetup& s) { s.Report.clear(); }, TRunProblemKind::NoReport},
        {[](TRunSetup& s) { s.UnitParam = "SerialNo"; }, TRunProblemKind::UnitParamWithoutScanner},
        {[](TRunSetup& s) { s.Jigs.push_back("/tmp/jig1"); }, TRunProblemKind::JigTwice},
    };
    for (const auto& c : cases) {
        TRunSetup setup = base;
        setup.Count = 2;
        c.Change(setup);
        const std::vector<TRunProblem> problems = engine.Check(setup);
        ASSERT_FALSE(problems.empty()) << static_cast<int>(c.Problem);
        EXPECT_EQ(problems.front().Kind, c.Problem);
        EXPECT_THROW(engine.Prepare(setup), std::runtime_error);
    }
    EXPECT_FALSE(fs::exists(base.Report));
}

} // namespace
} // namespace production
