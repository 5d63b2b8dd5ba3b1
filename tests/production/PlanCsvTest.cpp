// The CSV reader of the production plans: what it reads, and what it refuses with the place of the fault.

#include "production/PlanCsv.h"

#include <gtest/gtest.h>

namespace {

using production::ReadCsv;
using Rows = std::vector<std::vector<std::string>>;

Rows Texts(const std::vector<production::TCsvRecord>& records) {
    Rows rows;
    for (const auto& record : records) {
        rows.emplace_back();
        for (const auto& cell : record.Cells)
            rows.back().push_back(cell.Text);
    }
    return rows;
}

TEST(PlanCsv, ReadsRecordsAsWritten) {
    struct TCase {
        const char* What;
        std::string Text;
        Rows Expected;
    };
    const TCase cases[] = {
        {"plain, LF", "a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}},
        {"CR LF", "a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
        {"no line end at the end", "a,b\r\n1,2", {{"a", "b"}, {"1", "2"}}},
        {"empty cells", "a,b,c\n,,\n1,,3\n", {{"a", "b", "c"}, {"", "", ""}, {"1", "", "3"}}},
        {"trailing empty cell", "a,\n", {{"a", ""}}},
        {"quoted comma", "a,\"x, y\"\n", {{"a", "x, y"}}},
        {"doubled quote", "\"say \"\"hi\"\"\",b\n", {{"say \"hi\"", "b"}}},
        {"quoted empty", "\"\",b\n", {{"", "b"}}},
        {"line breaks in quotes", "\"one\r\ntwo\nthree\",b\n", {{"one\r\ntwo\nthree", "b"}}},
        {"UTF-8 BOM dropped", "\xEF\xBB\xBFunit,Volume\n", {{"unit", "Volume"}}},
        {"BOM only at the start",
         "a\n\xEF\xBB\xBF"
         "b\n",
         {{"a"},
          {"\xEF\xBB\xBF"
           "b"}}},
        {"blank lines skipped", "a\n\n\r\nb\n\n", {{"a"}, {"b"}}},
        {"blanks kept", " a , b \n", {{" a ", " b "}}},
        {"Latin-1 bytes kept",
         "Gr\xFC\xDF"
         "e\n",
         {{"Gr\xFC\xDF"
           "e"}}},
        {"empty text", "", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Texts(ReadCsv(c.Text)), c.Expected) << c.What;
}

TEST(PlanCsv, CellsKnowTheirLineAndColumn) {
    const auto records = ReadCsv("a,b\n\n\"x\ny\",z\nlast,one");
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].Line, 3);
    EXPECT_EQ(records[1].Cells[1].Line, 4); // after the line break inside the quoted cell
    EXPECT_EQ(records[1].Cells[1].Column, 2);
    EXPECT_EQ(records[2].Line, 5);
    EXPECT_EQ(records[2].Cells[0].Column, 1);
}

TEST(PlanCsv, RefusesMalformedTextWithItsPlace) {
    struct TCase {
        const char* What;
        std::string Text;
        int Line, Column;
    };
    const TCase cases[] = {
        {"quote inside an unquoted field", "a,b\n1,x\"y\n", 2, 2},
        {"text after the closing quote", "a,\"b\"c\n", 1, 2},
        {"quote never closed", "a,b\n1,\"open\n2,3\n", 2, 2},
        {"lone CR", "a,b\rc\n", 1, 2},
        {"lone CR at a record's start", "a\n\rb\n", 2, 1},
    };
    for (const auto& c : cases) {
        try {
            ReadCsv(c.Text);
            ADD_FAILURE() << c.What << ": accepted";
        } catch (const production::ECsv& e) {
            EXPECT_EQ(e.Line, c.Line) << c.What << ": " << e.what();
            EXPECT_EQ(e.Column, c.Column) << c.What << ": " << e.what();
        }
    }
}

} // namespace
