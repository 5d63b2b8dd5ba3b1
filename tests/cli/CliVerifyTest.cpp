// vantrel-cli verify IMAGE and upload WHAT IMAGE --verify: the forms parsed in-process, the commands through
// the built executable against the simulated device.

#include "CliProcess.h"
#include "cli/CliArgs.h"
#include "devsim/SimDevice.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using clitest::RunCli;
using clitest::TAppDir;
using clitest::WriteFile;
using Lines = std::vector<std::string>;

TEST(CliVerifyArgs, VerifyAndUploadVerifyForms) {
    auto verify = cli::ParseCliArgs({"--set", "Volume=3", "verify", "x.bin", "--port", "p"});
    EXPECT_EQ(verify.Command, cli::TCommand::Verify);
    EXPECT_EQ(verify.Files, Lines{"x.bin"});
    ASSERT_EQ(verify.Edits.size(), 1u);
    EXPECT_FALSE(verify.VerifyAfter);

    for (const char* what : {"eeprom", "flash", "all"}) {
        auto upload = cli::ParseCliArgs({"upload", "--verify", what, "x.bin"});
        EXPECT_TRUE(upload.VerifyAfter) << what;
        EXPECT_EQ(upload.Files, Lines{"x.bin"}) << what;
    }
    EXPECT_FALSE(cli::ParseCliArgs({"upload", "all", "x.bin"}).VerifyAfter);

    const std::vector<Lines> refused = {
        {"verify"},
        {"verify", "a.bin", "b.bin"},
        {"verify", ""},
        {"upload", "files", "a.bin", "--verify"}, // user files are not read back
        {"--verify", "upload", "all", "a.bin"},   // an option of upload, after it
        {"get", "a.map", "b.bin", "--verify"},
        {"verify", "a.bin", "--verify"},
        {"upload", "all", "a.bin", "--", "--verify"},
    };
    for (const auto& args : refused)
        EXPECT_THROW(cli::ParseCliArgs(args), cli::EUsage) << ::testing::PrintToString(args);
}

// The sample map, an image of it with its user file, and a device that answers to the map's name.
class CliVerify : public ::testing::Test {
protected:
    TAppDir App;
    fs::path Map, Wav, Image;
    devsim::TSimDevice Dev;

    void SetUp() override {
        Map = App.CopySample("Device", "unit.map");
        Wav = App.Path() / "welcome.wav";
        WriteFile(Wav, std::string(70, 'w'));
        Image = App.Binimg("unit.bin");
        WriteFile(Image, "TEQ DEVICE IMAGE "
                         "FILE\r\nunit.map\r\n20\r\nGerman\r\n1\r\nHello\r\nChimes\r\n2\r\nBells\r\n1\r\n" +
                             Wav.string() + "\r\n");
        devsim::TState state;
        state.Identity = "Model A";
        Dev.SetState(state);
        Dev.Start();
    }
    clitest::TRunResult Cli(Lines args) {
        args.insert(args.begin(), {"--app-dir", App.Path().string(), "--port", Dev.PortPath()});
        return RunCli(args);
    }
    Lines ImageLog() const {
        return {"Loading file " + Image.string() + "...", "Reading map file: " + Map.string(),
                "3 EEPROM parameters loaded...", "2 FLASH parameters loaded...",
                "1 USER FILES parameters loaded..."};
    }
    static Lines Tail(const clitest::TRunResult& r) {
        Lines lines = r.OutLines();
        return Lines(lines.begin() + std::min<std::ptrdiff_t>(5, std::ssize(lines)), lines.end());
    }
};

TEST_F(CliVerify, UploadThenVerifyMatchesAndAnEditedSetDiffers) {
    auto upload = Cli({"--set", "Greeting=SN-000042", "upload", "all", Image.string(), "--verify"});
    EXPECT_EQ(upload.Status, 0) << upload.Err;
    EXPECT_EQ(Tail(upload), (Lines{"Uploading EEPROM ...", "EEPROM uploaded.", "Uploading FLASH ...",
                                   "FLASH uploaded.", "Uploading FILES ...",
                                   "Uploading " + Wav.string() + " ...", "File [welcome.wav] uploaded.",
                                   "Verifying ...", "Verify: 5 parameters match, 0 differ."}));

    // The same edits give the set that is in the device; without them the image's own Greeting differs.
    auto same = Cli({"--set", "Greeting=SN-000042", "verify", Image.string()});
    EXPECT_EQ(same.Status, 0) << same.Err;
    Lines expected = ImageLog();
    expected.insert(expected.end(), {"Verifying ...", "Verify: 5 parameters match, 0 differ."});
    EXPECT_EQ(same.OutLines(), expected);

    auto plain = Cli({"verify", Image.string()});
    EXPECT_EQ(plain.Status, 1);
    EXPECT_EQ(Tail(plain), (Lines{"Verifying ...", "Verify: Greeting: device SN-000042, set Hello",
                                  "Verify: 4 parameters match, 1 differ."}));
    EXPECT_EQ(plain.Err, "");
}

TEST_F(CliVerify, UploadVerifiesTheListItWrote) {
    auto eeprom = Cli({"upload", "eeprom", Image.string(), "--verify"});
    EXPECT_EQ(eeprom.Status, 0) << eeprom.Err;
    EXPECT_EQ(Tail(eeprom), (Lines{"Uploading EEPROM ...", "EEPROM uploaded.", "Verifying ...",
                                   "Verify: 3 parameters match, 0 differ."}));

    // The device's FLASH was never written: a whole verify now finds both melodies empty.
    auto all = Cli({"verify", Image.string()});
    EXPECT_EQ(all.Status, 1);
    EXPECT_EQ(Tail(all),
              (Lines{"Verifying ...", "Verify: Melody#1: device  [Value not recognized!], set Chimes",
                     "Verify: Melody#2: device  [Value not recognized!], set Bells",
                     "Verify: 3 parameters match, 2 differ."}));
}

TEST_F(CliVerify, FailuresGiveExitOne) {
    // A failed upload is not verified.
    devsim::TFaults wrong;
    wrong.Identity = "Model B";
    Dev.SetFaults(wrong);
    auto upload = Cli({"upload", "flash", Image.string(), "--verify"});
    EXPECT_EQ(upload.Status, 1);
    EXPECT_EQ(Tail(upload),
              (Lines{"Uploading FLASH ...", "Connexted device: Model B. Incompatible MAP file!"}));

    auto verify = Cli({"verify", Image.string()});
    EXPECT_EQ(verify.Status, 1);
    EXPECT_EQ(Tail(verify), (Lines{"Verifying ...", "Connected device: Model B. Incompatible MAP file!"}));

    // A read that fails is no difference, but still a failure.
    Dev.SetFaults(devsim::TFaults{});
    ASSERT_EQ(Cli({"upload", "all", Image.string()}).Status, 0);
    devsim::TFaults shortInt;
    shortInt.ShortCommand = "AT+RD_INT_EEP=";
    Dev.SetFaults(shortInt);
    auto failedRead = Cli({"verify", Image.string()});
    EXPECT_EQ(failedRead.Status, 1);
    EXPECT_EQ(Tail(failedRead), (Lines{"Verifying ...", "Error",
                                       "Verify: 4 parameters match, 0 differ, 1 could not be read."}));
}

} // namespace
