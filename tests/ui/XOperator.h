#pragma once
// The operator's hands for the real-input tests: mouse and keyboard events made by the X server itself
// (XTest), so that they reach the window exactly as an operator's do: through the window system, to the
// widget under the pointer or to the focus widget. The script runs on a thread of its own while the window's
// thread handles its events, as in the program; it looks at the window only through Gui(), which runs a call
// on the window's thread (inside a modal dialog's loop, too).

#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>
#include <type_traits>

class QTableView;
typedef struct _XDisplay Display;

namespace uitest {

class TOperator {
public:
    TOperator();
    ~TOperator();
    TOperator(const TOperator&) = delete;
    TOperator& operator=(const TOperator&) = delete;

    // Runs `call` on the window's thread and returns its result. `call` must not handle events or open a
    // dialog: the dialog would wait for this thread, which waits for the call.
    template <class F>
    auto Gui(F call) -> std::invoke_result_t<F> {
        if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
            RunOnGui([&] { call(); });
        } else {
            std::invoke_result_t<F> result{};
            RunOnGui([&] { result = call(); });
            return result;
        }
    }
    // Polls `condition` on the window's thread every 20 ms until it holds; false after `ms`.
    bool WaitFor(const std::function<bool()>& condition, int ms = 60000);
    // Waits until the window's thread has handled what the X server sent it so far.
    void Settle();

    void MoveTo(QPoint global);
    void Click(QPoint global, int button = 1);
    void DoubleClick(QPoint global);
    void RightClick(QPoint global) { Click(global, 3); }
    // One key (an X keysym such as XK_Return, XK_a), with modifiers held: "ctrl", "shift", "alt" joined by
    // '+'.
    // `modifiersUpFirst`: the modifiers are let go before the key, as a quick hand often does.
    void Key(unsigned long keysym, const std::string& modifiers = {}, bool modifiersUpFirst = false);
    // Types plain text (letters, digits, punctuation of a US keyboard).
    void Type(const std::string& text);
    // Types any characters; one the layout has no key for is put on a spare key for its keystroke.
    void TypeText(const std::u32string& text);
    // Gives `window` the keyboard: with no window manager the keyboard follows the pointer, which goes over
    // the window.
    void Focus(QWidget* window);
    // The keyboard leaves the window, as when another program's window takes it; on a bare X server it then
    // follows the pointer again.
    void LoseKeyboard();

    // Global centre of a cell, and of a widget, read on the window's thread.
    QPoint CellCenter(QTableView* grid, int row, int column);
    QPoint Center(QWidget* widget);

private:
    void RunOnGui(const std::function<void()>& call);
    void Flush();
    Display* X_ = nullptr;
};

// Runs `script` on its own thread while this (the window's) thread handles the events; returns when the
// script has ended.
void Drive(const std::function<void(TOperator&)>& script);

} // namespace uitest
