// Prints what a line's shared database costs against one station's JSON Lines report, on a private
// PostgreSQL server (started here as the tests start it) and simulated devices paced at 115,200 bit/s (8N1),
// each unit's EEPROM uploaded with a counting serial number:
//  1. 32 units on 8 jigs, one vantrel-cli batch with a JSON Lines report: wall time;
//  2. the same 32 units on the same 8 jigs split over two vantrel-cli batch runs (4 jigs each) at once on one
//     lot of the database: wall time, and its ratio to 1 (goal <= 1.03);
//  3. a unit's claim (with its counter value) plus its record, through the records interface on the local
//     server: median and 90th percentile (goal: median under 20 ms).
// Usage: line_bench

#include "devsim/SimDevice.h"
#include "production/BatchUnit.h"
#include "production/PgRecords.h"
#include "tests/cli/PgServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

std::vector<std::unique_ptr<devsim::TSimDevice>> Jigs(int count) {
    std::vector<std::unique_ptr<devsim::TSimDevice>> jigs;
    for (int k = 0; k < count; ++k) {
        devsim::TState state;
        state.Identity = "Model A";
        devsim::TFaults faults;
        faults.BaudRate = 115200;
        jigs.push_back(std::make_unique<devsim::TSimDevice>(state));
        jigs.back()->SetFaults(faults);
        jigs.back()->Start();
    }
    return jigs;
}

pid_t Spawn(const std::vector<std::string>& args, const fs::path& log) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(VANTREL_CLI_EXE));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, VANTREL_CLI_EXE, &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs the stations at once; their wall time from the first start to the last end.
double RunStations(const std::vector<std::vector<std::string>>& stations, const fs::path& dir) {
    const auto start = Clock::now();
    std::vector<pid_t> pids;
    for (std::size_t k = 0; k < stations.size(); ++k)
        pids.push_back(Spawn(stations[k], dir / ("station-" + std::to_string(k) + ".log")));
    for (std::size_t k = 0; k < pids.size(); ++k) {
        int status = 0;
        if (pids[k] < 0 || ::waitpid(pids[k], &status, 0) < 0 || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            std::ifstream in(dir / ("station-" + std::to_string(k) + ".log"));
            std::fprintf(stderr, "station %zu failed:\n%s", k,
                         std::string(std::istreambuf_iterator<char>(in), {}).c_str());
        }
    }
    return Seconds(Clock::now() - start);
}

std::vector<std::string> Station(const fs::path& dir, const std::string& report, int units,
                                 const std::vector<std::unique_ptr<devsim::TSimDevice>>& jigs,
                                 std::size_t from, std::size_t count) {
    std::vector<std::string> args{"--app-dir",
                                  dir.string(),
                                  "--set",
                                  "Greeting=SN-0001+",
                                  "batch",
                                  "--count",
                                  std::to_string(units),
                                  "--image",
                                  (dir / "Binimg" / "unit.bin").string(),
                                  "--upload",
                                  "eeprom",
                                  "--next",
                                  "at-once",
                                  "--report",
                                  report,
                                  "--station",
                                  "bench-" + std::to_string(from)};
    for (std::size_t k = from; k < from + count; ++k)
        args.insert(args.end(), {"--port", jigs[k]->PortPath()});
    return args;
}

} // namespace

int main() {
    pgtest::TPgServer server(true);
    ::setenv("PGPASSFILE", server.PassFile(pgtest::TPgServer::kPassword).c_str(), 1);
    const fs::path dir = fs::path(server.Folder()) / "app";
    fs::create_directories(dir / "Device");
    fs::create_directories(dir / "Binimg");
    fs::copy_file(fs::path(VANTREL_SOURCE_DIR) / "Device" / "unit.map", dir / "Device" / "unit.map");
    fs::copy_file(fs::path(VANTREL_SOURCE_DIR) / "Binimg" / "unit.bin", dir / "Binimg" / "unit.bin");

    // The schema is made once, as a line's database is set up once: the stations below time their units.
    const std::string uri = server.Uri();
    production::TPgOpen open;
    open.Uri = uri;
    open.Lot = "claims";
    open.Station = "bench";
    open.SpoolFolder = (dir / "spool").string();
    auto records = production::OpenPgRecords(open);

    const int units = 32, jigCount = 8;
    auto jigs = Jigs(jigCount);
    const double file =
        RunStations({Station(dir, (dir / "one.report.jsonl").string(), units, jigs, 0, 8)}, dir);
    std::printf("%d units on %d jigs, one station, JSON Lines report: %.3f s\n", units, jigCount, file);
    const double line =
        RunStations({Station(dir, uri, units, jigs, 0, 4), Station(dir, uri, units, jigs, 4, 4)}, dir);
    std::printf("%d units on %d jigs, two stations on one database lot: %.3f s; ratio %.3f (goal <= 1.03)\n",
                units, jigCount, line, line / file);
    for (int k = 0; k < 2; ++k) {
        std::ifstream in(dir / ("station-" + std::to_string(k) + ".log"));
        for (std::string text; std::getline(in, text);)
            if (text.rfind("Batch: ", 0) == 0)
                std::printf("  station %d: %s\n", k + 1, text.c_str());
    }

    // Claim plus record, as a jig does them, on a lot of its own.
    records->SetupProblems(
        {"unit.bin", std::string(64, 'a'), "unit.map", std::string(64, 'b'), {{"Greeting", "SN-0001+"}}, 0},
        false);
    const std::vector<production::TCounter> counters{{"Greeting", "SN-0001+"}};
    std::vector<double> times;
    for (int k = 0; k < 300; ++k) {
        nlohmann::ordered_json record = {{"time", production::UtcNow()},
                                         {"unit", "U" + std::to_string(k)},
                                         {"result", "ok"},
                                         {"values", {{{"name", "Greeting"}, {"text", "SN"}, {"sent", "SN"}}}},
                                         {"log", {"Detected: Model A", "Upload done."}}};
        const auto start = Clock::now();
        records->Claim("U" + std::to_string(k), counters);
        records->Record(record);
        times.push_back(Seconds(Clock::now() - start));
    }
    std::sort(times.begin(), times.end());
    std::printf("claim + record on the local server: median %.2f ms, 90th percentile %.2f ms, max %.2f ms "
                "(goal: median < 20 ms)\n",
                times[times.size() / 2] * 1e3, times[times.size() * 9 / 10] * 1e3, times.back() * 1e3);
    return 0;
}
