// Prints what the backup before an upload costs, against the simulated device with the larger sample:
//  1. an upload with its backup (BackupDevice, then Upload EEPROM and Upload FLASH) against the same map's
//     Get from Device plus the two uploads alone, each run `rounds` times, medians compared (goal: at most
//     1.02 times the sum);
//  2. the backup's own file work (StoreBackup: the image written through the no-replace write and synced,
//     then the retention over a folder already holding the 100 kept backups), median and worst of 200 (goal:
//     under 10 ms), in a folder on the disk of the build tree (not a memory file system, so the syncs count).
//
// backup_bench [BAUD [ROUNDS]]: the device paced at BAUD bit/s 8N1 (0: as fast as it can; default 115200),
// ROUNDS rounds of each command (default 3).

#include "devsim/SimDevice.h"
#include "model/Backup.h"
#include "model/Image.h"
#include "model/Lines.h"
#include "protocol/Backup.h"
#include "protocol/PortWait.h"
#include "protocol/Protocol.h"
#include "serial/CPort.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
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

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct TBench {
    std::string Map = std::string(VANTREL_SOURCE_DIR) + "/Device/vantrel-x2.map";
    std::string Image = std::string(VANTREL_SOURCE_DIR) + "/Binimg/vantrel-x2.bin";
    std::string Folder;
    devsim::TSimDevice Sim{devsim::StateFromMap(Map, Image)};
    serial::TComPort Port;
    model::TSession Session;
    std::vector<std::string> Failures;

    protocol::TExchange Exchange(model::TSession& session) {
        protocol::TExchange x{session, Port,
                              [this](const std::string& line) {
                                  if (line == "Error" || line.rfind("Backup failed", 0) == 0)
                                      Failures.push_back(line);
                              },
                              [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }};
        x.WaitInput = protocol::PortInputWait(Port);
        return x;
    }

    double Time(const std::function<void(protocol::TExchange&)>& command) {
        auto x = Exchange(Session);
        const auto start = Clock::now();
        command(x);
        const double wall = Seconds(Clock::now() - start);
        if (x.FailuresLogged > 0)
            Failures.push_back("a command logged failures");
        return wall;
    }
};

int Run(long baud, int rounds) {
    TBench b;
    const std::string base = std::filesystem::current_path().string();
    b.Folder = base + "/backup_bench_" + std::to_string(::getpid());
    std::filesystem::create_directories(b.Folder);
    devsim::TFaults pacing;
    pacing.BaudRate = baud;
    b.Sim.SetFaults(pacing);
    b.Sim.Start();
    serial::InitComPort1(b.Port);
    b.Port.SetPort(b.Sim.PortPath());
    b.Session.SetAppDir(b.Folder);
    b.Session.DeviceDir = std::string(VANTREL_SOURCE_DIR) + "/Device/";
    if (model::ReadImage(b.Session, b.Image, [](const std::string&) {}) != model::TReadResult::Loaded) {
        std::printf("cannot read %s\n", b.Image.c_str());
        return 1;
    }
    protocol::TBackupRequest request;
    request.Root = model::BackupRoot(b.Session);

    std::printf("Backup before an upload, %s, device %s\n", b.Map.c_str(),
                baud > 0 ? ("paced at " + std::to_string(baud) + " bit/s 8N1").c_str() : "unpaced");
    std::vector<double> get, upload, withBackup;
    for (int round = 0; round < rounds; ++round) {
        model::TSession scratch;
        scratch.SetAppDir(b.Folder);
        get.push_back(b.Time([&](protocol::TExchange&) {
            auto x = b.Exchange(scratch);
            if (protocol::GetFromDevice(x, b.Map) != protocol::TGetResult::Loaded || x.FailuresLogged > 0)
                b.Failures.push_back("Get from Device failed");
        }));
        upload.push_back(b.Time([](protocol::TExchange& x) {
            protocol::UploadEEPROM(x);
            protocol::UploadFLASH(x);
        }));
        withBackup.push_back(b.Time([&](protocol::TExchange& x) {
            if (!protocol::BackupDevice(x, request).Saved)
                return;
            protocol::UploadEEPROM(x);
            protocol::UploadFLASH(x);
        }));
    }
    const double g = Median(get), u = Median(upload), w = Median(withBackup);
    std::printf("  %-34s %9s\n", ("median of " + std::to_string(rounds) + " rounds").c_str(), "wall s");
    std::printf("  %-34s %9.3f\n", "Get from Device", g);
    std::printf("  %-34s %9.3f\n", "Upload EEPROM + FLASH", u);
    std::printf("  %-34s %9.3f\n", "backup + Upload EEPROM + FLASH", w);
    std::printf("  ratio: with backup / (get + upload) = %.4f (goal at most 1.02)\n", w / (g + u));

    // The file work alone: a set as read from the device, stored again and again into a folder that holds
    // the kept backups, each store removing the oldest one.
    model::TSession set = b.Session;
    const std::string root = b.Folder + "/Store/";
    std::time_t t = 1798281667;
    for (int k = 0; k < model::kKeepBackups; ++k)
        model::StoreBackup(set, root, "", t++, model::kKeepBackups);
    std::vector<double> stores;
    for (int k = 0; k < 200; ++k) {
        const auto start = Clock::now();
        const model::TStoredBackup stored = model::StoreBackup(set, root, "", t++, model::kKeepBackups);
        stores.push_back(Seconds(Clock::now() - start) * 1000.0);
        if (stored.Removed.size() != 1)
            b.Failures.push_back("retention removed " + std::to_string(stored.Removed.size()));
    }
    std::printf("  store + retention over %d kept: median %.3f ms, worst %.3f ms of 200 (goal under 10 ms)\n",
                model::kKeepBackups, Median(stores), *std::max_element(stores.begin(), stores.end()));
    // Of which the retention's scan of the folder (nothing left to remove), and the two syncs that make a
    // stored file durable (the file's and its folder's), which depend on the disk and on its other load.
    std::vector<double> scans, syncs;
    const std::string device = root + model::BackupFolderName(set.Device.Name) + "/";
    for (int k = 0; k < 50; ++k) {
        auto start = Clock::now();
        model::TRetention retention;
        retention.MapName = model::FileNameOf(set.Device.MapFile);
        retention.Now = t;
        model::PruneBackups(device, retention);
        scans.push_back(Seconds(Clock::now() - start) * 1000.0);
        const std::string probe = b.Folder + "/sync-probe";
        start = Clock::now();
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            (void)!::write(fd, "x", 1);
            ::fsync(fd);
            ::close(fd);
        }
        const int dir = ::open(b.Folder.c_str(), O_RDONLY | O_DIRECTORY);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        syncs.push_back(Seconds(Clock::now() - start) * 1000.0);
    }
    std::printf("  of which: retention scan median %.3f ms; file + folder sync median %.3f ms of 50\n",
                Median(scans), Median(syncs));
    std::printf("  (in %s)\n", b.Folder.c_str());

    std::error_code ec;
    std::filesystem::remove_all(b.Folder, ec);
    for (const std::string& failure : b.Failures)
        std::printf("  FAILED: %s\n", failure.c_str());
    return b.Failures.empty() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const long baud = argc > 1 ? std::atol(argv[1]) : 115200;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    return Run(baud, rounds);
}
