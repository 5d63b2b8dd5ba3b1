// Each fault switch does what it says. Timing faults are checked only from below (the device waits at least
// as long as asked), so a loaded machine cannot fail them.

#include "ClientPort.h"
#include "devsim/SimDevice.h"

#include <gtest/gtest.h>

namespace devsim {
namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;
using test::CrLf;
using test::TClientPort;

class FaultsTest : public ::testing::Test {
protected:
    void Arm(const TFaults& faults) {
        TState s;
        s.Identity = "Model A";
        s.EepromBytes = {{32, 'H'}, {33, 'i'}};
        Device = std::make_unique<TSimDevice>(s);
        Device->SetFaults(faults);
        Device->Start();
        Port = std::make_unique<TClientPort>(Device->PortPath());
    }
    // Sends a file transfer of `size` bytes and returns the checksum bytes the device answered.
    std::string Upload(long size) {
        Port->Send("AT+WRPAKET=" + std::to_string(size) + "\r\n");
        Port->ReadLines(2);
        Port->Read(1);
        std::string sums;
        for (long p = 0; p < size / 64; ++p) {
            Port->Send(std::string(64, static_cast<char>(p + 1)));
            sums += Port->Read(1);
        }
        Port->Send(std::string(static_cast<std::size_t>(64 - size % 64), '\0'));
        return sums;
    }
    long MsSince(test::TClock::time_point t) {
        return static_cast<long>(duration_cast<milliseconds>(test::TClock::now() - t).count());
    }
    std::unique_ptr<TSimDevice> Device;
    std::unique_ptr<TClientPort> Port;
};

TEST_F(FaultsTest, SilentAnswersNothingButHearsEverything) {
    TFaults f;
    f.Silent = true;
    Arm(f);
    Port->Send("ATI\r\nAT+RD_EEP=32,1\r\n+");
    EXPECT_EQ(Port->ReadFor(300), "");
    EXPECT_EQ(Device->Received(), "ATI\r\nAT+RD_EEP=32,1\r\n+");
}

TEST_F(FaultsTest, IdentityReplacesTheStatesIdentity) {
    TFaults f;
    f.Identity = "Model B 2.0";
    Arm(f);
    Port->Send("ATI\r\n");
    EXPECT_EQ(Port->ReadLines(3), CrLf({"ATI", "Model B 2.0", "OK"}));
    EXPECT_EQ(Device->State().Identity, "Model A");
}

struct TShortCase {
    const char* Prefix;
    std::string Send;
    std::string Answer; // everything the device sends, the last line missing
};

class ShortCommandTest : public FaultsTest, public ::testing::WithParamInterface<TShortCase> {};

TEST_P(ShortCommandTest, DropsTheLastLineOfMatchingCommandsOnly) {
    TFaults f;
    f.ShortCommand = GetParam().Prefix;
    Arm(f);
    Port->Send(GetParam().Send);
    EXPECT_EQ(Port->ReadFor(300), GetParam().Answer);
    Port->Send("AT+TIME?\r\n"); // does not match: whole
    EXPECT_EQ(Port->ReadLines(3), CrLf({"AT+TIME?", "26/12/24,12:00", "OK"}));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ShortCommandTest,
    ::testing::Values(TShortCase{"ATI", "ATI\r\n", CrLf({"ATI", "Model A"})},
                      TShortCase{"AT+RD_INT", "AT+RD_INT_EEP=16\r\n", CrLf({"AT+RD_INT_EEP=16", "", "0"})},
                      TShortCase{"AT+RD_EEP=", "AT+RD_EEP=32,2\r\n++", CrLf({"AT+RD_EEP=32,2"}) + "Hi"},
                      TShortCase{"AT+RD_EEP=", "AT+RD_EEP=32,1\r\n+", CrLf({"AT+RD_EEP=32,1"}) + "H\r\n"},
                      TShortCase{"AT+WR_EEP=", "AT+WR_EEP=32,1\r\nx", CrLf({"AT+WR_EEP=32,1"}) + "x\r\n"},
                      TShortCase{"AT+WRPAKET=", "AT+WRPAKET=0\r\n" + std::string(64, '\0'),
                                 CrLf({"AT+WRPAKET=0"}) + "\x06"}),
    [](const auto& info) { return test::CaseName(info.index, info.param.Prefix); });

TEST_F(FaultsTest, FirstByteDelayHoldsBackEveryCommandAnswer) {
    TFaults f;
    f.FirstByteDelayMs = 300;
    Arm(f);
    for (const char* cmd : {"ATI\r\n", "AT+WR_INT_EEP=16,1\r\n"}) {
        auto start = test::TClock::now();
        Port->Send(cmd);
        EXPECT_EQ(Port->Read(1), "A");
        EXPECT_GE(MsSince(start), 295) << cmd;
        Port->ReadLines(3);
    }
}

TEST_F(FaultsTest, InterByteDelaySpacesTheBytesOfAnAnswer) {
    TFaults f;
    f.InterByteDelayMs = 40;
    Arm(f);
    // Timed from the command, which the first byte cannot precede: a reader held up on a loaded machine
    // sees the first byte late, but never the last one early.
    const auto sent = test::TClock::now();
    Port->Send("ATI\r\n");
    EXPECT_EQ(Port->ReadLines(3), "ATI\r\nModel A\r\nOK\r\n");
    // 17 bytes after the first, each at least 40 ms after the one before.
    EXPECT_GE(MsSince(sent), 17 * 40);
}

TEST_F(FaultsTest, BadChecksumPacketSpoilsOnlyThatPacket) {
    TFaults f;
    f.BadChecksumPacket = 2;
    Arm(f);
    std::string sums = Upload(192);
    ASSERT_EQ(sums.size(), 3u);
    // Each packet holds 64 equal bytes: their XOR is 0.
    EXPECT_EQ(sums[0], '\0');
    EXPECT_NE(sums[1], '\0');
    EXPECT_EQ(sums[2], '\0');
    EXPECT_EQ(Device->State().Files.at(0).size(), 192u) << "the file is stored all the same";
}

TEST_F(FaultsTest, NoEchoStoresTheBytesWithoutEchoingThem) {
    TFaults f;
    f.NoEcho = true;
    Arm(f);
    Port->Send("AT+WR_EEP=40,3\r\n");
    EXPECT_EQ(Port->ReadLines(1), "AT+WR_EEP=40,3\r\n");
    Port->Send("x");
    EXPECT_EQ(Port->ReadFor(150), "");
    Port->Send("yz");
    EXPECT_EQ(Port->ReadLines(2), CrLf({"", "OK"}));
    TState s = Device->State();
    EXPECT_EQ(s.EepromBytes.at(40), 'x');
    EXPECT_EQ(s.EepromBytes.at(42), 'z');
}

struct THangCase {
    long AfterBytes;
    std::string Expected; // what the tool gets before the line goes
};

class HangUpTest : public FaultsTest, public ::testing::WithParamInterface<THangCase> {};

TEST_P(HangUpTest, ClosesTheLineAfterTheCountedBytesOfATransfer) {
    TFaults f;
    f.HangUpAfterBytes = GetParam().AfterBytes;
    Arm(f);
    Port->Send("ATI\r\n"); // another command: served as usual
    EXPECT_EQ(Port->ReadLines(3), CrLf({"ATI", "Model A", "OK"}));
    // "AT+WRPAKET=128\r\n" is 16 bytes, then two packets of 64.
    Port->Send("AT+WRPAKET=128\r\n");
    std::string got = Port->ReadLinesThen(2, 1);
    for (int p = 0; p < 2 && !Port->HungUp; ++p) {
        Port->Send(std::string(64, 'a'));
        got += Port->Read(1);
    }
    got += Port->ReadFor(200);
    EXPECT_EQ(got, GetParam().Expected);
    EXPECT_TRUE(Port->HungUp);
    EXPECT_TRUE(Device->HungUp());
}

INSTANTIATE_TEST_SUITE_P(Counts, HangUpTest,
                         ::testing::Values(THangCase{0, ""}, THangCase{10, ""}, THangCase{16, ""},
                                           THangCase{17, CrLf({"AT+WRPAKET=128", "OK"}) + "\x06"},
                                           THangCase{16 + 64, CrLf({"AT+WRPAKET=128", "OK"}) + "\x06"},
                                           THangCase{16 + 65, CrLf({"AT+WRPAKET=128", "OK"}) + "\x06" +
                                                                  std::string(1, '\0')}),
                         [](const auto& info) { return "After" + std::to_string(info.param.AfterBytes); });

TEST_F(FaultsTest, GarbageComesBeforeEveryCommandAnswerOnly) {
    TFaults f;
    f.Garbage = std::string("#\r\0!", 4);
    Arm(f);
    Port->Send("ATI\r\n");
    EXPECT_EQ(Port->ReadLines(3), f.Garbage + CrLf({"ATI", "Model A", "OK"}));
    Port->Send("AT+RD_EEP=32,2\r\n++");
    EXPECT_EQ(Port->ReadLines(2), f.Garbage + CrLf({"AT+RD_EEP=32,2"}) + "HiOK\r\n");
}

TEST_F(FaultsTest, LatencyDelaysEveryAnswerEvenEchoBytes) {
    TFaults f;
    f.LatencyMs = 120;
    Arm(f);
    auto start = test::TClock::now();
    Port->Send("AT+WR_EEP=40,1\r\n");
    EXPECT_EQ(Port->ReadLines(1), "AT+WR_EEP=40,1\r\n");
    EXPECT_GE(MsSince(start), 115);
    start = test::TClock::now();
    Port->Send("q");
    EXPECT_EQ(Port->Read(1), "q");
    EXPECT_GE(MsSince(start), 115);
}

TEST_F(FaultsTest, NewFaultsTakeEffectAtTheNextCommand) {
    Arm(TFaults{});
    Port->Send("ATI\r\n");
    EXPECT_EQ(Port->ReadLines(3), CrLf({"ATI", "Model A", "OK"}));
    TFaults f;
    f.Identity = "Other";
    Device->SetFaults(f);
    Port->Send("ATI\r\n");
    EXPECT_EQ(Port->ReadLines(3), CrLf({"ATI", "Other", "OK"}));
    Device->SetFaults(TFaults{});
    Port->Send("ATI\r\n");
    EXPECT_EQ(Port->ReadLines(3), CrLf({"ATI", "Model A", "OK"}));
}

} // namespace
} // namespace devsim
