// The port against a real pseudo-terminal: opening, the read and write rules, queues, settings on the line,
// exclusive access and hang-up. Each test has its own pty; the test plays the device on the master side.
#include "PtyFixture.h"
#include "serial/CPort.h"
#include "serial/ComProperty.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace serial {
namespace {

using namespace std::chrono_literals;
using test::TPty;
using TClock = std::chrono::steady_clock;

// Runs `body` on a peer thread for the length of a scope.
class TPeer {
public:
    template <class F>
    explicit TPeer(F body) : FThread(body) {}
    ~TPeer() { FThread.join(); }

private:
    std::thread FThread;
};

class ComPortPty : public ::testing::Test {
protected:
    void SetUp() override {
        InitComPort1(Port);
        Port.SetPort(Pty.Name());
    }

    // Waits (bounded) until the port's input queue holds `count` bytes.
    int WaitWaiting(int count) {
        const auto end = TClock::now() + 10s;
        int waiting = Port.WaitingCount();
        while (waiting < count && TClock::now() < end) {
            std::this_thread::sleep_for(1ms);
            waiting = Port.WaitingCount();
        }
        return waiting;
    }

    TPty Pty;
    TComPort Port;
};

template <class F>
EComPort CatchComError(F call) {
    try {
        call();
    } catch (const EComPort& e) {
        return e;
    }
    ADD_FAILURE() << "no EComPort raised";
    return EComPort(0, -1);
}

long long MillisecondsSince(TClock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start).count();
}

TEST_F(ComPortPty, OpenAndCloseAreIdempotent) {
    Port.CloseLine(); // closed: nothing happens
    EXPECT_FALSE(Port.Connected());
    Port.OpenLine();
    ASSERT_TRUE(Port.Connected());
    const int handle = Port.Handle();
    Pty.Send("keep");
    EXPECT_EQ(WaitWaiting(4), 4);
    Port.OpenLine(); // open: nothing happens, what is waiting stays
    EXPECT_EQ(Port.Handle(), handle);
    EXPECT_EQ(Port.WaitingCount(), 4);
    Port.CloseLine();
    EXPECT_FALSE(Port.Connected());
    EXPECT_EQ(Port.Handle(), -1);
    Port.CloseLine();
    EXPECT_FALSE(Port.Connected());
    // The descriptor is really released: the line can be opened again at once.
    Port.OpenLine();
    EXPECT_TRUE(Port.Connected());
}

TEST_F(ComPortPty, FreshOpenStartsWithAnEmptyInputQueue) {
    Pty.Send("stale bytes");
    ASSERT_EQ(Pty.WaitForInput(11), 11);
    Port.OpenLine();
    EXPECT_EQ(Port.WaitingCount(), 0);
    Pty.Send("new");
    EXPECT_EQ(WaitWaiting(3), 3);
    char buf[8] = {};
    EXPECT_EQ(Port.ReceiveBytes(buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "new");
}

TEST_F(ComPortPty, OpenSetsRawModeAndCloseOnExec) {
    Pty.SetEcho();
    Port.OpenLine();
    const test::TLineView view = test::ReadLineView(Pty.Slave());
    EXPECT_FALSE(view.Echo);
    EXPECT_FALSE(view.Canonical);
    EXPECT_FALSE(view.OutputProcessing);
    EXPECT_TRUE(view.Local);
    EXPECT_TRUE(view.Read);
    EXPECT_NE(fcntl(Port.Handle(), F_GETFD) & FD_CLOEXEC, 0);
    // No output processing: LF goes out as it is, not as CR LF.
    EXPECT_EQ(Port.SendText("a\nb\r\n"), 5);
    EXPECT_EQ(Pty.Receive(5), "a\nb\r\n");
}

TEST_F(ComPortPty, ReadEndsAfterTheIntervalWithoutAFurtherByte) {
    Port.OpenLine();
    char buf[10] = {};
    const auto start = TClock::now();
    int got = 0;
    {
        TPeer peer([&] {
            for (const char* byte : {"A", "T", "O", "K"}) {
                std::this_thread::sleep_for(50ms);
                Pty.Send(byte);
            }
        });
        got = Port.ReceiveBytes(buf, 10);
    }
    EXPECT_EQ(got, 4);
    EXPECT_EQ(std::string(buf, 4), "ATOK");
    // The interval of 500 ms runs from the last byte; the upper bound is only a wide guard.
    EXPECT_GE(MillisecondsSince(start), 500);
    EXPECT_LT(MillisecondsSince(start), 20000);
}

TEST_F(ComPortPty, ReadReturnsAsSoonAsEveryByteIsIn) {
    Port.OpenLine();
    Pty.Send("0123456789");
    char buf[10] = {};
    EXPECT_EQ(Port.ReceiveBytes(buf, 10), 10);
    EXPECT_EQ(std::string(buf, 10), "0123456789");
    // A read of fewer bytes leaves the rest waiting.
    Pty.Send("abcdef");
    EXPECT_EQ(WaitWaiting(6), 6);
    EXPECT_EQ(Port.ReceiveBytes(buf, 2), 2);
    EXPECT_EQ(Port.WaitingCount(), 4);
}

TEST_F(ComPortPty, IntervalDoesNotRunBeforeTheFirstByte) {
    Port.Timeouts().SetReadInterval(20);
    Port.OpenLine();
    char buf[10] = {};
    int got = 0;
    {
        TPeer peer([&] {
            std::this_thread::sleep_for(300ms); // far beyond the interval
            Pty.Send("xyz");
        });
        got = Port.ReceiveBytes(buf, 10);
    }
    EXPECT_EQ(got, 3);
    EXPECT_EQ(std::string(buf, 3), "xyz");
}

TEST_F(ComPortPty, IntervalMinusOneWithoutTotalsHandsBackWhatIsWaiting) {
    Port.Timeouts().SetReadInterval(-1);
    Port.OpenLine();
    char buf[10] = {};
    EXPECT_EQ(Port.ReceiveBytes(buf, 10), 0); // nothing waiting: at once
    Pty.Send("abc");
    ASSERT_EQ(WaitWaiting(3), 3);
    EXPECT_EQ(Port.ReceiveBytes(buf, 10), 3);
    EXPECT_EQ(std::string(buf, 3), "abc");
    EXPECT_EQ(Port.ReceiveBytes(buf, 10), 0);
}

TEST_F(ComPortPty, TotalLimitEndsARead) {
    struct TCase {
        std::int32_t Interval;
        std::int32_t Multiplier;
        std::int32_t Constant;
        const char* Sent;
        int Expected;
        long long AtLeastMs;
    };
    const TCase cases[] = {
        {500, 0, 200, "", 0, 200}, // nothing comes: the total ends the wait for the first byte
        {0, 0, 300, "ab", 2, 300}, // interval 0 is no interval limit: only the total ends it
        {0, 50, 0, "", 0, 200},    // 50 ms per requested byte, 4 bytes
        {-1, 0, 250, "q", 1, 250}, // -1 with a total is no special case: the total runs
    };
    for (const TCase& c : cases) {
        TPty pty;
        TComPort port;
        InitComPort1(port);
        port.SetPort(pty.Name());
        port.Timeouts().SetReadInterval(c.Interval);
        port.Timeouts().SetReadTotalMultiplier(c.Multiplier);
        port.Timeouts().SetReadTotalConstant(c.Constant);
        port.OpenLine();
        pty.Send(c.Sent);
        char buf[4] = {};
        const auto start = TClock::now();
        EXPECT_EQ(port.ReceiveBytes(buf, 4), c.Expected)
            << c.Interval << "/" << c.Multiplier << "/" << c.Constant;
        EXPECT_EQ(std::string(buf, static_cast<std::size_t>(c.Expected)), c.Sent);
        EXPECT_GE(MillisecondsSince(start), c.AtLeastMs);
    }
}

TEST_F(ComPortPty, WithBothLimitsRunningTheTotalEndsAReadThatNeverFallsQuiet) {
    // A byte every 20 ms keeps the interval limit from ever ending the read: the total limit must, at 400 ms
    // from the start, long before the 100000 bytes asked for. A read that let the interval stand in for the
    // total would end after 200 ms; one that lost the total would run as long as the bytes come (10 s).
    Port.Timeouts().SetReadInterval(200);
    Port.Timeouts().SetReadTotalMultiplier(0);
    Port.Timeouts().SetReadTotalConstant(400);
    Port.OpenLine();
    std::atomic<bool> stop{false};
    std::vector<char> buf(100000);
    int got = 0;
    long long took = 0;
    {
        const TPeer streamer([&] {
            const auto end = TClock::now() + 10s;
            while (!stop && TClock::now() < end) {
                Pty.Send("x");
                std::this_thread::sleep_for(20ms);
            }
        });
        const auto start = TClock::now();
        got = Port.ReceiveBytes(buf.data(), static_cast<int>(buf.size()));
        took = MillisecondsSince(start);
        stop = true;
    }
    EXPECT_GE(took, 400);
    EXPECT_LT(took, 5000);
    EXPECT_GT(got, 0);
    EXPECT_LT(got, 1000);
}

TEST_F(ComPortPty, ReceiveTextShortensToWhatCame) {
    Port.Timeouts().SetReadInterval(50);
    Port.OpenLine();
    std::string text = "old";
    EXPECT_EQ(Port.ReceiveText(text, 0), 0);
    EXPECT_EQ(text, "");
    text = "old";
    EXPECT_EQ(Port.ReceiveText(text, -5), 0);
    EXPECT_EQ(text, "");
    Pty.Send(std::string("h\0i", 3));
    EXPECT_EQ(Port.ReceiveText(text, 8), 3);
    EXPECT_EQ(text, std::string("h\0i", 3)); // bytes pass as they are
}

TEST_F(ComPortPty, DiscardNullDropsZeroBytes) {
    Port.SetDiscardNull(true);
    Port.Timeouts().SetReadInterval(50);
    Port.OpenLine();
    Pty.Send(std::string("\0a\0\0b\0", 6));
    std::string text;
    EXPECT_EQ(Port.ReceiveText(text, 6), 2);
    EXPECT_EQ(text, "ab");
}

TEST_F(ComPortPty, SendTextOfNothingSendsNothing) {
    Port.OpenLine();
    EXPECT_EQ(Port.SendText(""), 0);
    EXPECT_EQ(Port.SendBytes(nullptr, 0), 0);
    EXPECT_EQ(Port.SendText("ATI\r\n"), 5);
    EXPECT_EQ(Pty.Receive(5), "ATI\r\n"); // nothing came before the command
    EXPECT_EQ(Pty.Pending(), "");
}

TEST_F(ComPortPty, OneByteWritesArriveInOrder) {
    Port.OpenLine();
    std::string sent;
    for (int i = 0; i < 256; ++i) {
        const auto byte = static_cast<unsigned char>(i);
        ASSERT_EQ(Port.SendBytes(&byte, 1), 1);
        sent.push_back(static_cast<char>(byte));
    }
    EXPECT_EQ(Pty.Receive(256), sent);
}

TEST_F(ComPortPty, CloseSendsWhatWasWrittenAndDropsUnreadInput) {
    // The last bytes of an exchange (a file's zero padding) are written right before the close: they must
    // reach the device, while input nobody read is discarded.
    Port.OpenLine();
    Pty.Send("stale");
    EXPECT_EQ(WaitWaiting(5), 5);
    const std::string tail(100, '\0');
    ASSERT_EQ(Port.SendText(tail), 100);
    Port.CloseLine();
    EXPECT_EQ(Pty.Receive(100), tail);
    Port.OpenLine();
    EXPECT_EQ(Port.WaitingCount(), 0);
}

TEST_F(ComPortPty, WriteEndsAtTheTotalLimitWithTheSmallerCount) {
    Port.Timeouts().SetWriteTotalMultiplier(0);
    Port.Timeouts().SetWriteTotalConstant(200);
    Port.OpenLine();
    // Nobody reads the master: the pty's queues fill and the write ends at its limit.
    const std::string big(4 << 20, 'x');
    const auto start = TClock::now();
    const int written = Port.SendText(big);
    EXPECT_GT(written, 0);
    EXPECT_LT(written, static_cast<int>(big.size()));
    EXPECT_GE(MillisecondsSince(start), 200);
}

TEST_F(ComPortPty, WaitingCountAndPurge) {
    Port.OpenLine();
    EXPECT_EQ(Port.WaitingCount(), 0);
    Pty.Send("12345");
    EXPECT_EQ(WaitWaiting(5), 5);
    Port.PurgeBuffers(false, false); // neither queue: nothing changes
    EXPECT_EQ(Port.WaitingCount(), 5);
    Port.PurgeBuffers(false, true); // output only: input stays
    EXPECT_EQ(Port.WaitingCount(), 5);
    Port.PurgeBuffers(true, true);
    EXPECT_EQ(Port.WaitingCount(), 0);
    Pty.Send("67");
    EXPECT_EQ(WaitWaiting(2), 2);
    Port.PurgeBuffers(true, false);
    EXPECT_EQ(Port.WaitingCount(), 0);
    // Bytes after a purge are read normally.
    Pty.Send("z");
    char c = 0;
    EXPECT_EQ(Port.ReceiveBytes(&c, 1), 1);
    EXPECT_EQ(c, 'z');
}

TEST_F(ComPortPty, SecondPortOnTheSameLineIsRefused) {
    Port.OpenLine();
    TComPort second;
    second.SetPort(Pty.Name());
    const EComPort e = CatchComError([&] { second.OpenLine(); });
    EXPECT_EQ(e.ErrorNumber(), 1);
    // flock answers EWOULDBLOCK for everyone; TIOCEXCL answers EBUSY for those who are not root.
    EXPECT_TRUE(e.SystemErrorNumber() == EWOULDBLOCK || e.SystemErrorNumber() == EBUSY) << e.what();
    EXPECT_FALSE(second.Connected());
    EXPECT_TRUE(Port.Connected());
    Port.CloseLine();
    second.OpenLine();
    EXPECT_TRUE(second.Connected());
}

TEST_F(ComPortPty, OpenPortRefusesOtherUsersThroughTheExclusiveFlag) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as a second user; the flock case is tested above";
    }
    Port.OpenLine();
    // Let anybody open the node, so that only the port's exclusive flag can refuse the other user.
    ASSERT_EQ(chmod(Pty.Name().c_str(), 0666), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(100);
        }
        const int fd = open(Pty.Name().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        _exit(fd < 0 && errno == EBUSY ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Closing clears the flag for the next user.
    Port.CloseLine();
    const pid_t again = fork();
    if (again == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(100);
        }
        const int fd = open(Pty.Name().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        _exit(fd >= 0 ? 0 : 1);
    }
    waitpid(again, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ComPortPty, OpenFailuresLeaveThePortClosed) {
    const test::TTempDir dir;
    test::WriteFile(dir.File("plain.txt"), "not a tty");
    struct TCase {
        std::string Port;
        int SystemError;
    };
    const TCase cases[] = {
        {dir.File("missing"), ENOENT}, {dir.File("plain.txt"), ENOTTY}, {"/dev/null", ENOTTY}, {"", ENOENT},
        {dir.Path(), EISDIR},
    };
    for (const TCase& c : cases) {
        TComPort port;
        port.SetPort(c.Port);
        const EComPort e = CatchComError([&] { port.OpenLine(); });
        EXPECT_EQ(e.ErrorNumber(), 1) << c.Port;
        EXPECT_EQ(e.SystemErrorNumber(), c.SystemError) << c.Port;
        EXPECT_EQ(std::string(e.what()),
                  "Unable to open com port (win error code: " + std::to_string(c.SystemError) + ")");
        EXPECT_FALSE(port.Connected());
    }
}

TEST_F(ComPortPty, OperationsOnAClosedPortFailWithTheirNumbers) {
    char buf[4] = {};
    std::string text;
    EXPECT_EQ(CatchComError([&] { Port.SendBytes("x", 1); }).ErrorNumber(), 2);
    EXPECT_EQ(CatchComError([&] { Port.SendText("x"); }).ErrorNumber(), 2);
    EXPECT_EQ(CatchComError([&] { Port.ReceiveBytes(buf, 4); }).ErrorNumber(), 3);
    EXPECT_EQ(CatchComError([&] { Port.ReceiveText(text, 4); }).ErrorNumber(), 3);
    EXPECT_EQ(CatchComError([&] { Port.WaitingCount(); }).ErrorNumber(), 10);
    EXPECT_EQ(CatchComError([&] { Port.PurgeBuffers(true, true); }).ErrorNumber(), 5);
    EXPECT_EQ(CatchComError([&] { Port.WaitingCount(); }).SystemErrorNumber(), EBADF);
    Port.OpenLine();
    EXPECT_EQ(CatchComError([&] { Port.SendBytes(buf, -1); }).ErrorNumber(), 2);
    EXPECT_EQ(CatchComError([&] { Port.ReceiveBytes(buf, -1); }).ErrorNumber(), 3);
}

TEST_F(ComPortPty, UnusableRateFailsTheOpenWithNumberSeven) {
    Port.SetBaudRate(brCustom);
    Port.SetCustomBaudRate(0); // speed 0 would hang the line up
    const EComPort e = CatchComError([&] { Port.OpenLine(); });
    EXPECT_EQ(e.ErrorNumber(), 7);
    EXPECT_EQ(e.SystemErrorNumber(), EINVAL);
    // The message stays as it is; the rate asked for comes with it, for a line of its own.
    EXPECT_EQ(std::string(e.what()), "SetCommState function failed (win error code: 22)");
    EXPECT_EQ(e.Detail(), Pty.Name() + " did not take the line settings 0 bits per second (a custom rate), 8 "
                                       "data bits, parity none, 1 stop bit");
    EXPECT_FALSE(Port.Connected());
    // The device was released: with a good rate it opens.
    Port.SetCustomBaudRate(31250);
    Port.OpenLine();
    EXPECT_TRUE(Port.Connected());
    // While open the failed change raises 7 and the port stays open with its settings.
    const EComPort changed = CatchComError([&] { Port.SetCustomBaudRate(-1); });
    EXPECT_EQ(changed.ErrorNumber(), 7);
    EXPECT_EQ(changed.Detail(), Pty.Name() + " did not take the line settings -1 bits per second (a custom "
                                             "rate), 8 data bits, parity none, 1 stop bit");
    EXPECT_TRUE(Port.Connected());
    EXPECT_EQ(test::ReadLineView(Pty.Slave()).OutputSpeed, 31250u);
}

TEST_F(ComPortPty, SettingsChangedWhileClosedAreInForceAfterOpen) {
    struct TCase {
        const char* Name;
        void (*Change)(TComPort&);
        void (*Check)(const test::TLineView&);
    };
    const TCase cases[] = {
        {"ComPort1", [](TComPort&) {},
         [](const test::TLineView& v) {
             EXPECT_EQ(v.OutputSpeed, 115200u);
             EXPECT_EQ(v.InputSpeed, 115200u);
             EXPECT_FALSE(v.TwoStopBits);
             EXPECT_FALSE(v.CtsRts);
             EXPECT_FALSE(v.XonIn);
             EXPECT_FALSE(v.XonOut);
             EXPECT_FALSE(v.MarkSpace);
         }},
        {"256000, 2 stop bits, mark, hardware",
         [](TComPort& p) {
             p.SetBaudRate(br256000);
             p.SetStopBits(sbTwoStopBits);
             p.Parity().SetBits(prMark);
             p.SetFlowControl(fcHardware);
         },
         [](const test::TLineView& v) {
             EXPECT_EQ(v.OutputSpeed, 256000u);
             EXPECT_EQ(v.InputSpeed, 256000u);
             EXPECT_TRUE(v.TwoStopBits);
             EXPECT_TRUE(v.MarkSpace);
             EXPECT_TRUE(v.CtsRts);
         }},
        {"custom rate, 1.5 stop bits, space, software with own characters",
         [](TComPort& p) {
             p.SetBaudRate(brCustom);
             p.SetCustomBaudRate(31250);
             p.SetStopBits(sbOne5StopBits);
             p.Parity().SetBits(prSpace);
             p.SetFlowControl(fcSoftware);
             p.FlowControl().SetXonChar(0x01);
             p.FlowControl().SetXoffChar(0x02);
         },
         [](const test::TLineView& v) {
             EXPECT_EQ(v.OutputSpeed, 31250u);
             EXPECT_EQ(v.InputSpeed, 31250u);
             EXPECT_TRUE(v.TwoStopBits);
             EXPECT_TRUE(v.MarkSpace);
             EXPECT_FALSE(v.CtsRts);
             EXPECT_TRUE(v.XonIn);
             EXPECT_TRUE(v.XonOut);
             EXPECT_EQ(v.StartChar, 0x01);
             EXPECT_EQ(v.StopChar, 0x02);
         }},
        {"110, odd, check and replace",
         [](TComPort& p) {
             p.SetBaudRate(br110);
             p.Parity().SetBits(prOdd);
             p.Parity().SetCheck(true);
             p.Parity().SetReplace(true);
         },
         [](const test::TLineView& v) {
             EXPECT_EQ(v.OutputSpeed, 110u);
             EXPECT_FALSE(v.MarkSpace);
             EXPECT_TRUE(v.ParityCheck);
         }},
        {"every rate without a B constant", [](TComPort& p) { p.SetBaudRate(br14400); },
         [](const test::TLineView& v) { EXPECT_EQ(v.OutputSpeed, 14400u); }},
        {"56000", [](TComPort& p) { p.SetBaudRate(br56000); },
         [](const test::TLineView& v) { EXPECT_EQ(v.InputSpeed, 56000u); }},
        {"128000", [](TComPort& p) { p.SetBaudRate(br128000); },
         [](const test::TLineView& v) { EXPECT_EQ(v.InputSpeed, 128000u); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPty pty;
        TComPort port;
        InitComPort1(port);
        port.SetPort(pty.Name());
        c.Change(port);
        const test::TLineView before = test::ReadLineView(pty.Slave());
        EXPECT_NE(before.OutputSpeed, 31250u); // closed: nothing was applied yet
        port.OpenLine();
        c.Check(test::ReadLineView(pty.Slave()));
        port.CloseLine();
    }
}

TEST_F(ComPortPty, StandardRatesUseTheirSpeedCodes) {
    // What any other program reading the line with tcgetattr sees: the code of a standard rate, the "other"
    // code (CBAUDEX alone, BOTHER to the kernel) with the rate as a number for any other rate.
    struct TCase {
        TBaudRate Rate;
        int Custom;
        speed_t Code;
        unsigned Speed;
    };
    const TCase cases[] = {{br9600, 0, B9600, 9600},
                           {br57600, 0, B57600, 57600},
                           {br115200, 0, B115200, 115200},
                           {brCustom, 250000, CBAUDEX, 250000},
                           {brCustom, 230400, B230400, 230400},
                           {br14400, 0, CBAUDEX, 14400},
                           {br9600, 0, B9600, 9600}}; // back from the custom rate
    Port.OpenLine();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Speed);
        if (c.Rate == brCustom)
            Port.SetCustomBaudRate(c.Custom);
        Port.SetBaudRate(c.Rate); // open: applied at once
        termios seen{};
        ASSERT_EQ(tcgetattr(Pty.Slave(), &seen), 0);
        EXPECT_EQ(cfgetospeed(&seen), c.Code);
        EXPECT_EQ(seen.c_cflag & CBAUD, c.Code);
        EXPECT_EQ(seen.c_cflag & CIBAUD, 0u) << "the input speed follows the output speed";
        const test::TLineView view = test::ReadLineView(Pty.Slave());
        EXPECT_EQ(view.OutputSpeed, c.Speed);
        EXPECT_EQ(view.InputSpeed, c.Speed);
    }
    // The same after a close and a fresh open.
    Port.CloseLine();
    Port.SetBaudRate(br57600);
    Port.OpenLine();
    termios seen{};
    ASSERT_EQ(tcgetattr(Pty.Slave(), &seen), 0);
    EXPECT_EQ(cfgetospeed(&seen), speed_t(B57600));
}

TEST_F(ComPortPty, EachParityReachesTheLine) {
    // The pseudo-terminal keeps PARODD and CMSPAR, which tell the five apart once parity is on (its PARENB
    // is not kept, so the parity bit itself is checked where the request is made).
    struct TCase {
        TParityBits Parity;
        bool Odd;
        bool MarkSpace;
    };
    const TCase cases[] = {
        {prNone, false, false}, {prOdd, true, false},   {prEven, false, false},
        {prMark, true, true},   {prSpace, false, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(ParityToStr(c.Parity));
        // Set while closed and applied by the open, and changed while open from another parity.
        TPty pty;
        TComPort port;
        InitComPort1(port);
        port.SetPort(pty.Name());
        port.Parity().SetBits(c.Parity);
        port.OpenLine();
        test::TLineView view = test::ReadLineView(pty.Slave());
        EXPECT_EQ(view.ParityOdd, c.Odd);
        EXPECT_EQ(view.MarkSpace, c.MarkSpace);
        port.Parity().SetBits(c.Parity == prOdd ? prEven : prOdd);
        port.Parity().SetBits(c.Parity);
        view = test::ReadLineView(pty.Slave());
        EXPECT_EQ(view.ParityOdd, c.Odd);
        EXPECT_EQ(view.MarkSpace, c.MarkSpace);
        port.CloseLine();
    }
}

TEST_F(ComPortPty, CustomRateBackToAStandardRateMovesBothSpeeds) {
    Port.SetBaudRate(brCustom);
    Port.SetCustomBaudRate(250000);
    Port.OpenLine();
    EXPECT_EQ(test::ReadLineView(Pty.Slave()).InputSpeed, 250000u);
    Port.SetBaudRate(br9600); // open: applied at once
    const test::TLineView view = test::ReadLineView(Pty.Slave());
    EXPECT_EQ(view.OutputSpeed, 9600u);
    EXPECT_EQ(view.InputSpeed, 9600u);
}

TEST_F(ComPortPty, EqualValueReappliesNothingAndTheSummarySetterAlwaysDoes) {
    Port.OpenLine();
    // A stray echo setting shows whether the line settings were applied again (raw mode clears it).
    Pty.SetEcho();
    Port.SetBaudRate(Port.BaudRate());
    Port.Parity().SetBits(Port.Parity().Bits());
    Port.FlowControl().SetXonChar(Port.FlowControl().XonChar());
    Port.Buffer().SetInputSize(1023); // stored as 1022: a change, but queue sizes are not line settings
    Port.Timeouts().SetReadInterval(100);
    EXPECT_TRUE(test::ReadLineView(Pty.Slave()).Echo);

    Port.SetBaudRate(br57600);
    EXPECT_FALSE(test::ReadLineView(Pty.Slave()).Echo);
    EXPECT_EQ(test::ReadLineView(Pty.Slave()).OutputSpeed, 57600u);

    Pty.SetEcho();
    Port.SetFlowControl(fcCustom); // changes nothing, applies nothing
    EXPECT_TRUE(test::ReadLineView(Pty.Slave()).Echo);
    Port.SetFlowControl(fcNone); // equal to the current summary, applied all the same
    EXPECT_FALSE(test::ReadLineView(Pty.Slave()).Echo);
}

TEST_F(ComPortPty, UpdateBracketDefersApplyingToItsEnd) {
    Port.OpenLine();
    Port.BeginSettingsUpdate();
    Port.BeginSettingsUpdate();
    Port.SetBaudRate(br38400);
    Port.SetStopBits(sbTwoStopBits);
    EXPECT_EQ(test::ReadLineView(Pty.Slave()).OutputSpeed, 115200u);
    Port.EndSettingsUpdate();
    EXPECT_EQ(test::ReadLineView(Pty.Slave()).OutputSpeed, 115200u); // still inside the outer bracket
    Port.EndSettingsUpdate();
    const test::TLineView view = test::ReadLineView(Pty.Slave());
    EXPECT_EQ(view.OutputSpeed, 38400u);
    EXPECT_TRUE(view.TwoStopBits);
    Port.EndSettingsUpdate();  // without a bracket: nothing
    Port.SetBaudRate(br19200); // applied at once again
    EXPECT_EQ(test::ReadLineView(Pty.Slave()).OutputSpeed, 19200u);
}

TEST_F(ComPortPty, ChangedPortWhileOpenMovesToTheNewLine) {
    TPty other;
    Port.OpenLine();
    Port.SetPort(other.Name());
    ASSERT_TRUE(Port.Connected());
    EXPECT_EQ(Port.SendText("hello"), 5);
    EXPECT_EQ(other.Receive(5), "hello");
    EXPECT_EQ(Pty.Pending(), "");
    // The old line is free again, and the new one carries the settings.
    TComPort old;
    old.SetPort(Pty.Name());
    old.OpenLine();
    EXPECT_TRUE(old.Connected());
    EXPECT_EQ(test::ReadLineView(other.Slave()).OutputSpeed, 115200u);

    // The same change inside an update bracket moves when the bracket closes.
    Port.BeginSettingsUpdate();
    old.CloseLine();
    Port.SetPort(Pty.Name());
    Port.EndSettingsUpdate();
    ASSERT_TRUE(Port.Connected());
    EXPECT_EQ(Port.SendText("back"), 4);
    EXPECT_EQ(Pty.Receive(4), "back");

    // A name that cannot be opened: the old line is closed and the error raised.
    const test::TTempDir dir;
    EXPECT_EQ(CatchComError([&] { Port.SetPort(dir.File("nothing")); }).ErrorNumber(), 1);
    EXPECT_FALSE(Port.Connected());
}

TEST_F(ComPortPty, ChangedPortWhileClosedIsOnlyRecorded) {
    TPty other;
    Port.SetPort(other.Name());
    EXPECT_FALSE(Port.Connected());
    EXPECT_EQ(Port.Port(), other.Name());
}

TEST_F(ComPortPty, HangUpFailsReadsAndWritesAndTheLineCanBeReopened) {
    Port.OpenLine();
    Pty.CloseMaster();
    char buf[4] = {};
    const EComPort read = CatchComError([&] { Port.ReceiveBytes(buf, 4); });
    EXPECT_EQ(read.ErrorNumber(), 3);
    EXPECT_EQ(read.SystemErrorNumber(), EIO);
    const EComPort write = CatchComError([&] { Port.SendText("AT\r\n"); });
    EXPECT_EQ(write.ErrorNumber(), 2);
    EXPECT_EQ(write.SystemErrorNumber(), EIO);
    // A line reader that polls the waiting count learns of the hang-up too, instead of waiting for bytes.
    EXPECT_EQ(CatchComError([&] { Port.WaitingCount(); }).ErrorNumber(), 10);
    EXPECT_TRUE(Port.Connected());
    Port.CloseLine(); // a hung-up line has nothing to discard: no error
    EXPECT_FALSE(Port.Connected());

    TPty fresh;
    Port.SetPort(fresh.Name());
    Port.OpenLine();
    EXPECT_EQ(Port.SendText("AT"), 2);
    EXPECT_EQ(fresh.Receive(2), "AT");
}

TEST_F(ComPortPty, HangUpEndsAReadThatWaitsWithoutLimit) {
    Port.Timeouts().SetReadInterval(500); // totals 0: no bound before the first byte
    Port.OpenLine();
    char buf[4] = {};
    int number = 0;
    {
        TPeer peer([&] {
            std::this_thread::sleep_for(100ms);
            Pty.CloseMaster();
        });
        number = CatchComError([&] { Port.ReceiveBytes(buf, 4); }).ErrorNumber();
    }
    EXPECT_EQ(number, 3);
    Port.CloseLine();
}

TEST_F(ComPortPty, DestroyingAnOpenPortReleasesTheLine) {
    {
        TComPort temporary;
        temporary.SetPort(Pty.Name());
        temporary.OpenLine();
    }
    Port.OpenLine();
    EXPECT_TRUE(Port.Connected());
}

// The console, the virtual consoles and the controlling terminal are refused by device number, whatever
// name or link leads to them; pseudo-terminals and real ports are not.
TEST(TerminalRefusal, ByDeviceNumber) {
    const dev_t pts3 = makedev(136, 3);
    const struct {
        dev_t Number;
        dev_t Controlling;
        std::string Why;
    } cases[] = {
        {makedev(5, 1), 0, "is the system console, not a serial port"},
        {makedev(5, 0), 0,
         "stands for the controlling terminal of the program that opens it, not a serial port"},
        {makedev(4, 0), 0, "is a virtual console, not a serial port"},
        {makedev(4, 1), 0, "is a virtual console, not a serial port"},
        {makedev(4, 63), 0, "is a virtual console, not a serial port"},
        {makedev(4, 64), 0, ""},     // ttyS0
        {makedev(188, 0), pts3, ""}, // ttyUSB0
        {pts3, 0, ""},
        {pts3, makedev(136, 4), ""},
        {pts3, pts3, "is the terminal this program runs in (its controlling terminal), not a serial port"},
        {makedev(4, 64), makedev(4, 64),
         "is the terminal this program runs in (its controlling terminal), not a "
         "serial port"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RefusedTerminal(c.Number, c.Controlling), c.Why)
            << major(c.Number) << ":" << minor(c.Number) << " with " << major(c.Controlling) << ":"
            << minor(c.Controlling);
    }
}

TEST(TerminalRefusal, TheControllingTerminalIsRefusedBeforeAnythingIsSet) {
    TPty pty;
    pty.SetEcho(); // a terminal in use: the refusal must leave it as it is
    struct stat st {};
    ASSERT_EQ(fstat(pty.Slave(), &st), 0);
    TComPort port;
    InitComPort1(port);
    port.SetPort(pty.Name());
    port.SetControllingTerminalSource([&st] { return st.st_rdev; });
    const EComPort e = CatchComError([&] { port.OpenLine(); });
    EXPECT_EQ(e.ErrorNumber(), CError_OpenFailed);
    EXPECT_EQ(std::string(e.what()),
              "Unable to open com port (win error code: " + std::to_string(EPERM) + ")");
    EXPECT_EQ(e.Detail(),
              pty.Name() +
                  " is the terminal this program runs in (its controlling terminal), not a serial port");
    EXPECT_FALSE(port.Connected());
    EXPECT_TRUE(test::ReadLineView(pty.Slave()).Echo);
    EXPECT_EQ(pty.Pending(), "");

    // Any other terminal is the process's own business: the same pty opens when it is not the controlling
    // one.
    port.SetControllingTerminalSource([] { return dev_t{0}; });
    port.OpenLine();
    EXPECT_TRUE(port.Connected());
    EXPECT_FALSE(test::ReadLineView(pty.Slave()).Echo);
}

TEST(TerminalRefusal, TheControllingTerminalIsTheOneDevTtyOpens) {
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENXIO) {
            EXPECT_EQ(ControllingTerminal(), dev_t{0}) << "no controlling terminal";
        }
        return;
    }
    // /dev/tty itself is 5:0; the kernel tells which terminal stands behind it.
    unsigned int encoded = 0;
    const int got = ::ioctl(fd, TIOCGDEV, &encoded);
    ::close(fd);
    ASSERT_EQ(got, 0);
    EXPECT_EQ(ControllingTerminal(),
              makedev((encoded >> 8) & 0xfffu, (encoded & 0xffu) | ((encoded >> 12) & 0xfff00u)));
}

} // namespace
} // namespace serial
