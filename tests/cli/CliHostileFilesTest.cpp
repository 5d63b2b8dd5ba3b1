// Hostile files through the built vantrel-cli: FIFOs, device nodes, folders, oversized files, links,
// read-only and map outputs, stdout that cannot be written, traces aimed at the run's own files. Each case
// runs with a time bound, and every file of the application folder that the case does not mean to write is
// unchanged.

#include "CliProcess.h"
#include "devsim/SimDevice.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using clitest::ReadFile;
using clitest::RunCli;
using clitest::TAppDir;
using clitest::TRunBounds;
using clitest::WriteFile;
using TArgs = std::vector<std::string>;

// Far above a real run of these commands, far below a hang.
constexpr int kBoundMs = 20000;

// An application folder with the sample map and image, a FIFO and a simulated device.
struct THostile {
    THostile() {
        Map = App.CopySample("Device", "unit.map").string();
        Image = App.CopySample("Binimg", "unit.bin").string();
        Fifo = (App.Path() / "fifo").string();
        if (::mkfifo(Fifo.c_str(), 0644) != 0)
            throw std::runtime_error("mkfifo failed");
        devsim::TState state;
        state.Identity = "Model A";
        Device = std::make_unique<devsim::TSimDevice>(state);
        Device->Start();
    }
    std::string Dir() const { return App.Path().string(); }
    std::string At(const std::string& name) const { return (App.Path() / name).string(); }
    // --app-dir and --port for a device command.
    TArgs Device_(TArgs rest) const {
        TArgs args{"--app-dir", Dir(), "--port", Device->PortPath()};
        args.insert(args.end(), rest.begin(), rest.end());
        return args;
    }

    // Every regular file below the folder, by path, with its bytes (links not followed).
    std::map<std::string, std::string> Snapshot() const {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(App.Path()))
            if (fs::is_regular_file(e.symlink_status()))
                files[e.path().string()] = ReadFile(e.path());
        return files;
    }

    TAppDir App;
    std::string Map, Image, Fifo;
    std::unique_ptr<devsim::TSimDevice> Device;
};

struct THostileCase {
    const char* Name;
    // Prepares the folder and returns the arguments.
    std::function<TArgs(THostile&)> Args;
    int Status;
    const char* ErrPart;    // must appear on stderr
    const char* Written;    // the one file (name below the folder) the run may write; "" for none
    const char* StdoutPath; // "" for the pipe
};

const THostileCase kCases[] = {
    {"MapIsAFifo",
     [](THostile& h) {
         ::mkfifo((h.Fifo + ".map").c_str(), 0644);
         return TArgs{"show", h.Fifo + ".map"};
     },
     1, "fifo.map\": a named pipe (FIFO), not a regular file.", "", ""},
    {"ImageIsAFifo",
     [](THostile& h) {
         return TArgs{"show", h.Fifo};
     },
     1, "fifo\": a named pipe (FIFO), not a regular file.", "", ""},
    {"ImageNamesAFifoMap",
     [](THostile& h) {
         ::mkfifo((h.App.Device("pipe.map")).c_str(), 0644);
         WriteFile(h.At("Binimg/pipe.bin"), "TEQ DEVICE IMAGE FILE\r\npipe.map\r\n");
         return TArgs{"--app-dir", h.Dir(), "show", h.At("Binimg/pipe.bin")};
     },
     1, "pipe.map\": a named pipe (FIFO), not a regular file.", "", ""},
    {"ImageIsDevZero",
     [](THostile&) {
         return TArgs{"show", "/dev/zero"};
     },
     1, "Cannot open \"/dev/zero\": a character device, not a regular file.", "", ""},
    // The kernel's files pass for regular ones (a size of 0 or 4096, whatever they hold): refused by where
    // they live, a link followed first.
    {"ImageUnderProc",
     [](THostile&) {
         return TArgs{"show", "/proc/version"};
     },
     1, "Cannot open \"/proc/version\": a file of the kernel's /proc file system, not a file to read.", "",
     ""},
    {"SerialIniLinkedIntoProc",
     [](THostile& h) {
         fs::create_symlink("/proc/self/cmdline", h.At("serial.ini"));
         return TArgs{"--app-dir", h.Dir(), "detect"};
     },
     1, "serial.ini\": a file of the kernel's /proc file system (\"/proc/", "", ""},
    {"MapIsAFolder",
     [](THostile& h) {
         return TArgs{"show", h.At("Device")};
     },
     1, "Device\": Is a directory.", "", ""},
    {"MapTooLarge",
     [](THostile& h) {
         const std::string big = h.At("Device/big.map");
         WriteFile(big, "TEQ DEVICE MAP FILE\r\n");
         fs::resize_file(big, 65ull * 1024 * 1024); // sparse: no disk used
         return TArgs{"show", big};
     },
     1, "big.map\": File too large (68157440 bytes; files of up to 64 MiB are read)\n", "", ""},
    {"ImageWithCrCrLf",
     [](THostile& h) {
         WriteFile(h.At("Binimg/crcr.bin"), "TEQ DEVICE IMAGE FILE\r\r\nunit.map\r\r\n20\r\r\n");
         return TArgs{"--app-dir", h.Dir(), "show", h.At("Binimg/crcr.bin")};
     },
     1, "crcr.bin\" ends in a stray carriage return (CR): the image has CR CR LF line ends.", "", ""},
    {"SerialIniIsAFifo",
     [](THostile& h) {
         ::mkfifo(h.At("serial.ini").c_str(), 0644);
         return TArgs{"--app-dir", h.Dir(), "detect"};
     },
     1, "Failed to load settings.\nCannot open \"", "", ""},
    {"SerialIniIsDevZero",
     [](THostile& h) {
         fs::create_symlink("/dev/zero", h.At("serial.ini"));
         return TArgs{"--app-dir", h.Dir(), "detect"};
     },
     1, "serial.ini\": a character device, not a regular file.", "", ""},
    {"OutIsAFifo",
     [](THostile& h) {
         return TArgs{"save", h.Image, h.Fifo};
     },
     1, "Cannot replace \"", "", ""},
    {"OutIsAFolder",
     [](THostile& h) {
         return TArgs{"save", h.Image, h.At("Binimg")};
     },
     1, "Binimg\": Is a directory.", "", ""},
    {"OutIsAMap",
     [](THostile& h) {
         return TArgs{"save", h.Map, h.Map};
     },
     1, "unit.map\": it is a device map (its first line is \"TEQ DEVICE MAP FILE\"), not an image.", "", ""},
    {"GetOutIsAMap",
     [](THostile& h) {
         return h.Device_({"get", h.Map, h.Map});
     },
     1, "unit.map\": it is a device map (its first line is \"TEQ DEVICE MAP FILE\"), not an image.", "", ""},
    {"OutIsReadOnly",
     [](THostile& h) {
         ::chmod(h.Image.c_str(), 0444);
         return TArgs{"--set", "Volume=7", "save", h.Image, h.Image};
     },
     1, "unit.bin\": Permission denied (the file is read-only)", "", ""},
    {"OutIsALinkToAnImage",
     [](THostile& h) {
         fs::create_symlink("unit.bin", h.At("Binimg/link.bin"));
         return TArgs{"--set", "Volume=7", "save", h.Image, h.At("Binimg/link.bin")};
     },
     0, "", "Binimg/unit.bin", ""},
    {"OutIsADanglingLink",
     [](THostile& h) {
         fs::create_symlink("new.bin", h.At("Binimg/link.bin"));
         return TArgs{"save", h.Image, h.At("Binimg/link.bin")};
     },
     0, "", "Binimg/new.bin", ""},
    {"ShowToDevFull",
     [](THostile& h) {
         return TArgs{"show", h.Image};
     },
     1, "Cannot write to the standard output: No space left on device", "", "/dev/full"},
    {"PortsToDevFull", [](THostile&) { return TArgs{"ports"}; }, 1,
     "Cannot write to the standard output: No space left on device", "", "/dev/full"},
    {"SaveToDevFull",
     [](THostile& h) {
         return TArgs{"save", h.Image, h.At("Binimg/copy.bin")};
     },
     1, "Cannot write to the standard output: No space left on device", "Binimg/copy.bin", "/dev/full"},
    {"DetectToDevFull", [](THostile& h) { return h.Device_({"detect"}); }, 1,
     "Cannot write to the standard output: No space left on device", "", "/dev/full"},
    {"TraceIsTheImage",
     [](THostile& h) {
         return h.Device_({"--trace", h.Image, "upload", "eeprom", h.Image});
     },
     1, "unit.bin\": the command reads or writes that file.", "", ""},
    {"TraceIsTheMap",
     [](THostile& h) {
         return h.Device_({"--trace", h.Map, "get", h.Map, h.At("Binimg/out.bin")});
     },
     1, "unit.map\": the command reads or writes that file.", "", ""},
    {"TraceIsTheNewOut",
     [](THostile& h) {
         return h.Device_({"--trace", h.At("Binimg/out.bin"), "get", h.Map, h.At("Binimg/out.bin")});
     },
     1, "out.bin\": the command reads or writes that file.", "", ""},
    {"TraceIsSerialIni",
     [](THostile& h) {
         WriteFile(h.At("serial.ini"), "[ComPort1]\r\nBaudRate=115200\r\n");
         return h.Device_({"--trace", h.At("serial.ini"), "detect"});
     },
     1, "serial.ini\": the command reads or writes that file.", "", ""},
    {"TraceIsAnotherImage",
     [](THostile& h) {
         WriteFile(h.At("Binimg/other.bin"), "TEQ DEVICE IMAGE FILE\r\nunit.map\r\n");
         return h.Device_({"--trace", h.At("Binimg/other.bin"), "detect"});
     },
     1, "other.bin\": its first line is \"TEQ DEVICE IMAGE FILE\": a trace never replaces a map or an image.",
     "", ""},
    {"TraceIsALinkToTheMap",
     [](THostile& h) {
         fs::create_symlink(h.Map, h.At("trace.txt"));
         return h.Device_({"--trace", h.At("trace.txt"), "detect"});
     },
     1, "trace.txt\": its first line is \"TEQ DEVICE MAP FILE\"", "", ""},
    {"TraceIsAFifo",
     [](THostile& h) {
         return h.Device_({"--trace", h.Fifo, "detect"});
     },
     1, "fifo\": a named pipe (FIFO), not a regular file.", "", ""},
    // diff reads the user files of both sides through the same input rules: two FIFOs without a writer (and
    // a device node against itself by another name) differ at once, without a read that never ends.
    {"DiffOfUserFilesThatAreFifos",
     [](THostile& h) {
         ::mkfifo(h.At("other.fifo").c_str(), 0644);
         for (const char* side : {"a", "b"})
             WriteFile(h.At(std::string("Binimg/") + side + ".bin"),
                       "TEQ DEVICE IMAGE FILE\r\nunit.map\r\n20\r\nGerman\r\n1\r\nHello\r\nChimes\r\n2\r\n"
                       "Bells\r\n1\r\n" +
                           (*side == 'a' ? h.Fifo : h.At("other.fifo")) + "\r\n");
         return TArgs{"--app-dir", h.Dir(), "diff", h.At("Binimg/a.bin"), h.At("Binimg/b.bin")};
     },
     1, "", "", ""},
    {"DiffOfDevZeroAgainstItself",
     [](THostile& h) {
         for (const char* side : {"a", "b"})
             WriteFile(
                 h.At(std::string("Binimg/") + side + ".bin"),
                 std::string(
                     "TEQ DEVICE IMAGE FILE\r\nunit.map\r\n20\r\nGerman\r\n1\r\nHello\r\nChimes\r\n2\r\n"
                     "Bells\r\n1\r\n") +
                     (*side == 'a' ? "/dev/zero" : "/dev/./zero") + "\r\n");
         return TArgs{"--app-dir", h.Dir(), "diff", h.At("Binimg/a.bin"), h.At("Binimg/b.bin")};
     },
     1, "", "", ""},
    {"TraceIsAKernelFile",
     [](THostile& h) {
         return h.Device_({"--trace", "/proc/self/comm", "detect"});
     },
     1,
     "Cannot write the trace to \"/proc/self/comm\": a file of the kernel's /proc or /sys, not an operator's "
     "file",
     "", ""},
    {"TraceToStderr",
     [](THostile& h) {
         return h.Device_({"--trace", "-", "detect"});
     },
     0, " > 41 54 49 0D 0A | ATI..", "", ""},
};

class CliHostileFiles : public ::testing::TestWithParam<THostileCase> {};

TEST_P(CliHostileFiles, EndsInTimeWithItsMessageAndLeavesTheOtherFiles) {
    const THostileCase& c = GetParam();
    THostile h;
    const TArgs args = c.Args(h);
    const auto before = h.Snapshot();
    const auto r = RunCli(args, {}, TRunBounds{kBoundMs, c.StdoutPath});
    ASSERT_FALSE(r.TimedOut) << "still running after " << kBoundMs << " ms";
    // A refused output is refused before the device is asked anything.
    if (c.Status != 0 && std::string(c.Name).rfind("Get", 0) == 0) {
        EXPECT_EQ(h.Device->Received(), "");
    }
    EXPECT_EQ(r.Status, c.Status) << r.Err;
    EXPECT_NE(r.Err.find(c.ErrPart), std::string::npos) << r.Err;
    auto after = h.Snapshot();
    const std::string written = *c.Written ? h.At(c.Written) : std::string();
    if (!written.empty() && c.Status == 0) {
        EXPECT_EQ(after.count(written), 1u) << written << " was not written";
        EXPECT_EQ(after[written].rfind("TEQ DEVICE IMAGE FILE\r\nunit.map\r\n", 0), 0u) << after[written];
    }
    for (const auto& [path, bytes] : before)
        if (path != written) {
            EXPECT_EQ(after.count(path), 1u) << path << " is gone";
            EXPECT_EQ(after[path], bytes) << path << " changed";
        }
    for (const auto& [path, bytes] : after) {
        if (path != written) {
            EXPECT_EQ(before.count(path), 1u) << path << " appeared";
        }
    }
    // Links stay links.
    for (const auto& e : fs::directory_iterator(h.App.Path() / "Binimg")) {
        if (e.path().filename() == "link.bin") {
            EXPECT_TRUE(fs::is_symlink(e.symlink_status()));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CliHostileFiles, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<THostileCase>& info) {
                             return std::string(info.param.Name);
                         });

// Root passes any permission check; a read-only image must still be refused for root, so the case above
// holds for both. A map named by a symbolic link OUT is refused as the map itself.
TEST(CliHostileFilesLinks, ALinkToAMapAsOutIsRefusedAndBothStay) {
    THostile h;
    fs::create_symlink(h.Map, h.At("Binimg/map-link.bin"));
    const std::string map = ReadFile(h.Map);
    const auto r = RunCli({"save", h.Image, h.At("Binimg/map-link.bin")}, {}, TRunBounds{kBoundMs, ""});
    ASSERT_FALSE(r.TimedOut);
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("it is a device map"), std::string::npos) << r.Err;
    EXPECT_EQ(ReadFile(h.Map), map);
    EXPECT_TRUE(fs::is_symlink(h.At("Binimg/map-link.bin")));
}

// A link another user planted in a shared sticky folder (as /tmp is) would turn a write onto a file of their
// choice: save OUT and --trace refuse it, naming the link, and the file it points to stays. A link of the
// folder's owner is followed as always. Needs root to give the link to another user.
TEST(CliHostileFilesLinks, ALinkPlantedInASharedFolderByAnotherUserIsNotFollowed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a link to another user needs root";
    THostile h;
    const std::string shared = h.At("shared");
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string victim = h.At("victim.txt");
    WriteFile(victim, "the operator's own file\n");
    const std::string link = shared + "/out.bin";
    fs::create_symlink(victim, link);
    ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);

    const std::string refused =
        "Cannot follow the link \"" + link + "\": it belongs to another user (uid 65534)";
    const TArgs runs[] = {
        {"save", h.Image, link},
        h.Device_({"--trace", link, "detect"}),
    };
    for (const TArgs& args : runs) {
        const auto r = RunCli(args, {}, TRunBounds{kBoundMs, ""});
        ASSERT_FALSE(r.TimedOut);
        EXPECT_EQ(r.Status, 1) << args[args.size() - 1];
        EXPECT_NE(r.Err.find(refused), std::string::npos) << r.Err;
        EXPECT_EQ(ReadFile(victim), "the operator's own file\n");
        EXPECT_TRUE(fs::is_symlink(link));
    }

    ASSERT_EQ(::lchown(link.c_str(), 0, 0), 0); // now the folder owner's
    const auto r = RunCli({"save", h.Image, link}, {}, TRunBounds{kBoundMs, ""});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(ReadFile(victim), ReadFile(h.Image));
}

// A trace that cannot be written (here a file size limit of nothing: not even its first line fits) is a log
// that failed: the upload still runs to its end, and the run ends with 1, saying why once.
TEST(CliHostileFilesTrace, ATraceThatCannotBeWrittenDoesNotStopTheUpload) {
    THostile h;
    WriteFile(h.At("Binimg/seven.bin"), "TEQ DEVICE IMAGE FILE\r\nunit.map\r\n7\r\nGerman\r\n1\r\nHello\r\n"
                                        "Chimes\r\n2\r\nBells\r\n1\r\n\r\n");
    TRunBounds bounds{kBoundMs, ""};
    bounds.FileSizeBlocks = 0;
    const std::string trace = h.At("trace.txt");
    const auto r =
        RunCli(h.Device_({"--trace", trace, "upload", "eeprom", h.At("Binimg/seven.bin")}), {}, bounds);
    ASSERT_FALSE(r.TimedOut);
    EXPECT_EQ(r.Status, 1) << r.Err;
    EXPECT_NE(r.Out.find("EEPROM uploaded.\n"), std::string::npos) << r.Out;
    EXPECT_EQ(h.Device->State().EepromInts.at(16), "7");
    const std::string told = "Cannot write \"" + trace + "\": File too large";
    EXPECT_NE(r.Err.find(told), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find(told), r.Err.rfind(told)) << r.Err;
}

// Control bytes from files and devices never reach the terminal: a device folder name that decodes to ESC
// (a map identity can be any bytes), a device that answers "ATI" with a terminal sequence, a binary image's
// "map name". Each comes out with its control bytes as "\xNN".
TEST(CliHostileFilesTerminal, ControlBytesFromFilesAndDevicesAreWrittenAsTheirBytes) {
    THostile h;
    const std::string hostile = "Evil\x1B]0;pwned\x07\x1B[2J";
    devsim::TState state;
    state.Identity = hostile;
    devsim::TSimDevice evil(state);
    evil.Start();
    const std::string folder = h.At("Backups/") + "Evil%1B%5D0%3Bpwned%07%1B%5B2J";
    fs::create_directories(folder);
    WriteFile(folder + "/2026-12-26T10-41-07Z-U%1B%5B31m.bin", "TEQ DEVICE IMAGE FILE\r\nunit.map\r\n");
    WriteFile(h.At("Binimg/binary.bin"), std::string("TEQ DEVICE IMAGE FILE\r\n\x1B[2J\x07.map\r\n"));
    const std::string shown = "Evil\\x1B]0;pwned\\x07\\x1B[2J";
    const struct {
        const char* Name;
        TArgs Args;
        int Status;
        std::string Part; // in stdout or stderr
    } cases[] = {
        {"backups", {"--app-dir", h.Dir(), "backups"}, 0, "  " + shown + "  U\\x1B[31m  "},
        {"detect", {"--app-dir", h.Dir(), "--port", evil.PortPath(), "detect"}, 0, "Detected: " + shown},
        {"get auto",
         {"--app-dir", h.Dir(), "--port", evil.PortPath(), "get", "auto", h.At("Binimg/out.bin")},
         1,
         "No device map for the device \"" + shown + "\""},
        {"binary image", {"--app-dir", h.Dir(), "show", h.At("Binimg/binary.bin")}, 1, "\\x1B[2J\\x07.map"},
    };
    for (const auto& c : cases) {
        const auto r = RunCli(c.Args, {}, TRunBounds{kBoundMs, ""});
        ASSERT_FALSE(r.TimedOut) << c.Name;
        EXPECT_EQ(r.Status, c.Status) << c.Name << r.Err;
        EXPECT_NE((r.Out + r.Err).find(c.Part), std::string::npos) << c.Name << "\n" << r.Out << r.Err;
        for (const char control : {'\x1B', '\x07'}) {
            EXPECT_EQ(r.Out.find(control), std::string::npos) << c.Name << r.Out;
            EXPECT_EQ(r.Err.find(control), std::string::npos) << c.Name << r.Err;
        }
    }
}

// show into a disk that fills up part way (a 4 KiB tmpfs; the document is about 11 KiB): the run
// fails and says so, instead of leaving a cut document with status 0. Needs the right to mount.
TEST(CliHostileFilesDisk, ShowIntoAFullDiskFails) {
    THostile h;
    const std::string disk = h.At("disk");
    fs::create_directory(disk);
    if (::geteuid() != 0 || ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=4k") != 0)
        GTEST_SKIP() << "no tmpfs here (stdout to /dev/full covers the failed write)";
    const std::string map = h.App.CopySample("Device", "vantrel-x2.map").string(); // about 11 KiB of JSON
    const auto r = RunCli({"show", map}, {}, TRunBounds{kBoundMs, disk + "/out.json"});
    const std::string written = ReadFile(disk + "/out.json");
    ::umount2(disk.c_str(), MNT_DETACH);
    ASSERT_FALSE(r.TimedOut);
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("Cannot write to the standard output: No space left on device"), std::string::npos)
        << r.Err;
    EXPECT_LE(written.size(), 4096u);
}

} // namespace
