// Prints how well vantrel-cli batch spreads units over jigs, against simulated devices paced at 115,200 bit/s
// (8N1), each unit uploaded whole (EEPROM, FLASH and a 1 KiB user file) and verified:
//  1. one unit's time: a batch of 4 units on one port, wall time / 4;
//  2. 32 units on 8 and on 16 ports: wall time / (32 / ports x one unit's time), 1.00 when the jigs never
//     wait for each other and the run ends with its last unit;
//  3. the report's append and sync to disk of one record (a record of run 2, in the report's own folder),
//     as a share of one unit's time.
// Usage: batch_bench [FOLDER] (default: a new folder in the working folder, on the disk the reports would
// use).

#include "cli/CliApp.h"
#include "devsim/SimDevice.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct TFolder {
    fs::path Dir, Image, Wav;

    explicit TFolder(const fs::path& dir) : Dir(dir) {
        fs::create_directories(dir / "Device");
        fs::create_directories(dir / "Binimg");
        fs::copy_file(fs::path(VANTREL_SOURCE_DIR) / "Device" / "unit.map", dir / "Device" / "unit.map",
                      fs::copy_options::overwrite_existing);
        Image = dir / "Binimg" / "unit.bin";
        fs::copy_file(fs::path(VANTREL_SOURCE_DIR) / "Binimg" / "unit.bin", Image,
                      fs::copy_options::overwrite_existing);
        Wav = dir / "welcome.wav";
        std::string bytes;
        for (int k = 0; k < 1024; ++k)
            bytes.push_back(static_cast<char>(k * 13 + 7));
        WriteFile(Wav, bytes);
    }

    fs::path Plan(const std::string& name, int units) const {
        std::string text = "unit,Volume,Greeting,Welcome\r\n";
        for (int k = 1; k <= units; ++k)
            text += "U" + std::to_string(k) + "," + std::to_string(k % 32) + ",Unit " + std::to_string(k) +
                    "," + Wav.string() + "\r\n";
        WriteFile(Dir / name, text);
        return Dir / name;
    }
};

// Runs one batch of `units` units on `ports` paced devices; returns its wall time in seconds.
double RunBatch(const TFolder& folder, const std::string& name, int units, int ports, fs::path& report) {
    std::vector<std::unique_ptr<devsim::TSimDevice>> devices;
    std::vector<std::string> args{
        "--app-dir", folder.Dir.string(),   "batch",    folder.Plan(name + ".csv", units).string(),
        "--image",   folder.Image.string(), "--verify", "--next",
        "at-once"};
    for (int k = 0; k < ports; ++k) {
        devsim::TState state;
        state.Identity = "Model A";
        devsim::TFaults faults;
        faults.BaudRate = 115200;
        devices.push_back(std::make_unique<devsim::TSimDevice>(state));
        devices.back()->SetFaults(faults);
        devices.back()->Start();
        args.insert(args.end(), {"--port", devices.back()->PortPath()});
    }
    report = folder.Dir / (name + ".report.jsonl");
    fs::remove(report);
    std::ostringstream out, err;
    const auto start = Clock::now();
    const int status = cli::RunCli(args, folder.Dir.string() + "/", out, err);
    const double wall = Seconds(Clock::now() - start);
    if (status != 0)
        std::fprintf(stderr, "batch %s ended with %d:\n%s%s", name.c_str(), status, out.str().c_str(),
                     err.str().c_str());
    return wall;
}

// Appends `line` and syncs it `count` times to a file in `dir`, as the report does; seconds per record.
std::vector<double> SyncTimes(const fs::path& dir, const std::string& line, int count) {
    const fs::path path = dir / "sync-probe.jsonl";
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<double> times;
    for (int k = 0; k < count && fd >= 0; ++k) {
        const auto start = Clock::now();
        if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()) || ::fsync(fd) != 0)
            break;
        times.push_back(Seconds(Clock::now() - start));
    }
    if (fd >= 0)
        ::close(fd);
    fs::remove(path);
    return times;
}

} // namespace

int main(int argc, char** argv) {
    const bool own = argc < 2;
    fs::path dir = own ? fs::current_path() / ("cli-bench-" + std::to_string(::getpid())) : fs::path(argv[1]);
    TFolder folder(dir);

    fs::path report;
    const int sequential = 4;
    const double one = RunBatch(folder, "one-port", sequential, 1, report) / sequential;
    std::printf(
        "one unit (upload all with a 1 KiB file, verify; 115200 bit/s): %.3f s (a batch of %d on one port)\n",
        one, sequential);

    // The run ends when its last unit does: a jig with no unit left must not sleep out a pause after that.
    const int units = 32;
    for (const int ports : {8, 16}) {
        const double wall = RunBatch(folder, std::to_string(ports) + "-ports", units, ports, report);
        const double ideal = double(units) / ports * one;
        std::printf("%d units on %d ports: %.3f s; ideal %.3f s; ratio %.3f (goal <= 1.02)\n", units, ports,
                    wall, ideal, wall / ideal);
    }

    const std::string text = ReadFile(report);
    const auto lastStart = text.rfind('\n', text.size() >= 2 ? text.size() - 2 : 0);
    const std::string record = text.substr(lastStart == std::string::npos ? 0 : lastStart + 1);
    std::vector<double> times = SyncTimes(dir, record, 50);
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        double sum = 0;
        for (double t : times)
            sum += t;
        const double mean = sum / double(times.size());
        std::printf("report record (%zu bytes) append + fsync: mean %.2f ms, median %.2f ms, max %.2f ms; "
                    "%.3f %% of one unit (goal <= 1 %%)\n",
                    record.size(), mean * 1e3, times[times.size() / 2] * 1e3, times.back() * 1e3,
                    100.0 * mean / one);
    }
    if (own)
        fs::remove_all(dir);
    return 0;
}
