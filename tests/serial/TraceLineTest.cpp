// The traffic trace: its lines over a scripted line in virtual time, and a detect exchange against the
// simulated device through the real port.
#include "serial/TraceLine.h"

#include "PtyFixture.h"
#include "devsim/SimDevice.h"
#include "model/Session.h"
#include "protocol/PortWait.h"
#include "protocol/Protocol.h"
#include "serial/CPort.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace serial {
namespace {

using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

// A line that takes what is sent and hands out scripted input; it can be told to fail its open.
class TScriptLine : public TComLine {
public:
    void OpenLine() override {
        if (FailOpen) {
            throw EComPort(CError_OpenFailed, ENOENT);
        }
        Open = true;
    }
    void CloseLine() override { Open = false; }
    bool Connected() const override { return Open; }
    int SendBytes(const void* buffer, int count) override {
        Sent.append(static_cast<const char*>(buffer), static_cast<std::size_t>(count));
        return count;
    }
    int SendText(const std::string& text) override {
        return SendBytes(text.data(), static_cast<int>(text.size()));
    }
    int ReceiveBytes(void* buffer, int count) override {
        const int n = std::min(count, static_cast<int>(Input.size()));
        Input.copy(static_cast<char*>(buffer), static_cast<std::size_t>(n));
        Input.erase(0, static_cast<std::size_t>(n));
        return n;
    }
    int ReceiveText(std::string& text, int count) override {
        text.resize(static_cast<std::size_t>(std::max(count, 0)));
        text.resize(static_cast<std::size_t>(ReceiveBytes(text.data(), count)));
        return static_cast<int>(text.size());
    }
    int WaitingCount() override { return static_cast<int>(Input.size()); }
    void PurgeBuffers(bool input, bool) override {
        if (input) {
            Input.clear();
        }
    }

    bool FailOpen = false;
    bool Open = false;
    std::string Input;
    std::string Sent;
};

// The trace file's lines after the header, each split into its time stamp and the rest.
struct TTraceFile {
    std::string Header;
    std::vector<long long> Stamps;
    Lines Rest;
};

TTraceFile ReadTrace(const std::string& path) {
    std::istringstream in(test::ReadFile(path));
    TTraceFile trace;
    std::getline(in, trace.Header);
    // Read by hand, not by <regex>: its matcher recurses once per character, which a line of a few KiB takes
    // past the stack of a sanitized build.
    for (std::string line; std::getline(in, line);) {
        const std::size_t digits = line.find_first_not_of(' ');
        const std::size_t end =
            digits == std::string::npos ? digits : line.find_first_not_of("0123456789", digits);
        if (line.size() < 10 || line[9] != ' ' || digits == std::string::npos || end != 9 || end == digits) {
            ADD_FAILURE() << "not a trace line: \"" << line.substr(0, 200) << "\"";
            continue;
        }
        trace.Stamps.push_back(std::stoll(line.substr(digits, end - digits)));
        trace.Rest.push_back(line.substr(10));
    }
    return trace;
}

// A virtual clock that a test moves by hand.
struct TVirtualClock {
    std::chrono::steady_clock::time_point Now{};
    std::function<std::chrono::steady_clock::time_point()> Fn() {
        return [this] { return Now; };
    }
};

TEST(TraceLine, OneLinePerBurstWithTimeDirectionHexAndText) {
    const test::TTempDir dir;
    const std::string path = dir.File("trace.txt");
    TScriptLine line;
    TVirtualClock clock;
    {
        TTraceLine trace(line, path, "/dev/ttyUSB0");
        trace.SetClock(clock.Fn());
        clock.Now += 3ms;
        trace.OpenLine();
        trace.SendText("ATI\r\n");
        clock.Now += 2ms;
        line.Input = std::string("ATI\r\n\x00\x7f\x80\xff", 9);
        char byte = 0;
        for (int k = 0; k < 5; ++k) {
            clock.Now += 1ms; // byte by byte, as the line reader takes them: one burst
            EXPECT_EQ(trace.ReceiveBytes(&byte, 1), 1);
        }
        clock.Now += 11ms; // a pause longer than the burst gap starts a new burst
        std::string rest;
        EXPECT_EQ(trace.ReceiveText(rest, 10), 4);
        const unsigned char raw[] = {'+', 0x06};
        EXPECT_EQ(trace.SendBytes(raw, 1), 1);
        EXPECT_EQ(trace.SendBytes(raw + 1, 1), 1);
        trace.PurgeBuffers(true, true);
        trace.PurgeBuffers(false, false); // purges nothing: no line
        EXPECT_EQ(trace.SendText(""), 0); // sends nothing: no line
        clock.Now += 5ms;
        trace.CloseLine();
        trace.CloseLine(); // closed already: no line
        EXPECT_EQ(trace.Error(), "");
    }
    EXPECT_EQ(line.Sent, std::string("ATI\r\n+\x06"));

    const TTraceFile t = ReadTrace(path);
    EXPECT_EQ(t.Header.rfind("# TEQ Vantrel traffic trace started ", 0), 0u) << t.Header;
    EXPECT_EQ(t.Rest, (Lines{"open /dev/ttyUSB0", "> 41 54 49 0D 0A | ATI..", "< 41 54 49 0D 0A | ATI..",
                             "< 00 7F 80 FF | ....", "> 2B 06 | +.", "purge input output", "close"}));
    EXPECT_EQ(t.Stamps, (std::vector<long long>{3, 3, 6, 21, 21, 21, 26}));
}

TEST(TraceLine, FailuresGetALineAndPassOnUnchanged) {
    const test::TTempDir dir;
    const std::string path = dir.File("trace.txt");
    TScriptLine line;
    line.FailOpen = true;
    {
        TTraceLine trace(line, path);
        try {
            trace.OpenLine();
            ADD_FAILURE() << "opened";
        } catch (const EComPort& e) {
            EXPECT_EQ(e.ErrorNumber(), CError_OpenFailed);
            EXPECT_EQ(e.SystemErrorNumber(), ENOENT);
        }
        EXPECT_FALSE(trace.Connected());
    }
    EXPECT_EQ(ReadTrace(path).Rest, Lines{"failed: Unable to open com port (win error code: 2)"});
}

// A device that streams without a pause makes one burst without end: it is cut into lines of
// kTraceMaxBurstBytes, each written as it fills, so the trace holds no more than one line in memory.
TEST(TraceLine, AnEndlessBurstIsCutIntoLinesOfBoundedLength) {
    const test::TTempDir dir;
    const std::string path = dir.File("trace.txt");
    TScriptLine line;
    TVirtualClock clock;
    const std::size_t total = kTraceMaxBurstBytes * 2 + 100;
    {
        TTraceLine trace(line, path);
        trace.SetClock(clock.Fn());
        trace.OpenLine();
        line.Input = std::string(total, 'S');
        std::string got;
        // In pieces of 1000 and one of the rest, 1 ms apart: one burst by its gaps.
        while (!line.Input.empty()) {
            clock.Now += 1ms;
            std::string piece;
            trace.ReceiveText(piece, 1000);
            got += piece;
        }
        EXPECT_EQ(got.size(), total);
        // The two full lines are in the file already; the rest waits for the burst to end.
        const TTraceFile sofar = ReadTrace(path);
        ASSERT_EQ(sofar.Rest.size(), 3u);
        std::string full = "<";
        for (std::size_t k = 0; k < kTraceMaxBurstBytes; ++k)
            full += " 53";
        EXPECT_EQ(sofar.Rest[1], full + " | " + std::string(kTraceMaxBurstBytes, 'S'));
    }
    const TTraceFile t = ReadTrace(path);
    ASSERT_EQ(t.Rest.size(), 4u);
    std::size_t traced = 0;
    for (std::size_t k = 1; k < t.Rest.size(); ++k) {
        // "<" + n times " 53" + " | " + n times "S" (checked by hand: see ReadTrace).
        const std::string& rest = t.Rest[k];
        const std::size_t bar = rest.find(" | ");
        ASSERT_NE(bar, std::string::npos) << rest.substr(0, 40);
        const std::size_t n = rest.size() - bar - 3;
        std::string hex = "<";
        for (std::size_t b = 0; b < n; ++b)
            hex += " 53";
        EXPECT_EQ(rest, hex + " | " + std::string(n, 'S')) << rest.substr(0, 40);
        EXPECT_GT(n, 0u);
        EXPECT_LE(n, kTraceMaxBurstBytes);
        traced += n;
    }
    EXPECT_EQ(traced, total);
    EXPECT_EQ(t.Stamps, (std::vector<long long>{0, 1, 5, 9})) << "each line has the time of its first byte";
}

TEST(TraceLine, AFileThatCannotBeWrittenIsRefusedAtOnce) {
    const test::TTempDir dir;
    const std::string missing = dir.File("no-such-folder/trace.txt");
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // Only a regular file takes a trace: a FIFO without a reader is refused without blocking, and a device
    // node is never written.
    const struct {
        std::string Path;
        std::string Message;
    } cases[] = {
        {missing, "Cannot open \"" + missing + "\": No such file or directory"},
        {fifo, "Cannot open \"" + fifo + "\": a named pipe (FIFO), not a regular file"},
        {dir.Path(), "Cannot open \"" + dir.Path() + "\": Is a directory"},
        {"/dev/full", "Cannot open \"/dev/full\": a character device, not a regular file"},
    };
    for (const auto& c : cases) {
        TScriptLine line;
        try {
            TTraceLine trace(line, c.Path);
            ADD_FAILURE() << "trace created on " << c.Path;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.Message);
        }
    }
}

TEST(TraceLine, DetectExchangeAgainstTheSimulatedDeviceShowsBothDirections) {
    devsim::TState state;
    state.Identity = "Model A";
    devsim::TSimDevice sim(state);
    sim.Start();
    const test::TTempDir dir;
    const std::string path = dir.File("detect.trace");

    TComPort port;
    InitComPort1(port);
    port.SetPort(sim.PortPath());
    model::TSession session;
    Lines log;
    std::string identity;
    {
        TTraceLine trace(port, path, port.Port());
        protocol::TExchange x{session, trace, [&log](const std::string& l) { log.push_back(l); },
                              [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }};
        x.WaitInput = protocol::PortInputWait(port);
        identity = protocol::DetectDevice(x);
        EXPECT_EQ(trace.Error(), "");
    }
    EXPECT_EQ(identity, "Model A");
    EXPECT_FALSE(port.Connected());

    // Bursts may split where the device paused; joined, each direction is exactly what crossed the wire.
    const TTraceFile t = ReadTrace(path);
    ASSERT_GE(t.Rest.size(), 4u);
    EXPECT_EQ(t.Rest.front(), "open " + sim.PortPath());
    EXPECT_EQ(t.Rest.back(), "close");
    const std::regex burst(R"(^([<>])((?: [0-9A-F]{2})+) \| (.*)$)");
    std::string sent, received, receivedText;
    for (std::size_t k = 1; k + 1 < t.Rest.size(); ++k) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(t.Rest[k], m, burst)) << t.Rest[k];
        std::string bytes;
        std::istringstream hex(m[2]);
        for (std::string pair; hex >> pair;) {
            bytes += static_cast<char>(std::stoi(pair, nullptr, 16));
        }
        ASSERT_EQ(m[3].str().size(), bytes.size()) << t.Rest[k];
        (m[1] == ">" ? sent : received) += bytes;
        if (m[1] == "<") {
            receivedText += m[3];
        }
    }
    EXPECT_EQ(t.Rest[1], "> 41 54 49 0D 0A | ATI..");
    EXPECT_EQ(sent, "ATI\r\n");
    EXPECT_EQ(received, "ATI\r\nModel A\r\nOK\r\n");
    EXPECT_EQ(receivedText, "ATI..Model A..OK..");
    for (std::size_t k = 1; k < t.Stamps.size(); ++k) {
        EXPECT_LE(t.Stamps[k - 1], t.Stamps[k]);
    }
}

} // namespace
} // namespace serial
