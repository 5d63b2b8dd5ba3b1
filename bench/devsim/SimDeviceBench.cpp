// Prints figures of the simulated device, driven from a plain client the way the tool drives a device: one
// write per byte, a checksum read after every packet. Run by hand: bin/devsim_bench

#include "devsim/SimDevice.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

using TClock = std::chrono::steady_clock;

class TLine {
public:
    explicit TLine(const std::string& path) {
        Fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (Fd < 0)
            throw std::runtime_error("cannot open " + path);
        termios tio{};
        ::tcgetattr(Fd, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(Fd, TCSANOW, &tio);
        ::tcflush(Fd, TCIOFLUSH);
    }
    ~TLine() { ::close(Fd); }
    void Send(const std::string& bytes) {
        for (char c : bytes)
            while (::write(Fd, &c, 1) != 1) {
                pollfd pfd{Fd, POLLOUT, 0};
                ::poll(&pfd, 1, 100);
            }
    }
    char Byte() {
        char c = 0;
        for (;;) {
            pollfd pfd{Fd, POLLIN, 0};
            if (::poll(&pfd, 1, 5000) <= 0)
                throw std::runtime_error("the device did not answer");
            if (::read(Fd, &c, 1) == 1)
                return c;
        }
    }
    void Lines(int k) {
        std::string tail;
        while (k > 0) {
            tail += Byte();
            if (tail.size() >= 2 && tail.compare(tail.size() - 2, 2, "\r\n") == 0) {
                --k;
                tail.clear();
            }
        }
    }

private:
    int Fd = -1;
};

double Seconds(TClock::time_point since) {
    return std::chrono::duration<double>(TClock::now() - since).count();
}

double Upload(devsim::TSimDevice& device, long size) {
    TLine line(device.PortPath());
    auto start = TClock::now();
    line.Send("AT+ADR=4096\r\n");
    line.Lines(3);
    line.Send("AT+WRPAKET=" + std::to_string(size) + "\r\n");
    line.Lines(2);
    line.Byte();
    for (long i = 0; i < size; ++i) {
        line.Send(std::string(1, static_cast<char>(i)));
        if ((i + 1) % 64 == 0)
            line.Byte();
    }
    line.Send(std::string(static_cast<std::size_t>(64 - size % 64), '\0'));
    double s = Seconds(start);
    if (device.State().Files.at(4096).size() != static_cast<std::size_t>(size))
        throw std::runtime_error("the file was not stored");
    return s;
}

} // namespace

int main() {
    try {
        devsim::TSimDevice device;
        device.Start();

        const int cycles = 200;
        auto start = TClock::now();
        for (int i = 0; i < cycles; ++i) {
            TLine line(device.PortPath());
            line.Send("ATI\r\n");
            line.Lines(3);
        }
        std::printf("ATI with the port opened and closed each time: %.0f exchanges/s\n",
                    cycles / Seconds(start));

        {
            TLine line(device.PortPath());
            const int n = 4096;
            line.Send("AT+WR_EEP=0," + std::to_string(n) + "\r\n");
            line.Lines(1);
            start = TClock::now();
            for (int i = 0; i < n; ++i) {
                line.Send("x");
                line.Byte();
            }
            std::printf("echo round trip, unpaced: %.1f us per byte\n", Seconds(start) / n * 1e6);
            line.Lines(2);
        }

        std::printf("64 KiB file upload, unpaced: %.3f s\n", Upload(device, 65536));

        devsim::TFaults paced;
        paced.BaudRate = 115200;
        device.SetFaults(paced);
        const long size = 16384;
        std::printf("16 KiB file upload at 115200 8N1: %.3f s (the bytes alone: %.3f s; each packet also "
                    "waits for its checksum)\n",
                    Upload(device, size), (size + 64 + 30) * 10.0 / 115200);
        paced.LatencyMs = 16;
        device.SetFaults(paced);
        std::printf("16 KiB file upload at 115200 8N1 with 16 ms latency per answer: %.3f s\n",
                    Upload(device, size));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "devsim_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
