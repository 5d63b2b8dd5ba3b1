#pragma once
// The program's title, shared by every window of the tool.

namespace ui {

// The program's title: window title at start, caption of the error box and of the progress dialog.
inline constexpr const char* kTitle = "TEQ Vantrel";

} // namespace ui
