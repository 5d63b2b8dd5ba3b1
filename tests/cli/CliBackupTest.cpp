// upload --backup, backups and a restore through the built vantrel-cli against the simulated device.

#include "CliProcess.h"
#include "devsim/SimDevice.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using clitest::ReadFile;
using clitest::RunCli;
using clitest::TAppDir;
using clitest::WriteFile;
using Lines = std::vector<std::string>;

constexpr const char* kSavedEnd = " (EEPROM and FLASH; user files cannot be read back from the device)";

// The parameters of a state, without the identity, clock and files an upload of a backup does not restore.
std::string ParameterState(devsim::TState state) {
    state.Clock.clear();
    state.Files.clear();
    state.FileAddress = 0;
    return devsim::StateToJson(state);
}

class CliBackup : public ::testing::Test {
protected:
    TAppDir App;
    fs::path Map = App.CopySample("Device", "unit.map");
    fs::path Old = App.CopySample("Binimg", "unit.bin");
    fs::path Image = App.Binimg("new.bin");
    devsim::TSimDevice Dev{devsim::StateFromMap(Map.string(), Old.string())};

    void SetUp() override {
        // A set other than the device's in every parameter.
        WriteFile(Image, "TEQ DEVICE IMAGE FILE\r\nunit.map\r\n31\r\nEnglish\r\n0\r\nSN-000042\r\n"
                         "Bells\r\n1\r\nChimes\r\n2\r\n\r\n");
        Dev.Start();
    }
    clitest::TRunResult Cli(std::vector<std::string> args) {
        args.insert(args.begin(), {"--app-dir", App.Path().string(), "--port", Dev.PortPath()});
        return RunCli(args);
    }
    fs::path Folder() const { return App.Path() / "Backups" / "Model%20A"; }
    std::size_t FileCount() const {
        return fs::exists(Folder()) ? static_cast<std::size_t>(std::distance(fs::directory_iterator(Folder()),
                                                                             fs::directory_iterator()))
                                    : 0;
    }
};

TEST_F(CliBackup, UploadBacksUpFirstAndARestoreBringsTheOldValuesBack) {
    const std::string before = ParameterState(Dev.State());

    auto first = Cli({"upload", "eeprom", Image.string(), "--backup"});
    ASSERT_EQ(first.Status, 0) << first.Err;
    const Lines out = first.OutLines();
    ASSERT_EQ(out.size(), 9u) << first.Out;
    EXPECT_EQ(out[5], "Backing up the device ...");
    ASSERT_EQ(out[6].rfind("Backup saved: " + Folder().string() + "/", 0), 0u) << out[6];
    const std::string backup = out[6].substr(14, out[6].size() - 14 - std::string(kSavedEnd).size());
    EXPECT_EQ(out[6], "Backup saved: " + backup + kSavedEnd);
    EXPECT_EQ(Lines(out.begin() + 7, out.end()), (Lines{"Uploading EEPROM ...", "EEPROM uploaded."}));
    // The device was read before anything was written to it.
    const std::string wire = Dev.Received();
    EXPECT_LT(wire.rfind("AT+RD_"), wire.find("AT+WR_"));
    // An image of the device's old values: the sample's, with the "c" value's padding.
    EXPECT_EQ(ReadFile(backup), "TEQ DEVICE IMAGE FILE\r\nunit.map\r\n20\r\nGerman\r\n1\r\n" +
                                    std::string("Hello\0\0\0\0\0\0\0\0\0\0\0", 16) +
                                    "\r\nChimes\r\n2\r\nBells\r\n1\r\n\r\n");

    auto second = Cli({"upload", "all", Image.string(), "--backup"});
    EXPECT_EQ(second.Status, 1) << second.Out; // the set assigns no user file
    EXPECT_EQ(FileCount(), 2u);

    // Listed newest first; --json gives the same as one document alone on stdout.
    auto listed = Cli({"backups"});
    ASSERT_EQ(listed.Status, 0) << listed.Err;
    const Lines rows = listed.OutLines();
    ASSERT_EQ(rows.size(), 2u) << listed.Out;
    EXPECT_NE(rows[0], rows[1]);
    EXPECT_EQ(rows[1].substr(20), "  Model A  -  " + backup);
    auto json = Cli({"backups", "Model A", "--json"});
    ASSERT_EQ(json.Status, 0) << json.Err;
    const auto parsed = nlohmann::json::parse(json.Out);
    EXPECT_EQ(parsed["format"], 1);
    const auto& doc = parsed["backups"];
    ASSERT_EQ(doc.size(), 2u);
    EXPECT_EQ(doc[1]["path"], backup);
    EXPECT_EQ(doc[1]["device"], "Model A");
    EXPECT_EQ(doc[1]["unit"], "");
    EXPECT_EQ(doc[1]["time"], rows[1].substr(0, 20));
    auto other = Cli({"backups", "Model B"});
    EXPECT_EQ(other.Status, 0);
    EXPECT_EQ(other.Out, "");
    EXPECT_NE(other.Err.find("No backups"), std::string::npos);

    // The restore: the first backup uploaded as it is. Its user file slot is empty, so the files part fails;
    // every parameter is back.
    EXPECT_NE(ParameterState(Dev.State()), before);
    auto restore = Cli({"upload", "all", backup});
    EXPECT_NE(restore.Out.find("FLASH uploaded.\nUploading FILES ...\nERR: File not define...\n"),
              std::string::npos)
        << restore.Out;
    EXPECT_EQ(ParameterState(Dev.State()), before);

    // The keep count of serial.ini when --keep-backups is not given: older ones go after the new one is in.
    WriteFile(App.Path() / "serial.ini", "[Preferences]\r\nKeepBackups=1\r\n");
    auto third = Cli({"upload", "flash", Image.string(), "--backup"});
    ASSERT_EQ(third.Status, 0) << third.Err;
    EXPECT_EQ(FileCount(), 1u);
    auto kept = Cli({"upload", "flash", Image.string(), "--backup", "--keep-backups", "3"});
    ASSERT_EQ(kept.Status, 0) << kept.Err;
    EXPECT_EQ(FileCount(), 2u);
    EXPECT_EQ(ReadFile(App.Path() / "serial.ini"), "[Preferences]\r\nKeepBackups=1\r\n");
}

// Restoring a backup with a backup first: the new one is stored and the oldest beyond the count go, but
// never the file being uploaded, even when it is the oldest and the count is 1.
TEST_F(CliBackup, RestoringABackupNeverRemovesIt) {
    auto first = Cli({"upload", "eeprom", Image.string(), "--backup"});
    ASSERT_EQ(first.Status, 0) << first.Err;
    ASSERT_EQ(FileCount(), 1u);
    const fs::path source = fs::directory_iterator(Folder())->path();
    const std::string bytes = ReadFile(source);
    auto restore = Cli({"upload", "eeprom", source.string(), "--backup", "--keep-backups", "1"});
    ASSERT_EQ(restore.Status, 0) << restore.Err;
    EXPECT_TRUE(fs::exists(source));
    EXPECT_EQ(ReadFile(source), bytes);
    EXPECT_EQ(FileCount(), 2u);
}

// --changed with --backup: the backup's read serves the compare, so the device is read once, and only what
// differs is written.
TEST_F(CliBackup, ChangedWithBackupReadsTheDeviceOnce) {
    WriteFile(Image, ReadFile(Old).replace(ReadFile(Old).find("\r\n20\r\n"), 6, "\r\n21\r\n"));
    auto r = Cli({"upload", "eeprom", Image.string(), "--changed", "--backup"});
    ASSERT_EQ(r.Status, 0) << r.Out << r.Err;
    const std::string wire = Dev.Received();
    std::size_t reads = 0;
    for (auto at = wire.find("AT+RD_INT_EEP=16"); at != std::string::npos;
         at = wire.find("AT+RD_INT_EEP=16", at + 1))
        ++reads;
    EXPECT_EQ(reads, 1u) << wire;
    EXPECT_NE(wire.find("AT+WR_INT_EEP=16,21"), std::string::npos) << wire;
    EXPECT_EQ(wire.find("AT+WR_EEP="), std::string::npos) << wire; // the Greeting was the same
    EXPECT_NE(r.Out.find("Skipped 2 unchanged parameters.\n"), std::string::npos) << r.Out;
    EXPECT_EQ(FileCount(), 1u);
}

TEST_F(CliBackup, ADeviceThatCannotBeReadIsNotWritten) {
    devsim::TFaults faults;
    faults.ShortCommand = "AT+RD_STR_AT=";
    Dev.SetFaults(faults);
    const std::string before = Dev.DumpState();
    auto r = Cli({"upload", "all", Image.string(), "--backup"});
    EXPECT_EQ(r.Status, 1);
    const Lines out = r.OutLines();
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(Lines(out.end() - 2, out.end()),
              (Lines{"Backing up the device ...",
                     "Backup failed: Device communication error!; nothing was uploaded."}));
    EXPECT_EQ(Dev.Received().find("AT+WR_"), std::string::npos);
    EXPECT_EQ(Dev.Received().find("AT+WRPAKET="), std::string::npos);
    EXPECT_EQ(Dev.DumpState(), before);
    EXPECT_EQ(FileCount(), 0u);
}

} // namespace
