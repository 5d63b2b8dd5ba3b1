// Figures of the serial layer on a pseudo-terminal: open+close with the settings applied, one-byte writes,
// and the CPU time spent while a read waits. Prints its figures; not a test.
#include "serial/CPort.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

double MicrosecondsBetween(TClock::time_point a, TClock::time_point b) {
    return std::chrono::duration<double, std::micro>(b - a).count();
}

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct TPtyPair {
    int Master = -1;
    int Slave = -1;
    std::string Name;
    TPtyPair() {
        char name[256] = {};
        if (openpty(&Master, &Slave, name, nullptr, nullptr) != 0) {
            std::perror("openpty");
            std::exit(1);
        }
        Name = name;
    }
    ~TPtyPair() {
        close(Master);
        close(Slave);
    }
};

void OpenClose() {
    TPtyPair pty;
    serial::TComPort port;
    serial::InitComPort1(port);
    port.SetPort(pty.Name);
    constexpr int kRounds = 2000;
    std::vector<double> times;
    times.reserve(kRounds);
    for (int i = 0; i < kRounds; ++i) {
        const auto start = TClock::now();
        port.OpenLine();
        port.CloseLine();
        times.push_back(MicrosecondsBetween(start, TClock::now()));
    }
    std::sort(times.begin(), times.end());
    std::printf("open+close (ComPort1 settings): median %.1f us, p90 %.1f us, max %.1f us over %d rounds\n",
                times[kRounds / 2], times[kRounds * 9 / 10], times.back(), kRounds);
}

void OneByteWrites() {
    TPtyPair pty;
    serial::TComPort port;
    serial::InitComPort1(port);
    port.SetPort(pty.Name);
    port.OpenLine();
    constexpr int kBytes = 65536;
    std::atomic<bool> done{false};
    long drained = 0;
    std::thread reader([&] {
        char buf[65536];
        while (drained < kBytes) {
            pollfd pfd{pty.Master, POLLIN, 0};
            if (poll(&pfd, 1, 100) <= 0) {
                if (done) {
                    break;
                }
                continue;
            }
            const ssize_t n = read(pty.Master, buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            drained += n;
        }
    });
    const auto start = TClock::now();
    for (int i = 0; i < kBytes; ++i) {
        const auto byte = static_cast<unsigned char>(i);
        port.SendBytes(&byte, 1);
    }
    const double us = MicrosecondsBetween(start, TClock::now());
    done = true;
    reader.join();
    std::printf(
        "one-byte SendBytes: %d calls in %.1f ms = %.0f calls/s (%.2f us per call), %ld bytes arrived\n",
        kBytes, us / 1000.0, kBytes / (us / 1e6), us / kBytes, drained);
}

// The same writes straight through write(), for the kernel's own share of the cost.
void RawWrites() {
    TPtyPair pty;
    serial::TComPort port;
    serial::InitComPort1(port);
    port.SetPort(pty.Name);
    port.OpenLine(); // raw mode and the same descriptor flags
    constexpr int kBytes = 65536;
    long drained = 0;
    std::thread reader([&] {
        char buf[65536];
        while (drained < kBytes) {
            pollfd pfd{pty.Master, POLLIN, 0};
            if (poll(&pfd, 1, 1000) <= 0) {
                break;
            }
            const ssize_t n = read(pty.Master, buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            drained += n;
        }
    });
    const auto start = TClock::now();
    for (int i = 0; i < kBytes; ++i) {
        const auto byte = static_cast<unsigned char>(i);
        while (write(port.Handle(), &byte, 1) != 1) {
        }
    }
    const double us = MicrosecondsBetween(start, TClock::now());
    reader.join();
    std::printf("plain write() baseline: %d calls = %.0f calls/s (%.2f us per call)\n", kBytes,
                kBytes / (us / 1e6), us / kBytes);
}

void WaitingRead() {
    TPtyPair pty;
    serial::TComPort port;
    serial::InitComPort1(port);
    port.SetPort(pty.Name);
    port.Timeouts().SetReadTotalConstant(2000);
    port.OpenLine();
    char buf[16];
    const double cpu0 = ThreadCpuSeconds();
    const auto start = TClock::now();
    const int got = port.ReceiveBytes(buf, sizeof buf);
    const double wall = MicrosecondsBetween(start, TClock::now()) / 1e6;
    const double cpu = ThreadCpuSeconds() - cpu0;
    std::printf("ReceiveBytes waiting %.3f s (got %d): CPU %.3f ms = %.4f %% of one core\n", wall, got,
                cpu * 1000, 100.0 * cpu / wall);
}

} // namespace

int main() {
    OpenClose();
    OneByteWrites();
    RawWrites();
    WaitingRead();
    return 0;
}
