// "Verify with Device" with the real port against the simulated device.

#include "DeviceFixture.h"
#include "model/Image.h"
#include "protocol/Verify.h"
#include "tests/support/MapBuilder.h"

namespace protocol::test {
namespace {

using Lines = std::vector<std::string>;
using namespace std::string_literals;

// The sample map with a raw byte and a string type in the EEPROM, a number type and a long text in the
// FLASH.
const std::string kMap = testsupport::SampleMap()
                             .Eeprom("Code|60|b|1||Raw byte")
                             .Eeprom("Odd|50|s|4||a string type in the EEPROM")
                             .Flash("Other|5|c|3||not a string")
                             .Flash("Banner|16|s|32||Idle text")
                             .Text();

// Code 300 goes out as its low byte, 44; Odd (EEPROM "s") and Other (FLASH "c") are never sent.
const char* const kImage = "TEQ DEVICE IMAGE FILE\r\n"
                           "unit.map\r\n"
                           "12\r\n"
                           "German\r\n1\r\n"
                           "Hello\r\n"
                           "300\r\n"
                           "odd\r\n"
                           "Chimes\r\n2\r\n"
                           "abc\r\n"
                           "Good day\r\n"
                           "\r\n";

// What the read sequences of Get from Device send for kMap.
const std::string kReadCommands = "ATI\r\n"
                                  "AT+RD_INT_EEP=16\r\n"
                                  "AT+RD_EEP=20,1\r\n+"
                                  "AT+RD_EEP=32,16\r\n" +
                                  std::string(16, '+') +
                                  "AT+RD_EEP=60,1\r\n+"
                                  "AT+RD_STR_AT=0\r\n"
                                  "AT+RD_STR_AT=16\r\n";

// The line between the protocol and the settled real port: records how the port is handled, and can make
// the device fall silent from a given command on (the faults are set before the command is written, so the
// device never answers it).
class TTracedLine : public serial::TComLine {
public:
    TTracedLine(serial::TComLine& line, devsim::TSimDevice& sim) : Line_(line), Sim_(sim) {}
    Lines Trace;
    std::string SilentFrom;

    void OpenLine() override {
        Trace.push_back("open");
        Line_.OpenLine();
    }
    void CloseLine() override {
        Trace.push_back("close");
        Line_.CloseLine();
    }
    bool Connected() const override { return Line_.Connected(); }
    int SendBytes(const void* buffer, int count) override {
        Trace.push_back("bytes " + std::to_string(count));
        return Line_.SendBytes(buffer, count);
    }
    int SendText(const std::string& text) override {
        if (!SilentFrom.empty() && text.rfind(SilentFrom, 0) == 0) {
            devsim::TFaults silent;
            silent.Silent = true;
            Sim_.SetFaults(silent);
        }
        Trace.push_back("send " + text);
        return Line_.SendText(text);
    }
    int ReceiveBytes(void* buffer, int count) override { return Line_.ReceiveBytes(buffer, count); }
    int ReceiveText(std::string& text, int count) override { return Line_.ReceiveText(text, count); }
    int WaitingCount() override { return Line_.WaitingCount(); }
    void PurgeBuffers(bool input, bool output) override {
        Trace.push_back(std::string("purge") + (input ? " in" : "") + (output ? " out" : ""));
        Line_.PurgeBuffers(input, output);
    }

private:
    serial::TComLine& Line_;
    devsim::TSimDevice& Sim_;
};

// What a verify must leave as it found it.
struct TSessionSnapshot {
    std::vector<std::string> Values, Texts;
    std::string ImageName, DeviceName, MapFile;

    explicit TSessionSnapshot(const model::TSession& s)
        : ImageName(s.ImageName), DeviceName(s.Device.Name), MapFile(s.Device.MapFile) {
        for (const auto& p : s.Eeprom)
            Values.push_back(p.Value);
        for (const auto& p : s.Flash)
            Values.push_back(p.Value);
        for (const auto* page : {&s.EepromPage, &s.FlashPage, &s.FilesPage})
            for (std::size_t k = 0; k < page->Count(); ++k)
                Texts.push_back(page->Row(k).Name + "=" + page->Row(k).Text);
    }
    bool operator==(const TSessionSnapshot&) const = default;
};

class Verify : public DeviceTest {
protected:
    TTracedLine Traced{Line, Sim};
    TExchange V{Session, Traced, [this](const std::string& line) { Log.push_back(line); },
                [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }};
    std::string MapPath, ImagePath;

    void SetUp() override {
        DeviceTest::SetUp();
        V.WaitInput = PortInputWait(Port);
        std::filesystem::create_directories(Dir + "/Device");
        std::filesystem::create_directories(Dir + "/Binimg");
        MapPath = WriteFile("Device/unit.map", kMap);
        ImagePath = WriteFile("Binimg/unit.bin", kImage);
        Session.SetAppDir(Dir);
        ASSERT_EQ(model::ReadImage(Session, ImagePath, [](const std::string&) {}),
                  model::TReadResult::Loaded);
    }
    // Writes the image's set into the device, then starts every record afresh.
    void UploadSet() {
        UploadEEPROM(V);
        UploadFLASH(V);
        ASSERT_EQ(V.FailuresLogged, 0) << ::testing::PrintToString(Log);
        Fresh();
    }
    void Fresh() {
        Log.clear();
        Traced.Trace.clear();
        V.FailuresLogged = 0;
        ClearReceived();
    }
};

TEST_F(Verify, AnUploadedSetMatchesInFull) {
    UploadSet();
    const TSessionSnapshot before(Session);
    const TVerifyResult result = VerifyWithDevice(V);
    EXPECT_EQ(Log, (Lines{"Verifying ...", "Verify: 6 parameters match, 0 differ."}));
    EXPECT_TRUE(result.Completed);
    EXPECT_EQ(result.Matched, 6);
    EXPECT_EQ(result.Differ, 0);
    EXPECT_EQ(V.FailuresLogged, 0);
    EXPECT_EQ(Sim.Received(), kReadCommands);
    EXPECT_EQ(TSessionSnapshot(Session), before);
    EXPECT_FALSE(Port.Connected());
}

TEST_F(Verify, ReadsWithTheSequencesAndPortHandlingOfGetFromDevice) {
    UploadSet();
    model::TSession other;
    TExchange get{other, Traced, [](const std::string&) {}, V.Sleep};
    get.WaitInput = V.WaitInput;
    ASSERT_EQ(GetFromDevice(get, MapPath), TGetResult::Loaded);
    const Lines getTrace = Traced.Trace;
    const std::string getReceived = Sim.Received();
    Fresh();

    VerifyWithDevice(V);
    // Get from Device also opens the port for the two skipped types, without a command.
    Lines expected;
    for (std::size_t k = 0; k < getTrace.size(); ++k) {
        const bool skipped = k + 2 < getTrace.size() && getTrace[k] == "open" &&
                             getTrace[k + 1] == "purge in out" && getTrace[k + 2] == "close";
        if (skipped)
            k += 2;
        else
            expected.push_back(getTrace[k]);
    }
    EXPECT_EQ(expected.size() + 6, getTrace.size());
    EXPECT_EQ(Traced.Trace, expected);
    EXPECT_EQ(Sim.Received(), getReceived);
    EXPECT_EQ(getReceived, kReadCommands);
}

TEST_F(Verify, ChangesBehindTheToolsBackAreNamedOneLineEach) {
    UploadSet();
    devsim::TState state = Sim.State();
    state.EepromInts[16] = "7";   // "i"
    state.EepromBytes[20] = 0;    // "b" with a table: English
    state.EepromBytes[34] = 0x01; // "c": "He" 0x01 "lo"
    state.FlashStrings[0] = "9";  // "s" with a table that has no row 9
    Sim.SetState(state);
    const TSessionSnapshot before(Session);

    const TVerifyResult result = VerifyWithDevice(V);
    EXPECT_EQ(Log, (Lines{"Verifying ...", "Verify: Volume: device 7, set 12",
                          "Verify: Language: device English, set German",
                          "Verify: Greeting: device He\\x01lo, set Hello",
                          "Verify: Melody#1: device 9 [Value not recognized!], set Chimes",
                          "Verify: 2 parameters match, 4 differ."}));
    EXPECT_TRUE(result.Completed);
    EXPECT_EQ(result.Differ, 4);
    EXPECT_EQ(V.FailuresLogged, 4);
    EXPECT_EQ(Sim.Received(), kReadCommands);
    // Nothing that was read replaced a value or a display text.
    EXPECT_EQ(TSessionSnapshot(Session), before);
    EXPECT_EQ(Session.EepromPage.GetText("Greeting"), "Hello");
    EXPECT_FALSE(Port.Connected());
}

TEST_F(Verify, ADeviceThatStopsAnsweringCountsEveryFailedReadApart) {
    UploadSet();
    devsim::TState state = Sim.State();
    state.EepromInts[16] = "7"; // Volume, read before the device falls silent
    Sim.SetState(state);
    const TSessionSnapshot before(Session);
    Traced.SilentFrom = "AT+RD_EEP=60"; // Code, the last EEPROM parameter read
    std::vector<std::string> causes;
    V.FailureLogged = [&causes](const std::exception& failure) { causes.push_back(failure.what()); };
    const TVerifyResult result = VerifyWithDevice(V);
    // Each failed read hands its own failure to the hook; a difference line has none behind it.
    EXPECT_EQ(causes, Lines(3, "Device communication error!"));
    // A failed EEPROM read logs "Error", a failed FLASH read its message; both FLASH reads are still tried.
    // A read that failed is no difference: it is counted on its own.
    EXPECT_EQ(Log, (Lines{"Verifying ...", "Verify: Volume: device 7, set 12", "Error",
                          "Device communication error!", "Device communication error!",
                          "Verify: 2 parameters match, 1 differ, 3 could not be read."}));
    EXPECT_TRUE(result.Completed);
    EXPECT_EQ(result.Matched, 2);
    EXPECT_EQ(result.Differ, 1);
    EXPECT_EQ(result.Unread, 3);
    EXPECT_EQ(V.FailuresLogged, 4);
    EXPECT_EQ(TSessionSnapshot(Session), before);
    EXPECT_EQ(Traced.Trace.back(), "close");
    EXPECT_FALSE(Port.Connected());
}

TEST_F(Verify, AWrongDeviceOrNoSetReadsNothing) {
    Faults([] {
        devsim::TFaults f;
        f.Identity = "X2";
        return f;
    }());
    const TVerifyResult wrong = VerifyWithDevice(V);
    EXPECT_EQ(Log, (Lines{"Verifying ...", "Connected device: X2. Incompatible MAP file!"}));
    EXPECT_FALSE(wrong.Completed);
    EXPECT_EQ(V.FailuresLogged, 1);
    EXPECT_EQ(Sim.Received(), "ATI\r\n");
    EXPECT_EQ(Session.ConnectedDevice, "X2");
    EXPECT_FALSE(Port.Connected());

    Fresh();
    Faults(devsim::TFaults{});
    Session.ImageName.clear();
    EXPECT_FALSE(VerifyWithDevice(V).Completed);
    EXPECT_TRUE(Log.empty());
    EXPECT_EQ(Sim.Received(), "");
    EXPECT_TRUE(Traced.Trace.empty());
}

TEST_F(Verify, OneListOnly) {
    UploadSet();
    Sim.SetState([&] {
        devsim::TState state = Sim.State();
        state.FlashStrings[16] = "Bad day";
        return state;
    }());
    const TVerifyResult eeprom = VerifyWithDevice(V, TVerifyScope::Eeprom);
    EXPECT_EQ(Log, (Lines{"Verifying ...", "Verify: 4 parameters match, 0 differ."}));
    EXPECT_EQ(eeprom.Matched, 4);
    EXPECT_EQ(Sim.Received().find("AT+RD_STR_AT="), std::string::npos);

    Fresh();
    VerifyWithDevice(V, TVerifyScope::Flash);
    EXPECT_EQ(Log, (Lines{"Verifying ...", "Verify: Banner: device Bad day, set Good day",
                          "Verify: 1 parameters match, 1 differ."}));
    EXPECT_EQ(Sim.Received(), "ATI\r\nAT+RD_STR_AT=0\r\nAT+RD_STR_AT=16\r\n");
}

// A map of its own for the forms of a difference line that the plain texts do not reach.
TEST_F(Verify, SameLabelsAndRefusedTextsShowTheirValues) {
    WriteFile("Device/forms.map", testsupport::TMapBuilder("X1", "1", "1", "forms")
                                      .Eeprom("Mode|1|i|99|T|two rows share a label")
                                      .Eeprom("Raw|2|b|1||")
                                      .Eeprom("Word|4|c|4|T|")
                                      .Table("Mode", {"Off|0", "Off|00"})
                                      .Table("Word", {"Yes|Y"})
                                      .Text());
    const std::string image =
        WriteFile("Binimg/forms.bin", testsupport::ImageText("forms.map", {"Off", "00", "abc", "Yes", "Y"}));
    ASSERT_EQ(model::ReadImage(Session, image, [](const std::string&) {}), model::TReadResult::Loaded);
    devsim::TState state = Sim.State();
    state.EepromInts[1] = "0";
    state.EepromBytes[2] = 5;
    state.EepromBytes[4] = 'Y'; // the table's value with its padding: a match
    Sim.SetState(state);
    Fresh();

    VerifyWithDevice(V);
    EXPECT_EQ(Log, (Lines{"Verifying ...", "Verify: Mode: device 0, set 00", "Verify: Raw: device 5, set abc",
                          "Verify: 1 parameters match, 2 differ."}));
    EXPECT_EQ(V.FailuresLogged, 2);
}

TEST_F(Verify, ATableThatCannotBeReadStopsAtTheFirstDifference) {
    WriteFile("Device/notable.map", "TEQ DEVICE MAP FILE\r\nX1\r\n1\r\n1\r\nno table\r\n"
                                    "<EEPROM>\r\nChoice#1|8|b|1|M|\r\nLevel|9|i|9||\r\n</EEPROM>\r\n"
                                    "<FLASH>\r\n</FLASH>\r\n<FILES>\r\n</FILES>\r\n");
    const std::string image =
        WriteFile("Binimg/notable.bin", "TEQ DEVICE IMAGE FILE\r\nnotable.map\r\nOne\r\n1\r\n3\r\n");
    ASSERT_EQ(model::ReadImage(Session, image, [](const std::string&) {}), model::TReadResult::Loaded);
    devsim::TState state = Sim.State();
    state.EepromBytes[8] = 1;
    state.EepromInts[9] = "3";
    Sim.SetState(state);
    Fresh();

    // A match needs no label.
    VerifyWithDevice(V);
    EXPECT_EQ(Log, (Lines{"Verifying ...", "Verify: 2 parameters match, 0 differ."}));

    Fresh();
    state.EepromBytes[8] = 2;
    Sim.SetState(state);
    const TVerifyResult result = VerifyWithDevice(V);
    EXPECT_EQ(Log, (Lines{"Verifying ...", "MAP file invalid!"}));
    EXPECT_FALSE(result.Completed);
    EXPECT_EQ(V.FailuresLogged, 1);
    EXPECT_EQ(Sim.Received(), "ATI\r\nAT+RD_EEP=8,1\r\n+");
    EXPECT_FALSE(Port.Connected());
}

} // namespace
} // namespace protocol::test
