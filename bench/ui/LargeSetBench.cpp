// Prints what a very large set costs in the window against the command line, on a generated image of N
// EEPROM + N FLASH parameters (default 500,000 + 500,000; a fifth of them table parameters) and a second
// image with every tenth value different:
//  1. `vantrel-cli show IMAGE` (a child process, stdout into a file) against the window's Open of the same
//     image (a fresh process of its own each time, as an operator's first Open): wall times and their ratio
//     (goal: show within 1.5x Open);
//  2. the window's Compare with File of the two images, the view closed at once: resident memory after
//     Open, at the compare's peak and after the view closed (goal: back near the Open figure), against the
//     peak of `vantrel-cli diff A B` (goal: the window's peak above Open within reason of it).
//
//   ui_large_set_bench [N]
//
// The window runs on the platform Qt picks (the offscreen one when there is no display).

#include "VantrelVersion.h"
#include "model/DeviceMap.h"
#include "model/Image.h"
#include "model/Lines.h"
#include "model/Session.h"
#include "tests/support/TestFiles.h"
#include "tests/ui/WindowParts.h"
#include "ui/CompareView.h"
#include "ui/Prompts.h"
#include "ui/VersionBlock.h"
#include "ui/mForm.h"

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The window's start banner reads the version record of the running executable.
VANTREL_VERSION_RECORD(VANTREL_VERSION_MAJOR, VANTREL_VERSION_MINOR, VANTREL_VERSION_RELEASE,
                       VANTREL_VERSION_BUILD)

namespace {

using namespace model;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 3;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

void WriteMap(const std::string& path, int n) {
    TLineWriter w(path);
    w.WriteLine(kMapHeader);
    w.WriteLine("Bench device");
    w.WriteLine("1.0");
    w.WriteLine("1.0");
    w.WriteLine("Generated map");
    w.WriteLine("<EEPROM>");
    static const char* const kTypes[] = {"i", "b", "c"};
    for (int k = 0; k < n; ++k) {
        const std::string i = std::to_string(k);
        if (k % 5 == 4)
            w.WriteLine("Mode#" + i + "|" + i + "|b|1|M|Mode " + i);
        else
            w.WriteLine("Param" + i + "|" + i + "|" + kTypes[k % 3] + "|" + (k % 3 == 2 ? "16" : "1000") +
                        "||Parameter number " + i);
    }
    w.WriteLine("</EEPROM>");
    w.WriteLine("<FLASH>");
    for (int k = 0; k < n; ++k) {
        const std::string i = std::to_string(k);
        if (k % 5 == 4)
            w.WriteLine("Melody#" + i + "|" + i + "|s|0|M|Melody " + i);
        else
            w.WriteLine("Text" + i + "|" + i + "|s|32||Text number " + i);
    }
    w.WriteLine("</FLASH>");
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

// The image of `map` with its values; `shift` changes every tenth one.
void WriteImage(const std::string& root, const std::string& map, const std::string& image, int shift) {
    const TLogSink quiet = [](const std::string&) {};
    TSession s;
    s.SetAppDir(root);
    if (ReadDeviceMap(s, map, TMapMode::New, quiet) != TReadResult::Loaded)
        std::exit(1);
    for (auto* list : {&s.Eeprom, &s.Flash}) {
        TPageList& page = list == &s.Eeprom ? s.EepromPage : s.FlashPage;
        for (std::size_t k = 0; k < list->size(); ++k) {
            TParam& p = (*list)[k];
            const std::size_t v = k + (k % 10 == 0 ? static_cast<std::size_t>(shift) : 0);
            if (IsTableParam(p)) {
                p.Value = std::to_string(v % 8);
                page.SetText(p.Name, "Choice " + p.Value);
            } else {
                page.SetText(p.Name, std::to_string(v % 1000));
            }
        }
    }
    model::WriteImage(s, image, quiet);
}

struct TRun {
    double Seconds = 0;
    long PeakKiB = 0;
};

TRun Run(const char* exe, const std::vector<std::string>& args, const std::string& out) {
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        std::vector<std::string> copy = args;
        std::vector<char*> argv{const_cast<char*>(exe)};
        for (std::string& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(exe, argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    return {Seconds(start), usage.ru_maxrss};
}

TRun MedianCli(const std::vector<std::string>& args, const std::string& out) {
    std::vector<TRun> runs;
    for (int r = 0; r < kRuns; ++r)
        runs.push_back(Run(VANTREL_CLI_EXE, args, out));
    std::sort(runs.begin(), runs.end(), [](const TRun& a, const TRun& b) { return a.Seconds < b.Seconds; });
    return runs[runs.size() / 2];
}

TRun RunSelf(const std::vector<std::string>& args, const std::string& out) {
    static const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    return Run(self.c_str(), args, out);
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + key.size());
    return 0;
}

void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The real dialogs, but the file chooser answers with `Other` and the compare view is closed as soon as it
// shows; an error box ends the benchmark.
struct TBenchPrompts : ui::TQtPrompts {
    QString Other;
    std::optional<QString> RunFileDialog(QFileDialog&) override { return Other; }
    int RunCompare(ui::TCompareView& view) override {
        QTimer::singleShot(0, &view, [&view] { view.reject(); });
        return ui::TQtPrompts::RunCompare(view);
    }
    void ShowError(const QString& caption, const QString& text) override {
        std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
        std::exit(1);
    }
};

} // namespace

// One Open of `image` in a window of the program folder `root`: prints its seconds.
int OpenOnce(int argc, char** argv, const std::string& root, const std::string& image) {
    setenv("HOME", root.c_str(), 1);
    QApplication app(argc, argv);
    TBenchPrompts prompts;
    ui::TForm1 form(prompts, QString::fromStdString(root));
    prompts.Parent = &form;
    const auto start = Clock::now();
    form.OpenFile(QString::fromStdString(image));
    QApplication::processEvents();
    std::printf("%.6f\n", Seconds(start));
    return form.Session().Loaded() ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--open")
        return OpenOnce(argc, argv, argv[2], argv[3]);
    const int n = argc > 1 ? std::atoi(argv[1]) : 500000;
    if (n < 1) {
        std::fprintf(stderr, "usage: ui_large_set_bench [N >= 1]\n");
        return 2;
    }
    const testsupport::TTempDir folder("vantrel-large-set-bench");
    const std::string root = folder.Path() + "/";
    std::filesystem::create_directories(root + "Device");
    std::filesystem::create_directories(root + "Binimg");
    const std::string map = root + "Device/bench.map";
    const std::string a = root + "Binimg/a.bin", b = root + "Binimg/b.bin";
    WriteMap(map, n);
    WriteImage(root, map, a, 0);
    WriteImage(root, map, b, 1);
    malloc_trim(0);
    setenv("HOME", root.c_str(), 1);
    std::printf(
        "ui_large_set_bench: an image of %d + %d parameters (%.1f MB), every tenth value different in "
        "the second\n",
        n, n, std::filesystem::file_size(a) / 1e6);

    const TRun show = MedianCli({"--app-dir", root, "show", a}, root + "show.json");
    const TRun diff = MedianCli({"--app-dir", root, "diff", a, b}, root + "diff.txt");

    // The window's Open as an operator's first one: in a fresh process each time.
    std::vector<double> opens;
    for (int r = 0; r < kRuns; ++r) {
        RunSelf({"--open", root, a}, root + "open.txt");
        std::ifstream in(root + "open.txt");
        double seconds = -1;
        in >> seconds;
        if (seconds < 0) {
            std::fprintf(stderr, "the window's Open failed\n");
            return 1;
        }
        opens.push_back(seconds);
    }
    std::sort(opens.begin(), opens.end());
    const double open = opens[opens.size() / 2];

    QApplication app(argc, argv);
    TBenchPrompts prompts;
    prompts.Other = QString::fromStdString(b);
    ui::TForm1 form(prompts, QString::fromStdString(root));
    prompts.Parent = &form;
    form.OpenFile(QString::fromStdString(a));
    QApplication::processEvents();
    malloc_trim(0);
    const long afterOpen = StatusKiB("VmRSS");
    ResetPeak();
    uitest::TWindowParts(form).CompareWithFile1()->trigger();
    QApplication::processEvents();
    const long peak = StatusKiB("VmHWM");
    const long afterClose = StatusKiB("VmRSS");

    std::printf("1. vantrel-cli show IMAGE                %8.3f s   (median of %d)\n", show.Seconds, kRuns);
    std::printf("   the window's Open of IMAGE             %8.3f s   show is %.2fx Open (goal 1.5x: %s)\n",
                open, show.Seconds / open, show.Seconds <= 1.5 * open ? "met" : "NOT met");
    std::printf("2. resident memory after Open             %8.1f MB\n", afterOpen / 1024.0);
    std::printf("   at the compare's peak                  %8.1f MB   %.1f MB above Open\n", peak / 1024.0,
                (peak - afterOpen) / 1024.0);
    std::printf("   after the compare view closed          %8.1f MB   %+.1f MB against Open\n",
                afterClose / 1024.0, (afterClose - afterOpen) / 1024.0);
    std::printf("   vantrel-cli diff A B, peak             %8.1f MB   the window's peak is %.2fx it\n",
                diff.PeakKiB / 1024.0, static_cast<double>(peak) / diff.PeakKiB);
    return 0;
}
