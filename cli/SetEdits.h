#pragma once
// The --set NAME=TEXT edits of save and upload: the same change the operator makes on a value page.

#include "CliArgs.h"
#include "model/Session.h"

#include <stdexcept>
#include <vector>

namespace cli {

// An edit that cannot be made (no such parameter, no such label). The message names what was asked for.
class EEdit : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Applies the edits in order to a loaded session. The parameter is the first row whose name matches without
// regard to ASCII case, on the EEPROM page first, then on the FLASH page.
// - A plain parameter: TEXT becomes its display text, unchecked (as typing into its cell).
// - A table parameter: TEXT is a label; the display text becomes TEXT and Value the Value of the first table
//   row with exactly that label. The table is read from the session's map file, with the error texts of the
//   value editor of that page.
// Throws EEdit for an unknown name or label, and the value table's failures (std::runtime_error, EFileError);
// edits before the failing one stay applied.
void ApplySetEdits(model::TSession& session, const std::vector<TSetEdit>& edits);

} // namespace cli
