// Prints what a compare costs, against the Vantrel X2 sample on a simulated device paced at 115,200 bit/s
// (8N1), through vantrel-cli in-process (median of several runs, taken in turn):
//  1. diff IMAGE device against get MAP OUT with the same map: the ratio of their wall times (goal <= 1.02);
//  2. upload eeprom --changed with one parameter changed, against get + upload eeprom --only of that one
//     parameter (goal: not above) and against the whole upload eeprom;
//  3. the compare of two generated sets of 20,000 EEPROM + 20,000 FLASH parameters each, every tenth value
//     different (goal < 50 ms), and the showing of its differing rows.
// Usage: compare_bench [RUNS] (default 3); compare_bench sets: the third figure alone.

#include "cli/CliApp.h"
#include "devsim/SimDevice.h"
#include "model/Compare.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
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

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// A folder with the sample map and image, and the paced device that holds the image.
struct TRig {
    fs::path Dir, Map, Image;
    devsim::TSimDevice Dev;

    TRig() : Dir(fs::temp_directory_path() / ("compare-bench-" + std::to_string(::getpid()))) {
        fs::create_directories(Dir / "Device");
        fs::create_directories(Dir / "Binimg");
        Map = Dir / "Device" / "vantrel-x2.map";
        Image = Dir / "Binimg" / "vantrel-x2.bin";
        fs::copy_file(fs::path(VANTREL_SOURCE_DIR) / "Device" / "vantrel-x2.map", Map);
        fs::copy_file(fs::path(VANTREL_SOURCE_DIR) / "Binimg" / "vantrel-x2.bin", Image);
        Dev.SetState(devsim::StateFromMap(Map.string(), Image.string()));
        devsim::TFaults paced;
        paced.BaudRate = 115200;
        Dev.SetFaults(paced);
        Dev.Start();
    }
    ~TRig() {
        Dev.Stop();
        std::error_code ec;
        fs::remove_all(Dir, ec);
    }

    // Wall time of one vantrel-cli run; `want` the exit status it must end with.
    double Run(std::vector<std::string> args, int want) {
        args.insert(args.begin(), {"--app-dir", Dir.string(), "--port", Dev.PortPath()});
        std::ostringstream out, err;
        const auto start = Clock::now();
        const int status = cli::RunCli(args, Dir.string() + "/", out, err);
        const double wall = Seconds(Clock::now() - start);
        if (status != want)
            std::fprintf(stderr, "%s ended with %d:\n%s%s\n", args[4].c_str(), status, out.str().c_str(),
                         err.str().c_str());
        return wall;
    }
};

// Two generated sets: n EEPROM parameters of every type, n FLASH strings; every tenth value of B differs.
void Generate(model::TSession& a, model::TSession& b, int n) {
    const char* types[] = {"c", "b", "i"};
    for (model::TSession* set : {&a, &b}) {
        set->ImageName = "new";
        for (int k = 0; k < n; ++k) {
            const bool differ = set == &b && k % 10 == 0;
            const std::string name = "Param" + std::to_string(k);
            const char* type = types[k % 3];
            const std::string value = std::string(type) == "c" ? "Text " + std::to_string(k + differ)
                                                               : std::to_string((k + differ) % 200);
            set->AppendEeprom(model::TParam{name, type, "16", "", "", "", std::to_string(k)}, value);
            set->AppendFlash(
                model::TParam{"Text" + std::to_string(k), "s", "0", "", "", "", std::to_string(k)},
                "Flash text " + std::to_string(k + differ));
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    const bool setsOnly = argc > 1 && std::string(argv[1]) == "sets";
    const int runs = argc > 1 && !setsOnly ? std::max(1, std::atoi(argv[1])) : 3;
    if (!setsOnly) {
        TRig rig;
        const std::string out = (rig.Dir / "Binimg" / "read.bin").string();
        std::vector<double> get, diff;
        for (int k = 0; k < runs; ++k) {
            get.push_back(rig.Run({"get", rig.Map.string(), out}, 0));
            diff.push_back(rig.Run({"diff", rig.Image.string(), "device"}, 0));
        }
        std::printf("Vantrel X2 (30 EEPROM, 17 FLASH), 115200 bit/s, median of %d:\n", runs);
        std::printf("  get MAP OUT:              %.3f s\n", Median(get));
        std::printf("  diff IMAGE device:        %.3f s; ratio %.4f (goal <= 1.02)\n", Median(diff),
                    Median(diff) / Median(get));

        // One parameter differs on the device before each run: the image's Volume, 18, is 7 there.
        const auto changeOne = [&rig] {
            devsim::TState state = rig.Dev.State();
            state.EepromInts[16] = "7";
            rig.Dev.SetState(state);
        };
        std::vector<double> changed, only, whole;
        for (int k = 0; k < runs; ++k) {
            changeOne();
            changed.push_back(rig.Run({"upload", "eeprom", rig.Image.string(), "--changed"}, 0));
            changeOne();
            only.push_back(rig.Run({"upload", "eeprom", rig.Image.string(), "--only", "Volume"}, 0));
            whole.push_back(rig.Run({"upload", "eeprom", rig.Image.string()}, 0));
        }
        const double bound = Median(get) + Median(only);
        std::printf("  upload eeprom --only Volume (one parameter's write): %.3f s\n", Median(only));
        std::printf("  upload eeprom --changed, one changed: %.3f s; get + one write %.3f s; ratio %.3f "
                    "(goal <= 1)\n",
                    Median(changed), bound, Median(changed) / bound);
        std::printf("  upload eeprom (whole):    %.3f s; --changed takes %.1f %% of it\n", Median(whole),
                    100.0 * Median(changed) / Median(whole));
    }

    const int n = 20000;
    model::TSession a, b;
    Generate(a, b, n);
    std::vector<double> compare, show;
    std::size_t rows = 0, differ = 0;
    for (int k = 0; k < std::max(runs, 5); ++k) {
        auto start = Clock::now();
        const model::TCompareResult result = model::CompareSets(model::SetSide(a), model::SetSide(b));
        compare.push_back(Seconds(Clock::now() - start));
        rows = result.Rows.size();
        differ = static_cast<std::size_t>(result.Counts.Different());
        start = Clock::now();
        model::TCompareShow shown;
        std::size_t bytes = 0;
        for (const model::TCompareRow& row : result.Rows)
            if (row.Status != model::TCompareStatus::Equal)
                bytes += shown.Row(row, model::SetSide(a), model::SetSide(b)).first.size();
        show.push_back(Seconds(Clock::now() - start));
        if (bytes == 0)
            std::fprintf(stderr, "nothing shown\n");
    }
    std::printf(
        "compare of %d + %d against %d + %d parameters: %zu rows, %zu differ: %.2f ms (goal < 50 ms); "
        "showing the differing rows: %.2f ms\n",
        n, n, n, n, rows, differ, Median(compare) * 1e3, Median(show) * 1e3);
    return 0;
}
