// The device text encoding on the command line: --encoding and the window's stored choice, the JSON of show,
// the --set texts of save and upload, and verify's difference lines, against the simulated device.

#include "CliProcess.h"
#include "cli/CliArgs.h"
#include "devsim/SimDevice.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using clitest::ReadFile;
using clitest::RunCli;
using clitest::TAppDir;
using clitest::WriteFile;
using json = nlohmann::ordered_json;

// Windows-1251 bytes.
const std::string kPult = "\xCF\xF3\xEB\xFC\xF2";            // Пульт
const std::string kRussian = "\xD0\xF3\xF1\xF1\xEA\xE8\xE9"; // Русский
const std::string kHello = "\xCF\xF0\xE8\xE2\xE5\xF2";       // Привет

// The sample map's shape with a Cyrillic device description and table label, and an image of it.
class CliEncoding : public ::testing::Test {
protected:
    TAppDir App;
    fs::path Map, Image;

    void SetUp() override {
        Map = App.Device("cyr.map");
        WriteFile(Map, "TEQ DEVICE MAP FILE\r\nModel A\r\n1.0\r\n2.3\r\n" + kPult +
                           "\r\n<EEPROM>\r\nVolume|16|i|31||\r\nLanguage|20|b|1|T|\r\nGreeting|32|c|16||\r\n"
                           "</EEPROM>\r\n<FLASH>\r\n</FLASH>\r\n<FILES>\r\n</FILES>\r\n<TABLE Language>\r\n" +
                           kRussian + "|0\r\nEnglish|1\r\n</TABLE>\r\n");
        Image = App.Binimg("cyr.bin");
        WriteFile(Image, "TEQ DEVICE IMAGE FILE\r\ncyr.map\r\n20\r\nEnglish\r\n1\r\nHello\r\n");
    }
    std::string Dir() const { return App.Path().string(); }
    json Show(std::vector<std::string> options) {
        options.insert(options.begin(), {"--app-dir", Dir()});
        options.insert(options.end(), {"show", Image.string()});
        auto r = RunCli(options);
        EXPECT_EQ(r.Status, 0) << r.Err;
        return json::parse(r.Out.substr(r.Out.find('{')));
    }
};

TEST_F(CliEncoding, ShowDecodesWithTheOptionElseTheStoredChoice) {
    EXPECT_EQ(Show({})["device"]["description"], "\xC3\x8F\xC3\xB3\xC3\xAB\xC3\xBC\xC3\xB2"); // as Latin-1
    EXPECT_EQ(Show({"--encoding", "Windows-1251"})["device"]["description"], "Пульт");
    EXPECT_EQ(Show({"--encoding=koi8-r"})["device"]["description"], "оСКЭР"); // the same bytes in KOI8-R

    // The window's choice in serial.ini counts when no option is given; the option wins over it.
    WriteFile(App.Path() / "serial.ini", "[ComPort1]\r\nPort=COM1\r\n\r\n[Preferences]\r\n"
                                         "DeviceTextEncoding=Windows-1251\r\n");
    EXPECT_EQ(Show({})["device"]["description"], "Пульт");
    EXPECT_EQ(Show({"--encoding", "UTF-8/Latin-1"})["device"]["description"],
              "\xC3\x8F\xC3\xB3\xC3\xAB\xC3\xBC\xC3\xB2");
}

// Paths are the file system's, not the device's: they follow the default rule whatever the encoding.
TEST_F(CliEncoding, ShowPathsFollowTheDefaultRuleWhateverTheEncoding) {
    const fs::path folder = App.Binimg("caf\xC3\xA9");  // "café" in UTF-8
    const fs::path wav = App.Path() / "gr\xFC\xDF.wav"; // "grüß" in Latin-1
    fs::create_directories(folder);
    Image = folder / "cyr.bin";
    WriteFile(Map, ReadFile(Map).replace(ReadFile(Map).find("<FILES>\r\n"), 9,
                                         "<FILES>\r\nWelcome|4096|WAV|0|65536|\r\n"));
    WriteFile(Image,
              "TEQ DEVICE IMAGE FILE\r\ncyr.map\r\n20\r\nEnglish\r\n1\r\nHello\r\n" + wav.string() + "\r\n");
    for (const char* encoding : {"UTF-8/Latin-1", "Windows-1251"}) {
        const json doc = Show({"--encoding", encoding});
        EXPECT_EQ(doc["imageName"], (App.Binimg("café") / "cyr.bin").string()) << encoding;
        EXPECT_EQ(doc["files"][0]["path"], (App.Path() / "grüß.wav").string()) << encoding;
    }
}

TEST_F(CliEncoding, SetTextsAreEncodedAndLabelsKeepTheTablesBytes) {
    const fs::path out = App.Binimg("out.bin");
    auto r = RunCli({"--app-dir", Dir(), "--encoding", "Windows-1251", "--set", "Greeting=Привет", "--set",
                     "Language=Русский", "save", Image.string(), out.string()});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(ReadFile(out),
              "TEQ DEVICE IMAGE FILE\r\ncyr.map\r\n20\r\n" + kRussian + "\r\n0\r\n" + kHello + "\r\n");
}

TEST_F(CliEncoding, ACharacterTheEncodingCannotHoldIsRefused) {
    const fs::path out = App.Binimg("out.bin");
    auto r = RunCli({"--app-dir", Dir(), "--encoding", "Windows-1251", "--set", "Greeting=Café", "save",
                     Image.string(), out.string()});
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("\"é\""), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("Windows-1251"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("\"Greeting\""), std::string::npos) << r.Err;
    EXPECT_FALSE(fs::exists(out));

    auto usage = RunCli({"--encoding", "CP1251", "show", Image.string()});
    EXPECT_EQ(usage.Status, 2);
    EXPECT_NE(usage.Err.find("Windows-1251"), std::string::npos) << usage.Err; // the names it takes
    EXPECT_THROW(cli::ParseCliArgs({"--encoding", "", "show", "x"}), cli::EUsage);
}

TEST_F(CliEncoding, ACyrillicValueGoesToTheDeviceOneBytePerLetter) {
    devsim::TState state;
    state.Identity = "Model A";
    devsim::TSimDevice dev(state);
    dev.Start();
    auto r = RunCli({"--app-dir", Dir(), "--port", dev.PortPath(), "--encoding", "Windows-1251", "--set",
                     "Greeting=Привет", "upload", "eeprom", Image.string()});
    ASSERT_EQ(r.Status, 0) << r.Err;
    const devsim::TState after = dev.State();
    std::string sent;
    for (long a = 32; a < 48; ++a) {
        auto it = after.EepromBytes.find(a);
        sent.push_back(it == after.EepromBytes.end() ? '?' : static_cast<char>(it->second));
    }
    EXPECT_EQ(sent, kHello + std::string(10, '\0'));

    // Verify's difference line shows both values in the encoding, as UTF-8.
    auto v = RunCli({"--app-dir", Dir(), "--port", dev.PortPath(), "--encoding", "Windows-1251", "--set",
                     "Greeting=Пока", "verify", Image.string()});
    EXPECT_EQ(v.Status, 1);
    EXPECT_NE(v.Out.find("Verify: Greeting: device Привет, set Пока\n"), std::string::npos) << v.Out;
}

TEST_F(CliEncoding, OnlyFindsANameTypedInTheEncodingOfItsBytes) {
    // Громкость and Звук in Windows-1251: a parameter and a user file slot of the map.
    const std::string loudness = "\xC3\xF0\xEE\xEC\xEA\xEE\xF1\xF2\xFC";
    const std::string sound = "\xC7\xE2\xF3\xEA";
    WriteFile(Map, "TEQ DEVICE MAP FILE\r\nModel A\r\n1.0\r\n2.3\r\nd\r\n<EEPROM>\r\nVolume|16|i|31||\r\n" +
                       loudness + "|17|i|31||\r\n</EEPROM>\r\n<FLASH>\r\n</FLASH>\r\n<FILES>\r\n" + sound +
                       "|4096|WAV|0|65536|\r\n</FILES>\r\n");
    WriteFile(Image, "TEQ DEVICE IMAGE FILE\r\ncyr.map\r\n20\r\n21\r\n\r\n");
    devsim::TState state;
    state.Identity = "Model A";
    devsim::TSimDevice dev(state);
    dev.Start();
    const struct {
        std::string Only, What;
        int Status;
        std::string Sent; // a part of what the device got, or of the refusal
    } cases[] = {
        {"Громкость", "eeprom", 0, "=17,"},
        {"громкость", "eeprom", 2, "no EEPROM parameter is named \"громкость\""}, // letter case: ASCII only
        {"Звук", "eeprom", 2, "no EEPROM parameter is named \"Звук\""},           // a slot, not a parameter
        {"VOLUME", "eeprom", 0, "=16,"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Only);
        dev.ClearReceived();
        auto r = RunCli({"--app-dir", Dir(), "--port", dev.PortPath(), "--encoding", "Windows-1251", "upload",
                         c.What, Image.string(), "--only", c.Only});
        EXPECT_EQ(r.Status, c.Status) << r.Err;
        const std::string said = c.Status == 0 ? dev.Received() : r.Err;
        EXPECT_NE(said.find(c.Sent), std::string::npos) << said;
        if (c.Status == 0) {
            EXPECT_EQ(said.find(c.Sent == "=16," ? "=17," : "=16,"), std::string::npos) << said;
        }
    }
}

} // namespace
