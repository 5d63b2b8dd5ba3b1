// Prints what `vantrel-cli show` and `save` cost on generated sets, each run as a child process with its
// stdout into a file: the median wall time and the peak resident memory (the child's maxrss) of a few runs.
//  1. An image of N EEPROM + N FLASH parameters (default 20,000 + 20,000; a fifth of them table
//     parameters), opened with its map.
//  2. A map of M entries in all (default 1,000,000, half EEPROM, half FLASH), short lines, read as New.
// Then, in this process, the heap that the session itself holds after reading the large map (malloc's count
// of bytes in use, before and after), per entry and against the map file's size.
//
//   cli_bench [N [M]]

#include "model/DeviceMap.h"
#include "model/Image.h"
#include "model/Lines.h"
#include "tests/support/TestFiles.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <malloc.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace model;

constexpr int kRuns = 5;

void WriteMap(const std::string& path, int eeprom, int flash, bool compact) {
    TLineWriter w(path);
    w.WriteLine(kMapHeader);
    w.WriteLine("Bench device");
    w.WriteLine("1.0");
    w.WriteLine("1.0");
    w.WriteLine("Generated map");
    w.WriteLine("<EEPROM>");
    static const char* const kTypes[] = {"i", "b", "c"};
    for (int k = 0; k < eeprom; ++k) {
        const std::string n = std::to_string(k);
        if (compact)
            w.WriteLine("P" + n + "|" + n + "|i|9||");
        else if (k % 5 == 4)
            w.WriteLine("Mode#" + n + "|" + n + "|b|1|M|Mode " + n);
        else
            w.WriteLine("Param" + n + "|" + n + "|" + kTypes[k % 3] + "|" + (k % 3 == 2 ? "16" : "1000") +
                        "||Parameter number " + n);
    }
    w.WriteLine("</EEPROM>");
    w.WriteLine("<FLASH>");
    for (int k = 0; k < flash; ++k) {
        const std::string n = std::to_string(k);
        if (compact)
            w.WriteLine("T" + n + "|" + n + "|s|9||");
        else if (k % 5 == 4)
            w.WriteLine("Melody#" + n + "|" + n + "|s|0|M|Melody " + n);
        else
            w.WriteLine("Text" + n + "|" + n + "|s|32||Text number " + n);
    }
    w.WriteLine("</FLASH>");
    w.WriteLine("<FILES>");
    w.WriteLine("Clip|65536|WAV|44|65536|Clip");
    w.WriteLine("</FILES>");
    if (!compact) {
        for (const char* table : {"<TABLE Mode>", "<TABLE Melody>"}) {
            w.WriteLine(table);
            for (int r = 0; r < 8; ++r)
                w.WriteLine("Choice " + std::to_string(r) + "|" + std::to_string(r));
            w.WriteLine("</TABLE>");
        }
    }
    w.Commit();
}

struct TRun {
    double Seconds = 0;
    long PeakKiB = 0;
    long OutBytes = 0;
    int Status = -1;
};

TRun RunCli(const std::vector<std::string>& args, const std::string& out) {
    TRun run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        std::vector<char*> argv;
        std::string exe = VANTREL_CLI_EXE;
        argv.push_back(exe.data());
        std::vector<std::string> copy = args;
        for (std::string& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.PeakKiB = usage.ru_maxrss;
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::error_code error;
    run.OutBytes = static_cast<long>(std::filesystem::file_size(out, error));
    return run;
}

void Row(const char* what, const std::vector<std::string>& args, const std::string& out) {
    std::vector<TRun> runs;
    for (int r = 0; r < kRuns; ++r)
        runs.push_back(RunCli(args, out));
    std::sort(runs.begin(), runs.end(), [](const TRun& a, const TRun& b) { return a.Seconds < b.Seconds; });
    long peak = 0;
    for (const TRun& r : runs)
        peak = std::max(peak, r.PeakKiB);
    const TRun& median = runs[runs.size() / 2];
    std::printf("  %-34s %9.3f s %9.1f MB peak %10.1f MB out%s\n", what, median.Seconds, peak / 1024.0,
                median.OutBytes / 1e6, median.Status == 0 ? "" : "  (exit status not 0)");
}

std::size_t HeapInUse() {
    return mallinfo2().uordblks + mallinfo2().hblkhd;
}

} // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int m = argc > 2 ? std::atoi(argv[2]) : 1000000;
    if (n < 1 || m < 2) {
        std::fprintf(stderr, "usage: cli_bench [N >= 1 [M >= 2]]\n");
        return 2;
    }
    const testsupport::TTempDir folder("vantrel-cli-bench");
    const std::string root = folder.Path() + "/";
    std::filesystem::create_directories(root + "Device");
    std::filesystem::create_directories(root + "Binimg");
    const std::string out = root + "out.json";
    const TLogSink quiet = [](const std::string&) {};

    // 1. The image set.
    const std::string map = root + "Device/bench.map";
    const std::string image = root + "Binimg/bench.bin";
    WriteMap(map, n, n, false);
    {
        TSession s;
        s.SetAppDir(root);
        if (ReadDeviceMap(s, map, TMapMode::New, quiet) != TReadResult::Loaded)
            return 1;
        for (auto* list : {&s.Eeprom, &s.Flash}) {
            TPageList& page = list == &s.Eeprom ? s.EepromPage : s.FlashPage;
            for (std::size_t k = 0; k < list->size(); ++k) {
                TParam& p = (*list)[k];
                if (IsTableParam(p)) {
                    p.Value = std::to_string(k % 8);
                    page.SetText(p.Name, "Choice " + p.Value);
                } else {
                    page.SetText(p.Name, std::to_string(k % 1000));
                }
            }
        }
        WriteImage(s, image, quiet);
    }
    std::printf(
        "cli_bench: vantrel-cli as a child process, median wall of %d runs and the largest peak RSS\n",
        kRuns);
    std::printf("Image of %d + %d parameters: %.1f MB image, %.1f MB map\n", n, n,
                std::filesystem::file_size(image) / 1e6, std::filesystem::file_size(map) / 1e6);
    Row("show IMAGE", {"--app-dir", root, "show", image}, out);
    Row("save IMAGE OUT", {"--app-dir", root, "save", image, root + "Binimg/copy.bin"}, out);

    // 2. The large map.
    const std::string big = root + "Device/big.map";
    WriteMap(big, m / 2, m - m / 2, true);
    const double mapMB = std::filesystem::file_size(big) / 1e6;
    std::printf("Map of %d entries: %.1f MB\n", m, mapMB);
    Row("show MAP", {"--app-dir", root, "show", big}, out);
    Row("save MAP OUT", {"--app-dir", root, "save", big, root + "Binimg/big.bin"}, out);

    // 3. The session's own heap after New of the large map.
    {
        malloc_trim(0);
        const std::size_t before = HeapInUse();
        TSession s;
        s.SetAppDir(root);
        if (ReadDeviceMap(s, big, TMapMode::New, quiet) != TReadResult::Loaded)
            return 1;
        const std::size_t held = HeapInUse() - before;
        const std::size_t entries = s.Eeprom.size() + s.Flash.size();
        std::printf("Session after New of that map: %.1f MB of heap, %.0f bytes per entry (file: %.1f bytes "
                    "per entry)\n",
                    held / 1e6, double(held) / double(entries), mapMB * 1e6 / double(entries));
        std::printf("  of which list capacity %.1f MB (sizeof TParam %zu), page rows %.1f MB\n",
                    (s.Eeprom.capacity() + s.Flash.capacity()) * sizeof(TParam) / 1e6, sizeof(TParam),
                    (s.EepromPage.Count() + s.FlashPage.Count()) * sizeof(TPageRow) / 1e6);
    }
    return 0;
}
