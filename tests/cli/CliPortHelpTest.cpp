// Finding and using the right port from the command line: `ports` with descriptions, --trace, the latency
// line. In-process runs take sysfs and /dev trees that the test builds itself; the executable runs on this
// machine's.

#include "CliProcess.h"
#include "cli/CliApp.h"
#include "cli/CliArgs.h"
#include "devsim/SimDevice.h"
#include "serial/CPort.h"
#include "serial/PortList.h"

#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using clitest::ReadFile;
using clitest::TAppDir;
using clitest::WriteFile;
using Lines = std::vector<std::string>;

struct TInProcess {
    int Status = -1;
    std::string Out, Err;
    Lines OutLines() const {
        Lines lines;
        std::istringstream in(Out);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
};

TInProcess RunHere(const std::vector<std::string>& args, const serial::TSystemRoots& roots,
                   const TAppDir& app) {
    std::ostringstream out, err;
    TInProcess r;
    r.Status = cli::RunCli(args, app.Path().string() + "/", out, err, roots);
    r.Out = out.str();
    r.Err = err.str();
    return r;
}

// Fake kernel trees in the application folder: <app>/sys and <app>/dev, and the real /proc.
serial::TSystemRoots FakeRoots(const TAppDir& app) {
    serial::TSystemRoots roots;
    roots.Sys = (app.Path() / "sys").string();
    roots.Dev = (app.Path() / "dev").string();
    fs::create_directories(roots.Sys + "/class/tty");
    fs::create_directories(roots.Dev);
    return roots;
}

// class/tty/<name>/device -> `device` (created), on `bus` when given.
void AddTty(const serial::TSystemRoots& roots, const std::string& name, const fs::path& device,
            const std::string& bus) {
    fs::create_directories(device);
    fs::create_directories(fs::path(roots.Sys) / "class/tty" / name);
    fs::create_directory_symlink(device, fs::path(roots.Sys) / "class/tty" / name / "device");
    if (!bus.empty())
        fs::create_directory_symlink(fs::path(roots.Sys) / "bus" / bus, device / "subsystem");
}

devsim::TState ModelA() {
    devsim::TState state;
    state.Identity = "Model A";
    return state;
}

TEST(CliPorts, EachPortOnOneLineWithItsDescription) {
    TAppDir app;
    const serial::TSystemRoots roots = FakeRoots(app);
    const fs::path usb = fs::path(roots.Sys) / "devices/usb1/1-2";
    fs::create_directories(usb);
    WriteFile(usb / "idVendor", "0403\n");
    WriteFile(usb / "idProduct", "6001\n");
    WriteFile(usb / "manufacturer", "FTDI\n");
    WriteFile(usb / "product", "FT232R USB UART\n");
    WriteFile(usb / "serial", "A5\n");
    AddTty(roots, "ttyUSB0", usb / "1-2:1.0/ttyUSB0", "usb-serial");
    AddTty(roots, "ttyS0", fs::path(roots.Sys) / "devices/pnp0/00:01", "pnp");
    AddTty(roots, "ttyS5", fs::path(roots.Sys) / "devices/isa/ttyS5", ""); // nothing known of it
    fs::create_directories(roots.Dev + "/serial/by-id");
    fs::create_symlink("../../ttyUSB0", roots.Dev + "/serial/by-id/usb-FTDI_X-if00-port0");
    fs::create_directories(roots.Dev + "/serial/by-path");
    fs::create_symlink("../../ttyUSB0", roots.Dev + "/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0");

    const TInProcess r = RunHere({"ports"}, roots, app);
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    const std::string d = roots.Dev;
    const std::string byId = d + "/serial/by-id/usb-FTDI_X-if00-port0";
    const std::string byPath = d + "/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0";
    const std::string adapter = "FTDI FT232R USB UART, USB 0403:6001, serial A5, ";
    EXPECT_EQ(r.OutLines(),
              (Lines{byId + "  " + adapter + "stable name of " + d + "/ttyUSB0, path name " + byPath,
                     byPath + "  " + adapter + "path name of " + d + "/ttyUSB0, stable name " + byId,
                     d + "/ttyS0  serial port on the pnp bus", d + "/ttyS5",
                     d + "/ttyUSB0  " + adapter + "stable name " + byId + ", path name " + byPath}));
}

TEST(CliPorts, TheProgramDescribesThisMachinesPorts) {
    if (!fs::exists("/sys/class/tty"))
        GTEST_SKIP() << "no sysfs here";
    Lines expected;
    for (const serial::TPortDescription& p : serial::DescribeSerialPorts())
        expected.push_back(p.Name + (p.Text().empty() ? "" : "  " + p.Text()));
    const clitest::TRunResult r = clitest::RunCli({"ports"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.OutLines(), expected);
}

// The bytes of the burst lines of one direction, joined, and the other lines (open, close) as they are.
struct TTraceParts {
    std::string Sent, Received;
    Lines Events;
    std::size_t Bursts = 0;
};

TTraceParts ReadTraceParts(const fs::path& path) {
    TTraceParts parts;
    std::istringstream in(ReadFile(path));
    std::string header;
    std::getline(in, header);
    EXPECT_EQ(header.rfind("# TEQ Vantrel traffic trace started ", 0), 0u) << header;
    const std::regex burst(R"(^ *[0-9]+ ([<>])((?: [0-9A-F]{2})+) \| (.*)$)");
    const std::regex event(R"(^ *[0-9]+ (.*)$)");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_match(line, m, burst)) {
            std::string bytes;
            std::istringstream hex(m[2]);
            for (std::string pair; hex >> pair;)
                bytes += static_cast<char>(std::stoi(pair, nullptr, 16));
            (m[1] == ">" ? parts.Sent : parts.Received) += bytes;
            ++parts.Bursts;
        } else if (std::regex_match(line, m, event)) {
            parts.Events.push_back(m[1]);
        } else {
            ADD_FAILURE() << "not a trace line: \"" << line << "\"";
        }
    }
    return parts;
}

TEST(CliTrace, DetectWritesBothDirectionsToTheFile) {
    devsim::TSimDevice sim(ModelA());
    sim.Start();
    TAppDir app;
    const fs::path trace = app.Path() / "detect.trace";
    WriteFile(trace, "an older trace\n"); // replaced, not appended to
    const clitest::TRunResult r = clitest::RunCli(
        {"--app-dir", app.Path().string(), "--port", sim.PortPath(), "--trace", "detect.trace", "detect"},
        app.Path());
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.OutLines(), Lines{"Detected: Model A"});

    const TTraceParts parts = ReadTraceParts(trace);
    EXPECT_EQ(parts.Sent, "ATI\r\n");
    EXPECT_EQ(parts.Received, "ATI\r\nModel A\r\nOK\r\n");
    EXPECT_EQ(parts.Events, (Lines{"open " + sim.PortPath(), "close"}));
    EXPECT_GE(parts.Bursts, 2u);
}

TEST(CliTrace, ATraceThatCannotBeWrittenStopsTheCommand) {
    devsim::TSimDevice sim(ModelA());
    sim.Start();
    TAppDir app;
    const std::string path = (app.Path() / "no-such-folder" / "t.trace").string();
    const clitest::TRunResult r = clitest::RunCli(
        {"--app-dir", app.Path().string(), "--port", sim.PortPath(), "--trace", path, "detect"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err, "Cannot open \"" + path + "\": No such file or directory.\n");
    EXPECT_EQ(sim.Received(), "") << "nothing was sent without its trace";
}

// Files the child creates may grow to `bytes` only; a write past it fails with EFBIG (SIGXFSZ is ignored, and
// stays ignored in the child). The test process writes no file while the limit is set.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &Old_);
        OldSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = Old_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &Old_);
        std::signal(SIGXFSZ, OldSignal_);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    rlimit Old_{};
    void (*OldSignal_)(int) = SIG_DFL;
};

TEST(CliTrace, ATraceWhoseWritesFailWhileTheCommandRunsFailsTheRun) {
    devsim::TSimDevice sim(ModelA());
    sim.Start();
    TAppDir app;
    const fs::path trace = app.Path() / "t.trace";
    clitest::TRunResult r;
    {
        // Room for the header line, which the trace writes before the command starts, and little more.
        const TFileSizeLimit limit(200);
        r = clitest::RunCli({"--app-dir", app.Path().string(), "--port", sim.PortPath(), "--trace",
                             trace.string(), "detect"});
    }
    EXPECT_EQ(sim.Received(), "ATI\r\n") << "the command ran";
    EXPECT_EQ(r.OutLines(), Lines{"Detected: Model A"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("Cannot write \"" + trace.string() + "\": File too large.\n"), std::string::npos)
        << r.Err;
    EXPECT_EQ(fs::file_size(trace), 200u);
}

TEST(CliTrace, TheOptionIsTakenBeforeAndAfterTheCommand) {
    const std::vector<std::vector<std::string>> cases = {
        {"--trace", "t.trace", "detect"},
        {"detect", "--trace=t.trace"},
        {"--port", "/dev/ttyUSB0", "get", "unit.map", "out.bin", "--trace", "t.trace"},
        {"upload", "all", "x.bin", "--trace", "t.trace", "--verify"},
        {"verify", "x.bin", "--trace", "t.trace"},
        {"time", "--trace", "t.trace", "--now"},
    };
    for (const auto& args : cases)
        EXPECT_EQ(cli::ParseCliArgs(args).Trace, "t.trace") << args[0];
    EXPECT_EQ(cli::ParseCliArgs({"detect"}).Trace, "");
}

TEST(CliTrace, OnlyTheDeviceCommandsTakeATrace) {
    TAppDir app;
    const std::vector<std::vector<std::string>> cases = {
        {"--trace", "", "detect"},
        {"--trace"},
        {"--trace", "t.trace", "ports"},
        {"--trace", "t.trace", "show", "unit.map"},
        {"save", "a.map", "b.bin", "--trace=t.trace"},
    };
    for (const auto& args : cases) {
        const TInProcess r = RunHere(args, serial::TSystemRoots{}, app);
        EXPECT_EQ(r.Status, 2) << args.size();
        EXPECT_NE(r.Err.find("--trace"), std::string::npos) << r.Err;
        EXPECT_FALSE(fs::exists(app.Path() / "t.trace"));
    }
}

TEST(CliLatency, ASlowAdapterIsReportedOncePerRun) {
    devsim::TSimDevice sim(ModelA());
    sim.Start();
    TAppDir app;
    serial::TSystemRoots roots = FakeRoots(app);
    // The simulated device's pseudo-terminal, given a USB adapter's 16 ms latency timer in the fake sysfs.
    const std::string tty = sim.PortPath().substr(sim.PortPath().find_last_of('/') + 1);
    const fs::path device = fs::path(roots.Sys) / "devices/usb1/1-1/1-1:1.0" / tty;
    AddTty(roots, tty, device, "usb-serial");
    WriteFile(device / "latency_timer", "16\n");
    const std::string advice =
        "Hint: file uploads will be slower: the USB adapter of " + sim.PortPath() +
        " holds received bytes up to 16 ms (latency_timer) and low-latency mode could not be set; lower it "
        "with "
        "\"echo 1 | sudo tee " +
        roots.Sys + "/class/tty/" + tty +
        "/device/latency_timer\", or for good with the udev rule ACTION==\"add\", SUBSYSTEM==\"usb-serial\", "
        "ATTR{latency_timer}=\"1\"";

    // "time" opens the port twice: to identify the device and to read its clock.
    const TInProcess r = RunHere({"--port", sim.PortPath(), "time"}, roots, app);
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.OutLines(), Lines{"Device: Model A. Curent [SysTime]: 26/12/24,12:00"});
    EXPECT_EQ(r.Err, advice + "\n");

    WriteFile(device / "latency_timer", "1\n");
    const TInProcess quick = RunHere({"--port", sim.PortPath(), "detect"}, roots, app);
    EXPECT_EQ(quick.OutLines(), Lines{"Detected: Model A"});
    EXPECT_EQ(quick.Err, "Detected: Model A\n"); // the box only
}

} // namespace

namespace {

TEST(CliHints, AMissingPortIsFollowedByThePortsPresent) {
    TAppDir app;
    const serial::TSystemRoots roots = FakeRoots(app);
    AddTty(roots, "ttyS0", fs::path(roots.Sys) / "devices/pnp0/00:01", "pnp");
    const TInProcess r = RunHere({"--port", roots.Dev + "/ttyUSB0", "detect"}, roots, app);
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Out, "Detected: Unable to open com port (win error code: 2)\n");
    EXPECT_EQ(r.Err, "Hint: there is no " + roots.Dev + "/ttyUSB0; ports present: " + roots.Dev + "/ttyS0\n");
}

TEST(CliHints, ABusyPortNamesTheProcessThatHoldsIt) {
    devsim::TSimDevice sim(ModelA());
    sim.Start();
    serial::TComPort holder; // this test, as another program would
    serial::InitComPort1(holder);
    holder.SetPort(sim.PortPath());
    holder.OpenLine();
    std::string self = ReadFile("/proc/self/comm");
    self.pop_back();

    TAppDir app;
    const clitest::TRunResult r =
        clitest::RunCli({"--app-dir", app.Path().string(), "--port", sim.PortPath(), "detect"});
    EXPECT_EQ(r.Status, 1);
    const std::string busy = "Detected: Unable to open com port (win error code: ";
    EXPECT_TRUE(r.Out == busy + std::to_string(EAGAIN) + ")\n" ||
                r.Out == busy + std::to_string(EBUSY) + ")\n")
        << r.Out;
    EXPECT_EQ(r.Err, "Hint: " + sim.PortPath() + " is in use by process " + std::to_string(getpid()) + " (" +
                         self + "); close that program and try again\n");
    EXPECT_EQ(sim.Received(), "");
}

// A port that is no serial port, or none at all: the port's message on stdout, then what the port is.
TEST(CliHints, APortThatIsNoSerialPortSaysWhatItIs) {
    TAppDir app;
    const serial::TSystemRoots roots = FakeRoots(app);
    const std::string file = (app.Path() / "notes.txt").string();
    WriteFile(file, "notes\n");
    const struct {
        std::string Ini; // serial.ini, "" for none
        std::vector<std::string> Args;
        std::string Out, Err;
    } cases[] = {
        {"",
         {"--port", "/dev/null", "detect"},
         "Detected: Unable to open com port (win error code: 25)\n",
         "Hint: /dev/null is a character device that is no terminal, not a serial port\n"},
        {"",
         {"--port", file, "detect"},
         "Detected: Unable to open com port (win error code: 25)\n",
         "Hint: " + file + " is a regular file, not a serial port\n"},
        {"[ComPort1]\r\nPort=\r\n",
         {"detect"},
         "Detected: Unable to open com port (win error code: 2)\n",
         "Hint: no port is set: choose one in Setup > Communication of the window, set Port in section "
         "[ComPort1] of serial.ini, or give vantrel-cli --port NAME\n"},
    };
    for (const auto& c : cases) {
        const fs::path ini = app.Path() / "serial.ini";
        fs::remove(ini);
        if (!c.Ini.empty())
            WriteFile(ini.string(), c.Ini);
        const TInProcess r = RunHere(c.Args, roots, app);
        EXPECT_EQ(r.Status, 1) << c.Args[0];
        EXPECT_EQ(r.Out, c.Out) << c.Args[0];
        EXPECT_EQ(r.Err, c.Err) << c.Args[0];
    }
    EXPECT_EQ(ReadFile(file), "notes\n") << "nothing was written to the file";
}

} // namespace
