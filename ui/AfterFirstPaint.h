#pragma once
// Work that waits for a window's first paint.

#include <functional>

class QWidget;

namespace ui {

// Runs `work` once, as soon as the first paint of `window` is done (queued twice: the rest of that paint
// pass and its flush come first, and then what they queued, such as the keyboard focus).
void RunAfterFirstPaint(QWidget* window, std::function<void()> work);

} // namespace ui
