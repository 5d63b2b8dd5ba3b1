// Times New (map read), Open (image + map read) and Save (image write) for a large and a ten times smaller
// generated device, and prints how the cost grows. Runs in a temporary folder that it removes afterwards.
//
//   model_bench [large-count]     default 20000 EEPROM + 20000 FLASH parameters, against a tenth of that

#include "model/DeviceMap.h"
#include "model/Image.h"
#include "model/Lines.h"
#include "model/TextCodec.h"
#include "model/ValueTable.h"
#include "tests/support/TestFiles.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace model;

constexpr int kRuns = 7;
constexpr int kFiles = 16;

// N EEPROM and N FLASH parameters, every fifth one a table parameter sharing one of a few tables.
void WriteMap(const std::string& path, int n) {
    TLineWriter w(path);
    w.WriteLine(kMapHeader);
    w.WriteLine("Bench device");
    w.WriteLine("1.0");
    w.WriteLine("1.0");
    w.WriteLine("Generated map with " + std::to_string(n) + " + " + std::to_string(n) + " parameters");
    w.WriteLine("<EEPROM>");
    static const char* const kTypes[] = {"i", "b", "c"};
    for (int k = 0; k < n; ++k) {
        const std::string a = std::to_string(16 + 4 * k);
        if (k % 5 == 4)
            w.WriteLine("Mode" + std::to_string(k % 7) + "#" + std::to_string(k) + "|" + a + "|b|1|M|Mode " +
                        std::to_string(k));
        else
            w.WriteLine("Param" + std::to_string(k) + "|" + a + "|" + kTypes[k % 3] + "|" +
                        (k % 3 == 2 ? "16" : "1000") + "||Parameter number " + std::to_string(k));
    }
    w.WriteLine("</EEPROM>");
    w.WriteLine("<FLASH>");
    for (int k = 0; k < n; ++k) {
        if (k % 5 == 4)
            w.WriteLine("Melody" + std::to_string(k % 3) + "#" + std::to_string(k) + "|" + std::to_string(k) +
                        "|s|0|M|Melody " + std::to_string(k));
        else
            w.WriteLine("Text" + std::to_string(k) + "|" + std::to_string(k) + "|s|32||Text number " +
                        std::to_string(k));
    }
    w.WriteLine("</FLASH>");
    w.WriteLine("<FILES>");
    for (int k = 0; k < kFiles; ++k)
        w.WriteLine("Clip" + std::to_string(k) + "|" + std::to_string(65536 * (k + 1)) +
                    "|WAV|44|65536|Clip");
    w.WriteLine("</FILES>");
    for (int t = 0; t < 7; ++t) {
        w.WriteLine("<TABLE Mode" + std::to_string(t) + ">");
        for (int r = 0; r < 8; ++r)
            w.WriteLine("Choice " + std::to_string(r) + "|" + std::to_string(r));
        w.WriteLine("</TABLE>");
    }
    for (int t = 0; t < 3; ++t) {
        w.WriteLine("<TABLE Melody" + std::to_string(t) + ">");
        for (int r = 0; r < 8; ++r)
            w.WriteLine("Tune " + std::to_string(r) + "|" + std::to_string(r));
        w.WriteLine("</TABLE>");
    }
    w.Commit();
}

// Values for every parameter, as an operator would have set them.
void FillValues(TSession& s) {
    auto fill = [](std::vector<TParam>& list, TPageList& page) {
        for (std::size_t k = 0; k < list.size(); ++k) {
            TParam& p = list[k];
            if (IsTableParam(p)) {
                p.Value = std::to_string(k % 8);
                page.SetText(p.Name, "Choice " + p.Value);
            } else {
                page.SetText(p.Name, std::to_string(k % 1000));
            }
        }
    };
    fill(s.Eeprom, s.EepromPage);
    fill(s.Flash, s.FlashPage);
}

double MedianMs(const std::function<void()>& step) {
    std::vector<double> ms;
    for (int r = 0; r < kRuns; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        step();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

struct TFigures {
    int N;
    double New, Open, Save, Lookup;
    double OpenShown, OpenShown1251; // Open, then every name and display text decoded as the grids show them
};

// Decodes every text the window shows of a session (device texts, and each row's name and display text),
// as the grids would if every row were on the screen at once. Returns a byte count so that nothing is
// optimised away.
std::size_t DecodeShown(const TSession& s, const TTextCodec& codec) {
    std::size_t bytes = codec.Decode(s.Device.Name).size() + codec.Decode(s.Device.Description).size();
    for (const TPageList* page : {&s.EepromPage, &s.FlashPage, &s.FilesPage})
        for (std::size_t k = 0; k < page->Count(); ++k)
            bytes += codec.Decode(page->Row(k).Name).size() + codec.Decode(page->Row(k).Text).size();
    return bytes;
}

TFigures Measure(const std::string& root, int n) {
    const TLogSink quiet = [](const std::string&) {};
    TSession s;
    s.SetAppDir(root);
    std::filesystem::create_directories(s.DeviceDir);
    std::filesystem::create_directories(s.ImageDir);
    const std::string map = s.DeviceDir + "bench" + std::to_string(n) + ".map";
    const std::string image = s.ImageDir + "bench" + std::to_string(n) + ".bin";
    WriteMap(map, n);

    TFigures f{n, 0, 0, 0, 0, 0, 0};
    f.New = MedianMs([&] {
        if (ReadDeviceMap(s, map, TMapMode::New, quiet) != TReadResult::Loaded)
            std::abort();
    });
    FillValues(s);
    f.Save = MedianMs([&] { WriteImage(s, image, quiet); });
    TSession opened;
    opened.SetAppDir(root);
    f.Open = MedianMs([&] {
        if (ReadImage(opened, image, quiet) != TReadResult::Loaded)
            std::abort();
    });
    std::size_t shown = 0;
    for (const auto& [codec, figure] :
         {std::pair{TTextCodec(), &f.OpenShown},
          std::pair{TTextCodec(TTextEncoding::Windows1251), &f.OpenShown1251}}) {
        *figure = MedianMs([&] {
            if (ReadImage(opened, image, quiet) != TReadResult::Loaded)
                std::abort();
            shown += DecodeShown(opened, codec);
        });
    }
    if (shown == 0)
        std::abort();
    if (opened.Eeprom.size() != static_cast<std::size_t>(n) ||
        opened.Flash.size() != static_cast<std::size_t>(n))
        std::abort();
    // One value-table lookup scans the map from its first line to the table (Get from Device does one per
    // table parameter); shown for scale, it is no part of New, Open or Save.
    const TParam& last = opened.Flash.back();
    f.Lookup = MedianMs([&] { LookupLabel(map, last); });
    return f;
}

} // namespace

int main(int argc, char** argv) {
    const int large = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int small = large / 10;
    if (small < 1) {
        std::fprintf(stderr, "usage: model_bench [large-count >= 10]\n");
        return 2;
    }
    TFigures s{}, l{};
    {
        const testsupport::TTempDir folder("vantrel-bench");
        s = Measure(folder.Path(), small);
        l = Measure(folder.Path(), large);
    }

    std::printf("model_bench: median of %d runs, milliseconds; each set has N EEPROM + N FLASH parameters "
                "(a fifth of them table parameters) and %d user files\n",
                kRuns, kFiles);
    std::printf("%-28s %12s %12s %8s\n", "", ("N=" + std::to_string(s.N)).c_str(),
                ("N=" + std::to_string(l.N)).c_str(), "ratio");
    auto row = [](const char* what, double a, double b) {
        std::printf("%-28s %12.2f %12.2f %7.1fx\n", what, a, b, a > 0 ? b / a : 0.0);
    };
    row("New (read map)", s.New, l.New);
    row("Open (read image + map)", s.Open, l.Open);
    row("Open + decode all, default", s.OpenShown, l.OpenShown);
    row("Open + decode all, 1251", s.OpenShown1251, l.OpenShown1251);
    row("Save (write image)", s.Save, l.Save);
    row("New + Save", s.New + s.Save, l.New + l.Save);
    row("one LookupLabel (last table)", s.Lookup, l.Lookup);
    return 0;
}
