#include "PtyFixture.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <system_error>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace serial::test {

namespace {
[[noreturn]] void Fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}
} // namespace

TPty::TPty() {
    char name[256] = {};
    if (openpty(&FMaster, &FSlave, name, nullptr, nullptr) != 0) {
        Fail("openpty");
    }
    FName = name;
    fcntl(FMaster, F_SETFD, FD_CLOEXEC);
    fcntl(FSlave, F_SETFD, FD_CLOEXEC);
    // Raw from the start, so that bytes sent while the port is closed are queued as they are, not echoed.
    termios tio{};
    tcgetattr(FSlave, &tio);
    cfmakeraw(&tio);
    tcsetattr(FSlave, TCSANOW, &tio);
}

TPty::~TPty() {
    if (FMaster >= 0) {
        close(FMaster);
    }
    close(FSlave);
}

void TPty::Send(const std::string& bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(FMaster, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            Fail("write to master");
        }
        done += static_cast<std::size_t>(n);
    }
}

std::string TPty::Receive(std::size_t count, std::chrono::milliseconds bound) const {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + bound;
    while (got.size() < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                .count();
        if (left <= 0) {
            break;
        }
        pollfd pfd{FMaster, POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(left)) <= 0 || (pfd.revents & POLLIN) == 0) {
            break;
        }
        char buf[4096];
        const ssize_t n = read(FMaster, buf, std::min(sizeof buf, count - got.size()));
        if (n <= 0) {
            break;
        }
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

std::string TPty::Pending() const {
    std::string got;
    for (;;) {
        pollfd pfd{FMaster, POLLIN, 0};
        if (poll(&pfd, 1, 0) <= 0 || (pfd.revents & POLLIN) == 0) {
            return got;
        }
        char buf[4096];
        const ssize_t n = read(FMaster, buf, sizeof buf);
        if (n <= 0) {
            return got;
        }
        got.append(buf, static_cast<std::size_t>(n));
    }
}

int TPty::WaitForInput(int count, std::chrono::milliseconds bound) const {
    const auto end = std::chrono::steady_clock::now() + bound;
    int waiting = 0;
    while (true) {
        ioctl(FSlave, FIONREAD, &waiting);
        if (waiting >= count || std::chrono::steady_clock::now() >= end) {
            return waiting;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void TPty::CloseMaster() {
    close(FMaster);
    FMaster = -1;
}

void TPty::SetEcho() const {
    termios tio{};
    tcgetattr(FSlave, &tio);
    tio.c_lflag |= ECHO;
    tcsetattr(FSlave, TCSANOW, &tio);
}

} // namespace serial::test
