// The command run after each unit, through real processes: what it is given, that nothing in the command
// or the record is expanded by a shell, and every way a hook can fail without taking the run with it.
#include "production/UnitHook.h"

#include "tests/support/Processes.h"
#include "tests/support/TestFiles.h"
#include "tests/support/Wait.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace production {
namespace {

namespace fs = std::filesystem;

// A shell script of the test's own, made executable.
std::string Script(const testsupport::TTempDir& dir, const std::string& name, const std::string& body) {
    const std::string path = dir.File(name);
    testsupport::WriteFile(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

TEST(UnitHook, TheCommandIsSplitAtBlanksAndNothingIsExpanded) {
    EXPECT_EQ(HookArguments("  label-printer\t--queue  line7 "),
              (std::vector<std::string>{"label-printer", "--queue", "line7"}));
    EXPECT_TRUE(HookArguments(" \t ").empty());

    const testsupport::TTempDir dir;
    const std::string args = dir.File("args"), input = dir.File("input"), result = dir.File("result");
    const std::string hook = Script(dir, "hook",
                                    "for a in \"$@\"; do echo \"$a\"; done > \"$1\"\ncat > \"" + input +
                                        "\"\necho \"$VANTREL_RESULT\" > \"" + result + "\"\n");
    ::setenv("VANTREL_RESULT", "stale", 1);
    const std::string record = R"({"unit":"$(touch pwned); `touch pwned2`","result":"failed"})";
    const THookOutcome outcome =
        RunUnitHook(HookArguments(hook + " " + args + " $HOME;touch *" + " >x"), record, TUnitResult::Failed);
    ::unsetenv("VANTREL_RESULT");
    EXPECT_TRUE(outcome.Ok) << outcome.Problem;
    EXPECT_EQ(outcome.Problem, "");
    EXPECT_EQ(testsupport::ReadFile(args), args + "\n$HOME;touch\n*\n>x\n");
    EXPECT_EQ(testsupport::ReadFile(input), record + "\n");
    EXPECT_EQ(testsupport::ReadFile(result), "failed\n");
    EXPECT_FALSE(fs::exists(dir.File("x")));
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST(UnitHook, AFailingHookIsToldAndTheRunGoesOn) {
    const testsupport::TTempDir dir;
    const std::string big(1 << 20, 'r'); // far more than a pipe holds
    const struct {
        const char* Name;
        std::string Body; // empty: no such program
        std::string Record;
        std::chrono::milliseconds Limit;
        std::string Problem; // after the hook's path; empty: ok
    } cases[] = {
        {"exits3", "exit 3\n", "{}", kHookLimit, " exited with status 3"},
        {"missing", "", "{}", kHookLimit, " could not be started: No such file or directory"},
        {"killed", "kill -TERM $$\n", "{}", kHookLimit, " was ended by signal 15 (Terminated)"},
        {"deaf", "exit 0\n", big, kHookLimit, ""}, // reads nothing: no SIGPIPE reaches the tool
        {"deafslow", "sleep 0.2\nexit 0\n", big, kHookLimit, ""},
        {"hangs", "sleep 60 &\necho $! > \"$0.pids\"\nsleep 60\n", "{}", std::chrono::milliseconds(300),
         " did not end within 300 ms and was killed"},
        // What a hook leaves behind in the background goes with it.
        {"leaveschild", "sleep 600 &\necho $! > \"$0.pids\"\nexit 0\n", "{}", kHookLimit, ""},
        {"hangsreading", "sleep 60\n", big, std::chrono::milliseconds(300),
         " did not end within 300 ms and was killed"},
    };
    for (const auto& c : cases) {
        const std::string path = c.Body.empty() ? dir.File(c.Name) : Script(dir, c.Name, c.Body);
        const THookOutcome outcome = RunUnitHook({path}, c.Record, TUnitResult::Ok, c.Limit);
        EXPECT_EQ(outcome.Ok, c.Problem.empty()) << c.Name;
        EXPECT_EQ(outcome.Problem, c.Problem.empty() ? "" : "on-unit hook " + path + c.Problem) << c.Name;
        for (const pid_t pid : testsupport::PidsIn(path + ".pids")) {
            EXPECT_TRUE(testsupport::WaitFor([pid] { return testsupport::ProcessGone(pid); }))
                << c.Name << ": process " << pid << " of the hook outlived it";
        }
    }
    // A program named without a folder is looked up on PATH.
    EXPECT_TRUE(RunUnitHook({"true"}, "{}", TUnitResult::Cancelled).Ok);
    EXPECT_EQ(RunUnitHook({}, "{}", TUnitResult::Ok).Problem, "on-unit hook: no command");
}

// A run that is cancelled while its hook runs asks the hook's group to end (SIGTERM), kills it after a short
// grace when it does not, and goes on at once either way; nothing the hook started is left.
TEST(UnitHook, AStopRequestEndsTheHooksGroup) {
    const testsupport::TTempDir dir;
    const struct {
        const char* Name;
        std::string Body;
    } cases[] = {
        {"ends", "sleep 600 &\necho $! > \"$0.pids\"\necho started > \"$0.started\"\nwait\n"},
        {"ignoresterm", "trap '' TERM\nsleep 600 &\necho $! > \"$0.pids\"\necho started > \"$0.started\"\n"
                        "while :; do sleep 1; done\n"},
    };
    for (const auto& c : cases) {
        const std::string path = Script(dir, c.Name, c.Body);
        const auto stopped = [&] { return fs::exists(path + ".started"); };
        const auto start = std::chrono::steady_clock::now();
        const THookOutcome outcome = RunUnitHook({path}, "{}", TUnitResult::Ok, kHookLimit, stopped);
        EXPECT_FALSE(outcome.Ok) << c.Name;
        EXPECT_EQ(outcome.Problem, "on-unit hook " + path + " was stopped: the run was cancelled") << c.Name;
        // Well before the hook's limit, whatever the machine's load.
        EXPECT_LT(std::chrono::steady_clock::now() - start, kHookLimit) << c.Name;
        const auto pids = testsupport::PidsIn(path + ".pids");
        EXPECT_EQ(pids.size(), 1u) << c.Name;
        for (const pid_t pid : pids) {
            EXPECT_TRUE(testsupport::WaitFor([pid] { return testsupport::ProcessGone(pid); }))
                << c.Name << ": process " << pid << " of the hook outlived it";
        }
    }
}

} // namespace
} // namespace production
