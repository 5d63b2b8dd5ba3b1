#include "model/MapNotes.h"

#include "TestFiles.h"
#include "model/DeviceMap.h"
#include "model/Image.h"

#include <gtest/gtest.h>

namespace model {
namespace {

using test::CrLf;
using test::SessionIn;
using test::TLogLines;
using test::TTempDir;
using test::WriteBytes;

// A name in two lists (Both), a table byte (Mode), an integer, a text and a user file.
std::string NotesMapText() {
    return CrLf({"TEQ DEVICE MAP FILE",
                 "Unit N",
                 "1",
                 "2",
                 "Notes test",
                 "<EEPROM>",
                 "SerialNo|0|c|12||Serial number",
                 "Volume|16|i|31||Volume, 0 to 31",
                 "Mode|20|b|1|T|Mode",
                 "Both|30|i|9||In both lists",
                 "Volume|40|i|31||Second of the name",
                 "</EEPROM>",
                 "<FLASH>",
                 "Site|0|s|0||Site name",
                 "Both|1|s|0||In both lists",
                 "</FLASH>",
                 "<FILES>",
                 "Welcome|4096|WAV|0|65536|Welcome",
                 "</FILES>",
                 "<TABLE Mode>",
                 "Off|0",
                 "On|1",
                 "</TABLE>"});
}

class MapNotesTest : public ::testing::Test {
protected:
    TTempDir Dir;
    TSession S = SessionIn(Dir);
    TLogLines Log;

    void SetUp() override {
        WriteBytes(S.DeviceDir + "n.map", NotesMapText());
        ASSERT_EQ(ReadDeviceMap(S, S.DeviceDir + "n.map", TMapMode::New, Log.Sink()), TReadResult::Loaded);
        ASSERT_FALSE(S.Notes);
    }
    TMapNotes Parse(const std::string& text) { return ParseMapNotes("n.notes", text, S); }
};

TEST_F(MapNotesTest, FieldsAsTheFileGivesThem) {
    const TMapNotes notes = Parse("\xEF\xBB\xBF; the unit's own values\r\n[serialno]\r\nKeep = yes\r\n"
                                  "Help=Printed on the label\r\n\r\n# a comment\n[Mode]\n"
                                  "[ Volume ]\nkeep=No\nDefault= 20 \nMin=-5\nMAX=+31\nUnit=dB\n"
                                  "RenamedFrom=Vol, Loudness ,OldVol\n"
                                  "[EEPROM:Both]\nMax=9\n[FLASH:both]\nKeep=yes\n[Site]\nDefault=\n"
                                  "[FILES:welcome]\nHelp=Played at start\nRenamedFrom=Hello");
    EXPECT_EQ(notes.Path(), "n.notes");
    const TParamNotes* serial = notes.For(TSetPart::Eeprom, 0);
    ASSERT_TRUE(serial);
    EXPECT_TRUE(serial->Keep);
    EXPECT_EQ(serial->Help, "Printed on the label");
    EXPECT_FALSE(serial->Default);
    EXPECT_FALSE(serial->Min);

    const TParamNotes* volume = notes.For(TSetPart::Eeprom, 1); // the first of the two named Volume
    ASSERT_TRUE(volume);
    EXPECT_FALSE(volume->Keep);
    EXPECT_EQ(volume->Default, "20");
    EXPECT_EQ(volume->Min, -5);
    EXPECT_EQ(volume->Max, 31);
    EXPECT_EQ(volume->Unit, "dB");
    EXPECT_EQ(volume->RenamedFrom, (std::vector<std::string>{"Vol", "Loudness", "OldVol"}));
    EXPECT_FALSE(notes.For(TSetPart::Eeprom, 4));

    EXPECT_EQ(notes.For(TSetPart::Eeprom, 3)->Max, 9);
    EXPECT_FALSE(notes.Kept(TSetPart::Eeprom, 3));
    EXPECT_TRUE(notes.Kept(TSetPart::Flash, 1));
    EXPECT_EQ(notes.For(TSetPart::Flash, 0)->Default, "");
    EXPECT_EQ(notes.For(TSetPart::Files, 0)->Help, "Played at start");
    EXPECT_EQ(notes.For(TSetPart::Files, 0)->RenamedFrom, std::vector<std::string>{"Hello"});
    EXPECT_FALSE(notes.Kept(TSetPart::Eeprom, 2));
    EXPECT_TRUE(notes.AnyKept());

    TMapNotes released = notes;
    released.Release(TSetPart::Eeprom, 0);
    EXPECT_FALSE(released.Kept(TSetPart::Eeprom, 0));
    EXPECT_EQ(released.For(TSetPart::Eeprom, 0)->Help, "Printed on the label");
    released.ReleaseAll();
    EXPECT_FALSE(released.AnyKept());
}

TEST_F(MapNotesTest, EveryFaultIsRefusedWithItsLine) {
    struct TCase {
        std::string Text;
        std::size_t Line;
        std::string Reason;
    };
    for (const TCase& c : std::vector<TCase>{
             {"Keep=yes\n", 1, "a key before the first section"},
             {"; c\n[Nope]\n", 2, "the map has no parameter \"Nope\""},
             {"[EEPROM:Site]\n", 1, "the map's EEPROM list has no parameter \"Site\""},
             {"[Both]\n", 1,
              "\"Both\" is in more than one list of the map: name the list, as [EEPROM:Both], [FLASH:Both]"},
             {"[]\n", 1, "a section without a parameter name"},
             {"[SerialNo\n", 1, "a section name must end with \"]\""},
             {"[SerialNo]\nKeep=yes\n\n[serialNO]\n", 4,
              "a second section for \"serialNO\" (the first is on line 1)"},
             {"[EEPROM:Both]\n[eeprom:Both]\n", 2, "a second section for \"Both\" (the first is on line 1)"},
             {"[SerialNo]\njust text\n", 2,
              "\"just text\" is neither a section, a key=value line nor a comment"},
             {"[SerialNo]\nColour=red\n", 2,
              "unknown key \"Colour\" (the keys are Keep, Default, Min, Max, Unit, Help and RenamedFrom)"},
             {"[SerialNo]\nHelp=a\nhelp=b\n", 3,
              "\"help\" is given twice for \"SerialNo\" (first on line 2)"},
             {"[SerialNo]\nKeep=maybe\n", 2, "Keep takes yes or no, not \"maybe\""},
             {"[SerialNo]\nKeep=\n", 2, "Keep takes yes or no, not \"\""},
             {"[SerialNo]\nMin=1\n", 2,
              "Min is for integer parameters (type i or b); \"SerialNo\" has type \"c\""},
             {"[Site]\nMax=1\n", 2, "Max is for integer parameters (type i or b); \"Site\" has type \"s\""},
             {"[Volume]\nMin=low\n", 2, "Min takes a whole number, not \"low\""},
             {"[Volume]\nMax=3.5\n", 2, "Max takes a whole number, not \"3.5\""},
             {"[Volume]\nMax=+-3\n", 2, "Max takes a whole number, not \"+-3\""},
             {"[Volume]\nMax=99999999999999999999\n", 2,
              "Max takes a whole number, not \"99999999999999999999\""},
             {"[Volume]\nMax=3\nMin=4\n", 2, "Max 3 is below Min 4 for \"Volume\""},
             {"[Volume]\nMin=0\nMax=31\nDefault=32\n", 4,
              "the Default does not fit the range: Volume takes 0 to 31, got 32"},
             {"[Volume]\nMin=1\nDefault=loud\n", 3,
              "the Default does not fit the range: Volume takes at least 1, got 'loud'"},
             {"[Volume]\nRenamedFrom=A,,B\n", 2,
              "RenamedFrom takes names separated by \",\"; one of them is empty"},
             {"[Volume]\nRenamedFrom=\n", 2,
              "RenamedFrom takes names separated by \",\"; one of them is empty"},
             {"[Welcome]\nKeep=yes\n", 2,
              "Keep is for parameters; a user file entry takes Unit, Help and RenamedFrom"},
             {"[FILES:Welcome]\nMin=1\n", 2,
              "Min is for parameters; a user file entry takes Unit, Help and RenamedFrom"},
             {"[Welcome]\nDefault=x\n", 2,
              "Default is for parameters; a user file entry takes Unit, Help and RenamedFrom"},
             {"[Volume]\r\nHelp=ok\r\nUnit=\xC3(\r\n", 3, "the line is not UTF-8 text"},
         }) {
        try {
            Parse(c.Text);
            ADD_FAILURE() << "accepted: " << c.Text;
        } catch (const ENotesError& e) {
            EXPECT_EQ(e.File(), "n.notes") << c.Text;
            EXPECT_EQ(e.Line(), c.Line) << c.Text;
            EXPECT_EQ(e.Reason(), c.Reason) << c.Text;
            EXPECT_EQ(std::string(e.what()), "n.notes, line " + std::to_string(c.Line) + ": " + c.Reason);
        }
    }
}

TEST_F(MapNotesTest, RangeProblemNamesTheRange) {
    TParamNotes both;
    both.Min = 1;
    both.Max = 9999;
    TParamNotes low;
    low.Min = 1;
    TParamNotes high;
    high.Max = 5;
    struct TCase {
        const TParamNotes* Notes;
        std::string Text;
        std::string Problem;
    };
    for (const TCase& c : std::vector<TCase>{
             {&both, "1", ""},
             {&both, "9999", ""},
             {&both, "", ""},
             {&both, "0", "No takes 1 to 9999, got 0"},
             {&both, "10000", "No takes 1 to 9999, got 10000"},
             {&both, "abc", "No takes 1 to 9999, got 'abc'"},
             {&both, " 5", "No takes 1 to 9999, got ' 5'"},
             {&low, "-1", "No takes at least 1, got -1"},
             {&high, "6", "No takes at most 5, got 6"},
             {&high, "-100", ""},
         })
        EXPECT_EQ(RangeProblem(*c.Notes, "No", c.Text), c.Problem) << c.Text;
    EXPECT_EQ(RangeProblem(TParamNotes{}, "No", "abc"), "");
    EXPECT_EQ(KeptLine({"SerialNo", "SiteName"}), "Kept on the unit: SerialNo, SiteName.");
}

// The notes come with the map: found beside it by New and Open, the operator's Device folder before the
// shipped one; refused notes leave the map open without them, said once in the log.
TEST_F(MapNotesTest, ReadWithTheMapAndRefusedAsAWhole) {
    WriteBytes(S.DeviceDir + "n.notes", "[SerialNo]\nKeep=yes\n");
    Log.Lines.clear();
    ASSERT_EQ(ReadDeviceMap(S, S.DeviceDir + "n.map", TMapMode::New, Log.Sink()), TReadResult::Loaded);
    ASSERT_TRUE(S.Notes);
    EXPECT_TRUE(IsKept(S, TSetPart::Eeprom, 0));
    EXPECT_EQ(Log.Lines.back(), "Reading notes file: " + S.DeviceDir + "n.notes");

    WriteBytes(S.ImageDir + "a.bin", CrLf({"TEQ DEVICE IMAGE FILE", "n.map"}));
    WriteBytes(S.DeviceDir + "n.notes", "[SerialNo]\nKeep=yes\n[Volume]\nMax=x\n");
    Log.Lines.clear();
    ASSERT_EQ(ReadImage(S, S.ImageDir + "a.bin", Log.Sink()), TReadResult::Loaded);
    EXPECT_FALSE(S.Notes);
    EXPECT_EQ(S.Eeprom.size(), 5u);
    EXPECT_EQ(Log.Lines.at(5),
              "Notes not used: " + S.DeviceDir + "n.notes, line 4: Max takes a whole number, not \"x\".");

    // A shipped map: the operator's notes of its name shadow those beside it.
    const std::string shared = Dir.Path() + "/shared/Device/";
    S.SharedDeviceDir = shared;
    WriteBytes(shared + "s.map", NotesMapText());
    WriteBytes(shared + "s.notes", "[Site]\nKeep=yes\n");
    ASSERT_EQ(ReadDeviceMap(S, shared + "s.map", TMapMode::New, Log.Sink()), TReadResult::Loaded);
    EXPECT_TRUE(IsKept(S, TSetPart::Flash, 0));
    WriteBytes(S.DeviceDir + "s.notes", "[SerialNo]\nKeep=yes\n");
    ASSERT_EQ(ReadDeviceMap(S, shared + "s.map", TMapMode::New, Log.Sink()), TReadResult::Loaded);
    EXPECT_TRUE(IsKept(S, TSetPart::Eeprom, 0));
    EXPECT_FALSE(IsKept(S, TSetPart::Flash, 0));

    // A notes file that cannot be read is refused as a whole, its reason naming it once.
    std::filesystem::create_directory(S.DeviceDir + "n.notes.d");
    EXPECT_THROW(
        try { ReadMapNotes(S.DeviceDir + "n.notes.d", S); } catch (const ENotesError& e) {
            EXPECT_EQ(e.Line(), 0u);
            EXPECT_EQ(std::string(e.what()).find(S.DeviceDir + "n.notes.d"),
                      std::string(e.what()).rfind(S.DeviceDir + "n.notes.d"));
            throw;
        },
        ENotesError);

    // Without a notes file nothing is logged beyond the map's own lines.
    std::filesystem::remove(S.DeviceDir + "n.notes");
    Log.Lines.clear();
    ASSERT_EQ(ReadDeviceMap(S, S.DeviceDir + "n.map", TMapMode::New, Log.Sink()), TReadResult::Loaded);
    EXPECT_FALSE(S.Notes);
    EXPECT_EQ(Log.Lines.size(), 5u);
}

} // namespace
} // namespace model

namespace model {
namespace {

TEST(MapNotesNames, ALatin1NameOfTheMapIsFoundByItsUtf8Spelling) {
    TTempDir dir;
    TSession s = SessionIn(dir);
    WriteBytes(s.DeviceDir + "l.map",
               CrLf({"TEQ DEVICE MAP FILE", "L", "1", "1", "Latin-1", "<EEPROM>", "Lautst\xE4rke|16|i|31||",
                     "</EEPROM>", "<FLASH>", "</FLASH>", "<FILES>", "</FILES>"}));
    TLogLines log;
    ASSERT_EQ(ReadDeviceMap(s, s.DeviceDir + "l.map", TMapMode::New, log.Sink()), TReadResult::Loaded);
    EXPECT_EQ(ParseMapNotes("l.notes", "[LAUTST\xC3\xA4RKE]\nMax=9\n", s).For(TSetPart::Eeprom, 0)->Max, 9);
}

TEST_F(MapNotesTest, BlankKeptEmptiesBothLinesOfATableParameter) {
    S.Notes = std::make_shared<TMapNotes>(Parse("[Mode]\nKeep=yes\n[Site]\nKeep=yes\n[Volume]\nHelp=x\n"));
    S.EepromPage.SetRowText(0, "SN1");
    S.EepromPage.SetRowText(1, "5");
    S.EepromPage.SetRowText(2, "On");
    S.Eeprom[2].Value = "1";
    S.FlashPage.SetRowText(0, "Here");
    S.FlashPage.SetRowText(1, "There");
    EXPECT_EQ(BlankKeptValues(S), (std::vector<std::string>{"Mode", "Site"}));
    WriteImage(S, S.ImageDir + "t.bin", Log.Sink());
    EXPECT_EQ(test::ReadBytes(S.ImageDir + "t.bin"),
              CrLf({"TEQ DEVICE IMAGE FILE", "n.map", "SN1", "5", "", "", "", "5", "", "There", ""}));
}

} // namespace
} // namespace model
