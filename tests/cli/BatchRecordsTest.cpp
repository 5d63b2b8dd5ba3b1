// vantrel-cli batch records that say who, where and with what: the operator, the station, the tool's version
// and the digests of the image and its map (checked against sha256sum); a resume with another image or map
// refused and allowed with --redo; a resume over records written before the digests were kept; the command
// run after each unit, and a hook that fails.

#include "BatchFixture.h"
#include "CliProcess.h"
#include "cli/BatchArgs.h"
#include "cli/CliApp.h"
#include "devsim/SimDevice.h"
#include "tests/support/Processes.h"
#include "tests/support/Wait.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using clitest::ReadFile;
using clitest::RunCli;
using clitest::WriteFile;
using json = nlohmann::json;
using namespace batchtest;

// The digest as coreutils computes it, so that the tool's own SHA-256 is not checked against itself.
std::string Sha256Sum(const fs::path& file) {
    const std::string command = "sha256sum < '" + file.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return "popen failed";
    char text[128] = {};
    const std::size_t n = std::fread(text, 1, sizeof text - 1, pipe);
    ::pclose(pipe);
    return std::string(text, n).substr(0, 64);
}

std::string HostName() {
    char name[HOST_NAME_MAX + 1] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

// The version as `vantrel-cli --version` prints it.
std::string CliVersion() {
    std::string out = RunCli({"--version"}).Out;
    const std::string prefix = "vantrel-cli ";
    EXPECT_EQ(out.rfind(prefix, 0), 0u) << out;
    out = out.substr(prefix.size());
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// The report as a run before the operator, station, version and SHA-256 fields existed wrote it, every other
// field as it was.
void StripNewFields(const fs::path& report) {
    std::string text;
    std::istringstream in(ReadFile(report));
    for (std::string line; std::getline(in, line);) {
        auto record = nlohmann::ordered_json::parse(line);
        for (const char* field : {"imageSha256", "map", "mapSha256", "operator", "station", "version"})
            record.erase(field);
        text += record.dump() + "\n";
    }
    WriteFile(report, text);
}

std::string Script(const fs::path& dir, const std::string& name, const std::string& body) {
    const fs::path path = dir / name;
    WriteFile(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
}

TEST(CliBatchRecords, EachRecordSaysWhoWhereAndWithWhichImageAndMap) {
    TBatchFolder f;
    devsim::TSimDevice dev(UnitState());
    dev.Start();
    const fs::path map = f.App.Device("unit.map");
    const std::string imageSha = Sha256Sum(f.Image), mapSha = Sha256Sum(map), version = CliVersion();
    ASSERT_EQ(imageSha.size(), 64u);
    ASSERT_NE(imageSha, mapSha);
    const struct {
        std::vector<std::string> Args;
        json Operator;
        std::string Station;
    } cases[] = {
        {{"--operator", "Zoë Ng", "--station=Line 7"}, "Zoë Ng", "Line 7"},
        {{"--operator=Jo"}, "Jo", HostName()}, // the host name when none is given
        {{}, nullptr, HostName()},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Args));
        const fs::path report = f.App.Path() / ("run" + std::to_string(++run) + ".jsonl");
        std::vector<std::string> args{"--upload", "eeprom",       "--next",   "at-once",
                                      "--port",   dev.PortPath(), "--report", report.string()};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        const auto r = RunCli(f.Args(f.CountingPlan(2), args));
        ASSERT_EQ(r.Status, 0) << r.Out << r.Err;
        const auto records = Records(report);
        ASSERT_EQ(records.size(), 2u);
        for (const json& record : records) {
            EXPECT_EQ(record["operator"], c.Operator) << record.dump();
            EXPECT_EQ(record["station"], c.Station);
            EXPECT_EQ(record["version"], version);
            EXPECT_EQ(record["image"], f.Image);
            EXPECT_EQ(record["imageSha256"], imageSha);
            EXPECT_EQ(record["map"], map.string());
            EXPECT_EQ(record["mapSha256"], mapSha);
            EXPECT_FALSE(record.contains("hookProblems"));
        }
    }
}

TEST(CliBatchRecords, AResumeWithAnotherImageOrMapIsRefusedUnlessRedo) {
    for (const std::string changed : {"image", "map"}) {
        SCOPED_TRACE(changed);
        TBatchFolder f;
        devsim::TSimDevice dev(UnitState());
        dev.Start();
        const fs::path report = f.App.Path() / "line7.jsonl";
        const fs::path file = changed == "image" ? fs::path(f.Image) : f.App.Device("unit.map");
        // Each run has units of its own, so that no unit is compared with an earlier record of it: what is
        // refused is the report's image or map.
        const auto run = [&](const std::string& units, std::vector<std::string> more = {}) {
            std::string plan = "unit,Volume\n";
            for (const char unit : units)
                plan += std::string(1, unit) + ",5\n";
            std::vector<std::string> args{"--upload", "eeprom",       "--next",   "at-once",
                                          "--port",   dev.PortPath(), "--report", report.string()};
            args.insert(args.end(), more.begin(), more.end());
            return RunCli(f.Args(f.Plan(plan, units + ".csv"), args));
        };
        auto r = run("AB");
        ASSERT_EQ(r.Status, 0) << r.Err;
        const std::string before = Sha256Sum(file);
        const std::string original = ReadFile(file);
        WriteFile(file, changed == "image"
                            ? Replaced(original, "Hello", "Howdy")
                            : Replaced(original, "Example controller", "Example controller 2"));
        const std::string now = Sha256Sum(file);

        dev.ClearReceived();
        const std::string kept = ReadFile(report);
        r = run("CD");
        EXPECT_EQ(r.Status, 2) << r.Out << r.Err;
        EXPECT_EQ(r.Err,
                  "the " + changed + " " + file.string() + " (SHA-256 " + now +
                      ") is not the one the earlier records of " + report.string() + " name (" +
                      file.string() + ", SHA-256 " + before +
                      ")\nvantrel-cli: the image or its map has changed since the earlier records of " +
                      report.string() + "; --redo goes on with them as they are now; no unit was touched\n");
        EXPECT_EQ(r.Out, "");
        EXPECT_EQ(dev.Received(), "");
        EXPECT_EQ(ReadFile(report), kept);

        // With --redo the run goes on, and the report then goes on with the files as they are now.
        r = run("CD", {"--redo"});
        EXPECT_EQ(r.Status, 0) << r.Err;
        r = run("E");
        EXPECT_EQ(r.Status, 0) << r.Err;
        const auto records = Records(report);
        ASSERT_EQ(records.size(), 5u);
        for (std::size_t k = 0; k < records.size(); ++k)
            EXPECT_EQ(records[k][changed + "Sha256"], k < 2 ? before : now) << records[k]["unit"];

        // The earlier file back is another file to this report now.
        WriteFile(file, original);
        dev.ClearReceived();
        r = run("F");
        EXPECT_EQ(r.Status, 2) << r.Err;
        EXPECT_NE(r.Err.find("(SHA-256 " + before + ") is not the one the earlier records of " +
                             report.string() + " name (" + file.string() + ", SHA-256 " + now + ")\n"),
                  std::string::npos)
            << r.Err;
        EXPECT_EQ(dev.Received(), "");
    }
}

TEST(CliBatchRecords, RecordsWrittenBeforeTheDigestsWereKeptStillResume) {
    TBatchFolder f;
    devsim::TSimDevice dev(UnitState());
    dev.Start();
    const auto run = [&](const fs::path& plan) {
        return RunCli(f.Args(plan, {"--upload", "eeprom", "--next", "at-once", "--port", dev.PortPath(),
                                    "--report", f.Report().string()}));
    };
    auto r = run(f.CountingPlan(2));
    ASSERT_EQ(r.Status, 0) << r.Err;
    StripNewFields(f.Report());

    // The units recorded ok are skipped, the rest done.
    dev.ClearReceived();
    r = run(f.CountingPlan(3));
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.OutLines().front(), "2 units already reported ok in " + f.Report().string() + ": skipped");
    EXPECT_EQ(Count(dev.Received(), VolumeCommand(1)), 0u);
    EXPECT_EQ(Count(dev.Received(), VolumeCommand(3)), 1u);

    // Over old records alone another image is no refusal of the report; a unit they have as ok with the
    // older image is still refused by that image's own digest.
    StripNewFields(f.Report());
    WriteFile(f.Image, Replaced(ReadFile(f.Image), "Hello", "Howdy"));
    r = run(f.Plan("unit,Volume\nV1,4\n", "other.csv"));
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(Records(f.Report()).back()["imageSha256"], Sha256Sum(f.Image));
    dev.ClearReceived();
    r = run(f.CountingPlan(3));
    EXPECT_EQ(r.Status, 2) << r.Err;
    EXPECT_NE(r.Err.find("unit U1: reported ok with another image"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find("is not the one the earlier records"), std::string::npos) << r.Err;
    EXPECT_EQ(dev.Received(), "");
}

TEST(CliBatchRecords, TheHookGetsEachRecordAndAFailingOneIsNotedInTheNext) {
    TBatchFolder f;
    devsim::TSimDevice dev(UnitState());
    dev.SetFaults([] {
        devsim::TFaults faults;
        faults.BadChecksumPacket = 1; // the unit with a file of a whole packet fails
        return faults;
    }());
    dev.Start();
    WriteFile(f.App.Path() / "long.wav", std::string(100, 'L'));
    WriteFile(f.App.Path() / "short.wav", std::string(10, 'S'));
    const fs::path plan = f.Plan("unit,Volume,Welcome\nF,3,long.wav\nG,4,short.wav\nH,5,short.wav\n");
    const fs::path log = f.App.Path() / "hook.log";
    const std::string hook = Script(f.App.Path(), "label",
                                    "{ cat; echo \"VANTREL_RESULT=$VANTREL_RESULT args=$*\"; } >> \"$1\"\n"
                                    "[ \"$VANTREL_RESULT\" = ok ] || exit 3\n");
    const auto r = RunCli(f.Args(plan, {"--next", "at-once", "--port", dev.PortPath(), "--on-unit",
                                        hook + "  " + log.string() + " --copies 2"}));
    // F failed, and the run went on after its hook failed too.
    EXPECT_EQ(r.Status, 1) << r.Out << r.Err;
    const std::string problem = "on-unit hook " + hook + " exited with status 3";
    EXPECT_EQ(Count(r.Err, problem), 1u) << r.Err;
    EXPECT_NE(r.Err.find("unit F on " + dev.PortPath() + ": " + problem + "\n"), std::string::npos) << r.Err;

    const auto records = Records(f.Report());
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0]["result"], "failed");
    EXPECT_EQ(records[1]["result"], "ok");
    EXPECT_EQ(records[2]["result"], "ok");
    EXPECT_FALSE(records[0].contains("hookProblems"));
    EXPECT_EQ(records[1]["hookProblems"],
              json::parse(R"([{"unit":"F","port":")" + dev.PortPath() + R"(","result":"failed","problem":")" +
                          problem + R"("}])"));
    EXPECT_FALSE(records[2].contains("hookProblems"));

    // Each hook got its record as the report holds it, byte for byte, and the unit's result.
    const std::string args = " args=" + log.string() + " --copies 2\n";
    std::istringstream lines(ReadFile(f.Report()));
    std::string expected;
    for (std::string line; std::getline(lines, line);)
        expected += line + "\nVANTREL_RESULT=" + json::parse(line)["result"].get<std::string>() + args;
    EXPECT_EQ(ReadFile(log), expected);
}

// Ctrl+C while a hook runs: the hook is in a group of its own, which one signal asks to end (SIGTERM, then
// SIGKILL after a short grace) while the run goes on to its end (130); a second signal ends the tool at once
// and the hook's group with it. Either way no process of the hook is left.
TEST(CliBatchRecords, AStopSignalDuringAHookEndsTheHookAndWhatItStarted) {
    const struct {
        const char* Name;
        const char* Trap; // the hook's answer to SIGTERM
        int Signals;
        int Status;
    } cases[] = {
        {"one signal", "", 1, cli::kExitCancelled},
        {"one signal, the hook holds on", "trap 'echo > \"$0.term\"' TERM\n", 1, cli::kExitCancelled},
        // SIGTERM, so that the end by the signal itself (143) is told from a run that ended (130).
        {"two signals", "trap 'echo > \"$0.term\"' TERM\n", 2, 128 + SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TBatchFolder f;
        devsim::TSimDevice dev(UnitState());
        dev.Start();
        const std::string hook =
            Script(f.App.Path(), "label",
                   std::string(c.Trap) +
                       "echo $$ >> \"$0.pids\"\nsleep 600 &\necho $! >> \"$0.pids\"\necho > \"$0.started\"\n"
                       "while :; do sleep 1; done\n");
        const auto args = f.Args(f.CountingPlan(2), {"--upload", "eeprom", "--next", "at-once", "--port",
                                                     dev.PortPath(), "--on-unit", hook});
        {
            clitest::TChild child(args, f.App.Path());
            ASSERT_TRUE(testsupport::WaitFor([&] { return fs::exists(hook + ".started"); })) << child.Err();
            child.Signal(c.Signals == 2 ? SIGTERM : SIGINT);
            if (c.Signals == 2) {
                // The first has reached the hook; the second ends the tool.
                ASSERT_TRUE(testsupport::WaitFor([&] { return fs::exists(hook + ".term"); })) << child.Err();
                child.Signal(SIGTERM);
            }
            EXPECT_EQ(child.Wait(), c.Status) << child.Out() << child.Err();
            if (c.Signals == 1) {
                EXPECT_NE(child.Err().find("unit U1 on " + dev.PortPath() + ": on-unit hook " + hook +
                                           " was stopped: the run was cancelled\n"),
                          std::string::npos)
                    << child.Err();
            }
        }
        const auto pids = testsupport::PidsIn(hook + ".pids");
        EXPECT_EQ(pids.size(), 2u);
        for (const pid_t pid : pids) {
            EXPECT_TRUE(testsupport::WaitFor([pid] { return testsupport::ProcessGone(pid); }))
                << "process " << pid << " of the hook outlived the run";
        }
        const auto records = Records(f.Report());
        // The unit's record; after one signal the run ends as it does, and its closing record (no unit) holds
        // the stopped hook of the last unit. The second signal ends the tool before it can write one.
        ASSERT_EQ(records.size(), c.Signals == 1 ? 2u : 1u);
        EXPECT_EQ(records[0]["result"], "ok");
        if (c.Signals == 1) {
            EXPECT_FALSE(records[1].contains("unit"));
            EXPECT_EQ(records[1]["hookProblems"][0]["unit"], "U1");
        }
        EXPECT_EQ(Count(dev.Received(), VolumeCommand(2)), 0u);
    }
}

TEST(CliBatchRecords, WhoAndTheHookAreCheckedBeforeAnyUnit) {
    TBatchFolder f;
    devsim::TSimDevice dev(UnitState());
    dev.Start();
    const std::string notExecutable = f.Plan("unit\nA\n", "label.csv").string();
    const struct {
        std::vector<std::string> Args;
        std::string Err; // the first line of stderr
        bool Usage;      // followed by the usage text
    } cases[] = {
        {{"--operator", ""}, "vantrel-cli: --operator needs a name", true},
        {{"--station="}, "vantrel-cli: --station needs a name", true},
        {{"--on-unit", " \t "}, "vantrel-cli: --on-unit needs a command", true},
        {{"--operator", "Jo\nSmith"},
         "vantrel-cli: --operator Jo\\x0ASmith: a name must not hold a control character; no unit was "
         "touched",
         false},
        {{"--station", "L\x1b[2J"},
         "vantrel-cli: --station L\\x1B[2J: a name must not hold a control character; no unit was touched",
         false},
        {{"--on-unit", "/nonexistent/label --copies 2"},
         "on-unit hook /nonexistent/label: no such program, or it cannot be run",
         false},
        {{"--on-unit", notExecutable},
         "on-unit hook " + notExecutable + ": no such program, or it cannot be run",
         false},
        {{"--on-unit", "vantrel-no-such-label-printer"},
         "on-unit hook vantrel-no-such-label-printer: no program of that name on PATH, or it cannot be run",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Args));
        std::vector<std::string> args{"--next", "at-once", "--port", dev.PortPath()};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        const auto r = RunCli(f.Args(f.CountingPlan(1), args));
        EXPECT_EQ(r.Status, 2);
        ASSERT_FALSE(r.ErrLines().empty());
        EXPECT_EQ(r.ErrLines().front(), c.Err) << r.Err;
        if (c.Usage)
            EXPECT_EQ(r.ErrLines().at(1).rfind("usage: vantrel-cli batch ", 0), 0u) << r.Err;
        else
            EXPECT_NE(r.Err.find("; no unit was touched\n"), std::string::npos) << r.Err;
        EXPECT_FALSE(fs::exists(f.Report()));
    }
    EXPECT_EQ(dev.Received(), "");

    const production::TRunSetup options =
        cli::ParseBatchArgs(cli::TCliOptions{},
                            {"plan.csv", "--image", "golden.bin", "--operator=Jo", "--station", "Line 7",
                             "--on-unit=/usr/local/bin/label --queue line7"})
            .Setup;
    EXPECT_EQ(options.Operator, "Jo");
    EXPECT_EQ(options.Station, "Line 7");
    EXPECT_EQ(options.OnUnit, "/usr/local/bin/label --queue line7");
}

} // namespace
