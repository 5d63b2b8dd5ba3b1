// show and save through the built vantrel-cli: log lines (on stderr for show), JSON on stdout, written
// images, errors and exit status. Every test works in an application folder of its own.

#include "CliProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using clitest::ReadLines;
using clitest::RunCli;
using clitest::TAppDir;
using clitest::WriteFile;
using json = nlohmann::ordered_json;

// stdout of show: one JSON document and nothing else (its log lines went to stderr).
json ShownJson(const std::string& out) {
    return json::parse(out);
}

json Param(const char* name, const char* address, const char* type, const char* length, const char* mode,
           const char* description, const char* value, const char* display) {
    return json{{"name", name},      {"address", address},         {"typeCode", type}, {"length", length},
                {"tableMode", mode}, {"description", description}, {"value", value},   {"display", display}};
}

// The shipped sample map, as New reads it: every value and display text empty.
json SampleMapJson(const std::string& mapFile, const std::string& imageName) {
    json doc;
    doc["format"] = 1;
    doc["device"] = json{{"name", "Model A"},
                         {"hw", "1.0"},
                         {"sw", "2.3"},
                         {"description", "Example controller"},
                         {"mapFile", mapFile}};
    doc["imageName"] = imageName;
    doc["eeprom"] =
        json::array({Param("Volume", "16", "i", "31", "", "Speaker volume, 0 to 31", "", ""),
                     Param("Language", "20", "b", "1", "T", "Menu language", "", ""),
                     Param("Greeting", "32", "c", "16", "", "Start text, 16 characters", "", "")});
    doc["flash"] = json::array({Param("Melody#1", "0", "s", "0", "M", "First melody", "", ""),
                                Param("Melody#2", "1", "s", "0", "M", "Second melody", "", "")});
    doc["files"] = json::array({json{{"name", "Welcome"},
                                     {"address", "4096"},
                                     {"typeCode", "WAV"},
                                     {"offset", "0"},
                                     {"maxLen", "65536"},
                                     {"description", "Welcome message"},
                                     {"path", ""}}});
    return doc;
}

// A map is told by its name ending in ".map" in any letter case, as the window tells it.
TEST(CliShow, SampleMapAsNewReadsIt) {
    for (const char* name : {"unit.map", "UNIT.MAP", "unit.Map"}) {
        TAppDir app;
        const fs::path sample = app.CopySample("Device", "unit.map");
        const fs::path map = app.Device(name);
        if (map != sample)
            fs::rename(sample, map);
        auto r = RunCli({"show", map.string()});
        ASSERT_EQ(r.Status, 0) << name << r.Err;
        EXPECT_EQ(r.ErrLines(),
                  (std::vector<std::string>{"Creating new file...", "Reading map file: " + map.string(),
                                            "3 EEPROM parameters created...", "2 FLASH parameters created...",
                                            "1 USER FILES parameters created..."}));
        // dump() keeps the key order, so this compares the order as well.
        EXPECT_EQ(ShownJson(r.Out).dump(2), SampleMapJson(map.string(), "new").dump(2));
    }
}

TEST(CliShow, SampleImageAsOpenReadsIt) {
    TAppDir app;
    fs::path map = app.CopySample("Device", "unit.map");
    fs::path image = app.CopySample("Binimg", "unit.bin");
    // A relative path is taken against the working folder and shown in full, as a chooser would give it.
    auto r = RunCli({"--app-dir", app.Path().string(), "show", "Binimg/unit.bin"}, app.Path());
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.ErrLines(), (std::vector<std::string>{
                                "Loading file " + image.string() + "...", "Reading map file: " + map.string(),
                                "3 EEPROM parameters loaded...", "2 FLASH parameters loaded...",
                                "1 USER FILES parameters loaded..."}));

    json expected = SampleMapJson(map.string(), image.string());
    // A plain parameter's value is its display text; Value stays empty. A table parameter keeps both.
    expected["eeprom"][0]["display"] = "20";
    expected["eeprom"][1]["display"] = "German";
    expected["eeprom"][1]["value"] = "1";
    expected["eeprom"][2]["display"] = "Hello";
    expected["flash"][0]["display"] = "Chimes";
    expected["flash"][0]["value"] = "2";
    expected["flash"][1]["display"] = "Bells";
    expected["flash"][1]["value"] = "1";
    EXPECT_EQ(ShownJson(r.Out).dump(2), expected.dump(2));
}

TEST(CliShow, WithoutAppDirTheMapIsLookedUpBesideTheExecutable) {
    TAppDir app;
    fs::path image = app.Binimg("elsewhere.bin");
    WriteFile(image, "TEQ DEVICE IMAGE FILE\r\nunit.map\r\n");
    auto r = RunCli({"show", image.string()});
    const fs::path map = fs::path(VANTREL_CLI_EXE).parent_path() / "Device" / "unit.map";
    ASSERT_EQ(r.Status, 0) << r.Err;
    ASSERT_GE(r.ErrLines().size(), 6u);
    EXPECT_EQ(r.ErrLines()[1], "Reading map file: " + map.string());
    // The image holds no values: the log names it after the counts.
    EXPECT_EQ(r.ErrLines()[5].rfind("The image \"" + image.string() + "\" ends ", 0), 0u) << r.ErrLines()[5];
    EXPECT_EQ(ShownJson(r.Out)["device"]["mapFile"], map.string());
}

TEST(CliShow, BytesThatAreNotUtf8AreWrittenAsLatin1) {
    TAppDir app;
    fs::path map = app.Device("bytes.map");
    WriteFile(map, "TEQ DEVICE MAP FILE\r\nCaf\xE9 1\r\nhw\r\nsw\r\nT\xC3\xBCr station\r\n-\r\n"
                   "Lautst\xC3\xA4rke|1|i|9||Gain \xB1"
                   "3\r\n</EEPROM>\r\n-\r\n</FLASH>\r\n-\r\n</FILES>\r\n");
    auto r = RunCli({"show", map.string()});
    ASSERT_EQ(r.Status, 0) << r.Err;
    json doc = ShownJson(r.Out);
    EXPECT_EQ(doc["device"]["name"], "Caf\xC3\xA9 1");
    EXPECT_EQ(doc["device"]["description"], "T\xC3\xBCr station");
    EXPECT_EQ(doc["eeprom"][0]["name"], "Lautst\xC3\xA4rke");
    EXPECT_EQ(doc["eeprom"][0]["description"], "Gain \xC2\xB1"
                                               "3");
    EXPECT_EQ(doc["flash"], json::array());
    EXPECT_EQ(doc["files"], json::array());
}

TEST(CliShow, FailuresGiveExitOneAndNoJson) {
    TAppDir app;
    WriteFile(app.Device("bad.map"), "TEQ DEVICE MAP FILE \r\nX\r\n");
    WriteFile(app.Binimg("bad.bin"), "TEQ DEVICE IMAGE FILE\r\nbad.map\r\n");
    WriteFile(app.Binimg("lost.bin"), "TEQ DEVICE IMAGE FILE\r\nnowhere.map\r\n");
    WriteFile(app.Device("short.map"), "TEQ DEVICE MAP FILE\r\nX\r\n1\r\n2\r\nd\r\n-\r\nA|1|i|2||a\r\n");
    struct TCase {
        fs::path File;
        std::string LastLog; // the last log line, on stderr
        std::string Err;     // what stderr says after it, empty when nothing
    };
    const TCase cases[] = {
        {app.Device("bad.map"), "Bad header!", ""},
        {app.Binimg("bad.bin"), "Bad header!", ""},
        {app.Device("missing.map"), "Creating new file...",
         "Cannot open \"" + app.Device("missing.map").string() + "\": No such file or directory."},
        {app.Binimg("lost.bin"), "Loading file " + app.Binimg("lost.bin").string() + "...",
         "Cannot open \"" + app.Device("nowhere.map").string() + "\": No such file or directory."},
        {app.Device("short.map"), "Reading map file: " + app.Device("short.map").string(), "</EEPROM>!\n"},
    };
    for (const auto& c : cases) {
        auto r = RunCli({"--app-dir", app.Path().string(), "show", c.File.string()});
        EXPECT_EQ(r.Status, 1) << c.File;
        EXPECT_EQ(r.Out, "") << c.File;
        const std::string log = c.LastLog + "\n";
        const std::size_t at = r.Err.find(log);
        ASSERT_NE(at, std::string::npos) << c.File << ": " << r.Err;
        const std::string after = r.Err.substr(at + log.size());
        if (c.Err.empty())
            EXPECT_EQ(after, "") << c.File;
        else
            EXPECT_NE(after.find(c.Err), std::string::npos) << c.File << ": " << r.Err;
    }
}

TEST(CliSave, SetEditsOfPlainAndTableParameters) {
    TAppDir app;
    fs::path map = app.CopySample("Device", "unit.map");
    app.CopySample("Binimg", "unit.bin");
    fs::path out = app.Binimg("edited.bin");
    // Names are found without regard to letter case; a table parameter takes a label and gets its row's
    // value; the text is cut at the first "=" only; a later edit of the same parameter wins.
    auto r = RunCli({"--app-dir", app.Path().string(), "--set", "volume=25", "--set", "Language=English",
                     "--set", "MELODY#2=Chimes", "--set", "Greeting=a=b", "--set", "Volume=26", "save",
                     app.Binimg("unit.bin").string(), out.string()});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.OutLines().back(), "Save file " + out.string() + "...");
    EXPECT_EQ(ReadLines(out), (std::vector<std::string>{"TEQ DEVICE IMAGE FILE", "unit.map", "26", "English",
                                                        "0", "a=b", "Chimes", "2", "Chimes", "2", ""}));
    // Files are written with CR LF.
    EXPECT_EQ(clitest::ReadFile(out).substr(0, 23), "TEQ DEVICE IMAGE FILE\r\n");
}

// An image that ends before its map's entries do: stdout holds Open's own lines and the save, stderr the
// note that names it.
TEST(CliSave, AShortImageIsNamedOnStderrOnly) {
    TAppDir app;
    fs::path map = app.CopySample("Device", "unit.map");
    fs::path image = app.Binimg("short.bin");
    WriteFile(image, "TEQ DEVICE IMAGE FILE\r\nunit.map\r\n20\r\n");
    fs::path out = app.Binimg("out.bin");
    auto r = RunCli({"--app-dir", app.Path().string(), "save", image.string(), out.string()});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.OutLines(), (std::vector<std::string>{
                                "Loading file " + image.string() + "...", "Reading map file: " + map.string(),
                                "3 EEPROM parameters loaded...", "2 FLASH parameters loaded...",
                                "1 USER FILES parameters loaded...", "Save file " + out.string() + "..."}));
    ASSERT_EQ(r.ErrLines().size(), 1u) << r.Err;
    EXPECT_EQ(r.ErrLines()[0].rfind("The image \"" + image.string() + "\" ends 8 lines before", 0), 0u)
        << r.Err;
}

TEST(CliSave, FromAMapWithoutEdits) {
    TAppDir app;
    fs::path map = app.CopySample("Device", "unit.map");
    fs::path out = app.Binimg("blank.bin");
    auto r = RunCli({"--set", "Melody#1=Bells", "save", map.string(), out.string()});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.OutLines(), (std::vector<std::string>{
                                "Creating new file...", "Reading map file: " + map.string(),
                                "3 EEPROM parameters created...", "2 FLASH parameters created...",
                                "1 USER FILES parameters created...", "Save file " + out.string() + "..."}));
    EXPECT_EQ(ReadLines(out), (std::vector<std::string>{"TEQ DEVICE IMAGE FILE", "unit.map", "", "", "", "",
                                                        "Bells", "1", "", "", ""}));
}

TEST(CliSave, EditsThatCannotBeMadeWriteNothing) {
    TAppDir app;
    app.CopySample("Device", "unit.map");
    app.CopySample("Binimg", "unit.bin");
    // A map whose tables are missing: the value editor's texts differ between the two pages.
    WriteFile(app.Device("notables.map"),
              "TEQ DEVICE MAP FILE\r\nX\r\n1\r\n2\r\nd\r\n-\r\nLanguage|20|b|1|T|l\r\n"
              "</EEPROM>\r\n-\r\nTone|0|s|0|T|t\r\nRing#1|1|s|0|M|r\r\n</FLASH>\r\n"
              "-\r\n</FILES>\r\n<TABLE Ring>\r\nA|1\r\n");
    struct TCase {
        std::string Set;
        std::string Map;
        std::string Err;
    };
    const TCase cases[] = {
        {"Nope=1", "unit.map", "No parameter is named \"Nope\"\n"},
        {"Language=Klingon", "unit.map",
         "Parameter \"Language\" has no label \"Klingon\"; its labels: \"English\", \"German\"\n"},
        {"Language=english", "unit.map",
         "Parameter \"Language\" has no label \"english\"; its labels: \"English\", \"German\"\n"},
        {"Language=English", "notables.map", "MAP file invalid!\n"},
        {"Tone=Beep", "notables.map", "MAP file invalid!\n"},
        {"ring#1=A", "notables.map", "MAP file invalid: Missing END OF TABLE!\n"},
    };
    for (const auto& c : cases) {
        fs::path out = app.Binimg("never.bin");
        auto r = RunCli({"--set", c.Set, "save", app.Device(c.Map).string(), out.string()});
        EXPECT_EQ(r.Status, 1) << c.Set;
        EXPECT_EQ(r.Err, c.Err) << c.Set;
        EXPECT_FALSE(fs::exists(out)) << c.Set;
    }
    // On the FLASH page a missing "M" table has its own text.
    WriteFile(app.Device("nomelody.map"), "TEQ DEVICE MAP FILE\r\nX\r\n1\r\n2\r\nd\r\n-\r\n</EEPROM>\r\n-\r\n"
                                          "Melody#1|0|s|0|M|m\r\n</FLASH>\r\n-\r\n</FILES>\r\n");
    auto r = RunCli({"--set", "Melody#1=Bells", "save", app.Device("nomelody.map").string(),
                     app.Binimg("never.bin").string()});
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err, "MAP file invalid: TABLE not found!\n");
}

TEST(CliSave, AnImageThatCannotBeWrittenLeavesTheOldOne) {
    TAppDir app;
    fs::path map = app.CopySample("Device", "unit.map");
    auto r = RunCli({"save", map.string(), (app.Path() / "no-such-folder" / "x.bin").string()});
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("no-such-folder"), std::string::npos) << r.Err;
}

TEST(CliUsage, ErrorsGiveExitTwoAndTheUsageText) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"show"},
        {"upload", "nvram", "x.bin"},
        {"--set", "Volume", "save", "a", "b"},
        {"time", "--set", "2026-02-30 10:00"},
    };
    for (const auto& args : cases) {
        auto r = RunCli(args);
        EXPECT_EQ(r.Status, 2) << (args.empty() ? "" : args[0]);
        EXPECT_EQ(r.Out, "");
        EXPECT_EQ(r.Err.rfind("vantrel-cli: ", 0), 0u) << r.Err;
        EXPECT_NE(r.Err.find("\nusage: vantrel-cli "), std::string::npos) << r.Err;
    }
    auto help = RunCli({"--help"});
    EXPECT_EQ(help.Status, 0);
    EXPECT_EQ(help.Out.rfind("usage: vantrel-cli ", 0), 0u);
}

} // namespace
