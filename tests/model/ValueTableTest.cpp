#include "model/ValueTable.h"

#include "TestFiles.h"
#include "model/Lines.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <unistd.h>

namespace model {
namespace {

using test::CrLf;
using test::TTempDir;
using test::UnitMapText;
using test::WriteBytes;

TParam Param(const std::string& name, const std::string& mode, const std::string& value = "") {
    TParam p;
    p.Name = name;
    p.TableMode = mode;
    p.Value = value;
    return p;
}

TEST(ValueTable, TableNames) {
    EXPECT_EQ(TableName(Param("Language", "T")), "Language");
    EXPECT_EQ(TableName(Param("Melody#1", "T")), "Melody#1");
    EXPECT_EQ(TableName(Param("Melody#1", "M")), "Melody");
    EXPECT_EQ(TableName(Param("Melody#1#b", "M")), "Melody");
    EXPECT_EQ(TableName(Param("#1", "M")), "");
    EXPECT_EQ(TableName(Param("Melody", "M")), "");
}

TEST(ValueTable, RowCut) {
    struct TCase {
        std::string Line, Label, Value;
    };
    for (const TCase& c : std::vector<TCase>{{"German|1", "German", "1"},
                                             {"Mono|1|2", "Mono", "1|2"},
                                             {"5", "", "5"},
                                             {"|5", "", "5"},
                                             {"Off|", "Off", ""},
                                             {"", "", ""},
                                             {" A | 1 ", " A ", " 1 "}}) {
        TParTable row = CutTableRow(c.Line);
        EXPECT_EQ(row.Label, c.Label) << c.Line;
        EXPECT_EQ(row.Value, c.Value) << c.Line;
    }
}

class Tables : public ::testing::Test {
protected:
    TTempDir Dir;
    std::string MapWith(const std::string& text) {
        WriteBytes(Dir / "t.map", text);
        return Dir / "t.map";
    }
};

TEST_F(Tables, LookupLabelOfTheSmallMap) {
    const std::string map = MapWith(UnitMapText());
    EXPECT_EQ(LookupLabel(map, Param("Language", "T", "1")), "German");
    EXPECT_EQ(LookupLabel(map, Param("Language", "T", "0")), "English");
    EXPECT_EQ(LookupLabel(map, Param("Language", "T", "7")), "7");
    EXPECT_EQ(LookupLabel(map, Param("Language", "T", "")), "");
    EXPECT_EQ(LookupLabel(map, Param("Melody#1", "M", "2")), "Chimes");
    EXPECT_EQ(LookupLabel(map, Param("Melody#2", "M", "9")), "9 [Value not recognized!]");
    EXPECT_EQ(LookupLabel(map, Param("Melody#2", "M", "")), " [Value not recognized!]");
    EXPECT_EQ(LookupLabel(map, Param("Melody#2", "M", "1 ")), "1  [Value not recognized!]") << "no trimming";
    auto rows = LoadValueTable(map, Param("Melody#7", "M"), "x");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Label, "Bells");
    EXPECT_EQ(rows[1].Value, "2");
}

struct TTableCase {
    const char* Title;
    std::vector<std::string> Lines; // after the heading <TABLE X>, unless a line says otherwise
    std::string Error;              // empty: the rows below
    std::vector<std::string> Rows;  // "label|value"
};

class TableFiles : public Tables, public ::testing::WithParamInterface<TTableCase> {};

TEST_P(TableFiles, LoadsOrFailsWithItsMessage) {
    const TTableCase& c = GetParam();
    std::string text = CrLf({"TEQ DEVICE MAP FILE", "</FILES>"});
    for (const auto& l : c.Lines)
        text += l + "\r\n";
    if (!text.empty() && std::string(c.Title).find("NoFinalLineEnd") != std::string::npos)
        text.resize(text.size() - 2);
    const std::string map = MapWith(text);
    try {
        auto rows = LoadValueTable(map, Param("X", "T"), "not found text");
        ASSERT_TRUE(c.Error.empty()) << "expected " << c.Error;
        std::vector<std::string> got;
        for (const auto& r : rows)
            got.push_back(r.Label + "|" + r.Value);
        EXPECT_EQ(got, c.Rows);
    } catch (const EFileError&) {
        throw;
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), c.Error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TableFiles,
    ::testing::Values(
        TTableCase{"Found", {"<TABLE X>", "a|1", "b|2", "</TABLE>"}, "", {"a|1", "b|2"}},
        TTableCase{"FoundNoFinalLineEnd", {"<TABLE X>", "a|1", "</TABLE>"}, "", {"a|1"}},
        TTableCase{"FoundAfterOtherTables",
                   {"<TABLE Y>", "y|1", "</TABLE>", "noise", "<TABLE X>", "x|2", "</TABLE>"},
                   "",
                   {"x|2"}},
        TTableCase{"NoRows", {"<TABLE X>", "</TABLE>"}, "", {}},
        TTableCase{"EmptyRowLine", {"<TABLE X>", "", "</TABLE>"}, "", {"|"}},
        TTableCase{"DuplicateHeadingFirstCounts",
                   {"<TABLE X>", "first|1", "</TABLE>", "<TABLE X>", "second|1", "</TABLE>"},
                   "",
                   {"first|1"}},
        TTableCase{"HeadingMissing", {"<TABLE Y>", "a|1", "</TABLE>"}, "not found text", {}},
        TTableCase{"HeadingOnTheLastLine", {"<TABLE X>"}, "not found text", {}},
        TTableCase{"HeadingOnTheLastLineNoFinalLineEnd", {"<TABLE X>"}, "not found text", {}},
        TTableCase{"HeadingWithTrailingSpace", {"<TABLE X> ", "a|1", "</TABLE>"}, "not found text", {}},
        TTableCase{"HeadingInOtherCase", {"<table X>", "a|1", "</TABLE>"}, "not found text", {}},
        TTableCase{"HeadingWithSpaceInside", {"<TABLE  X>", "a|1", "</TABLE>"}, "not found text", {}},
        TTableCase{"EndMissing", {"<TABLE X>", "a|1", "b|2"}, "MAP file invalid: Missing END OF TABLE!", {}},
        TTableCase{
            "EndMissingNoFinalLineEnd", {"<TABLE X>", "a|1"}, "MAP file invalid: Missing END OF TABLE!", {}},
        TTableCase{"EndWithTrailingSpace",
                   {"<TABLE X>", "a|1", "</TABLE> "},
                   "MAP file invalid: Missing END OF TABLE!",
                   {}},
        TTableCase{"EndLineIsTheOnlyTableLine", {"<TABLE X>", "</TABLE>"}, "", {}}),
    [](const auto& info) { return std::string(info.param.Title); });

TEST_F(Tables, MultiWithoutHashUsesTheEmptyTableName) {
    const std::string map =
        MapWith(CrLf({"<TABLE Melody>", "Bells|1", "</TABLE>", "<TABLE >", "Empty|1", "</TABLE>"}));
    EXPECT_EQ(LookupLabel(map, Param("Melody", "M", "1")), "Empty");
}

TEST_F(Tables, FirstMatchingRowGivesTheLabelAndEmptyLabelFallsBack) {
    const std::string map = MapWith(CrLf({"<TABLE A>", "One|1", "Uno|1", "|2", "Two|2", "Same|3", "Same|4",
                                          "</TABLE>", "<TABLE B>", "</TABLE>", "end"}));
    EXPECT_EQ(LookupLabel(map, Param("A", "T", "1")), "One");
    EXPECT_EQ(LookupLabel(map, Param("A", "T", "2")), "2") << "the first matching row has an empty label";
    EXPECT_EQ(LookupLabel(map, Param("A#x", "M", "2")), "2 [Value not recognized!]");
    EXPECT_EQ(LookupLabel(map, Param("A", "T", "4")), "Same");
    auto rows = LoadValueTable(map, Param("A", "T"), "x");
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[4].Value, "3");
    EXPECT_EQ(rows[5].Value, "4") << "rows with the same label stay distinct";
    EXPECT_EQ(LookupLabel(map, Param("B", "T", "1")), "1");
    EXPECT_EQ(LookupLabel(map, Param("B#1", "M", "1")), "1 [Value not recognized!]") << "table B#... is B";
}

TEST_F(Tables, LookupLabelFailsLikeTheTableLoad) {
    const std::string map = MapWith(CrLf({"<TABLE A>", "One|1"}));
    try {
        LookupLabel(map, Param("Missing", "M", "1"));
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "MAP file invalid!");
    }
    try {
        LookupLabel(map, Param("A", "T", "1"));
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "MAP file invalid: Missing END OF TABLE!");
    }
}

TEST_F(Tables, MissingMapFileIsAFileError) {
    try {
        LoadValueTable(Dir / "gone.map", Param("A", "T"), "x");
        FAIL();
    } catch (const EFileError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot open \"" + (Dir / "gone.map") + "\": No such file or directory");
    }
}

int OpenDescriptorsOf(const std::string& path) {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        auto target = std::filesystem::read_symlink(e.path(), ec);
        if (!ec && target == path)
            ++n;
    }
    return n;
}

TEST_F(Tables, ReadAfreshEveryCallAndNeverHeldOpen) {
    const std::string map = MapWith(CrLf({"<TABLE A>", "One|1", "</TABLE>"}));
    EXPECT_EQ(LookupLabel(map, Param("A", "T", "1")), "One");
    EXPECT_EQ(OpenDescriptorsOf(map), 0);
    EXPECT_THROW(LookupLabel(map, Param("Z", "T", "1")), std::runtime_error);
    EXPECT_EQ(OpenDescriptorsOf(map), 0) << "closed after a failure too";
    MapWith(CrLf({"<TABLE A>", "Eins|1", "</TABLE>"}));
    EXPECT_EQ(LookupLabel(map, Param("A", "T", "1")), "Eins");
}

TEST_F(Tables, LookupWhileTheSameFileIsOpenForReading) {
    const std::string map = MapWith(UnitMapText());
    TLineReader reader(map);
    std::string line;
    reader.ReadLine(line);
    reader.ReadLine(line);
    EXPECT_EQ(LookupLabel(map, Param("Language", "T", "1")), "German");
    reader.ReadLine(line);
    EXPECT_EQ(line, "1.0") << "the open reader keeps its place";
}

} // namespace
} // namespace model
