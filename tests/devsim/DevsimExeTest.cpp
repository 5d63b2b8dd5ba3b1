// The vantrel-devsim executable, run as a child process.

#include "ClientPort.h"
#include "tests/support/MapBuilder.h"

#include <csignal>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char** environ;

namespace devsim {
namespace {

using test::CrLf;
using test::ReadFile;
using test::TTempDir;
using test::WriteFile;

// A child with its stdout and stderr in pipes.
class TChild {
public:
    explicit TChild(std::vector<std::string> args) {
        args.insert(args.begin(), VANTREL_DEVSIM_EXE);
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&Pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start " + args[0]);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        Out = out[0];
        Err = err[0];
    }
    ~TChild() {
        if (Pid > 0) {
            ::kill(Pid, SIGKILL);
            ::waitpid(Pid, nullptr, 0);
        }
        ::close(Out);
        ::close(Err);
    }
    // The first line of stdout, waiting a bounded time.
    std::string FirstLine() {
        std::string line;
        char c;
        while (true) {
            pollfd pfd{Out, POLLIN, 0};
            if (::poll(&pfd, 1, 10000) <= 0 || ::read(Out, &c, 1) != 1 || c == '\n')
                return line;
            line += c;
        }
    }
    static std::string Drain(int fd) {
        std::string all;
        char buf[512];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0)
            all.append(buf, static_cast<std::size_t>(n));
        return all;
    }
    // Exit status once the child has ended; stderr and stdout are collected.
    int Wait() {
        int status = 0;
        ::waitpid(Pid, &status, 0);
        Pid = -1;
        ErrText = Drain(Err);
        OutText = Drain(Out);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    pid_t Pid = -1;
    int Out = -1, Err = -1;
    std::string ErrText, OutText;
};

const std::string kMap =
    testsupport::TMapBuilder("Model E", "1", "1", "exe test").Eeprom("Volume|16|i|31||v").Text();

struct TUsageCase {
    std::vector<std::string> Args; // "MAP" stands for a valid map
    std::string MessagePart;
};

class DevsimUsageTest : public ::testing::TestWithParam<TUsageCase> {};

TEST_P(DevsimUsageTest, RefusesWithAClearMessageAndExitCode2) {
    TTempDir dir;
    WriteFile(dir / "m.map", kMap);
    ASSERT_EQ(::mkfifo((dir / "fifo.map").c_str(), 0644), 0); // no writer: a blocking open would never return
    std::vector<std::string> args = GetParam().Args;
    for (auto& a : args)
        if (a == "MAP")
            a = dir / "m.map";
        else if (a.rfind("DIR/", 0) == 0)
            a = dir / a.substr(4);
    TChild child(args);
    EXPECT_EQ(child.Wait(), 2);
    EXPECT_NE(child.ErrText.find(GetParam().MessagePart), std::string::npos) << child.ErrText;
    EXPECT_EQ(child.OutText, "");
}

INSTANTIATE_TEST_SUITE_P(
    Options, DevsimUsageTest,
    ::testing::Values(
        TUsageCase{{}, "--map FILE is required"}, TUsageCase{{"--map"}, "--map needs a value"},
        TUsageCase{{"--map", "MAP", "--bogus"}, "unknown option \"--bogus\""},
        TUsageCase{{"--map", "MAP", "--baud", "fast"}, "--baud needs a whole number"},
        TUsageCase{{"--map", "MAP", "--latency", "-1"}, "--latency needs a whole number"},
        TUsageCase{{"--map", "MAP", "--garbage", "\\q"}, "unknown escape"},
        TUsageCase{{"--map", "DIR/none.map"}, "none.map"},
        TUsageCase{{"--map", "MAP", "--image", "DIR/none.bin"}, "none.bin"},
        TUsageCase{{"--map", "DIR/fifo.map"}, "fifo.map\": a named pipe (FIFO), not a regular file"},
        TUsageCase{{"--map", "/dev/zero"}, "\"/dev/zero\": a character device, not a regular file"},
        TUsageCase{{"--map", "MAP", "--image", "DIR/fifo.map"}, "a named pipe (FIFO)"}),
    [](const auto& info) { return test::CaseName(info.index, info.param.MessagePart); });

TEST(DevsimExeTest, HelpDescribesTheOptions) {
    TChild child({"--help"});
    EXPECT_EQ(child.Wait(), 0);
    for (const char* part : {"Usage: vantrel-devsim --map FILE", "--link PATH", "--state-out FILE",
                             "--baud N", "--hang-up-after N", "--garbage TEXT"})
        EXPECT_NE(child.OutText.find(part), std::string::npos) << part;
}

TEST(DevsimExeTest, VersionNeedsNoMap) {
    TChild child({"--version"});
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(child.OutText.rfind("vantrel-devsim ", 0), 0u) << child.OutText;
    EXPECT_NE(child.OutText.find(" (Build: "), std::string::npos) << child.OutText;
    EXPECT_EQ(child.ErrText, "");
}

TEST(DevsimExeTest, ServesOnTheLinkUntilTerminatedThenWritesTheStateAndRemovesTheLink) {
    TTempDir dir;
    WriteFile(dir / "m.map", kMap);
    TChild child({"--map", dir / "m.map", "--link", dir / "port", "--state-out", dir / "state.json",
                  "--garbage", "\\x00"});
    std::string path = child.FirstLine();
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
    EXPECT_EQ(std::filesystem::read_symlink(dir / "port").string(), path);
    {
        test::TClientPort port(dir / "port");
        port.Send("ATI\r\n");
        EXPECT_EQ(port.ReadLines(3), std::string(1, '\0') + CrLf({"ATI", "Model E", "OK"}));
        port.Send("AT+WR_INT_EEP=16,31\r\n");
        port.ReadLines(3);
    }
    ::kill(child.Pid, SIGTERM);
    EXPECT_EQ(child.Wait(), 0) << child.ErrText;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "port")));
    std::string state = ReadFile(dir / "state.json");
    EXPECT_NE(state.find("\"Identity\": \"Model E\""), std::string::npos) << state;
    EXPECT_NE(state.find("\"16\": \"31\""), std::string::npos) << state;
}

TEST(DevsimExeTest, LeavesAFileThatIsNoLinkAlone) {
    TTempDir dir;
    WriteFile(dir / "m.map", kMap);
    WriteFile(dir / "port", "precious");
    TChild child({"--map", dir / "m.map", "--link", dir / "port"});
    EXPECT_EQ(child.Wait(), 1);
    EXPECT_NE(child.ErrText.find("not a symbolic link"), std::string::npos) << child.ErrText;
    EXPECT_EQ(ReadFile(dir / "port"), "precious");
}

} // namespace
} // namespace devsim
