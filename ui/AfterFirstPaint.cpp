#include "AfterFirstPaint.h"

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <utility>

namespace ui {

namespace {

// Runs `work` once, as soon as the first paint of `window` is done.
class TAfterFirstPaint : public QObject {
public:
    TAfterFirstPaint(QWidget* window, std::function<void()> work)
        : QObject(window), Window_(window), Work_(std::move(work)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == Window_ && event->type() == QEvent::Paint) {
            Window_->removeEventFilter(this);
            // Queued twice: the rest of this paint pass and its flush come first, and then what they queued
            // (the keyboard focus, the current row's editor).
            QTimer::singleShot(0, Window_, [window = Window_, work = std::move(Work_)]() mutable {
                QTimer::singleShot(0, window, std::move(work));
            });
            deleteLater();
        }
        return false;
    }

private:
    QWidget* Window_;
    std::function<void()> Work_;
};

} // namespace

void RunAfterFirstPaint(QWidget* window, std::function<void()> work) {
    new TAfterFirstPaint(window, std::move(work));
}

} // namespace ui
