#pragma once
// Helpers of the simulated device's tests: the tool's end of the line, opened as the tool opens it, with
// bounded reads, and a temporary folder per test.

#include "tests/support/TestFiles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace devsim::test {

using TClock = std::chrono::steady_clock;

// Bound of every wait for the device in these tests; only reached when something is broken.
inline constexpr int kWaitMs = 3000;

class TClientPort {
public:
    // Opens the port as the tool does: no controlling terminal, exclusive, raw, old input purged.
    explicit TClientPort(const std::string& path) {
        Fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (Fd < 0)
            throw std::runtime_error("cannot open " + path);
        if (::flock(Fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(Fd, TIOCEXCL) != 0) {
            ::close(Fd);
            throw std::runtime_error("cannot lock " + path);
        }
        termios tio{};
        ::tcgetattr(Fd, &tio);
        ::cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        ::tcsetattr(Fd, TCSANOW, &tio);
        ::tcflush(Fd, TCIOFLUSH);
    }
    ~TClientPort() { Close(); }
    TClientPort(const TClientPort&) = delete;
    TClientPort& operator=(const TClientPort&) = delete;

    void Close() {
        if (Fd >= 0) {
            ::ioctl(Fd, TIOCNXCL);
            ::close(Fd);
            Fd = -1;
        }
    }

    // False when the line is gone (hung up).
    bool Send(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(Fd, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EAGAIN) {
                pollfd pfd{Fd, POLLOUT, 0};
                ::poll(&pfd, 1, 10);
            } else if (!(n < 0 && errno == EINTR)) {
                return false;
            }
        }
        return true;
    }

    // Up to `count` bytes, waiting at most `waitMs` for each next byte. Sets HungUp when the line is gone.
    std::string Read(std::size_t count, int waitMs = kWaitMs) {
        std::string out;
        while (out.size() < count) {
            pollfd pfd{Fd, POLLIN, 0};
            int r = ::poll(&pfd, 1, waitMs);
            if (r <= 0)
                break;
            char buf[256];
            std::size_t want = std::min(sizeof buf, count - out.size());
            ssize_t n = ::read(Fd, buf, want);
            if (n > 0) {
                out.append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                HungUp = true;
                break;
            }
        }
        return out;
    }

    // Exactly the bytes up to and including the k-th CR LF, or what came before the wait ran out.
    std::string ReadLines(int k, int waitMs = kWaitMs) {
        std::string out;
        int found = 0;
        while (found < k) {
            std::string b = Read(1, waitMs);
            if (b.empty())
                break;
            out += b;
            if (out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0)
                ++found;
        }
        return out;
    }

    // k lines, then `count` raw bytes (an answer such as a line followed by data).
    std::string ReadLinesThen(int k, std::size_t count) {
        std::string out = ReadLines(k);
        out += Read(count);
        return out;
    }

    // What arrives within `ms` (used to show that nothing more comes).
    std::string ReadFor(int ms) { return Read(1 << 20, ms); }

    int Fd = -1;
    bool HungUp = false;
};

// The shared folder and file helpers.
using testsupport::ReadFile;
using testsupport::TTempDir;
using testsupport::WriteFile;

// A test name part from any text: letters and digits kept, the rest "_", prefixed by the case's index so that
// names stay unique.
inline std::string CaseName(std::size_t index, const std::string& text) {
    std::string out = "c" + std::to_string(index) + "_";
    for (char c : text)
        out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out;
}

inline std::string CrLf(std::initializer_list<std::string> lines) {
    std::string out;
    for (const auto& l : lines)
        out += l + "\r\n";
    return out;
}

} // namespace devsim::test
