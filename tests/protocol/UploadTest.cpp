// "Upload EEPROM", "Upload FLASH" and "Upload ALL" against the simulated device.

#include "DeviceFixture.h"

namespace protocol::test {
namespace {

using model::TParam;

class Upload : public DeviceTest {
protected:
    void Eeprom(const TParam& param, const std::string& text) { Session.AppendEeprom(param, text); }
    void Flash(const TParam& param, const std::string& text) { Session.AppendFlash(param, text); }
};

TEST_F(Upload, NothingLoadedDoesNothing) {
    Eeprom(TParam{"Volume", "i", "31", "", "", "", "16"}, "5");
    UploadEEPROM(X);
    UploadFLASH(X);
    UploadFILES(X);
    UploadALL(X);
    EXPECT_TRUE(Log.empty());
    EXPECT_EQ(Sim.Received(), "");
    EXPECT_FALSE(Port.Connected());
}

TEST_F(Upload, EepromSendsEveryTypeAsItsCommand) {
    Loaded();
    Eeprom(TParam{"Volume", "i", "31", "", "", "", "16"}, "12");
    Eeprom(TParam{"Language", "b", "1", "T", "", "1", "20"}, "German");
    Eeprom(TParam{"Greeting", "c", "8", "", "", "stale", "32"}, "Hi");
    Eeprom(TParam{"Big", "b", "1", "", "", "", "41"}, "300");
    Eeprom(TParam{"Minus", "b", "1", "", "", "", "42"}, "-1");
    Eeprom(TParam{"Long", "c", "3", "", "", "", "44"}, "abcdef");
    Eeprom(TParam{"Odd", "s", "4", "", "", "", "50"}, "skipped");
    Eeprom(TParam{"Table", "i", "9", "M", "", "", "60"}, "7"); // empty Value: the display text goes
    UploadEEPROM(X);
    EXPECT_EQ(Log, (std::vector<std::string>{"Uploading EEPROM ...", "EEPROM uploaded."}));
    EXPECT_EQ(Sim.Received(), std::string("ATI\r\n"
                                          "AT+WR_INT_EEP=16,12\r\n"
                                          "AT+WR_EEP=20,1\r\n\x01"
                                          "AT+WR_EEP=32,8\r\nHi") +
                                  std::string(6, '\0') +
                                  "AT+WR_EEP=41,1\r\n,"
                                  "AT+WR_EEP=42,1\r\n\xff"
                                  "AT+WR_EEP=44,3\r\nabc"
                                  "AT+WR_INT_EEP=60,7\r\n");
    const devsim::TState state = Sim.State();
    EXPECT_EQ(state.EepromInts.at(16), "12");
    EXPECT_EQ(state.EepromBytes.at(20), 1);
    EXPECT_EQ(state.EepromBytes.at(32), 'H');
    EXPECT_EQ(state.EepromBytes.at(33), 'i');
    EXPECT_EQ(state.EepromBytes.at(39), 0);
    EXPECT_EQ(state.EepromBytes.at(41), 44);
    EXPECT_EQ(state.EepromBytes.at(42), 255);
    EXPECT_EQ(state.EepromBytes.count(47), 0u);
    EXPECT_EQ(state.EepromInts.at(60), "7");
    EXPECT_EQ(Session.ConnectedDevice, "X1");
    EXPECT_FALSE(Port.Connected());
}

TEST_F(Upload, EmptyListStillChecksTheDevice) {
    Loaded();
    UploadEEPROM(X);
    EXPECT_EQ(Log, (std::vector<std::string>{"Uploading EEPROM ...", "EEPROM uploaded."}));
    EXPECT_EQ(Sim.Received(), "ATI\r\n");
}

TEST_F(Upload, IntegerRangeStopsAfterEarlierEntriesWereSent) {
    for (const char* refused : {"101", "-1"}) {
        Session = model::TSession{};
        Loaded();
        Log.clear();
        ClearReceived();
        Sim.SetState(FreshState());
        Eeprom(TParam{"Low", "i", "100", "", "", "", "1"}, "0");
        Eeprom(TParam{"High", "i", "100", "", "", "", "2"}, "100");
        Eeprom(TParam{"Bad", "i", "100", "", "", "", "3"}, refused);
        Eeprom(TParam{"After", "i", "100", "", "", "", "4"}, "1");
        UploadEEPROM(X);
        EXPECT_EQ(Log, (std::vector<std::string>{"Uploading EEPROM ...", "Value out of range!"})) << refused;
        EXPECT_EQ(Sim.Received(), "ATI\r\nAT+WR_INT_EEP=1,0\r\nAT+WR_INT_EEP=2,100\r\n") << refused;
        const devsim::TState state = Sim.State();
        EXPECT_EQ(state.EepromInts.at(1), "0");
        EXPECT_EQ(state.EepromInts.at(2), "100");
        EXPECT_EQ(state.EepromInts.count(3), 0u);
        EXPECT_FALSE(Port.Connected());
    }
}

// Numbers from a map or an image are texts: leading zeros and a sign go out exactly as written where the text
// is sent, and count as the number they spell where it is converted.
TEST_F(Upload, ZeroPaddedAndSignedNumbersGoOutAsWritten) {
    Loaded();
    const std::string padded = "0000000000000000000000007";
    Eeprom(TParam{"Volume", "i", "031", "", "", "", "0016"}, "007");
    Eeprom(TParam{"Wide", "i", "00000000000000000000000031", "", "", "", "17"}, padded);
    Eeprom(TParam{"Top", "i", "+31", "", "", "", "18"}, "+31");
    Eeprom(TParam{"Byte", "b", "1", "", "", "", "00020"}, "+0300");
    Eeprom(TParam{"Text", "c", "003", "", "", "", "32"}, "abcdef");
    UploadEEPROM(X);
    EXPECT_EQ(Log, (std::vector<std::string>{"Uploading EEPROM ...", "EEPROM uploaded."}));
    EXPECT_EQ(Sim.Received(), "ATI\r\n"
                              "AT+WR_INT_EEP=0016,007\r\n"
                              "AT+WR_INT_EEP=17," +
                                  padded +
                                  "\r\n"
                                  "AT+WR_INT_EEP=18,+31\r\n"
                                  "AT+WR_EEP=00020,1\r\n,"
                                  "AT+WR_EEP=32,003\r\nabc");
    const devsim::TState state = Sim.State();
    EXPECT_EQ(state.EepromInts.at(16), "007");
    EXPECT_EQ(state.EepromInts.at(17), padded);
    EXPECT_EQ(state.EepromInts.at(18), "+31");
    EXPECT_EQ(state.EepromBytes.at(20), 44);
    EXPECT_EQ(state.EepromBytes.at(34), 'c');
    EXPECT_EQ(state.EepromBytes.count(35), 0u);
}

// A text of Length 0 or less sends no byte after its command; the answer lines are read as for any other.
TEST_F(Upload, TextOfLengthZeroOrLessSendsNoByte) {
    Loaded();
    Eeprom(TParam{"None", "c", "0", "", "", "", "32"}, "abc");
    Eeprom(TParam{"Minus", "c", "-1", "", "", "", "40"}, "abc");
    Eeprom(TParam{"After", "i", "31", "", "", "", "16"}, "5");
    UploadEEPROM(X);
    EXPECT_EQ(Log, (std::vector<std::string>{"Uploading EEPROM ...", "EEPROM uploaded."}));
    EXPECT_EQ(Sim.Received(), "ATI\r\nAT+WR_EEP=32,0\r\nAT+WR_EEP=40,-1\r\nAT+WR_INT_EEP=16,5\r\n");
    const devsim::TState state = Sim.State();
    EXPECT_EQ(state.EepromBytes.count(32), 0u);
    EXPECT_EQ(state.EepromBytes.count(40), 0u);
    EXPECT_EQ(state.EepromInts.at(16), "5");
}

TEST_F(Upload, ConversionFailuresNameTheText) {
    struct Case {
        TParam param;
        std::string text, message, sent;
    };
    for (const Case& c :
         {Case{TParam{"B", "b", "1", "T", "", "", "20"}, "German", "'' is not a valid integer value", ""},
          Case{TParam{"B", "b", "1", "", "", "", "20"}, "3.5", "'3.5' is not a valid integer value", ""},
          Case{TParam{"C", "c", "2x", "", "", "", "32"}, "ab", "'2x' is not a valid integer value", ""},
          Case{TParam{"I", "i", "1x", "", "", "", "16"}, "1", "'1x' is not a valid integer value", ""},
          Case{TParam{"I", "i", "100", "", "", "", "16"}, "2147483648",
               "'2147483648' is not a valid integer value", ""}}) {
        Session = model::TSession{};
        Loaded();
        Log.clear();
        // The same device throughout: a refused value sends nothing of its entry, so no write is left half
        // begun for the next case's identity query to finish.
        ClearReceived();
        Eeprom(c.param, c.text);
        UploadEEPROM(X);
        EXPECT_EQ(Log, (std::vector<std::string>{"Uploading EEPROM ...", c.message}));
        EXPECT_EQ(Sim.Received(), "ATI\r\n" + c.sent);
        EXPECT_EQ(Sim.State().EepromBytes.count(20), 0u) << "no stray byte written";
        EXPECT_EQ(X.FailuresLogged, 1);
        X.FailuresLogged = 0;
    }
}

TEST_F(Upload, LineBreakInACommandTextSendsNothingOfTheEntry) {
    struct Case {
        bool flash;
        TParam param;
        std::string text, message;
    };
    for (const Case& c : {Case{false, TParam{"I", "i", "100", "", "", "", "16\r\nAT+WR_INT_EEP=99"}, "1",
                               "Address '16\\r\\nAT+WR_INT_EEP=99' holds a line break: command not sent!"},
                          Case{true, TParam{"S", "s", "0", "", "", "", "7"}, "x\nAT+WR_STR_AT=8,y",
                               "Value 'x\\nAT+WR_STR_AT=8,y' holds a line break: command not sent!"},
                          Case{false, TParam{"C", "c", "2\n", "", "", "", "30"}, "ab",
                               "Length '2\\n' holds a line break: command not sent!"}}) {
        Session = model::TSession{};
        Loaded();
        Log.clear();
        ClearReceived();
        Sim.SetState(FreshState());
        if (c.flash) {
            Flash(TParam{"First", "s", "0", "", "", "", "6"}, "ok");
            Flash(c.param, c.text);
            UploadFLASH(X);
        } else {
            Eeprom(TParam{"First", "i", "100", "", "", "", "6"}, "5");
            Eeprom(c.param, c.text);
            UploadEEPROM(X);
        }
        EXPECT_EQ(Log, (std::vector<std::string>{c.flash ? "Uploading FLASH ..." : "Uploading EEPROM ...",
                                                 c.message}));
        EXPECT_EQ(Sim.Received(), c.flash ? "ATI\r\nAT+WR_STR_AT=6,ok\r\n" : "ATI\r\nAT+WR_INT_EEP=6,5\r\n");
        const devsim::TState state = Sim.State();
        EXPECT_EQ(state.EepromInts.count(99), 0u);
        EXPECT_EQ(state.FlashStrings.count(8), 0u);
        EXPECT_FALSE(Port.Connected());
    }
}

TEST_F(Upload, FlashSendsStringsAndSkipsOtherTypes) {
    Loaded();
    Flash(TParam{"Melody#1", "s", "0", "M", "", "2", "0"}, "Chimes");
    Flash(TParam{"Melody#2", "s", "0", "M", "", "", "1"}, "Bells"); // empty Value: the display text goes
    Flash(TParam{"Name", "s", "0", "", "", "stale", "2"}, "Front door, left");
    Flash(TParam{"Empty", "s", "0", "", "", "", "3"}, "");
    Flash(TParam{"Other", "c", "3", "", "", "", "4"}, "abc");
    UploadFLASH(X);
    EXPECT_EQ(Log, (std::vector<std::string>{"Uploading FLASH ...", "FLASH uploaded."}));
    EXPECT_EQ(Sim.Received(), "ATI\r\n"
                              "AT+WR_STR_AT=0,2\r\n"
                              "AT+WR_STR_AT=1,Bells\r\n"
                              "AT+WR_STR_AT=2,Front door, left\r\n"
                              "AT+WR_STR_AT=3,\r\n");
    const devsim::TState state = Sim.State();
    EXPECT_EQ(state.FlashStrings.at(0), "2");
    EXPECT_EQ(state.FlashStrings.at(1), "Bells");
    EXPECT_EQ(state.FlashStrings.at(2), "Front door, left");
    EXPECT_EQ(state.FlashStrings.at(3), "");
    EXPECT_FALSE(Port.Connected());
}

TEST_F(Upload, AllAgainstAWrongDeviceLogsTheMismatchThreeTimes) {
    Loaded("X2");
    Eeprom(TParam{"Volume", "i", "31", "", "", "", "16"}, "5");
    Flash(TParam{"Name", "s", "0", "", "", "", "2"}, "n");
    UploadALL(X);
    const std::string mismatch = "Connexted device: X1. Incompatible MAP file!";
    EXPECT_EQ(Log, (std::vector<std::string>{"Uploading EEPROM ...", mismatch, "Uploading FLASH ...",
                                             mismatch, "Uploading FILES ...", mismatch}));
    EXPECT_EQ(Sim.Received(), "ATI\r\nATI\r\nATI\r\n");
    EXPECT_EQ(X.FailuresLogged, 3);
    EXPECT_FALSE(Port.Connected());
}

TEST_F(Upload, SilentDeviceFailsTheCheckAndClosesThePort) {
    Loaded();
    devsim::TFaults silent;
    silent.Silent = true;
    Faults(silent);
    UploadFLASH(X);
    EXPECT_EQ(Log, (std::vector<std::string>{"Uploading FLASH ...", "Device communication error!"}));
    EXPECT_FALSE(Port.Connected());
}

TEST_F(Upload, MissingEchoFailsTheUpload) {
    Loaded();
    devsim::TFaults noEcho;
    noEcho.NoEcho = true;
    Faults(noEcho);
    Eeprom(TParam{"B", "b", "1", "", "", "", "20"}, "7");
    Eeprom(TParam{"After", "i", "100", "", "", "", "4"}, "1");
    UploadEEPROM(X);
    EXPECT_EQ(Log, (std::vector<std::string>{"Uploading EEPROM ...", "Device communication error!"}));
    EXPECT_EQ(Sim.Received(), "ATI\r\nAT+WR_EEP=20,1\r\n\x07");
    EXPECT_FALSE(Port.Connected());
}

} // namespace
} // namespace protocol::test
