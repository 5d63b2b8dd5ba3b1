// The device commands of the window against the simulated device on a pseudo-terminal.
#include "UiFixture.h"
#include "devsim/SimDevice.h"
#include "ui/TimeEd.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTableView>
#include <fstream>

namespace {

class TDeviceTest : public uitest::TWindowTest {
protected:
    void SetUp() override {
        TWindowTest::SetUp();
        Map = AppDir() + "Device/unit.map";
        QFile::copy(VANTREL_SOURCE_DIR "/Device/unit.map", Map);
        QFile::copy(VANTREL_SOURCE_DIR "/Binimg/unit.bin", AppDir() + "Binimg/unit.bin");
        Sim = std::make_unique<devsim::TSimDevice>(
            devsim::StateFromMap(Map.toStdString(), (AppDir() + "Binimg/unit.bin").toStdString()));
        Sim->Start();
        Form->ComPort1().SetPort(Sim->PortPath());
    }
    void TearDown() override {
        Form.reset();
        Sim.reset();
    }
    void GetFromDevice() {
        Prompts.Files.push_back(Map);
        Parts().GetfromDevice1()->trigger();
    }
    bool Logged(const QString& line) const { return LogLines().contains(line); }

    QString Map;
    std::unique_ptr<devsim::TSimDevice> Sim;
};

TEST_F(TDeviceTest, DetectDeviceShowsTheBoxThenLogs) {
    Parts().DetectDevice1()->trigger();
    ASSERT_EQ(Prompts.Infos.size(), 1u);
    EXPECT_EQ(Prompts.Infos[0].Caption, "Information");
    EXPECT_EQ(Prompts.Infos[0].Text, "Detected: Model A");
    EXPECT_EQ(LogLines().last(), "Detected: Model A");
    EXPECT_FALSE(Form->ComPort1().Connected());
}

TEST_F(TDeviceTest, DetectDeviceOnASilentDeviceOnlyLogs) {
    devsim::TFaults silent;
    silent.Silent = true;
    Sim->SetFaults(silent);
    int slept = 0;
    Form->SetSleep([&](int ms) { slept += ms; }); // virtual time: the wait is counted, not spent
    Parts().DetectDevice1()->trigger();
    EXPECT_TRUE(Prompts.Infos.empty());
    EXPECT_TRUE(Prompts.Errors.empty());
    // The failure, then the port it came from.
    const QStringList log = LogLines();
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log[log.size() - 2], "Detected: Device communication error!");
    EXPECT_EQ(log.last(), QString::fromStdString("Hint: this command used the port " + Sim->PortPath()));
    EXPECT_EQ(slept, 2020);
    EXPECT_FALSE(Form->ComPort1().Connected());
}

TEST_F(TDeviceTest, GetFromDeviceFillsTheGridsThenUploadAllWritesTheDevice) {
    GetFromDevice();
    EXPECT_EQ(Form->windowTitle(), "TEQ Vantrel - File from device [Model A]");
    EXPECT_EQ(Parts().DeviceName()->text(), "Model A");
    EXPECT_TRUE(Parts().Save2()->isEnabled());
    EXPECT_EQ(Form->Session().ImageName, "new");
    QTableView* eeprom = Parts().ValueListEditor1();
    EXPECT_EQ(eeprom->model()->index(0, 1).data().toString(), "20");
    EXPECT_EQ(eeprom->model()->index(1, 1).data().toString(), "German");
    EXPECT_EQ(Form->Session().Eeprom[1].Value, "1");
    EXPECT_EQ(Parts().ValueListEditor2()->model()->index(0, 1).data().toString(), "Chimes");
    EXPECT_TRUE(Prompts.Errors.empty());

    // Edit in the grid, assign a user file, and upload everything.
    eeprom->model()->setData(eeprom->model()->index(0, 1), "25");
    Form->Session().EepromPage.SetText("Greeting", "Hi there");
    const QString sound = Dir.path() + "/hello.wav";
    const std::string soundBytes("RIFF\x04\0\0\0WAVE", 12);
    std::ofstream(sound.toStdString(), std::ios::binary) << soundBytes;
    Form->Session().Files[0].Path = sound.toStdString();
    Parts().UploadALL1()->trigger();
    EXPECT_TRUE(Logged("EEPROM uploaded.")) << Parts().DEBUG()->toPlainText().toStdString();
    devsim::TState state = Sim->State();
    EXPECT_EQ(state.EepromInts[16], "25");
    EXPECT_EQ(state.EepromBytes[32], 'H');
    EXPECT_EQ(state.Files[4096], soundBytes) << Parts().DEBUG()->toPlainText().toStdString();
    EXPECT_TRUE(Prompts.Errors.empty());
    EXPECT_FALSE(Form->ComPort1().Connected());
}

// The advice about the port comes after the command's last line, never between the lines of its log.
TEST_F(TDeviceTest, GetFromDeviceAndUploadAllLogTheirLinesAndThenTheAdvice) {
    const QString hint = QString::fromStdString("Hint: this command used the port " + Sim->PortPath());
    devsim::TFaults shortInt;
    shortInt.ShortCommand = "AT+RD_INT_EEP=";
    Sim->SetFaults(shortInt);
    int before = LogLines().size();
    GetFromDevice();
    EXPECT_EQ(LogLines().mid(before),
              (QStringList{"Creating new file...", "Reading map file: " + Map, "Error",
                           "3 EEPROM parameters created...", "2 FLASH parameters created...", hint}));

    devsim::TFaults silent;
    silent.Silent = true;
    Sim->SetFaults(silent);
    Form->SetSleep([](int) {}); // virtual time: the device's silence costs nothing
    // The uploads' own lines: a backup first would stop at the silent device.
    Form->SetBackupChoices({false, 100});
    before = LogLines().size();
    Parts().UploadALL1()->trigger();
    EXPECT_EQ(LogLines().mid(before),
              (QStringList{"Uploading EEPROM ...", "Device communication error!", "Uploading FLASH ...",
                           "Device communication error!", "Uploading FILES ...",
                           "Device communication error!", hint}));
    EXPECT_TRUE(Prompts.Errors.empty());
}

// A read that stops early leaves a set that lacks entries of its map: the window says so, and refuses to save
// or upload what is missing.
TEST_F(TDeviceTest, AGetFromDeviceThatStopsEarlyIsNeitherSavedNorUploaded) {
    devsim::TFaults shortString;
    shortString.ShortCommand = "AT+RD_STR_AT=";
    Sim->SetFaults(shortString);
    const QString incomplete =
        "the parameter set is incomplete (the read from the device ended early): missing "
        "are the FLASH parameters and the USER FILES entries; read it again with Get "
        "from Device";
    int before = LogLines().size();
    GetFromDevice();
    EXPECT_EQ(
        LogLines().mid(before),
        (QStringList{"Creating new file...", "Reading map file: " + Map, "3 EEPROM parameters created...",
                     "Device communication error!", "The p" + incomplete.mid(5) + ".",
                     QString::fromStdString("Hint: this command used the port " + Sim->PortPath())}));

    // The menu items are disabled: the handlers themselves refuse as well (an entry point reached otherwise).
    EXPECT_FALSE(Parts().Save2()->isEnabled());
    EXPECT_FALSE(Parts().SaveAs1()->isEnabled());
    Form->Save2Click();
    Form->SaveAs1Click();
    EXPECT_TRUE(Prompts.FileDialogs.filter("Save").isEmpty()) << "no name is asked for";
    ASSERT_EQ(Prompts.Errors.size(), 2u);
    EXPECT_EQ(Prompts.Errors[0].Text, "Cannot save: " + incomplete + ".");

    // The backup before the upload reads the whole map, so it is complete although the set is not.
    Sim->SetFaults({});
    Form->SetBackupChoices({true, 100, true});
    before = LogLines().size();
    Parts().UploadALL1()->trigger();
    const QStringList backups = QDir(AppDir() + "Backups/Model%20A").entryList(QDir::Files);
    ASSERT_EQ(backups.size(), 1);
    const QString backup = AppDir() + "Backups/Model%20A/" + backups[0];
    EXPECT_EQ(LogLines().mid(before),
              (QStringList{"Backing up the device ...",
                           "Backup saved: " + backup +
                               " (EEPROM and FLASH; user files cannot be read back from the device)",
                           "Uploading EEPROM ...", "EEPROM uploaded.", "Uploading FLASH ...",
                           "Cannot upload FLASH: " + incomplete, "Uploading FILES ...",
                           "Cannot upload USER FILES: " + incomplete}));
    EXPECT_EQ(Sim->Received().find("AT+WR_STR_AT="), std::string::npos);
}

// The device's own bytes in the log and in the boxes go through the chosen device text encoding, as in the
// grids; the log's own texts stay as they are.
TEST_F(TDeviceTest, DeviceTextsInTheLogAndTheBoxesShowInTheChosenEncoding) {
    WriteFile("serial.ini", {"[Preferences]", "DeviceTextEncoding=Windows-1251"});
    CreateForm(AppDir());
    Form->ComPort1().SetPort(Sim->PortPath());
    devsim::TFaults cyrillic;
    cyrillic.Identity = "\xCF\xF3\xEB\xFC\xF2"; // "Пульт" in Windows-1251
    Sim->SetFaults(cyrillic);
    const QString shown = QString::fromUtf8("\xD0\x9F\xD1\x83\xD0\xBB\xD1\x8C\xD1\x82");

    Parts().DetectDevice1()->trigger();
    ASSERT_EQ(Prompts.Infos.size(), 1u);
    EXPECT_EQ(Prompts.Infos[0].Text, "Detected: " + shown);
    EXPECT_EQ(LogLines().last(), "Detected: " + shown);

    GetFromDevice();
    EXPECT_TRUE(Logged("Connected device: " + shown + ". Incompatible MAP file!"))
        << Parts().DEBUG()->toPlainText().toStdString();
    LoadMap(Map);
    // With the backup on or off, the upload's own refusal names the device.
    for (const bool backup : {true, false}) {
        Form->SetBackupChoices({backup, 100, true});
        const qsizetype at = LogLines().size();
        Parts().UploadEEPROM1()->trigger();
        EXPECT_EQ(LogLines().mid(at), (QStringList{"Uploading EEPROM ...", "Connexted device: " + shown +
                                                                               ". Incompatible MAP file!"}))
            << backup;
    }
}

TEST_F(TDeviceTest, GetFromAnotherDeviceLogsAndKeepsTheTitle) {
    devsim::TFaults other;
    other.Identity = "Model B";
    Sim->SetFaults(other);
    Form->setWindowTitle("TEQ Vantrel");
    GetFromDevice();
    EXPECT_TRUE(Logged("Connected device: Model B. Incompatible MAP file!"))
        << Parts().DEBUG()->toPlainText().toStdString();
    EXPECT_EQ(Form->windowTitle(), "TEQ Vantrel");
    EXPECT_TRUE(Prompts.Errors.empty());
}

TEST_F(TDeviceTest, GetFromDeviceWithABadHeaderNamesThePreviousDevice) {
    const QString bad = WriteFile("Device/bad.map", {"TEQ DEVICE MAP FILEX", "Other"});
    Prompts.Files.push_back(bad);
    Parts().GetfromDevice1()->trigger();
    EXPECT_EQ(LogLines().last(), "Bad header!");
    EXPECT_EQ(Form->windowTitle(), "TEQ Vantrel - File from device []");
    EXPECT_FALSE(Parts().Save2()->isEnabled());

    LoadMap(Map);
    Prompts.Files.push_back(bad);
    Parts().GetfromDevice1()->trigger();
    EXPECT_EQ(Form->windowTitle(), "TEQ Vantrel - File from device [Model A]");
    EXPECT_TRUE(Parts().Save2()->isEnabled());
    EXPECT_EQ(Parts().ValueListEditor1()->model()->rowCount(), 3);
}

TEST_F(TDeviceTest, SystemTimeLogsTheClockAndSetsThePickedOne) {
    Prompts.Clock = [](ui::TForm3& form) {
        form.SetPickers(QDateTime(QDate(2010, 1, 1), QTime(9, 5)));
        return true;
    };
    const QString before = QString::fromStdString(Sim->State().Clock);
    Parts().Systemtime1()->trigger();
    EXPECT_EQ(Prompts.ClockShown, 1);
    const QStringList log = LogLines();
    EXPECT_TRUE(log.contains("Device: Model A. Curent [SysTime]: " + before))
        << Parts().DEBUG()->toPlainText().toStdString();
    EXPECT_TRUE(Parts().DEBUG()->toPlainText().contains("New [SysTime]: AT+TIME=10/01/01,09:05"));
    EXPECT_EQ(Sim->State().Clock, "10/01/01,09:05");
    EXPECT_FALSE(Form->ComPort1().Connected());
}

TEST_F(TDeviceTest, SystemTimeClosedDialogSetsNothing) {
    const std::string before = Sim->State().Clock;
    Prompts.Clock = [](ui::TForm3&) { return false; };
    Parts().Systemtime1()->trigger();
    EXPECT_EQ(LogLines().last(), QString::fromStdString("Device: Model A. Curent [SysTime]: " + before));
    EXPECT_EQ(Sim->State().Clock, before);
}

} // namespace
