// serial.ini: loading with fallbacks, saving in place, and failures that lose nothing.
#include "PtyFixture.h"
#include "serial/CPort.h"
#include "serial/Preferences.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace serial {
namespace {

using test::ReadFile;
using test::TTempDir;
using test::WriteFile;
using namespace std::string_literals;

const std::string kComPort1File = "[ComPort1]\r\n"
                                  "Port=COM1\r\n"
                                  "BaudRate=115200\r\n"
                                  "StopBits=1\r\n"
                                  "DataBits=8\r\n"
                                  "Parity=None\r\n"
                                  "FlowControl=None\r\n";

struct TStored {
    std::string Port;
    TBaudRate Baud;
    int Custom;
    TStopBits Stop;
    TDataBits Data;
    TParityBits Parity;
    TFlowControl Flow;
};

TStored StoredOf(const TCustomComPort& port) {
    return {port.Port(),     port.BaudRate(),      port.CustomBaudRate(), port.StopBits(),
            port.DataBits(), port.Parity().Bits(), port.GetFlowControl()};
}

void ExpectStored(const TCustomComPort& port, const TStored& want) {
    const TStored got = StoredOf(port);
    EXPECT_EQ(got.Port, want.Port);
    EXPECT_EQ(got.Baud, want.Baud);
    EXPECT_EQ(got.Custom, want.Custom);
    EXPECT_EQ(got.Stop, want.Stop);
    EXPECT_EQ(got.Data, want.Data);
    EXPECT_EQ(got.Parity, want.Parity);
    EXPECT_EQ(got.Flow, want.Flow);
}

const TStored kComPort1{"COM1", br115200, 9600, sbOneStopBit, dbEight, prNone, fcNone};

TEST(PortSettings, NoFileKeepsEverySettingAndSavingCreatesTheSixKeys) {
    const TTempDir dir;
    TComPort port;
    InitComPort1(port);
    port.LoadPortSettings(dir.File("serial.ini"));
    ExpectStored(port, kComPort1);
    port.SavePortSettings(dir.File("serial.ini"));
    EXPECT_EQ(ReadFile(dir.File("serial.ini")), kComPort1File);
}

TEST(PortSettings, LoadTakesTextsWithFallbacks) {
    struct TCase {
        const char* Name;
        std::string File;
        TStored Expected;
    };
    const TCase cases[] = {
        {"BaudRate abc gives 9600",
         "[ComPort1]\r\nBaudRate=abc\r\n",
         {"COM1", br9600, 31250, sbOneStopBit, dbEight, prNone, fcNone}},
        {"lower-case section and keys, even parity",
         "[comport1]\nport=/dev/ttyUSB0\nbaudrate=57600\nparity=even\nstopbits=2\ndatabits=7\n",
         {"/dev/ttyUSB0", br57600, 31250, sbTwoStopBits, dbSeven, prEven, fcNone}},
        {"Custom without CustomBaudRate gives 9600, not the current rate",
         "[ComPort1]\nBaudRate=Custom\n",
         {"COM1", brCustom, 9600, sbOneStopBit, dbEight, prNone, fcNone}},
        {"Custom with its rate",
         "[ComPort1]\nBaudRate=custom\nCustomBaudRate=250000\n",
         {"COM1", brCustom, 250000, sbOneStopBit, dbEight, prNone, fcNone}},
        {"unreadable CustomBaudRate gives 9600",
         "[ComPort1]\nBaudRate=Custom\nCustomBaudRate=fast\n",
         {"COM1", brCustom, 9600, sbOneStopBit, dbEight, prNone, fcNone}},
        {"CustomBaudRate without Custom is not read",
         "[ComPort1]\nCustomBaudRate=250000\n",
         {"COM1", br115200, 31250, sbOneStopBit, dbEight, prNone, fcNone}},
        {"unknown texts take the fallbacks",
         "[ComPort1]\nBaudRate=\nStopBits=3\nDataBits=9\nParity=Bad\nFlowControl=Bad\n",
         {"COM1", br9600, 31250, sbOneStopBit, dbEight, prNone, fcNone}},
        {"hardware flow control",
         "[ComPort1]\nFlowControl=HARDWARE\n",
         {"COM1", br115200, 31250, sbOneStopBit, dbEight, prNone, fcHardware}},
        {"other sections are not read",
         "[Other]\nBaudRate=300\n[ComPort1]\n[Another]\nParity=Odd\n",
         {"COM1", br115200, 31250, sbOneStopBit, dbEight, prNone, fcNone}},
        {"garbage around a good value",
         "\x7f\x80\x00\xff garbage\n[ComPort1]\nno equals here\n=\n\x01\x02=\x03\nUnknownKey=1\n"s +
             std::string(100000, 'x') + "\nParity=Odd\n" + std::string(3000, '=') + "\n",
         {"COM1", br115200, 31250, sbOneStopBit, dbEight, prOdd, fcNone}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TTempDir dir;
        WriteFile(dir.File("serial.ini"), c.File);
        TComPort port;
        InitComPort1(port);
        port.SetCustomBaudRate(31250);
        port.LoadPortSettings(dir.File("serial.ini"));
        ExpectStored(port, c.Expected);
    }
}

TEST(PortSettings, CustomAndUnknownFlowControlLeaveTheDetailedFields) {
    for (const char* text : {"Custom", "custom", "nothing like it", ""}) {
        const TTempDir dir;
        WriteFile(dir.File("serial.ini"), "[ComPort1]\nFlowControl="s + text + "\n");
        TComPort port;
        InitComPort1(port);
        port.FlowControl().SetXonXoffOut(true);
        port.FlowControl().SetControlRTS(rtsToggle);
        port.LoadPortSettings(dir.File("serial.ini"));
        EXPECT_TRUE(port.FlowControl().XonXoffOut()) << text;
        EXPECT_FALSE(port.FlowControl().XonXoffIn()) << text;
        EXPECT_EQ(port.FlowControl().ControlRTS(), rtsToggle) << text;
    }
}

TEST(PortSettings, SaveReplacesValuesInPlaceAndKeepsEverythingElse) {
    const TTempDir dir;
    const std::string path = dir.File("serial.ini");
    WriteFile(path, "; written by hand\r\n"
                    "[Window]\r\n"
                    "Left=10\r\n"
                    "\r\n"
                    "[comport1]\r\n"
                    "parity=Odd\r\n"
                    "Port = COM3\r\n"
                    "CustomBaudRate=31250\r\n"
                    "Extra=kept\r\n"
                    "\r\n"
                    "[Tail]\r\n"
                    "X=1");
    TComPort port;
    InitComPort1(port);
    port.SetPort("/dev/ttyUSB0");
    port.SetFlowControl(fcSoftware);
    port.SavePortSettings(path);
    EXPECT_EQ(ReadFile(path), "; written by hand\r\n"
                              "[Window]\r\n"
                              "Left=10\r\n"
                              "\r\n"
                              "[comport1]\r\n"
                              "parity=None\r\n"
                              "Port = /dev/ttyUSB0\r\n"
                              "CustomBaudRate=31250\r\n" // an older custom rate stays as it was
                              "Extra=kept\r\n"
                              "BaudRate=115200\r\n"
                              "StopBits=1\r\n"
                              "DataBits=8\r\n"
                              "FlowControl=Software\r\n"
                              "\r\n"
                              "[Tail]\r\n"
                              "X=1");

    // A custom rate is written with its value, and everything comes back on load.
    port.SetBaudRate(brCustom);
    port.SetCustomBaudRate(250000);
    port.SetStopBits(sbOne5StopBits);
    port.SetDataBits(dbFive);
    port.Parity().SetBits(prSpace);
    port.SavePortSettings(path);
    TComPort loaded;
    InitComPort1(loaded);
    loaded.LoadPortSettings(path);
    ExpectStored(loaded, {"/dev/ttyUSB0", brCustom, 250000, sbOne5StopBits, dbFive, prSpace, fcSoftware});
    EXPECT_NE(ReadFile(path).find("CustomBaudRate=250000\r\n"), std::string::npos);
    EXPECT_NE(ReadFile(path).find("[Tail]\r\nX=1"), std::string::npos);
}

TEST(PortSettings, FreshFileWithCustomRateHasItAfterBaudRate) {
    const TTempDir dir;
    TComPort port;
    InitComPort1(port);
    port.SetBaudRate(brCustom);
    port.SetCustomBaudRate(31250);
    port.SavePortSettings(dir.File("serial.ini"));
    EXPECT_EQ(ReadFile(dir.File("serial.ini")), "[ComPort1]\r\n"
                                                "Port=COM1\r\n"
                                                "BaudRate=Custom\r\n"
                                                "CustomBaudRate=31250\r\n"
                                                "StopBits=1\r\n"
                                                "DataBits=8\r\n"
                                                "Parity=None\r\n"
                                                "FlowControl=None\r\n");
}

// Runs `body` in a child process without the right to write into read-only folders (root ignores the mode
// bits, so a root test drops to the unprivileged user first); returns the child's exit status.
template <class F>
int RunUnprivileged(F body) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(100);
        }
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

TEST(PortSettings, ReadOnlyFolderFailsWithSixteenAndKeepsTheOldFile) {
    const TTempDir dir;
    const std::string folder = dir.File("ro");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string path = folder + "/serial.ini";
    const std::string old = "[ComPort1]\r\nPort=COM7\r\n; mine\r\n";
    WriteFile(path, old);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);

    const int status = RunUnprivileged([&] {
        TComPort port;
        InitComPort1(port);
        try {
            port.SavePortSettings(path);
        } catch (const EComPort& e) {
            const bool right = e.ErrorNumber() == 16 && e.SystemErrorNumber() == -1 &&
                               std::string(e.what()) == "Failed to store settings";
            return right ? 0 : 2;
        }
        return 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFile(path), old);
}

TEST(PortSettings, UnreadableFileFailsWithSeventeenAndClosesTheBracket) {
    const TTempDir dir;
    const std::string path = dir.File("serial.ini");
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0); // a folder where the file should be
    test::TPty pty;
    TComPort port;
    InitComPort1(port);
    port.SetPort(pty.Name());
    port.OpenLine();
    try {
        port.LoadPortSettings(path);
        ADD_FAILURE() << "no error";
    } catch (const EComPort& e) {
        EXPECT_EQ(e.ErrorNumber(), 17);
        EXPECT_EQ(e.SystemErrorNumber(), -1);
        EXPECT_STREQ(e.what(), "Failed to load settings");
    }
    ExpectStored(port, {pty.Name(), br115200, 9600, sbOneStopBit, dbEight, prNone, fcNone});
    // No bracket is left open: a change is applied to the open line at once.
    port.SetBaudRate(br4800);
    EXPECT_EQ(test::ReadLineView(pty.Slave()).OutputSpeed, 4800u);
    // Saving over a folder fails too, and the folder is still there.
    EXPECT_THROW(port.SavePortSettings(path), EComPort);
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(PortSettings, PortNameAsLoadedIsSavedAgain) {
    const TTempDir dir;
    const std::string path = dir.File("serial.ini");
    WriteFile(path, "[ComPort1]\r\nPort=CO\r1\r\n"); // a CR inside the name, as a hand-edited file may have
    TComPort port;
    InitComPort1(port);
    port.LoadPortSettings(path);
    ASSERT_EQ(port.Port(), "CO\r1");
    port.SetBaudRate(br57600);
    port.SavePortSettings(path);
    TComPort again;
    InitComPort1(again);
    again.LoadPortSettings(path);
    EXPECT_EQ(again.Port(), "CO\r1");
    EXPECT_EQ(again.BaudRate(), br57600);
}

TEST(PortSettings, PortNameThatCannotBeStoredFailsWithSixteen) {
    const TTempDir dir;
    TComPort port;
    port.SetPort("bad\nname");
    try {
        port.SavePortSettings(dir.File("serial.ini"));
        ADD_FAILURE() << "no error";
    } catch (const EComPort& e) {
        EXPECT_EQ(e.ErrorNumber(), 16);
    }
    struct stat st {};
    EXPECT_NE(stat(dir.File("serial.ini").c_str(), &st), 0); // nothing written
}

} // namespace
} // namespace serial

namespace serial {
namespace {

// The backup choices of [Preferences]: read with their defaults, stored key by key with every other line of
// the file as it was.
TEST(BackupPreferences, StoredInPlaceAndReadBack) {
    test::TTempDir dir;
    const std::string ini = dir.Path() + "/serial.ini";
    // A fresh serial.ini: the menu's uploads send what they always sent; Upload ticked backs up.
    EXPECT_EQ(LoadBackupPreferences(ini, 1, 1000), (TBackupPreferences{false, 100, true}));

    const std::string text = "; the operator's own note\r\n[ComPort1]\r\nPort = /dev/ttyUSB0 \r\n"
                             "[Preferences]\r\nDeviceTextEncoding=KOI8-R\r\n";
    test::WriteFile(ini, text);
    SaveBackupPreferences(ini, {false, 100, true}); // the defaults: nothing to write
    EXPECT_EQ(test::ReadFile(ini), text);
    SaveBackupPreferences(ini, {true, 100, true});
    EXPECT_EQ(test::ReadFile(ini), text + "BackupBeforeUpload=1\r\n");
    SaveBackupPreferences(ini, {true, 7, true});
    EXPECT_EQ(test::ReadFile(ini), text + "BackupBeforeUpload=1\r\nKeepBackups=7\r\n");
    SaveBackupPreferences(ini, {true, 7, false});
    EXPECT_EQ(test::ReadFile(ini),
              text + "BackupBeforeUpload=1\r\nKeepBackups=7\r\nBackupBeforeUploadTicked=0\r\n");
    EXPECT_EQ(LoadBackupPreferences(ini, 1, 1000), (TBackupPreferences{true, 7, false}));

    // Values out of range or of another form fall back on the defaults.
    test::WriteFile(ini, "[Preferences]\r\nBackupBeforeUpload=yes\r\nKeepBackups=0\r\n"
                         "BackupBeforeUploadTicked=no\r\n");
    EXPECT_EQ(LoadBackupPreferences(ini, 1, 1000), (TBackupPreferences{false, 100, true}));
    test::WriteFile(ini, "[Preferences]\r\nKeepBackups=5000\r\n");
    EXPECT_EQ(LoadBackupPreferences(ini, 1, 1000).KeepBackups, 100);
}

} // namespace
} // namespace serial
