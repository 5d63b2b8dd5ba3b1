// Times the find filter above a grid on a page of a million parameters: the page model, the proxy the grid
// shows, and every row's name, description and value matched as the operator types, under the default
// encoding and under Windows-1251 with Cyrillic texts; then "Changed only".
//
//   ui_filter_bench [rows]     default 1000000

#include "model/Session.h"
#include "model/TextCodec.h"
#include "model/ValueChange.h"
#include "ui/PageFilter.h"
#include "ui/PageModel.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kRuns = 5;

// `setup` runs before each timed `step`, untimed.
double MedianMs(const std::function<void()>& setup, const std::function<void()>& step) {
    std::vector<double> ms;
    for (int r = 0; r < kRuns; ++r) {
        setup();
        const auto t0 = std::chrono::steady_clock::now();
        step();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// "Громкость" and "Канал" in Windows-1251.
const std::string kLoudness = "\xC3\xF0\xEE\xEC\xEA\xEE\xF1\xF2\xFC";
const std::string kChannel = "\xCA\xE0\xED\xE0\xEB";

void Fill(model::TSession& s, int rows, bool cyrillic) {
    s.ClearEeprom();
    s.ImageName = "new";
    for (int k = 0; k < rows; ++k) {
        model::TParam p;
        p.Name = (cyrillic ? kChannel : std::string("Param")) + std::to_string(k);
        p.TypeCode = "i";
        p.Length = "1000";
        p.Description = (cyrillic ? kLoudness + " " : std::string("Parameter number ")) + std::to_string(k);
        s.AppendEeprom(std::move(p), std::to_string(k % 1000));
    }
}

void Report(const char* what, double ms, int shown, int rows) {
    std::printf("%-52s %10.1f ms  %8d of %d rows\n", what, ms, shown, rows);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    if (rows < 1) {
        std::fprintf(stderr, "usage: ui_filter_bench [rows >= 1]\n");
        return 2;
    }
    std::printf("ui_filter_bench: median of %d runs; a page of %d parameters, the grid's proxy model\n",
                kRuns, rows);
    for (const bool cyrillic : {false, true}) {
        model::TSession s;
        Fill(s, rows, cyrillic);
        const model::TTextCodec codec(cyrillic ? model::TTextEncoding::Windows1251
                                               : model::TTextEncoding::Utf8OrLatin1);
        const ui::TPageRule& eeprom = ui::PageRule(model::TPageKind::Eeprom);
        ui::TPageModel source(s.EepromPage, codec, eeprom);
        ui::TPageFilter filter(s, eeprom, codec);
        filter.setSourceModel(&source);
        if (filter.rowCount() != rows)
            std::abort();
        // What the operator types, one filter after the other, and back to none.
        const struct {
            const char* What;
            QString Text;
        } typed[] = {
            {cyrillic ? "1251: name, few rows (\"канал4242\")" : "name, few rows (\"param4242\")",
             cyrillic ? QString::fromUtf8("канал4242") : QString("param4242")},
            {cyrillic ? "1251: description, all rows (\"ГРОМК\")" : "description, all rows (\"NUMBER\")",
             cyrillic ? QString::fromUtf8("ГРОМК") : QString("NUMBER")},
            {cyrillic ? "1251: value, a tenth of the rows (\"99\")" : "value, a tenth of the rows (\"99\")",
             QString("99")},
            {cyrillic ? "1251: no row (\"жжж\")" : "no row (\"zzz\")",
             cyrillic ? QString::fromUtf8("жжж") : QString("zzz")},
        };
        // The proxy chooses its rows when the grid next asks for them: the row count is part of each step.
        int shown = 0;
        const auto none = [&] {
            filter.SetText({});
            shown = filter.rowCount();
        };
        for (const auto& t : typed) {
            const double ms = MedianMs(none, [&] {
                filter.SetText(t.Text);
                shown = filter.rowCount();
            });
            Report(t.What, ms, shown, rows);
        }
        const double back = MedianMs(
            [&] {
                filter.SetText("zzzz");
                shown = filter.rowCount();
            },
            none);
        Report(cyrillic ? "1251: no filter again (every row shown)" : "no filter again (every row shown)",
               back, shown, rows);
        // "Changed only" with one row in a hundred edited since the load.
        model::TLoadedValues loaded;
        loaded.Take(s);
        for (int k = 0; k < rows; k += 100)
            s.EepromPage.SetRowText(static_cast<std::size_t>(k), "edited");
        const double changed = MedianMs(
            [&] {
                filter.SetChangedOnly(nullptr);
                shown = filter.rowCount();
            },
            [&] {
                filter.SetChangedOnly(&loaded);
                shown = filter.rowCount();
            });
        Report(cyrillic ? "1251: Changed only (a row in a hundred)" : "Changed only (a row in a hundred)",
               changed, shown, rows);
        filter.SetChangedOnly(nullptr);
    }
    return 0;
}
