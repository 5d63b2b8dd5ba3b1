// Prints how close the protocol comes to what the line and the prescribed waits allow:
//  1. Upload FILES of a 65,536-byte file to the simulated device paced at 115,200 bit/s (8N1): wall time
//     divided by the line-rate floor (every byte moved in both directions, one after the other, at 11,520
//     bytes/s).
//  2. Get from Device of the larger sample map against an instantly answering device: wall time divided by
//     the time spent in the prescribed sleeps that the run made.
//  3. Get from Device, Upload EEPROM, Upload FLASH and Verify with Device of the larger sample against the
//     device paced at 115,200 and at 1,000,000 bit/s: wall time divided by the fixed pauses the protocol
//     prescribes (the 50 ms pauses and PSleep steps, all of which go through TExchange::Sleep), how many
//     steps the waits for a byte took (line reads and single answer bytes, through TExchange::WaitInput)
//     and how long they lasted: a command and the first line of its answer must cross the line before the
//     pause that follows them, which no wait can shorten.
// For each, the CPU time of the calling thread (the tool's side) as a share of the wall time.

#include "devsim/SimDevice.h"
#include "protocol/PortWait.h"
#include "protocol/Protocol.h"
#include "protocol/Verify.h"
#include "serial/CPort.h"
#include "tests/support/TestFiles.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Counts the bytes that cross the line in each direction, and times the turns of a packet transfer: from the
// 64th data byte out to its checksum in (the device's turn) and from the checksum in to the next byte out
// (ours).
class TCountingLine : public serial::TComLine {
public:
    explicit TCountingLine(serial::TComLine& line) : Line_(line) {}
    long long Sent = 0, Received = 0;
    double DeviceTurns = 0, ToolTurns = 0; // seconds
    int Packets = 0;

    void OpenLine() override { Line_.OpenLine(); }
    void CloseLine() override { Line_.CloseLine(); }
    bool Connected() const override { return Line_.Connected(); }
    int SendBytes(const void* buffer, int count) override {
        const auto now = Clock::now();
        if (AfterChecksum_)
            ToolTurns += Seconds(now - LastIn_);
        AfterChecksum_ = false;
        LastOut_ = now;
        ++Run_;
        return Add(Sent, Line_.SendBytes(buffer, count));
    }
    int SendText(const std::string& text) override {
        Run_ = 0;
        AfterChecksum_ = false;
        return Add(Sent, Line_.SendText(text));
    }
    int ReceiveBytes(void* buffer, int count) override {
        const int n = Add(Received, Line_.ReceiveBytes(buffer, count));
        if (Run_ == 64) {
            LastIn_ = Clock::now();
            DeviceTurns += Seconds(LastIn_ - LastOut_);
            ++Packets;
            AfterChecksum_ = true;
        }
        Run_ = 0;
        return n;
    }
    int ReceiveText(std::string& text, int count) override {
        return Add(Received, Line_.ReceiveText(text, count));
    }
    int WaitingCount() override { return Line_.WaitingCount(); }
    void PurgeBuffers(bool input, bool output) override { Line_.PurgeBuffers(input, output); }

private:
    static int Add(long long& total, int n) {
        total += n > 0 ? n : 0;
        return n;
    }
    serial::TComLine& Line_;
    Clock::time_point LastOut_{}, LastIn_{};
    int Run_ = 0; // single bytes sent since the last command or byte read
    bool AfterChecksum_ = false;
};

struct TSleepTally {
    long long NominalMs = 0;
    double Slept = 0; // seconds actually spent in the sleeps
    int Count = 0;
    protocol::TSleep Sleep() {
        return [this](int ms) {
            const auto start = Clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            Slept += Seconds(Clock::now() - start);
            NominalMs += ms;
            ++Count;
        };
    }
};

int UploadBench(const std::string& folder) {
    const std::string path = folder + "/upload.wav";
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        for (int k = 0; k < 65536; ++k)
            std::fputc((k * 7 + 3) & 0xFF, f);
        std::fclose(f);
    }
    devsim::TState state;
    state.Identity = "BENCH";
    devsim::TSimDevice sim(state);
    devsim::TFaults pacing;
    pacing.BaudRate = 115200;
    pacing.FrameBits = 10;
    sim.SetFaults(pacing);
    sim.Start();
    serial::TComPort port;
    serial::InitComPort1(port);
    port.SetPort(sim.PortPath());
    TCountingLine line(port);
    model::TSession session;
    session.ImageName = "new";
    session.Device.Name = "BENCH";
    session.AppendFile(model::TUFile{"Welcome", "WAV", "0", "65536", "", path, "4096"});
    TSleepTally sleeps;
    int failures = 0;
    protocol::TExchange x{session, line,
                          [&failures](const std::string& l) {
                              if (l.rfind("Uploading", 0) != 0 && l.rfind("File [", 0) != 0) {
                                  ++failures;
                                  std::printf("  log: %s\n", l.c_str());
                              }
                          },
                          sleeps.Sleep()};
    x.WaitInput = protocol::PortInputWait(port);

    const double cpu0 = ThreadCpuSeconds();
    const auto start = Clock::now();
    protocol::UploadFILES(x);
    const double wall = Seconds(Clock::now() - start);
    const double cpu = ThreadCpuSeconds() - cpu0;
    const long long moved = line.Sent + line.Received;
    const double floor = double(moved) / 11520.0;
    std::printf("Upload FILES, 65536 bytes at 115200 bit/s 8N1\n");
    std::printf("  bytes to device %lld, from device %lld, line-rate floor %.3f s\n", line.Sent,
                line.Received, floor);
    std::printf("  wall %.3f s, wall / floor %.4f (bound 1.05)\n", wall, wall / floor);
    std::printf("  prescribed sleeps %d (%lld ms nominal, %.3f s slept)\n", sleeps.Count, sleeps.NominalMs,
                sleeps.Slept);
    std::printf("  tool CPU %.3f s = %.2f %% of wall (bound 5 %%)\n", cpu, 100.0 * cpu / wall);
    std::printf(
        "  per packet: device turn (64th byte out -> checksum in) %.1f us, tool turn (checksum in -> next "
        "byte out) %.1f us, over %d packets\n",
        1e6 * line.DeviceTurns / line.Packets,
        1e6 * line.ToolTurns / (line.Packets > 1 ? line.Packets - 1 : 1), line.Packets);
    const devsim::TState after = sim.State();
    const bool stored = after.Files.count(4096) && after.Files.at(4096).size() == 65536;
    std::printf("  device stored the file: %s\n", stored ? "yes" : "no");
    return failures == 0 && stored ? 0 : 1;
}

int GetBench() {
    const std::string source = VANTREL_SOURCE_DIR;
    const std::string map = source + "/Device/vantrel-x2.map";
    const std::string image = source + "/Binimg/vantrel-x2.bin";
    devsim::TSimDevice sim(devsim::StateFromMap(map, image));
    sim.Start();
    serial::TComPort port;
    serial::InitComPort1(port);
    port.SetPort(sim.PortPath());
    model::TSession session;
    TSleepTally sleeps;
    int errors = 0;
    protocol::TExchange x{session, port, [&errors](const std::string& l) { errors += l == "Error"; },
                          sleeps.Sleep()};
    x.WaitInput = protocol::PortInputWait(port);

    const double cpu0 = ThreadCpuSeconds();
    const auto start = Clock::now();
    const protocol::TGetResult result = protocol::GetFromDevice(x, map);
    const double wall = Seconds(Clock::now() - start);
    const double cpu = ThreadCpuSeconds() - cpu0;
    std::printf("Get from Device, %s: %zu EEPROM and %zu FLASH parameters\n", map.c_str(),
                session.Eeprom.size(), session.Flash.size());
    std::printf("  result %s, %d failure lines\n",
                result == protocol::TGetResult::Loaded ? "Loaded" : "not loaded", x.FailuresLogged);
    std::printf("  prescribed sleeps %d: %lld ms nominal, %.3f s slept\n", sleeps.Count, sleeps.NominalMs,
                sleeps.Slept);
    std::printf("  wall %.3f s, wall / slept %.4f, wall / nominal %.4f (bound 1.05)\n", wall,
                wall / sleeps.Slept, wall / (double(sleeps.NominalMs) / 1000.0));
    std::printf("  tool CPU %.3f s = %.2f %% of wall (bound 5 %%)\n", cpu, 100.0 * cpu / wall);
    return result == protocol::TGetResult::Loaded && errors == 0 ? 0 : 1;
}

} // namespace

// Each command of the larger sample once against the paced device, in the order an operator would run them.
int PacedBench(long baud) {
    const std::string source = VANTREL_SOURCE_DIR;
    const std::string map = source + "/Device/vantrel-x2.map";
    const std::string image = source + "/Binimg/vantrel-x2.bin";
    devsim::TSimDevice sim(devsim::StateFromMap(map, image));
    devsim::TFaults pacing;
    pacing.BaudRate = baud;
    pacing.FrameBits = 10;
    sim.SetFaults(pacing);
    sim.Start();
    serial::TComPort port;
    serial::InitComPort1(port);
    port.SetPort(sim.PortPath());
    model::TSession session;
    int status = 0;
    std::printf("Against the device paced at %ld bit/s 8N1, %s\n", baud, map.c_str());
    std::printf("  %-16s %8s %11s %8s %8s %9s %9s %8s\n", "command", "wall s", "prescribed", "ratio", "steps",
                "waited s", "rest", "tool CPU");

    const auto run = [&](const char* name, const std::function<bool(protocol::TExchange&)>& command) {
        TSleepTally sleeps;
        int waits = 0;
        std::vector<std::string> log;
        protocol::TExchange x{session, port, [&log](const std::string& l) { log.push_back(l); },
                              sleeps.Sleep()};
        double waited = 0; // seconds spent in those steps
        x.WaitInput = [&waits, &waited, wait = protocol::PortInputWait(port)](int ms) {
            const auto t0 = Clock::now();
            ++waits;
            wait(ms);
            waited += Seconds(Clock::now() - t0);
        };
        const double cpu0 = ThreadCpuSeconds();
        const auto start = Clock::now();
        const bool ok = command(x) && x.FailuresLogged == 0;
        const double wall = Seconds(Clock::now() - start);
        const double cpu = ThreadCpuSeconds() - cpu0;
        const double prescribed = double(sleeps.NominalMs) / 1000.0;
        std::printf("  %-16s %8.3f %11.3f %8.4f %8d %9.3f %9.4f %7.2f%%%s\n", name, wall, prescribed,
                    wall / prescribed, waits, waited, (wall - waited) / prescribed, 100.0 * cpu / wall,
                    ok ? "" : "  FAILED");
        if (!ok) {
            for (const std::string& l : log)
                std::printf("    log: %s\n", l.c_str());
            status = 1;
        }
    };
    run("Get from Device", [&](protocol::TExchange& x) {
        return protocol::GetFromDevice(x, map) == protocol::TGetResult::Loaded;
    });
    run("Upload EEPROM", [](protocol::TExchange& x) {
        protocol::UploadEEPROM(x);
        return true;
    });
    run("Upload FLASH", [](protocol::TExchange& x) {
        protocol::UploadFLASH(x);
        return true;
    });
    run("Verify", [](protocol::TExchange& x) {
        const protocol::TVerifyResult r = protocol::VerifyWithDevice(x);
        return r.Completed && r.Differ == 0;
    });
    std::printf(
        "  ratio: wall / prescribed fixed pauses (goal 1.02); steps: waits for a byte, each at most\n"
        "  20 ms and ended by the byte, and the time spent in them (the device's bytes on the line);\n"
        "  rest: (wall - waited) / prescribed, what the tool's side adds to the pauses\n");
    return status;
}

// protocol_bench [paced [BAUD]]: every section, or only the one against the paced device (at 115200 bit/s
// unless BAUD is given).
int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "paced")
        return PacedBench(argc > 2 ? std::atol(argv[2]) : 115200);
    const testsupport::TTempDir folder("protocol-bench");
    int status = UploadBench(folder.Path());
    status |= GetBench();
    status |= PacedBench(115200);
    // The same at a rate where the device's bytes take a tenth of the time: what stays is the tool's side.
    status |= PacedBench(1000000);
    return status;
}
