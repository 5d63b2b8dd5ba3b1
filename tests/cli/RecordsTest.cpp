// vantrel-cli records FILE: a JSON Lines report's units by their latest record, newest first, and the
// summary; a report past 256 MiB is read as a stream (a batch resumes it), the bound is on one record.

#include "BatchFixture.h"
#include "CliProcess.h"
#include "devsim/SimDevice.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using clitest::RunCli;
using clitest::WriteFile;
using json = nlohmann::json;
using namespace batchtest;

std::string Record(const std::string& unit, const std::string& result, const std::string& station,
                   const std::string& time) {
    return json{{"time", time},       {"unit", unit},      {"result", result},
                {"station", station}, {"operator", "Ann"}, {"values", json::array()}}
               .dump() +
           "\n";
}

TEST(CliRecords, AReportsUnitsNewestFirstByTheirLatestRecordAndTheSummary) {
    TBatchFolder f;
    const fs::path report = f.App.Path() / "lot.report.jsonl";
    WriteFile(report, Record("U1", "failed", "S1", "2027-01-03T10:00:00.000Z") +
                          Record("U2", "ok", "S2", "2027-01-03T10:00:30.000Z") + "\n{\"cut\":" + "\n" +
                          Record("U1", "ok", "S1", "2027-01-03T10:01:00.000Z") +
                          Record("U3", "failed", "S1", "2027-01-03T10:00:45.000Z") +
                          Record("U\x1b]0;x", "cancelled", "S2", "2027-01-03T09:00:00.000Z"));
    auto r = RunCli({"records", report.string()});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "U1\tok\tS1\tAnn\t2027-01-03T10:01:00.000Z\n"
                     "U3\tfailed\tS1\tAnn\t2027-01-03T10:00:45.000Z\n"
                     "U2\tok\tS2\tAnn\t2027-01-03T10:00:30.000Z\n"
                     "U\\x1B]0;x\tcancelled\tS2\tAnn\t2027-01-03T09:00:00.000Z\n"
                     "Records: 4 units, 2 ok, 1 failed, 0 claimed, 1 cancelled\n"
                     "  station S1: 1 ok, 1 failed, 0 claimed, 0 cancelled\n"
                     "  station S2: 1 ok, 0 failed, 0 claimed, 1 cancelled\n"
                     "  units per hour: 240.0\n");

    auto j = RunCli({"records", report.string(), "--json"});
    EXPECT_EQ(j.Status, 0) << j.Err;
    const json doc = json::parse(j.Out);
    EXPECT_EQ(doc["units"].size(), 4u);
    EXPECT_EQ(doc["units"][0]["unit"], "U1");
    EXPECT_EQ(doc["summary"], json::parse(R"({"units":4,"ok":2,"failed":1,"claimed":0,"cancelled":1,
        "stations":{"S1":{"ok":1,"failed":1,"claimed":0,"cancelled":0},
                    "S2":{"ok":1,"failed":0,"claimed":0,"cancelled":1}},"unitsPerHour":240.0})"));

    struct TCase {
        std::vector<std::string> Args;
        int Status;
        std::string Err;
    };
    WriteFile(f.App.Path() / "notes.txt", "hello\n");
    for (const TCase& c : std::vector<TCase>{
             {{"records", (f.App.Path() / "notes.txt").string()},
              2,
              "Cannot use \"" + (f.App.Path() / "notes.txt").string() +
                  "\" as the report: its line 1 is no record"},
             {{"records", report.string(), "--lot", "A"},
              2,
              "--lot NAME applies to records of a postgresql://"},
             {{"records"}, 2, "records takes 1 argument, got 0"},
             {{"batch", "--count", "2", "--image", f.Image, "--report", report.string(), "--lot", "A"},
              2,
              "--lot NAME applies to a --report URI of a database only"},
         }) {
        auto bad = RunCli(c.Args);
        EXPECT_EQ(bad.Status, c.Status) << bad.Err;
        EXPECT_NE(bad.Err.find(c.Err), std::string::npos) << bad.Err;
    }
}

TEST(CliRecords, AReportPastTheOldBoundIsResumedAndListed) {
    TBatchFolder f;
    devsim::TSimDevice dev(UnitState());
    dev.Start();
    const fs::path plan = f.CountingPlan(2);
    auto first = RunCli(f.Args(
        plan, {"--upload", "eeprom", "--next", "at-once", "--port", dev.PortPath(), "--set", "Volume=3"}));
    ASSERT_EQ(first.Status, 0) << first.Err;
    // Years of records: a failed record of another unit, 1 MiB of log each, past 256 MiB in all.
    {
        std::ofstream out(f.Report(), std::ios::app | std::ios::binary);
        const std::string log(1 << 20, 'x');
        for (int k = 0; k < 260; ++k)
            out << json{{"unit", "OLD" + std::to_string(k)}, {"result", "failed"}, {"log", {log}}}.dump()
                << "\n";
    }
    ASSERT_GT(fs::file_size(f.Report()), 256u << 20);
    dev.ClearReceived();
    auto again = RunCli(f.Args(
        plan, {"--upload", "eeprom", "--next", "at-once", "--port", dev.PortPath(), "--set", "Volume=3"}));
    EXPECT_EQ(again.Status, 0) << again.Err;
    EXPECT_EQ(again.OutLines().front(),
              "2 units already reported ok in " + f.Report().string() + ": skipped");
    EXPECT_EQ(dev.Received(), "");
    auto listed = RunCli({"records", f.Report().string()});
    EXPECT_EQ(listed.Status, 0) << listed.Err;
    EXPECT_NE(listed.Out.find("Records: 262 units, 2 ok, 260 failed"), std::string::npos)
        << listed.Out.substr(0, 300);

    // One line past the bound of a record is no report.
    {
        std::ofstream out(f.Report(), std::ios::app | std::ios::binary);
        out << std::string((16u << 20) + 1, 'y') << "\n";
    }
    auto refused = RunCli(f.Args(
        plan, {"--upload", "eeprom", "--next", "at-once", "--port", dev.PortPath(), "--set", "Volume=3"}));
    EXPECT_EQ(refused.Status, 2);
    EXPECT_NE(refused.Err.find("its line 263 is longer than 16 MiB, no record of a unit"), std::string::npos)
        << refused.Err;
}

} // namespace

namespace {

TEST(CliRecords, TheLastHooksFailureIsWrittenToTheRunsClosingRecord) {
    TBatchFolder f;
    devsim::TSimDevice dev(UnitState());
    dev.Start();
    const fs::path hook = f.App.Path() / "label";
    WriteFile(hook, "#!/bin/sh\ncat > /dev/null\nexit 4\n");
    fs::permissions(hook, fs::perms::owner_all);
    auto r =
        RunCli(f.Args(f.CountingPlan(2), {"--upload", "eeprom", "--next", "at-once", "--port", dev.PortPath(),
                                          "--on-unit", hook.string(), "--station", "S9"}));
    EXPECT_EQ(r.Status, 0) << r.Err;
    const auto records = Records(f.Report());
    ASSERT_EQ(records.size(), 3u);
    const std::string problem = "on-unit hook " + hook.string() + " exited with status 4";
    EXPECT_EQ(records[1]["hookProblems"][0]["unit"], "U1");
    // Unit 2's hook ran after its record: the run's closing record, of no unit, holds its failure.
    EXPECT_FALSE(records[2].contains("unit"));
    EXPECT_EQ(records[2]["station"], "S9");
    EXPECT_EQ(records[2]["hookProblems"], json::parse(R"([{"unit":"U2","port":")" + dev.PortPath() +
                                                      R"(","result":"ok","problem":")" + problem + R"("}])"));
    // Not a unit of the lot, and no obstacle to a resume.
    auto listed = RunCli({"records", f.Report().string()});
    EXPECT_NE(listed.Out.find("Records: 2 units, 2 ok, "), std::string::npos) << listed.Out;
    auto again = RunCli(f.Args(f.Report().parent_path() / "plan.csv",
                               {"--upload", "eeprom", "--next", "at-once", "--port", dev.PortPath()}));
    EXPECT_EQ(again.Status, 0) << again.Err;
}

} // namespace
