// Values by name in the model: the CSV quoting read back by the one CSV reader, and an image read by position
// with another version of its map against the same set carried by name.

#include "model/NamedValues.h"

#include "TestFiles.h"
#include "model/Csv.h"
#include "model/DeviceMap.h"
#include "model/Image.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace model::test {
namespace {

using namespace std::string_literals;

TEST(NamedValues, EveryFieldReadsBackAsWritten) {
    const std::string texts[] = {"",
                                 "plain",
                                 "a,b",
                                 "\"quoted\"",
                                 "say \"hi\"",
                                 " leading",
                                 "trailing ",
                                 "\ttab",
                                 "#not a comment",
                                 "two\r\nlines",
                                 "cr\ronly",
                                 "lf\nonly",
                                 "\xC7\xE2\xEE\xED",
                                 "nul\0byte"s,
                                 "\xEF\xBB\xBF"
                                 "bom"};
    for (const std::string& text : texts) {
        const std::vector<TCsvRecord> records = ReadCsv("x," + CsvField(text) + ",y\r\n");
        ASSERT_EQ(records.size(), 1u) << text;
        ASSERT_EQ(records[0].Cells.size(), 3u) << text;
        EXPECT_EQ(records[0].Cells[1].Text, text);
        EXPECT_EQ(records[0].Cells[2].Text, "y");
    }
    EXPECT_EQ(CsvField("plain"), "plain");
    EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
}

// The map gained a table parameter (Mode) before Greeting: by position every value after it lands one line
// late, as Open reads such an image; by name each value stays with its parameter.
TEST(NamedValues, ByPositionShiftsWhereByNameDoesNot) {
    const TTempDir dir;
    TSession old = SessionIn(dir);
    WriteBytes(old.DeviceDir + "unit.map", UnitMapText());
    WriteBytes(old.ImageDir + "a.bin", CrLf({"TEQ DEVICE IMAGE FILE", "unit.map", "20", "German", "1",
                                             "Hello", "Chimes", "2", "Bells", "1", "/w.wav"}));
    const TLogSink quiet = [](const std::string&) {};
    ASSERT_EQ(ReadImage(old, old.ImageDir + "a.bin", quiet), TReadResult::Loaded);

    std::string map = UnitMapText();
    map.replace(map.find("Greeting|"), 0, "Mode|24|b|1|T|Mode\r\n");
    map += CrLf({"<TABLE Mode>", "Day|0", "Night|1", "</TABLE>"});
    WriteBytes(old.DeviceDir + "unit-2.map", map);
    TSession fresh = SessionIn(dir);
    ASSERT_EQ(ReadDeviceMap(fresh, old.DeviceDir + "unit-2.map", TMapMode::New, quiet), TReadResult::Loaded);

    const auto texts = [](const TSession& s) {
        std::vector<std::string> v;
        for (std::size_t k = 0; k < s.Eeprom.size(); ++k)
            v.push_back(s.EepromPage.Row(k).Text + "|" + s.Eeprom[k].Value);
        for (std::size_t k = 0; k < s.Flash.size(); ++k)
            v.push_back(s.FlashPage.Row(k).Text + "|" + s.Flash[k].Value);
        for (const TUFile& f : s.Files)
            v.push_back(f.Path);
        return v;
    };
    const TSession positional = ReadByPosition(old, fresh);
    EXPECT_EQ(texts(positional),
              (std::vector<std::string>{"20|", "German|1", "Hello|Chimes", "2|", "Bells|1", "/w.wav|", ""}));
    const TCarryResult carried = CarryByName(old, fresh, TTextCodec());
    EXPECT_EQ(texts(carried.Set),
              (std::vector<std::string>{"20|", "German|1", "|", "Hello|", "Chimes|2", "Bells|1", "/w.wav"}));
    EXPECT_EQ(carried.Counts.Carried, 6);
    EXPECT_EQ(carried.Counts.Added, 1);
    EXPECT_EQ(carried.Set.ImageName, "new");
}

} // namespace
} // namespace model::test
