#include "model/Session.h"

#include "model/Records.h"

#include <gtest/gtest.h>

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
