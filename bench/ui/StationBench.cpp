// Prints what the station view costs a production run, against simulated devices paced at 115,200 bit/s
// (8N1), each unit uploaded whole (EEPROM, FLASH and a 1 KiB user file) and verified, on 8 jigs at once:
//  1. the wall time of vantrel-cli batch (the built executable) on a plan of 32 units;
//  2. the wall time of the same plan in the station view (the real engine behind it, fresh devices), from
//     Start to the end of the run, and its ratio to 1;
//  3. how long the view's event loop was kept from running during 2: a 10 ms timer's lateness (the longest,
//     the 99th percentile), and how many events of the run reached the view.
// Usage: station_bench [UNITS [JIGS]] (default 32 and 8). The window runs on the platform Qt picks (the
// offscreen one when there is no display).

#include "devsim/SimDevice.h"
#include "model/AppFolders.h"
#include "production/BatchStation.h"
#include "ui/Prompts.h"
#include "ui/StationView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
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

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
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

    fs::path Plan(int units) const {
        std::string text = "unit,Volume,Greeting,Welcome\r\n";
        for (int k = 1; k <= units; ++k)
            text += "U" + std::to_string(k) + "," + std::to_string(k % 32) + ",Unit " + std::to_string(k) +
                    "," + Wav.string() + "\r\n";
        WriteFile(Dir / "line7.csv", text);
        return Dir / "line7.csv";
    }
};

// `jigs` paced devices of the sample's model.
std::vector<std::unique_ptr<devsim::TSimDevice>> Devices(int jigs) {
    std::vector<std::unique_ptr<devsim::TSimDevice>> devices;
    for (int k = 0; k < jigs; ++k) {
        devsim::TState state;
        state.Identity = "Model A";
        devsim::TFaults faults;
        faults.BaudRate = 115200;
        devices.push_back(std::make_unique<devsim::TSimDevice>(state));
        devices.back()->SetFaults(faults);
        devices.back()->Start();
    }
    return devices;
}

// The built vantrel-cli with `args`, its output to /dev/null; its exit status.
int RunCli(const std::vector<std::string>& args) {
    std::vector<std::string> text{VANTREL_CLI_EXE};
    text.insert(text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : text)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY,
                                         0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, VANTREL_CLI_EXE, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A run that counts the events its observer gets, in front of the engine's run.
class TCountedRun : public production::TStationRun, production::TRunObserver {
public:
    explicit TCountedRun(std::unique_ptr<production::TStationRun> run) : Run_(std::move(run)) {}
    std::vector<std::string> Jigs() const override { return Run_->Jigs(); }
    std::string ReportPath() const override { return Run_->ReportPath(); }
    production::TRunTotals Totals() const override { return Run_->Totals(); }
    bool AsksUnitNames() const override { return Run_->AsksUnitNames(); }
    void Start(production::TRunObserver& observer) override {
        To_ = &observer;
        Run_->Start(*this);
    }
    void Stop() override { Run_->Stop(); }
    production::TScanAnswer GiveUnitName(const std::string& name) override {
        return Run_->GiveUnitName(name);
    }

    std::atomic<long> Events{0}, Steps{0};

private:
    void UnitWaiting(const production::TUnitWaiting& e) override { ++Events, To_->UnitWaiting(e); }
    void UnitDetected(const production::TUnitDetected& e) override { ++Events, To_->UnitDetected(e); }
    void UnitStep(const production::TUnitStep& e) override { ++Events, ++Steps, To_->UnitStep(e); }
    void UnitDone(const production::TUnitDone& e) override { ++Events, To_->UnitDone(e); }
    void UnitGone(const production::TUnitGone& e) override { ++Events, To_->UnitGone(e); }
    void JigEnded(const production::TJigEnded& e) override { ++Events, To_->JigEnded(e); }
    void Note(std::size_t jig, const std::string& text) override { ++Events, To_->Note(jig, text); }
    void RunStarted(const production::TRunTotals& t) override { ++Events, To_->RunStarted(t); }
    void RunEnded(const production::TRunEnded& e) override { ++Events, To_->RunEnded(e); }

    std::unique_ptr<production::TStationRun> Run_;
    production::TRunObserver* To_ = nullptr;
};

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const int units = argc > 1 ? std::max(1, std::atoi(argv[1])) : 32;
    const int jigs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 8;
    QApplication app(argc, argv);
    const fs::path dir = fs::current_path() / ("station-bench-" + std::to_string(::getpid()));
    TFolder folder(dir);
    const fs::path plan = folder.Plan(units);

    // 1. The command line.
    double cliWall = 0;
    {
        auto devices = Devices(jigs);
        std::vector<std::string> args{"--app-dir",
                                      dir.string(),
                                      "batch",
                                      plan.string(),
                                      "--image",
                                      folder.Image.string(),
                                      "--verify",
                                      "--next",
                                      "at-once",
                                      "--report",
                                      (dir / "cli.report.jsonl").string()};
        for (const auto& d : devices)
            args.insert(args.end(), {"--port", d->PortPath()});
        const auto start = Clock::now();
        const int status = RunCli(args);
        cliWall = Seconds(Clock::now() - start);
        if (status != 0)
            std::fprintf(stderr, "vantrel-cli batch ended with %d\n", status);
    }
    std::printf("%d units (upload all with a 1 KiB file, verify; 115200 bit/s) on %d jigs:\n", units, jigs);
    std::printf("  vantrel-cli batch:  %.3f s\n", cliWall);

    // 2. and 3. The station view, with a timer that notes how late each of its ticks comes.
    auto devices = Devices(jigs);
    production::TRunSetup setup;
    setup.Image = folder.Image.string();
    setup.Plan = plan.string();
    for (const auto& d : devices)
        setup.Jigs.push_back(d->PortPath());
    setup.Verify = true;
    setup.NextWait = false;
    setup.Report = (dir / "station.report.jsonl").string();
    production::TBatchStation engine(model::PortableFolders(dir.string() + "/"), serial::TSystemRoots{});
    const std::vector<production::TRunProblem> problems = engine.Check(setup);
    for (const production::TRunProblem& p : problems)
        std::fprintf(stderr, "%s\n", p.Detail.c_str());
    if (!problems.empty())
        return 1;
    auto counted = std::make_unique<TCountedRun>(engine.Prepare(setup));
    TCountedRun* run = counted.get();
    ui::TQtPrompts prompts;
    ui::TStationView view(std::move(counted), prompts);
    view.show();
    QApplication::processEvents();

    constexpr int kTickMs = 10;
    std::vector<double> late; // ms past each tick's due time
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(kTickMs);
    QElapsedTimer since;
    double stationWall = 0;
    Clock::time_point start;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        late.push_back(std::max(0.0, static_cast<double>(since.nsecsElapsed()) / 1e6 - kTickMs));
        since.restart();
        if (!view.Running()) {
            stationWall = Seconds(Clock::now() - start);
            tick.stop();
            app.quit();
        }
    });
    start = Clock::now();
    view.Start();
    since.start();
    tick.start();
    app.exec();

    std::sort(late.begin(), late.end());
    const double worst = late.empty() ? 0 : late.back();
    const double p99 = late.empty() ? 0 : late[std::min(late.size() - 1, late.size() * 99 / 100)];
    std::printf("  station view:       %.3f s; ratio %.4f (goal within 1 %%)\n", stationWall,
                stationWall / cliWall);
    std::printf(
        "  event loop: %zu ticks of %d ms; lateness longest %.1f ms, 99th percentile %.1f ms (goal <= "
        "50 ms)\n",
        late.size(), kTickMs, worst, p99);
    std::printf("  events to the view: %ld (%ld steps), %.0f per second; platform %s\n", run->Events.load(),
                run->Steps.load(), static_cast<double>(run->Events.load()) / std::max(stationWall, 1e-9),
                QApplication::platformName().toUtf8().constData());
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}
