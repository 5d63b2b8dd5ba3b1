// Prints what the values-by-name commands of vantrel-cli cost on a generated set of N EEPROM + N FLASH
// parameters (default 20,000 + 20,000, a fifth of them table parameters), each run as a child process: the
// median wall time of a few runs, the peak resident memory, and the ratio to `show` of the same image.
//  - export IMAGE OUT.csv;
//  - import of the export of another set of the same map (every value changes) on IMAGE;
//  - migrate IMAGE to a new version of the map whose entries are in reverse order, every tenth renamed with
//    its old name in the notes, so that every value is found by name.
//
//   byname_bench [N]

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
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace model;

constexpr int kRuns = 5;

// One entry line of the map; `renamed`: the name of the new version.
std::string Entry(bool flash, int k, bool renamed) {
    const std::string n = std::to_string(k);
    if (k % 5 == 4)
        return (flash ? "Melody#" : "Mode#") + n + "|" + n + (flash ? "|s|0|M|" : "|b|1|M|") + "Choice " + n;
    const std::string name = (flash ? "Text" : "Param") + n + (renamed ? "New" : "");
    if (flash)
        return name + "|" + n + "|s|32||Text number " + n;
    static const char* const kTypes[] = {"i", "b", "c"};
    return name + "|" + n + "|" + kTypes[k % 3] + "|" + (k % 3 == 2 ? "16" : "1000") + "||Parameter " + n;
}

bool Renamed(int k) {
    return k % 10 == 3;
}

void WriteMap(const std::string& path, int n, bool newVersion) {
    TLineWriter w(path);
    w.WriteLine(kMapHeader);
    w.WriteLine("Bench device");
    w.WriteLine("1.0");
    w.WriteLine(newVersion ? "2.0" : "1.0");
    w.WriteLine("Generated map");
    for (const bool flash : {false, true}) {
        w.WriteLine(flash ? "<FLASH>" : "<EEPROM>");
        for (int j = 0; j < n; ++j) {
            const int k = newVersion ? n - 1 - j : j;
            w.WriteLine(Entry(flash, k, newVersion && Renamed(k)));
        }
        w.WriteLine(flash ? "</FLASH>" : "</EEPROM>");
    }
    w.WriteLine("<FILES>");
    w.WriteLine("Clip|65536|WAV|44|65536|Clip");
    w.WriteLine("</FILES>");
    for (const char* table : {"<TABLE Mode>", "<TABLE Melody>"}) {
        w.WriteLine(table);
        for (int r = 0; r < 8; ++r)
            w.WriteLine("Choice " + std::to_string(r) + "|" + std::to_string(r));
        w.WriteLine("</TABLE>");
    }
    w.Commit();
}

void WriteNotes(const std::string& path, int n) {
    std::string text;
    for (int k = 0; k < n; ++k)
        if (Renamed(k) && k % 5 != 4)
            text += "[Param" + std::to_string(k) + "New]\nRenamedFrom=Param" + std::to_string(k) + "\n[Text" +
                    std::to_string(k) + "New]\nRenamedFrom=Text" + std::to_string(k) + "\n";
    testsupport::WriteFile(path, text);
}

void WriteImageOf(const std::string& root, const std::string& map, const std::string& image, int shift) {
    const TLogSink quiet = [](const std::string&) {};
    TSession s;
    s.SetAppDir(root);
    if (ReadDeviceMap(s, map, TMapMode::New, quiet) != TReadResult::Loaded)
        std::exit(1);
    for (auto* list : {&s.Eeprom, &s.Flash}) {
        TPageList& page = list == &s.Eeprom ? s.EepromPage : s.FlashPage;
        for (std::size_t k = 0; k < list->size(); ++k) {
            TParam& p = (*list)[k];
            if (IsTableParam(p)) {
                p.Value = std::to_string((k + static_cast<std::size_t>(shift)) % 8);
                page.SetRowText(k, "Choice " + p.Value);
            } else {
                page.SetRowText(k, std::to_string((k + static_cast<std::size_t>(shift)) % 1000));
            }
        }
    }
    WriteImage(s, image, quiet);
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

// The median wall time of kRuns runs; prints a row with its ratio to `base` (0: none).
double Row(const char* what, const std::vector<std::string>& args, const std::string& out, double base) {
    std::vector<TRun> runs;
    for (int r = 0; r < kRuns; ++r)
        runs.push_back(RunCli(args, out));
    std::sort(runs.begin(), runs.end(), [](const TRun& a, const TRun& b) { return a.Seconds < b.Seconds; });
    long peak = 0;
    for (const TRun& r : runs)
        peak = std::max(peak, r.PeakKiB);
    const TRun& median = runs[runs.size() / 2];
    std::printf("  %-30s %8.3f s %8.1f MB peak", what, median.Seconds, peak / 1024.0);
    if (base > 0)
        std::printf("  %5.2fx show", median.Seconds / base);
    std::printf("%s\n", median.Status == 0 ? "" : "  (exit status not 0)");
    return median.Seconds;
}

} // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 20000;
    if (n < 1) {
        std::fprintf(stderr, "usage: byname_bench [N >= 1]\n");
        return 2;
    }
    const testsupport::TTempDir folder("vantrel-byname-bench");
    const std::string root = folder.Path() + "/";
    std::filesystem::create_directories(root + "Device");
    std::filesystem::create_directories(root + "Binimg");
    const std::string map = root + "Device/bench.map";
    const std::string newMap = root + "Device/bench-2.map";
    const std::string image = root + "Binimg/bench.bin";
    const std::string other = root + "Binimg/other.bin";
    WriteMap(map, n, false);
    WriteMap(newMap, n, true);
    WriteNotes(root + "Device/bench-2.notes", n);
    WriteImageOf(root, map, image, 0);
    WriteImageOf(root, map, other, 1);
    const std::string out = root + "stdout.txt";

    std::printf(
        "byname_bench: vantrel-cli as a child process, median wall of %d runs and the largest peak RSS\n",
        kRuns);
    std::printf("Image of %d + %d parameters: %.1f MB image, %.1f MB map\n", n, n,
                std::filesystem::file_size(image) / 1e6, std::filesystem::file_size(map) / 1e6);
    const std::vector<std::string> app{"--app-dir", root};
    const auto with = [&app](std::vector<std::string> args) {
        args.insert(args.begin(), app.begin(), app.end());
        return args;
    };
    const double show = Row("show IMAGE", with({"show", image}), out, 0);
    Row("export IMAGE OUT.csv", with({"export", image, root + "set.csv"}), out, show);
    // The export of the other set: every value of IMAGE changes.
    RunCli(with({"export", other, root + "other.csv"}), out);
    Row("import CSV IMAGE OUT", with({"import", root + "other.csv", image, root + "Binimg/imported.bin"}),
        out, show);
    Row("migrate IMAGE NEWMAP OUT", with({"migrate", image, newMap, root + "Binimg/migrated.bin"}), out,
        show);
    Row("migrate IMAGE NEWMAP OUT --json",
        with({"migrate", image, newMap, root + "Binimg/migrated.bin", "--json"}), out, show);
    return 0;
}
