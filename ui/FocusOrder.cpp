#include "FocusOrder.h"

#include <QWidget>
#include <vector>

namespace ui {

void PlaceInFocusOrder(QWidget* window, QWidget* holder, QWidget* made) {
    QWidget* before = holder;
    do
        before = before->previousInFocusChain();
    while (before != window && (before->focusPolicy() == Qt::NoFocus || holder->isAncestorOf(before)));
    std::vector<QWidget*> controls;
    for (QWidget* w = made->nextInFocusChain(); w != made && made->isAncestorOf(w); w = w->nextInFocusChain())
        if (w->focusPolicy() != Qt::NoFocus)
            controls.push_back(w);
    if (before != window)
        for (QWidget* control : controls) {
            QWidget::setTabOrder(before, control);
            before = control;
        }
}

} // namespace ui
