// The protocol's waits in virtual time: every sleep is counted, no test sleeps for real.

#include "FakeLine.h"
#include "protocol/Protocol.h"
#include "protocol/Verify.h"
#include "tests/support/TestFiles.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace protocol::test {
namespace {

class VirtualTime : public ::testing::Test {
protected:
    model::TSession Session;
    TFakeLine Line;
    std::vector<std::string> Log;
    TExchange X{Session, Line, [this](const std::string& l) { Log.push_back(l); },
                [this](int ms) { Line.Sleep(ms); }};

    void SetUp() override { Line.IsOpen = true; }
    static int Count(const std::vector<int>& sleeps, int ms) {
        int n = 0;
        for (int s : sleeps)
            n += s == ms;
        return n;
    }
    std::string FailureOf(const std::function<void()>& run) {
        try {
            run();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "(no failure)";
    }
};

// ---- CReadLn
// ---------------------------------------------------------------------------------------------------

TEST_F(VirtualTime, SilentLineFailsAfterQuietTimeExceedsLimit) {
    struct Case {
        int limit;
        std::size_t sleeps;
    };
    for (const Case& c : {Case{2000, 101}, Case{0, 1}, Case{20, 2}, Case{30, 2}, Case{-5, 0}}) {
        Line.Sleeps.clear();
        EXPECT_EQ(FailureOf([&] { CReadLn(X, c.limit); }), "Device communication error!") << c.limit;
        EXPECT_EQ(Line.Sleeps.size(), c.sleeps) << c.limit;
        EXPECT_EQ(Count(Line.Sleeps, 20), int(c.sleeps)) << c.limit;
    }
}

TEST_F(VirtualTime, LimitAppliesToEachByteNotToTheLine) {
    // Bytes first arrive `gap` ms after the read starts and then every `gap` ms. The quiet time starts again
    // at 0 after every byte; a byte that is readable when the quiet time first exceeds the limit still
    // counts, since the count is checked before the limit.
    struct Case {
        long gap;
        bool completes;
    };
    for (const Case& c :
         {Case{1900, true}, Case{2000, true}, Case{2020, true}, Case{2021, false}, Case{2100, false}}) {
        TFakeLine line;
        line.IsOpen = true;
        TExchange x{Session, line, [](const std::string&) {}, [&line](int ms) { line.Sleep(ms); }};
        line.Feed("OK\r\n", c.gap, c.gap);
        std::string got;
        std::string failure;
        try {
            got = CReadLn(x, 2000);
        } catch (const std::runtime_error& e) {
            failure = e.what();
        }
        if (c.completes) {
            EXPECT_EQ(got, "OK") << c.gap;
            EXPECT_EQ(line.Now, 4 * ((c.gap + 19) / 20 * 20)) << c.gap;
        } else {
            EXPECT_EQ(failure, "Device communication error!") << c.gap;
            EXPECT_EQ(line.Sleeps.size(), 101u) << c.gap;
        }
    }
}

TEST_F(VirtualTime, LineReadStepsEndOnTheByteButCountWhole) {
    // With a wake-on-input wait each step ends when the next byte is in, so the read takes the device's time,
    // not whole steps; the quiet time still counts 20 per step, so the limit and the number of steps before
    // the failure are those of a read that sleeps.
    struct Case {
        long first, gap; // the first byte `first` ms after the read starts, each further one `gap` later
        bool completes;
        long now;          // virtual time at the end
        std::size_t waits; // steps taken
    };
    for (const Case& c : {Case{1, 1, true, 4, 4}, Case{5, 0, true, 5, 1}, Case{45, 3, true, 54, 6},
                          Case{2010, 0, true, 2010, 101}, Case{2020, 0, true, 2020, 101},
                          Case{2021, 0, false, 2020, 101}, Case{0, 1990, true, 3 * 1990, 3 * 100}}) {
        TFakeLine line;
        line.IsOpen = true;
        TExchange x{Session, line, [](const std::string&) {}, [&line](int ms) { line.Sleep(ms); }};
        x.WaitInput = [&line](int ms) { line.WaitInput(ms); };
        line.Feed("OK\r\n", c.first, c.gap);
        const std::string failure = FailureOf([&] { EXPECT_EQ(CReadLn(x, 2000), "OK"); });
        EXPECT_EQ(failure, c.completes ? "(no failure)" : "Device communication error!") << c.first;
        EXPECT_EQ(line.Now, c.now) << c.first;
        EXPECT_EQ(line.Waits.size(), c.waits) << c.first;
        EXPECT_EQ(Count(line.Waits, 20), int(c.waits)) << c.first;
        EXPECT_TRUE(line.Sleeps.empty()) << c.first;
    }
}

TEST_F(VirtualTime, LineFramingKeepsBytesBeforeTheFirstCr) {
    struct Case {
        std::string wire, line, left;
    };
    for (const Case& c :
         {Case{"AB\rCD\r\n", "AB", ""}, Case{"OK\n\r\n", "OK\n", ""}, Case{"OK\rx\r\n", "OK", ""},
          Case{"\r\n", "", ""}, Case{"one\r\ntwo\r\n", "one", "two\r\n"},
          Case{std::string("\0\xff\r\n", 4), std::string("\0\xff", 2), ""}}) {
        TFakeLine line;
        line.IsOpen = true;
        TExchange x{Session, line, [](const std::string&) {}, [&line](int ms) { line.Sleep(ms); }};
        line.Feed(c.wire);
        EXPECT_EQ(CReadLn(x, 2000), c.line);
        EXPECT_EQ(line.Unread(), c.left.size());
        EXPECT_TRUE(line.Sleeps.empty()) << "a line that is waiting costs no sleep";
    }
}

TEST_F(VirtualTime, FailedLineReadDropsThePartialLine) {
    Line.Feed("par");
    EXPECT_EQ(FailureOf([&] { CReadLn(X, 2000); }), "Device communication error!");
    Line.Feed("OK\r\n");
    EXPECT_EQ(CReadLn(X, 2000), "OK");
}

// ---- PSleep
// ----------------------------------------------------------------------------------------------------

TEST_F(VirtualTime, PSleepStepsOf50) {
    struct Case {
        int limit;
        long firstByteAt; // -1: nothing comes
        std::size_t sleeps;
        bool fails;
    };
    for (const Case& c :
         {Case{2000, 0, 1, false}, Case{2000, -1, 40, true}, Case{50, -1, 1, true}, Case{50, 50, 1, false},
          Case{50, 51, 1, true}, Case{100, 100, 2, false}, Case{100, 120, 2, true}, Case{2000, 120, 3, false},
          Case{75, -1, 2, true}, Case{0, 0, 0, false}, Case{0, -1, 0, true}}) {
        TFakeLine line;
        line.IsOpen = true;
        TExchange x{Session, line, [](const std::string&) {}, [&line](int ms) { line.Sleep(ms); }};
        if (c.firstByteAt >= 0)
            line.Feed("ab", c.firstByteAt);
        int pending = 0;
        std::string failure;
        try {
            pending = PSleep(x, c.limit);
        } catch (const std::runtime_error& e) {
            failure = e.what();
        }
        EXPECT_EQ(line.Sleeps.size(), c.sleeps) << c.limit << " " << c.firstByteAt;
        EXPECT_EQ(Count(line.Sleeps, 20), 0);
        if (c.fails) {
            EXPECT_EQ(failure, "Communication error!") << c.limit << " " << c.firstByteAt;
        } else {
            EXPECT_EQ(pending, 2) << c.limit << " " << c.firstByteAt;
            EXPECT_EQ(line.Unread(), 2u) << "PSleep reads nothing";
        }
    }
}

// ---- Too slow for a short first-byte limit
// ---------------------------------------------------------------------

// A device whose every answer begins `firstByteMs` after the command; "ATI" answers at once.
TLineResponder SlowAnswers(long firstByteMs, const std::string& identity = "X1") {
    return TLineResponder([=](TFakeLine& line, const std::string& command) {
        if (command == "ATI")
            line.Feed(Lines({"ATI", identity, "OK"}));
        else if (command.rfind("AT+TIME=", 0) == 0)
            line.Feed(Lines({"", "", "OK"}), firstByteMs);
        else if (command.rfind("AT+WR_INT_EEP=", 0) == 0)
            line.Feed(Lines({command, "", "OK"}), firstByteMs);
    });
}

TEST_F(VirtualTime, ClockSetNeedsAnAnswerWithinOneStep) {
    for (long delay : {0L, 50L, 51L, 60L}) {
        TFakeLine line;
        std::vector<std::string> log;
        TExchange x{Session, line, [&log](const std::string& l) { log.push_back(l); },
                    [&line](int ms) { line.Sleep(ms); }};
        line.OnSend = SlowAnswers(delay);
        const bool ok = SetDeviceClock(x, TClock{2009, 3, 5, 14, 7});
        EXPECT_EQ(ok, delay <= 50) << delay;
        EXPECT_EQ(line.Sent, "ATI\r\nAT+TIME=09/03/05,14:07\r\n") << "the command goes out in both cases";
        if (ok) {
            EXPECT_EQ(log, std::vector<std::string>{"New [SysTime]: AT+TIME=09/03/05,14:07\r\n"});
            EXPECT_EQ(x.FailuresLogged, 0);
        } else {
            EXPECT_EQ(log, std::vector<std::string>{"Communication error!"});
            EXPECT_EQ(x.FailuresLogged, 1);
            EXPECT_EQ(line.Sleeps, std::vector<int>{50}) << "PSleep(50) sleeps exactly once";
        }
        EXPECT_FALSE(line.IsOpen);
    }
}

TEST_F(VirtualTime, WriteCommandNeedsAnAnswerWithin100Ms) {
    for (long delay : {100L, 101L, 120L}) {
        model::TSession session;
        session.ImageName = "new";
        session.Device.Name = "X1";
        session.AppendEeprom(model::TParam{"Volume", "i", "100", "", "", "5", "16"}, "5");
        session.AppendEeprom(model::TParam{"Bass", "i", "100", "", "", "6", "17"}, "6");
        TFakeLine line;
        std::vector<std::string> log;
        TExchange x{session, line, [&log](const std::string& l) { log.push_back(l); },
                    [&line](int ms) { line.Sleep(ms); }};
        line.OnSend = SlowAnswers(delay);
        UploadEEPROM(x);
        if (delay <= 100) {
            EXPECT_EQ(log, (std::vector<std::string>{"Uploading EEPROM ...", "EEPROM uploaded."}));
            EXPECT_EQ(line.Sent, "ATI\r\nAT+WR_INT_EEP=16,5\r\nAT+WR_INT_EEP=17,6\r\n");
        } else {
            EXPECT_EQ(log, (std::vector<std::string>{"Uploading EEPROM ...", "Communication error!"}));
            EXPECT_EQ(line.Sent, "ATI\r\nAT+WR_INT_EEP=16,5\r\n") << "the upload stops at the slow entry";
            EXPECT_EQ(x.FailuresLogged, 1);
        }
        EXPECT_FALSE(line.IsOpen);
    }
}

// ---- The bounded single-byte reads
// -----------------------------------------------------------------------------

struct ByteCase {
    const char* name;
    bool answerByte; // false: the single byte the device owes never comes
};

// One "c" write of two bytes whose echoes come (or not) 10 ms after each data byte.
TEST_F(VirtualTime, EchoByteIsWaitedForBoundedAndFree) {
    for (bool echo : {true, false}) {
        model::TSession session;
        session.ImageName = "new";
        session.Device.Name = "X1";
        session.AppendEeprom(model::TParam{"Greeting", "c", "2", "", "", "", "32"}, "hi");
        TFakeLine line;
        std::vector<std::string> log;
        TExchange x{session, line, [&log](const std::string& l) { log.push_back(l); },
                    [&line](int ms) { line.Sleep(ms); }};
        bool inData = false;
        line.OnSend = TLineResponder(
            [&](TFakeLine& l, const std::string& command) {
                if (command == "ATI") {
                    l.Feed(Lines({"ATI", "X1", "OK"}));
                } else if (command == "AT+WR_EEP=32,2") {
                    l.Feed(Lines({command}));
                    inData = true;
                }
            },
            [&](TFakeLine& l, std::uint8_t byte) {
                if (!inData)
                    return false;
                if (echo)
                    l.Feed(std::string(1, char(byte)), 10);
                if (l.Sent.size() >= std::string("ATI\r\nAT+WR_EEP=32,2\r\nhi").size()) {
                    inData = false;
                    if (echo)
                        l.Feed(Lines({"", "OK"}), 10);
                }
                return true;
            });
        UploadEEPROM(x);
        if (echo) {
            EXPECT_EQ(log, (std::vector<std::string>{"Uploading EEPROM ...", "EEPROM uploaded."}));
            // PSleep(100) once, then per byte the fixed 50 ms pause; the echo came within it: no extra step.
            EXPECT_EQ(line.Sleeps, (std::vector<int>{50, 50, 50}));
        } else {
            EXPECT_EQ(log, (std::vector<std::string>{"Uploading EEPROM ...", "Device communication error!"}));
            // PSleep's step, the 50 ms pause, then 101 steps of 20 until the quiet time exceeds the bound.
            EXPECT_EQ(line.Sleeps.size(), 2u + 101u);
            EXPECT_EQ(Count(line.Sleeps, 20), 101);
            EXPECT_EQ(line.Sent, "ATI\r\nAT+WR_EEP=32,2\r\nh") << "nothing more after the missing echo";
        }
        EXPECT_FALSE(line.IsOpen);
    }
}

// A user file of 70 bytes: the byte after the packet command's answer and the first checksum.
class FileBytes : public VirtualTime {
protected:
    const testsupport::TTempDir Folder{"protocol-timing"};
    const std::string Dir = Folder.Path();
    void SetUp() override {
        std::FILE* f = std::fopen((Dir + "/a.wav").c_str(), "wb");
        for (int k = 0; k < 70; ++k)
            std::fputc(k, f);
        std::fclose(f);
    }

    // Runs UploadFile against a device that owes `missing` ("packet", "checksum" or "") and answers every
    // other single byte `delay` ms late. Returns the log.
    std::vector<std::string> Run(TFakeLine& line, const std::string& missing, long delay, bool wake) {
        std::vector<std::string> log;
        TExchange x{Session, line, [&log](const std::string& l) { log.push_back(l); },
                    [&line](int ms) { line.Sleep(ms); }};
        if (wake)
            x.WaitInput = [&line](int ms) { line.WaitInput(ms); };
        long data = -1;
        line.OnSend = TLineResponder(
            [&](TFakeLine& l, const std::string& command) {
                if (command.rfind("AT+ADR=", 0) == 0) {
                    l.Feed(Lines({command, "", "OK"}));
                } else if (command.rfind("AT+WRPAKET=", 0) == 0) {
                    l.Feed(Lines({command, "OK"}));
                    if (missing != "packet")
                        l.Feed("\x06", delay);
                    data = 0;
                }
            },
            [&](TFakeLine& l, std::uint8_t) {
                if (data < 0)
                    return false;
                if (++data == 64 && missing != "checksum")
                    l.Feed(std::string(1, char(0)), delay); // XOR of 0..63 is 0
                return true;
            });
        UploadFile(x, model::TUFile{"A", "WAV", "0", "1000", "", Dir + "/a.wav", "100"});
        EXPECT_FALSE(line.IsOpen);
        return log;
    }
};

TEST_F(FileBytes, MissingPacketAnswerOrChecksumFailsAfterTheBound) {
    for (const char* missing : {"packet", "checksum"}) {
        TFakeLine line;
        EXPECT_EQ(Run(line, missing, 0, false), std::vector<std::string>{"Device communication error!"})
            << missing;
        EXPECT_EQ(Count(line.Sleeps, 20), 101) << missing;
        const std::size_t dataSent = line.Sent.size() - line.Sent.rfind("\r\n") - 2;
        EXPECT_EQ(dataSent, std::string(missing) == "packet" ? 0u : 64u) << missing;
    }
}

TEST_F(FileBytes, PresentBytesCostNoStepAndLateOnesWakeTheWait) {
    {
        TFakeLine line;
        EXPECT_EQ(Run(line, "", 0, false), std::vector<std::string>{"File [a.wav] uploaded."});
        EXPECT_TRUE(line.Sleeps.empty());
        EXPECT_EQ(line.Sent.substr(line.Sent.size() - 64),
                  std::string("\x40\x41\x42\x43\x44\x45") + std::string(58, '\0'));
    }
    {
        // Answers 3 ms late: with the wake-on-input wait each late byte ends its step early.
        TFakeLine line;
        EXPECT_EQ(Run(line, "", 3, true), std::vector<std::string>{"File [a.wav] uploaded."});
        EXPECT_TRUE(line.Sleeps.empty());
        EXPECT_EQ(line.Waits, (std::vector<int>{20, 20}));
        EXPECT_EQ(line.Now, 6);
    }
    {
        TFakeLine line;
        EXPECT_EQ(Run(line, "", 3, false), std::vector<std::string>{"File [a.wav] uploaded."});
        EXPECT_EQ(line.Sleeps, (std::vector<int>{20, 20}));
    }
}

// ---- Pacing of a byte read
// --------------------------------------------------------------------------------------

TEST_F(VirtualTime, ByteStringReadSleepsOneStepPerPacingChar) {
    // Data follow the first "+" at once; every later PSleep then ends after its first 50 ms step.
    Line.IsOpen = false;
    bool first = true;
    Line.OnSend = TLineResponder(
        [&](TFakeLine& l, const std::string& command) {
            if (command == "AT+RD_EEP=32,3")
                l.Feed(Lines({command}));
        },
        [&](TFakeLine& l, std::uint8_t byte) {
            if (byte != '+')
                return false;
            if (first)
                l.Feed("abc" + Lines({"OK"}), 5);
            first = false;
            return true;
        });
    EXPECT_EQ(ReadEEPParam(X, model::TParam{"G", "c", "3", "", "", "", "32"}), "abc");
    EXPECT_EQ(Line.Sleeps, (std::vector<int>{50, 50, 50, 50}));
    EXPECT_EQ(Line.Sent, "AT+RD_EEP=32,3\r\n+++");
    EXPECT_EQ(Line.Opens, 1);
    EXPECT_EQ(Line.Purges, 1);
    EXPECT_EQ(Line.Closes, 1);
    EXPECT_TRUE(Log.empty());
}

TEST_F(VirtualTime, AFailingCloseAddsNoSecondErrorToAParameter) {
    // The read answers in full, or the device falls silent after the echo; either way the close fails too.
    struct Case {
        bool answers;
        std::string value;
    };
    for (const Case& c : {Case{true, "12"}, Case{false, ""}}) {
        Log.clear();
        X.FailuresLogged = 0;
        Line.IsOpen = false;
        Line.Closes = 0;
        Line.CloseFailure = "ClearCommError function failed (win error code: 5)";
        Line.OnSend = TLineResponder([&c](TFakeLine& l, const std::string& command) {
            l.Feed(c.answers ? Lines({command, "", "12", "OK"}) : Lines({command}));
        });
        std::vector<std::string> causes;
        X.FailureLogged = [&causes](const std::exception& failure) { causes.push_back(failure.what()); };
        const TReadOutcome read = TryReadEEPParam(X, model::TParam{"Volume", "i", "100", "", "", "", "16"});
        EXPECT_TRUE(read.Failed) << c.answers;
        EXPECT_EQ(read.Value, c.value) << c.answers;
        EXPECT_EQ(Log, std::vector<std::string>{"Error"}) << c.answers;
        EXPECT_EQ(X.FailuresLogged, 1) << c.answers;
        EXPECT_EQ(causes,
                  std::vector<std::string>{c.answers ? Line.CloseFailure : "Device communication error!"})
            << c.answers;
        EXPECT_GE(Line.Closes, 1) << c.answers;
        EXPECT_FALSE(Line.Connected()) << c.answers;
    }
}

TEST_F(VirtualTime, EveryCommandFrameTakesAnyStandardFailureAndClosesThePort) {
    // A failure outside the runtime_error family (here a logic_error raised by the line) is still the
    // command's failure: its line is logged, the hook gets it, the port is closed.
    struct Case {
        const char* name;
        std::function<void(TExchange&)> run;
        std::vector<std::string> log;
    };
    const model::TParam eeprom{"Volume", "i", "31", "", "", "", "16"};
    const model::TParam flash{"Intro", "s", "0", "", "", "", "0"};
    const std::vector<Case> cases = {
        {"detect", [](TExchange& x) { DetectDeviceCommand(x, nullptr); }, {"Detected: line fault"}},
        {"upload", [](TExchange& x) { UploadEEPROM(x); }, {"Uploading EEPROM ...", "line fault"}},
        {"clock", [](TExchange& x) { ReadDeviceClock(x); }, {"line fault"}},
        {"verify", [](TExchange& x) { VerifyWithDevice(x); }, {"Verifying ...", "line fault"}},
        {"EEPROM read", [&](TExchange& x) { EXPECT_TRUE(TryReadEEPParam(x, eeprom).Failed); }, {"Error"}},
        {"FLASH read", [&](TExchange& x) { EXPECT_TRUE(TryReadFLSParam(x, flash).Failed); }, {"line fault"}},
    };
    Session.ImageName = "new";
    Session.Device.Name = "X1";
    Line.OnSend = [](TFakeLine&, const std::string&) { throw std::logic_error("line fault"); };
    for (const Case& c : cases) {
        Log.clear();
        X.FailuresLogged = 0;
        Line.IsOpen = false;
        std::vector<std::string> causes;
        X.FailureLogged = [&causes](const std::exception& failure) { causes.push_back(failure.what()); };
        EXPECT_NO_THROW(c.run(X)) << c.name;
        EXPECT_EQ(Log, c.log) << c.name;
        EXPECT_EQ(X.FailuresLogged, 1) << c.name;
        EXPECT_EQ(causes, std::vector<std::string>{"line fault"}) << c.name;
        EXPECT_FALSE(Line.Connected()) << c.name;
    }
}

TEST_F(VirtualTime, IntegerReadPausesTwice) {
    Line.IsOpen = false;
    Line.OnSend = TLineResponder([](TFakeLine& l, const std::string& command) {
        if (command == "AT+RD_INT_EEP=16")
            l.Feed(Lines({command, "", "12", "OK"}));
    });
    EXPECT_EQ(ReadEEPParam(X, model::TParam{"Volume", "i", "100", "", "", "", "16"}), "12");
    EXPECT_EQ(Line.Sleeps, (std::vector<int>{50, 50}));
}

} // namespace
} // namespace protocol::test

namespace protocol::test {
namespace {

TEST(IntegerText, ExactlyASigned32BitDecimal) {
    struct Case {
        const char* text;
        int value;
    };
    for (const Case& c : {Case{"0", 0}, Case{"300", 300}, Case{"-1", -1}, Case{"+7", 7}, Case{"007", 7},
                          Case{"2147483647", 2147483647}, Case{"-2147483648", -2147483647 - 1}})
        EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
    for (const char* bad : {"", "+", "-", " 1", "1 ", "1\r\n", "0x10", "$10", "1e3", "3.5", "2147483648",
                            "-2147483649", "99999999999999999999", "1-", "--1", "abc"}) {
        std::string failure;
        try {
            StrToInt(bad);
        } catch (const std::runtime_error& e) {
            failure = e.what();
        }
        EXPECT_EQ(failure, "'" + std::string(bad) + "' is not a valid integer value");
    }
}

// Input that a failed exchange left in the open port is not discarded: it is read as the start of the answer.
TEST(Detection, LeftoverInputIsReadAsTheFirstLine) {
    struct Case {
        std::string leftover, identity;
    };
    for (const Case& c : {Case{"ju", "X1"}, Case{"old\r\n", "ATI"}}) {
        model::TSession session;
        TFakeLine line;
        line.IsOpen = true;
        TExchange x{session, line, [](const std::string&) {}, [&line](int ms) { line.Sleep(ms); }};
        line.Feed(c.leftover);
        line.OnSend = TLineResponder([](TFakeLine& l, const std::string& command) {
            if (command == "ATI")
                l.Feed(Lines({"ATI", "X1", "OK"}));
        });
        EXPECT_EQ(DetectDevice(x), c.identity) << c.leftover;
        EXPECT_EQ(line.Purges, 0);
        EXPECT_FALSE(line.IsOpen);
    }
}

// A "c" read whose device stops after 10 of 16 bytes: the value holds the 10, the closing line read fails.
TEST(ByteStringRead, DeviceThatStopsEarlyKeepsWhatCame) {
    model::TSession session;
    TFakeLine line;
    std::vector<std::string> log;
    TExchange x{session, line, [&log](const std::string& l) { log.push_back(l); },
                [&line](int ms) { line.Sleep(ms); }};
    bool first = true;
    line.OnSend = TLineResponder(
        [](TFakeLine& l, const std::string& command) {
            if (command == "AT+RD_EEP=32,16")
                l.Feed(Lines({command}));
        },
        [&](TFakeLine& l, std::uint8_t byte) {
            if (byte != '+')
                return false;
            if (first)
                l.Feed("0123456789", 10, 30);
            first = false;
            return true;
        });
    EXPECT_EQ(ReadEEPParam(x, model::TParam{"Greeting", "c", "16", "", "", "", "32"}), "0123456789");
    EXPECT_EQ(log, std::vector<std::string>{"Error"});
    EXPECT_EQ(line.Sent, "AT+RD_EEP=32,16\r\n" + std::string(16, '+'));
    EXPECT_FALSE(line.IsOpen);
}

} // namespace
} // namespace protocol::test
