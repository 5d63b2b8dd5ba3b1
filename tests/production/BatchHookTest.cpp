// The batch engine's command after each unit and the who and where of its records, through its observer
// against a simulated device on a pseudo-terminal: a hook past its (short, injected) limit killed, noted on
// its jig and in the next record; a station's operator, station and hook reaching the records, and its
// choice to program again with another image.
#include "devsim/SimDevice.h"
#include "production/BatchRun.h"
#include "production/BatchStation.h"
#include "tests/support/TestFiles.h"
#include "tests/support/Wait.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

namespace production {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Notes and the end of a run, from the run's threads.
class TNotes : public TRunObserver {
public:
    void UnitWaiting(const TUnitWaiting&) override {}
    void UnitDetected(const TUnitDetected&) override {}
    void UnitStep(const TUnitStep&) override {}
    void UnitDone(const TUnitDone&) override {}
    void UnitGone(const TUnitGone&) override {}
    void JigEnded(const TJigEnded&) override {}
    void Note(std::size_t jig, const std::string& text) override {
        std::lock_guard lock(Mutex_);
        Notes_.emplace_back(jig, text);
    }
    void RunStarted(const TRunTotals&) override {}
    void RunEnded(const TRunEnded&) override {
        std::lock_guard lock(Mutex_);
        Ended_ = true;
    }
    std::vector<std::pair<std::size_t, std::string>> Notes() {
        std::lock_guard lock(Mutex_);
        return Notes_;
    }
    bool Ended() {
        std::lock_guard lock(Mutex_);
        return Ended_;
    }

private:
    std::mutex Mutex_;
    std::vector<std::pair<std::size_t, std::string>> Notes_;
    bool Ended_ = false;
};

devsim::TState UnitState() {
    devsim::TState state;
    state.Identity = "Model A"; // the sample map's device
    return state;
}

// An application folder with the sample map and image, a unit of its model on a pseudo-terminal.
struct TLine {
    TLine() {
        fs::create_directory(Dir / "Device");
        fs::create_directory(Dir / "Binimg");
        fs::copy_file(fs::path(VANTREL_SOURCE_DIR) / "Device/unit.map", Dir / "Device/unit.map");
        fs::copy_file(fs::path(VANTREL_SOURCE_DIR) / "Binimg/unit.bin", Dir / "Binimg/unit.bin");
        Device.Start();
    }
    std::string Script(const std::string& name, const std::string& body) const {
        const std::string path = Dir / name;
        testsupport::WriteFile(path, "#!/bin/sh\n" + body);
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }
    std::vector<json> Records() const {
        std::vector<json> records;
        std::istringstream in(testsupport::ReadFile(Report));
        for (std::string line; std::getline(in, line);)
            records.push_back(json::parse(line));
        return records;
    }

    const testsupport::TTempDir Dir;
    const std::string Report = Dir / "line7.jsonl";
    devsim::TSimDevice Device{UnitState()};
};

TEST(BatchEngine, AHookPastItsLimitIsKilledNotedOnItsJigAndInTheNextRecord) {
    TLine line;
    // Unit 1's hook never ends by itself; what it started goes with it.
    const std::string hook =
        line.Script("label", "grep -q '\"row\":1,' && { sleep 60 & sleep 60; }\nexit 0\n");
    TRunSetup options;
    options.Count = 2;
    options.Image = line.Dir / "Binimg/unit.bin";
    options.Upload = TUploadPart::Eeprom;
    options.NextWait = false;
    options.Jigs = {line.Device.PortPath()};
    options.Report = line.Report;
    options.OnUnit = hook;
    TNotes notes;
    TRunHooks hooks;
    hooks.Signals = false;
    hooks.HookLimit = std::chrono::milliseconds(300);
    std::ostringstream out, err;
    model::TStreamOutput output(out, err);
    TRunCheck check =
        CheckRun(options, model::PortableFolders(line.Dir.Path()), serial::TSystemRoots{}, output);
    ASSERT_TRUE(check.Run) << err.str();
    EXPECT_EQ(StartRun(*check.Run, notes, hooks), 0) << out.str() << err.str();

    const std::string problem = "on-unit hook " + hook + " did not end within 300 ms and was killed";
    const auto seen = notes.Notes();
    EXPECT_NE(
        std::find(seen.begin(), seen.end(), std::pair<std::size_t, std::string>{0, "unit 1: " + problem}),
        seen.end())
        << testing::PrintToString(seen);
    // Told to the jig's note, not again as a line of the run.
    EXPECT_EQ(err.str().find(problem), std::string::npos) << err.str();
    const auto records = line.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["result"], "ok");
    EXPECT_FALSE(records[0].contains("hookProblems"));
    EXPECT_EQ(records[1]["result"], "ok");
    ASSERT_TRUE(records[1].contains("hookProblems")) << records[1].dump();
    EXPECT_EQ(
        records[1]["hookProblems"].at(0),
        (json{{"unit", "1"}, {"port", line.Device.PortPath()}, {"result", "ok"}, {"problem", problem}}));
}

TEST(BatchStation, TheOperatorStationAndHookOfASetupReachTheRecords) {
    TLine line;
    const std::string log = line.Dir / "labels.txt";
    const std::string hook = line.Script("label", "cat >> \"$1\"\n");
    TRunSetup setup;
    setup.Image = line.Dir / "Binimg/unit.bin";
    setup.Count = 2;
    setup.Jigs = {line.Device.PortPath()};
    setup.Upload = TUploadPart::Eeprom;
    setup.NextWait = false;
    setup.Report = line.Report;
    setup.Operator = "Zoë Ng";
    setup.Station = "Line 7";
    setup.OnUnit = hook + " " + log;
    TBatchStation engine(model::PortableFolders(line.Dir.Path()), serial::TSystemRoots{});
    ASSERT_EQ(engine.Check(setup), std::vector<TRunProblem>{});
    TNotes notes;
    {
        const std::unique_ptr<TStationRun> run = engine.Prepare(setup);
        run->Start(notes);
        ASSERT_TRUE(testsupport::WaitFor([&] { return notes.Ended(); }));
    }
    const auto records = line.Records();
    ASSERT_EQ(records.size(), 2u);
    for (const json& record : records) {
        EXPECT_EQ(record["result"], "ok");
        EXPECT_EQ(record["operator"], "Zoë Ng");
        EXPECT_EQ(record["station"], "Line 7");
    }
    EXPECT_EQ(testsupport::ReadFile(log), testsupport::ReadFile(line.Report));

    // Another image on the same report is refused unless the setup says to program again.
    std::string image = testsupport::ReadFile(setup.Image);
    const std::size_t volume = image.find("\r\n20\r\n");
    ASSERT_NE(volume, std::string::npos);
    image.replace(volume, 6, "\r\n21\r\n");
    testsupport::WriteFile(setup.Image, image);
    const std::vector<TRunProblem> changed = engine.Check(setup);
    ASSERT_FALSE(changed.empty());
    EXPECT_EQ(changed.front().Kind, TRunProblemKind::FileChanged);
    EXPECT_EQ(changed.front().Detail.rfind("the image " + setup.Image + " (SHA-256 ", 0), 0u)
        << changed.front().Detail;
    setup.Redo = true;
    EXPECT_EQ(engine.Check(setup), std::vector<TRunProblem>{});

    // A hook that cannot be run is a problem of the setup, before any unit.
    setup.OnUnit = line.Dir / "no-such-label";
    const std::vector<TRunProblem> problems = engine.Check(setup);
    ASSERT_FALSE(problems.empty());
    EXPECT_EQ(problems.front().Kind, TRunProblemKind::HookProgram);
    EXPECT_EQ(problems.front().Detail,
              "on-unit hook " + setup.OnUnit + ": no such program, or it cannot be run");
}

} // namespace
} // namespace production
