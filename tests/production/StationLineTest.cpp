// The engine behind a station on a line's PostgreSQL database (a private server per test): the station's
// Report field takes the database's URI as the command line's --report does.

#include "devsim/SimDevice.h"
#include "model/AppFolders.h"
#include "production/BatchStation.h"
#include "tests/cli/PgServer.h"
#include "tests/support/TestFiles.h"
#include "tests/support/Wait.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>

namespace {

namespace fs = std::filesystem;
using pgtest::TPgServer;
using testsupport::WaitFor;

// The server, with the password in a PGPASSFILE as libpq reads it, and a folder with the sample map and
// image.
class TLine {
public:
    TLine() {
        ::setenv("PGPASSFILE", Server.PassFile(TPgServer::kPassword).c_str(), 1);
        fs::create_directories(Dir / "Device");
        fs::create_directories(Dir / "Binimg");
        fs::copy_file(VANTREL_SOURCE_DIR "/Device/unit.map", Dir / "Device/unit.map");
        fs::copy_file(VANTREL_SOURCE_DIR "/Binimg/unit.bin", Dir / "Binimg/unit.bin");
    }

    TPgServer Server;
    testsupport::TTempDir Dir;
};

// The station's Report field takes the database's URI as --report does; the view shows it without password.
class TEnded : public production::TRunObserver {
public:
    void UnitWaiting(const production::TUnitWaiting&) override {}
    void UnitDetected(const production::TUnitDetected&) override {}
    void UnitStep(const production::TUnitStep&) override {}
    void UnitDone(const production::TUnitDone&) override {}
    void UnitGone(const production::TUnitGone&) override {}
    void JigEnded(const production::TJigEnded&) override {}
    void Note(std::size_t, const std::string&) override {}
    void RunStarted(const production::TRunTotals&) override {}
    void RunEnded(const production::TRunEnded& e) override {
        std::lock_guard lock(Mutex_);
        Ended_.push_back(e);
    }
    std::optional<production::TRunEnded> Ended() {
        std::lock_guard lock(Mutex_);
        return Ended_.empty() ? std::nullopt : std::optional(Ended_.front());
    }

private:
    std::mutex Mutex_;
    std::vector<production::TRunEnded> Ended_;
};

TEST(StationLine, AStationsReportFieldTakesTheDatabase) {
    TLine line;
    devsim::TState state;
    state.Identity = "Model A";
    devsim::TSimDevice device(state);
    device.Start();
    production::TBatchStation engine(model::PortableFolders(line.Dir.Path()), {});
    production::TRunSetup setup;
    setup.Image = line.Dir / "Binimg/unit.bin";
    setup.Count = 2;
    setup.Edits = {{"Greeting", "ST-01+"}};
    setup.Jigs = {device.PortPath()};
    setup.Upload = production::TUploadPart::Eeprom;
    setup.NextWait = false;
    setup.Station = "bench-3";
    // A wrong password is one of the setup's problems; no device is touched.
    setup.Report = "postgresql://line:wrong@/records?host=" + line.Server.Folder();
    const auto problems = engine.Check(setup);
    ASSERT_FALSE(problems.empty());
    EXPECT_NE(problems.front().Detail.find("postgresql://line:***@/records?host=" + line.Server.Folder()),
              std::string::npos)
        << problems.front().Detail;
    EXPECT_EQ(device.Received(), "");

    setup.Report = line.Server.Uri();
    ASSERT_TRUE(engine.Check(setup).empty());
    auto run = engine.Prepare(setup);
    EXPECT_EQ(run->ReportPath(), line.Server.Uri() + " (lot unit.bin)");
    TEnded seen;
    run->Start(seen);
    ASSERT_TRUE(WaitFor([&] { return seen.Ended().has_value(); }, 60000));
    run.reset();
    EXPECT_EQ(seen.Ended()->Totals.Programmed, 2);
    EXPECT_EQ(line.Server.Query(
                  "SELECT unit, state, station FROM vantrel.units WHERE lot = 'unit.bin' ORDER BY unit"),
              (std::vector<std::vector<std::string>>{{"1", "ok", "bench-3"}, {"2", "ok", "bench-3"}}));
    EXPECT_EQ(line.Server.Scalar("SELECT string_agg(value, ',' ORDER BY count) FROM vantrel.counter_values"),
              "ST-01,ST-02");
}

} // namespace
