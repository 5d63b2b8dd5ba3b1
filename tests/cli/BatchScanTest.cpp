// vantrel-cli batch --ask-unit: unit names as a scanner types them, one line of stdin (a pipe) per unit,
// against simulated devices on pseudo-terminals of each test's own.

#include "BatchFixture.h"
#include "CliProcess.h"
#include "devsim/SimDevice.h"
#include "tests/support/Wait.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using clitest::RunCli;
using clitest::TRunBounds;
using namespace batchtest;

// The lines of stderr that ask for a name or refuse one, in order. A jig that is free at once after the last
// name may ask once more before it finds that stdin has ended, or find that first: `asked` is `expected`,
// or `expected` and one more question.
std::vector<std::string> Asked(const std::string& err) {
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("scan the unit for ", 0) == 0 || line.rfind("not taken: ", 0) == 0)
            lines.push_back(line);
    return lines;
}
testing::AssertionResult AskedAsExpected(std::vector<std::string> asked,
                                         const std::vector<std::string>& expected) {
    if (asked.size() == expected.size() + 1 && asked.back().rfind("scan the unit for ", 0) == 0)
        asked.pop_back();
    if (asked == expected)
        return testing::AssertionSuccess();
    std::string text;
    for (const std::string& line : asked)
        text += line + "\n";
    return testing::AssertionFailure() << "asked:\n" << text;
}

// What the device was sent for Greeting, in order: the texts of its "AT+WR_EEP=32,16" writes.
std::vector<std::string> GreetingsSent(const std::string& received) {
    const std::string command =
        "AT+WR_EEP=" + std::to_string(kGreeting) + "," + std::to_string(kGreetingLength) + "\r\n";
    std::vector<std::string> sent;
    for (auto at = received.find(command); at != std::string::npos; at = received.find(command, at + 1)) {
        const std::string bytes = received.substr(at + command.size(), kGreetingLength);
        sent.push_back(bytes.substr(0, bytes.find('\0')));
    }
    return sent;
}

TEST(CliBatchScan, EachLineNamesAUnitAndIsItsParameterARefusedLineIsToldAndTheNextTaken) {
    TBatchFolder f;
    devsim::TSimDevice dev(UnitState());
    dev.Start();
    const fs::path report = f.App.Path() / "line7.report.jsonl";
    // An earlier run reported U0 ok.
    WriteFile(report, R"({"unit":"U0","result":"ok","row":1})"
                      "\n");
    const std::vector<std::string> args{"--app-dir",    f.App.Path().string(),
                                        "batch",        "--ask-unit",
                                        "--unit-param", "greeting",
                                        "--image",      f.Image,
                                        "--upload",     "eeprom",
                                        "--next",       "at-once",
                                        "--port",       dev.PortPath(),
                                        "--report",     report.string()};
    TRunBounds bounds;
    bounds.TimeoutMs = 120000;
    bounds.Stdin = "U1\r\n"                   // a scanner's line end
                   "bad\x01name\n"            // a control byte
                   "U1\n"                     // the same unit again
                   "U0\n"                     // reported ok by the earlier run
                   "Unit-with-a-long-label\n" // longer than Greeting's 16 bytes
                   "\n"                       // an empty line
                   "U2";                      // the last line needs no line end
    const auto r = RunCli(args, {}, bounds);
    ASSERT_FALSE(r.TimedOut);
    EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
    const std::string port = dev.PortPath();
    const std::string ask = "scan the unit for " + port + ":";
    EXPECT_TRUE(AskedAsExpected(
        Asked(r.Err),
        (std::vector<std::string>{
            ask, ask, "not taken: a unit name must not hold the control character 0x01", ask,
            "not taken: unit \"U1\" is reported ok already", ask,
            "not taken: unit \"U0\" is reported ok already", ask,
            "not taken: Greeting holds 16 bytes, got 22 (\"Unit-with-a-long-label\"): the rest would be "
            "cut off",
            ask, "not taken: a unit needs a name", ask})));
    EXPECT_EQ(GreetingsSent(dev.Received()), (std::vector<std::string>{"U1", "U2"}));
    EXPECT_EQ(Greeting(dev.State()), "U2");
    const auto records = Records(report);
    ASSERT_EQ(records.size(), 3u);
    for (std::size_t k = 1; k < 3; ++k) {
        const std::string unit = "U" + std::to_string(k);
        EXPECT_EQ(records[k]["unit"], unit);
        EXPECT_EQ(records[k]["row"], k);
        EXPECT_EQ(records[k]["result"], "ok");
        EXPECT_EQ(records[k]["values"],
                  json::parse(R"([{"name":"Greeting","text":")" + unit + R"(","sent":")" + unit + R"("}])"));
    }
    EXPECT_NE(r.Out.find("Batch: 2 programmed, 0 failed, 0 skipped, 0 not done; "), std::string::npos)
        << r.Out;

    // --redo takes a unit reported ok again.
    dev.ClearReceived();
    std::vector<std::string> redo = args;
    redo.push_back("--redo");
    bounds.Stdin = "U0\n";
    const auto again = RunCli(redo, {}, bounds);
    EXPECT_EQ(again.Status, 0) << again.Err;
    EXPECT_TRUE(AskedAsExpected(Asked(again.Err), {ask}));
    EXPECT_EQ(GreetingsSent(dev.Received()), std::vector<std::string>{"U0"});
}

TEST(CliBatchScan, APlanOrACountBoundsTheUnitsThatAreNamed) {
    struct TCase {
        const char* What;
        bool Plan;
        std::vector<std::string> More;
        std::string Stdin;
        int Status;
        std::vector<std::string> Programmed; // by name, in order
        std::vector<int> Volumes;            // sent to each of them
        std::string Summary;
        std::size_t Asks; // the least
        bool MayAskAgain; // at once after the last name
    };
    const TCase cases[] = {
        // The name picks its unit of the plan, with that unit's values; the run lasts until stdin ends.
        {"plan",
         true,
         {},
         "U3\nU9\nU1\n",
         1,
         {"U3", "U1"},
         {3, 1},
         "Batch: 2 programmed, 0 failed, 0 skipped, 1 not done",
         3,
         true},
        // A count names that many units and reads no further; the counter counts by the unit's row.
        {"count",
         false,
         {"--count", "2", "--set", "Volume=7+"},
         "A\nB\nC\n",
         0,
         {"A", "B"},
         {7, 8},
         "Batch: 2 programmed, 0 failed, 0 skipped, 0 not done",
         2,
         false},
        // Waiting for each unit to come and go: the end of stdin ends the run while the last unit is still
        // on its jig.
        {"wait",
         false,
         {"--next", "wait", "--set", "Volume=5"},
         "W1\n",
         0,
         {"W1"},
         {5},
         "Batch: 1 programmed, 0 failed, 0 skipped, 0 not done",
         1,
         false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TBatchFolder f;
        devsim::TSimDevice dev(UnitState());
        dev.Start();
        std::vector<std::string> args{"--app-dir", f.App.Path().string(), "batch"};
        if (c.Plan)
            args.push_back(f.CountingPlan(3).string());
        std::vector<std::string> more{"--ask-unit",
                                      "--image",
                                      f.Image,
                                      "--upload",
                                      "eeprom",
                                      "--next",
                                      "at-once",
                                      "--port",
                                      dev.PortPath(),
                                      "--report",
                                      (f.App.Path() / "r.jsonl").string()};
        more.insert(more.end(), c.More.begin(), c.More.end()); // a later --next wins
        args.insert(args.end(), more.begin(), more.end());
        TRunBounds bounds;
        bounds.TimeoutMs = 120000;
        bounds.Stdin = c.Stdin;
        const auto r = RunCli(args, {}, bounds);
        ASSERT_FALSE(r.TimedOut);
        EXPECT_EQ(r.Status, c.Status) << r.Err;
        EXPECT_NE(r.Out.find(c.Summary), std::string::npos) << r.Out;
        const std::size_t asks = Count(r.Err, "scan the unit for ");
        EXPECT_TRUE(asks == c.Asks || (c.MayAskAgain && asks == c.Asks + 1)) << r.Err;
        if (c.Plan) {
            EXPECT_NE(r.Err.find("not taken: unit \"U9\" is not in the plan"), std::string::npos) << r.Err;
        }
        const auto records = Records(f.App.Path() / "r.jsonl");
        ASSERT_EQ(records.size(), c.Programmed.size());
        std::string sent;
        for (int volume : c.Volumes)
            sent += VolumeCommand(volume);
        std::string received;
        for (auto at = dev.Received().find("AT+WR_INT_EEP="); at != std::string::npos;
             at = dev.Received().find("AT+WR_INT_EEP=", at + 1))
            received += dev.Received().substr(at, dev.Received().find('\n', at) + 1 - at);
        EXPECT_EQ(received, sent);
        for (std::size_t k = 0; k < records.size(); ++k) {
            EXPECT_EQ(records[k]["unit"], c.Programmed[k]);
            EXPECT_EQ(records[k]["result"], "ok");
        }
    }
}

TEST(CliBatchScan, AnInterruptWhileANameIsAwaitedEndsTheRun) {
    TBatchFolder f;
    devsim::TSimDevice dev(UnitState());
    dev.Start();
    int in[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    const fs::path report = f.App.Path() / "r.jsonl";
    TChild child({"--app-dir", f.App.Path().string(), "batch", "--ask-unit", "--image", f.Image, "--upload",
                  "eeprom", "--next", "at-once", "--port", dev.PortPath(), "--report", report.string()},
                 f.App.Path(), in[0]);
    ::close(in[0]);
    ASSERT_EQ(::write(in[1], "U1\n", 3), 3);
    // The unit is programmed, and the jig asks for the next name; stdin stays open.
    ASSERT_TRUE(WaitFor([&] {
        return Count(child.Err(), "scan the unit for ") == 2 && fs::exists(report) &&
               Records(report).size() == 1;
    }));
    child.Signal(SIGINT);
    EXPECT_EQ(child.Wait(), 130);
    ::close(in[1]);
    const auto records = Records(report);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["result"], "ok");
    EXPECT_NE(child.Out().find("Batch: 1 programmed, 0 failed, 0 skipped, 0 not done"), std::string::npos)
        << child.Out();
}

TEST(CliBatchScan, ANameWhoseUnitDoesNotAnswerIsNotDone) {
    TBatchFolder f;
    devsim::TSimDevice dev(UnitState());
    devsim::TFaults silent;
    silent.Silent = true;
    dev.SetFaults(silent);
    dev.Start();
    TRunBounds bounds;
    bounds.TimeoutMs = 120000;
    bounds.Stdin = "U1\n";
    const auto r = RunCli({"--app-dir", f.App.Path().string(), "batch", "--ask-unit", "--image", f.Image,
                           "--upload", "eeprom", "--next", "at-once", "--port", dev.PortPath(), "--report",
                           (f.App.Path() / "r.jsonl").string()},
                          {}, bounds);
    ASSERT_FALSE(r.TimedOut);
    EXPECT_EQ(r.Status, 1) << r.Err;
    EXPECT_NE(r.Err.find("unit U1 on " + dev.PortPath() + ": not programmed, no unit answers; scan it again"),
              std::string::npos)
        << r.Err;
    EXPECT_NE(r.Out.find("Batch: 0 programmed, 0 failed, 0 skipped, 1 not done"), std::string::npos) << r.Out;
    EXPECT_TRUE(!fs::exists(f.App.Path() / "r.jsonl") || Records(f.App.Path() / "r.jsonl").empty());
}

TEST(CliBatchScan, RefusedBeforeAnyDeviceIsTouched) {
    TBatchFolder f;
    const std::string dir = f.App.Path().string();
    const struct {
        std::vector<std::string> Args;
        int Status;
        std::string Err; // its start
    } cases[] = {
        {{"batch", "--ask-unit", "--image", f.Image},
         2,
         "vantrel-cli: batch --ask-unit without a plan needs --report FILE\nusage: "},
        {{"batch", "--count", "2", "--image", f.Image, "--report", "r", "--unit-param", "Greeting"},
         2,
         "vantrel-cli: --unit-param NAME applies to batch --ask-unit only\nusage: "},
        {{"batch", "--ask-unit", "--image", f.Image, "--report", "r", "--unit-param="},
         2,
         "vantrel-cli: --unit-param needs a parameter name\nusage: "},
        {{"batch", "--ask-unit", "--image", f.Image, "--report", "r", "--unit-param", "Serial"},
         2,
         "vantrel-cli: --unit-param Serial: no parameter of the image's map has this name; no unit was "
         "touched\n"},
        {{"batch", "--ask-unit", "--image", f.Image, "--report", "r", "--unit-param", "Greeting", "--set",
          "GREETING=Hello"},
         2,
         "vantrel-cli: --unit-param Greeting: a --set gives it a value already; no unit was touched\n"},
        {{"batch", f.Plan("unit,Greeting\r\nU1,Hello\r\n").string(), "--ask-unit", "--image", f.Image,
          "--unit-param", "Greeting"},
         2,
         "vantrel-cli: --unit-param Greeting: the plan or a --set gives it a value already; no unit was "
         "touched\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"--app-dir", dir, "--port", "/nonexistent/jig"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        const auto r = RunCli(args);
        EXPECT_EQ(r.Status, c.Status) << c.Err;
        EXPECT_EQ(r.Err.substr(0, c.Err.size()), c.Err);
    }
}

} // namespace
