#include "model/ValueEdit.h"

#include <gtest/gtest.h>

namespace model {
namespace {

TParam Param(std::string name, std::string type, std::string length, std::string mode) {
    TParam p;
    p.Name = std::move(name);
    p.TypeCode = std::move(type);
    p.Length = std::move(length);
    p.TableMode = std::move(mode);
    return p;
}

TEST(ValueEdit, TableNotFoundTextDependsOnPageAndMode) {
    EXPECT_STREQ(TableNotFoundText(false, Param("A", "b", "", "T")), "MAP file invalid!");
    EXPECT_STREQ(TableNotFoundText(false, Param("A#1", "b", "", "M")), "MAP file invalid!");
    EXPECT_STREQ(TableNotFoundText(true, Param("A", "s", "", "T")), "MAP file invalid!");
    EXPECT_STREQ(TableNotFoundText(true, Param("A#1", "s", "", "M")), "MAP file invalid: TABLE not found!");
}

TEST(ValueEdit, APickedRowStoresTheTablesBytesATypedTextOnlyTheDisplayText) {
    TPageList page;
    page.Append("Lang", "old");
    TParam p = Param("LANG", "b", "", "T");
    p.Value = "9";
    const TParTable row{"Fran\347ais", "\x01|2"};
    CommitTableEdit(page, p, &row, "ignored");
    EXPECT_EQ(page.GetText("Lang"), "Fran\347ais");
    EXPECT_EQ(p.Value, "\x01|2");
    CommitTableEdit(page, p, nullptr, "typed");
    EXPECT_EQ(page.GetText("Lang"), "typed");
    EXPECT_EQ(p.Value, "\x01|2");
}

TEST(ValueEdit, UserFilePathGoesToTheEntryAndTheFirstRowOfItsName) {
    TSession s;
    TUFile a, b;
    a.Name = "Tone";
    b.Name = "TONE"; // same name without regard to case: both show the first row
    s.AppendFile(a);
    s.AppendFile(b);
    EXPECT_EQ(SetUserFilePath(s, 1, "/x/b.wav"), 0);
    EXPECT_EQ(s.Files[1].Path, "/x/b.wav");
    EXPECT_EQ(s.Files[0].Path, "");
    EXPECT_EQ(s.FilesPage.Row(0).Text, "/x/b.wav");
    EXPECT_EQ(s.FilesPage.Row(1).Text, "");
    EXPECT_EQ(SetUserFilePath(s, 1, ""), 0);
    EXPECT_EQ(s.Files[1].Path, "");
    EXPECT_EQ(s.FilesPage.Row(0).Text, "");
}

TEST(ValueEdit, LengthInfoCountsTheBytesSent) {
    struct TCase {
        TParam P;
        std::size_t Bytes;
        std::string Text;
    };
    const TCase cases[] = {
        {Param("N", "c", "16", ""), 5, "16 (5 bytes)"},
        {Param("N", "c", "16", ""), 1, "16 (1 byte)"},
        {Param("N", "c", "16", ""), 16, "16 (16 bytes)"},
        {Param("N", "c", "16", ""), 18, "16 (18 bytes: only the first 16 are sent)"},
        {Param("N", "c", "0", ""), 2, "0 (2 bytes: only the first 0 are sent)"},
        {Param("N", "c", "x", ""), 2, "x"},
        {Param("N", "c", "", ""), 2, ""},
        {Param("N", "i", "255", ""), 9, "255"},
        {Param("N", "s", "16", ""), 30, "16"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(LengthInfoText(c.P, c.Bytes), c.Text);
}

} // namespace
} // namespace model
