#pragma once
// TWindowLayoutKeeper: the window's size and the log's height across starts. Apply gives the window the
// layout stored in serial.ini (bounded by the screen; the log's height once the window is shown and has its
// size); Changed says whether the operator resized the window or dragged the log's border since it was first
// shown, and only then is Current stored at close, so that serial.ini keeps its lines otherwise.

#include "serial/Preferences.h"

#include <QObject>
#include <QSize>

class QMainWindow;
class QSplitter;

namespace ui {

class TWindowLayoutKeeper : public QObject {
public:
    // A child of `window`, watching its resizes and first show; `splitter` divides the pages from the log.
    TWindowLayoutKeeper(QMainWindow& window, QSplitter& splitter);

    void Apply(const serial::TWindowLayout& layout);
    serial::TWindowLayout Current() const;
    bool Changed() const { return Changed_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Shown();

    QMainWindow& Window_;
    QSplitter& Splitter_;
    // The log height to give the splitter once the window is shown (0: the design's).
    int LogHeight_ = 0;
    // The size the window was first shown at.
    QSize ShownSize_;
    bool Changed_ = false;
};

} // namespace ui
