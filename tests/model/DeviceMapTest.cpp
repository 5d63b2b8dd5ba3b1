#include "model/DeviceMap.h"

#include "TestFiles.h"
#include "model/Lines.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <stdexcept>

namespace model {
namespace {

using test::CrLf;
using test::ExpectPrevious;
using test::FillPrevious;
using test::SessionIn;
using test::TLogLines;
using test::TTempDir;
using test::UnitMapText;
using test::WriteBytes;

using TFields = std::array<std::string, 6>;

TEST(CutEntry, FieldsAsTheSeparatorsGiveThem) {
    struct TCase {
        std::string Line;
        TFields Fields;
    };
    for (const TCase& c : std::vector<TCase>{
             {"Volume|16|i|31||Speaker volume, 0 to 31",
              {"Volume", "16", "i", "31", "", "Speaker volume, 0 to 31"}},
             {"a|b|c|d|e|f|g", {"a", "b", "c", "d", "e", "f|g"}},
             {"A|B", {"A", "", "", "", "", "B"}},
             {"A|B|", {"A", "B", "", "", "", ""}},
             {"", {"", "", "", "", "", ""}},
             {"no separator", {"", "", "", "", "", "no separator"}},
             {"|||||", {"", "", "", "", "", ""}},
             {"||||||", {"", "", "", "", "", "|"}},
             {" a | b |c|d|e| f ", {" a ", " b ", "c", "d", "e", " f "}},
             {"</EEPROM> ", {"", "", "", "", "", "</EEPROM> "}},
         }) {
        EXPECT_EQ(CutEntry(c.Line), c.Fields) << c.Line;
    }
}

TEST(CutEntry, FieldsGoToTheirRecordFields) {
    TParam p = ParamFromEntry("Language|20|b|1|T|Menu language");
    EXPECT_EQ(p.Name, "Language");
    EXPECT_EQ(p.Address, "20");
    EXPECT_EQ(p.TypeCode, "b");
    EXPECT_EQ(p.Length, "1");
    EXPECT_EQ(p.TableMode, "T");
    EXPECT_EQ(p.Description, "Menu language");
    EXPECT_EQ(p.Value, "");
    TUFile f = FileFromEntry("Welcome|4096|WAV|0|65536|Welcome message");
    EXPECT_EQ(f.Name, "Welcome");
    EXPECT_EQ(f.Address, "4096");
    EXPECT_EQ(f.TypeCode, "WAV");
    EXPECT_EQ(f.Offset, "0");
    EXPECT_EQ(f.MaxLen, "65536");
    EXPECT_EQ(f.Description, "Welcome message");
    EXPECT_EQ(f.Path, "");
}

class MapReader : public ::testing::Test {
protected:
    TTempDir Dir;
    TSession S = SessionIn(Dir);
    TLogLines Log;

    std::string Map(const std::string& text, const std::string& name = "m.map") {
        WriteBytes(S.DeviceDir + name, text);
        return S.DeviceDir + name;
    }
    std::vector<std::string> CreatedLog(const std::string& path, int e, int f, int u) {
        return {"Creating new file...", "Reading map file: " + path,
                std::to_string(e) + " EEPROM parameters created...",
                std::to_string(f) + " FLASH parameters created...",
                std::to_string(u) + " USER FILES parameters created..."};
    }
};

TEST_F(MapReader, NewReadsTheSmallMap) {
    FillPrevious(S);
    const std::string path = Map(UnitMapText(), "unit.map");
    EXPECT_EQ(ReadDeviceMap(S, path, TMapMode::New, Log.Sink()), TReadResult::Loaded);
    EXPECT_EQ(Log.Lines, CreatedLog(path, 3, 2, 1));
    EXPECT_EQ(S.ImageName, "new");
    EXPECT_EQ(S.Device.Name, "Model A");
    EXPECT_EQ(S.Device.HW, "1.0");
    EXPECT_EQ(S.Device.SW, "2.3");
    EXPECT_EQ(S.Device.Description, "Example controller");
    EXPECT_EQ(S.Device.MapFile, path);
    EXPECT_EQ(S.Device.DefFile, S.DeviceDir + "unit.def");
    EXPECT_EQ(S.ConnectedDevice, "Old") << "the connected device is not part of the description";

    ASSERT_EQ(S.Eeprom.size(), 3u);
    ASSERT_EQ(S.EepromPage.Count(), 3u);
    EXPECT_EQ(S.Eeprom[1].Name, "Language");
    EXPECT_EQ(S.Eeprom[1].TableMode, "T");
    EXPECT_EQ(S.Eeprom[2].Description, "Start text, 16 characters");
    ASSERT_EQ(S.Flash.size(), 2u);
    ASSERT_EQ(S.FlashPage.Count(), 2u);
    EXPECT_EQ(S.Flash[0].Name, "Melody#1");
    ASSERT_EQ(S.Files.size(), 1u);
    ASSERT_EQ(S.FilesPage.Count(), 1u);
    EXPECT_EQ(S.Files[0].MaxLen, "65536");
    EXPECT_EQ(S.FilesPage.Row(0).Name, "Welcome");

    // After New every value and display text is empty, the first entry of a formerly filled list included.
    for (const auto* list : {&S.Eeprom, &S.Flash})
        for (const TParam& p : *list)
            EXPECT_EQ(p.Value, "") << p.Name;
    for (const auto* page : {&S.EepromPage, &S.FlashPage, &S.FilesPage})
        for (std::size_t k = 0; k < page->Count(); ++k) {
            EXPECT_EQ(page->Row(k).Text, "");
            EXPECT_NE(page->Row(k).Name, "");
        }
    EXPECT_EQ(S.Files[0].Path, "");
    EXPECT_EQ(S.EepromPage.Find("OldParam"), -1);
}

TEST_F(MapReader, BadHeadersLeaveTheSession) {
    for (const std::string header : {"TEQ DEVICE MAP FILE ", "teq device map file", " TEQ DEVICE MAP FILE",
                                     "TEQ DEVICE IMAGE FILE", ""}) {
        FillPrevious(S);
        Log.Lines.clear();
        std::string text = UnitMapText();
        text.replace(0, text.find("\r\n"), header);
        const std::string path = Map(text);
        EXPECT_EQ(ReadDeviceMap(S, path, TMapMode::New, Log.Sink()), TReadResult::BadHeader) << header;
        EXPECT_EQ(Log.Lines, (std::vector<std::string>{"Creating new file...", "Reading map file: " + path,
                                                       "Bad header!"}));
        ExpectPrevious(S);
    }
}

TEST_F(MapReader, EmptyFileIsABadHeader) {
    FillPrevious(S);
    EXPECT_EQ(ReadDeviceMap(S, Map(""), TMapMode::New, Log.Sink()), TReadResult::BadHeader);
    ExpectPrevious(S);
}

TEST_F(MapReader, EmptySectionsLeaveEmptyLists) {
    FillPrevious(S);
    const std::string path = Map(
        CrLf({"TEQ DEVICE MAP FILE", "N", "H", "S", "D", "", "</EEPROM>", "", "</FLASH>", "", "</FILES>"}));
    EXPECT_EQ(ReadDeviceMap(S, path, TMapMode::New, Log.Sink()), TReadResult::Loaded);
    EXPECT_EQ(Log.Lines, CreatedLog(path, 0, 0, 0));
    EXPECT_TRUE(S.Eeprom.empty() && S.Flash.empty() && S.Files.empty());
    EXPECT_EQ(S.EepromPage.Count() + S.FlashPage.Count() + S.FilesPage.Count(), 0u);
}

TEST_F(MapReader, EveryLineUpToTheEndLineIsAnEntry) {
    // A section end line with a trailing space, an end line of another section, and an empty line are
    // entries.
    const std::string path =
        Map(CrLf({"TEQ DEVICE MAP FILE", "N", "H", "S", "D", "skipped", "</EEPROM> ", "", "</FLASH>",
                  "</eeprom>", "</EEPROM>", "skipped", "</FLASH>", "skipped", "A|B", "</FILES>"}));
    ASSERT_EQ(ReadDeviceMap(S, path, TMapMode::New, Log.Sink()), TReadResult::Loaded);
    ASSERT_EQ(S.Eeprom.size(), 4u);
    EXPECT_EQ(S.Eeprom[0].Description, "</EEPROM> ");
    EXPECT_EQ(S.Eeprom[1].Name, "");
    EXPECT_EQ(S.Eeprom[1].Description, "");
    EXPECT_EQ(S.EepromPage.Row(1).Name, "");
    EXPECT_EQ(S.Eeprom[2].Description, "</FLASH>");
    EXPECT_TRUE(S.Flash.empty());
    ASSERT_EQ(S.Files.size(), 1u);
    EXPECT_EQ(S.Files[0].Name, "A");
    EXPECT_EQ(S.Files[0].Description, "B");
}

TEST_F(MapReader, SkippedLinesAndTextAfterTheFilesSectionAreNotExamined) {
    // Each skipped line holds something that would be a section end line; the tail is no valid table.
    const std::string path = Map(CrLf({"TEQ DEVICE MAP FILE", "N", "H", "S", "D", "</EEPROM>", "V|1|i|9||",
                                       "</EEPROM>", "</FLASH>", "</FLASH>", "</FILES>", "F|0|WAV|0|9|",
                                       "</FILES>", "<TABLE", "garbage without end", "TEQ DEVICE MAP FILE"}));
    ASSERT_EQ(ReadDeviceMap(S, path, TMapMode::New, Log.Sink()), TReadResult::Loaded);
    EXPECT_EQ(Log.Lines, CreatedLog(path, 1, 0, 1));
    EXPECT_EQ(S.Eeprom[0].Name, "V");
    EXPECT_EQ(S.Files[0].Name, "F");
}

TEST_F(MapReader, LfLinesAndNoFinalLineEnd) {
    std::string text = UnitMapText();
    std::string lf;
    for (char c : text)
        if (c != '\r')
            lf += c;
    lf = lf.substr(0, lf.find("</FILES>") + 8); // ends in "</FILES>" without LF
    const std::string path = Map(lf);
    ASSERT_EQ(ReadDeviceMap(S, path, TMapMode::New, Log.Sink()), TReadResult::Loaded);
    EXPECT_EQ(Log.Lines, CreatedLog(path, 3, 2, 1));
    EXPECT_EQ(S.Eeprom[0].Description, "Speaker volume, 0 to 31");
}

struct TCutCase {
    const char* Title;
    std::size_t KeepLines; // lines of the small map that remain
    const char* Missing;
    std::size_t LoggedCounts;
};

class MapCutShort : public MapReader, public ::testing::WithParamInterface<TCutCase> {};

// A map that ends before a section end line stops with a message naming that line and, for New, leaves the
// session as it was; the log keeps the lines written up to the failure.
TEST_P(MapCutShort, StopsAndLeavesTheSession) {
    const TCutCase& c = GetParam();
    std::string text = UnitMapText(), cut;
    std::size_t pos = 0;
    for (std::size_t k = 0; k < c.KeepLines; ++k)
        pos = text.find("\r\n", pos) + 2;
    cut = text.substr(0, pos);
    const std::string path = Map(cut);
    FillPrevious(S);
    try {
        ReadDeviceMap(S, path, TMapMode::New, Log.Sink());
        FAIL() << "no error";
    } catch (const EMapError& e) {
        EXPECT_EQ(std::string(e.what()), std::string("MAP file invalid: Missing ") + c.Missing + "!");
    }
    auto expected = CreatedLog(path, 3, 2, 1);
    expected.resize(2 + c.LoggedCounts);
    EXPECT_EQ(Log.Lines, expected);
    ExpectPrevious(S);
}

INSTANTIATE_TEST_SUITE_P(Map, MapCutShort,
                         ::testing::Values(TCutCase{"OnlyTheHeader", 1, "</EEPROM>", 0},
                                           TCutCase{"IdentityCut", 3, "</EEPROM>", 0},
                                           TCutCase{"BeforeTheFirstEntry", 6, "</EEPROM>", 0},
                                           TCutCase{"InsideEeprom", 8, "</EEPROM>", 0},
                                           TCutCase{"RightAfterEepromEnd", 10, "</FLASH>", 1},
                                           TCutCase{"InsideFlash", 12, "</FLASH>", 1},
                                           TCutCase{"RightAfterFlashEnd", 14, "</FILES>", 2},
                                           TCutCase{"InsideFiles", 16, "</FILES>", 2}),
                         [](const auto& info) { return std::string(info.param.Title); });

TEST_F(MapReader, MissingFileStopsAfterTheFirstLogLine) {
    FillPrevious(S);
    EXPECT_THROW(ReadDeviceMap(S, S.DeviceDir + "none.map", TMapMode::New, Log.Sink()), EFileError);
    EXPECT_EQ(Log.Lines, std::vector<std::string>{"Creating new file..."});
    ExpectPrevious(S);
}

TEST_F(MapReader, OpenAndMissingHooksAreRefused) {
    const std::string path = Map(UnitMapText());
    EXPECT_THROW(ReadDeviceMap(S, path, TMapMode::Open, Log.Sink()), std::invalid_argument);
    EXPECT_THROW(ReadDeviceMap(S, path, TMapMode::GetFromDevice, Log.Sink()), std::invalid_argument);
    EXPECT_TRUE(Log.Lines.empty());
}

// Scripted device for the Get from Device mode: values by parameter name, a failure at a chosen point.
class TScriptedHooks : public TMapHooks {
public:
    std::map<std::string, std::string> Values;
    std::string FailAt; // name of the parameter whose read throws; "ATI" for the check after line 2
    std::vector<std::string> Calls;
    std::function<void(TSession&)> OnDeviceName;

    void AfterDeviceName(TSession& session) override {
        Calls.push_back("ATI");
        if (OnDeviceName)
            OnDeviceName(session);
        if (FailAt == "ATI")
            throw std::runtime_error("Connected device: Other. Incompatible MAP file!");
    }
    std::string EepromValue(const TParam& param) override { return Read("E:", param); }
    std::string FlashValue(const TParam& param) override { return Read("F:", param); }

private:
    std::string Read(const char* list, const TParam& param) {
        Calls.push_back(list + param.Name);
        if (param.Name == FailAt)
            throw std::runtime_error("Device communication error!");
        return Values[param.Name];
    }
};

TEST_F(MapReader, GetFromDeviceFillsValuesAndLabels) {
    FillPrevious(S);
    const std::string path = Map(UnitMapText(), "unit.map");
    TScriptedHooks hooks;
    hooks.Values = {
        {"Volume", "12"}, {"Language", "1"}, {"Greeting", "Hi there"}, {"Melody#1", "9"}, {"Melody#2", "2"}};
    hooks.OnDeviceName = [&](TSession& s) {
        EXPECT_EQ(s.ImageName, "new");
        EXPECT_EQ(s.Device.Name, "Model A");
        EXPECT_EQ(s.Device.HW, "0.1") << "line 3 is read after the check";
        EXPECT_EQ(Log.Lines.size(), 2u);
    };
    EXPECT_EQ(ReadDeviceMap(S, path, TMapMode::GetFromDevice, Log.Sink(), &hooks), TReadResult::Loaded);
    EXPECT_EQ(Log.Lines,
              (std::vector<std::string>{"Creating new file...", "Reading map file: " + path,
                                        "3 EEPROM parameters created...", "2 FLASH parameters created..."}));
    EXPECT_EQ(hooks.Calls, (std::vector<std::string>{"ATI", "E:Volume", "E:Language", "E:Greeting",
                                                     "F:Melody#1", "F:Melody#2"}));
    EXPECT_EQ(S.ImageName, "new");
    EXPECT_EQ(S.Device.HW, "1.0");
    EXPECT_EQ(S.Device.MapFile, path);
    EXPECT_EQ(S.Device.DefFile, S.DeviceDir + "unit.def");
    EXPECT_EQ(S.Eeprom[0].Value, "12");
    EXPECT_EQ(S.EepromPage.Row(0).Text, "12");
    EXPECT_EQ(S.Eeprom[1].Value, "1");
    EXPECT_EQ(S.EepromPage.Row(1).Text, "German");
    EXPECT_EQ(S.EepromPage.Row(2).Text, "Hi there");
    EXPECT_EQ(S.Flash[0].Value, "9");
    EXPECT_EQ(S.FlashPage.Row(0).Text, "9 [Value not recognized!]");
    EXPECT_EQ(S.FlashPage.Row(1).Text, "Chimes");
    ASSERT_EQ(S.Files.size(), 1u);
    EXPECT_EQ(S.Files[0].Path, "");
    EXPECT_EQ(S.FilesPage.Row(0).Text, "");
}

TEST_F(MapReader, GetFromDeviceFlashFailureLeavesTheFailedEntryWithoutRow) {
    FillPrevious(S);
    const std::string path = Map(UnitMapText(), "unit.map");
    TScriptedHooks hooks;
    hooks.Values = {{"Volume", "12"}, {"Language", "0"}, {"Greeting", "Hi"}, {"Melody#1", "1"}};
    hooks.FailAt = "Melody#2";
    try {
        ReadDeviceMap(S, path, TMapMode::GetFromDevice, Log.Sink(), &hooks);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Device communication error!");
    }
    EXPECT_EQ(Log.Lines, (std::vector<std::string>{"Creating new file...", "Reading map file: " + path,
                                                   "3 EEPROM parameters created..."}));
    ASSERT_EQ(S.Eeprom.size(), 3u);
    ASSERT_EQ(S.EepromPage.Count(), 3u);
    EXPECT_EQ(S.EepromPage.Row(1).Text, "English");
    ASSERT_EQ(S.Flash.size(), 2u);
    ASSERT_EQ(S.FlashPage.Count(), 1u);
    EXPECT_EQ(S.Flash[1].Name, "Melody#2");
    EXPECT_EQ(S.Flash[1].Value, "");
    EXPECT_EQ(S.FlashPage.Row(0).Text, "Bells");
    // The user files are those of the previous description.
    ASSERT_EQ(S.Files.size(), 1u);
    EXPECT_EQ(S.Files[0].Name, "OldFile");
    EXPECT_EQ(S.FilesPage.Row(0).Text, "/old/file.wav");
    EXPECT_EQ(S.ImageName, "new");
    EXPECT_EQ(S.Device.Name, "Model A");
}

TEST_F(MapReader, GetFromDeviceCheckFailureChangesOnlyNameAndImageName) {
    FillPrevious(S);
    TScriptedHooks hooks;
    hooks.FailAt = "ATI";
    EXPECT_THROW(ReadDeviceMap(S, Map(UnitMapText()), TMapMode::GetFromDevice, Log.Sink(), &hooks),
                 std::runtime_error);
    EXPECT_EQ(S.ImageName, "new");
    EXPECT_EQ(S.Device.Name, "Model A");
    EXPECT_EQ(S.Device.HW, "0.1");
    EXPECT_EQ(S.Device.MapFile, "/old/old.map");
    ASSERT_EQ(S.Eeprom.size(), 1u);
    EXPECT_EQ(S.EepromPage.GetText("OldParam"), "seven");
    EXPECT_EQ(hooks.Calls, std::vector<std::string>{"ATI"});
}

TEST_F(MapReader, GetFromDeviceBrokenTableStopsAtTheLookup) {
    // Language's table is missing: the lookup fails after the value was read, so the entry has no row.
    std::string text = UnitMapText();
    text.replace(text.find("<TABLE Language>"), 16, "<TABLE Lang>");
    const std::string path = Map(text);
    FillPrevious(S);
    TScriptedHooks hooks;
    hooks.Values = {{"Volume", "12"}, {"Language", "1"}};
    try {
        ReadDeviceMap(S, path, TMapMode::GetFromDevice, Log.Sink(), &hooks);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "MAP file invalid!");
    }
    ASSERT_EQ(S.Eeprom.size(), 2u);
    EXPECT_EQ(S.Eeprom[1].Value, "1");
    EXPECT_EQ(S.EepromPage.Count(), 1u);
    EXPECT_EQ(S.Flash[0].Name, "OldFlash");
    EXPECT_EQ(Log.Lines.size(), 2u);
}

TEST_F(MapReader, GetFromDeviceBadHeaderTouchesNothing) {
    FillPrevious(S);
    TScriptedHooks hooks;
    EXPECT_EQ(ReadDeviceMap(S, Map("TEQ DEVICE MAP FILE \r\nModel A\r\n"), TMapMode::GetFromDevice,
                            Log.Sink(), &hooks),
              TReadResult::BadHeader);
    EXPECT_TRUE(hooks.Calls.empty());
    ExpectPrevious(S);
}

TEST_F(MapReader, GetFromDeviceMapCutShortKeepsWhatWasRead) {
    const std::string path =
        Map(CrLf({"TEQ DEVICE MAP FILE", "Model A", "1.0", "2.3", "D", "", "Volume|16|i|31||",
                  "Greeting|32|c|16||", "</EEPROM>", "", "Banner|0|s|0||", "Footer|1|s|0||"}));
    FillPrevious(S);
    TScriptedHooks hooks;
    hooks.Values = {{"Volume", "12"}, {"Banner", "Hello"}, {"Footer", "Bye"}};
    try {
        ReadDeviceMap(S, path, TMapMode::GetFromDevice, Log.Sink(), &hooks);
        FAIL() << "no error";
    } catch (const EMapError& e) {
        EXPECT_EQ(std::string(e.what()), "MAP file invalid: Missing </FLASH>!");
    }
    EXPECT_EQ(S.Eeprom.size(), 2u);
    ASSERT_EQ(S.Flash.size(), 2u);
    ASSERT_EQ(S.FlashPage.Count(), 2u);
    EXPECT_EQ(S.FlashPage.Row(1).Text, "Bye");
    EXPECT_EQ(S.Files[0].Name, "OldFile");
}

TEST_F(MapReader, NamesDifferingInCaseShareOneDisplayText) {
    const std::string path = Map(CrLf({"TEQ DEVICE MAP FILE", "N", "H", "S", "D", "", "Volume|1|i|9||",
                                       "VOLUME|2|i|9||", "</EEPROM>", "", "</FLASH>", "", "</FILES>"}));
    ASSERT_EQ(ReadDeviceMap(S, path, TMapMode::New, Log.Sink()), TReadResult::Loaded);
    S.EepromPage.SetText(S.Eeprom[1].Name, "5");
    EXPECT_EQ(S.EepromPage.Row(0).Text, "5");
    EXPECT_EQ(S.EepromPage.Row(1).Text, "");
    EXPECT_EQ(S.EepromPage.GetText(S.Eeprom[0].Name), "5");
}

} // namespace
} // namespace model
