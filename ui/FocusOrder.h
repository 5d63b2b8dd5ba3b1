#pragma once
// The focus order of controls made after their window.

class QWidget;

namespace ui {

// Places the focusable controls of `made`, just made in `holder`, in `window`'s focus order as if they had
// been made with the window: after the controls before the holder, not after the last control of the window.
void PlaceInFocusOrder(QWidget* window, QWidget* holder, QWidget* made);

} // namespace ui
