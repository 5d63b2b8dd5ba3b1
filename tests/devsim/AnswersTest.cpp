// The device logic without a line: each case feeds command lines and transfer bytes to AnswerLine and
// AnswerByte and checks every answer byte and the state they leave, as the device's answer table reads.

#include "devsim/Answers.h"

#include "SampleState.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace devsim {
namespace {

using namespace std::string_literals;
using test::SampleState;

struct TCase {
    const char* Name;
    std::vector<std::string> Inputs; // a command line while no transfer is open, else bytes of the transfer
    std::string Answer;              // every answer, concatenated
    std::function<void(TState&)> Change = [](TState&) {
    }; // applied to SampleState(): the state expected after
    std::function<void(TFaults&)> Fault = [](TFaults&) {};
};

std::string Zeros(std::size_t n) {
    return std::string(n, '\0');
}

TEST(DeviceAnswers, EveryCommandAnswersAndChangesTheStateAsTheTableSays) {
    const std::vector<TCase> cases = {
        {"identify", {"ATI"}, "ATI\r\nModel A\r\nOK\r\n"},
        {"identify as another model",
         {"ATI"},
         "ATI\r\nModel B\r\nOK\r\n",
         [](TState&) {},
         [](TFaults& f) { f.Identity = "Model B"; }},
        {"short identify",
         {"ATI"},
         "ATI\r\nModel A\r\n",
         [](TState&) {},
         [](TFaults& f) { f.ShortCommand = "AT"; }},
        {"stored integer", {"AT+RD_INT_EEP=16"}, "AT+RD_INT_EEP=16\r\n\r\n12\r\nOK\r\n"},
        {"unwritten integer", {"AT+RD_INT_EEP=99"}, "AT+RD_INT_EEP=99\r\n\r\n0\r\nOK\r\n"},
        {"stored string", {"AT+RD_STR_AT=0"}, "AT+RD_STR_AT=0\r\n\r\n2\r\n\r\nOK\r\n"},
        {"unwritten string", {"AT+RD_STR_AT=7"}, "AT+RD_STR_AT=7\r\n\r\n\r\n\r\nOK\r\n"},
        {"read clock", {"AT+TIME?"}, "AT+TIME?\r\n10/01/01,09:05\r\nOK\r\n"},
        {"set clock then read it",
         {"AT+TIME=09/03/05,14:07", "AT+TIME?"},
         "AT+TIME=09/03/05,14:07\r\n\r\nOK\r\nAT+TIME?\r\n09/03/05,14:07\r\nOK\r\n",
         [](TState& s) { s.Clock = "09/03/05,14:07"; }},
        {"read three bytes", {"AT+RD_EEP=32,3", "+++"}, "AT+RD_EEP=32,3\r\nHi"s + '\0' + "OK\r\n"},
        {"read one byte", {"AT+RD_EEP=20,1", "+"}, "AT+RD_EEP=20,1\r\n\x01\r\nOK\r\n"},
        {"read unwritten bytes", {"AT+RD_EEP=90,2", "++"}, "AT+RD_EEP=90,2\r\n" + Zeros(2) + "OK\r\n"},
        {"short read",
         {"AT+RD_EEP=20,1", "+"},
         "AT+RD_EEP=20,1\r\n\x01\r\n",
         [](TState&) {},
         [](TFaults& f) { f.ShortCommand = "AT+RD_EEP="; }},
        {"read of no bytes", {"AT+RD_EEP=20,0"}, "AT+RD_EEP=20,0\r\nOK\r\n"},
        {"write two bytes",
         {"AT+WR_EEP=40,2", "ab"},
         "AT+WR_EEP=40,2\r\nab\r\nOK\r\n",
         [](TState& s) { s.EepromBytes[40] = 'a', s.EepromBytes[41] = 'b'; }},
        {"write without echo",
         {"AT+WR_EEP=20,1", "z"},
         "AT+WR_EEP=20,1\r\n\r\nOK\r\n",
         [](TState& s) { s.EepromBytes[20] = 'z'; },
         [](TFaults& f) { f.NoEcho = true; }},
        {"write of no bytes", {"AT+WR_EEP=20,0"}, "AT+WR_EEP=20,0\r\n\r\nOK\r\n"},
        {"write integer",
         {"AT+WR_INT_EEP=16,-31"},
         "AT+WR_INT_EEP=16,-31\r\n\r\nOK\r\n",
         [](TState& s) { s.EepromInts[16] = "-31"; }},
        {"write integer that is none", {"AT+WR_INT_EEP=16,abc"}, "ERROR\r\n"},
        {"write string with a comma",
         {"AT+WR_STR_AT=1,x,y"},
         "AT+WR_STR_AT=1,x,y\r\n\r\n\r\n\r\nOK\r\n",
         [](TState& s) { s.FlashStrings[1] = "x,y"; }},
        {"file address",
         {"AT+ADR=4096"},
         "AT+ADR=4096\r\n\r\nOK\r\n",
         [](TState& s) { s.FileAddress = 4096; }},
        {"file of three bytes: one padded packet, no checksum",
         {"AT+ADR=8", "AT+WRPAKET=3", "abc" + Zeros(61)},
         "AT+ADR=8\r\n\r\nOK\r\nAT+WRPAKET=3\r\nOK\r\n\x06",
         [](TState& s) { s.FileAddress = 8, s.Files[8] = "abc"; }},
        {"file of 64 bytes: its checksum, then a whole packet of padding",
         {"AT+WRPAKET=64", std::string(63, 'a') + "b" + Zeros(64)},
         "AT+WRPAKET=64\r\nOK\r\n\x06"s + char('a' ^ 'b'),
         [](TState& s) { s.Files[0] = std::string(63, 'a') + "b"; }},
        {"wrong checksum for packet 1",
         {"AT+WRPAKET=64", std::string(64, 'a') + Zeros(64)},
         "AT+WRPAKET=64\r\nOK\r\n\x06"s + char(~0),
         [](TState& s) { s.Files[0] = std::string(64, 'a'); },
         [](TFaults& f) { f.BadChecksumPacket = 1; }},
        {"empty file: one packet of padding",
         {"AT+WRPAKET=0", Zeros(64)},
         "AT+WRPAKET=0\r\nOK\r\n\x06",
         [](TState& s) { s.Files[0] = ""; }},
        {"short packet command keeps its ready byte",
         {"AT+WRPAKET=0", Zeros(64)},
         "AT+WRPAKET=0\r\n\x06",
         [](TState& s) { s.Files[0] = ""; },
         [](TFaults& f) { f.ShortCommand = "AT+WRPAKET="; }},
        {"unknown command", {"HELLO"}, "ERROR\r\n"},
        {"short error line", {"HELLO"}, "", [](TState&) {}, [](TFaults& f) { f.ShortCommand = "HE"; }},
        {"out of range count", {"AT+RD_EEP=0,65537"}, "ERROR\r\n"},
    };
    for (const TCase& c : cases) {
        TState state = SampleState();
        TTransfer transfer;
        TFaults faults;
        c.Fault(faults);
        std::string answer;
        for (const std::string& input : c.Inputs) {
            if (transfer.Phase == TPhase::Line) {
                const TAnswer a = AnswerLine(state, transfer, faults, input);
                EXPECT_TRUE(a.CommandAnswer) << c.Name;
                answer += a.Bytes;
                continue;
            }
            for (char byte : input) {
                ASSERT_NE(transfer.Phase, TPhase::Line) << c.Name << ": the transfer ended early";
                const TAnswer a = AnswerByte(state, transfer, faults, static_cast<unsigned char>(byte));
                EXPECT_FALSE(a.CommandAnswer) << c.Name;
                EXPECT_TRUE(a.Taken) << c.Name;
                answer += a.Bytes;
            }
        }
        EXPECT_EQ(answer, c.Answer) << c.Name;
        EXPECT_EQ(transfer.Phase, TPhase::Line) << c.Name << ": the transfer is still open";
        TState expected = SampleState();
        c.Change(expected);
        EXPECT_EQ(StateToJson(state), StateToJson(expected)) << c.Name;
    }
}

TEST(DeviceAnswers, ATransferEndsOnAForeignByteOrStaysOpenWithoutStoring) {
    TState state = SampleState();
    TTransfer transfer;
    const TFaults faults;
    // A byte other than "+" during a read is not taken: the read is over and the byte starts a line.
    AnswerLine(state, transfer, faults, "AT+RD_EEP=32,3");
    EXPECT_EQ(AnswerByte(state, transfer, faults, '+').Bytes, "H");
    const TAnswer foreign = AnswerByte(state, transfer, faults, 'A');
    EXPECT_FALSE(foreign.Taken);
    EXPECT_EQ(foreign.Bytes, "");
    EXPECT_EQ(transfer.Phase, TPhase::Line);

    // A write stores nothing until its last byte.
    AnswerLine(state, transfer, faults, "AT+WR_EEP=40,2");
    EXPECT_EQ(AnswerByte(state, transfer, faults, 'a').Bytes, "a");
    EXPECT_EQ(transfer.Phase, TPhase::WriteData);
    EXPECT_EQ(state.EepromBytes.count(40), 0u);

    // A line too long is an error whatever it holds, and a new line starts afresh.
    EXPECT_EQ(AnswerLine(state, transfer, faults, "ATI", true).Bytes, "ERROR\r\n");
    EXPECT_EQ(transfer.Phase, TPhase::Line);
    EXPECT_EQ(StateToJson(state), StateToJson(SampleState()));
}

} // namespace
} // namespace devsim
