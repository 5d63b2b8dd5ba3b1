#include "CommandGate.h"

#include "protocol/RunSettings.h"

#include <QApplication>
#include <QTimer>
#include <optional>
#include <utility>

namespace ui {

TCommandGate::TCommandGate(THooks hooks, QObject* parent) : QObject(parent), Hooks_(std::move(hooks)) {}

void TCommandGate::Run(const std::function<void()>& body) {
    // The running handler's own calls (a grid reloaded by it selects its first row) come at its own depth;
    // anything deeper arrived through the events its waits and prompts handle, and must not start.
    if (Running_ && Depth() > RunDepth_)
        return;
    const bool outer = !Running_;
    if (outer) {
        Running_ = true;
        RunDepth_ = Depth();
        if (Hooks_.Begin)
            Hooks_.Begin();
    }
    std::optional<std::string> failure;
    try {
        body();
    } catch (const std::exception& e) {
        failure = protocol::FailureText(e);
    } catch (...) {
        failure = "Unknown error";
    }
    if (outer && Hooks_.End)
        Hooks_.End();
    if (failure && Hooks_.Failure)
        Hooks_.Failure(*failure);
    if (outer) {
        Running_ = false;
        // A dialog of this handler may have closed the cell editor while the handler ran.
        RestoreLater();
        if (CloseRequested_) {
            CloseRequested_ = false;
            QTimer::singleShot(0, this, [this] {
                if (Hooks_.Close)
                    Hooks_.Close();
            });
        }
    }
}

void TCommandGate::Later(std::function<void()> handler) {
    if (Pending_ || Running_)
        return;
    Pending_ = true;
    QTimer::singleShot(0, this, [this, handler = std::move(handler)] {
        handler();
        Pending_ = false;
    });
}

void TCommandGate::RestoreLater() {
    QTimer::singleShot(0, this, [this] { RestoreNow(); });
}

void TCommandGate::RestoreNow() {
    if (Running_ || QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return;
    if (Hooks_.RestoreEditor)
        Hooks_.RestoreEditor();
}

bool TCommandGate::DeferClose() {
    if (!Running_)
        return false;
    CloseRequested_ = true;
    return true;
}

} // namespace ui
