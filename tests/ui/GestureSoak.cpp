// The gesture soak: a seeded stream of random operator gestures (clicks, double-clicks, right-clicks, keys,
// menu picks through the mnemonics, every dialog answered with OK, Cancel or Escape, file choosers given a
// sample path) through the X server, against the window holding the Vantrel X2 sample and talking to the
// simulated device. Afterwards the window must be alive and its log hold only the tool's own texts.
//
//   VANTREL_SOAK_SEED       the seed (default 14)
//   VANTREL_SOAK_GESTURES   how many gestures (default 300; the long run: 2000 or more)
//
// A failure (a crash included) prints the seed and the last gestures.
#include "XFixture.h"
#include "XOperator.h"
#include "ui/Progress.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <X11/keysym.h>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>

extern "C" void __sanitizer_set_death_callback(void (*)(void)) __attribute__((weak));

namespace {

using uitest::TOperator;

// The last gestures, kept where a dying process can still print them.
constexpr int kKept = 24;
std::array<std::array<char, 160>, kKept> Last{};
int LastCount = 0;
unsigned Seed = 14;

void PrintLast() {
    char head[96];
    const int n =
        std::snprintf(head, sizeof head, "gesture soak: seed %u, last gestures (oldest first):\n", Seed);
    (void)!write(STDERR_FILENO, head, static_cast<std::size_t>(n));
    for (int k = std::max(0, LastCount - kKept); k < LastCount; ++k) {
        const char* line = Last[static_cast<std::size_t>(k % kKept)].data();
        (void)!write(STDERR_FILENO, line, std::strlen(line));
        (void)!write(STDERR_FILENO, "\n", 1);
    }
}

void OnFatalSignal(int sig) {
    PrintLast();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void Note(int k, const std::string& what) {
    std::snprintf(Last[static_cast<std::size_t>(LastCount % kKept)].data(), 160, "#%d %s", k, what.c_str());
    ++LastCount;
}

unsigned EnvNumber(const char* name, unsigned fallback) {
    const char* v = std::getenv(name);
    return v && *v ? static_cast<unsigned>(std::strtoul(v, nullptr, 10)) : fallback;
}

class TGestureSoak : public uitest::TRealWindow {};

TEST_F(TGestureSoak, SeededOperatorGesturesLeaveTheWindowAlive) {
    Seed = EnvNumber("VANTREL_SOAK_SEED", 14);
    const unsigned gestures = EnvNumber("VANTREL_SOAK_GESTURES", 300);
    std::signal(SIGSEGV, OnFatalSignal);
    std::signal(SIGABRT, OnFatalSignal);
    if (__sanitizer_set_death_callback)
        __sanitizer_set_death_callback(PrintLast);
    std::printf("gesture soak: seed %u, %u gestures\n", Seed, gestures);

    const QString wave = WriteWave("Binimg/hello.wav");
    const QString notWave = WriteBytes("Binimg/notes.wav", "not a sound\n");
    const QString saved = AppDir() + "Binimg/soak.bin";
    std::mt19937 random(Seed);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };

    uitest::Drive([&](TOperator& op) {
        op.Focus(Form.get());
        // Rounds spent waiting for a running command make no gesture; the bound only keeps a stuck command
        // from looping for ever.
        for (unsigned k = 0; static_cast<unsigned>(LastCount) < gestures && k < 20 * gestures; ++k) {
            // A dialog or a pop-up that is up is answered first.
            QWidget* modal = op.Gui([] { return QApplication::activeModalWidget(); });
            QWidget* popup = op.Gui([] { return QApplication::activePopupWidget(); });
            if (popup) {
                const int how = pick(3);
                Note(static_cast<int>(k), std::string("pop-up: ") + (how == 0   ? "Escape"
                                                                     : how == 1 ? "Down Enter"
                                                                                : "Down Down Enter"));
                if (how == 0) {
                    op.Key(XK_Escape);
                } else {
                    for (int d = 0; d < how; ++d)
                        op.Key(XK_Down);
                    op.Key(XK_Return);
                }
                continue;
            }
            if (modal) {
                const QString title = op.Gui([modal] { return modal->windowTitle(); });
                const bool chooser = op.Gui([modal] { return modal->inherits("QFileDialog"); });
                op.Focus(modal);
                const int how = pick(4);
                if (chooser && how < 2) {
                    QString path = title == "Select TEQ Device"                           ? Map
                                   : title == "Open file" || title == "Compare with file" ? Image
                                   : title.startsWith("Save")                             ? saved
                                                              : (pick(2) ? wave : notWave);
                    Note(static_cast<int>(k),
                         "file chooser \"" + title.toStdString() + "\": " + path.toStdString());
                    // The name field has the focus; its text is replaced by what is typed.
                    op.Key(XK_a, "ctrl");
                    op.Type(path.toStdString());
                    op.Key(XK_Return);
                    // A question (overwrite?) or an error may follow; the next round answers it.
                } else if (how == 2 && !chooser) {
                    Note(static_cast<int>(k),
                         "dialog \"" + title.toStdString() + "\": click the default button");
                    QPushButton* button = op.Gui([modal] {
                        for (QPushButton* b : modal->findChildren<QPushButton*>())
                            if (b->isVisible() && b->isEnabled() && b->isDefault())
                                return b;
                        return static_cast<QPushButton*>(nullptr);
                    });
                    if (button)
                        op.Click(op.Center(button));
                    else
                        op.Key(XK_Return);
                } else {
                    const bool enter = how == 0 || how == 2;
                    Note(static_cast<int>(k),
                         "dialog \"" + title.toStdString() + "\": " + (enter ? "Enter" : "Escape"));
                    op.Key(enter ? XK_Return : XK_Escape);
                }
                continue;
            }
            // A device command may still be running; its progress dialog takes Escape (cancel) now and then.
            if (op.Gui([this] { return Parts().Progress()->Running(); })) {
                if (pick(4) == 0) {
                    Note(static_cast<int>(k), "progress: Escape");
                    if (QWidget* form =
                            op.Gui([this] { return static_cast<QWidget*>(Parts().Progress()->Form()); });
                        op.Gui([form] { return form->isVisible(); })) {
                        op.Focus(form);
                        op.Key(XK_Escape);
                    }
                } else {
                    op.Settle();
                }
                continue;
            }
            op.Focus(Form.get());
            const int tab = op.Gui([this] { return Parts().PageControl1()->currentIndex(); });
            QTableView* grid = Grid(tab);
            const int rows = op.Gui([grid] { return grid->model()->rowCount(); });
            const int row = rows > 0 ? pick(std::min(rows, 8)) : 0;
            const int column = pick(2);
            const int what = pick(100);
            if (what < 14 && rows > 0) {
                Note(static_cast<int>(k), "click tab " + std::to_string(tab) + " row " + std::to_string(row) +
                                              " column " + std::to_string(column));
                op.Click(op.CellCenter(grid, row, column));
            } else if (what < 30 && rows > 0) {
                Note(static_cast<int>(k), "double-click tab " + std::to_string(tab) + " row " +
                                              std::to_string(row) + " column " + std::to_string(column));
                op.DoubleClick(op.CellCenter(grid, row, column));
            } else if (what < 38 && rows > 0) {
                Note(static_cast<int>(k), "right-click tab " + std::to_string(tab) + " row " +
                                              std::to_string(row) + " column " + std::to_string(column));
                op.RightClick(op.CellCenter(grid, row, column));
            } else if (what < 46) {
                const int t = pick(3);
                Note(static_cast<int>(k), "show tab " + std::to_string(t));
                op.Click(op.Gui([this, t] {
                    QTabBar* bar = Parts().PageControl1()->tabBar();
                    return bar->mapToGlobal(bar->tabRect(t).center());
                }));
            } else if (what < 76) {
                static const unsigned long keys[] = {XK_Return, XK_Escape, XK_Up,     XK_Down, XK_Left,
                                                     XK_Right,  XK_Tab,    XK_F2,     XK_Menu, XK_BackSpace,
                                                     XK_a,      XK_7,      XK_period, XK_End,  XK_Home};
                const unsigned long key = keys[pick(static_cast<int>(std::size(keys)))];
                Note(static_cast<int>(k), "key " + std::to_string(key));
                op.Key(key);
            } else {
                // A menu pick through the mnemonics (never Exit).
                static const struct {
                    unsigned long Menu, Item;
                    const char* Name;
                } items[] = {
                    {XK_f, XK_n, "File > New"},
                    {XK_f, XK_o, "File > Open"},
                    {XK_f, XK_b, "File > Open Backup"},
                    {XK_f, XK_g, "File > Get from Device"},
                    {XK_f, XK_s, "File > Save"},
                    {XK_f, XK_a, "File > Save As"},
                    {XK_s, XK_c, "Setup > Communication"},
                    {XK_v, XK_d, "Vantrel > Detect Device"},
                    {XK_v, XK_e, "Vantrel > Upload EEPROM"},
                    {XK_v, XK_f, "Vantrel > Upload FLASH"},
                    {XK_v, XK_i, "Vantrel > Upload FILES"},
                    {XK_v, XK_a, "Vantrel > Upload ALL"},
                    {XK_v, XK_v, "Vantrel > Verify with Device"},
                    {XK_v, XK_t, "Vantrel > System Time"},
                    {XK_f, XK_c, "File > Compare with File..."},
                    {XK_f, XK_e, "File > Export Values..."},
                    {XK_f, XK_i, "File > Import Values..."},
                    {XK_f, XK_m, "File > Open with Another Map..."},
                    {XK_v, XK_c, "Vantrel > Compare with Device"},
                    {XK_h, XK_a, "Help > About"},
                    {0, XK_F1, "F1"},
                    {0, XK_o, "Ctrl+O"},
                };
                const auto& item = items[pick(static_cast<int>(std::size(items)))];
                Note(static_cast<int>(k), std::string("menu ") + item.Name);
                if (item.Menu == 0) {
                    op.Key(item.Item, item.Item == XK_o ? "ctrl" : "");
                } else {
                    op.Key(item.Menu, "alt");
                    if (op.WaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 10000))
                        op.Key(item.Item);
                }
            }
            ASSERT_TRUE(op.Gui([this] { return Form->isVisible(); })) << "the window closed";
        }
        EXPECT_GE(static_cast<unsigned>(LastCount), gestures) << "a command never ended";
        // Whatever is still up is closed, as an operator ends the session.
        for (int i = 0; i < 40; ++i) {
            if (op.Gui([this] {
                    return !QApplication::activeModalWidget() && !QApplication::activePopupWidget() &&
                           !Parts().Progress()->Running();
                }))
                break;
            if (QWidget* w = op.Gui([] { return QApplication::activeModalWidget(); }))
                op.Focus(w);
            op.Key(XK_Escape);
            op.WaitFor([this] { return !Parts().Progress()->Running(); }, 5000);
        }
    });
    EXPECT_TRUE(Form->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Only the tool's own texts: no failure without its message, no text of the runtime's internals.
    for (const QString& line : LogLines())
        for (const char* bad : {"Unknown error", "std::", "basic_string", "vector::", "stoi", "stol",
                                "bad_alloc", "out_of_range", "invalid_argument", "terminate"})
            EXPECT_FALSE(line.contains(bad)) << line.toStdString();
    if (HasFailure())
        PrintLast();
    std::printf("gesture soak: %d gestures, %lld log lines\n", LastCount,
                static_cast<long long>(LogLines().size()));
}

} // namespace
