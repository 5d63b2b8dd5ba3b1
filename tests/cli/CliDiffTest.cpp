// vantrel-cli diff A B and upload WHAT IMAGE --only NAME / --changed: the forms parsed in-process, the
// commands through the built executable against the simulated device, checked on the wire.

#include "CliProcess.h"
#include "cli/CliArgs.h"
#include "devsim/SimDevice.h"
#include "tests/support/Wait.h"

#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using clitest::RunCli;
using clitest::TAppDir;
using clitest::WriteFile;
using Lines = std::vector<std::string>;

TEST(CliDiffArgs, DiffOnlyAndChangedForms) {
    auto diff = cli::ParseCliArgs({"diff", "a.bin", "device", "--json", "--all"});
    EXPECT_EQ(diff.Command, cli::TCommand::Diff);
    EXPECT_EQ(diff.Files, (Lines{"a.bin", "device"}));
    EXPECT_TRUE(diff.DiffJson);
    EXPECT_TRUE(diff.DiffAll);
    EXPECT_NO_THROW(cli::ParseCliArgs({"--trace", "t.txt", "diff", "device", "a.map"}));

    auto upload =
        cli::ParseCliArgs({"upload", "all", "x.bin", "--only", "Volume", "--only=Welcome", "--changed"});
    EXPECT_EQ(upload.Only, (Lines{"Volume", "Welcome"}));
    EXPECT_TRUE(upload.Changed);
    EXPECT_EQ(upload.Files, Lines{"x.bin"});
    EXPECT_TRUE(cli::ParseCliArgs({"upload", "files", "x.bin", "--only", "Welcome"}).Only.size() == 1);

    const std::vector<Lines> refused = {
        {"diff", "device", "device"},                   // the device with itself
        {"diff", "a.bin"},                              // two sides
        {"diff", "a.bin", "b.bin", "c.bin"},            //
        {"diff", "a.bin", "b.bin", "--changed"},        // an option of upload
        {"--trace", "t.txt", "diff", "a.bin", "b.bin"}, // no device: nothing to trace
        {"--set", "Volume=1", "diff", "a.bin", "device"},
        {"upload", "files", "x.bin", "--changed"}, // user files are not read back
        {"upload", "all", "x.bin", "--only"},
        {"upload", "all", "x.bin", "--only="},
        {"upload", "all", "x.bin", "--json"},
        {"verify", "x.bin", "--only", "Volume"},
    };
    for (const auto& args : refused)
        EXPECT_THROW(cli::ParseCliArgs(args), cli::EUsage) << ::testing::PrintToString(args);
}

// The sample map, an image of it with its user file, and a device that holds exactly that image.
class CliDiff : public ::testing::Test {
protected:
    TAppDir App;
    fs::path Map, Wav, Image;
    devsim::TSimDevice Dev;

    static std::string ImageText(const std::string& volume, const std::string& melody2, const fs::path& wav) {
        return "TEQ DEVICE IMAGE FILE\r\nunit.map\r\n" + volume +
               "\r\nGerman\r\n1\r\nHello\r\nChimes\r\n2\r\n" + melody2 + "\r\n" + wav.string() + "\r\n";
    }
    void SetUp() override {
        Map = App.CopySample("Device", "unit.map");
        Wav = App.Path() / "welcome.wav";
        WriteFile(Wav, std::string(70, 'w'));
        Image = App.Binimg("unit.bin");
        WriteFile(Image, ImageText("20", "Bells\r\n1", Wav));
        Dev.SetState(devsim::StateFromMap(Map.string(), Image.string()));
        Dev.Start();
    }
    Lines Base() const { return {"--app-dir", App.Path().string(), "--port", Dev.PortPath()}; }
    clitest::TRunResult Cli(Lines args) {
        const Lines base = Base();
        args.insert(args.begin(), base.begin(), base.end());
        return RunCli(args);
    }
    // The command lines the device received that write something, in order.
    Lines Writes() const {
        Lines writes;
        const std::string received = Dev.Received();
        for (std::size_t at = received.find("AT+"); at != std::string::npos;
             at = received.find("AT+", at + 1)) {
            const std::string command = received.substr(at, received.find("\r\n", at) - at);
            if (command.rfind("AT+WR", 0) == 0 || command.rfind("AT+ADR", 0) == 0)
                writes.push_back(command);
        }
        return writes;
    }
};

TEST_F(CliDiff, TwoFilesGiveZeroOneOrTwo) {
    const fs::path other = App.Binimg("other.bin");
    WriteFile(other, ImageText("21", "Chimes\r\n2", Wav));

    auto same = Cli({"diff", Image.string(), Image.string()});
    EXPECT_EQ(same.Status, 0) << same.Err;
    EXPECT_EQ(same.OutLines(), Lines{"0 differ, 6 equal"});

    auto differ = Cli({"diff", Image.string(), other.string()});
    EXPECT_EQ(differ.Status, 1) << differ.Err;
    EXPECT_EQ(differ.OutLines(),
              (Lines{"EEPROM Volume: A 20, B 21", "FLASH Melody#2: A Bells, B Chimes", "2 differ, 4 equal"}));
    // The reads log to stderr; stdout is the compare alone.
    EXPECT_NE(differ.Err.find("Loading file " + other.string() + "..."), std::string::npos);

    auto all = Cli({"diff", "--all", Image.string(), other.string()});
    EXPECT_EQ(all.Status, 1);
    EXPECT_EQ(all.OutLines(), (Lines{"EEPROM Volume: A 20, B 21", "EEPROM Language: equal, German",
                                     "EEPROM Greeting: equal, Hello", "FLASH Melody#1: equal, Chimes",
                                     "FLASH Melody#2: A Bells, B Chimes",
                                     "USER FILES Welcome: equal, " + Wav.string(), "2 differ, 4 equal"}));

    // A map read as New has every value empty.
    auto map = Cli({"diff", Map.string(), Image.string()});
    EXPECT_EQ(map.Status, 1);
    EXPECT_EQ(map.OutLines().back(), "6 differ, 0 equal");

    for (const Lines& trouble : {Lines{"diff", Image.string(), (App.Path() / "missing.bin").string()},
                                 Lines{"diff", (App.Path() / "missing.map").string(), "device"}}) {
        auto r = Cli(trouble);
        EXPECT_EQ(r.Status, 2) << r.Err;
        EXPECT_EQ(r.Out, "");
        EXPECT_NE(r.Err.find("missing"), std::string::npos) << r.Err;
    }
    EXPECT_EQ(Dev.Received(), "");
}

TEST_F(CliDiff, JsonHoldsEveryRowAndItsStatus) {
    const fs::path other = App.Binimg("other.bin");
    WriteFile(other, ImageText("21", "Bells\r\n1", fs::path()));
    auto r = Cli({"diff", "--json", Image.string(), other.string()});
    EXPECT_EQ(r.Status, 1) << r.Err;
    const auto doc = nlohmann::json::parse(r.Out);
    EXPECT_EQ(doc["a"], Image.string());
    EXPECT_EQ(doc["b"], other.string());
    ASSERT_EQ(doc["rows"].size(), 6u);
    EXPECT_EQ(doc["rows"][0],
              (nlohmann::json{
                  {"list", "EEPROM"}, {"name", "Volume"}, {"status", "differs"}, {"a", "20"}, {"b", "21"}}));
    EXPECT_EQ(doc["rows"][1]["status"], "equal");
    EXPECT_EQ(doc["rows"][5]["list"], "USER FILES");
    EXPECT_EQ(doc["rows"][5]["b"], "");
    EXPECT_EQ(doc["counts"],
              (nlohmann::json{{"equal", 4}, {"differs", 2}, {"onlyInA", 0}, {"onlyInB", 0}, {"unread", 0}}));
}

TEST_F(CliDiff, TheDeviceIsReadNotWritten) {
    auto same = Cli({"diff", Image.string(), "device"});
    EXPECT_EQ(same.Status, 0) << same.Err;
    EXPECT_EQ(same.OutLines(), Lines{"0 differ, 5 equal"});
    EXPECT_NE(same.Err.find("Comparing with device ..."), std::string::npos);

    devsim::TState state = Dev.State();
    state.EepromInts[16] = "7";
    Dev.SetState(state);
    auto differ = Cli({"diff", "device", Image.string()});
    EXPECT_EQ(differ.Status, 1) << differ.Err;
    EXPECT_EQ(differ.OutLines(), (Lines{"EEPROM Volume: A 7, B 20", "1 differ, 4 equal"}));
    EXPECT_EQ(Writes(), Lines{});
    EXPECT_EQ(Dev.State().EepromInts.at(16), "7");

    // A read that fails leaves the answer open.
    devsim::TFaults shortInt;
    shortInt.ShortCommand = "AT+RD_INT_EEP=";
    Dev.SetFaults(shortInt);
    auto unread = Cli({"diff", Image.string(), "device"});
    EXPECT_EQ(unread.Status, 2) << unread.Err;
    EXPECT_EQ(unread.OutLines(),
              (Lines{"EEPROM Volume: A 20, B (not read)", "0 differ, 4 equal, 1 could not be read"}));

    devsim::TFaults wrong;
    wrong.Identity = "Model B";
    Dev.SetFaults(wrong);
    auto failed = Cli({"diff", Image.string(), "device"});
    EXPECT_EQ(failed.Status, 2);
    EXPECT_EQ(failed.Out, "");
    EXPECT_NE(failed.Err.find("Connected device: Model B. Incompatible MAP file!"), std::string::npos)
        << failed.Err;
    EXPECT_EQ(Writes(), Lines{});
}

TEST_F(CliDiff, ACancelledCompareEndsAtItsNextWait) {
    // Each byte of the 16-byte Greeting comes slowly: the compare is surely inside it when the signal comes.
    devsim::TFaults slow;
    slow.InterByteDelayMs = 30;
    Dev.SetFaults(slow);
    Lines args = Base();
    args.insert(args.end(), {"diff", Image.string(), "device"});
    clitest::TChild child(args, App.Path());
    ASSERT_TRUE(
        testsupport::WaitFor([&] { return Dev.Received().find("AT+RD_EEP=32,16") != std::string::npos; }));
    child.Signal(SIGINT);
    EXPECT_EQ(child.Wait(), 130);
    EXPECT_NE(child.Err().find("Cancelled by operator."), std::string::npos) << child.Err();
    // Nothing after the parameter it cut short: the FLASH list was never asked for.
    EXPECT_EQ(Dev.Received().find("AT+RD_STR_AT="), std::string::npos);
}

TEST_F(CliDiff, OnlySendsTheNamedParametersInMapOrder) {
    auto r =
        Cli({"upload", "all", Image.string(), "--only", "melody#2", "--only", "WELCOME", "--only", "Volume"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(Writes(), (Lines{"AT+WR_INT_EEP=16,20", "AT+WR_STR_AT=1,1", "AT+ADR=4096", "AT+WRPAKET=70"}));
    const Lines out = r.OutLines();
    EXPECT_EQ(
        Lines(out.begin() + 5, out.end()),
        (Lines{"Uploading EEPROM ...", "EEPROM uploaded.", "Uploading FLASH ...", "FLASH uploaded.",
               "Uploading FILES ...", "Uploading " + Wav.string() + " ...", "File [welcome.wav] uploaded."}));

    // A list with nothing to send is not uploaded at all; the verify reads back what was sent.
    Dev.ClearReceived();
    auto one = Cli({"upload", "eeprom", Image.string(), "--only", "Greeting", "--verify"});
    EXPECT_EQ(one.Status, 0) << one.Err;
    EXPECT_EQ(Writes(), Lines{"AT+WR_EEP=32,16"});
    EXPECT_EQ(one.OutLines().back(), "Verify: 1 parameters match, 0 differ.");
}

TEST_F(CliDiff, AnUnknownOnlyNameIsRefusedBeforeThePortOpens) {
    for (const Lines& args : {Lines{"upload", "all", Image.string(), "--only", "Volume", "--only", "Bass"},
                              Lines{"upload", "eeprom", Image.string(), "--only", "Melody#1"},
                              Lines{"upload", "flash", Image.string(), "--only", "Welcome"}}) {
        auto r = Cli(args);
        EXPECT_EQ(r.Status, 2) << ::testing::PrintToString(args);
        EXPECT_NE(r.Err.find("--only: no "), std::string::npos) << r.Err;
    }
    EXPECT_EQ(Dev.Received(), "");
}

TEST_F(CliDiff, ChangedSendsOnlyWhatTheDeviceHoldsOtherwise) {
    devsim::TState state = Dev.State();
    state.EepromInts[16] = "7";  // Volume
    state.EepromBytes[32] = 'J'; // Greeting "Jello"
    state.FlashStrings[1] = "2"; // Melody#2
    Dev.SetState(state);

    auto r = Cli({"upload", "eeprom", Image.string(), "--changed", "--verify"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(Writes(), (Lines{"AT+WR_INT_EEP=16,20", "AT+WR_EEP=32,16"}));
    const Lines out = r.OutLines();
    EXPECT_EQ(Lines(out.begin() + 5, out.end()),
              (Lines{"Comparing with device ...", "Skipped 1 unchanged parameter.", "Uploading EEPROM ...",
                     "EEPROM uploaded.", "Verifying ...", "Verify: 2 parameters match, 0 differ."}));
    EXPECT_EQ(Dev.State().EepromBytes.at(32), 'H');
    EXPECT_EQ(Dev.State().FlashStrings.at(1), "2"); // not in the upload's lists

    // Nothing left to send.
    Dev.ClearReceived();
    auto none = Cli({"upload", "eeprom", Image.string(), "--changed"});
    EXPECT_EQ(none.Status, 0) << none.Err;
    EXPECT_EQ(Writes(), Lines{});
    const Lines noneOut = none.OutLines();
    EXPECT_EQ(Lines(noneOut.end() - 2, noneOut.end()),
              (Lines{"Skipped 3 unchanged parameters.", "Nothing to upload."}));

    // User files cannot be read back: with one assigned, --changed sends it (beside Melody#2, which the
    // device still holds otherwise), and sends it again when every parameter is unchanged.
    for (const Lines& want :
         {Lines{"AT+WR_STR_AT=1,1", "AT+ADR=4096", "AT+WRPAKET=70"}, Lines{"AT+ADR=4096", "AT+WRPAKET=70"}}) {
        Dev.ClearReceived();
        auto files = Cli({"upload", "all", Image.string(), "--changed"});
        EXPECT_EQ(files.Status, 0) << files.Err;
        EXPECT_EQ(Writes(), want);
        EXPECT_EQ(files.Out.find("Nothing to upload."), std::string::npos) << files.Out;
        EXPECT_EQ(Dev.State().Files.at(4096), std::string(70, 'w'));
    }

    // With --only, of the named ones only the changed; a parameter whose read failed counts as changed.
    devsim::TFaults shortString;
    shortString.ShortCommand = "AT+RD_STR_AT=";
    Dev.SetFaults(shortString);
    Dev.ClearReceived();
    auto some = Cli({"upload", "all", Image.string(), "--changed", "--only", "Melody#1", "--only", "Volume"});
    EXPECT_EQ(some.Status, 0) << some.Err;
    EXPECT_EQ(Writes(), Lines{"AT+WR_STR_AT=0,2"});
    EXPECT_EQ(Dev.Received().find("AT+RD_STR_AT=1"), std::string::npos); // Melody#2 is not asked for
}

// A compare that the device ends (another model answers, a device that goes silent) sends nothing and fails:
// it must not pass for "nothing changed".
TEST_F(CliDiff, ChangedAfterAFailedCompareSendsNothingAndFails) {
    const struct {
        const char* What;
        std::function<void(devsim::TSimDevice&)> Break;
    } cases[] = {
        {"another model",
         [](devsim::TSimDevice& dev) {
             devsim::TState state = dev.State();
             state.Identity = "Model B";
             dev.SetState(state);
         }},
        {"a silent device",
         [](devsim::TSimDevice& dev) {
             devsim::TFaults faults;
             faults.Silent = true;
             dev.SetFaults(faults);
         }},
    };
    for (const auto& c : cases) {
        c.Break(Dev);
        Dev.ClearReceived();
        for (const char* what : {"eeprom", "all"}) {
            auto r = Cli({"upload", what, Image.string(), "--changed"});
            EXPECT_EQ(r.Status, 1) << c.What << " " << what << r.Out << r.Err;
            EXPECT_EQ(Writes(), Lines{}) << c.What << " " << what;
            EXPECT_EQ(r.Out.find("Nothing to upload."), std::string::npos) << c.What << r.Out;
        }
        Dev.SetFaults({});
    }
}

} // namespace
