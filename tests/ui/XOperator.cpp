#include "XOperator.h"

#include "tests/support/Wait.h"
#include "ui/QueuedCall.h"

#include <QApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QTableView>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>
// Last: Xlib's macros (None, Bool, KeyPress, ...) clash with names in the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace uitest {

namespace {
void Pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
} // namespace

TOperator::TOperator() {
    X_ = XOpenDisplay(nullptr);
    if (!X_)
        throw std::runtime_error("cannot open the X display");
    // The keyboard stays where the window system put it: with the window, which takes it when it appears.
}

TOperator::~TOperator() {
    if (X_)
        XCloseDisplay(X_);
}

void TOperator::RunOnGui(const std::function<void()>& call) {
    // As a blocking queued call, but queued so that a ThreadSanitizer build sees the hand-off
    // (ui/QueuedCall.h), and its end told through a mutex and a condition it sees as well (Qt's own are
    // hidden from it).
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    ui::QueueCall(qApp, [&] {
        call();
        std::lock_guard lock(mutex);
        finished = true;
        done.notify_one();
    });
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return finished; });
}

bool TOperator::WaitFor(const std::function<bool()>& condition, int ms) {
    return testsupport::WaitFor([&] { return Gui(condition); }, ms, [this] { Pause(20); });
}

void TOperator::Flush() {
    XSync(X_, False);
}

void TOperator::Settle() {
    Flush();
    // The events are on their way to the window's own X connection; its reader hands them over within a
    // moment. Two round trips through the window's thread with a short pause let its event loop handle them.
    // The round trips run nothing of their own: an event handled inside a call from this thread may open a
    // modal dialog, whose loop would hold the call, and with it this thread that is to answer the dialog.
    for (int i = 0; i < 2; ++i) {
        Pause(15);
        Gui([] {});
    }
}

void TOperator::MoveTo(QPoint global) {
    XTestFakeMotionEvent(X_, 0, global.x(), global.y(), CurrentTime);
    Flush();
    Pause(5);
}

void TOperator::Click(QPoint global, int button) {
    MoveTo(global);
    XTestFakeButtonEvent(X_, static_cast<unsigned>(button), True, CurrentTime);
    Flush();
    Pause(5);
    XTestFakeButtonEvent(X_, static_cast<unsigned>(button), False, CurrentTime);
    Settle();
}

void TOperator::DoubleClick(QPoint global) {
    MoveTo(global);
    for (int i = 0; i < 2; ++i) {
        XTestFakeButtonEvent(X_, 1, True, CurrentTime);
        Flush();
        Pause(5);
        XTestFakeButtonEvent(X_, 1, False, CurrentTime);
        Flush();
        Pause(20);
    }
    Settle();
}

void TOperator::Key(unsigned long keysym, const std::string& modifiers, bool modifiersUpFirst) {
    std::vector<KeyCode> held;
    std::stringstream mods(modifiers);
    for (std::string m; std::getline(mods, m, '+');) {
        const KeySym sym = m == "ctrl" ? XK_Control_L : m == "shift" ? XK_Shift_L : m == "alt" ? XK_Alt_L : 0;
        if (sym)
            held.push_back(XKeysymToKeycode(X_, sym));
    }
    KeyCode code = XKeysymToKeycode(X_, keysym);
    KeyCode borrowed = 0;
    if (code == 0) {
        // A character the keyboard layout has no key for (a Cyrillic letter on a US layout): a key without
        // symbols is given it for the one keystroke, as an input method would.
        int first = 0, last = 0, perCode = 0;
        XDisplayKeycodes(X_, &first, &last);
        KeySym* map = XGetKeyboardMapping(X_, static_cast<KeyCode>(first), last - first + 1, &perCode);
        for (int k = last; k >= first && !borrowed; --k) {
            bool empty = true;
            for (int i = 0; i < perCode; ++i)
                empty = empty && map[(k - first) * perCode + i] == NoSymbol;
            if (empty)
                borrowed = static_cast<KeyCode>(k);
        }
        XFree(map);
        if (!borrowed)
            throw std::runtime_error("no key for keysym " + std::to_string(keysym));
        KeySym both[2] = {keysym, keysym};
        XChangeKeyboardMapping(X_, borrowed, 2, both, 1);
        Flush();
        // The window reloads its keymap on the server's notice before the key arrives.
        Settle();
        code = borrowed;
    }
    // A character on the shifted level of its key needs Shift.
    if (XkbKeycodeToKeysym(X_, code, 0, 0) != keysym && XkbKeycodeToKeysym(X_, code, 0, 1) == keysym)
        held.push_back(XKeysymToKeycode(X_, XK_Shift_L));
    for (KeyCode m : held)
        XTestFakeKeyEvent(X_, m, True, CurrentTime);
    XTestFakeKeyEvent(X_, code, True, CurrentTime);
    Flush();
    Pause(5);
    if (!modifiersUpFirst)
        XTestFakeKeyEvent(X_, code, False, CurrentTime);
    for (auto m = held.rbegin(); m != held.rend(); ++m)
        XTestFakeKeyEvent(X_, *m, False, CurrentTime);
    if (modifiersUpFirst) {
        Flush();
        Pause(5);
        XTestFakeKeyEvent(X_, code, False, CurrentTime);
    }
    Settle();
    if (borrowed) {
        KeySym none[2] = {NoSymbol, NoSymbol};
        XChangeKeyboardMapping(X_, borrowed, 2, none, 1);
        Settle();
    }
}

void TOperator::TypeText(const std::u32string& text) {
    // Latin-1 characters have keysyms of their own value; every other character its Unicode keysym.
    for (char32_t c : text)
        Key(c < 0x100 ? static_cast<unsigned long>(c) : 0x01000000ul | static_cast<unsigned long>(c));
}

void TOperator::Type(const std::string& text) {
    for (char c : text) {
        const std::string one(1, c);
        KeySym sym = XStringToKeysym(one.c_str());
        switch (c) {
        case '/':
            sym = XK_slash;
            break;
        case '.':
            sym = XK_period;
            break;
        case '-':
            sym = XK_minus;
            break;
        case '_':
            sym = XK_underscore;
            break;
        case ' ':
            sym = XK_space;
            break;
        case ':':
            sym = XK_colon;
            break;
        case '+':
            sym = XK_plus;
            break;
        case '#':
            sym = XK_numbersign;
            break;
        case ',':
            sym = XK_comma;
            break;
        default:
            break;
        }
        Key(sym);
    }
}

void TOperator::Focus(QWidget* window) {
    // The pointer goes over the window (near its top-left corner, away from the buttons).
    MoveTo(Gui([window] { return window->mapToGlobal(QPoint(4, 4)); }));
    // What a window manager does on a click into a window: it becomes the active window.
    Gui([window] { window->activateWindow(); });
    Settle();
}

void TOperator::LoseKeyboard() {
    XSetInputFocus(X_, PointerRoot, RevertToPointerRoot, CurrentTime);
    Settle();
}

QPoint TOperator::CellCenter(QTableView* grid, int row, int column) {
    return Gui([grid, row, column] {
        const QModelIndex i = grid->model()->index(row, column);
        grid->scrollTo(i);
        return grid->viewport()->mapToGlobal(grid->visualRect(i).center());
    });
}

QPoint TOperator::Center(QWidget* widget) {
    return Gui([widget] { return widget->mapToGlobal(widget->rect().center()); });
}

void Drive(const std::function<void(TOperator&)>& script) {
    std::atomic<bool> done{false};
    std::atomic<bool> back{false};
    QEventLoop loop;
    std::thread hands([&] {
        try {
            TOperator op;
            script(op);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "operator script: " << e.what();
        }
        done = true;
        // A script that stopped at a failure may leave a dialog up, whose own loop holds the window's thread;
        // after a second it is closed (pop-ups first), as often as needed, so that the test ends.
        for (int round = 0; !back; ++round) {
            ui::QueueCall(&loop, [&loop, round] {
                if (round >= 20) {
                    if (QWidget* popup = QApplication::activePopupWidget())
                        popup->close();
                    else if (QWidget* modal = QApplication::activeModalWidget())
                        modal->close();
                }
                loop.quit();
            });
            Pause(50);
        }
    });
    // The window runs its events here, modal dialogs included, until the script has ended.
    while (!done)
        loop.exec();
    back = true;
    hands.join();
}

} // namespace uitest
