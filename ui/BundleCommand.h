#pragma once
// Help > Save Support Bundle...: what the window saw, gathered into one file the operator hands over. The
// parts are listed before anything is written; nothing is sent anywhere.

#include "model/Session.h"

#include <string>

namespace ui {

class TWindowSide;

// Lists the parts of a support bundle of `session` (with the log pane's text `log` and the tool's name and
// version `tool`), asks, and saves it where the operator chooses. Runs inside the window's gate.
void SaveSupportBundle(TWindowSide& window, const model::TSession& session, const std::string& tool,
                       const std::string& log);

} // namespace ui
