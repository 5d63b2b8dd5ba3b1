// The compare of two parameter sets: rows matched by list and name, values compared as the upload sends
// them, shown through the device text encoding and the value tables.

#include "model/Compare.h"

#include "TestFiles.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace model::test {
namespace {

using namespace std::string_literals;

// One parameter of a test set: its map fields, its display text and its Value.
struct TP {
    std::string Name, Type, Length, Table, Text, Value;
};

std::string TablesMap() {
    return testsupport::TMapBuilder("Model A", "1.0", "2.3", "Example")
        .Table("Language", {"English|0", "German|1", "Deutsch|1"})
        .Table("Melody", {"Bells|1", "Chimes|2"})
        .Text();
}

TSession Set(const std::string& mapFile, const std::vector<TP>& eeprom, const std::vector<TP>& flash = {},
             const std::vector<std::pair<std::string, std::string>>& files = {}) {
    TSession set;
    set.ImageName = "new";
    set.Device.MapFile = mapFile;
    for (const TP& p : eeprom)
        set.AppendEeprom(TParam{p.Name, p.Type, p.Length, p.Table, "", p.Value, "16"}, p.Text);
    for (const TP& p : flash)
        set.AppendFlash(TParam{p.Name, p.Type, p.Length, p.Table, "", p.Value, "0"}, p.Text);
    for (const auto& [name, path] : files)
        set.AppendFile(TUFile{name, "WAV", "0", "65536", "", path, "4096"});
    return set;
}

struct TRowWant {
    TCompareStatus Status;
    std::string Name, A, B; // the name and the two values as shown
};

class Compare : public testing::Test {
protected:
    TTempDir Dir{"vantrel-compare"};
    std::string Map = Dir / "unit.map";
    void SetUp() override { WriteBytes(Map, TablesMap()); }

    std::vector<TRowWant> Shown(const TSession& a, const TSession& b, const TTextCodec& codec = TTextCodec(),
                                TCompareSide sideB = {}) {
        const TCompareSide sideA = SetSide(a);
        sideB.Set = &b;
        const TCompareResult result = CompareSets(sideA, sideB);
        TCompareShow show(codec);
        std::vector<TRowWant> rows;
        for (const TCompareRow& row : result.Rows) {
            const auto [shownA, shownB] = show.Row(row, sideA, sideB);
            rows.push_back({row.Status, show.Name(RowName(row, sideA, sideB)), shownA, shownB});
        }
        return rows;
    }
};

void ExpectRows(const std::vector<TRowWant>& got, const std::vector<TRowWant>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(got[k].Status, want[k].Status) << what << ", row " << k;
        EXPECT_EQ(got[k].Name, want[k].Name) << what << ", row " << k;
        EXPECT_EQ(got[k].A, want[k].A) << what << ", row " << k;
        EXPECT_EQ(got[k].B, want[k].B) << what << ", row " << k;
    }
}

using S = TCompareStatus;

TEST_F(Compare, ParametersCompareAsTheUploadSendsThem) {
    const struct {
        const char* What;
        std::vector<TP> A, B;
        std::vector<TRowWant> Want;
    } cases[] = {
        {"equal plain values",
         {{"Volume", "i", "31", "", "12", ""}},
         {{"Volume", "i", "31", "", "12", ""}},
         {{S::Equal, "Volume", "12", "12"}}},
        {"differing plain values",
         {{"Volume", "i", "31", "", "12", ""}},
         {{"Volume", "i", "31", "", "20", ""}},
         {{S::Differs, "Volume", "12", "20"}}},
        {"names match without regard to case",
         {{"Volume", "i", "31", "", "12", ""}},
         {{"VOLUME", "i", "31", "", "12", ""}},
         {{S::Equal, "Volume", "12", "12"}}},
        {"a \"c\" text is padded to its Length as the upload sends it",
         {{"Greeting", "c", "8", "", "Hi", ""}},
         {{"Greeting", "c", "8", "", "Hi\0\0"s, ""}},
         {{S::Equal, "Greeting", "Hi", "Hi"}}},
        {"a \"c\" text is cut to its Length",
         {{"Greeting", "c", "2", "", "Hello", ""}},
         {{"Greeting", "c", "2", "", "Help", ""}},
         {{S::Equal, "Greeting", "He", "He"}}},
        {"values that differ in their padding only show it",
         {{"Greeting", "c", "4", "", "Hi", ""}},
         {{"Greeting", "c", "3", "", "Hi", ""}},
         {{S::Differs, "Greeting", "Hi\\x00\\x00", "Hi\\x00"}}},
        {"a \"b\" number counts modulo 256",
         {{"Level", "b", "1", "", "300", ""}},
         {{"Level", "b", "1", "", "44", ""}},
         {{S::Equal, "Level", "44", "44"}}},
        {"a \"b\" text the upload refuses differs from any number",
         {{"Level", "b", "1", "", "abc", ""}},
         {{"Level", "b", "1", "", "0", ""}},
         {{S::Differs, "Level", "abc", "0"}}},
        {"a table parameter compares by its Value, whatever its label",
         {{"Language", "b", "1", "T", "German", "1"}},
         {{"Language", "b", "1", "T", "Deutsch", "1"}},
         {{S::Equal, "Language", "German", "German"}}},
        {"a table parameter is shown by the label of its Value",
         {{"Language", "b", "1", "T", "typed over", "0"}},
         {{"Language", "b", "1", "T", "German", "1"}},
         {{S::Differs, "Language", "English", "German"}}},
        {"an \"M\" value that is in no row",
         {{"Melody#1", "i", "9", "M", "Bells", "1"}},
         {{"Melody#1", "i", "9", "M", "?", "7"}},
         {{S::Differs, "Melody#1", "Bells", "7 [Value not recognized!]"}}},
        {"a parameter only in A, one only in B",
         {{"Volume", "i", "31", "", "1", ""}, {"Bass", "i", "31", "", "2", ""}},
         {{"Treble", "i", "31", "", "3", ""}, {"Volume", "i", "31", "", "1", ""}},
         {{S::Equal, "Volume", "1", "1"}, {S::OnlyInA, "Bass", "2", ""}, {S::OnlyInB, "Treble", "", "3"}}},
        {"duplicate names match occurrence by occurrence; the upload sends the first row's text for both",
         {{"Tone", "i", "31", "", "1", ""},
          {"tone", "i", "31", "", "9", ""},
          {"Tone", "i", "31", "", "5", ""}},
         {{"TONE", "i", "31", "", "1", ""}, {"Tone", "i", "31", "", "2", ""}},
         {{S::Equal, "Tone", "1", "1"}, {S::Equal, "tone", "1", "1"}, {S::OnlyInA, "Tone", "1", ""}}},
        {"a type that no upload sends is not compared",
         {{"Note", "s", "0", "", "x", ""}, {"Volume", "i", "31", "", "1", ""}},
         {{"Note", "s", "0", "", "y", ""}, {"Volume", "i", "31", "", "1", ""}},
         {{S::Equal, "Volume", "1", "1"}}},
    };
    for (const auto& c : cases)
        ExpectRows(Shown(Set(Map, c.A), Set(Map, c.B)), c.Want, c.What);
}

TEST_F(Compare, ListsStayApartAndCountsAddUp) {
    const TSession a = Set(Map, {{"Volume", "i", "31", "", "1", ""}, {"Bass", "i", "31", "", "2", ""}},
                           {{"Intro", "s", "0", "", "hello", ""}});
    const TSession b = Set(Map, {{"Volume", "i", "31", "", "3", ""}, {"Bass", "i", "31", "", "2", ""}},
                           {{"Volume", "s", "0", "", "3", ""}, {"Intro", "s", "0", "", "hello", ""}});
    ExpectRows(Shown(a, b),
               {{S::Differs, "Volume", "1", "3"},
                {S::Equal, "Bass", "2", "2"},
                {S::Equal, "Intro", "hello", "hello"},
                {S::OnlyInB, "Volume", "", "3"}},
               "EEPROM and FLASH");
    const TCompareResult result = CompareSets(SetSide(a), SetSide(b));
    EXPECT_EQ(result.Counts.Equal, 2);
    EXPECT_EQ(result.Counts.Differs, 1);
    EXPECT_EQ(result.Counts.OnlyInB, 1);
    EXPECT_EQ(result.Counts.Different(), 2);
    EXPECT_EQ(result.Rows[3].List, TCompareList::Flash);
}

TEST_F(Compare, TextsAreShownInTheDeviceCodePage) {
    const TTextCodec cyrillic(TTextEncoding::Windows1251);
    const TSession a = Set(Map, {{"\xC8\xEC\xFF", "c", "6", "", "\xCF\xF0\xE8\x98", ""}});
    const TSession b = Set(Map, {{"\xC8\xEC\xFF", "c", "6", "", "abc\\", ""}});
    ExpectRows(Shown(a, b, cyrillic), {{S::Differs, "Имя", "При\\x98", "abc\\\\"}}, "Windows-1251");
}

TEST_F(Compare, ADeviceSideComparesTheValuesAsReadAndCountsFailedReadsApart) {
    const TSession set = Set(Map, {{"Volume", "i", "31", "", "12", ""}, {"Greeting", "c", "4", "", "Hi", ""}},
                             {{"Intro", "s", "0", "", "x", ""}}, {{"Welcome", Dir / "w.wav"}});
    TSession device =
        Set(Map, {{"Volume", "i", "31", "", "", "12"}, {"Greeting", "c", "4", "", "", "Hi\0\0"s}},
            {{"Intro", "s", "0", "", "", ""}}, {{"Welcome", ""}});
    TCompareSide fromDevice;
    fromDevice.FromDevice = true;
    fromDevice.FlashUnread = {true};
    // The user file slots cannot be read back: they are left out.
    ExpectRows(Shown(set, device, TTextCodec(), fromDevice),
               {{S::Equal, "Volume", "12", "12"},
                {S::Equal, "Greeting", "Hi", "Hi"},
                {S::Unread, "Intro", "x", "(not read)"}},
               "from the device");
}

TEST_F(Compare, UserFilesCompareByPathThenByContent) {
    WriteBytes(Dir / "a/hello.wav", "RIFF1234");
    WriteBytes(Dir / "b/hello.wav", "RIFF1234");
    WriteBytes(Dir / "c/hello.wav", "RIFF9999");
    const std::string a = Dir / "a/hello.wav", b = Dir / "b/hello.wav", c = Dir / "c/hello.wav";
    const std::string gone = Dir / "gone.wav";
    // A file that is the start of the other (a WAV cut short) differs, whichever side it is on.
    WriteBytes(Dir / "cut.wav", "RIFF12");
    const std::string cut = Dir / "cut.wav";
    // Files that are not regular ones are never read (a FIFO without a writer would block, /dev/zero never
    // ends): they differ from anything but their own path.
    const std::string fifoA = Dir / "a.fifo", fifoB = Dir / "b.fifo";
    ASSERT_EQ(::mkfifo(fifoA.c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo(fifoB.c_str(), 0644), 0);
    // Two sparse files of 8 GiB alike as far as the slot reaches (65536 bytes and one more), apart past it:
    // the upload sends the same bytes of both, and only that much is read.
    const std::string hugeA = Dir / "huge-a.wav", hugeB = Dir / "huge-b.wav";
    for (const std::string& huge : {hugeA, hugeB}) {
        WriteBytes(huge, "RIFF");
        std::filesystem::resize_file(huge, 8ull << 30);
    }
    {
        std::ofstream tail(hugeB, std::ios::binary | std::ios::in | std::ios::out);
        tail.seekp((8ll << 30) - 1);
        tail.put('x');
    }
    const std::string longA = Dir / "long-a.wav", longB = Dir / "long-b.wav", longC = Dir / "long-c.wav";
    WriteBytes(longA, std::string(65537, 'w'));
    WriteBytes(longB, std::string(65537, 'w') + "tail");
    WriteBytes(longC, std::string(65536, 'w') + "x");
    const struct {
        std::string PathA, PathB;
        TCompareStatus Want;
    } cases[] = {
        {"", "", S::Equal},
        {a, a, S::Equal},
        {a, b, S::Equal},
        {a, c, S::Differs},
        {a, "", S::Differs},
        {"", a, S::Differs},
        {a, gone, S::Differs},
        {gone, gone, S::Equal},
        {a, cut, S::Differs},
        {cut, a, S::Differs},
        {fifoA, fifoB, S::Differs},
        {a, fifoA, S::Differs},
        {"/dev/zero", "/dev/./zero", S::Differs},
        {hugeA, hugeB, S::Equal},
        {longA, longB, S::Equal},
        {longA, longC, S::Differs},
        {longC, longA, S::Differs},
    };
    for (const auto& k : cases) {
        const TSession setA = Set(Map, {}, {}, {{"Welcome", k.PathA}});
        const TSession setB = Set(Map, {}, {}, {{"WELCOME", k.PathB}});
        ExpectRows(Shown(setA, setB), {{k.Want, "Welcome", k.PathA, k.PathB}},
                   (k.PathA + " against " + k.PathB).c_str());
    }
}

TEST_F(Compare, AValueTableThatCannotBeReadFailsTheShowing) {
    const TSession a = Set(Map, {{"Ring", "b", "1", "T", "A", "1"}});
    const TSession b = Set(Map, {{"Ring", "b", "1", "T", "B", "2"}});
    const TCompareResult result = CompareSets(SetSide(a), SetSide(b));
    ASSERT_EQ(result.Rows.size(), 1u);
    EXPECT_EQ(result.Rows[0].Status, S::Differs);
    TCompareShow show;
    EXPECT_THROW(show.Row(result.Rows[0], SetSide(a), SetSide(b)), std::runtime_error);
}

TEST_F(Compare, TakenValuesMakeTheRowsEqualAndKeepEveryOtherByte) {
    WriteBytes(Dir / "b.wav", "RIFF");
    TSession a = Set(Map,
                     {{"Volume", "i", "31", "", "12", ""},
                      {"Language", "b", "1", "T", "English", "0"},
                      {"Greeting", "c", "8", "", "Hi\xE9", ""}},
                     {{"Intro", "s", "0", "", "x", ""}}, {{"Welcome", ""}});
    const TSession b = Set(Map,
                           {{"Volume", "i", "31", "", "20", ""},
                            {"Language", "b", "1", "T", "Deutsch", "1"},
                            {"Greeting", "c", "8", "", "Hi\xE9", ""}},
                           {{"Intro", "s", "0", "", "y", ""}}, {{"Welcome", Dir / "b.wav"}});
    TCompareResult result = CompareSets(SetSide(a), SetSide(b));
    ASSERT_EQ(result.Counts.Differs, 4);
    // Every differing row but Intro's.
    std::vector<TCompareRow> ticked;
    for (const TCompareRow& row : result.Rows)
        if (row.Status == S::Differs && row.List != TCompareList::Flash)
            ticked.push_back(row);
    const auto taken = TakeValues(a, b, ticked);
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[0].Row, 0);
    EXPECT_EQ(a.EepromPage.GetText("Volume"), "20");
    EXPECT_EQ(a.EepromPage.GetText("Language"), "Deutsch"); // B's label, with B's Value
    EXPECT_EQ(a.Eeprom[1].Value, "1");
    EXPECT_EQ(a.EepromPage.GetText("Greeting"), "Hi\xE9");
    EXPECT_EQ(a.FlashPage.GetText("Intro"), "x");
    EXPECT_EQ(a.Files[0].Path, Dir / "b.wav");
    EXPECT_EQ(a.FilesPage.GetText("Welcome"), Dir / "b.wav");
    result = CompareSets(SetSide(a), SetSide(b));
    EXPECT_EQ(result.Counts.Differs, 1);
    EXPECT_EQ(result.Counts.Equal, 4);
}

// The take as changes: the set is untouched until they are applied, and reverting them brings back every
// byte, also where two entries of one name share the row that shows them.
TEST_F(Compare, ATakeRevertedLeavesEveryByteAsItWas) {
    const TSession loaded = Set(Map, {{"Volume", "i", "31", "", "12", ""},
                                      {"Ring", "b", "1", "T", "A", "1"},
                                      {"RING", "b", "1", "T", "A", "1"}});
    const TSession b = Set(Map, {{"Volume", "i", "31", "", "20", ""},
                                 {"Ring", "b", "1", "T", "B", "2"},
                                 {"RING", "b", "1", "T", "C", "3"}});
    TSession a = loaded;
    const TCompareResult result = CompareSets(SetSide(a), SetSide(b));
    const TValueChanges changes = TakeChanges(a, b, result.Rows);
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(a.EepromPage.GetText("Volume"), "12");
    ApplyChanges(a, changes);
    EXPECT_EQ(a.EepromPage.GetText("Volume"), "20");
    EXPECT_EQ(a.Eeprom[2].Value, "3");
    RevertChanges(a, changes);
    for (std::size_t k = 0; k < loaded.Eeprom.size(); ++k) {
        EXPECT_EQ(a.EepromPage.Row(k).Text, loaded.EepromPage.Row(k).Text) << k;
        EXPECT_EQ(a.Eeprom[k].Value, loaded.Eeprom[k].Value) << k;
    }
}

} // namespace
} // namespace model::test
