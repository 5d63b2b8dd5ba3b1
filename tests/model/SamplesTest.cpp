#include "TestFiles.h"
#include "model/DeviceMap.h"
#include "model/Image.h"
#include "model/ValueTable.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>

namespace model {
namespace {

using test::ReadBytes;
using test::TLogLines;
using test::TTempDir;

// The samples that ship beside the executables.
class Samples : public ::testing::TestWithParam<const char*> {};

TEST_P(Samples, ImageOpensWithItsMapAndIsWrittenBackByteForByte) {
    const std::string name = GetParam();
    TSession s;
    s.SetAppDir(VANTREL_SOURCE_DIR);
    TLogLines log;
    const std::string image = s.ImageDir + name + ".bin";
    ASSERT_EQ(ReadImage(s, image, log.Sink()), TReadResult::Loaded);
    EXPECT_EQ(s.Device.MapFile, s.DeviceDir + name + ".map");
    EXPECT_FALSE(s.Eeprom.empty());
    EXPECT_FALSE(s.Flash.empty());

    // Every table parameter shows the label of its stored value; every plain value fits its type.
    for (const auto* list : {&s.Eeprom, &s.Flash}) {
        const TPageList& page = list == &s.Eeprom ? s.EepromPage : s.FlashPage;
        for (const TParam& p : *list) {
            const std::string text = page.GetText(p.Name);
            if (IsTableParam(p)) {
                EXPECT_EQ(LookupLabel(s.Device.MapFile, p), text) << p.Name;
            } else if (p.TypeCode == "c") {
                EXPECT_LE(text.size(), std::stoul(p.Length)) << p.Name;
            } else if (p.TypeCode == "i") {
                EXPECT_LE(std::stol(text), std::stol(p.Length)) << p.Name;
                EXPECT_GE(std::stol(text), 0) << p.Name;
            } else if (p.TypeCode == "b") {
                EXPECT_LE(std::stol(text), 255) << p.Name;
            }
            EXPECT_FALSE(text.empty()) << p.Name;
        }
    }

    TTempDir dir;
    WriteImage(s, dir / "copy.bin", log.Sink());
    EXPECT_EQ(ReadBytes(dir / "copy.bin"), ReadBytes(image));
}

TEST_P(Samples, FilesUseCrLfLineEnds) {
    const std::string name = GetParam();
    for (const std::string& path : {std::string(VANTREL_SOURCE_DIR) + "/Device/" + name + ".map",
                                    std::string(VANTREL_SOURCE_DIR) + "/Binimg/" + name + ".bin"}) {
        const std::string bytes = ReadBytes(path);
        ASSERT_FALSE(bytes.empty()) << path;
        for (std::size_t k = 0; k < bytes.size(); ++k)
            if (bytes[k] == '\n') {
                ASSERT_TRUE(k > 0 && bytes[k - 1] == '\r') << path << " at " << k;
            }
        EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n") << path;
    }
}

INSTANTIATE_TEST_SUITE_P(Shipped, Samples, ::testing::Values("unit", "vantrel-x2"), [](const auto& info) {
    std::string n = info.param;
    std::replace(n.begin(), n.end(), '-', '_');
    return n;
});

TEST(SamplesContent, LargerMapHasEveryKindOfEntry) {
    TSession s;
    s.SetAppDir(VANTREL_SOURCE_DIR);
    TLogLines log;
    ASSERT_EQ(ReadDeviceMap(s, s.DeviceDir + "vantrel-x2.map", TMapMode::New, log.Sink()),
              TReadResult::Loaded);
    std::map<std::string, int> types, modes;
    for (const auto* list : {&s.Eeprom, &s.Flash})
        for (const TParam& p : *list) {
            ++types[p.TypeCode];
            ++modes[p.TableMode];
        }
    for (const char* t : {"c", "b", "i", "s"})
        EXPECT_GE(types[t], 3) << t;
    EXPECT_GE(modes["T"], 3);
    EXPECT_GE(modes["M"], 3);
    EXPECT_GE(s.Eeprom.size() + s.Flash.size(), 36u);
    ASSERT_EQ(s.Files.size(), 2u);
    for (const TUFile& f : s.Files)
        EXPECT_EQ(f.TypeCode, "WAV");
}

TEST(SamplesContent, SmallMapTables) {
    TSession s;
    s.SetAppDir(VANTREL_SOURCE_DIR);
    TLogLines log;
    ASSERT_EQ(ReadDeviceMap(s, s.DeviceDir + "unit.map", TMapMode::New, log.Sink()), TReadResult::Loaded);
    TParam language = s.Eeprom[1];
    language.Value = "1";
    EXPECT_EQ(LookupLabel(s.Device.MapFile, language), "German");
    language.Value = "7";
    EXPECT_EQ(LookupLabel(s.Device.MapFile, language), "7");
    TParam melody = s.Flash[0];
    melody.Value = "9";
    EXPECT_EQ(LookupLabel(s.Device.MapFile, melody), "9 [Value not recognized!]");
}

} // namespace
} // namespace model
