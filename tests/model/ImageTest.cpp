#include "model/Image.h"

#include "TestFiles.h"
#include "model/DeviceMap.h"
#include "model/Lines.h"
#include "model/ValueTable.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>

namespace model {
namespace {

using test::CrLf;
using test::ExpectPrevious;
using test::FillPrevious;
using test::ReadBytes;
using test::SessionIn;
using test::TLogLines;
using test::TTempDir;
using test::UnitMapText;
using test::WriteBytes;

class Images : public ::testing::Test {
protected:
    TTempDir Dir;
    TSession S = SessionIn(Dir);
    TLogLines Log;

    std::string Map(const std::string& text, const std::string& name = "unit.map") {
        WriteBytes(S.DeviceDir + name, text);
        return S.DeviceDir + name;
    }
    std::string Image(const std::string& text, const std::string& name = "set.bin") {
        WriteBytes(S.ImageDir + name, text);
        return S.ImageDir + name;
    }
    // New from the small map, then the values of the documented example image.
    void NewUnitWithValues() {
        ASSERT_EQ(ReadDeviceMap(S, Map(UnitMapText()), TMapMode::New, Log.Sink()), TReadResult::Loaded);
        S.EepromPage.SetText("Volume", "20");
        S.EepromPage.SetText("Language", "German");
        S.Eeprom[1].Value = "1";
        S.EepromPage.SetText("Greeting", "Hello");
        S.FlashPage.SetText("Melody#1", "Chimes");
        S.Flash[0].Value = "2";
        S.FlashPage.SetText("Melody#2", "Bells");
        S.Flash[1].Value = "1";
        S.Files[0].Path = "/home/op/Sounds/welcome.wav";
        S.FilesPage.SetText("Welcome", S.Files[0].Path);
        Log.Lines.clear();
    }
    static std::string ExampleImage() {
        return CrLf({"TEQ DEVICE IMAGE FILE", "unit.map", "20", "German", "1", "Hello", "Chimes", "2",
                     "Bells", "1", "/home/op/Sounds/welcome.wav"});
    }
    std::vector<std::string> LoadedLog(const std::string& image, const std::string& map, int e, int f,
                                       int u) {
        return {"Loading file " + image + "...", "Reading map file: " + map,
                std::to_string(e) + " EEPROM parameters loaded...",
                std::to_string(f) + " FLASH parameters loaded...",
                std::to_string(u) + " USER FILES parameters loaded..."};
    }
};

void ExpectSameDescription(const TSession& a, const TSession& b) {
    EXPECT_EQ(a.Device.Name, b.Device.Name);
    EXPECT_EQ(a.Device.HW, b.Device.HW);
    EXPECT_EQ(a.Device.SW, b.Device.SW);
    EXPECT_EQ(a.Device.Description, b.Device.Description);
    EXPECT_EQ(a.Device.MapFile, b.Device.MapFile);
    EXPECT_EQ(a.Device.DefFile, b.Device.DefFile);
    auto sameParams = [](const std::vector<TParam>& x, const std::vector<TParam>& y, const TPageList& px,
                         const TPageList& py) {
        ASSERT_EQ(x.size(), y.size());
        ASSERT_EQ(px.Count(), py.Count());
        for (std::size_t k = 0; k < x.size(); ++k) {
            EXPECT_EQ(x[k].Name, y[k].Name);
            EXPECT_EQ(x[k].Address, y[k].Address);
            EXPECT_EQ(x[k].TypeCode, y[k].TypeCode);
            EXPECT_EQ(x[k].Length, y[k].Length);
            EXPECT_EQ(x[k].TableMode, y[k].TableMode);
            EXPECT_EQ(x[k].Description, y[k].Description);
            if (IsTableParam(x[k])) {
                EXPECT_EQ(x[k].Value, y[k].Value) << x[k].Name;
            }
        }
        for (std::size_t k = 0; k < px.Count(); ++k) {
            EXPECT_EQ(px.Row(k).Name, py.Row(k).Name);
            EXPECT_EQ(px.Row(k).Text, py.Row(k).Text) << px.Row(k).Name;
        }
    };
    sameParams(a.Eeprom, b.Eeprom, a.EepromPage, b.EepromPage);
    sameParams(a.Flash, b.Flash, a.FlashPage, b.FlashPage);
    ASSERT_EQ(a.Files.size(), b.Files.size());
    for (std::size_t k = 0; k < a.Files.size(); ++k) {
        EXPECT_EQ(a.Files[k].Name, b.Files[k].Name);
        EXPECT_EQ(a.Files[k].Path, b.Files[k].Path);
        EXPECT_EQ(a.FilesPage.Row(k).Text, b.FilesPage.Row(k).Text);
    }
}

// A relative user file path names a file beside the image when one is there (an image shipped with its
// files); otherwise, and for absolute and empty paths, the path is taken as it stands. The stored text is
// never changed.
TEST_F(Images, ARelativeUserFileIsFoundBesideTheImage) {
    WriteBytes(S.ImageDir + "beside.wav", "RIFF");
    const struct {
        const char* Name;
        std::string ImageName, Path, Opened;
    } cases[] = {
        {"beside the image", S.ImageDir + "set.bin", "beside.wav", S.ImageDir + "beside.wav"},
        {"not beside the image", S.ImageDir + "set.bin", "elsewhere.wav", "elsewhere.wav"},
        {"absolute", S.ImageDir + "set.bin", "/home/op/welcome.wav", "/home/op/welcome.wav"},
        {"empty", S.ImageDir + "set.bin", "", ""},
        {"a new set has no folder", "new", "beside.wav", "beside.wav"},
        {"no set", "", "beside.wav", "beside.wav"},
    };
    for (const auto& c : cases) {
        TSession s = S;
        s.ImageName = c.ImageName;
        TUFile file;
        file.Path = c.Path;
        EXPECT_EQ(UserFilePath(s, file), c.Opened) << c.Name;
        EXPECT_EQ(file.Path, c.Path) << c.Name;
    }
}

TEST_F(Images, WritesTheDocumentedExampleLineForLine) {
    NewUnitWithValues();
    const std::string path = S.ImageDir + "set1.bin";
    WriteImage(S, path, Log.Sink());
    EXPECT_EQ(Log.Lines, std::vector<std::string>{"Save file " + path + "..."});
    EXPECT_EQ(ReadBytes(path), ExampleImage());
    EXPECT_EQ(S.ImageName, "new") << "WriteImage alone does not rename the session";
}

TEST_F(Images, RoundTripGivesTheSameListsValuesAndTexts) {
    NewUnitWithValues();
    TSession before = S;
    const std::string path = S.ImageDir + "set1.bin";
    SaveImageAs(S, path, Log.Sink());
    EXPECT_EQ(S.ImageName, path);

    TSession back = SessionIn(Dir);
    FillPrevious(back);
    Log.Lines.clear();
    EXPECT_EQ(ReadImage(back, path, Log.Sink()), TReadResult::Loaded);
    EXPECT_EQ(Log.Lines, LoadedLog(path, S.DeviceDir + "unit.map", 3, 2, 1));
    EXPECT_EQ(back.ImageName, path);
    EXPECT_EQ(back.ConnectedDevice, "Old");
    ExpectSameDescription(before, back);
    EXPECT_EQ(back.Eeprom[0].Value, "") << "a plain parameter keeps its value in the display text only";
    EXPECT_EQ(back.Files[0].Path, "/home/op/Sounds/welcome.wav");
    EXPECT_EQ(back.FilesPage.GetText("welcome"), "/home/op/Sounds/welcome.wav");

    // Written again, the file is the same byte for byte.
    WriteImage(back, S.ImageDir + "again.bin", Log.Sink());
    EXPECT_EQ(ReadBytes(S.ImageDir + "again.bin"), ReadBytes(path));
}

TEST_F(Images, TableDisplayTextComesFromTheImageNotFromTheTable) {
    Map(UnitMapText());
    const std::string path = Image(CrLf(
        {"anything at all", "unit.map", "31", "Deutsch (old label)", "1", "", "Chimes", "7", "", "", ""}));
    ASSERT_EQ(ReadImage(S, path, Log.Sink()), TReadResult::Loaded);
    EXPECT_EQ(S.EepromPage.GetText("Language"), "Deutsch (old label)");
    EXPECT_EQ(S.Eeprom[1].Value, "1");
    EXPECT_EQ(S.FlashPage.GetText("Melody#1"), "Chimes");
    EXPECT_EQ(S.Flash[0].Value, "7");
}

TEST_F(Images, ShortImageReadsEmptyTextsAndLongImageIsCutOff) {
    Map(UnitMapText());
    const std::string shortPath =
        Image(CrLf({"TEQ DEVICE IMAGE FILE", "unit.map", "20", "German"}), "short.bin");
    std::vector<std::string> notes;
    const TLogSink note = [&notes](const std::string& line) { notes.push_back(line); };
    ASSERT_EQ(ReadImage(S, shortPath, Log.Sink(), note), TReadResult::Loaded);
    EXPECT_EQ(S.EepromPage.GetText("Volume"), "20");
    EXPECT_EQ(S.EepromPage.GetText("Language"), "German");
    EXPECT_EQ(S.Eeprom[1].Value, "");
    EXPECT_EQ(S.EepromPage.GetText("Greeting"), "");
    EXPECT_EQ(S.Flash[1].Value, "");
    EXPECT_EQ(S.Files[0].Path, "");
    EXPECT_EQ(S.Flash.size(), 2u);
    // The image is positional: one that ends early is named beside the log, whose lines stay Open's own.
    EXPECT_EQ(notes,
              std::vector<std::string>{"The image \"" + shortPath +
                                       "\" ends 7 lines before its map's entries do: the missing values "
                                       "read as empty; the image may have been written with another map."});
    EXPECT_EQ(Log.Lines.back(), "1 USER FILES parameters loaded...");

    std::string longer = ExampleImage() + CrLf({"surplus 1", "surplus 2"});
    const std::string longPath = Image(longer, "long.bin");
    Log.Lines.clear();
    notes.clear();
    ASSERT_EQ(ReadImage(S, longPath, Log.Sink(), note), TReadResult::Loaded);
    EXPECT_EQ(S.Files[0].Path, "/home/op/Sounds/welcome.wav");
    EXPECT_EQ(S.ImageName, longPath);
    EXPECT_EQ(Log.Lines.size(), 5u);
    EXPECT_EQ(notes, std::vector<std::string>{"The image \"" + longPath +
                                              "\" runs 2 lines past its map's entries: they are ignored; the "
                                              "image may have been written with another map."});

    const std::string onlyHeader = Image("TEQ DEVICE IMAGE FILE\r\nunit.map", "bare.bin");
    ASSERT_EQ(ReadImage(S, onlyHeader, Log.Sink()), TReadResult::Loaded);
    EXPECT_EQ(S.EepromPage.GetText("Volume"), "");
}

TEST_F(Images, AMapThatGainedATableParameterShiftsLaterValues) {
    Map(UnitMapText());
    const std::string path = Image(ExampleImage());
    std::string grown = UnitMapText();
    grown.replace(grown.find("Greeting|"), 0, "Mode|24|b|1|T|Added later\r\n");
    Map(grown);
    std::string note;
    ASSERT_EQ(ReadImage(S, path, Log.Sink(), [&note](const std::string& l) { note = l; }),
              TReadResult::Loaded);
    ASSERT_EQ(S.Eeprom.size(), 4u);
    EXPECT_EQ(S.EepromPage.GetText("Mode"), "Hello");
    EXPECT_EQ(S.Eeprom[2].Value, "Chimes");
    EXPECT_EQ(S.EepromPage.GetText("Greeting"), "2");
    EXPECT_EQ(S.FlashPage.GetText("Melody#1"), "Bells");
    EXPECT_EQ(S.Flash[0].Value, "1");
    EXPECT_EQ(S.FlashPage.GetText("Melody#2"), "/home/op/Sounds/welcome.wav");
    EXPECT_EQ(S.Flash[1].Value, "");
    EXPECT_EQ(S.Files[0].Path, "");
    EXPECT_NE(note.find("ends 2 lines before its map's entries do"), std::string::npos) << note;
}

TEST_F(Images, EightBitBytesSurviveARoundTrip) {
    const std::string name = "Lautst\xE4rke", value = std::string("\xFF\xFE\x80 caf\xC3\xA9 \x01\rX\r", 15);
    const std::string map =
        CrLf({"TEQ DEVICE MAP FILE", "Ger\xE4t \xB5", "\xA9", "2", "\xDF", "",
              name + "|1|c|16||Beschreibung \xFC", "T\xF6n|2|b|1|T|", "</EEPROM>", "", "</FLASH>", "",
              "Datei\x9F|0|WAV|0|9|", "</FILES>", "<TABLE T\xF6n>", "Gro\xDF|\xA7\xA7", "</TABLE>"});
    Map(map, "umlaut\xE4.map");
    ASSERT_EQ(ReadDeviceMap(S, S.DeviceDir + "umlaut\xE4.map", TMapMode::New, Log.Sink()),
              TReadResult::Loaded);
    S.EepromPage.SetText(name, value);
    S.Eeprom[1].Value = "\xA7\xA7";
    S.EepromPage.SetText("T\xF6n", LookupLabel(S.Device.MapFile, S.Eeprom[1]));
    EXPECT_EQ(S.EepromPage.GetText("T\xF6n"), "Gro\xDF");
    S.Files[0].Path = "/m\xFCsic/\xE9t\xE9.wav";
    S.FilesPage.SetText(S.Files[0].Name, S.Files[0].Path);
    const std::string path = S.ImageDir + "\xE4.bin";
    WriteImage(S, path, Log.Sink());
    EXPECT_EQ(ReadBytes(path), CrLf({"TEQ DEVICE IMAGE FILE", "umlaut\xE4.map", value, "Gro\xDF", "\xA7\xA7",
                                     "/m\xFCsic/\xE9t\xE9.wav"}));

    TSession back = SessionIn(Dir);
    ASSERT_EQ(ReadImage(back, path, Log.Sink()), TReadResult::Loaded);
    ExpectSameDescription(S, back);
    EXPECT_EQ(back.EepromPage.GetText(name), value);
    EXPECT_EQ(back.Device.Name, "Ger\xE4t \xB5");
}

TEST_F(Images, MapNameMustBeABareFileName) {
    Map(UnitMapText());
    WriteBytes(Dir / "outside.map", UnitMapText());
    for (const std::string& bad :
         {std::string(""), std::string("."), std::string(".."), std::string("../outside.map"),
          std::string("/etc/passwd"), std::string("sub/unit.map"), std::string("unit.map/"),
          Dir / "outside.map", std::string("unit.map\0/../x", 14)}) {
        FillPrevious(S);
        Log.Lines.clear();
        const std::string path = Image("TEQ DEVICE IMAGE FILE\r\n" + bad + "\r\n20\r\n");
        try {
            ReadImage(S, path, Log.Sink());
            ADD_FAILURE() << "accepted " << bad;
        } catch (const EMapError& e) {
            std::string shown = bad;
            if (auto nul = shown.find('\0'); nul != std::string::npos)
                shown.replace(nul, 1, "\\0");
            EXPECT_EQ(std::string(e.what()),
                      "Image file \"" + path + "\" names no valid map file: \"" + shown + "\"");
        }
        EXPECT_EQ(Log.Lines, std::vector<std::string>{"Loading file " + path + "..."});
        ExpectPrevious(S);
    }
}

TEST_F(Images, NamesOtherThanDotsAreFine) {
    Map(UnitMapText(), "...map");
    const std::string path = Image("x\r\n...map\r\n");
    EXPECT_EQ(ReadImage(S, path, Log.Sink()), TReadResult::Loaded);
    EXPECT_EQ(S.Device.MapFile, S.DeviceDir + "...map");
}

TEST_F(Images, MissingMapOrImageIsAFileErrorAndChangesNothing) {
    FillPrevious(S);
    const std::string path = Image(CrLf({"TEQ DEVICE IMAGE FILE", "gone.map", "1"}));
    try {
        ReadImage(S, path, Log.Sink());
        FAIL();
    } catch (const EFileError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot open \"" + S.DeviceDir + "gone.map\": No such file or directory");
    }
    EXPECT_EQ(Log.Lines, std::vector<std::string>{"Loading file " + path + "..."});
    ExpectPrevious(S);
    EXPECT_THROW(ReadImage(S, S.ImageDir + "gone.bin", Log.Sink()), EFileError);
    ExpectPrevious(S);
}

TEST_F(Images, BadMapHeaderOrMapCutShortChangesNothing) {
    FillPrevious(S);
    Map("TEQ DEVICE MAP FILE \r\n" + UnitMapText().substr(21));
    const std::string path = Image(ExampleImage());
    EXPECT_EQ(ReadImage(S, path, Log.Sink()), TReadResult::BadHeader);
    EXPECT_EQ(Log.Lines,
              (std::vector<std::string>{"Loading file " + path + "...",
                                        "Reading map file: " + S.DeviceDir + "unit.map", "Bad header!"}));
    ExpectPrevious(S);

    std::string text = UnitMapText();
    Map(text.substr(0, text.find("</FILES>")));
    Log.Lines.clear();
    try {
        ReadImage(S, path, Log.Sink());
        FAIL();
    } catch (const EMapError& e) {
        EXPECT_EQ(std::string(e.what()), "MAP file invalid: Missing </FILES>!");
    }
    auto expected = LoadedLog(path, S.DeviceDir + "unit.map", 3, 2, 1);
    expected.pop_back();
    EXPECT_EQ(Log.Lines, expected);
    ExpectPrevious(S);
}

TEST_F(Images, SaveAndSaveAs) {
    NewUnitWithValues();
    EXPECT_FALSE(HasImageFile(S));
    EXPECT_THROW(SaveImage(S, Log.Sink()), std::logic_error) << "Save after New must ask for a name";
    EXPECT_TRUE(Log.Lines.empty());

    const std::string first = S.ImageDir + "set1.bin";
    SaveImageAs(S, first, Log.Sink());
    EXPECT_TRUE(HasImageFile(S));
    EXPECT_EQ(FileNameOf(S.ImageName), "set1.bin");
    S.EepromPage.SetText("Volume", "25");
    SaveImage(S, Log.Sink());
    EXPECT_EQ(S.ImageName, first);
    EXPECT_NE(ReadBytes(first).find("\r\n25\r\n"), std::string::npos);

    const std::string second = Dir / "elsewhere/set2.bin";
    std::filesystem::create_directories(Dir / "elsewhere");
    SaveImageAs(S, second, Log.Sink());
    S.EepromPage.SetText("Volume", "26");
    SaveImage(S, Log.Sink());
    EXPECT_EQ(Log.Lines,
              (std::vector<std::string>{"Save file " + first + "...", "Save file " + first + "...",
                                        "Save file " + second + "...", "Save file " + second + "..."}));
    EXPECT_NE(ReadBytes(second).find("\r\n26\r\n"), std::string::npos);
    EXPECT_NE(ReadBytes(first).find("\r\n25\r\n"), std::string::npos);
}

TEST_F(Images, FailedSaveKeepsTheOldFileAndTheName) {
    NewUnitWithValues();
    const std::string path = S.ImageDir + "set1.bin";
    SaveImageAs(S, path, Log.Sink());
    const std::string saved = ReadBytes(path);

    // A folder that does not exist: the error carries the path and the system's text.
    const std::string nowhere = Dir / "missing/set.bin";
    try {
        SaveImageAs(S, nowhere, Log.Sink());
        FAIL();
    } catch (const EFileError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create \"" + nowhere + "\": No such file or directory");
    }
    EXPECT_EQ(S.ImageName, path) << "a failed Save As keeps the old name";

    // A value with a line break cannot be stored one per line: refused before anything is written.
    S.EepromPage.SetText("Greeting", "two\nlines");
    try {
        SaveImage(S, Log.Sink());
        FAIL();
    } catch (const EFileError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot save \"" + path + "\": the value of Greeting holds a line break");
    }
    EXPECT_EQ(ReadBytes(path), saved);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(S.ImageDir), {}), 1);
}

TEST_F(Images, FlashEntryWithoutRowIsSavedAsAnEmptyText) {
    // The state a failed FLASH read from the device leaves: one FLASH entry more than FLASH rows.
    NewUnitWithValues();
    S.FlashPage.Clear();
    S.FlashPage.Append("Melody#1", "Chimes");
    S.Flash[1].Value = "";
    const std::string path = S.ImageDir + "partial.bin";
    WriteImage(S, path, Log.Sink());
    EXPECT_EQ(ReadBytes(path), CrLf({"TEQ DEVICE IMAGE FILE", "unit.map", "20", "German", "1", "Hello",
                                     "Chimes", "2", "", "", "/home/op/Sounds/welcome.wav"}));
    TSession back = SessionIn(Dir);
    ASSERT_EQ(ReadImage(back, path, Log.Sink()), TReadResult::Loaded);
    ASSERT_EQ(back.FlashPage.Count(), 2u);
    EXPECT_EQ(back.FlashPage.GetText("Melody#2"), "");
    EXPECT_EQ(back.Files[0].Path, "/home/op/Sounds/welcome.wav") << "the lines after it stay in step";
}

TEST_F(Images, DuplicateNamesWriteTheFirstRowsText) {
    Map(CrLf({"TEQ DEVICE MAP FILE", "N", "H", "S", "D", "", "Volume|1|i|9||", "volume|2|i|9||", "</EEPROM>",
              "", "</FLASH>", "", "Clip|0|WAV|0|9|", "</FILES>"}),
        "dup.map");
    ASSERT_EQ(ReadDeviceMap(S, S.DeviceDir + "dup.map", TMapMode::New, Log.Sink()), TReadResult::Loaded);
    S.EepromPage.SetRowText(0, "3");
    S.EepromPage.SetRowText(1, "4");
    const std::string path = S.ImageDir + "dup.bin";
    WriteImage(S, path, Log.Sink());
    EXPECT_EQ(ReadBytes(path), CrLf({"TEQ DEVICE IMAGE FILE", "dup.map", "3", "3", ""}));
}

TEST_F(Images, MapOutsideTheDeviceFolderIsRecordedByItsNameOnly) {
    WriteBytes(Dir / "maps/unit.map", UnitMapText());
    ASSERT_EQ(ReadDeviceMap(S, Dir / "maps/unit.map", TMapMode::New, Log.Sink()), TReadResult::Loaded);
    const std::string path = S.ImageDir + "o.bin";
    WriteImage(S, path, Log.Sink());
    EXPECT_EQ(ReadBytes(path).substr(0, 33), "TEQ DEVICE IMAGE FILE\r\nunit.map\r\n");
    // Opening it looks for unit.map in DeviceDir, which has none yet.
    EXPECT_THROW(ReadImage(S, path, Log.Sink()), EFileError);
    Map(UnitMapText());
    ASSERT_EQ(ReadImage(S, path, Log.Sink()), TReadResult::Loaded);
    EXPECT_EQ(S.Device.MapFile, S.DeviceDir + "unit.map");
}

} // namespace
} // namespace model
