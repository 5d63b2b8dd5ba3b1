// "Get from Device" and the parameter reads against the simulated device.

#include "DeviceFixture.h"
#include "model/Image.h"
#include "tests/support/MapBuilder.h"

#include <filesystem>

namespace protocol::test {
namespace {

// The sample map with a raw byte and a string type in the EEPROM, and a number type in the FLASH.
const std::string kMap = testsupport::SampleMap()
                             .Eeprom("Code|60|b|1||Raw byte")
                             .Eeprom("Odd|50|s|4||a string type in the EEPROM")
                             .Flash("Other|5|c|3||not a string")
                             .Text();

const std::string kIncompleteFlash = "The parameter set is incomplete (the read from the device ended "
                                     "early): missing are the FLASH parameters "
                                     "and the USER FILES entries; read it again with Get from Device.";

class GetFromDeviceTest : public DeviceTest {
protected:
    std::string MapPath;
    void SetUp() override {
        DeviceTest::SetUp();
        MapPath = WriteFile("unit.map", kMap);
        devsim::TState state = Sim.State();
        state.EepromInts[16] = "12";
        state.EepromBytes[20] = 1;
        const std::string hello = "Hello";
        for (std::size_t k = 0; k < hello.size(); ++k)
            state.EepromBytes[32 + long(k)] = static_cast<unsigned char>(hello[k]);
        state.EepromBytes[60] = 0xFF;
        state.FlashStrings[0] = "2";
        Sim.SetState(state);
        // What the session held before: a set that the read replaces, or keeps where a failure stops it.
        Session.Device.Name = "Before";
        Session.AppendFile(model::TUFile{"Old", "WAV", "0", "10", "", "/old.wav", "1"});
    }
    std::vector<std::string> Head() const { return {"Creating new file...", "Reading map file: " + MapPath}; }
};

TEST_F(GetFromDeviceTest, ReadsEveryValueWithTheExactCommands) {
    EXPECT_EQ(GetFromDevice(X, MapPath), TGetResult::Loaded);
    std::vector<std::string> log = Head();
    log.push_back("5 EEPROM parameters created...");
    log.push_back("2 FLASH parameters created...");
    EXPECT_EQ(Log, log);
    EXPECT_EQ(X.FailuresLogged, 0);

    EXPECT_EQ(Sim.Received(), "ATI\r\n"
                              "AT+RD_INT_EEP=16\r\n"
                              "AT+RD_EEP=20,1\r\n+"
                              "AT+RD_EEP=32,16\r\n" +
                                  std::string(16, '+') +
                                  "AT+RD_EEP=60,1\r\n+"
                                  "AT+RD_STR_AT=0\r\n");
    ASSERT_EQ(Session.Eeprom.size(), 5u);
    EXPECT_EQ(Session.Eeprom[0].Value, "12");
    EXPECT_EQ(Session.Eeprom[1].Value, "1");
    EXPECT_EQ(Session.EepromPage.GetText("Language"), "German");
    EXPECT_EQ(Session.Eeprom[2].Value, std::string("Hello") + std::string(11, '\0'));
    EXPECT_EQ(Session.Eeprom[3].Value, "255");
    EXPECT_EQ(Session.Eeprom[4].Value, "");
    ASSERT_EQ(Session.Flash.size(), 2u);
    EXPECT_EQ(Session.Flash[0].Value, "2");
    EXPECT_EQ(Session.FlashPage.GetText("Melody#1"), "Chimes");
    EXPECT_EQ(Session.Flash[1].Value, "");
    ASSERT_EQ(Session.Files.size(), 1u);
    EXPECT_EQ(Session.Files[0].Path, "");
    EXPECT_EQ(Session.ImageName, "new");
    EXPECT_EQ(Session.ConnectedDevice, "X1");
    EXPECT_FALSE(Port.Connected());
}

TEST_F(GetFromDeviceTest, ByteValuesAreUnsignedDecimal) {
    struct Case {
        unsigned char stored;
        const char* value;
    };
    for (const Case& c : {Case{0x07, "7"}, Case{0xFF, "255"}, Case{0x00, "0"}, Case{0x80, "128"}}) {
        devsim::TState state = Sim.State();
        state.EepromBytes[60] = c.stored;
        Sim.SetState(state);
        EXPECT_EQ(ReadEEPParam(X, model::TParam{"Code", "b", "1", "", "", "", "60"}), c.value);
    }
    EXPECT_TRUE(Log.empty());
}

TEST_F(GetFromDeviceTest, SilentDeviceLeavesThePortOpenAndTheTitleAlone) {
    devsim::TFaults silent;
    silent.Silent = true;
    Faults(silent);
    EXPECT_EQ(GetFromDevice(X, MapPath), TGetResult::Failed);
    std::vector<std::string> log = Head();
    log.push_back("Device communication error!");
    EXPECT_EQ(Log, log);
    EXPECT_EQ(Session.ImageName, "new");
    EXPECT_EQ(Session.Device.Name, "X1");
    EXPECT_EQ(Session.Files.size(), 1u);
    EXPECT_TRUE(Port.Connected()) << "left open until the next exchange closes it";
    EXPECT_EQ(X.FailuresLogged, 1);
}

TEST_F(GetFromDeviceTest, IncompatibleDeviceClosesAndStoresTheAnswer) {
    devsim::TFaults other;
    other.Identity = "X1 ";
    Faults(other);
    EXPECT_EQ(GetFromDevice(X, MapPath), TGetResult::Failed);
    std::vector<std::string> log = Head();
    log.push_back("Connected device: X1 . Incompatible MAP file!");
    EXPECT_EQ(Log, log);
    EXPECT_EQ(Session.ConnectedDevice, "X1 ");
    EXPECT_EQ(Sim.Received(), "ATI\r\n");
    EXPECT_FALSE(Port.Connected());
}

TEST_F(GetFromDeviceTest, FailedEepromReadsLogErrorAndKeepWhatArrived) {
    // Each read lacks its last line: "i" keeps its third line, "b" and "c" get theirs as far as formed.
    struct Case {
        const char* command;
        model::TParam param;
        std::string value;
    };
    for (const Case& c : {Case{"AT+RD_INT_EEP=", model::TParam{"Volume", "i", "31", "", "", "", "16"}, "12"},
                          Case{"AT+RD_EEP=", model::TParam{"Code", "b", "1", "", "", "", "60"}, ""},
                          Case{"AT+RD_EEP=", model::TParam{"Greeting", "c", "16", "", "", "", "32"},
                               std::string("Hello") + std::string(11, '\0')}}) {
        devsim::TFaults shortAnswer;
        shortAnswer.ShortCommand = c.command;
        Faults(shortAnswer);
        Log.clear();
        EXPECT_EQ(ReadEEPParam(X, c.param), c.value) << c.param.Name;
        EXPECT_EQ(Log, std::vector<std::string>{"Error"}) << c.param.Name;
        EXPECT_FALSE(Port.Connected());
    }
}

TEST_F(GetFromDeviceTest, DeviceThatAnswersNoByteReadStillGetsItsFlashRead) {
    const std::string map = WriteFile("bytes.map", testsupport::TMapBuilder("X1", "1", "2", "d")
                                                       .Eeprom("Language|20|b|1|T|Menu language")
                                                       .Eeprom("Greeting|32|c|2||Start text")
                                                       .Flash("Name|7|s|0||Name")
                                                       .Table("Language", {"English|0", "German|1"})
                                                       .Text());
    devsim::TState state = Sim.State();
    state.FlashStrings[7] = "Door";
    Sim.SetState(state);
    devsim::TFaults noBytes;
    noBytes.ShortCommand = "AT+RD_EEP=";
    Faults(noBytes);
    EXPECT_EQ(GetFromDevice(X, map), TGetResult::Loaded);
    EXPECT_EQ(Log,
              (std::vector<std::string>{"Creating new file...", "Reading map file: " + map, "Error", "Error",
                                        "2 EEPROM parameters created...", "1 FLASH parameters created..."}));
    EXPECT_EQ(Session.Eeprom[0].Value, "");
    EXPECT_EQ(Session.EepromPage.GetText("Language"), "") << "a \"T\" table shows an unknown value as it is";
    EXPECT_EQ(Session.Eeprom[1].Value, "He") << "the bytes came before the missing line";
    EXPECT_EQ(Session.Flash[0].Value, "Door");
    EXPECT_EQ(X.FailuresLogged, 2);
}

// A Length of 0 or less asks for no byte: no "+" goes out, the closing line is read all the same, the value
// is empty and nothing failed. A sign is part of the number.
TEST_F(GetFromDeviceTest, LengthOfZeroOrLessReadsNoByteAndASignedLengthCounts) {
    struct Case {
        const char* length;
        std::string value, sent;
    };
    for (const Case& c :
         {Case{"0", "", "AT+RD_EEP=32,0\r\n"}, Case{"-1", "", "AT+RD_EEP=32,-1\r\n"},
          Case{"-0016", "", "AT+RD_EEP=32,-0016\r\n"}, Case{"+3", "Hel", "AT+RD_EEP=32,+3\r\n+++"}}) {
        Log.clear();
        ClearReceived();
        EXPECT_EQ(ReadEEPParam(X, model::TParam{"Greeting", "c", c.length, "", "", "", "32"}), c.value)
            << c.length;
        EXPECT_TRUE(Log.empty()) << c.length << ": " << (Log.empty() ? "" : Log[0]);
        EXPECT_EQ(Sim.Received(), c.sent) << c.length;
    }
}

TEST_F(GetFromDeviceTest, BadLengthLogsErrorAndTheReadGoesOn) {
    for (const char* length : {"abc", "", " 16", "16 ", "0x10", "99999999999"}) {
        Log.clear();
        EXPECT_EQ(ReadEEPParam(X, model::TParam{"Greeting", "c", length, "", "", "", "32"}), "") << length;
        EXPECT_EQ(Log, std::vector<std::string>{"Error"}) << length;
        // The device got a line it does not know; the next read is not disturbed by it.
        EXPECT_EQ(ReadEEPParam(X, model::TParam{"Volume", "i", "31", "", "", "", "16"}), "12") << length;
    }
}

TEST_F(GetFromDeviceTest, FlashReadFailureStopsTheWholeRead) {
    devsim::TFaults shortString;
    shortString.ShortCommand = "AT+RD_STR_AT=";
    Faults(shortString);
    EXPECT_EQ(GetFromDevice(X, MapPath), TGetResult::Failed);
    std::vector<std::string> log = Head();
    log.push_back("5 EEPROM parameters created...");
    log.push_back("Device communication error!");
    log.push_back(kIncompleteFlash);
    EXPECT_EQ(Log, log);
    EXPECT_EQ(Session.Eeprom.size(), 5u);
    EXPECT_EQ(Session.Flash.size(), 1u) << "the list ends with the failed entry";
    EXPECT_EQ(Session.FlashPage.Count(), 0u);
    ASSERT_EQ(Session.Files.size(), 1u);
    EXPECT_EQ(Session.Files[0].Name, "Old");
    EXPECT_FALSE(Port.Connected());
}

// The image and the uploads are positional: a set the read left short is neither saved nor uploaded as whole,
// until a read that ends well replaces it.
TEST_F(GetFromDeviceTest, ASetTheReadLeftShortIsNeitherSavedNorUploaded) {
    devsim::TFaults shortString;
    shortString.ShortCommand = "AT+RD_STR_AT=";
    Faults(shortString);
    ASSERT_EQ(GetFromDevice(X, MapPath), TGetResult::Failed);
    ASSERT_FALSE(Session.Complete());

    const std::string out = Dir + "/short.bin";
    try {
        model::SaveImageAs(Session, out, [](const std::string&) {});
        ADD_FAILURE() << "an incomplete set was saved";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot save \"" + out + "\": " + model::IncompleteText(Session));
    }
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(Session.ImageName, "new");

    // The EEPROM section was read whole; the FLASH section and the user files were not.
    Faults(devsim::TFaults());
    Log.clear();
    ClearReceived();
    UploadFLASH(X);
    UploadFILES(X);
    EXPECT_EQ(Log, (std::vector<std::string>{
                       "Uploading FLASH ...",
                       "Cannot upload FLASH: " + model::IncompleteText(Session),
                       "Uploading FILES ...",
                       "Cannot upload USER FILES: " + model::IncompleteText(Session),
                   }));
    EXPECT_EQ(Sim.Received(), "") << "nothing of a refused upload reaches the device";
    Log.clear();
    UploadEEPROM(X);
    EXPECT_EQ(Log.back(), "EEPROM uploaded.");

    ASSERT_EQ(GetFromDevice(X, MapPath), TGetResult::Loaded);
    EXPECT_TRUE(Session.Complete());
    EXPECT_NO_THROW(model::SaveImageAs(Session, out, [](const std::string&) {}));
}

TEST_F(GetFromDeviceTest, BadHeaderAndMissingMap) {
    const std::string bad = WriteFile("bad.map", "TEQ DEVICE MAP FILE \r\nX1\r\n");
    EXPECT_EQ(GetFromDevice(X, bad), TGetResult::BadHeader);
    EXPECT_EQ(Log,
              (std::vector<std::string>{"Creating new file...", "Reading map file: " + bad, "Bad header!"}));
    EXPECT_EQ(Session.Device.Name, "Before");
    EXPECT_EQ(Sim.Received(), "") << "a bad header reaches no device";

    Log.clear();
    EXPECT_EQ(GetFromDevice(X, Dir + "/none.map"), TGetResult::Failed);
    ASSERT_EQ(Log.size(), 2u);
    EXPECT_EQ(Log[0], "Creating new file...");
    EXPECT_NE(Log[1].find("none.map"), std::string::npos) << Log[1];
    EXPECT_EQ(X.FailuresLogged, 2);
}

} // namespace
} // namespace protocol::test
