// The device commands through the built vantrel-cli against the simulated device on a pseudo-terminal of each
// test's own: detect, get, upload, time, and the port settings taken from serial.ini and --port.

#include "CliProcess.h"
#include "devsim/SimDevice.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <future>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace {

namespace fs = std::filesystem;
using clitest::ReadFile;
using clitest::ReadLines;
using clitest::RunCli;
using clitest::TAppDir;
using clitest::TRunResult;
using clitest::WriteFile;
using Lines = std::vector<std::string>;

constexpr const char* kUnitDevice = "Model A"; // line 2 of the sample map

// 100 bytes: one whole packet of 64 and a part packet of 36.
std::string UserFileBytes() {
    std::string bytes;
    for (int i = 0; i < 100; ++i)
        bytes.push_back(static_cast<char>(i * 7 + 3));
    return bytes;
}

// An application folder with the sample map, an image of it whose user file is assigned, and that file.
class TUnitFolder {
public:
    TUnitFolder() {
        Map = App.CopySample("Device", "unit.map");
        Wav = App.Path() / "welcome.wav";
        WriteFile(Wav, UserFileBytes());
        Image = App.Binimg("unit-files.bin");
        WriteFile(Image, "TEQ DEVICE IMAGE "
                         "FILE\r\nunit.map\r\n20\r\nGerman\r\n1\r\nHello\r\nChimes\r\n2\r\nBells\r\n1\r\n" +
                             Wav.string() + "\r\n");
    }
    std::string Dir() const { return App.Path().string(); }

    TAppDir App;
    fs::path Map, Wav, Image;
};

template <class TSet>
devsim::TFaults Faults(TSet set) {
    devsim::TFaults faults;
    set(faults);
    return faults;
}

devsim::TState UnitState() {
    devsim::TState state;
    state.Identity = kUnitDevice;
    return state;
}

Lines UploadAllLog(const TUnitFolder& f) {
    return {"Loading file " + f.Image.string() + "...",
            "Reading map file: " + f.Map.string(),
            "3 EEPROM parameters loaded...",
            "2 FLASH parameters loaded...",
            "1 USER FILES parameters loaded...",
            "Uploading EEPROM ...",
            "EEPROM uploaded.",
            "Uploading FLASH ...",
            "FLASH uploaded.",
            "Uploading FILES ...",
            "Uploading " + f.Wav.string() + " ...",
            "File [welcome.wav] uploaded."};
}

std::string EepromText(const devsim::TState& state, long address, int length) {
    std::string text;
    for (long a = address; a < address + length; ++a) {
        auto it = state.EepromBytes.find(a);
        text.push_back(it == state.EepromBytes.end() ? '\0' : static_cast<char>(it->second));
    }
    return text;
}

TEST(CliDevice, DetectShowsTheBoxTextOnStderrAndLogsIt) {
    TUnitFolder f;
    devsim::TSimDevice dev(UnitState());
    dev.Start();
    auto r = RunCli({"--app-dir", f.Dir(), "--port", dev.PortPath(), "detect"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "Detected: Model A\n");
    EXPECT_EQ(r.Err, "Detected: Model A\n");

    dev.SetFaults(Faults([](devsim::TFaults& f) { f.Silent = true; }));
    auto silent = RunCli({"--app-dir", f.Dir(), "--port", dev.PortPath(), "detect"});
    EXPECT_EQ(silent.Status, 1);
    EXPECT_EQ(silent.Out, "Detected: Device communication error!\n");
    // The failure names the port it came from, once, on stderr.
    EXPECT_EQ(silent.Err, "Hint: this command used the port " + dev.PortPath() + "\n");
}

TEST(CliDevice, PortComesFromSerialIniUnlessGivenAndTheFileIsNeverWritten) {
    TUnitFolder f;
    devsim::TSimDevice dev(UnitState());
    dev.Start();
    const fs::path ini = f.App.Path() / "serial.ini";
    const std::string iniText = "[ComPort1]\r\nPort=/nonexistent/ttyVANTREL\r\nBaudRate=57600\r\n";
    WriteFile(ini, iniText);

    auto fromIni = RunCli({"--app-dir", f.Dir(), "detect"});
    EXPECT_EQ(fromIni.Status, 1);
    EXPECT_EQ(fromIni.Out, "Detected: Unable to open com port (win error code: 2)\n");

    auto overridden = RunCli({"--app-dir", f.Dir(), "--port", dev.PortPath(), "detect"});
    EXPECT_EQ(overridden.Status, 0) << overridden.Err;
    EXPECT_EQ(overridden.Out, "Detected: Model A\n");
    EXPECT_EQ(ReadFile(ini), iniText);

    WriteFile(ini, "[ComPort1]\r\nPort=" + dev.PortPath() + "\r\n");
    auto fromIniToDevice = RunCli({"--app-dir", f.Dir(), "detect"});
    EXPECT_EQ(fromIniToDevice.Status, 0) << fromIniToDevice.Err;

    // Without a serial.ini the device commands do not create one.
    fs::remove(ini);
    RunCli({"--app-dir", f.Dir(), "--port", dev.PortPath(), "detect"});
    EXPECT_FALSE(fs::exists(ini));

    // Settings that cannot be read stop the command before the device is touched, as an error box would, and
    // say which file and why.
    fs::create_directory(ini);
    dev.ClearReceived();
    const std::string why =
        "Failed to load settings.\nCannot open \"" + ini.string() + "\": Is a directory.\n";
    auto unreadable = RunCli({"--app-dir", f.Dir(), "detect"});
    EXPECT_EQ(unreadable.Status, 1);
    EXPECT_EQ(unreadable.Out, "");
    EXPECT_EQ(unreadable.Err, why);
    EXPECT_EQ(dev.Received(), "");
    // With --port the run goes on with the defaults for the other settings, and says so.
    auto withPort = RunCli({"--app-dir", f.Dir(), "--port", dev.PortPath(), "detect"});
    EXPECT_EQ(withPort.Status, 0) << withPort.Err;
    EXPECT_EQ(withPort.Out, "Detected: Model A\n");
    EXPECT_EQ(withPort.Err, why + "Going on with the port given by --port and the default settings for the "
                                  "rest.\nDetected: Model A\n");
}

TEST(CliDevice, GetReadsTheSetAndWritesTheImage) {
    TUnitFolder f;
    devsim::TSimDevice dev(
        devsim::StateFromMap(f.Map.string(), f.App.CopySample("Binimg", "unit.bin").string()));
    dev.Start();
    fs::path out = f.App.Binimg("from-device.bin");
    auto r = RunCli({"--app-dir", f.Dir(), "--port", dev.PortPath(), "get", f.Map.string(), out.string()});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.OutLines(), (Lines{"Creating new file...", "Reading map file: " + f.Map.string(),
                                   "3 EEPROM parameters created...", "2 FLASH parameters created...",
                                   "Save file " + out.string() + "..."}));
    // A "c" value is the Length bytes the device holds, its zero padding included; table parameters show
    // labels.
    EXPECT_EQ(ReadLines(out),
              (Lines{"TEQ DEVICE IMAGE FILE", "unit.map", "20", "German", "1",
                     std::string("Hello\0\0\0\0\0\0\0\0\0\0\0", 16), "Chimes", "2", "Bells", "1", ""}));
}

TEST(CliDevice, GetFailuresGiveExitOneAndNoImage) {
    TUnitFolder f;
    devsim::TSimDevice dev(UnitState());
    dev.Start();
    fs::path out = f.App.Binimg("from-device.bin");

    dev.SetFaults(Faults([](devsim::TFaults& f) { f.Identity = "Model B"; }));
    auto wrong =
        RunCli({"--app-dir", f.Dir(), "--port", dev.PortPath(), "get", f.Map.string(), out.string()});
    EXPECT_EQ(wrong.Status, 1);
    EXPECT_EQ(wrong.OutLines(), (Lines{"Creating new file...", "Reading map file: " + f.Map.string(),
                                       "Connected device: Model B. Incompatible MAP file!"}));
    EXPECT_FALSE(fs::exists(out));

    // One EEPROM read fails: "Error" is logged, the read goes on, and the incomplete set does not replace the
    // image that is there.
    WriteFile(out, "an earlier image\r\n");
    dev.SetFaults(Faults([](devsim::TFaults& f) { f.ShortCommand = "AT+RD_INT_EEP="; }));
    auto failedRead =
        RunCli({"--app-dir", f.Dir(), "--port", dev.PortPath(), "get", f.Map.string(), out.string()});
    EXPECT_EQ(failedRead.Status, 1);
    EXPECT_EQ(failedRead.OutLines(),
              (Lines{"Creating new file...", "Reading map file: " + f.Map.string(), "Error",
                     "3 EEPROM parameters created...", "2 FLASH parameters created..."}));
    EXPECT_EQ(failedRead.Err, "Hint: this command used the port " + dev.PortPath() +
                                  "\nThe image was not written: reading from the device logged failures.\n");
    EXPECT_EQ(ReadFile(out), "an earlier image\r\n");
}

TEST(CliDevice, GetAutoTakesTheOneMapOfTheDetectedDevice) {
    TUnitFolder f;
    devsim::TSimDevice dev(
        devsim::StateFromMap(f.Map.string(), f.App.CopySample("Binimg", "unit.bin").string()));
    dev.Start();
    WriteFile(f.App.Device("other.map"), ReadFile(f.App.CopySample("Device", "vantrel-x2.map")));
    fs::path out = f.App.Binimg("auto.bin");
    auto one = RunCli({"--app-dir", f.Dir(), "--port", dev.PortPath(), "get", "auto", out.string()});
    ASSERT_EQ(one.Status, 0) << one.Err;
    EXPECT_EQ(one.OutLines(), (Lines{"Detected: Model A", "Creating new file...",
                                     "Reading map file: " + f.Map.string(), "3 EEPROM parameters created...",
                                     "2 FLASH parameters created...", "Save file " + out.string() + "..."}));
    EXPECT_EQ(ReadLines(out).at(1), "unit.map");

    // A second map of the same device: the operator chooses.
    fs::remove(out);
    WriteFile(f.App.Device("unit-copy.map"), ReadFile(f.Map));
    auto several = RunCli({"--app-dir", f.Dir(), "--port", dev.PortPath(), "get", "auto", out.string()});
    EXPECT_EQ(several.Status, 1);
    EXPECT_EQ(several.OutLines(), Lines{"Detected: Model A"});
    EXPECT_EQ(several.Err, "Several device maps are for the device \"Model A\"; give one of them instead of "
                           "auto:\n" +
                               f.App.Device("unit-copy.map").string() + "\n" + f.Map.string() + "\n");
    EXPECT_FALSE(fs::exists(out));

    // No map of the device that answers.
    dev.SetFaults(Faults([](devsim::TFaults& f) { f.Identity = "Model B"; }));
    auto none = RunCli({"--app-dir", f.Dir(), "--port", dev.PortPath(), "get", "auto", out.string()});
    EXPECT_EQ(none.Status, 1);
    EXPECT_EQ(none.OutLines(), Lines{"Detected: Model B"});
    EXPECT_EQ(none.Err, "No device map for the device \"Model B\" in \"" + f.Dir() + "/Device/\"\n");
    EXPECT_FALSE(fs::exists(out));

    // A device that does not answer: the detection's failure, and nothing else.
    dev.SetFaults(Faults([](devsim::TFaults& f) { f.Silent = true; }));
    auto silent = RunCli({"--app-dir", f.Dir(), "--port", dev.PortPath(), "get", "auto", out.string()});
    EXPECT_EQ(silent.Status, 1);
    EXPECT_EQ(silent.OutLines(), Lines{"Detected: Device communication error!"});
    EXPECT_FALSE(fs::exists(out));
}

TEST(CliDevice, UploadAllWithSetEditsWritesTheDevice) {
    TUnitFolder f;
    devsim::TSimDevice dev(UnitState());
    dev.Start();
    auto r = RunCli({"--app-dir", f.Dir(), "--port", dev.PortPath(), "--set", "Greeting=SN-000042", "--set",
                     "Language=English", "--set", "melody#2=Chimes", "upload", "all", f.Image.string()});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.OutLines(), UploadAllLog(f));
    EXPECT_EQ(r.Err, "");

    auto state = dev.State();
    EXPECT_EQ(state.EepromInts[16], "20");
    EXPECT_EQ(state.EepromBytes[20], 0);
    EXPECT_EQ(EepromText(state, 32, 10), std::string("SN-000042\0", 10));
    EXPECT_EQ(state.FlashStrings[0], "2");
    EXPECT_EQ(state.FlashStrings[1], "2");
    EXPECT_EQ(state.Files[4096], UserFileBytes());
}

TEST(CliDevice, UploadEachPartAlone) {
    TUnitFolder f;
    devsim::TSimDevice dev(UnitState());
    dev.Start();
    struct TCase {
        const char* What;
        Lines Tail; // the log after the five lines of the image read
    };
    const TCase cases[] = {
        {"eeprom", {"Uploading EEPROM ...", "EEPROM uploaded."}},
        {"flash", {"Uploading FLASH ...", "FLASH uploaded."}},
        {"files",
         {"Uploading FILES ...", "Uploading " + f.Wav.string() + " ...", "File [welcome.wav] uploaded."}},
    };
    for (const auto& c : cases) {
        auto r = RunCli({"--app-dir", f.Dir(), "--port", dev.PortPath(), "upload", c.What, f.Image.string()});
        EXPECT_EQ(r.Status, 0) << c.What << ": " << r.Err;
        auto lines = r.OutLines();
        ASSERT_GE(lines.size(), 5u) << c.What;
        EXPECT_EQ(Lines(lines.begin() + 5, lines.end()), c.Tail) << c.What;
    }
}

// Ctrl+C, SIGTERM or SIGHUP during a device command end it as the window's Cancel does: at its next wait,
// with "Cancelled by operator." in the log and exit 130; the port is left closed, so the next run works.
TEST(CliDevice, AStopSignalCancelsTheCommandAtItsNextWait) {
    TUnitFolder f;
    WriteFile(f.Wav, std::string(8192, 'L')); // at 9600 bits per second about 9 s
    const fs::path out = f.App.Binimg("from-device.bin");
    struct TCase {
        int Signal;
        Lines Args;
        devsim::TFaults Faults;
        const char* Started; // what the device has received when the signal is sent
        std::string Tail;    // the end of the log
    };
    const std::string cancelled = "Cancelled by operator.\n";
    const TCase cases[] = {
        {SIGHUP,
         {"upload", "files", f.Image.string()},
         Faults([](devsim::TFaults& x) { x.BaudRate = 9600; }),
         "AT+WRPAKET=8192",
         cancelled},
        {SIGINT,
         {"upload", "all", f.Image.string()},
         Faults([](devsim::TFaults& x) { x.BaudRate = 9600; }),
         "AT+WRPAKET=8192",
         cancelled},
        {SIGTERM,
         {"get", f.Map.string(), out.string()},
         Faults([](devsim::TFaults& x) { x.LatencyMs = 400; }),
         "AT+RD_",
         cancelled +
             "The parameter set is incomplete (the read from the device ended early): missing are the "
             "EEPROM parameters, the FLASH parameters and the USER FILES entries; read it again with Get "
             "from Device.\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(strsignal(c.Signal));
        // A device of its own per case: an upload cut short leaves it waiting for the rest of the file.
        devsim::TSimDevice dev(UnitState());
        dev.SetFaults(c.Faults);
        dev.Start();
        Lines args{"--app-dir", f.Dir(), "--port", dev.PortPath()};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        {
            clitest::TChild child(args, f.App.Path());
            for (int k = 0; k < 6000 && dev.Received().find(c.Started) == std::string::npos; ++k)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_NE(dev.Received().find(c.Started), std::string::npos) << child.Out() << child.Err();
            child.Signal(c.Signal);
            EXPECT_EQ(child.Wait(), 130) << child.Out() << child.Err();
            const std::string log = child.Out();
            ASSERT_GE(log.size(), c.Tail.size()) << log;
            EXPECT_EQ(log.substr(log.size() - c.Tail.size()), c.Tail) << log;
        }
        EXPECT_FALSE(fs::exists(out)) << "a cancelled read writes no image";
        if (c.Args[0] == "get") {
            // Nothing of the read is left on the line.
            dev.SetFaults({});
            const auto next = RunCli({"--app-dir", f.Dir(), "--port", dev.PortPath(), "detect"});
            EXPECT_EQ(next.Status, 0) << next.Out << next.Err;
        }
    }
}

// The simulated device echoes every command line back as the first line of its answer: a FLASH text of
// 5,000 characters is stored, and read back into a new set, without a failure.
TEST(CliDevice, ALongFlashTextGoesToAnEchoingDeviceAndComesBack) {
    TUnitFolder f;
    devsim::TSimDevice dev(UnitState());
    dev.Start();
    const std::string text(5000, 'W');
    const fs::path image = f.App.Binimg("long-text.bin");
    WriteFile(image, "TEQ DEVICE IMAGE FILE\r\nunit.map\r\n20\r\nGerman\r\n1\r\nHello\r\nLong\r\n" + text +
                         "\r\nBells\r\n1\r\n\r\n");
    auto up = RunCli({"--app-dir", f.Dir(), "--port", dev.PortPath(), "upload", "flash", image.string()});
    EXPECT_EQ(up.Status, 0) << up.Out << up.Err;
    EXPECT_EQ(up.OutLines().back(), "FLASH uploaded.");
    EXPECT_EQ(dev.State().FlashStrings[0], text);

    const fs::path out = f.App.Binimg("read-back.bin");
    auto get = RunCli({"--app-dir", f.Dir(), "--port", dev.PortPath(), "get", f.Map.string(), out.string()});
    EXPECT_EQ(get.Status, 0) << get.Out << get.Err;
    const Lines lines = ReadLines(out);
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[7], text) << "the stored value of Melody#1";
}

TEST(CliDevice, UploadFailuresGiveExitOne) {
    TUnitFolder f;
    devsim::TSimDevice dev(UnitState());
    dev.Start();

    // A wrong device: each of the three uploads checks on its own.
    dev.SetFaults(Faults([](devsim::TFaults& f) { f.Identity = "Model B"; }));
    auto wrong = RunCli({"--app-dir", f.Dir(), "--port", dev.PortPath(), "upload", "all", f.Image.string()});
    EXPECT_EQ(wrong.Status, 1);
    const std::string mismatch = "Connexted device: Model B. Incompatible MAP file!";
    auto lines = wrong.OutLines();
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(Lines(lines.begin() + 5, lines.end()),
              (Lines{"Uploading EEPROM ...", mismatch, "Uploading FLASH ...", mismatch, "Uploading FILES ...",
                     mismatch}));

    // A checksum error is only logged, but it counts as a failure.
    dev.SetFaults(Faults([](devsim::TFaults& f) { f.BadChecksumPacket = 1; }));
    auto checksum =
        RunCli({"--app-dir", f.Dir(), "--port", dev.PortPath(), "upload", "files", f.Image.string()});
    EXPECT_EQ(checksum.Status, 1);
    EXPECT_NE(checksum.Out.find("\nPacket [1] checksum error:"), std::string::npos) << checksum.Out;
    EXPECT_EQ(checksum.OutLines().back(), "File [welcome.wav] uploaded.");

    // A user file that is not there.
    dev.SetFaults(devsim::TFaults{});
    fs::remove(f.Wav);
    auto missing =
        RunCli({"--app-dir", f.Dir(), "--port", dev.PortPath(), "upload", "files", f.Image.string()});
    EXPECT_EQ(missing.Status, 1);
    EXPECT_EQ(missing.OutLines().back(), "ERR: File " + f.Wav.string() + " not found...") << missing.Out;

    // A value the upload refuses: the advice names the parameter, not the port.
    const fs::path bad = f.App.Binimg("bad-volume.bin");
    WriteFile(bad, "TEQ DEVICE IMAGE "
                   "FILE\r\nunit.map\r\nabc\r\nGerman\r\n1\r\nHello\r\nChimes\r\n2\r\nBells\r\n1\r\n\r\n");
    auto refused = RunCli({"--app-dir", f.Dir(), "--port", dev.PortPath(), "upload", "eeprom", bad.string()});
    EXPECT_EQ(refused.Status, 1);
    EXPECT_EQ(refused.OutLines().back(), "'abc' is not a valid integer value") << refused.Out;
    EXPECT_EQ(refused.Err, "Hint: this failure came from the EEPROM parameter \"Volume\"\n");

    // A map that cannot be read is no matter of the port.
    auto noMap = RunCli({"--app-dir", f.Dir(), "--port", dev.PortPath(), "get",
                         f.App.Device("none.map").string(), f.App.Binimg("out.bin").string()});
    EXPECT_EQ(noMap.Status, 1);
    EXPECT_EQ(noMap.Err.find("Hint:"), std::string::npos) << noMap.Err;
}

TEST(CliDevice, AnEditThatCannotBeMadeSendsNothing) {
    TUnitFolder f;
    devsim::TSimDevice dev(UnitState());
    dev.Start();
    auto r = RunCli({"--app-dir", f.Dir(), "--port", dev.PortPath(), "--set", "SerialNo=1", "upload", "all",
                     f.Image.string()});
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err, "No parameter is named \"SerialNo\"\n");
    EXPECT_EQ(r.OutLines().back(), "1 USER FILES parameters loaded...");
    EXPECT_EQ(dev.Received(), "");
}

TEST(CliDevice, TwoUploadsSideBySideOnTwoDevices) {
    // One application folder and one image, read by both; each process holds only its own port.
    TUnitFolder f;
    devsim::TSimDevice first(UnitState()), second(UnitState());
    first.Start();
    second.Start();
    auto upload = [&](const std::string& port, const std::string& serial) {
        return RunCli({"--app-dir", f.Dir(), "--port", port, "--set", "Greeting=" + serial, "upload", "all",
                       f.Image.string()});
    };
    auto a = std::async(std::launch::async, upload, first.PortPath(), "UNIT-A");
    auto b = std::async(std::launch::async, upload, second.PortPath(), "UNIT-B");
    TRunResult ra = a.get(), rb = b.get();
    EXPECT_EQ(ra.Status, 0) << ra.Err;
    EXPECT_EQ(rb.Status, 0) << rb.Err;
    EXPECT_EQ(ra.OutLines(), UploadAllLog(f));
    EXPECT_EQ(rb.OutLines(), UploadAllLog(f));
    EXPECT_EQ(EepromText(first.State(), 32, 7), std::string("UNIT-A\0", 7));
    EXPECT_EQ(EepromText(second.State(), 32, 7), std::string("UNIT-B\0", 7));
    EXPECT_EQ(first.State().Files[4096], UserFileBytes());
    EXPECT_EQ(second.State().Files[4096], UserFileBytes());
}

// The computer's local date and time as the device clock gets it: yy/MM/dd,HH:mm.
std::string LocalClockText() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%y/%m/%d,%H:%M", &local);
    return text;
}

TEST(CliDevice, TimeLogsTheClockAndSetsIt) {
    TUnitFolder f;
    devsim::TState state = UnitState();
    state.Clock = "26/12/24,10:15";
    devsim::TSimDevice dev(state);
    dev.Start();
    const std::string current = "Device: Model A. Curent [SysTime]: 26/12/24,10:15\n";

    auto read = RunCli({"--app-dir", f.Dir(), "--port", dev.PortPath(), "time"});
    EXPECT_EQ(read.Status, 0) << read.Err;
    EXPECT_EQ(read.Out, current);

    // The logged command keeps its CR LF, so the log shows an empty line after it.
    auto set = RunCli({"--app-dir", f.Dir(), "--port", dev.PortPath(), "time", "--set", "2009-03-05 14:07"});
    EXPECT_EQ(set.Status, 0) << set.Err;
    EXPECT_EQ(set.Out, current + "New [SysTime]: AT+TIME=09/03/05,14:07\r\n\n");
    EXPECT_EQ(dev.State().Clock, "09/03/05,14:07");

    // A failed read of the clock ends the command before anything is set.
    dev.SetFaults(Faults([](devsim::TFaults& f) { f.ShortCommand = "AT+TIME?"; }));
    auto failed =
        RunCli({"--app-dir", f.Dir(), "--port", dev.PortPath(), "time", "--set", "2010-01-01 09:05"});
    EXPECT_EQ(failed.Status, 1);
    EXPECT_EQ(failed.Out, "Device communication error!\n");
    EXPECT_EQ(dev.State().Clock, "09/03/05,14:07");

    // --now takes the computer's local date and time.
    dev.SetFaults(devsim::TFaults{});
    const std::string before = LocalClockText();
    auto now = RunCli({"--app-dir", f.Dir(), "--port", dev.PortPath(), "time", "--now"});
    const std::string after = LocalClockText();
    EXPECT_EQ(now.Status, 0) << now.Err;
    const std::string clock = dev.State().Clock;
    EXPECT_TRUE(clock == before || clock == after) << clock << " is neither " << before << " nor " << after;
}

// udev names a port after the socket its adapter sits in (/dev/serial/by-path/...: colons and dots); such a
// link is a port name as it stands, given with --port, in serial.ini or as a batch jig.
TEST(CliDevice, ASocketNameIsAPortAsItStands) {
    TUnitFolder f;
    devsim::TSimDevice dev(UnitState());
    dev.Start();
    const fs::path sockets = f.App.Path() / "serial/by-path";
    fs::create_directories(sockets);
    const std::string jig = (sockets / "pci-0000:00:14.0-usb-0:2:1.0-port0").string();
    fs::create_symlink(dev.PortPath(), jig);

    auto given = RunCli({"--app-dir", f.Dir(), "--port", jig, "detect"});
    EXPECT_EQ(given.Status, 0) << given.Err;
    EXPECT_EQ(given.Out, "Detected: Model A\n");
    WriteFile(f.App.Path() / "serial.ini", "[ComPort1]\r\nPort=" + jig + "\r\n");
    auto fromIni = RunCli({"--app-dir", f.Dir(), "detect"});
    EXPECT_EQ(fromIni.Status, 0) << fromIni.Err;
    EXPECT_EQ(fromIni.Out, "Detected: Model A\n");

    const fs::path report = f.App.Path() / "jig.report.jsonl";
    auto batch =
        RunCli({"--app-dir", f.Dir(), "batch", "--count", "1", "--image", f.Image.string(), "--upload",
                "eeprom", "--next", "at-once", "--port", jig, "--report", report.string()});
    EXPECT_EQ(batch.Status, 0) << batch.Err;
    EXPECT_EQ(batch.OutLines().at(0).rfind("unit 1 on " + jig + ": ok in ", 0), 0u) << batch.Out;
    EXPECT_NE(ReadFile(report).find("\"port\":\"" + jig + "\""), std::string::npos);
}

TEST(CliDevice, PortsListsNoPseudoTerminal) {
    devsim::TSimDevice dev(UnitState());
    dev.Start();
    auto r = RunCli({"ports"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    for (const auto& line : r.OutLines())
        EXPECT_NE(line, dev.PortPath());
}

} // namespace

namespace {

// --json: each reporting command prints one JSON document on stdout, "format" 1 first and its "command",
// and nothing else there; the log lines go to stderr and into the document's "log". A device that does not
// answer still gives its document, with the exit status of the command.
TEST(CliDevice, JsonGivesOneDocumentPerReportingCommand) {
    TUnitFolder f;
    devsim::TSimDevice dev(UnitState());
    dev.Start();
    const std::string image = f.Image.string();
    const struct {
        const char* Name;
        std::vector<std::string> Args;
        bool Answers;
        int Status;
        std::vector<std::pair<std::string, nlohmann::json>> Members;
    } cases[] = {
        {"detect", {"detect", "--json"}, true, 0, {{"detected", true}, {"identity", kUnitDevice}}},
        {"detect of a silent port",
         {"detect", "--json"},
         false,
         1,
         {{"detected", false}, {"identity", nullptr}}},
        {"time", {"time", "--json"}, true, 0, {{"read", true}, {"setTo", nullptr}, {"set", nullptr}}},
        {"time --set",
         {"time", "--set", "2026-12-26 10:41", "--json"},
         true,
         0,
         {{"read", true}, {"setTo", "2026-12-26 10:41"}, {"set", true}}},
        {"verify",
         {"verify", image, "--json"},
         true,
         1,
         {{"image", image}, {"completed", true}, {"unread", 0}}},
    };
    for (const auto& c : cases) {
        const std::string port = c.Answers ? dev.PortPath() : (f.App.Path() / "no-port").string();
        std::vector<std::string> args{"--app-dir", f.Dir(), "--port", port};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        const TRunResult r = RunCli(args);
        EXPECT_EQ(r.Status, c.Status) << c.Name << r.Err;
        nlohmann::json doc;
        ASSERT_NO_THROW(doc = nlohmann::json::parse(r.Out)) << c.Name << ": " << r.Out;
        EXPECT_EQ(nlohmann::ordered_json::parse(r.Out).begin().key(), "format") << c.Name;
        EXPECT_EQ(doc["format"], 1) << c.Name;
        EXPECT_EQ(doc["command"], c.Args[0]) << c.Name;
        EXPECT_EQ(doc["port"], port) << c.Name;
        for (const auto& [key, value] : c.Members)
            EXPECT_EQ(doc[key], value) << c.Name << ": " << key;
        // The log is the lines stderr got, in order.
        std::string logged;
        for (const auto& line : doc["log"])
            logged += line.get<std::string>() + "\n";
        EXPECT_NE(r.Err.find(logged), std::string::npos) << c.Name << ": " << r.Err;
        EXPECT_FALSE(doc["log"].empty()) << c.Name;
    }
    // The device clock as the device gave it, after the time was set.
    const TRunResult t = RunCli({"--app-dir", f.Dir(), "--port", dev.PortPath(), "time", "--json"});
    EXPECT_EQ(nlohmann::json::parse(t.Out)["deviceClock"], "26/12/26,10:41") << t.Out;
    // The verify's counts are those of its count line.
    const TRunResult v = RunCli({"--app-dir", f.Dir(), "--port", dev.PortPath(), "verify", image, "--json"});
    const auto verified = nlohmann::json::parse(v.Out);
    EXPECT_NE(v.Err.find("Verify: " + std::to_string(verified["matched"].get<int>()) + " parameters match, " +
                         std::to_string(verified["differ"].get<int>()) + " differ."),
              std::string::npos)
        << v.Err;

    // ports: every port with its names, owner, group and mode, and the user with the groups of the process.
    const TRunResult p = RunCli({"ports", "--json"});
    EXPECT_EQ(p.Status, 0) << p.Err;
    const auto ports = nlohmann::json::parse(p.Out);
    EXPECT_EQ(ports["format"], 1);
    EXPECT_EQ(ports["command"], "ports");
    ASSERT_TRUE(ports["ports"].is_array());
    for (const auto& port : ports["ports"])
        for (const char* key : {"name", "tty", "byId", "byPath", "owner", "group", "mode"})
            EXPECT_TRUE(port.contains(key)) << key << " in " << port.dump();
    EXPECT_TRUE(ports["user"]["groups"].is_array());
    EXPECT_FALSE(ports["user"]["name"].get<std::string>().empty());
}

} // namespace
