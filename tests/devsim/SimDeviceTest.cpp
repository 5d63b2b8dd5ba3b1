#include "devsim/SimDevice.h"

#include "ClientPort.h"
#include "SampleState.h"

#include <gtest/gtest.h>

namespace devsim {
namespace {

using test::CrLf;
using test::SampleState;
using test::TClientPort;

// One device and one client port per test, so that tests may run side by side.
class SimDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        Device.Start();
        Port = std::make_unique<TClientPort>(Device.PortPath());
    }
    TSimDevice Device{SampleState()};
    std::unique_ptr<TClientPort> Port;
};

struct TAnswerCase {
    const char* Command;
    std::vector<std::string> Lines;
};

class AnswerTest : public SimDeviceTest, public ::testing::WithParamInterface<TAnswerCase> {};

TEST_P(AnswerTest, AnswersWithExactlyItsLines) {
    const TAnswerCase& c = GetParam();
    ASSERT_TRUE(Port->Send(std::string(c.Command) + "\r\n"));
    std::string expected;
    for (const auto& l : c.Lines)
        expected += l + "\r\n";
    EXPECT_EQ(Port->ReadLines(static_cast<int>(c.Lines.size())), expected);
    EXPECT_EQ(Port->ReadFor(100), "") << "nothing after the last line";
}

INSTANTIATE_TEST_SUITE_P(
    Commands, AnswerTest,
    ::testing::Values(TAnswerCase{"ATI", {"ATI", "Model A", "OK"}},
                      TAnswerCase{"AT+RD_INT_EEP=16", {"AT+RD_INT_EEP=16", "", "12", "OK"}},
                      TAnswerCase{"AT+RD_INT_EEP=99", {"AT+RD_INT_EEP=99", "", "0", "OK"}},
                      TAnswerCase{"AT+RD_STR_AT=0", {"AT+RD_STR_AT=0", "", "2", "", "OK"}},
                      TAnswerCase{"AT+RD_STR_AT=7", {"AT+RD_STR_AT=7", "", "", "", "OK"}},
                      TAnswerCase{"AT+TIME?", {"AT+TIME?", "10/01/01,09:05", "OK"}},
                      TAnswerCase{"AT+TIME=09/03/05,14:07", {"AT+TIME=09/03/05,14:07", "", "OK"}},
                      TAnswerCase{"AT+WR_INT_EEP=16,31", {"AT+WR_INT_EEP=16,31", "", "OK"}},
                      TAnswerCase{"AT+WR_STR_AT=1,x", {"AT+WR_STR_AT=1,x", "", "", "", "OK"}},
                      TAnswerCase{"AT+ADR=4096", {"AT+ADR=4096", "", "OK"}},
                      TAnswerCase{"AT+RD_EEP=20,0", {"AT+RD_EEP=20,0", "OK"}},
                      TAnswerCase{"AT+WR_EEP=20,0", {"AT+WR_EEP=20,0", "", "OK"}},
                      TAnswerCase{"AT+WRPAKET=-5", {"ERROR"}}, TAnswerCase{"AT+WR_INT_EEP=16,abc", {"ERROR"}},
                      TAnswerCase{"HELLO", {"ERROR"}}),
    [](const auto& info) { return test::CaseName(info.index, info.param.Command); });

TEST_F(SimDeviceTest, ReadSendsOneStoredBytePerPaceCharacter) {
    ASSERT_TRUE(Port->Send("AT+RD_EEP=32,3\r\n"));
    EXPECT_EQ(Port->ReadLines(1), "AT+RD_EEP=32,3\r\n");
    EXPECT_EQ(Port->ReadFor(100), "") << "no data before the first +";
    Port->Send("+");
    EXPECT_EQ(Port->Read(1), "H");
    Port->Send("+");
    EXPECT_EQ(Port->Read(1), "i");
    EXPECT_EQ(Port->ReadFor(100), "");
    Port->Send("+");
    EXPECT_EQ(Port->Read(1), std::string(1, '\0'));
    EXPECT_EQ(Port->ReadLines(1), "OK\r\n");
    EXPECT_EQ(Port->ReadFor(100), "");
}

TEST_F(SimDeviceTest, ReadOfOneByteEndsWithTwoLinesAndPaceCharactersMayComeAtOnce) {
    // The tool reads two lines after a one-byte read and one after a longer one.
    ASSERT_TRUE(Port->Send("AT+RD_EEP=20,1\r\n+"));
    EXPECT_EQ(Port->ReadLines(3), "AT+RD_EEP=20,1\r\n\x01\r\nOK\r\n");
    ASSERT_TRUE(Port->Send("AT+RD_EEP=32,4\r\n++++"));
    EXPECT_EQ(Port->ReadLines(2), std::string("AT+RD_EEP=32,4\r\nHi\0\0OK\r\n", 24));
}

TEST_F(SimDeviceTest, WriteEchoesEveryDataByteEvenLineEndsAndStoresThem) {
    ASSERT_TRUE(Port->Send("AT+WR_EEP=50,4\r\n"));
    EXPECT_EQ(Port->ReadLines(1), "AT+WR_EEP=50,4\r\n");
    const std::string data("\r\n\xff+", 4);
    for (char c : data) {
        Port->Send(std::string(1, c));
        EXPECT_EQ(Port->Read(1), std::string(1, c));
    }
    EXPECT_EQ(Port->ReadLines(2), CrLf({"", "OK"}));
    TState s = Device.State();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(s.EepromBytes.at(50 + i), static_cast<unsigned char>(data[i]));
}

struct TPacketCase {
    long Size;
    int Checksums;
};

class PacketTest : public SimDeviceTest, public ::testing::WithParamInterface<TPacketCase> {};

TEST_P(PacketTest, ChecksumsEveryWholePacketAndStoresTheFileWithoutPadding) {
    const TPacketCase& c = GetParam();
    std::string file;
    for (long i = 0; i < c.Size; ++i)
        file += static_cast<char>((i * 37 + 5) & 0xff);
    std::string padding(static_cast<std::size_t>(64 - c.Size % 64), '\0');

    Port->Send("AT+ADR=8192\r\n");
    Port->ReadLines(3);
    const std::string cmd = "AT+WRPAKET=" + std::to_string(c.Size) + "\r\n";
    Port->Send(cmd);
    EXPECT_EQ(Port->ReadLinesThen(2, 1), cmd + "OK\r\n\x06");

    std::string sums;
    for (long p = 0; p < c.Size / 64; ++p) {
        Port->Send(file.substr(static_cast<std::size_t>(p * 64), 64));
        sums += Port->Read(1);
    }
    Port->Send(file.substr(static_cast<std::size_t>(c.Size / 64 * 64)) + padding);
    ASSERT_EQ(static_cast<int>(sums.size()), c.Checksums);
    for (int p = 0; p < c.Checksums; ++p) {
        unsigned char x = 0;
        for (int i = 0; i < 64; ++i)
            x ^= static_cast<unsigned char>(file[static_cast<std::size_t>(p * 64 + i)]);
        EXPECT_EQ(static_cast<unsigned char>(sums[p]), x) << "packet " << p + 1;
    }
    EXPECT_EQ(Device.State().Files.at(8192), file);
    EXPECT_EQ(Port->ReadFor(100), "") << "no checksum for the last packet";
}

INSTANTIATE_TEST_SUITE_P(Sizes, PacketTest,
                         ::testing::Values(TPacketCase{0, 0}, TPacketCase{1, 0}, TPacketCase{63, 0},
                                           TPacketCase{64, 1}, TPacketCase{100, 1}, TPacketCase{128, 2},
                                           TPacketCase{1000, 15}),
                         [](const auto& info) { return "Size" + std::to_string(info.param.Size); });

TEST_F(SimDeviceTest, IgnoresBytesBetweenCommandsAndTakesALoneLineFeed) {
    ASSERT_TRUE(Port->Send(std::string("+\0\r\n\r\n+ATI\n", 12)));
    EXPECT_EQ(Port->ReadLines(3), CrLf({"ATI", "Model A", "OK"}));
    EXPECT_EQ(Port->ReadFor(100), "");
}

TEST_F(SimDeviceTest, AnotherCommandEndsAnUnfinishedRead) {
    ASSERT_TRUE(Port->Send("AT+RD_EEP=32,5\r\n+"));
    EXPECT_EQ(Port->ReadLinesThen(1, 1), "AT+RD_EEP=32,5\r\nH");
    ASSERT_TRUE(Port->Send("ATI\r\n"));
    EXPECT_EQ(Port->ReadLines(3), CrLf({"ATI", "Model A", "OK"}));
}

TEST_F(SimDeviceTest, AbandonsAStalledWriteWithoutStoringIt) {
    ASSERT_TRUE(Port->Send("AT+WR_EEP=60,4\r\nab"));
    EXPECT_EQ(Port->ReadLinesThen(1, 2), "AT+WR_EEP=60,4\r\nab");
    // Longer than the device's quiet bound for a transfer; the next bytes are a new command.
    std::this_thread::sleep_for(std::chrono::milliseconds(2600));
    ASSERT_TRUE(Port->Send("ATI\r\n"));
    EXPECT_EQ(Port->ReadLines(3), CrLf({"ATI", "Model A", "OK"}));
    EXPECT_EQ(Device.State().EepromBytes.count(60), 0u);
}

TEST_F(SimDeviceTest, AnswersAnOverlongLineWithOneErrorAndGoesOn) {
    ASSERT_TRUE(Port->Send("AT+WR_STR_AT=1," + std::string(70000, 'x') + "\r\nATI\r\n"));
    EXPECT_EQ(Port->ReadLines(4), CrLf({"ERROR", "ATI", "Model A", "OK"}));
    EXPECT_EQ(Device.State().FlashStrings.count(1), 0u);
}

TEST_F(SimDeviceTest, DumpsTheWholeStateAfterWrites) {
    Port->Send("AT+WR_EEP=40,2\r\n");
    Port->ReadLines(1);
    Port->Send("\x80");
    Port->Read(1);
    Port->Send("A");
    Port->Read(1);
    Port->ReadLines(2);
    for (const char* cmd : {"AT+WR_INT_EEP=16,-7\r\n", "AT+TIME=26/12/24,04:00\r\n", "AT+ADR=4096\r\n"}) {
        Port->Send(cmd);
        Port->ReadLines(3);
    }
    Port->Send("AT+WR_STR_AT=5,say \"hi\"\\\r\n");
    Port->ReadLines(5);
    Port->Send("AT+WRPAKET=2\r\n");
    Port->ReadLines(2);
    Port->Read(1);
    Port->Send(std::string("\x01\xfe", 2) + std::string(62, '\0'));

    EXPECT_EQ(Device.DumpState(), R"({
  "Identity": "Model A",
  "Clock": "26/12/24,04:00",
  "FileAddress": 4096,
  "EepromBytes": {
    "20": 1,
    "32": 72,
    "33": 105,
    "34": 0,
    "40": 128,
    "41": 65
  },
  "EepromInts": {
    "16": "-7"
  },
  "FlashStrings": {
    "0": "2",
    "5": "say \"hi\"\\"
  },
  "Files": {
    "4096": {"Size": 2, "Hex": "01fe"}
  }
}
)");
}

TEST(StateJsonTest, EscapesEveryByteToValidJson) {
    TState s;
    s.Identity = std::string("a\x01\x7f\xc3\xa9\"", 6);
    s.Clock = "";
    EXPECT_NE(StateToJson(s).find(R"("Identity": "a\u0001\u007f\u00c3\u00a9\"")"), std::string::npos);
    EXPECT_NE(StateToJson(s).find("\"EepromBytes\": {}"), std::string::npos);
}

TEST_F(SimDeviceTest, SurvivesAHundredOpenCloseCyclesOfThePort) {
    Port.reset();
    for (int i = 0; i < 100; ++i) {
        TClientPort port(Device.PortPath());
        ASSERT_TRUE(port.Send("ATI\r\n")) << "cycle " << i;
        ASSERT_EQ(port.ReadLines(3), CrLf({"ATI", "Model A", "OK"})) << "cycle " << i;
    }
    std::string all;
    for (int i = 0; i < 100; ++i)
        all += "ATI\r\n";
    EXPECT_EQ(Device.Received(), all);
}

TEST_F(SimDeviceTest, RecordsWhatItReceivedUntilCleared) {
    Port->Send("AT+RD_EEP=20,1\r\n+");
    Port->ReadLines(3);
    EXPECT_EQ(Device.Received(), "AT+RD_EEP=20,1\r\n+");
    Device.ClearReceived();
    Port->Send("ATI\r\n");
    Port->ReadLines(3);
    EXPECT_EQ(Device.Received(), "ATI\r\n");
}

TEST_F(SimDeviceTest, RestartsOnANewPortWithItsStateAndStopsCleanlyUnderAnOpenClient) {
    Port->Send("AT+WR_INT_EEP=16,30\r\n");
    Port->ReadLines(3);
    std::string oldPath = Device.PortPath();
    Device.Stop();
    EXPECT_EQ(Port->ReadFor(200), "");
    EXPECT_TRUE(Port->HungUp) << "the client sees the line go";
    Device.Stop(); // idempotent
    Port.reset();

    Device.Start();
    TClientPort again(Device.PortPath());
    again.Send("AT+RD_INT_EEP=16\r\n");
    EXPECT_EQ(again.ReadLines(4), CrLf({"AT+RD_INT_EEP=16", "", "30", "OK"}));
}

TEST(SimDeviceLifeTest, DestroysWhileTheToolWaitsInATransfer) {
    auto device = std::make_unique<TSimDevice>(SampleState());
    device->Start();
    TClientPort port(device->PortPath());
    port.Send("AT+WRPAKET=1000\r\n");
    EXPECT_EQ(port.ReadLinesThen(2, 1), "AT+WRPAKET=1000\r\nOK\r\n\x06");
    device.reset(); // must not wait for the packets
    port.ReadFor(200);
    EXPECT_TRUE(port.HungUp);
}

} // namespace
} // namespace devsim
