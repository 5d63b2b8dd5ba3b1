#pragma once
// TCommandGate: how the window's handlers take turns on its one thread.
//
// - Run: the re-entry guard around every handler. The device exchanges and the modal dialogs handle the
//   window's events while they wait; a handler reached from those events (deeper than the running one)
//   returns at once. A failure that leaves the handler becomes one message for the error box; nothing crosses
//   Qt's event loop.
// - Later: a page handler that may show a modal dialog runs once the event that asked for it has been
// delivered
//   (the dialog takes the focus, which destroys the cell editor still delivering that event). While one is
//   queued, or a handler runs, further requests are dropped.
// - RestoreLater: after a command, a dialog or a focus change, the shown page's value editor comes back, once
// no
//   handler runs and no modal dialog or pop-up menu is up.
// - DeferClose: a close asked for while a handler runs is carried out after it has ended.

#include <QObject>
#include <exception>
#include <functional>
#include <string>

namespace ui {

class TCommandGate : public QObject {
public:
    struct THooks {
        // The event depth now (nested event loops of the waits and dialogs); empty: always 0.
        std::function<int()> Depth;
        // Around the outermost handler only (the progress dialog's command).
        std::function<void()> Begin;
        std::function<void()> End;
        // Shows a failure's message (the error box).
        std::function<void(const std::string&)> Failure;
        // Brings the shown page's value editor back.
        std::function<void()> RestoreEditor;
        // Carries out a close that was asked for while a handler ran.
        std::function<void()> Close;
    };

    // Queued calls are made in the context of this object: they are dropped when it is destroyed.
    explicit TCommandGate(THooks hooks, QObject* parent = nullptr);

    // Runs one handler body, unless it was reached from inside a running handler's waits or dialogs.
    void Run(const std::function<void()>& body);
    // Queues `handler` to run from the event loop; dropped while one is queued or a handler runs.
    void Later(std::function<void()> handler);
    // Queues the editor's return (RestoreNow).
    void RestoreLater();
    // Brings the editor back unless a handler runs or a modal dialog or pop-up menu is up.
    void RestoreNow();
    // True while a handler runs: the close is then remembered and carried out (Close) after the handler.
    bool DeferClose();

    bool Running() const { return Running_; }
    bool Pending() const { return Pending_; }

private:
    int Depth() const { return Hooks_.Depth ? Hooks_.Depth() : 0; }

    THooks Hooks_;
    // A handler is running, entered at this event depth.
    bool Running_ = false;
    int RunDepth_ = 0;
    // A handler is queued by Later.
    bool Pending_ = false;
    // The window was asked to close while a handler ran.
    bool CloseRequested_ = false;
};

} // namespace ui
