// vantrel-cli batch through the built executable against simulated devices on pseudo-terminals of each
// test's own: units spread over one and three ports, devices that come and go on one link, a failing unit
// with retries, a kill part way and a rerun, an interrupt mid-unit, and the plans that are refused up front.

#include "cli/Batch.h"

#include "BatchFixture.h"
#include "CliProcess.h"
#include "cli/CliApp.h"
#include "devsim/SimDevice.h"
#include "tests/support/Wait.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using clitest::ReadFile;
using clitest::RunCli;
using clitest::TAppDir;
using clitest::TChild;
using clitest::WriteFile;
using testsupport::WaitFor;
using json = nlohmann::json;
using namespace batchtest;

TEST(CliBatch, EveryUnitIsProgrammedOnceOnOneAndOnThreePorts) {
    for (int portCount : {1, 3}) {
        SCOPED_TRACE(std::to_string(portCount) + " ports");
        TBatchFolder f;
        std::vector<std::unique_ptr<devsim::TSimDevice>> devices;
        std::vector<std::string> args{"--upload", "eeprom", "--verify", "--next", "at-once"};
        std::map<std::string, devsim::TSimDevice*> byPort;
        for (int k = 0; k < portCount; ++k) {
            devices.push_back(std::make_unique<devsim::TSimDevice>(UnitState()));
            devices.back()->Start();
            args.insert(args.end(), {"--port", devices.back()->PortPath()});
            byPort[devices.back()->PortPath()] = devices.back().get();
        }
        const int units = 7;
        auto r = RunCli(f.Args(f.CountingPlan(units), args));
        EXPECT_EQ(r.Status, 0) << r.Out << r.Err;

        const auto records = Records(f.Report());
        ASSERT_EQ(records.size(), static_cast<std::size_t>(units));
        std::set<std::string> done;
        std::map<std::string, const json*> lastOnPort;
        for (const json& record : records) {
            const std::string unit = record["unit"];
            const int k = std::stoi(unit.substr(1));
            EXPECT_TRUE(done.insert(unit).second) << unit << " reported twice";
            EXPECT_EQ(record["result"], "ok") << record.dump();
            EXPECT_EQ(record["row"], k);
            EXPECT_EQ(record["identity"], kUnitDevice);
            EXPECT_EQ(record["values"],
                      json::parse(R"([{"name":"Volume","text":")" + std::to_string(k) + R"(","sent":")" +
                                  std::to_string(k) + R"("},{"name":"Greeting","text":"Unit )" +
                                  std::to_string(k) + R"(","sent":"Unit )" + std::to_string(k) + R"("}])"));
            EXPECT_EQ(record["verify"]["differ"], 0);
            EXPECT_TRUE(record["verify"]["completed"]);
            EXPECT_EQ(record["attempts"], 1);
            EXPECT_EQ(record["log"].front(), "Detected: Model A");
            EXPECT_EQ(record["log"].back(), "Verify: 3 parameters match, 0 differ.");
            // Programmed on the port it names, and on no other.
            for (const auto& [port, device] : byPort)
                EXPECT_EQ(Count(device->Received(), VolumeCommand(k)), port == record["port"] ? 1u : 0u)
                    << unit;
            EXPECT_NE(r.Out.find("unit " + unit + " on " + record["port"].get<std::string>() + ": ok in "),
                      std::string::npos);
            lastOnPort[record["port"]] = &record;
        }
        // Each device holds the values of the last unit programmed on it.
        for (const auto& [port, record] : lastOnPort) {
            const devsim::TState state = byPort[port]->State();
            const std::string unit = (*record)["unit"];
            EXPECT_EQ(state.EepromInts.at(kVolume), unit.substr(1));
            EXPECT_EQ(Greeting(state), "Unit " + unit.substr(1));
        }
        EXPECT_NE(r.Out.find("Batch: 7 programmed, 0 failed, 0 skipped, 0 not done; "), std::string::npos)
            << r.Out;

        // A second run finds every unit done and says so.
        auto again = RunCli(f.Args(f.Report().parent_path() / "plan.csv", args));
        EXPECT_EQ(again.Status, 0) << again.Err;
        EXPECT_EQ(again.OutLines().front(),
                  "7 units already reported ok in " + f.Report().string() + ": skipped");
        EXPECT_EQ(Records(f.Report()).size(), static_cast<std::size_t>(units));
        for (auto& device : devices)
            device->ClearReceived();
    }
}

TEST(CliBatch, PlanCellsAreEncodedWithTheDeviceTextEncoding) {
    // The plan is the terminal's UTF-8; the device gets the chosen code page's bytes, one per letter, and a
    // character the code page cannot hold refuses the plan before any device is touched.
    TBatchFolder f;
    devsim::TSimDevice device(UnitState());
    device.Start();
    const auto args = [&](const fs::path& plan) {
        std::vector<std::string> a{"--app-dir",  f.App.Path().string(),
                                   "--encoding", "Windows-1251",
                                   "batch",      plan.string(),
                                   "--image",    f.Image,
                                   "--upload",   "eeprom",
                                   "--next",     "at-once",
                                   "--port",     device.PortPath()};
        return a;
    };
    auto r = RunCli(args(f.Plan("unit,Greeting\r\nC1,\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\r\n")));
    EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
    EXPECT_EQ(Greeting(device.State()), "\xCF\xF0\xE8\xE2\xE5\xF2");

    device.ClearReceived();
    r = RunCli(args(f.Plan("unit,Greeting\r\nC2,caf\xC3\xA9\r\n", "refused.csv")));
    EXPECT_EQ(r.Status, 2) << r.Out << r.Err;
    EXPECT_NE(r.Err.find("Windows-1251"), std::string::npos) << r.Err;
    EXPECT_EQ(device.Received(), "");
}

TEST(CliBatch, CounterWithoutAPlanCountsUpPerUnit) {
    TBatchFolder f;
    devsim::TSimDevice dev(UnitState());
    dev.Start();
    const fs::path report = f.App.Path() / "line7.jsonl";
    auto r = RunCli({"--app-dir", f.App.Path().string(), "--set", "Greeting=SN-0098+", "batch", "--count",
                     "3", "--image", f.Image, "--upload", "eeprom", "--next", "at-once", "--report",
                     report.string(), "--port", dev.PortPath(), "--set", "Volume=9"});
    EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
    const auto records = Records(report);
    ASSERT_EQ(records.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(records[k]["unit"], std::to_string(k + 1));
        EXPECT_EQ(records[k]["values"][0]["sent"],
                  (std::vector<std::string>{"SN-0098", "SN-0099", "SN-0100"}[k]));
        EXPECT_EQ(records[k]["values"][1]["sent"], "9");
    }
    EXPECT_EQ(Greeting(dev.State()), "SN-0100");
}

// Replaces the link atomically, as udev does for a stable port name.
void PointLink(const fs::path& link, const std::string& target) {
    const fs::path next = link.string() + ".next";
    fs::remove(next);
    fs::create_symlink(target, next);
    fs::rename(next, link);
}

TEST(CliBatch, NextWaitFollowsUnitsThatComeAndGoOnOneLink) {
    TBatchFolder f;
    devsim::TSimDevice dev(UnitState());
    dev.Start();
    const fs::path link = f.App.Path() / "jig1";
    PointLink(link, dev.PortPath());
    TChild child(f.Args(f.CountingPlan(3), {"--upload", "eeprom", "--port", link.string()}), f.App.Path());
    const std::string waiting = "waiting for the next unit on " + link.string() + "\n";

    // Unit 1 on the first device; the worker then waits for it to go.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(f.Report()) && Records(f.Report()).size() == 1; }))
        << child.Err();
    const devsim::TState first = dev.State();
    EXPECT_EQ(Greeting(first), "Unit 1");

    // Gone by vanishing: the link dangles, as a stable name does when its adapter is unplugged (and the old
    // pseudo-terminal's number, free once the device stops, may go to another test's device), and the device
    // stops; then a fresh unit starts and the link comes back.
    PointLink(link, (f.App.Path() / "unplugged").string());
    dev.Stop();
    ASSERT_TRUE(WaitFor([&] { return Count(child.Err(), waiting) == 1; })) << child.Err();
    EXPECT_EQ(Records(f.Report()).size(), 1u);
    dev.SetState(UnitState());
    dev.Start();
    PointLink(link, dev.PortPath());
    ASSERT_TRUE(WaitFor([&] { return Records(f.Report()).size() == 2; })) << child.Err();
    EXPECT_EQ(Greeting(dev.State()), "Unit 2");
    EXPECT_EQ(dev.State().EepromInts.at(kVolume), "2");

    // Gone by silence: the unit stops answering "ATI", then a unit answers again.
    dev.SetFaults([] {
        devsim::TFaults faults;
        faults.Silent = true;
        return faults;
    }());
    ASSERT_TRUE(WaitFor([&] { return Count(child.Err(), waiting) == 2; })) << child.Err();
    dev.SetState(UnitState());
    dev.SetFaults({});
    EXPECT_EQ(child.Wait(), 0) << child.Out() << child.Err();
    EXPECT_EQ(Greeting(dev.State()), "Unit 3");

    const auto records = Records(f.Report());
    ASSERT_EQ(records.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(records[k]["unit"], "U" + std::to_string(k + 1));
        EXPECT_EQ(records[k]["result"], "ok");
        EXPECT_EQ(records[k]["port"], link.string());
    }
    // No unit is left, so the worker does not wait for a fourth.
    EXPECT_EQ(Count(child.Err(), waiting), 2u) << child.Err();
}

TEST(CliBatch, AFailingUnitIsRetriedThenMarkedFailedAndTheNextGoesOn) {
    TBatchFolder f;
    devsim::TSimDevice dev(UnitState());
    dev.SetFaults([] {
        devsim::TFaults faults;
        faults.BadChecksumPacket = 1; // a file of a whole packet or more gets a wrong checksum
        return faults;
    }());
    dev.Start();
    WriteFile(f.App.Path() / "long.wav", std::string(100, 'L'));
    WriteFile(f.App.Path() / "short.wav", std::string(10, 'S'));
    const fs::path plan = f.Plan("unit,Volume,welcome\nF,3,long.wav\nG,4,short.wav\n");
    auto r = RunCli(f.Args(plan, {"--retries", "2", "--next", "at-once", "--port", dev.PortPath()}));
    EXPECT_EQ(r.Status, 1) << r.Out << r.Err;

    const auto records = Records(f.Report());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["unit"], "F");
    EXPECT_EQ(records[0]["result"], "failed");
    EXPECT_EQ(records[0]["attempts"], 3);
    EXPECT_EQ(records[0]["files"], json::parse(R"([{"slot":"Welcome","path":")" +
                                               (f.App.Path() / "long.wav").string() + R"("}])"));
    const std::string log = records[0]["log"].dump();
    EXPECT_EQ(Count(log, "Packet [1] checksum error:"), 3u) << log;
    EXPECT_EQ(Count(log, "Retry "), 2u) << log;
    EXPECT_NE(log.find("Retry 2 of 2 ..."), std::string::npos) << log;
    EXPECT_EQ(records[1]["unit"], "G");
    EXPECT_EQ(records[1]["result"], "ok");
    EXPECT_EQ(records[1]["attempts"], 1);
    EXPECT_EQ(dev.State().Files.at(4096), std::string(10, 'S'));

    const auto out = r.OutLines();
    ASSERT_EQ(out.size(), 3u) << r.Out;
    EXPECT_EQ(out[0].rfind("unit F on " + dev.PortPath() + ": failed in ", 0), 0u) << out[0];
    EXPECT_EQ(out[1].rfind("unit G on " + dev.PortPath() + ": ok in ", 0), 0u) << out[1];
    EXPECT_EQ(out[2].rfind("Batch: 1 programmed, 1 failed, 0 skipped, 0 not done; ", 0), 0u) << out[2];
    // Why the unit failed is on stderr at once, its first failure line; the unit that passed has none.
    EXPECT_EQ(Count(r.Err, "unit F on " + dev.PortPath() + ": Packet [1] checksum error:"), 1u) << r.Err;
    EXPECT_EQ(Count(r.Err, "unit G on "), 0u) << r.Err;
}

TEST(CliBatch, APortWithoutAUnitLeavesTheUnitsToTheOthers) {
    TBatchFolder f;
    devsim::TSimDevice dev(UnitState());
    dev.Start();
    const std::string missing = (f.App.Path() / "no-such-port").string();
    auto r = RunCli(f.Args(f.CountingPlan(3), {"--upload", "eeprom", "--next", "at-once", "--port", missing,
                                               "--port", dev.PortPath()}));
    EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
    const auto records = Records(f.Report());
    ASSERT_EQ(records.size(), 3u);
    for (const json& record : records) {
        EXPECT_EQ(record["port"], dev.PortPath());
        EXPECT_EQ(record["result"], "ok");
    }

    // Alone, the port takes no unit: none is done, none recorded, and it says why.
    fs::remove(f.Report());
    auto alone =
        RunCli(f.Args(f.CountingPlan(3), {"--upload", "eeprom", "--next", "at-once", "--port", missing}));
    EXPECT_EQ(alone.Status, 1);
    EXPECT_NE(alone.Err.find(missing +
                             ": no unit answers (Detected: Unable to open com port (win error code: 2)); "
                             "this port takes no further units\n"),
              std::string::npos)
        << alone.Err;
    // The advice on the port comes once for the unit, though it was tried twice before the port gave up.
    EXPECT_EQ(Count(alone.Err, missing + ": Hint: "), 1u) << alone.Err;
    EXPECT_EQ(alone.OutLines().back().rfind("Batch: 0 programmed, 0 failed, 0 skipped, 3 not done; ", 0), 0u)
        << alone.Out;
    EXPECT_EQ(ReadFile(f.Report()), "");
}

TEST(CliBatch, KilledPartWayThenRunAgainLosesAndDoublesNoRecord) {
    TBatchFolder f;
    devsim::TSimDevice dev(UnitState());
    dev.Start();
    const fs::path plan = f.CountingPlan(5);
    const auto args = f.Args(plan, {"--upload", "eeprom", "--next", "at-once", "--port", dev.PortPath()});
    std::string before;
    {
        TChild child(args, f.App.Path());
        ASSERT_TRUE(WaitFor([&] { return fs::exists(f.Report()) && Records(f.Report()).size() >= 2; }));
        child.Signal(SIGKILL);
        EXPECT_EQ(child.Wait(), 128 + SIGKILL);
        before = ReadFile(f.Report());
    }
    const std::size_t kept = Records(f.Report()).size();
    ASSERT_LT(kept, 5u);

    auto r = RunCli(args);
    EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
    EXPECT_EQ(r.OutLines().front(),
              std::to_string(kept) + " units already reported ok in " + f.Report().string() + ": skipped");
    const std::string after = ReadFile(f.Report());
    EXPECT_EQ(after.substr(0, before.size()), before);
    std::map<std::string, int> ok;
    for (const json& record : Records(f.Report()))
        if (record["result"] == "ok")
            ++ok[record["unit"]];
    EXPECT_EQ(ok, (std::map<std::string, int>{{"U1", 1}, {"U2", 1}, {"U3", 1}, {"U4", 1}, {"U5", 1}}));
    EXPECT_EQ(Records(f.Report()).size(), 5u);
}

TEST(CliBatch, ARecordCutShortByAPowerCutIsKeptAndPassedOver) {
    TBatchFolder f;
    devsim::TSimDevice dev(UnitState());
    dev.Start();
    const std::string earlier =
        R"({"unit":"U1","result":"ok"})"
        "\n"
        R"({"time":"2026-12-24T10:00:00.000Z","port":"/dev/ttyUSB0","row":2,"unit":"U2","ide)";
    WriteFile(f.Report(), earlier);
    auto r = RunCli(
        f.Args(f.CountingPlan(2), {"--upload", "eeprom", "--next", "at-once", "--port", dev.PortPath()}));
    EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
    const std::string report = ReadFile(f.Report());
    ASSERT_EQ(report.substr(0, earlier.size() + 1), earlier + "\n");
    const json added = json::parse(report.substr(earlier.size() + 1));
    EXPECT_EQ(added["unit"], "U2");
    EXPECT_EQ(added["result"], "ok");
    EXPECT_EQ(Count(dev.Received(), VolumeCommand(1)), 0u);
}

// Ctrl+C, and as well SIGHUP (the SSH session of the line PC dropped) and SIGTERM: the unit in progress ends
// at its next wait, its record is written, and the run ends with 130.
TEST(CliBatch, InterruptEndsTheUnitAtItsNextWaitAndRecordsItCancelled) {
    for (const int signal : {SIGHUP, SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        TBatchFolder f;
        devsim::TSimDevice dev(UnitState());
        dev.SetFaults([] {
            devsim::TFaults faults;
            faults.BaudRate = 9600; // an 8 KiB file takes about 9 s
            return faults;
        }());
        dev.Start();
        WriteFile(f.App.Path() / "long.wav", std::string(8192, 'L'));
        const fs::path plan = f.Plan("unit,Volume,Welcome\nA,1,long.wav\nB,2,long.wav\n");
        // The cancelled unit's hook still runs, told so (a cancel ends only a hook that runs when it comes).
        const fs::path hook = f.App.Path() / "label";
        const fs::path told = f.App.Path() / "told.txt";
        WriteFile(hook, "#!/bin/sh\nsleep 1\necho \"$VANTREL_RESULT\" >> \"" + told.string() + "\"\n");
        fs::permissions(hook, fs::perms::owner_all);
        const auto args =
            f.Args(plan, {"--next", "at-once", "--port", dev.PortPath(), "--on-unit", hook.string()});
        {
            TChild child(args, f.App.Path());
            ASSERT_TRUE(WaitFor([&] { return dev.Received().find("AT+WRPAKET=8192") != std::string::npos; }));
            child.Signal(signal);
            EXPECT_EQ(child.Wait(), cli::kExitCancelled) << child.Out() << child.Err();
            const auto out =
                clitest::TRunResult{.Status = 0, .TimedOut = false, .Out = child.Out(), .Err = ""}.OutLines();
            ASSERT_EQ(out.size(), 2u) << child.Out();
            EXPECT_EQ(out[0].rfind("unit A on " + dev.PortPath() + ": cancelled in ", 0), 0u) << out[0];
            EXPECT_EQ(out[1].rfind("Batch: 0 programmed, 0 failed, 0 skipped, 2 not done (1 cancelled); ", 0),
                      0u)
                << out[1];
        }
        const auto records = Records(f.Report());
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0]["unit"], "A");
        EXPECT_EQ(records[0]["result"], "cancelled");
        EXPECT_EQ(records[0]["log"].back(), "Cancelled by operator.");
        EXPECT_EQ(Count(dev.Received(), "AT+WRPAKET="), 1u); // no further file, no further unit
        EXPECT_EQ(ReadFile(told), "cancelled\n");
        if (signal != SIGINT)
            continue;

        // The port was left closed and the device idle: a run without the signal does both units.
        dev.SetFaults({});
        auto r = RunCli(args);
        EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
        const auto all = Records(f.Report());
        ASSERT_EQ(all.size(), 3u);
        EXPECT_EQ(all[1]["result"], "ok");
        EXPECT_EQ(all[2]["result"], "ok");
        EXPECT_EQ(dev.State().Files.at(4096), std::string(8192, 'L'));
    }
}

TEST(CliBatch, TerminateWhileWaitingForAUnitEndsWithoutARecord) {
    TBatchFolder f;
    const std::string jig = (f.App.Path() / "jig-without-unit").string();
    TChild child(f.Args(f.CountingPlan(2), {"--upload", "eeprom", "--port", jig}), f.App.Path());
    ASSERT_TRUE(WaitFor([&] {
        return child.Err().find("waiting for the next unit on " + jig + "\n") != std::string::npos;
    })) << child.Err();
    child.Signal(SIGTERM);
    EXPECT_EQ(child.Wait(), cli::kExitCancelled) << child.Err();
    EXPECT_EQ(child.Out().rfind("Batch: 0 programmed, 0 failed, 0 skipped, 2 not done; ", 0), 0u)
        << child.Out();
    EXPECT_EQ(ReadFile(f.Report()), "");
}

TEST(CliBatch, BadPlansAreRefusedBeforeAnyDeviceIsTouched) {
    struct TCase {
        const char* Plan;
        std::string Expected; // a line of stderr; DIR stands for the application folder
        std::vector<std::string> More = {};
    };
    const TCase cases[] = {
        {"unit,Bogus\nA,1\n", "plan.csv, line 1, column 2 (Bogus): no parameter or user file slot of the "
                              "image's map has this name"},
        {"unit,Language\nA,Klingon\n",
         "plan.csv, line 2, column 2 (Language): Parameter \"Language\" has no label "
         "\"Klingon\"; its labels: \"English\", \"German\""},
        {"unit,Volume\nA,31\nB,32\n",
         "plan.csv, line 3, column 2 (Volume): Value out of range! Volume takes 0 to "
         "31, got 32"},
        {"Volume\n-1\n",
         "plan.csv, line 2, column 1 (Volume): Value out of range! Volume takes 0 to 31, got -1"},
        {"volume\nloud\n", "plan.csv, line 2, column 1 (volume): 'loud' is not a valid integer value"},
        {"unit,Welcome\nA,none.wav\n", "plan.csv, line 2, column 2 (Welcome): the file \"DIR/none.wav\" does "
                                       "not exist or is no regular file"},
        {"unit,Volume\nA,1,2\n",
         "plan.csv, line 2, column 3: a row with more cells (3) than the header has columns (2)"},
        {"unit,Volume\nA\n",
         "plan.csv, line 2, column 1: a row with fewer cells (1) than the header has columns (2)"},
        {"unit,Volume\nA,1\nB,2\nA,3\n", "plan.csv, line 4: unit \"A\" is planned twice"},
        {"unit,Volume\n2,1\n,2\n", "plan.csv, line 3: unit \"2\" is planned twice"},
        {"Volume,VOLUME\n1,2\n",
         "plan.csv, line 1, column 2 (VOLUME): a second column for the same parameter"},
        {"unit,Volume\nA,\"1\n", "plan.csv, line 2, column 2: a quoted field that is never closed"},
        {"unit,Greeting\nA,12345678901234567\n",
         "plan.csv, line 2, column 2 (Greeting): Greeting holds 16 bytes, "
         "got 17 (\"12345678901234567\"): the rest would be cut off"},
        {"unit,Greeting\nA,\"two\nlines\"\n",
         "plan.csv, line 2, column 2 (Greeting): a cell must not hold a line "
         "break"},
        {"unit,Volume\n", "plan.csv: the plan has a header line but no units"},
        {"", "plan.csv: the plan is empty: it needs a header line and a line per unit"},
        {"unit,Welcome\nA,short.wav\n",
         "vantrel-cli: the plan assigns user files, which --upload eeprom does not send; use --upload all",
         {"--upload", "eeprom"}},
        {"unit,Volume\nA,1\n", "--set Volume=x: 'x' is not a valid integer value", {"--set", "Volume=x"}},
    };
    TBatchFolder f;
    WriteFile(f.App.Path() / "short.wav", "S");
    devsim::TSimDevice dev(UnitState());
    dev.Start();
    for (const auto& c : cases) {
        f.Plan(c.Plan);
        std::vector<std::string> args{
            "--app-dir", f.App.Path().string(), "batch", "plan.csv", "--image", f.Image, "--next", "at-once",
            "--port",    dev.PortPath()};
        args.insert(args.end(), c.More.begin(), c.More.end());
        auto r = RunCli(args, f.App.Path());
        std::string expected = c.Expected;
        if (auto at = expected.find("DIR"); at != std::string::npos)
            expected.replace(at, 3, f.App.Path().string());
        EXPECT_EQ(r.Status, 2) << c.Plan;
        EXPECT_NE(r.Err.find(expected + "\n"), std::string::npos) << c.Plan << "\n" << r.Err;
        EXPECT_EQ(r.Out, "") << c.Plan;
        EXPECT_FALSE(fs::exists(f.Report())) << c.Plan;
    }
    for (const std::string plan : {"missing.csv", "Device"}) {
        auto r = RunCli(
            {"--app-dir", f.App.Path().string(), "batch", plan, "--image", f.Image, "--port", dev.PortPath()},
            f.App.Path());
        EXPECT_EQ(r.Status, 2) << plan;
        EXPECT_EQ(r.Err.rfind("Cannot open \"" + (f.App.Path() / plan).string() + "\": ", 0), 0u) << r.Err;
    }
    EXPECT_EQ(dev.Received(), "");
}

TEST(CliBatch, UsageErrors) {
    TBatchFolder f;
    const std::string dir = f.App.Path().string();
    const fs::path plan = f.CountingPlan(1);
    struct TCase {
        std::vector<std::string> Args;
        std::string Expected;
    };
    const TCase cases[] = {
        {{"batch", plan.string()}, "batch needs --image IMAGE"},
        {{"batch", "--image", f.Image}, "batch takes a plan file or --count N, one of them"},
        {{"batch", plan.string(), "--count", "2", "--image", f.Image},
         "batch takes a plan file or --count N, one of them"},
        {{"batch", "--count", "2", "--image", f.Image}, "batch --count needs --report FILE"},
        {{"batch", "--count", "0", "--image", f.Image, "--report", "r"}, "--count needs at least 1"},
        {{"batch", plan.string(), "--image", f.Image, "--port", "/dev/a", "--port=/dev/a"},
         "--port /dev/a is given twice: one worker per port"},
        {{"--port", "/dev/a", "batch", plan.string(), "--image", f.Image, "--port", "/dev/a"},
         "--port /dev/a is given twice: one worker per port"},
        {{"batch", plan.string(), "--image", f.Image, "--next", "later"},
         "--next takes wait or at-once, got later"},
        {{"batch", plan.string(), "--image", f.Image, "--upload", "files"},
         "--upload takes all, eeprom or flash, got files"},
        {{"batch", plan.string(), "--image", f.Image, "--retries", "-1"},
         "--retries needs a whole number, got \"-1\""},
        {{"--trace", "t", "batch", plan.string(), "--image", f.Image},
         "--trace applies to one port; batch does not "
         "take it"},
        {{"batch", plan.string(), "other.csv", "--image", f.Image},
         "batch takes one plan file, got 2 arguments"},
        {{"batch", plan.string(), "--image", f.Image, "--bogus"}, "unknown option --bogus"},
        {{"batch", plan.string(), "--image", f.Image, "--set", "Volume"},
         "--set needs NAME=TEXT, got \"Volume\""},
        {{"batch", plan.string(), "--image", f.Image, "--set", "Greeting=a\nb"},
         "--set text must not hold a line break"},
        {{"batch", plan.string(), "--image", f.Image, "--keep-backups", "3"},
         "--keep-backups N applies to batch --backup only"},
        {{"batch", plan.string(), "--image", f.Image, "--backup", "--keep-backups=0"},
         "--keep-backups takes a number from 1 to 100000, got \"0\""},
    };
    // A report that is no regular file cannot be resumed from, and is refused before any device is touched.
    auto device =
        RunCli({"--app-dir", dir, "batch", plan.string(), "--image", f.Image, "--report", "/dev/zero"});
    EXPECT_EQ(device.Status, 2);
    EXPECT_EQ(
        device.Err,
        "Cannot write the report to \"/dev/zero\": a character device, not a regular file\nvantrel-cli: "
        "the report cannot be used; no unit was touched\n");
    for (const auto& c : cases) {
        std::vector<std::string> args{"--app-dir", dir};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        auto r = RunCli(args);
        EXPECT_EQ(r.Status, 2) << c.Expected;
        EXPECT_EQ(r.Err.rfind("vantrel-cli: " + c.Expected + "\nusage: vantrel-cli batch ", 0), 0u) << r.Err;
    }
    auto help = RunCli({"batch", "--help"});
    EXPECT_EQ(help.Status, 0);
    EXPECT_EQ(help.Out, cli::BatchUsageText());
}

TEST(CliBatch, ChangedSendsOnlyWhatDiffersFromTheUnit) {
    // A returned unit: it already holds U1's values but the Volume the plan now asks for.
    TBatchFolder f;
    devsim::TSimDevice dev(UnitState());
    dev.Start();
    auto first =
        RunCli(f.Args(f.CountingPlan(1), {"--upload", "eeprom", "--next", "at-once", "--port", dev.PortPath(),
                                          "--report", (f.App.Path() / "first.jsonl").string()}));
    ASSERT_EQ(first.Status, 0) << first.Out << first.Err;
    const std::size_t written = Count(dev.Received(), "AT+WR_");
    ASSERT_GE(written, 2u);
    dev.ClearReceived();

    const fs::path plan = f.Plan("unit,Volume,Greeting\r\nU1,5,Unit 1\r\n", "rework.csv");
    auto r = RunCli(f.Args(plan, {"--upload", "eeprom", "--changed", "--verify", "--next", "at-once",
                                  "--port", dev.PortPath()}));
    ASSERT_EQ(r.Status, 0) << r.Out << r.Err;
    EXPECT_EQ(Count(dev.Received(), "AT+WR_"), 1u) << dev.Received();
    EXPECT_NE(dev.Received().find(VolumeCommand(5)), std::string::npos) << dev.Received();
    EXPECT_EQ(Greeting(dev.State()), "Unit 1");
    const auto records = Records(f.App.Path() / "rework.report.jsonl");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["result"], "ok");
    const std::string log = records[0]["log"].dump();
    EXPECT_NE(log.find("Skipped " + std::to_string(written - 1) + " unchanged parameters."),
              std::string::npos)
        << log;
    // The verify reads back what was sent, and only that.
    EXPECT_EQ(records[0]["verify"]["matched"], 1);
    EXPECT_EQ(records[0]["verify"]["differ"], 0);

    // With --backup too, the backup's read serves the compare: each parameter is read once, and only what
    // differs is written.
    dev.ClearReceived();
    const fs::path again = f.Plan("unit,Volume,Greeting\r\nU1,6,Unit 1\r\n", "again.csv");
    auto backed = RunCli(f.Args(again, {"--upload", "eeprom", "--changed", "--backup", "--next", "at-once",
                                        "--port", dev.PortPath()}));
    ASSERT_EQ(backed.Status, 0) << backed.Out << backed.Err;
    EXPECT_EQ(Count(dev.Received(), "AT+RD_INT_EEP=16"), 1u) << dev.Received();
    EXPECT_EQ(Count(dev.Received(), "AT+WR_"), 1u) << dev.Received();
    EXPECT_NE(dev.Received().find(VolumeCommand(6)), std::string::npos) << dev.Received();
    const auto backedRecords = Records(f.App.Path() / "again.report.jsonl");
    ASSERT_EQ(backedRecords.size(), 1u);
    ASSERT_TRUE(backedRecords[0]["backup"].is_string()) << backedRecords[0].dump();
    EXPECT_TRUE(fs::exists(backedRecords[0]["backup"].get<std::string>()));

    // A user file cannot be read back: --changed --upload all sends the unit's file, twice in a row too.
    WriteFile(f.App.Path() / "short.wav", std::string(10, 'S'));
    const fs::path withFile = f.Plan("unit,Volume,Greeting,Welcome\r\nU1,5,Unit 1,short.wav\r\n", "file.csv");
    for (int run = 0; run < 2; ++run) {
        dev.ClearReceived();
        auto again = RunCli(f.Args(
            withFile, {"--upload", "all", "--changed", "--next", "at-once", "--port", dev.PortPath(),
                       "--report", (f.App.Path() / ("file" + std::to_string(run) + ".jsonl")).string()}));
        ASSERT_EQ(again.Status, 0) << again.Out << again.Err;
        EXPECT_EQ(Count(dev.Received(), "AT+WRPAKET=10"), 1u) << run << dev.Received();
        EXPECT_EQ(dev.State().Files.at(4096), std::string(10, 'S'));
    }
}

TEST(CliBatch, BackupSavesEachUnitBeforeItIsWrittenAndAFailedOneIsNotWritten) {
    TBatchFolder f;
    const fs::path folder = f.App.Path() / "Backups" / "Model%20A";
    {
        devsim::TSimDevice dev(UnitState());
        dev.Start();
        // One kept per unit: every unit's backup of this run stays, and each record names a file that is
        // there.
        auto r = RunCli(f.Args(f.CountingPlan(3), {"--upload", "eeprom", "--backup", "--keep-backups", "1",
                                                   "--next", "at-once", "--port", dev.PortPath()}));
        ASSERT_EQ(r.Status, 0) << r.Out << r.Err;
        const auto records = Records(f.Report());
        ASSERT_EQ(records.size(), 3u);
        for (const json& record : records) {
            ASSERT_TRUE(record["backup"].is_string()) << record.dump();
            const fs::path backup = record["backup"].get<std::string>();
            EXPECT_TRUE(fs::exists(backup)) << backup;
            EXPECT_EQ(backup.parent_path(), folder);
            const std::string name = backup.filename().string();
            const std::string end = "-" + record["unit"].get<std::string>() + ".bin";
            ASSERT_GT(name.size(), end.size());
            EXPECT_EQ(name.substr(name.size() - end.size()), end);
            EXPECT_EQ(ReadFile(backup).rfind("TEQ DEVICE IMAGE FILE\r\nunit.map\r\n", 0), 0u);
        }
        EXPECT_NE(records[0]["backup"], records[1]["backup"]);
    }
    // A unit that cannot be read is not written over blind.
    devsim::TSimDevice dev(UnitState());
    devsim::TFaults faults;
    faults.ShortCommand = "AT+RD_STR_AT=";
    dev.SetFaults(faults);
    dev.Start();
    const std::string before = dev.DumpState();
    const fs::path plan = f.Plan("unit,Volume,Greeting\r\nU9,9,Unit 9\r\n", "other.csv");
    auto r = RunCli(f.Args(plan, {"--upload", "all", "--backup", "--keep-backups", "1", "--next", "at-once",
                                  "--port", dev.PortPath()}));
    EXPECT_EQ(r.Status, 1) << r.Out << r.Err;
    const auto records = Records(f.App.Path() / "other.report.jsonl");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["result"], "failed");
    EXPECT_TRUE(records[0]["backup"].is_null());
    EXPECT_EQ(records[0]["log"].back(), "Backup failed: Device communication error!; nothing was uploaded.");
    EXPECT_EQ(dev.Received().find("AT+WR_"), std::string::npos);
    EXPECT_EQ(dev.Received().find("AT+WRPAKET="), std::string::npos);
    EXPECT_EQ(dev.DumpState(), before);
    // Nothing saved, so nothing of the earlier backups was removed either.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3);
}

} // namespace
