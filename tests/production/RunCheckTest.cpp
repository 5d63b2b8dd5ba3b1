// The run's check and start: the rules of a run's description, in the order a front end tells the first of
// them, and a unit's first failure as the engine tells it, against a simulated device that hangs up.
#include "devsim/SimDevice.h"
#include "model/AppFolders.h"
#include "model/Output.h"
#include "production/BatchRun.h"
#include "tests/support/TestFiles.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

namespace production {
namespace {

namespace fs = std::filesystem;
using K = TRunProblemKind;

std::vector<K> Kinds(const std::vector<TRunProblem>& problems) {
    std::vector<K> kinds;
    for (const TRunProblem& p : problems)
        kinds.push_back(p.Kind);
    return kinds;
}

TEST(RunSetup, TheRulesOfTheDescriptionComeInTheirOrder) {
    TRunSetup whole;
    whole.Image = "golden.bin";
    whole.Plan = "line7.csv";
    whole.Jigs = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    ASSERT_EQ(RunSetupProblems(whole), std::vector<TRunProblem>{});
    const struct {
        const char* What;
        std::function<void(TRunSetup&)> Change;
        std::vector<K> Problems;
    } cases[] = {
        {"a scanner's parameter without a scanner",
         [](TRunSetup& s) { s.UnitParam = "SerialNo"; },
         {K::UnitParamWithoutScanner}},
        {"a plan and a count", [](TRunSetup& s) { s.Count = 3; }, {K::PlanAndCount}},
        {"neither", [](TRunSetup& s) { s.Plan.clear(); }, {K::NoUnits, K::NoReport}},
        {"a scanner alone, with a report",
         [](TRunSetup& s) {
             s.Plan.clear();
             s.AskUnit = true;
             s.Report = "line7.jsonl";
         },
         {}},
        {"a count of none",
         [](TRunSetup& s) {
             s.Plan.clear();
             s.Count = 0;
             s.Report = "line7.jsonl";
         },
         {K::CountZero}},
        {"no image", [](TRunSetup& s) { s.Image.clear(); }, {K::NoImage}},
        {"a lot of a report file", [](TRunSetup& s) { s.Lot = "w01"; }, {K::LotWithoutDatabase}},
        {"a lot of a database",
         [](TRunSetup& s) {
             s.Lot = "w01";
             s.Report = "postgresql://line@db/records";
         },
         {}},
        {"backups to keep without backups",
         [](TRunSetup& s) { s.KeepBackups = 5; },
         {K::KeepBackupsWithoutBackup}},
        {"a jig twice", [](TRunSetup& s) { s.Jigs.push_back("/dev/ttyUSB0"); }, {K::JigTwice}},
        {"everything at once, in order",
         [](TRunSetup& s) {
             s.UnitParam = "SerialNo";
             s.Count = 0;
             s.Image.clear();
             s.Lot = "w01";
             s.KeepBackups = 5;
             s.Jigs.push_back("/dev/ttyUSB1");
         },
         {K::UnitParamWithoutScanner, K::PlanAndCount, K::CountZero, K::NoImage, K::LotWithoutDatabase,
          K::KeepBackupsWithoutBackup, K::JigTwice}},
    };
    for (const auto& c : cases) {
        TRunSetup setup = whole;
        c.Change(setup);
        EXPECT_EQ(Kinds(RunSetupProblems(setup)), c.Problems) << c.What;
    }
    // A problem names its subject, never an option of a front end.
    TRunSetup twice = whole;
    twice.Jigs.push_back("/dev/ttyUSB1");
    EXPECT_EQ(RunSetupProblems(twice), (std::vector<TRunProblem>{{K::JigTwice, "/dev/ttyUSB1", {}, {}}}));
}

class TDone : public TRunObserver {
public:
    void UnitWaiting(const TUnitWaiting&) override {}
    void UnitDetected(const TUnitDetected&) override {}
    void UnitStep(const TUnitStep&) override {}
    void UnitDone(const TUnitDone& e) override {
        std::lock_guard lock(Mutex_);
        Done.push_back(e);
    }
    void UnitGone(const TUnitGone&) override {}
    void JigEnded(const TJigEnded&) override {}
    void Note(std::size_t, const std::string&) override {}
    void RunStarted(const TRunTotals&) override {}
    void RunEnded(const TRunEnded&) override {}
    std::vector<TUnitDone> Done;

private:
    std::mutex Mutex_;
};

// A unit that fails, is tried again and fails again: what went wrong first is the first failure of its
// first attempt, told with the unit, not the last line of its log.
TEST(RunStart, AUnitsFirstFailureIsToldWithIt) {
    const testsupport::TTempDir dir;
    fs::create_directories(dir / "Device");
    fs::create_directories(dir / "Binimg");
    fs::copy_file(VANTREL_SOURCE_DIR "/Device/unit.map", dir / "Device/unit.map");
    fs::copy_file(VANTREL_SOURCE_DIR "/Binimg/unit.bin", dir / "Binimg/unit.bin");
    devsim::TState state;
    state.Identity = "Model A";
    devsim::TFaults faults;
    faults.HangUpCommand = "AT+WR_INT_EEP=";
    faults.HangUpAfterBytes = 5;
    devsim::TSimDevice device(state);
    device.SetFaults(faults);
    device.Start();

    TRunSetup setup;
    setup.Image = dir / "Binimg/unit.bin";
    setup.Count = 1;
    setup.Jigs = {device.PortPath()};
    setup.Upload = TUploadPart::Eeprom;
    setup.NextWait = false;
    setup.Retries = 1;
    setup.Report = dir / "line7.report.jsonl";
    std::ostringstream out, err;
    model::TStreamOutput output(out, err);
    TRunCheck check = CheckRun(setup, model::PortableFolders(dir.Path()), serial::TSystemRoots{}, output);
    ASSERT_TRUE(check.Run) << err.str();
    TDone seen;
    TRunHooks hooks;
    hooks.Signals = false;
    EXPECT_EQ(StartRun(*check.Run, seen, hooks), 1);
    check = {};

    ASSERT_EQ(seen.Done.size(), 1u);
    const TUnitDone& done = seen.Done[0];
    EXPECT_EQ(done.Result, TUnitResult::Failed);
    EXPECT_EQ(done.Port, device.PortPath());
    EXPECT_TRUE(done.Recorded);
    std::ifstream in(setup.Report);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    const nlohmann::json log = nlohmann::json::parse(line)["log"];
    std::vector<std::string> lines;
    for (const auto& l : log)
        lines.push_back(l.get<std::string>());
    const auto retry = std::find(lines.begin(), lines.end(), "Retry 1 of 1 ...");
    ASSERT_NE(retry, lines.end()) << log.dump();
    const auto first = std::find(lines.begin(), retry, done.FirstFailure);
    EXPECT_NE(first, retry) << done.FirstFailure << " in " << log.dump();
    EXPECT_FALSE(done.FirstFailure.empty());
    EXPECT_NE(done.FirstFailure, lines.back());
}

} // namespace
} // namespace production
