// A byte read that the device cuts short, on the real port: a small scripted peer on a pseudo-terminal of its
// own, since the simulated device always sends what it is asked for.

#include "protocol/Protocol.h"
#include "serial/CPort.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace protocol::test {
namespace {

// Answers the command line with one line, and the first "+" with `data`; then stays quiet.
class TShortPeer {
public:
    explicit TShortPeer(std::string data) : Data_(std::move(data)) {
        char name[128] = {};
        if (::openpty(&Master_, &Slave_, name, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        termios t{};
        ::tcgetattr(Slave_, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(Slave_, TCSANOW, &t);
        Path_ = name;
        Thread_ = std::thread([this] { Serve(); });
    }
    ~TShortPeer() {
        Stop_ = true;
        Thread_.join();
        ::close(Master_);
        ::close(Slave_);
    }
    const std::string& Path() const { return Path_; }

private:
    void Serve() {
        std::string line;
        bool sent = false;
        while (!Stop_) {
            pollfd p{Master_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char buffer[256];
            const ssize_t n = ::read(Master_, buffer, sizeof buffer);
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
    void Write(const std::string& bytes) { (void)!::write(Master_, bytes.data(), bytes.size()); }

    std::string Data_, Path_;
    int Master_ = -1, Slave_ = -1;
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
