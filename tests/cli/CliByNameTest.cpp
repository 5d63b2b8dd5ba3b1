// Values by name through the built vantrel-cli: export and import of CSV files and presets (byte for byte
// round trips, whole-file refusals with line and column), and migrate of a set to another map version
// (OUT byte for byte, the report and the exit status).

#include "CliProcess.h"
#include "cli/CliArgs.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using clitest::ReadFile;
using clitest::RunCli;
using clitest::TAppDir;
using clitest::WriteFile;
using Lines = std::vector<std::string>;

// Windows-1251 bytes.
const std::string kBell = "\xC7\xE2\xEE\xED\xEE\xEA";  // Звонок
const std::string kHello = "\xCF\xF0\xE8\xE2\xE5\xF2"; // Привет
const std::string kKyiv = "\xCA\xE8\xBF\xE2";          // Київ

std::string CrLf(const Lines& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\r\n";
    return text;
}

// Every type code (i, b as a table and plain, c, s as a table and plain), a code no upload sends, a user
// file slot; table labels with a comma, quotes and Cyrillic bytes.
Lines MapLines() {
    return {"TEQ DEVICE MAP FILE",
            "Model B",
            "1.0",
            "2.0",
            "By name",
            "<EEPROM>",
            "Volume|16|i|31||Speaker volume",
            "Tone|17|b|1|T|Ring tone",
            "Count|18|b|1||Rings",
            "Greeting|32|c|16||Start text",
            "Odd|40|q|4||No upload sends it",
            "</EEPROM>",
            "<FLASH>",
            "Site|0|s|0||Site name",
            "Melody#1|1|s|0|M|First melody",
            "</FLASH>",
            "<FILES>",
            "Welcome|4096|WAV|0|65536|Welcome message",
            "</FILES>",
            "<TABLE Tone>",
            "Low|0",
            "High, loud|1",
            "\"Quoted\"|2",
            kBell + "|3",
            "</TABLE>",
            "<TABLE Melody>",
            "Bells|1",
            "Chimes|2",
            "</TABLE>"};
}

struct TValues {
    std::string Volume, Tone, ToneValue, Count, Greeting, Odd, Site, Melody, MelodyValue, Welcome;
};

Lines ImageLines(const std::string& map, const TValues& v) {
    return {"TEQ DEVICE IMAGE FILE",
            map,
            v.Volume,
            v.Tone,
            v.ToneValue,
            v.Count,
            v.Greeting,
            v.Odd,
            v.Site,
            v.Melody,
            v.MelodyValue,
            v.Welcome};
}

class CliByName : public ::testing::Test {
protected:
    TAppDir App;
    fs::path Map, Image;

    void SetUp() override {
        Map = App.Device("byname.map");
        WriteFile(Map, CrLf(MapLines()));
        Image = App.Binimg("a.bin");
    }
    clitest::TRunResult Cli(Lines args, const clitest::TRunBounds& bounds = {}) {
        args.insert(args.begin(), {"--app-dir", App.Path().string()});
        return RunCli(args, {}, bounds);
    }
    fs::path Out(const std::string& name) const { return App.Path() / name; }
};

TEST(CliByNameArgs, Forms) {
    const auto migrate = cli::ParseCliArgs({"migrate", "a.bin", "new.map", "out.bin", "--json"});
    EXPECT_EQ(migrate.Command, cli::TCommand::Migrate);
    EXPECT_EQ(migrate.Files, (Lines{"a.bin", "new.map", "out.bin"}));
    EXPECT_TRUE(migrate.Json);
    EXPECT_EQ(cli::ParseCliArgs({"export", "a.bin", "a.csv"}).Command, cli::TCommand::Export);
    EXPECT_EQ(cli::ParseCliArgs({"import", "a.csv", "a.bin", "b.bin"}).Command, cli::TCommand::Import);
    const std::vector<Lines> refused = {
        {"export", "a.bin"},
        {"import", "a.csv", "a.bin"},
        {"migrate", "a.bin", "new.map"},
        {"export", "a.bin", "a.csv", "--json"},
        {"--set", "Volume=1", "import", "a.csv", "a.bin", "b.bin"},
        {"--trace", "t.txt", "migrate", "a.bin", "new.map", "out.bin"},
    };
    for (const auto& args : refused)
        EXPECT_THROW(cli::ParseCliArgs(args), cli::EUsage) << ::testing::PrintToString(args);
}

// Export, then import on the same base, gives back the image byte for byte; imported on another base of the
// same map, the export makes that base the exported set, every type code and user file slot included.
TEST_F(CliByName, ExportThenImportGivesTheImageBack) {
    struct TCase {
        const char* What;
        Lines Encoding;
        TValues Values;
    };
    const TCase cases[] = {
        {"plain",
         {},
         {"20", "High, loud", "1", "7", "Hello, \"you\"", "x", "Main St. 5", "Chimes", "2", "/s/w.wav"}},
        {"Windows-1251",
         {"--encoding", "Windows-1251"},
         {"31", kBell, "3", "300", kHello, "x", kKyiv + ", 1", "Bells", "1", "/s/\xD0\xB2.wav"}},
        // Bytes the grid shows alike or not at all keep their bytes: Latin-1 under the default encoding, a
        // zero byte, a tab, a leading blank, a value that no label of the table has.
        {"odd bytes", {}, {"0", "Zzz", "9", "-1", std::string("a\0b\tc", 5), "x", " Caf\xE9 ", "", "", ""}},
    };
    const TValues other{"1", "Low", "0", "2", "", "x", "", "Bells", "1", ""};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string image = CrLf(ImageLines("byname.map", c.Values));
        WriteFile(Image, image);
        Lines exportArgs = c.Encoding;
        exportArgs.insert(exportArgs.end(), {"export", Image.string(), Out("a.csv").string()});
        auto r = Cli(exportArgs);
        ASSERT_EQ(r.Status, 0) << r.Err;
        const std::string csv = ReadFile(Out("a.csv"));
        EXPECT_EQ(csv.substr(0, 17), "list,name,value\r\n");

        Lines importArgs = c.Encoding;
        importArgs.insert(importArgs.end(),
                          {"import", Out("a.csv").string(), Image.string(), Out("b.bin").string()});
        r = Cli(importArgs);
        ASSERT_EQ(r.Status, 0) << r.Err;
        EXPECT_EQ(r.OutLines(), Lines{"0 values changed"});
        EXPECT_EQ(ReadFile(Out("b.bin")), image);

        if (std::string(c.What) == "odd bytes")
            continue; // a value no label has cannot be put on another base
        const fs::path base = App.Binimg("other.bin");
        WriteFile(base, CrLf(ImageLines("byname.map", other)));
        importArgs.back() = Out("c.bin").string();
        importArgs[importArgs.size() - 2] = base.string();
        r = Cli(importArgs);
        ASSERT_EQ(r.Status, 0) << r.Err;
        EXPECT_EQ(ReadFile(Out("c.bin")), image);
    }
}

TEST_F(CliByName, ExportWritesOneRowPerEntryAsTheGridShowsIt) {
    WriteFile(Image, CrLf(ImageLines("byname.map", {"20", "High, loud", "1", "7", "Hi \"x\"", "x", kKyiv,
                                                    "Chimes", "2", "/s/w.wav"})));
    const auto r = Cli({"--encoding", "Windows-1251", "export", Image.string(), Out("a.csv").string()});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(ReadFile(Out("a.csv")),
              CrLf({"list,name,value", "EEPROM,Volume,20", "EEPROM,Tone,\"High, loud\"", "EEPROM,Count,7",
                    "EEPROM,Greeting,\"Hi \"\"x\"\"\"", "EEPROM,Odd,x", "FLASH,Site,Київ",
                    "FLASH,Melody#1,Chimes", "USER FILES,Welcome,/s/w.wav"}));
}

// A preset changes exactly what it names, columns in any order, names in any letter case, a BOM skipped.
TEST_F(CliByName, PresetChangesOnlyWhatItNames) {
    const TValues values{"20", "Low", "0", "7", "Hello", "x", "Site", "Bells", "1", ""};
    WriteFile(Image, CrLf(ImageLines("byname.map", values)));
    WriteFile(Out("p.csv"), "\xEF\xBB\xBF# name: quiet site\r\n# map: Model B\r\nvalue,List,NAME,note\r\n"
                            "5,eeprom,volume,from the engineer\r\n,EEPROM,Count,empty keeps\r\n"
                            "\"High, loud\",EEPROM,tone,\r\nChimes,FLASH,Melody#1,\r\n");
    // Numbers are read the same under any locale.
    clitest::TRunBounds bounds;
    bounds.Environment = {"LANG=de_DE.UTF-8", "LC_ALL=de_DE.UTF-8"};
    const auto r = Cli({"import", Out("p.csv").string(), Image.string(), Out("b.bin").string()}, bounds);
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.OutLines(), (Lines{"EEPROM Volume: 20 -> 5", "EEPROM Tone: Low -> High, loud",
                                   "FLASH Melody#1: Bells -> Chimes", "3 values changed"}));
    TValues expected = values;
    expected.Volume = "5";
    expected.Tone = "High, loud";
    expected.ToneValue = "1";
    expected.Melody = "Chimes";
    expected.MelodyValue = "2";
    EXPECT_EQ(ReadFile(Out("b.bin")), CrLf(ImageLines("byname.map", expected)));
}

// Any bad row refuses the whole file: every problem is named with its line and column, OUT is not written,
// the exit status is 2.
TEST_F(CliByName, ImportRefusesTheWholeFileForOneBadRow) {
    WriteFile(Image,
              CrLf(ImageLines("byname.map", {"20", "Low", "0", "7", "Hello", "x", "", "Bells", "1", ""})));
    const std::string header = "list,name,value\n";
    const std::string good = "EEPROM,Volume,5\n";
    struct TCase {
        std::string Csv;
        Lines Problems;
    };
    const TCase cases[] = {
        {header + "EEPROM,Count,\"1,5\"\n" + good, {"line 2, column 3: '1,5' is not a valid integer value"}},
        {header + "EEPROM,Count,1.000\nEEPROM,Volume,32\n" + good,
         {"line 2, column 3: '1.000' is not a valid integer value",
          "line 3, column 3: Value out of range! Volume takes 0 to 31, got 32",
          "line 4, column 2: EEPROM \"Volume\" is given a second time (first on line 3)"}},
        {header + good + "EEPROM,Nope,1\nFLASH,Volume,1\nFLASHY,Site,x\n",
         {"line 3, column 2: no EEPROM parameter is named \"Nope\"",
          "line 4, column 2: no FLASH parameter is named \"Volume\"",
          "line 5, column 1: no list \"FLASHY\" (EEPROM, FLASH or USER FILES)"}},
        {header + "EEPROM,Tone,Loud\n" + good,
         {"line 2, column 3: Tone has no label \"Loud\"; its labels: \"Low\", \"High, loud\", "
          "\"\"Quoted\"\", "
          "\"\xC3\x87\xC3\xA2\xC3\xAE\xC3\xAD\xC3\xAE\xC3\xAA\""}},
        {header + "EEPROM,Greeting,Seventeen letters\n",
         {"line 2, column 3: Greeting holds 16 bytes, got 17 (\"Seventeen letters\"): the rest would be cut "
          "off"}},
        {header + "EEPROM,Odd,y\n",
         {"line 2, column 3: Odd has the type code \"q\", which no upload of the EEPROM list sends: its "
          "value is "
          "not set by name"}},
        {header + good + "FLASH,Site,\"open\n", {"line 3, column 3: a quoted field that is never closed"}},
        {"list,name\n" + good,
         {"line 1: the header has no \"value\" column (it needs list, name and value)"}},
        {header + "EEPROM,Volume\n", {"line 2: the row has 2 cells, the header 3"}},
        {"# map: Model Z\n" + header + good,
         {"line 1, column 1: the preset is for the device \"Model Z\", this set's map for \"Model B\""}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Csv);
        WriteFile(Out("bad.csv"), c.Csv);
        const auto r = Cli({"import", Out("bad.csv").string(), Image.string(), Out("b.bin").string()});
        EXPECT_EQ(r.Status, 2);
        Lines expected{"Cannot import \"" + Out("bad.csv").string() + "\": nothing was written"};
        expected.insert(expected.end(), c.Problems.begin(), c.Problems.end());
        const Lines err = r.ErrLines();
        EXPECT_EQ(Lines(err.end() - std::min(err.size(), expected.size()), err.end()), expected) << r.Err;
        EXPECT_FALSE(fs::exists(Out("b.bin")));
    }
    // A character the device text encoding cannot hold is refused, never replaced.
    WriteFile(Out("bad.csv"), header + "EEPROM,Greeting,Grüße\n");
    const auto r = Cli({"--encoding", "Windows-1251", "import", Out("bad.csv").string(), Image.string(),
                        Out("b.bin").string()});
    EXPECT_EQ(r.Status, 2);
    EXPECT_NE(r.Err.find("line 2, column 3: "), std::string::npos) << r.Err;
    EXPECT_FALSE(fs::exists(Out("b.bin")));
}

// OUT is never a file the run reads, a map, or (for a CSV) an image.
TEST_F(CliByName, OutputsNeverReplaceWhatTheRunReads) {
    const std::string image =
        CrLf(ImageLines("byname.map", {"20", "Low", "0", "7", "Hello", "x", "", "Bells", "1", ""}));
    WriteFile(Image, image);
    WriteFile(Out("p.csv"), "list,name,value\nEEPROM,Volume,5\n");
    const std::string map = ReadFile(Map);
    const std::vector<Lines> refused = {
        {"export", Image.string(), Image.string()},
        {"export", Image.string(), Map.string()},
        {"import", Out("p.csv").string(), Image.string(), Image.string()},
        {"import", Out("p.csv").string(), Image.string(), Out("p.csv").string()},
        {"import", Out("p.csv").string(), Image.string(), Map.string()},
        {"migrate", Image.string(), Map.string(), Image.string()},
        {"migrate", Image.string(), Map.string(), Map.string()},
    };
    for (const Lines& args : refused) {
        const auto r = Cli(args);
        EXPECT_EQ(r.Status, 2) << ::testing::PrintToString(args) << r.Err;
    }
    EXPECT_EQ(ReadFile(Image), image);
    EXPECT_EQ(ReadFile(Map), map);
    EXPECT_EQ(ReadFile(Out("p.csv")), "list,name,value\nEEPROM,Volume,5\n");
    const auto missing = Cli({"import", Out("none.csv").string(), Image.string(), Out("b.bin").string()});
    EXPECT_EQ(missing.Status, 2);
    EXPECT_FALSE(fs::exists(Out("b.bin")));
}

// migrate: each case changes the map the set is carried to and says what OUT holds and how the run ends.
TEST_F(CliByName, MigrateCarriesByName) {
    const TValues values{"20", "High, loud", "1", "7", "Hello", "x", "Main", "Chimes", "2", "/s/w.wav"};
    WriteFile(Image, CrLf(ImageLines("byname.map", values)));
    const auto replaced = [](Lines lines, const std::string& from, const std::string& to) {
        for (auto& line : lines)
            if (line == from)
                line = to;
        return lines;
    };
    const auto without = [](Lines lines, const std::string& gone) {
        lines.erase(std::find(lines.begin(), lines.end(), gone));
        return lines;
    };
    struct TCase {
        const char* What;
        Lines NewMap;
        Lines Out; // after line 2
        int Status;
        Lines Report;           // the lines that are not "carried ..."
        std::string Notes = {}; // the new map's notes file; empty: none
    };
    const Lines all{"20", "High, loud", "1", "7", "Hello", "x", "Main", "Chimes", "2", "/s/w.wav"};
    const TCase cases[] = {
        {"carried", MapLines(), all, 0, {"8 carried, 0 renamed, 0 added, 0 dropped, 0 need review"}},
        {"moved and added without a default",
         [&] {
             Lines map = without(MapLines(), "Count|18|b|1||Rings");
             map.insert(map.begin() + 6, {"Bass|19|i|9||Bass", "Count|18|b|1||Rings"});
             return map;
         }(),
         {"", "7", "20", "High, loud", "1", "Hello", "x", "Main", "Chimes", "2", "/s/w.wav"},
         0,
         {"added EEPROM Bass: (empty)", "8 carried, 0 renamed, 1 added, 0 dropped, 0 need review"}},
        {"renamed without notes: added and dropped",
         replaced(MapLines(), "Volume|16|i|31||Speaker volume", "Loudness|16|i|31||Speaker volume"),
         {"", "High, loud", "1", "7", "Hello", "x", "Main", "Chimes", "2", "/s/w.wav"},
         0,
         {"added EEPROM Loudness: (empty)", "dropped EEPROM Volume: 20",
          "7 carried, 0 renamed, 1 added, 1 dropped, 0 need review"}},
        {"renamed by the notes",
         replaced(MapLines(), "Volume|16|i|31||Speaker volume", "Loudness|16|i|31||Speaker volume"),
         all,
         0,
         {"renamed EEPROM Loudness (was Volume): 20",
          "7 carried, 1 renamed, 0 added, 0 dropped, 0 need review"},
         "[Loudness]\nRenamedFrom = Vol, volume\n"},
        {"added with a default, plain and from a table",
         [&] {
             Lines map = MapLines();
             map.insert(map.begin() + 7, {"Bass|19|i|9||Bass", "Mode|24|b|1|T|Mode"});
             map.insert(map.end(), {"<TABLE Mode>", "Day|0", "Night|1", "</TABLE>"});
             return map;
         }(),
         {"20", "4", "Night", "1", "High, loud", "1", "7", "Hello", "x", "Main", "Chimes", "2", "/s/w.wav"},
         0,
         {"added EEPROM Bass: 4 (its default)", "added EEPROM Mode: Night (its default)",
          "8 carried, 0 renamed, 2 added, 0 dropped, 0 need review"},
         "[Bass]\nDefault=4\n[Mode]\nDefault=Night\n"},
        {"out of the notes' range",
         MapLines(),
         {"", "High, loud", "1", "7", "Hello", "x", "Main", "Chimes", "2", "/s/w.wav"},
         1,
         {"needs review EEPROM Volume: 20 (Volume takes 0 to 10, got 20)",
          "7 carried, 0 renamed, 0 added, 0 dropped, 1 needs review"},
         "[Volume]\nMin=0\nMax=10\n"},
        {"dropped",
         without(MapLines(), "Odd|40|q|4||No upload sends it"),
         {"20", "High, loud", "1", "7", "Hello", "Main", "Chimes", "2", "/s/w.wav"},
         0,
         {"dropped EEPROM Odd: x", "7 carried, 0 renamed, 0 added, 1 dropped, 0 need review"}},
        {"table label gone",
         without(MapLines(), "High, loud|1"),
         {"20", "", "", "7", "Hello", "x", "Main", "Chimes", "2", "/s/w.wav"},
         1,
         {"needs review EEPROM Tone: High, loud (Tone has no label \"High, loud\"; its labels: \"Low\", "
          "\"\"Quoted\"\", \"\xC3\x87\xC3\xA2\xC3\xAE\xC3\xAD\xC3\xAE\xC3\xAA\")",
          "7 carried, 0 renamed, 0 added, 0 dropped, 1 needs review"}},
        {"value table gone",
         [] {
             Lines map = MapLines();
             map.resize(map.size() - 4); // <TABLE Melody> to its end
             return map;
         }(),
         {"20", "High, loud", "1", "7", "Hello", "x", "Main", "", "", "/s/w.wav"},
         1,
         {"needs review FLASH Melody#1: Chimes (MAP file invalid: TABLE not found!)",
          "7 carried, 0 renamed, 0 added, 0 dropped, 1 needs review"}},
        {"table value renumbered: the label holds",
         replaced(MapLines(), "High, loud|1", "High, loud|5"),
         {"20", "High, loud", "5", "7", "Hello", "x", "Main", "Chimes", "2", "/s/w.wav"},
         0,
         {"8 carried, 0 renamed, 0 added, 0 dropped, 0 need review"}},
        {"text too long",
         replaced(MapLines(), "Greeting|32|c|16||Start text", "Greeting|32|c|4||Start text"),
         {"20", "High, loud", "1", "7", "", "x", "Main", "Chimes", "2", "/s/w.wav"},
         1,
         {"needs review EEPROM Greeting: Hello (Greeting holds 4 bytes, got 5 (\"Hello\"): the rest would be "
          "cut "
          "off)",
          "7 carried, 0 renamed, 0 added, 0 dropped, 1 needs review"}},
        {"out of range",
         replaced(MapLines(), "Volume|16|i|31||Speaker volume", "Volume|16|i|15||Speaker volume"),
         {"", "High, loud", "1", "7", "Hello", "x", "Main", "Chimes", "2", "/s/w.wav"},
         1,
         {"needs review EEPROM Volume: 20 (Value out of range! Volume takes 0 to 15, got 20)",
          "7 carried, 0 renamed, 0 added, 0 dropped, 1 needs review"}},
        {"a table parameter made plain carries what it sent",
         replaced(MapLines(), "Tone|17|b|1|T|Ring tone", "Tone|17|b|1||Ring tone"),
         {"20", "1", "7", "Hello", "x", "Main", "Chimes", "2", "/s/w.wav"},
         0,
         {"8 carried, 0 renamed, 0 added, 0 dropped, 0 need review"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const fs::path newMap = App.Device("byname-2.map");
        WriteFile(newMap, CrLf(c.NewMap));
        const fs::path notes = App.Device("byname-2.notes");
        fs::remove(notes);
        if (!c.Notes.empty())
            WriteFile(notes, c.Notes);
        const fs::path out = Out("out.bin");
        fs::remove(out);
        const auto r = Cli({"migrate", Image.string(), newMap.string(), out.string()});
        EXPECT_EQ(r.Status, c.Status) << r.Err;
        Lines expected{"TEQ DEVICE IMAGE FILE", "byname-2.map"};
        expected.insert(expected.end(), c.Out.begin(), c.Out.end());
        EXPECT_EQ(ReadFile(out), CrLf(expected));
        Lines report;
        for (const std::string& line : r.OutLines())
            if (line.rfind("carried ", 0) != 0)
                report.push_back(line);
        EXPECT_EQ(report, c.Report);
    }
}

TEST_F(CliByName, MigrateJsonIsOneDocument) {
    WriteFile(Image,
              CrLf(ImageLines("byname.map", {"20", "Low", "0", "7", "Hello", "x", "", "Bells", "1", ""})));
    const fs::path newMap = App.Device("byname-2.map");
    Lines map = MapLines();
    map[6] = "Volume|16|i|15||Speaker volume";
    WriteFile(newMap, CrLf(map));
    const auto r = Cli({"migrate", Image.string(), newMap.string(), Out("out.bin").string(), "--json"});
    EXPECT_EQ(r.Status, 1) << r.Err;
    const auto doc = nlohmann::json::parse(r.Out);
    EXPECT_EQ(doc["map"], newMap.string());
    EXPECT_EQ(doc["counts"], nlohmann::json::parse(R"({"carried":7,"renamed":0,"added":0,"dropped":0,
                                                        "needsReview":1})"));
    const auto& last = doc["rows"].back();
    EXPECT_EQ(last["status"], "needs review");
    EXPECT_EQ(last["name"], "Volume");
    EXPECT_EQ(last["value"], "20");
    EXPECT_EQ(last["reason"], "Value out of range! Volume takes 0 to 15, got 20");
}

} // namespace
