// Advice after a failed open (permission, busy, missing) and the latency advice, with the trees the test
// builds itself and a pseudo-terminal that the test holds open.
#include "serial/PortHints.h"

#include "PtyFixture.h"
#include "serial/CPort.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <grp.h>
#include <gtest/gtest.h>
#include <optional>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace serial {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

std::string ThisUser() {
    const passwd* pw = getpwuid(getuid());
    return pw != nullptr ? pw->pw_name : "$USER";
}

bool ProcessInGroupForTest(gid_t gid) {
    if (getegid() == gid)
        return true;
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
    const int got = getgroups(static_cast<int>(groups.size()), groups.data());
    return std::find(groups.begin(), groups.begin() + std::max(got, 0), gid) !=
           groups.begin() + std::max(got, 0);
}

// The EComPort that OpenLine raises for `port`.
EComPort OpenFailure(TCustomComPort& port) {
    try {
        port.OpenLine();
    } catch (const EComPort& e) {
        return e;
    }
    ADD_FAILURE() << port.Port() << " opened";
    return EComPort(CError_OpenFailed, 0);
}

TEST(OpenHints, PermissionNamesTheGroupAndTheCommand) {
    const group* dialout = getgrnam("dialout");
    if (dialout == nullptr) {
        GTEST_SKIP() << "no dialout group here";
    }
    const gid_t dialoutGid = dialout->gr_gid;
    const test::TTempDir dir;
    const std::string user = ThisUser();
    const struct {
        const char* Name;
        gid_t Group;
        std::string Hint; // after the path
    } cases[] = {
        {"a group to join", dialoutGid,
         ", which belongs to group dialout: add " + user + " to it with \"sudo usermod -aG dialout " + user +
             "\", then log out and in again (a new login is needed)"},
        // The test program is in a build tree, where no rule is installed beside it.
        {"group root", 0,
         ", which belongs to group root: only root may open it; a udev rule can give the device a group of "
         "its "
         "own (such as dialout; an example is 60-vantrel-serial.rules in the dist folder of the sources)"},
    };
    for (const auto& c : cases) {
        const std::string device = dir.File(std::string("tty-") + (c.Group == 0 ? "root" : "dialout"));
        test::WriteFile(device, "");
        if (chown(device.c_str(), static_cast<uid_t>(-1), c.Group) != 0) {
            GTEST_SKIP() << "cannot give a file to group " << c.Group << " here";
        }
        ::chmod(device.c_str(), 0660); // as udev makes serial device nodes
        if (c.Group != 0 && getegid() == c.Group) {
            GTEST_SKIP() << "this test already runs in group dialout";
        }
        for (int err : {EACCES, EPERM}) {
            EXPECT_EQ(OpenFailureHints(device, err), Lines{"Hint: no permission to open " + device + c.Hint})
                << c.Name;
        }
    }
}

// A group is advised only where joining it opens the device and joins nothing else: it must read and write
// the node, and be neither a user's private group nor the terminals' group; otherwise dialout by a udev rule.
TEST(OpenHints, NoGroupIsAdvisedThatWouldNotHelpOrWouldGiveTooMuch) {
    // getgrnam keeps one record: each gid is taken before the next call.
    const group* found = getgrnam("dialout");
    const bool haveDialout = found != nullptr;
    const gid_t dialout = haveDialout ? found->gr_gid : 0;
    found = getgrnam("tty");
    const bool haveTty = found != nullptr;
    const gid_t tty = haveTty ? found->gr_gid : 0;
    // A user whose private group is its own (Debian's user private groups), other than this process's.
    std::optional<std::pair<std::string, gid_t>> other;
    for (const char* name : {"daemon", "bin", "sys", "games", "man", "mail", "news", "nobody"}) {
        const passwd* pw = getpwnam(name);
        if (pw == nullptr || pw->pw_uid == getuid())
            continue;
        const gid_t gid = pw->pw_gid;
        const group* gr = getgrgid(gid);
        if (gr != nullptr && name == std::string(gr->gr_name) &&
            (gr->gr_mem == nullptr || gr->gr_mem[0] == nullptr)) {
            other.emplace(name, gid);
            break;
        }
    }
    if (!haveDialout || !haveTty) {
        GTEST_SKIP() << "no dialout or tty group here";
    }
    const std::string udev =
        "a udev rule can give the device a group of its own (such as dialout; an example is "
        "60-vantrel-serial.rules in the dist folder of the sources)";
    struct TCase {
        std::string Name;
        gid_t Group;
        mode_t Mode;
        std::string Hint; // after the group's name
    };
    std::vector<TCase> cases = {
        {"dialout may only read", dialout, 0640, ": the group may not read and write it; " + udev},
        {"the terminals' group", tty, 0620, ", the group of terminals, which no user should join; " + udev},
        {"the terminals' group with read and write", tty, 0660,
         ", the group of terminals, which no user should join; " + udev},
    };
    if (other)
        cases.push_back({"a private group", other->second, 0660,
                         ", the private group of the user " + other->first + "; " + udev});
    const test::TTempDir dir;
    for (const TCase& c : cases) {
        if (ProcessInGroupForTest(c.Group))
            continue;
        const std::string device = dir.File("tty-" + std::to_string(c.Group) + "-" + std::to_string(c.Mode));
        test::WriteFile(device, "");
        if (chown(device.c_str(), static_cast<uid_t>(-1), c.Group) != 0 ||
            ::chmod(device.c_str(), c.Mode) != 0) {
            GTEST_SKIP() << "cannot give a file to group " << c.Group << " here";
        }
        const group* gr = getgrgid(c.Group);
        EXPECT_EQ(OpenFailureHints(device, EACCES), Lines{"Hint: no permission to open " + device +
                                                          ", which belongs to group " + gr->gr_name + c.Hint})
            << c.Name;
    }
}

// Installed, the root-only advice names the rule where the package put it, found from the running program as
// the samples are: a fake /proc whose self/exe leads into an installed tree.
TEST(OpenHints, GroupRootNamesTheInstalledRuleByItsPath) {
    const test::TTempDir dir;
    fs::create_directories(dir.File("proc/self"));
    fs::create_directories(dir.File("usr/bin"));
    fs::create_directories(dir.File("usr/share/vantrel"));
    test::WriteFile(dir.File("usr/bin/vantrel-cli"), "");
    fs::create_symlink(dir.File("usr/bin/vantrel-cli"), dir.File("proc/self/exe"));
    const std::string rule = dir.File("usr/share/vantrel/60-vantrel-serial.rules");
    EXPECT_EQ(UdevRuleExample(dir.File("proc")), "") << "no rule installed yet";
    test::WriteFile(rule, "");
    EXPECT_EQ(UdevRuleExample(dir.File("proc")), rule);
    EXPECT_EQ(UdevRuleExample(dir.File("nowhere")), "");

    const std::string device = dir.File("tty-root");
    test::WriteFile(device, "");
    if (chown(device.c_str(), static_cast<uid_t>(-1), 0) != 0) {
        GTEST_SKIP() << "cannot give a file to group root here";
    }
    TSystemRoots roots;
    roots.Proc = dir.File("proc");
    EXPECT_EQ(OpenFailureHints(device, EACCES, roots),
              Lines{"Hint: no permission to open " + device +
                    ", which belongs to group root: only root may open it; a udev rule can give the device a "
                    "group of its own (such as dialout; an example is " +
                    rule + ")"});
}

TEST(OpenHints, BusyNamesTheProcessThatHoldsThePort) {
    const test::TPty pty; // the test's own descriptor on the slave holds it too
    TComPort holder;
    InitComPort1(holder);
    holder.SetPort(pty.Name());
    holder.OpenLine();

    TComPort second;
    InitComPort1(second);
    second.SetPort(pty.Name());
    const EComPort e = OpenFailure(second);
    EXPECT_EQ(e.ErrorNumber(), CError_OpenFailed);
    EXPECT_TRUE(e.SystemErrorNumber() == EBUSY || e.SystemErrorNumber() == EAGAIN) << e.what();

    const std::string self = std::to_string(getpid()) + " (" + test::ReadFile("/proc/self/comm");
    EXPECT_EQ(OpenFailureHints(second, e),
              Lines{"Hint: " + pty.Name() + " is in use by process " + self.substr(0, self.size() - 1) +
                    "); close that program and try again"});

    // Where no holder can be seen (here: an empty process tree) the hint still says what the matter is.
    const test::TTempDir dir;
    TSystemRoots hidden;
    hidden.Proc = dir.Path();
    EXPECT_EQ(OpenFailureHints(second, e, hidden),
              Lines{"Hint: " + pty.Name() +
                    " is in use by another program (not one this user may see); close it and try again"});
}

TEST(OpenHints, MissingListsThePortsPresent) {
    const test::TTempDir dir;
    TSystemRoots roots;
    roots.Sys = dir.File("sys");
    roots.Dev = dir.File("dev");
    fs::create_directories(roots.Sys + "/class/tty");

    TComPort port;
    InitComPort1(port);
    port.SetPort(roots.Dev + "/ttyUSB0");
    const EComPort e = OpenFailure(port);
    EXPECT_EQ(e.SystemErrorNumber(), ENOENT);
    EXPECT_EQ(OpenFailureHints(port, e, roots),
              Lines{"Hint: there is no " + roots.Dev + "/ttyUSB0, and no serial port is present"});

    for (const char* name : {"ttyS0", "ttyUSB1"}) {
        const fs::path device = fs::path(roots.Sys) / "devices" / name;
        fs::create_directories(device);
        fs::create_directories(fs::path(roots.Sys) / "class/tty" / name);
        fs::create_directory_symlink(device, fs::path(roots.Sys) / "class/tty" / name / "device");
    }
    for (int err : {ENOENT, ENODEV, ENXIO}) {
        EXPECT_EQ(OpenFailureHints(roots.Dev + "/ttyUSB0", err, roots),
                  Lines{"Hint: there is no " + roots.Dev + "/ttyUSB0; ports present: " + roots.Dev +
                        "/ttyS0, " + roots.Dev + "/ttyUSB1"});
    }
    // A port list that cannot be read gives no advice rather than a second failure.
    TSystemRoots unreadable = roots;
    unreadable.Sys = dir.File("nosys");
    EXPECT_EQ(OpenFailureHints(roots.Dev + "/ttyUSB0", ENOENT, unreadable), Lines{});
}

TEST(OpenHints, NoAdviceWhereNoneApplies) {
    const test::TTempDir dir;
    const std::string file = dir.File("not-a-tty");
    test::WriteFile(file, "");
    TComPort port;
    InitComPort1(port);
    port.SetPort(file);
    const EComPort notTty = OpenFailure(port);
    EXPECT_EQ(notTty.SystemErrorNumber(), ENOTTY);
    EXPECT_EQ(OpenFailureHints(port, notTty),
              Lines{"Hint: " + file + " is a regular file, not a serial port"});

    // Only an open failure (number 1) gets advice, and only an EComPort.
    EXPECT_EQ(OpenFailureHints(port, EComPort(CError_ReadFailed, ENOENT)), Lines{});
    EXPECT_EQ(OpenFailureHints(port, EComPort(CError_LoadFailed)), Lines{});
    EXPECT_EQ(OpenFailureHints(port, std::runtime_error("Device communication error!")), Lines{});
    for (int err : {EIO, EINVAL, 0}) {
        EXPECT_EQ(OpenFailureHints(file, err), Lines{}) << err;
    }
}

// A port that names something other than a serial port: the open fails, and the advice says what it is.
TEST(OpenHints, APortThatIsNoSerialPortIsNamedForWhatItIs) {
    const test::TTempDir dir;
    TSystemRoots roots;
    roots.Sys = dir.File("sys");
    roots.Dev = dir.File("dev");
    fs::create_directories(roots.Sys + "/class/tty");

    const std::string file = dir.File("image.bin");
    test::WriteFile(file, "not a port");
    const std::string folder = dir.File("folder");
    fs::create_directory(folder);
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = dir.File("socket");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const std::string link = dir.File("ttyGONE");
    fs::create_symlink(dir.File("pts-that-was"), link);

    const struct {
        std::string Port;
        Lines Hints;
    } cases[] = {
        {file, {"Hint: " + file + " is a regular file, not a serial port"}},
        {folder, {"Hint: " + folder + " is a directory, not a serial port"}},
        {fifo, {"Hint: " + fifo + " is a FIFO (named pipe), not a serial port"}},
        {socketPath, {"Hint: " + socketPath + " is a socket, not a serial port"}},
        {"/dev/null", {"Hint: /dev/null is a character device that is no terminal, not a serial port"}},
        {link,
         {"Hint: " + link + " is a dangling link to " + dir.File("pts-that-was") +
          ", which does not exist (the device behind it has gone), and no serial port is present"}},
        {"",
         {"Hint: no port is set: choose one in Setup > Communication of the window, set Port in section "
          "[ComPort1] of serial.ini, or give vantrel-cli --port NAME"}},
    };
    for (const auto& c : cases) {
        TComPort port;
        InitComPort1(port);
        port.SetPort(c.Port);
        const EComPort e = OpenFailure(port);
        EXPECT_EQ(e.ErrorNumber(), CError_OpenFailed) << c.Port;
        EXPECT_EQ(FailureHints(port, e, roots), c.Hints) << c.Port << ": " << e.what();
        EXPECT_FALSE(port.Connected());
    }
    ::close(sock);

    // /dev/tty opened without a controlling terminal fails with ENXIO: it is not missing.
    struct stat tty {};
    if (stat("/dev/tty", &tty) == 0 && S_ISCHR(tty.st_mode)) {
        EXPECT_EQ(
            OpenFailureHints("/dev/tty", ENXIO, roots),
            Lines{"Hint: /dev/tty stands for the controlling terminal, and this program has none; it is "
                  "not a serial port either: name the port itself"});
    }
}

// After the open, a line that hangs up (EIO and the like) says so after the port's message; a failure's own
// detail comes as it is; anything else gets nothing.
TEST(FailureHintsTest, HangUpDetailAndNothingElse) {
    TComPort port;
    InitComPort1(port);
    port.SetPort("ttyUSB7");
    const std::string hungUp = "Hint: the line /dev/ttyUSB7 hung up (device unplugged or powered off)";
    for (int number : {CError_WriteFailed, CError_ReadFailed, CError_PurgeFailed, CError_SetStateFailed,
                       CError_ClearComFailed}) {
        for (int err : {EIO, ENXIO, ENODEV}) {
            EXPECT_EQ(FailureHints(port, EComPort(number, err)), Lines{hungUp}) << number << " " << err;
        }
        EXPECT_EQ(FailureHints(port, EComPort(number, EINVAL)), Lines{}) << number;
    }
    EXPECT_EQ(FailureHints(port, EComPort(CError_ReadFailed, EIO, "the port says why")),
              Lines{"Hint: the port says why"});
    EXPECT_EQ(FailureHints(port, EComPort(CError_LoadFailed)), Lines{});
    EXPECT_EQ(FailureHints(port, std::runtime_error("Device communication error!")), Lines{});

    // A real hang-up: the device side goes away while the port is open.
    test::TPty pty;
    port.SetPort(pty.Name());
    port.OpenLine();
    pty.CloseMaster();
    try {
        port.WaitingCount();
        ADD_FAILURE() << "a hung-up line counted its input";
    } catch (const EComPort& e) {
        EXPECT_EQ(std::string(e.what()), "ClearCommError function failed (win error code: 5)");
        EXPECT_EQ(FailureHints(port, e),
                  Lines{"Hint: the line " + pty.Name() + " hung up (device unplugged or powered off)"});
    }
    port.CloseLine();
}

// A sysfs tree with one USB adapter port named `tty` whose latency timer reads `latency`.
class TLatencyTree {
public:
    TLatencyTree(const std::string& tty, const std::string& latency) : Sys(Dir.File("sys")) {
        const fs::path device = fs::path(Sys) / "devices/usb1/1-1/1-1:1.0" / tty;
        fs::create_directories(device);
        fs::create_directories(fs::path(Sys) / "bus/usb-serial/drivers/ftdi_sio");
        fs::create_directory_symlink(fs::path(Sys) / "bus/usb-serial/drivers/ftdi_sio", device / "driver");
        if (!latency.empty()) {
            test::WriteFile((device / "latency_timer").string(), latency);
        }
        fs::create_directories(fs::path(Sys) / "class/tty" / tty);
        fs::create_directory_symlink(device, fs::path(Sys) / "class/tty" / tty / "device");
    }
    std::string Advice(const std::string& devicePath, const std::string& tty, int ms) const {
        return "Hint: file uploads will be slower: the USB adapter of " + devicePath +
               " holds received bytes up to " + std::to_string(ms) +
               " ms (latency_timer) and low-latency mode could not be set; lower it with " +
               "\"echo 1 | sudo tee " + Sys + "/class/tty/" + tty +
               "/device/latency_timer\", or for good with " +
               "the udev rule ACTION==\"add\", SUBSYSTEM==\"usb-serial\", DRIVER==\"ftdi_sio\", " +
               "ATTR{latency_timer}=\"1\"";
    }

    test::TTempDir Dir;
    std::string Sys;
};

TEST(LatencyAdvice, OnlyAboveFourMillisecondsWithoutLowLatency) {
    const struct {
        const char* Timer; // "" for a port without one
        bool LowLatency;
        bool Advised;
    } cases[] = {{"16\n", false, true}, {"5\n", false, true},    {"4\n", false, false},
                 {"1\n", false, false}, {"16\n", true, false},   {"", false, false},
                 {"x\n", false, false}, {"16ms\n", false, false}};
    for (const auto& c : cases) {
        const TLatencyTree tree("ttyUSB0", c.Timer);
        const std::string advice = LatencyAdvice("/dev/ttyUSB0", c.LowLatency, tree.Sys);
        const std::string shown = std::string(c.Timer) + (c.LowLatency ? " low latency" : "");
        if (c.Advised) {
            EXPECT_EQ(advice, tree.Advice("/dev/ttyUSB0", "ttyUSB0", std::stoi(c.Timer))) << shown;
        } else {
            EXPECT_EQ(advice, "") << shown;
        }
    }
}

TEST(LatencyAdvice, TheTimerIsFoundThroughAStableName) {
    const TLatencyTree tree("ttyUSB0", "16\n");
    const test::TTempDir dev;
    fs::create_directories(dev.File("serial/by-id"));
    const std::string link = dev.File("serial/by-id/usb-FTDI_X-if00-port0");
    fs::create_symlink("../../ttyUSB0", link);
    EXPECT_EQ(LatencyTimerMs(link, tree.Sys), 16);
    EXPECT_EQ(LatencyTimerMs("/dev/ttyUSB0", tree.Sys), 16);
    EXPECT_EQ(LatencyTimerMs("/dev/ttyUSB1", tree.Sys), std::nullopt);
    EXPECT_EQ(LatencyAdvice(link, false, tree.Sys), tree.Advice(link, "ttyUSB0", 16));
}

TEST(LatencyAdvice, LoggedOnceWhenThePortOpens) {
    const test::TPty pty;
    // A pseudo-terminal offers no low-latency mode; a sysfs entry under its name gives it a 16 ms timer.
    const std::string tty = pty.Name().substr(pty.Name().find_last_of('/') + 1);
    const TLatencyTree tree(tty, "16\n");
    EXPECT_FALSE(LowLatencyOn(pty.Slave()));

    TComPort port;
    InitComPort1(port);
    port.SetPort(pty.Name());
    Lines log;
    TLatencyWatch watch(
        port, [&log](const std::string& line) { log.push_back(line); }, tree.Sys);
    EXPECT_FALSE(watch.Advised());
    for (int run = 0; run < 3; ++run) {
        watch.OpenLine();
        EXPECT_TRUE(watch.Connected());
        watch.OpenLine(); // open already: nothing happens
        watch.CloseLine();
    }
    EXPECT_FALSE(port.Connected());
    EXPECT_TRUE(watch.Advised());
    EXPECT_EQ(log, Lines{tree.Advice(pty.Name(), tty, 16)});
}

TEST(LatencyAdvice, NothingForAPortWithoutATimer) {
    const test::TPty pty;
    const test::TTempDir sys;
    TComPort port;
    InitComPort1(port);
    port.SetPort(pty.Name());
    Lines log;
    TLatencyWatch watch(
        port, [&log](const std::string& line) { log.push_back(line); }, sys.Path());
    watch.OpenLine();
    EXPECT_EQ(watch.SendText("ATI\r\n"), 5);
    EXPECT_EQ(pty.Receive(5), "ATI\r\n");
    pty.Send("OK");
    pty.WaitForInput(2);
    EXPECT_EQ(watch.WaitingCount(), 2);
    std::string answer;
    EXPECT_EQ(watch.ReceiveText(answer, 2), 2);
    EXPECT_EQ(answer, "OK");
    watch.CloseLine();
    EXPECT_FALSE(watch.Advised());
    EXPECT_EQ(log, Lines{});
}

} // namespace
} // namespace serial
