// The plain pieces of a production run: which setup a file given alone starts, and the counts a station
// shows.
#include "production/StationRun.h"

#include "production/BatchStation.h"
#include "tests/support/TestFiles.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace production {
namespace {

TEST(StationSetup, AFileGivenAloneIsTheImageOrThePlan) {
    const testsupport::TTempDir dir;
    const struct {
        const char* Name;
        const char* Bytes; // nullptr: the file does not exist
        bool Image;
    } cases[] = {
        {"golden.bin", "TEQ DEVICE IMAGE FILE\r\nunit.map\r\n20\r\n", true},
        {"golden.txt", "TEQ DEVICE IMAGE FILE\nunit.map\n", true}, // told by its header, not its name
        {"headerless.img", "TEQ DEVICE IMAGE FILE", true},         // the header alone, no line end
        {"line7.csv", "unit,SerialNo\r\nVX2-0418,VX2-26-00418\r\n", false},
        {"odd.bin", "unit,SerialNo\r\n", false},             // a plan, whatever its name
        {"longer.csv", "TEQ DEVICE IMAGE FILES\r\n", false}, // not the header
        {"missing.bin", nullptr, true},                      // not there: its name tells
        {"missing.csv", nullptr, false},
        {"empty.csv", "", false},
        {"empty.bin", "", false}, // there and readable: a plan by its content
    };
    // A FIFO with no writer is looked at without waiting for one.
    ASSERT_EQ(::mkfifo(dir.File("fifo.bin").c_str(), 0600), 0);
    EXPECT_EQ(SetupForFile(dir.File("fifo.bin")).Image, dir.File("fifo.bin"));
    for (const auto& c : cases) {
        const std::string path = dir.File(c.Name);
        if (c.Bytes)
            testsupport::WriteFile(path, c.Bytes);
        const TRunSetup setup = SetupForFile(path);
        EXPECT_EQ(setup.Image, c.Image ? path : "") << c.Name;
        EXPECT_EQ(setup.Plan, c.Image ? "" : path) << c.Name;
        // The rest is as a fresh setup has it.
        EXPECT_TRUE(setup.Jigs.empty()) << c.Name;
        EXPECT_TRUE(setup.NextWait) << c.Name;
        EXPECT_EQ(setup.Upload, TUploadPart::All) << c.Name;
    }
}

TEST(StationTotals, LeftAndUnitsPerHour) {
    const struct {
        TRunTotals Totals;
        long Left;
        double PerHour;
    } cases[] = {
        {{10, 0, 0, 0, 0, 0}, 10, 0},   // nothing ended yet
        {{10, 3, 2, 1, 0, 60}, 4, 180}, // 3 ended in a minute
        {{10, 3, 2, 1, 2, 60}, 4, 180}, // cancelled units are left
        {{5, 2, 3, 0, 0, 1800}, 0, 6},  // all done
        {{0, 0, 4, 0, 0, 3600}, 0, 4},  // counts above the plan never give a negative left
        {{10, 0, 1, 0, 0, 0.5}, 9, 0},  // under a second: no rate yet
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.Totals.Left(), c.Left) << c.Totals.Units << "/" << c.Totals.Programmed;
        EXPECT_DOUBLE_EQ(c.Totals.UnitsPerHour(), c.PerHour) << c.Totals.ElapsedSeconds;
    }
}

} // namespace
} // namespace production

namespace production {
namespace {

// The batch engine's checks behind a station: what the command line refuses before any device is touched
// comes back as problems, and what the engine cannot do yet is refused rather than dropped.
TEST(BatchStation, ASetupIsCheckedAsTheCommandLineChecksItsOptions) {
    const testsupport::TTempDir dir;
    model::TAppFolders folders = model::PortableFolders(dir.Path());
    TBatchStation engine(folders, serial::TSystemRoots{});
    TRunSetup setup;
    setup.Image = dir.File("Binimg/missing.bin");
    setup.Count = 2;
    setup.Jigs = {"/tmp/jig1"};
    setup.Report = dir.File("line7.report.jsonl");
    const std::vector<TRunProblem> missing = engine.Check(setup);
    ASSERT_FALSE(missing.empty());
    EXPECT_EQ(missing.front().Kind, TRunProblemKind::ImageUnread);
    EXPECT_EQ(missing.front().Subject, setup.Image);
    EXPECT_NE(missing.front().Detail.find(setup.Image), std::string::npos) << missing.front().Detail;

    for (const auto& [apply, kind] : std::vector<std::pair<std::function<void(TRunSetup&)>, TRunProblemKind>>{
             {[](TRunSetup& s) { s.UnitParam = "SerialNo"; }, TRunProblemKind::UnitParamWithoutScanner},
             {[](TRunSetup& s) { s.Plan = "line7.csv"; }, TRunProblemKind::PlanAndCount}}) {
        TRunSetup asked = setup;
        apply(asked);
        const std::vector<TRunProblem> problems = engine.Check(asked);
        ASSERT_FALSE(problems.empty());
        EXPECT_EQ(problems.front().Kind, kind);
        EXPECT_THROW(engine.Prepare(asked), std::runtime_error);
    }
    // Who and where are taken: the same problem as without them.
    TRunSetup named = setup;
    named.Operator = "Jo";
    named.Station = "Line 7";
    EXPECT_EQ(engine.Check(named), missing);
    EXPECT_FALSE(std::filesystem::exists(setup.Report)); // a refused setup writes nothing
}

// Before it starts, a counted run's totals have its units all left (the view shows them at once).
TEST(BatchStation, TheTotalsBeforeTheStartHaveTheCountLeft) {
    const testsupport::TTempDir dir;
    TBatchStation engine(model::PortableFolders(dir.Path()), serial::TSystemRoots{});
    TRunSetup setup;
    setup.Image = dir.File("Binimg/unit.bin");
    setup.Count = 5;
    setup.Jigs = {"/tmp/jig1"};
    setup.Report = dir.File("line7.report.jsonl");
    const std::unique_ptr<TStationRun> run = engine.Prepare(setup);
    EXPECT_EQ(run->Totals().Units, 5);
    EXPECT_EQ(run->Totals().Left(), 5);
}

} // namespace
} // namespace production
