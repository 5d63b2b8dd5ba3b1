// A byte read that the device cuts short, on the real port: a small scripted peer on a pseudo-terminal of its
// own, since the simulated device always sends what it is asked for.

#include "PtyFixture.h"
#include "protocol/Protocol.h"
#include "serial/CPort.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace protocol::test {
namespace {

// Answers the command line with one line, and the first "+" with `data`; then stays quiet.
class TShortPeer {
public:
    explicit TShortPeer(std::string data) : Data_(std::move(data)) {
        Thread_ = std::thread([this] { Serve(); });
    }
    ~TShortPeer() {
        Stop_ = true;
        Thread_.join();
    }
    const std::string& Path() const { return Pty_.Name(); }

private:
    void Serve() {
        std::string line;
        bool sent = false;
        while (!Stop_) {
            pollfd p{Pty_.Master(), POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char buffer[256];
            const ssize_t n = ::read(Pty_.Master(), buffer, sizeof buffer);
            for (ssize_t k = 0; k < n; ++k) {
                line += buffer[k];
                if (buffer[k] == '\n') {
                    Write("OK\r\n");
                    line.clear();
                } else if (buffer[k] == '+' && line == "+") {
                    line.clear();
                    if (!sent)
                        Write(Data_);
                    sent = true;
                }
            }
        }
    }
    void Write(const std::string& bytes) { (void)!::write(Pty_.Master(), bytes.data(), bytes.size()); }

    std::string Data_;
    serial::test::TPty Pty_; // raw from the start
    std::atomic<bool> Stop_{false};
    std::thread Thread_;
};

TEST(ShortByteRead, KeepsTheBytesThatCameAndLogsError) {
    TShortPeer peer("0123456789");
    serial::TComPort port;
    serial::InitComPort1(port);
    port.SetPort(peer.Path());
    model::TSession session;
    std::vector<std::string> log;
    TExchange x{session, port, [&log](const std::string& l) { log.push_back(l); },
                [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }};
    EXPECT_EQ(ReadEEPParam(x, model::TParam{"Greeting", "c", "16", "", "", "", "32"}), "0123456789");
    EXPECT_EQ(log, std::vector<std::string>{"Error"});
    EXPECT_FALSE(port.Connected());
}

} // namespace
} // namespace protocol::test
