#include "model/Session.h"

#include "model/Records.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace model {
namespace {

TEST(PageList, FindsFirstRowIgnoringAsciiCase) {
    TPageList page;
    page.Append("Volume", "1");
    page.Append("VOLUME", "2");
    page.Append("Language", "3");
    EXPECT_EQ(page.Find("volume"), 0);
    EXPECT_EQ(page.Find("VOLUME"), 0);
    EXPECT_EQ(page.Find("LANGUAGE"), 2);
    EXPECT_EQ(page.Find("Volume "), -1);
    EXPECT_EQ(page.Find("Missing"), -1);
    EXPECT_EQ(page.GetText("vOlUmE"), "1");
    EXPECT_EQ(page.GetText("Missing"), "");
}

TEST(PageList, DuplicateNamesShareTheFirstRow) {
    TPageList page;
    page.Append("Volume", "");
    page.Append("volume", "");
    page.SetText("volume", "12"); // the second parameter's name reaches the first row
    EXPECT_EQ(page.Row(0).Text, "12");
    EXPECT_EQ(page.Row(1).Text, "");
    EXPECT_EQ(page.GetText("Volume"), "12");
}

TEST(PageList, SetTextOfUnknownNameDoesNothing) {
    TPageList page;
    page.Append("A", "a");
    page.SetText("B", "b");
    EXPECT_EQ(page.Count(), 1u);
    EXPECT_EQ(page.Row(0).Text, "a");
}

TEST(PageList, IndexStaysRightAfterClearAndAppend) {
    TPageList page;
    page.Append("A", "1");
    page.Append("B", "2");
    page.Clear();
    EXPECT_EQ(page.Count(), 0u);
    EXPECT_EQ(page.Find("A"), -1);
    page.Append("B", "x");
    page.Append("a", "y");
    page.Append("b", "z");
    EXPECT_EQ(page.Find("A"), 1);
    EXPECT_EQ(page.Find("B"), 0);
    page.SetRowText(2, "direct");
    EXPECT_EQ(page.Row(2).Text, "direct");
    EXPECT_EQ(page.GetText("b"), "x");
    EXPECT_THROW(page.SetRowText(3, "x"), std::out_of_range);
    EXPECT_THROW(page.Row(3), std::out_of_range);
}

TEST(PageList, ALongListFindsWhatAScanFinds) {
    // Enough rows for the index to grow many times, with case variants, duplicates, empty names and bytes
    // above 0x7F; every lookup must give the first row a scan from the top finds.
    TPageList page;
    std::vector<std::string> names;
    for (int k = 0; k < 5000; ++k) {
        std::string name = k % 7 == 0 ? "" : "Param" + std::to_string(k % 1500);
        if (k % 3 == 1)
            name = FoldCase(name);
        else if (k % 3 == 2)
            for (char& c : name)
                c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        if (k % 11 == 0)
            name += "\xE9";
        names.push_back(name);
        page.Append(name, std::to_string(k));
    }
    const auto scan = [&](const std::string& name) {
        for (std::size_t k = 0; k < names.size(); ++k)
            if (SameTextIgnoringCase(names[k], name))
                return static_cast<long>(k);
        return -1L;
    };
    std::vector<std::string> queries = names;
    for (const char* other : {"Param1500", "param", "PARAM0\xC9", "\xE9", "Param1 "})
        queries.push_back(other);
    for (const std::string& q : queries)
        ASSERT_EQ(page.Find(q), scan(q)) << q;
    EXPECT_EQ(page.Find("\xE9"), 0); // row 0 is the empty name with the Latin-1 byte
    EXPECT_EQ(page.GetText("PARAM1"), "1");
}

TEST(PageList, CaseFoldingIsAsciiOnly) {
    TPageList page;
    page.Append("\xC4nderung", "latin1");   // Latin-1 A umlaut: not folded
    page.Append("\xC3\x84nderung", "utf8"); // UTF-8 A umlaut: not folded either
    EXPECT_EQ(page.Find("\xE4nderung"), -1);
    EXPECT_EQ(page.Find("\xC4NDERUNG"), 0);
    EXPECT_EQ(page.Find("\xC3\xA4nderung"), -1);
    EXPECT_EQ(page.Find("\xC3\x84NDERUNG"), 1);
    EXPECT_EQ(FoldCase("AbC\xC4Z["), "abc\xC4z[");
    EXPECT_TRUE(SameTextIgnoringCase("Melody#1", "MELODY#1"));
    EXPECT_FALSE(SameTextIgnoringCase("Melody#1", "Melody#2"));
    EXPECT_FALSE(SameTextIgnoringCase("a", "a "));
    EXPECT_FALSE(SameTextIgnoringCase("@", "`")); // differ by 0x20 but are no letters
}

TEST(Session, AppDirGetsItsSeparatorAndTheTwoFolders) {
    TSession s;
    s.SetAppDir("/opt/vantrel");
    EXPECT_EQ(s.AppDir, "/opt/vantrel/");
    EXPECT_EQ(s.DeviceDir, "/opt/vantrel/Device/");
    EXPECT_EQ(s.ImageDir, "/opt/vantrel/Binimg/");
    s.SetAppDir("/opt/vantrel/");
    EXPECT_EQ(s.AppDir, "/opt/vantrel/");
    EXPECT_FALSE(s.Loaded());
    s.ImageName = "new";
    EXPECT_TRUE(s.Loaded());
}

TEST(Session, ListsAndPagesGoTogether) {
    TSession s;
    TParam p;
    p.Name = "Volume";
    s.AppendEeprom(p, "12");
    p.Name = "Melody#1";
    s.AppendFlash(p, "Bells");
    TUFile f;
    f.Name = "Welcome";
    f.Path = "/snd/welcome.wav";
    s.AppendFile(f);
    ASSERT_EQ(s.Eeprom.size(), 1u);
    EXPECT_EQ(s.EepromPage.Row(0).Name, "Volume");
    EXPECT_EQ(s.EepromPage.Row(0).Text, "12");
    EXPECT_EQ(s.FlashPage.GetText("melody#1"), "Bells");
    EXPECT_EQ(s.FilesPage.Row(0).Text, "/snd/welcome.wav");
    s.ClearEeprom();
    s.ClearFlash();
    s.ClearFiles();
    EXPECT_TRUE(s.Eeprom.empty() && s.Flash.empty() && s.Files.empty());
    EXPECT_EQ(s.EepromPage.Count() + s.FlashPage.Count() + s.FilesPage.Count(), 0u);
    EXPECT_EQ(s.EepromPage.Find("Volume"), -1);
}

TEST(Records, TableParamIsExactlyTOrM) {
    for (const char* mode : {"T", "M"}) {
        TParam p;
        p.TableMode = mode;
        EXPECT_TRUE(IsTableParam(p)) << mode;
    }
    for (const char* mode : {"", "t", "m", "T ", " M", "TM", "X"}) {
        TParam p;
        p.TableMode = mode;
        EXPECT_FALSE(IsTableParam(p)) << mode;
    }
}

} // namespace
} // namespace model
