#include "WindowLayout.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <algorithm>

namespace ui {

TWindowLayoutKeeper::TWindowLayoutKeeper(QMainWindow& window, QSplitter& splitter)
    : QObject(&window), Window_(window), Splitter_(splitter) {
    window.installEventFilter(this);
    // The log's border dragged by the operator.
    connect(&splitter, &QSplitter::splitterMoved, this, [this] { Changed_ = true; });
}

void TWindowLayoutKeeper::Apply(const serial::TWindowLayout& layout) {
    if (layout.Width > 0 && layout.Height > 0) {
        QSize size(layout.Width, layout.Height);
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            size = size.boundedTo(screen->availableSize());
        Window_.resize(size.expandedTo(Window_.minimumSizeHint()));
    }
    if (layout.Maximized)
        Window_.setWindowState(Window_.windowState() | Qt::WindowMaximized);
    LogHeight_ = layout.LogHeight;
}

serial::TWindowLayout TWindowLayoutKeeper::Current() const {
    serial::TWindowLayout layout;
    const QSize size =
        Window_.isMaximized() || Window_.isFullScreen() ? Window_.normalGeometry().size() : Window_.size();
    layout.Width = size.width();
    layout.Height = size.height();
    layout.Maximized = Window_.isMaximized();
    const QList<int> sizes = Splitter_.sizes();
    layout.LogHeight = sizes.size() == 2 ? sizes[1] : 0;
    return layout;
}

bool TWindowLayoutKeeper::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &Window_) {
        // The window has its new size when the event comes.
        if (event->type() == QEvent::Resize && ShownSize_.isValid() && Window_.size() != ShownSize_)
            Changed_ = true;
        else if (event->type() == QEvent::Show)
            Shown();
    }
    return QObject::eventFilter(watched, event);
}

void TWindowLayoutKeeper::Shown() {
    if (!ShownSize_.isValid())
        ShownSize_ = Window_.size();
    if (LogHeight_ <= 0)
        return;
    // The remembered height of the log, once the window has its size; the pages take the rest.
    const int log = LogHeight_;
    LogHeight_ = 0;
    QTimer::singleShot(0, this, [this, log] {
        const QList<int> sizes = Splitter_.sizes();
        if (sizes.size() != 2)
            return;
        const int total = sizes[0] + sizes[1];
        Splitter_.setSizes({std::max(total - log, 0), std::min(log, total)});
    });
}

} // namespace ui
