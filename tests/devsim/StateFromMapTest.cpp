#include "ClientPort.h"
#include "devsim/SimDevice.h"
#include "tests/support/MapBuilder.h"

#include <gtest/gtest.h>

namespace devsim {
namespace {

using test::CrLf;
using test::TTempDir;
using test::WriteFile;

const std::string kMap = testsupport::TMapBuilder("Model T", "1.0", "2.0", "Test unit")
                             .Eeprom("Volume|16|i|31||volume")
                             .Eeprom("Language|20|b|1|T|language")
                             .Eeprom("Greeting|32|c|8||greeting")
                             .Eeprom("Odd|x1|c|4||no numeric address")
                             .Eeprom("Big|24|b|1||a byte over 255")
                             .Flash("Melody#1|0|s|0|M|melody")
                             .Flash("Text|5|s|0||text")
                             .File("Welcome|4096|WAV|0|65536|welcome")
                             .Table("Language", {"English|0", "German|1"})
                             .Table("Melody", {"Bells|1", "Chimes|2"})
                             .Text();

const std::string kImage = CrLf({"TEQ DEVICE IMAGE FILE", "test.map", "20", "German", "1", "Hello", "abcd",
                                 "300", "Chimes", "2", "hi there", ""});

class StateFromMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(Dir / "test.map", kMap);
        WriteFile(Dir / "test.bin", kImage);
    }
    TTempDir Dir;
};

TEST_F(StateFromMapTest, TakesTheIdentityFromTheMapAndTheValuesFromTheImage) {
    TState s = StateFromMap(Dir / "test.map", Dir / "test.bin");
    EXPECT_EQ(s.Identity, "Model T");
    EXPECT_EQ(s.EepromInts, (std::map<long, std::string>{{16, "20"}}));
    std::map<long, unsigned char> bytes{{20, 1}, {24, 44}};
    const std::string greeting("Hello\0\0\0", 8);
    for (long i = 0; i < 8; ++i)
        bytes[32 + i] = static_cast<unsigned char>(greeting[static_cast<std::size_t>(i)]);
    EXPECT_EQ(s.EepromBytes, bytes) << "\"c\" padded to its length, \"b\" as its low byte, no bad address";
    EXPECT_EQ(s.FlashStrings, (std::map<long, std::string>{{0, "2"}, {5, "hi there"}}));
    EXPECT_TRUE(s.Files.empty());
}

TEST_F(StateFromMapTest, WithoutAnImageHoldsEmptyValues) {
    TState s = StateFromMap(Dir / "test.map");
    EXPECT_EQ(s.Identity, "Model T");
    EXPECT_TRUE(s.EepromInts.empty()) << "an empty text is no integer";
    EXPECT_EQ(s.EepromBytes.size(), 8u) << "only the zero-filled text";
    EXPECT_EQ(s.FlashStrings, (std::map<long, std::string>{{0, ""}, {5, ""}}));
}

TEST_F(StateFromMapTest, ReadsBackTheImageValuesOverTheLine) {
    TSimDevice device(StateFromMap(Dir / "test.map", Dir / "test.bin"));
    device.Start();
    test::TClientPort port(device.PortPath());
    port.Send("AT+RD_EEP=32,5\r\n+++++");
    EXPECT_EQ(port.ReadLines(2), "AT+RD_EEP=32,5\r\nHelloOK\r\n");
    port.Send("AT+RD_STR_AT=5\r\n");
    EXPECT_EQ(port.ReadLines(5), CrLf({"AT+RD_STR_AT=5", "", "hi there", "", "OK"}));
}

struct TBadCase {
    std::string MapName, ImageName, ImageText, MapText;
    std::string MessagePart;
};

class StateFromMapErrorTest : public StateFromMapTest, public ::testing::WithParamInterface<TBadCase> {};

TEST_P(StateFromMapErrorTest, NamesTheFileAndTheReason) {
    const TBadCase& c = GetParam();
    if (!c.ImageText.empty())
        WriteFile(Dir / c.ImageName, c.ImageText);
    if (!c.MapText.empty())
        WriteFile(Dir / c.MapName, c.MapText);
    try {
        StateFromMap(Dir / c.MapName, c.ImageName.empty() ? "" : Dir / c.ImageName);
        FAIL() << "no error";
    } catch (const ESimDevice& e) {
        EXPECT_NE(std::string(e.what()).find(c.MessagePart), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, StateFromMapErrorTest,
    ::testing::Values(TBadCase{"missing.map", "", "", "", "missing.map"},
                      TBadCase{"test.map", "missing.bin", "", "", "missing.bin"},
                      TBadCase{"bad.map", "", "", CrLf({"NOT A MAP", "x"}), "bad header"},
                      TBadCase{"other.map", "other.bin", CrLf({"TEQ DEVICE IMAGE FILE", "test.map"}), kMap,
                               "belongs to the map test.map"}),
    [](const auto& info) { return test::CaseName(info.index, info.param.MessagePart); });

TEST(StateFromSamplesTest, TheShippedUnitSampleGivesItsValues) {
    const std::string dir = VANTREL_SOURCE_DIR;
    if (!std::filesystem::exists(dir + "/Device/unit.map") ||
        !std::filesystem::exists(dir + "/Binimg/unit.bin"))
        GTEST_SKIP() << "the unit sample is not there";
    TState s = StateFromMap(dir + "/Device/unit.map", dir + "/Binimg/unit.bin");
    EXPECT_EQ(s.Identity, "Model A");
    EXPECT_FALSE(s.EepromBytes.empty());
}

} // namespace
} // namespace devsim
