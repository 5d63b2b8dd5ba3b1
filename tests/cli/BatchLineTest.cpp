// A line of several stations on one PostgreSQL database (a private server per test): two and four batches at
// once on one lot, each with its own simulated devices, every unit and every counter value given once; a
// station killed mid-unit whose claim is taken over; the server stopped mid-run (the record kept in the
// spool, sent by the next run); a run refused before any device is touched (wrong password, unreachable host,
// a newer schema, another setup of the lot); names with quotes and semicolons stored as text.

#include "BatchFixture.h"
#include "CliProcess.h"
#include "PgServer.h"
#include "devsim/SimDevice.h"
#include "model/AppFolders.h"
#include "production/BatchStation.h"

#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <set>

namespace {

namespace fs = std::filesystem;
using clitest::RunCli;
using clitest::TChild;
using json = nlohmann::json;
using pgtest::TPgServer;
using testsupport::TTempDir;
using namespace batchtest;

// The server, with the password in a PGPASSFILE as libpq reads it.
class TLine {
public:
    TLine() { ::setenv("PGPASSFILE", Server.PassFile(TPgServer::kPassword).c_str(), 1); }

    // A station's command line: --count units of one lot, the serial number counting.
    std::vector<std::string> Station(const std::string& name, const std::vector<devsim::TSimDevice*>& jigs,
                                     long units, const std::string& uri = "") const {
        std::vector<std::string> args{"--app-dir",
                                      Folder.App.Path().string(),
                                      "--set",
                                      "Greeting=SN-0001+",
                                      "batch",
                                      "--count",
                                      std::to_string(units),
                                      "--image",
                                      Folder.Image,
                                      "--report",
                                      uri.empty() ? Server.Uri() : uri,
                                      "--lot",
                                      "lot-7",
                                      "--station",
                                      name,
                                      "--upload",
                                      "eeprom",
                                      "--next",
                                      "at-once"};
        for (devsim::TSimDevice* jig : jigs)
            args.insert(args.end(), {"--port", jig->PortPath()});
        return args;
    }

    std::string State(const std::string& unit) const {
        return Server.Scalar("SELECT state FROM vantrel.units WHERE lot = 'lot-7' AND unit = $1", {unit});
    }

    TPgServer Server;
    TBatchFolder Folder;
};

clitest::TRunBounds Bounds(int timeoutMs) {
    clitest::TRunBounds bounds;
    bounds.TimeoutMs = timeoutMs;
    return bounds;
}

std::vector<std::unique_ptr<devsim::TSimDevice>> Devices(int count) {
    std::vector<std::unique_ptr<devsim::TSimDevice>> devices;
    for (int k = 0; k < count; ++k) {
        devices.push_back(std::make_unique<devsim::TSimDevice>(UnitState()));
        devices.back()->Start();
    }
    return devices;
}

std::string SerialNo(long count) {
    char text[16];
    std::snprintf(text, sizeof text, "SN-%04ld", count + 1);
    return text;
}

TEST(BatchLine, StationsAtOnceOnOneLotProgramEveryUnitAndEveryCounterValueOnce) {
    for (const int stations : {2, 4}) {
        SCOPED_TRACE(std::to_string(stations) + " stations");
        TLine line;
        const long units = 12;
        auto devices = Devices(stations * 2);
        std::vector<std::unique_ptr<TTempDir>> dirs;
        std::vector<std::unique_ptr<TChild>> children;
        for (int s = 0; s < stations; ++s) {
            dirs.push_back(std::make_unique<TTempDir>("vantrel-station"));
            children.push_back(std::make_unique<TChild>(
                line.Station("S" + std::to_string(s + 1), {devices[2 * s].get(), devices[2 * s + 1].get()},
                             units),
                dirs.back()->Path()));
        }
        for (auto& child : children)
            EXPECT_EQ(child->Wait(), 0) << child->Out() << child->Err();

        // Each counter value went to one device once; and each unit was programmed once.
        std::string received;
        for (auto& device : devices)
            received += device->Received();
        for (long k = 0; k < units; ++k)
            EXPECT_EQ(Count(received, SerialNo(k)), 1u) << SerialNo(k);
        EXPECT_EQ(Count(received, SerialNo(units)), 0u);
        EXPECT_EQ(Count(received, "AT+WR_EEP=32,"), static_cast<std::size_t>(units));
        EXPECT_EQ(line.Server.Scalar("SELECT count(DISTINCT unit) || '/' || count(*) FROM vantrel.records"
                                     " WHERE lot = 'lot-7' AND result = 'ok'"),
                  std::to_string(units) + "/" + std::to_string(units));
        EXPECT_EQ(
            line.Server.Scalar("SELECT string_agg(state || ':' || n, ',') FROM (SELECT state, count(*) AS n"
                               " FROM vantrel.counter_values GROUP BY state) s"),
            "ok:" + std::to_string(units));
        // The stations split the lot: what one programmed, the others skipped.
        long programmed = 0;
        for (auto& child : children) {
            const std::string out = child->Out();
            const auto at = out.find("Batch: ");
            ASSERT_NE(at, std::string::npos) << out;
            programmed += std::stol(out.substr(at + 7));
            EXPECT_NE(out.find(" 0 failed, "), std::string::npos) << out;
            EXPECT_NE(out.find(" 0 not done"), std::string::npos) << out;
        }
        EXPECT_EQ(programmed, units);

        // The lot's records as one list, from any station.
        auto listed = RunCli({"records", line.Server.Uri(), "--lot", "lot-7", "--json"});
        ASSERT_EQ(listed.Status, 0) << listed.Err;
        const json doc = json::parse(listed.Out);
        EXPECT_EQ(doc["units"].size(), static_cast<std::size_t>(units));
        EXPECT_EQ(doc["summary"]["ok"], units);
        EXPECT_EQ(doc["summary"]["stations"].size(), static_cast<std::size_t>(stations));
        EXPECT_EQ(doc["units"][0]["time"] >= doc["units"][units - 1]["time"], true);
        auto text = RunCli({"records", line.Server.Uri(), "--lot", "lot-7"});
        EXPECT_NE(text.Out.find("Records: 12 units, 12 ok, 0 failed, 0 claimed, 0 cancelled\n"),
                  std::string::npos)
            << text.Out;
    }
}

TEST(BatchLine, AStationKilledMidUnitHasItsClaimTakenOverWithANewCounterValue) {
    TLine line;
    auto devices = Devices(2);
    devsim::TFaults slow;
    slow.LatencyMs = 60; // a unit lasts seconds: long enough to be killed in the middle
    devices[0]->SetFaults(slow);
    TTempDir dirA("vantrel-station"), dirB("vantrel-station");
    TChild a(line.Station("A", {devices[0].get()}, 3), dirA.Path());
    ASSERT_TRUE(WaitFor([&] {
        try {
            return line.State("1") == "claimed" && !devices[0]->Received().empty();
        } catch (const std::exception&) {
            return false; // the schema is not made yet
        }
    }));
    a.Signal(SIGKILL);
    a.Wait();
    // The lot lets a silent station's claim go after a second; wait until A's has gone silent that long.
    line.Server.Query("UPDATE vantrel.lots SET stale_after = interval '1 second' WHERE lot = 'lot-7'");
    ASSERT_TRUE(WaitFor([&] {
        return line.Server.Scalar("SELECT heartbeat < now() - interval '1 second' FROM vantrel.units"
                                  " WHERE lot = 'lot-7' AND unit = '1'") == "t";
    })) << line.Server.Scalar("SELECT state || ' ' || coalesce(heartbeat::text, '-') || ' ' || now()"
                              " FROM vantrel.units WHERE unit = '1'")
        << a.Out() << a.Err();

    auto b = RunCli(line.Station("B", {devices[1].get()}, 3), dirB.Path(), Bounds(120000));
    EXPECT_EQ(b.Status, 0) << b.Out << b.Err;
    EXPECT_NE(b.Err.find("unit 1 on " + devices[1]->PortPath() +
                         ": taken over from station A, which stopped telling it is alive"),
              std::string::npos)
        << b.Err;
    for (const char* unit : {"1", "2", "3"})
        EXPECT_EQ(line.State(unit), "ok") << unit;
    // A's value is used and never given again; B's units got the next ones.
    EXPECT_EQ(line.Server.Scalar("SELECT string_agg(value || ':' || state || ':' || unit, ',' ORDER BY count)"
                                 " FROM vantrel.counter_values"),
              "SN-0001:used:1,SN-0002:ok:1,SN-0003:ok:2,SN-0004:ok:3");
    const std::string toB = devices[1]->Received();
    EXPECT_EQ(Count(toB, "SN-0001"), 0u);
    for (const char* value : {"SN-0002", "SN-0003", "SN-0004"})
        EXPECT_EQ(Count(toB, value), 1u) << value;
}

TEST(BatchLine, TheServerStoppedMidRunKeepsTheRecordInTheSpoolAndTheNextRunSendsIt) {
    TLine line;
    auto devices = Devices(1);
    devsim::TFaults slow;
    slow.LatencyMs = 60;
    devices[0]->SetFaults(slow);
    TTempDir dir("vantrel-station");
    TChild run(line.Station("S1", {devices[0].get()}, 3), dir.Path());
    ASSERT_TRUE(WaitFor([&] {
        try {
            return line.State("1") == "claimed" && !devices[0]->Received().empty();
        } catch (const std::exception&) {
            return false;
        }
    }));
    line.Server.Stop();
    EXPECT_EQ(run.Wait(), 1) << run.Out() << run.Err();
    // The unit in hand finished; its record waits in the spool, named in the log; no further unit was taken.
    const fs::path spool = line.Folder.App.Path() / "spool";
    ASSERT_TRUE(fs::is_directory(spool)) << run.Out() << run.Err();
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(spool))
        kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    const std::string err = run.Err();
    EXPECT_NE(err.find("unit 1 on " + devices[0]->PortPath() + ": programmed, not recorded; the batch stops"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("it is kept in " + kept[0].string()), std::string::npos) << err;
    EXPECT_NE(
        run.Out().find("Batch: 0 programmed, 0 failed, 0 skipped, 2 not done, 1 programmed, not recorded"),
        std::string::npos)
        << run.Out();
    EXPECT_EQ(Count(devices[0]->Received(), "SN-0001"), 1u);

    line.Server.Start();
    devices[0]->SetFaults({});
    devices[0]->ClearReceived();
    auto again = RunCli(line.Station("S1", {devices[0].get()}, 3), dir.Path(), Bounds(120000));
    EXPECT_EQ(again.Status, 0) << again.Out << again.Err;
    EXPECT_NE(again.Err.find("1 record kept in " + kept[0].string() + " sent to "), std::string::npos)
        << again.Err;
    EXPECT_FALSE(fs::exists(kept[0]));
    for (const char* unit : {"1", "2", "3"})
        EXPECT_EQ(line.State(unit), "ok") << unit;
    // Unit 1 is not programmed again.
    EXPECT_EQ(Count(devices[0]->Received(), "SN-0001"), 0u);
    EXPECT_EQ(line.Server.Scalar("SELECT count(*) FROM vantrel.records WHERE unit = '1'"), "1");
}

TEST(BatchLine, ARunThatCannotUseTheDatabaseIsRefusedBeforeAnyDeviceIsTouched) {
    TLine line;
    auto devices = Devices(1);
    // A lot set up with another counter, and a schema of a later version, for the cases below.
    const auto newerSchema = [&] { line.Server.Query("UPDATE vantrel.schema_version SET version = 2"); };
    struct TCase {
        const char* Name;
        std::string Uri;      // empty: the server's
        std::string PassFile; // empty: the right one
        std::vector<std::string> Has;
    };
    const std::string socket = line.Server.Folder();
    const std::vector<TCase> cases{
        {"wrong password in the pass file",
         "",
         line.Server.PassFile("not-the-password"),
         {"Cannot reach the records database " + line.Server.Uri() + " (host " + socket + ", port 5432): ",
          "password authentication failed for user \"line\""}},
        {"wrong password in the URI",
         "postgresql://line:open-sesame@/records?host=" + socket,
         line.Server.PassFile("x"),
         {"postgresql://line:***@/records?host=" + socket, "password authentication failed"}},
        {"unreachable host",
         "postgresql://line@127.0.0.1:1/records",
         "",
         {"Cannot reach the records database postgresql://line@127.0.0.1:1/records (host 127.0.0.1, port "
          "1): ",
          "Connection refused"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        if (!c.PassFile.empty())
            ::setenv("PGPASSFILE", c.PassFile.c_str(), 1);
        auto r = RunCli(line.Station("S1", {devices[0].get()}, 2, c.Uri), {}, Bounds(60000));
        ::setenv("PGPASSFILE", line.Server.PassFile(TPgServer::kPassword).c_str(), 1);
        EXPECT_EQ(r.Status, 2) << r.Out << r.Err;
        for (const std::string& part : c.Has)
            EXPECT_NE(r.Err.find(part), std::string::npos) << part << "\n" << r.Err;
        EXPECT_NE(r.Err.find("vantrel-cli: the records cannot be used; no unit was touched"),
                  std::string::npos);
        for (const char* secret : {"open-sesame", "not-the-password", TPgServer::kPassword})
            EXPECT_EQ((r.Out + r.Err).find(secret), std::string::npos) << secret;
        EXPECT_EQ(devices[0]->Received(), "");
    }

    // A lot started with one counter and count refuses a station with others, unless --redo.
    auto first = RunCli(line.Station("S1", {devices[0].get()}, 1), {}, Bounds(60000));
    ASSERT_EQ(first.Status, 0) << first.Err;
    devices[0]->ClearReceived();
    auto other = line.Station("S2", {devices[0].get()}, 2);
    other[3] = "Greeting=XX-0001+";
    auto refused = RunCli(other, {}, Bounds(60000));
    EXPECT_EQ(refused.Status, 2) << refused.Err;
    EXPECT_NE(
        refused.Err.find("the --set edits (Greeting=XX-0001+) are not the ones the lot lot-7 was started "
                         "with (Greeting=SN-0001+)"),
        std::string::npos)
        << refused.Err;
    EXPECT_NE(refused.Err.find("the lot lot-7 was started with --count 1, not --count 2"), std::string::npos)
        << refused.Err;
    EXPECT_EQ(devices[0]->Received(), "");
    other.push_back("--redo");
    auto redone = RunCli(other, {}, Bounds(60000));
    EXPECT_EQ(redone.Status, 0) << redone.Err;
    // The counter goes on from where the lot's stands.
    EXPECT_EQ(Count(devices[0]->Received(), "XX-0002"), 1u) << devices[0]->Received();
    devices[0]->ClearReceived();

    newerSchema();
    auto newer = RunCli(line.Station("S1", {devices[0].get()}, 2), {}, Bounds(60000));
    EXPECT_EQ(newer.Status, 2) << newer.Err;
    EXPECT_NE(
        newer.Err.find("holds the records in a newer form (schema 2) than this vantrel-cli knows (schema 1)"),
        std::string::npos)
        << newer.Err;
    EXPECT_EQ(devices[0]->Received(), "");
}

TEST(BatchLine, NamesWithQuotesAndSemicolonsAreStoredAsText) {
    TLine line;
    auto devices = Devices(1);
    const std::string unit = "O'Brien\"; DROP TABLE vantrel.units; --";
    const std::string lot = "lot'); DELETE FROM vantrel.lots; --";
    const fs::path plan =
        line.Folder.Plan("unit,Volume\r\n\"O'Brien\"\"; DROP TABLE vantrel.units; --\",5\r\n");
    auto args = line.Folder.Args(plan, {"--report", line.Server.Uri(), "--lot", lot, "--station", "st'; --",
                                        "--operator", "a\"b;c", "--next", "at-once", "--upload", "eeprom",
                                        "--port", devices[0]->PortPath()});
    auto r = RunCli(args, {}, Bounds(60000));
    ASSERT_EQ(r.Status, 0) << r.Out << r.Err;
    EXPECT_EQ(line.Server.Query("SELECT lot, unit, state, station, operator FROM vantrel.units"),
              (std::vector<std::vector<std::string>>{{lot, unit, "ok", "st'; --", "a\"b;c"}}));
    EXPECT_EQ(line.Server.Scalar("SELECT count(*) FROM vantrel.lots"), "1");
    // A second run finds the unit done.
    devices[0]->ClearReceived();
    auto again = RunCli(args, {}, Bounds(60000));
    EXPECT_EQ(again.Status, 0) << again.Err;
    EXPECT_NE(
        again.Out.find("1 unit already reported ok in " + line.Server.Uri() + " (lot " + lot + "): skipped"),
        std::string::npos)
        << again.Out;
    EXPECT_EQ(devices[0]->Received(), "");
    // Listed as text (every lot's: the lot first).
    auto listed = RunCli({"records", line.Server.Uri()});
    EXPECT_EQ(listed.OutLines().front().rfind(lot + "\t" + unit + "\tok\tst'; --\ta\"b;c\t", 0), 0u)
        << listed.Out;
}

TEST(BatchLine, ACounterValueTheUnitCannotHoldFailsTheUnitInsteadOfBeingCut) {
    TLine line;
    auto devices = Devices(1);
    const auto run = [&] {
        auto args = line.Station("S1", {devices[0].get()}, 2);
        args[3] = "Volume=30+"; // Volume takes 0 to 31: two units' worth
        return RunCli(args, {}, Bounds(60000));
    };
    // Both units fail on the device: their values are used, so the next claims count past the range.
    devsim::TFaults failing;
    failing.ShortCommand = "AT+WR_INT_EEP=";
    devices[0]->SetFaults(failing);
    auto first = run();
    EXPECT_EQ(first.Status, 1) << first.Out << first.Err;
    devices[0]->SetFaults({});
    devices[0]->ClearReceived();
    auto second = run();
    EXPECT_EQ(second.Status, 1) << second.Out << second.Err;
    EXPECT_NE(second.Err.find("unit 1 on " + devices[0]->PortPath() +
                              ": Value out of range! Volume takes 0 to 31, got 32"),
              std::string::npos)
        << second.Err;
    EXPECT_NE(second.Out.find("Batch: 0 programmed, 2 failed, 0 skipped, 0 not done"), std::string::npos)
        << second.Out;
    EXPECT_EQ(devices[0]->Received().find("AT+WR_INT_EEP"), std::string::npos) << devices[0]->Received();
    EXPECT_EQ(line.Server.Scalar("SELECT string_agg(value || ':' || state, ',' ORDER BY count)"
                                 " FROM vantrel.counter_values"),
              "30:used,31:used,32:used,33:used");
    EXPECT_EQ(line.State("1"), "failed");
}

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

TEST(BatchLine, AStationsReportFieldTakesTheDatabase) {
    TLine line;
    auto devices = Devices(1);
    production::TBatchStation engine(model::PortableFolders(line.Folder.App.Path().string()), {});
    production::TRunSetup setup;
    setup.Image = line.Folder.Image;
    setup.Count = 2;
    setup.Edits = {{"Greeting", "ST-01+"}};
    setup.Jigs = {devices[0]->PortPath()};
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
    EXPECT_EQ(devices[0]->Received(), "");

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

namespace {

TEST(BatchLine, ScannedNamesAreClaimedOnTheLotAsPlannedOnesAre) {
    TLine line;
    auto devices = Devices(1);
    const auto scan = [&](const std::string& station, const std::string& names) {
        clitest::TRunBounds bounds = Bounds(60000);
        bounds.Stdin = names;
        return RunCli({"--app-dir",    line.Folder.App.Path().string(),
                       "batch",        "--ask-unit",
                       "--unit-param", "Greeting",
                       "--image",      line.Folder.Image,
                       "--upload",     "eeprom",
                       "--next",       "at-once",
                       "--port",       devices[0]->PortPath(),
                       "--report",     line.Server.Uri(),
                       "--lot",        "scans",
                       "--station",    station},
                      {}, bounds);
    };
    auto first = scan("S1", "A\nB\n");
    EXPECT_EQ(first.Status, 0) << first.Out << first.Err;
    // Another station: A is done already, D is in a live station's hands, C is new.
    line.Server.Query("INSERT INTO vantrel.units (lot, unit, state, station, claim_id, claimed_at, heartbeat)"
                      " VALUES ('scans', 'D', 'claimed', 'S9', 'x', now(), now())");
    devices[0]->ClearReceived();
    auto second = scan("S2", "A\nD\nC\n");
    EXPECT_EQ(second.Status, 1) << second.Out << second.Err; // D was not done here
    EXPECT_NE(second.Err.find("not taken: unit \"A\" is reported ok already"), std::string::npos)
        << second.Err;
    EXPECT_NE(second.Err.find("unit D on " + devices[0]->PortPath() +
                              ": not programmed, the records have it done or in another station's hands"),
              std::string::npos)
        << second.Err;
    EXPECT_EQ(Count(devices[0]->Received(), "AT+WR_EEP=32,"), 1u);
    EXPECT_EQ(
        line.Server.Query("SELECT unit, state, station FROM vantrel.units WHERE lot = 'scans' ORDER BY unit"),
        (std::vector<std::vector<std::string>>{
            {"A", "ok", "S1"}, {"B", "ok", "S1"}, {"C", "ok", "S2"}, {"D", "claimed", "S9"}}));
}

} // namespace
