// Devices that never end an answer line: one that streams bytes without pause and one that sends a line far
// longer than any answer. The line read gives up past its cap (AnswerLineCap) as it does on a stalled line,
// the port is closed, and neither memory nor the traffic trace grows with what the device sends.

#include "FakeLine.h"
#include "PtyFixture.h"
#include "protocol/LineStack.h"
#include "protocol/PortWait.h"
#include "protocol/Protocol.h"
#include "serial/CPort.h"
#include "tests/support/TestFiles.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace protocol::test {
namespace {

using TClock = std::chrono::steady_clock;

TEST(LineCap, ALineEndsAtTheCapAndNotOneBytePast) {
    // An empty set: the cap is the value bound and the margin.
    const int cap = kMaxAnswerLineBytes + kMaxValueLineBytes;
    const struct {
        std::string Bytes;
        bool Completes;
    } cases[] = {
        {std::string(static_cast<std::size_t>(cap - 2), 'A') + "\r\n", true},
        {std::string(static_cast<std::size_t>(cap - 1), 'A') + "\r\n", false},
        {std::string(static_cast<std::size_t>(cap) * 3, 'A'), false},
        {std::string(static_cast<std::size_t>(cap - 2), '\n') + "\r\n", true}, // lone LFs count as bytes
    };
    for (const auto& c : cases) {
        TFakeLine line;
        line.IsOpen = true;
        model::TSession session;
        TExchange x{session, line, [](const std::string&) {}, [&line](int ms) { line.Sleep(ms); }};
        ASSERT_EQ(AnswerLineCap(x), static_cast<std::size_t>(cap));
        line.Feed(c.Bytes + "NEXT");
        std::string got, failure;
        try {
            got = CReadLn(x, kLineLimitMs);
        } catch (const std::runtime_error& e) {
            failure = e.what();
        }
        if (c.Completes) {
            EXPECT_EQ(got, c.Bytes.substr(0, c.Bytes.size() - 2)) << c.Bytes.size();
            EXPECT_EQ(line.Unread(), 4u);
        } else {
            EXPECT_EQ(failure, "Device communication error!") << c.Bytes.size();
            // It stops at the first byte past the cap: what follows stays in the port.
            EXPECT_EQ(line.Unread(), c.Bytes.size() + 4 - static_cast<std::size_t>(cap) - 1);
        }
        EXPECT_TRUE(line.Sleeps.empty()) << "the bytes were all there: no wait";
    }
}

// Every answer the device may give fits: an echo of the longest command sent, and a value as long as the
// longest the set holds.
TEST(LineCap, GrowsWithTheCommandsSentAndTheTextsOfTheSet) {
    TFakeLine line;
    line.IsOpen = true;
    model::TSession session;
    const std::string text(100000, 'T');
    session.AppendFlash(model::TParam{"Text", "s", "0", "", "", "", "0"}, text);
    TExchange x{session, line, [](const std::string&) {}, [&line](int ms) { line.Sleep(ms); }};
    const std::string command = "AT+WR_STR_AT=0," + text + "\r\n";
    SendCommand(x, command);
    EXPECT_EQ(AnswerLineCap(x), kMaxAnswerLineBytes + command.size() + text.size());
    line.Feed(command + text + "\r\n");
    EXPECT_EQ(CReadLn(x, kLineLimitMs), command.substr(0, command.size() - 2));
    EXPECT_EQ(CReadLn(x, kLineLimitMs), text);
}

// A line the device hung up is "ready" at once and for good: each step of the input wait still stands for its
// time, so that a line read's quiet bound is real time and not a spin through it in microseconds.
TEST(PortWait, AHungUpLineWaitsOutEveryStep) {
    serial::test::TPty pty;
    serial::TComPort port;
    serial::InitComPort1(port);
    port.SetPort(pty.Name());
    port.OpenLine();
    pty.CloseMaster();
    const TWaitInput wait = PortInputWait(port);
    const auto start = TClock::now();
    for (int k = 0; k < 5; ++k)
        wait(40);
    // A lower bound only: a busy machine makes the steps longer, never shorter.
    EXPECT_GE(TClock::now() - start, std::chrono::milliseconds(200));
    port.CloseLine();

    // A pseudo-terminal's hang-up also reads as an error; a line that reports the hang-up alone (as a pipe
    // whose writer is gone does) must wait out its steps all the same.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[1]);
    const auto again = TClock::now();
    for (int k = 0; k < 5; ++k)
        WaitInputOn(ends[0], 40);
    EXPECT_GE(TClock::now() - again, std::chrono::milliseconds(200));
    ::close(ends[0]);
}

// A device on a pseudo-terminal of its own that answers the first command line with `Answer` and then, when
// `Endless`, with 'S' bytes without end (until the test ends, or at the latest after a minute, so that even
// a line read without a cap ends).
class TStreamingPeer {
public:
    TStreamingPeer(std::string answer, bool endless) : Answer_(std::move(answer)), Endless_(endless) {
        ::fcntl(Pty_.Master(), F_SETFL, ::fcntl(Pty_.Master(), F_GETFL) | O_NONBLOCK);
        Thread_ = std::thread([this] { Serve(); });
    }
    ~TStreamingPeer() {
        Stop_ = true;
        Thread_.join();
    }
    const std::string& Path() const { return Pty_.Name(); }
    long long Sent() const { return Sent_; }

private:
    void Serve() {
        const auto end = TClock::now() + std::chrono::minutes(1);
        bool started = false;
        std::size_t answered = 0;
        const std::string stream(4096, 'S');
        while (!Stop_ && TClock::now() < end) {
            const bool more = started && (answered < Answer_.size() || Endless_);
            pollfd p{Pty_.Master(), static_cast<short>(POLLIN | (more ? POLLOUT : 0)), 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            if (p.revents & POLLIN) {
                char buffer[256];
                const ssize_t n = ::read(Pty_.Master(), buffer, sizeof buffer);
                for (ssize_t k = 0; k < n; ++k)
                    started = started || buffer[k] == '\n';
            }
            if (!(p.revents & POLLOUT) || !more)
                continue;
            const std::string& from = answered < Answer_.size() ? Answer_ : stream;
            const std::size_t at = answered < Answer_.size() ? answered : 0;
            const ssize_t n = ::write(Pty_.Master(), from.data() + at, from.size() - at);
            if (n > 0) {
                Sent_ += n;
                if (answered < Answer_.size())
                    answered += static_cast<std::size_t>(n);
            }
        }
    }

    std::string Answer_;
    bool Endless_;
    serial::test::TPty Pty_; // raw from the start
    std::atomic<bool> Stop_{false};
    std::atomic<long long> Sent_{0};
    std::thread Thread_;
};

// The most memory this process has held so far (its resident high-water mark).
long PeakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

TEST(HostileDevice, AnEndlessStreamOrAHugeLineFailsDetectionWithinBounds) {
    const testsupport::TTempDir folder("protocol-hostile");
    const std::string dir = folder.Path();
    const struct {
        const char* Name;
        std::string Answer;
        bool Endless;
    } cases[] = {
        {"endless bytes without a line end", "", true},
        {"a 4 MiB first line, then a good identity", std::string(4u << 20, 'L') + "\r\nX1\r\nOK\r\n", false},
    };
    for (const auto& c : cases) {
        TStreamingPeer peer(c.Answer, c.Endless);
        serial::TComPort port;
        serial::InitComPort1(port);
        port.SetPort(peer.Path());
        std::vector<std::string> log, advice;
        const std::string trace = dir + "/trace.txt";
        const long before = PeakResidentKiB();
        const auto start = TClock::now();
        {
            TLineStack stack(port, [&advice](const std::string& l) { advice.push_back(l); });
            stack.StartTrace(trace);
            model::TSession session;
            TExchange x = MakeExchange(
                {.Session = session,
                 .Stack = stack,
                 .Log = [&log](const std::string& l) { log.push_back(l); },
                 .Sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }});
            EXPECT_FALSE(DetectDeviceCommand(x, nullptr)) << c.Name;
        }
        const auto seconds = std::chrono::duration<double>(TClock::now() - start).count();
        const long grownKiB = PeakResidentKiB() - before;
        EXPECT_EQ(log, std::vector<std::string>{"Detected: Device communication error!"}) << c.Name;
        EXPECT_EQ(advice, std::vector<std::string>{"Hint: this command used the port " + peer.Path()})
            << c.Name;
        EXPECT_FALSE(port.Connected()) << c.Name;
        // Wide bounds: the read stops at the line cap (kMaxAnswerLineBytes + kMaxValueLineBytes for an empty
        // set), in well under a second on a pseudo-terminal; the trace holds a few times that.
        EXPECT_LT(seconds, 30.0) << c.Name;
        EXPECT_LT(grownKiB, 64L * 1024) << c.Name;
        const auto traced = std::filesystem::file_size(trace);
        EXPECT_LT(traced, 1024u * 1024) << c.Name << ": " << traced << " bytes of trace";
        std::printf("  %s: failed after %.3f s, %lld bytes sent by the device, %ju bytes of trace, peak RSS "
                    "%+ld KiB\n",
                    c.Name, seconds, peer.Sent(), static_cast<std::uintmax_t>(traced), grownKiB);
    }
}

} // namespace
} // namespace protocol::test
