// "Upload FILES" and UploadFile against the simulated device.

#include "DeviceFixture.h"
#include "protocol/LineStack.h"

#include <sys/stat.h>

namespace protocol::test {
namespace {

using model::TUFile;

class Files : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        Loaded();
    }
    static std::string Pad(std::size_t n) { return std::string(kPacketSize - n % kPacketSize, '\0'); }
};

TEST_F(Files, PacketsOffsetsAndCuts) {
    struct Case {
        std::size_t size;
        const char* offset;
        const char* maxLen;
        std::size_t first, count; // the bytes of the file that go out
    };
    for (const Case& c :
         {Case{100, "0", "1000", 0, 100}, Case{128, "0", "1000", 0, 128}, Case{44, "44", "1000", 44, 0},
          Case{1000, "44", "500", 44, 500}, Case{64, "0", "64", 0, 64}, Case{100, "+0", "10", 0, 10},
          Case{1, "0", "0", 0, 0}}) {
        Log.clear();
        ClearReceived();
        const std::string bytes = Counting(c.size, 7);
        const std::string path = WriteFile("f.wav", bytes);
        UploadFile(X, TUFile{"F", "WAV", c.offset, c.maxLen, "", path, "4096"});
        const std::string sent = bytes.substr(c.first, c.count);
        EXPECT_EQ(Log, std::vector<std::string>{"File [f.wav] uploaded."}) << c.size << " " << c.offset;
        EXPECT_EQ(Sim.Received(),
                  "AT+ADR=4096\r\nAT+WRPAKET=" + std::to_string(c.count) + "\r\n" + sent + Pad(c.count))
            << c.size << " " << c.offset << " " << c.maxLen;
        EXPECT_EQ(Sim.State().Files.at(4096), sent) << c.size << " " << c.offset;
        EXPECT_FALSE(Port.Connected());
    }
    EXPECT_EQ(X.FailuresLogged, 0);
}

TEST_F(Files, CountsThatCannotBeSentSendNothing) {
    struct Case {
        const char* offset;
        const char* maxLen;
        std::string address, message;
    };
    for (const Case& c :
         {Case{"45", "1000", "1", "File [f.wav]: Offset 45 is beyond its end (44 bytes), nothing sent!"},
          Case{"-1", "1000", "1", "File [f.wav]: Offset -1 is negative, nothing sent!"},
          Case{"0", "-1", "1", "File [f.wav]: MaxLen -1 is negative, nothing sent!"},
          Case{"abc", "1000", "1", "'abc' is not a valid integer value"},
          Case{"0", "1e3", "1", "'1e3' is not a valid integer value"},
          Case{"0", "1000", "1\r\nAT+ADR=2",
               "Address '1\\r\\nAT+ADR=2' holds a line break: command not sent!"}}) {
        Log.clear();
        X.FailuresLogged = 0;
        const std::string path = WriteFile("f.wav", Counting(44));
        UploadFile(X, TUFile{"F", "WAV", c.offset, c.maxLen, "", path, c.address});
        EXPECT_EQ(Log, std::vector<std::string>{c.message});
        EXPECT_EQ(X.FailuresLogged, 1);
        EXPECT_EQ(Sim.Received(), "");
        EXPECT_FALSE(Port.Connected());
    }
}

TEST_F(Files, EntriesInListOrderWithMissingFiles) {
    const std::string good = WriteFile("good.wav", Counting(10));
    ::chmod(good.c_str(), 0444); // only read: it can be uploaded all the same
    const std::string missing = Dir + "/missing.wav";
    Session.AppendFile(TUFile{"A", "WAV", "0", "100", "", "", "1"});
    Session.AppendFile(TUFile{"B", "WAV", "0", "100", "", missing, "2"});
    Session.AppendFile(TUFile{"C", "WAV", "0", "100", "", good, "3"});
    UploadFILES(X);
    EXPECT_EQ(Log, (std::vector<std::string>{"Uploading FILES ...", "ERR: File not define...",
                                             "ERR: File " + missing + " not found...",
                                             "Uploading " + good + " ...", "File [good.wav] uploaded."}));
    EXPECT_EQ(X.FailuresLogged, 2);
    EXPECT_EQ(Sim.Received(), "ATI\r\nAT+ADR=3\r\nAT+WRPAKET=10\r\n" + Counting(10) + Pad(10));
    EXPECT_EQ(Sim.State().Files.at(3), Counting(10));
}

TEST_F(Files, WrongChecksumIsLoggedAndTheUploadGoesOn) {
    devsim::TFaults bad;
    bad.BadChecksumPacket = 2;
    Faults(bad);
    const std::string bytes = Counting(192, 3);
    unsigned char xorOfSecond = 0;
    for (std::size_t k = 64; k < 128; ++k)
        xorOfSecond ^= static_cast<unsigned char>(bytes[k]);
    UploadFile(X, TUFile{"F", "WAV", "0", "1000", "", WriteFile("f.wav", bytes), "9"});
    ASSERT_EQ(Log.size(), 2u);
    const std::string head = "Packet [2] checksum error:" + std::to_string(xorOfSecond) + "<>";
    EXPECT_EQ(Log[0].substr(0, head.size()), head) << Log[0];
    const std::string device = Log[0].substr(head.size());
    EXPECT_NE(device, std::to_string(xorOfSecond));
    EXPECT_EQ(device.find_first_not_of("0123456789"), std::string::npos) << device;
    EXPECT_EQ(Log[1], "File [f.wav] uploaded.");
    EXPECT_EQ(X.FailuresLogged, 1);
    EXPECT_EQ(Sim.Received().size(), std::string("AT+ADR=9\r\nAT+WRPAKET=192\r\n").size() + 192 + 64);
    EXPECT_EQ(Sim.State().Files.at(9), bytes);
}

TEST_F(Files, FailureInTheSecondOfThreeFiles) {
    const std::string a = WriteFile("a.wav", Counting(70, 1));
    const std::string b = WriteFile("b.wav", Counting(70, 2));
    const std::string c = WriteFile("c.wav", Counting(70, 3));
    Session.AppendFile(TUFile{"A", "WAV", "0", "100", "", a, "1"});
    Session.AppendFile(TUFile{"B", "WAV", "x", "100", "", b, "2"});
    Session.AppendFile(TUFile{"C", "WAV", "0", "100", "", c, "3"});
    UploadFILES(X);
    EXPECT_EQ(Log, (std::vector<std::string>{"Uploading FILES ...", "Uploading " + a + " ...",
                                             "File [a.wav] uploaded.", "Uploading " + b + " ...",
                                             "'x' is not a valid integer value", "Uploading " + c + " ...",
                                             "File [c.wav] uploaded."}));
    const devsim::TState state = Sim.State();
    EXPECT_EQ(state.Files.at(1), Counting(70, 1));
    EXPECT_EQ(state.Files.count(2), 0u);
    EXPECT_EQ(state.Files.at(3), Counting(70, 3));
    EXPECT_FALSE(Port.Connected());
}

TEST_F(Files, AMadeExchangeNeedsNoWaitHook) {
    // Made by MakeExchange without a WaitInput: the checksum waits use the port's own wake-on-input wait.
    std::vector<std::string> log;
    int answerSteps = 0;
    TLineStack stack(Port, nullptr);
    TExchange x = MakeExchange({.Session = Session,
                                .Stack = stack,
                                .Log = [&log](const std::string& l) { log.push_back(l); },
                                .Sleep =
                                    [&answerSteps](int ms) {
                                        answerSteps += ms == kAnswerStepMs;
                                        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                                    }});
    UploadFile(x, TUFile{"F", "WAV", "0", "1000", "", WriteFile("f.wav", Counting(30 * 64)), "5"});
    EXPECT_EQ(log, std::vector<std::string>{"File [f.wav] uploaded."});
    // The line reads of the two command answers may sleep a step or two; the 30 checksums, which would each
    // cost a step if they were slept for, never do.
    EXPECT_LT(answerSteps, 15);
}

TEST_F(Files, HangUpInTheMiddleOfAFile) {
    devsim::TFaults hangUp;
    hangUp.HangUpAfterBytes = 16 + 100; // "AT+WRPAKET=200\r\n", then 100 data bytes
    hangUp.HangUpCommand = "AT+WRPAKET=";
    Faults(hangUp);
    const std::string path = WriteFile("f.wav", Counting(200));
    Session.AppendFile(TUFile{"F", "WAV", "0", "1000", "", path, "5"});
    UploadFILES(X);
    ASSERT_EQ(Log.size(), 3u);
    EXPECT_EQ(Log[0], "Uploading FILES ...");
    EXPECT_EQ(Log[1], "Uploading " + path + " ...");
    EXPECT_NE(Log[2], "File [f.wav] uploaded.");
    EXPECT_EQ(X.FailuresLogged, 1);
    EXPECT_TRUE(Sim.HungUp());
    EXPECT_FALSE(Port.Connected());
}

} // namespace
} // namespace protocol::test
