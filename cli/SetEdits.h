#pragma once
// The --set NAME=TEXT edits of save and upload: the same change the operator makes on a value page.

#include "CliArgs.h"
#include "model/Session.h"
#include "model/TextCodec.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

// An edit that cannot be made (no such parameter, no such label, a character the device text encoding
// cannot hold). The message names what was asked for.
class EEdit : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The device's bytes for `text`, typed on the terminal (UTF-8), as the new value of parameter `name` (its
// bytes) that held `oldBytes`: encoded with `codec`, the characters it leaves unchanged keeping their bytes
// (model::TTextCodec::EncodeEdit), so the same text gives the same bytes back. Throws EEdit naming the
// character, the encoding and the parameter when the encoding cannot hold a character. Every typed text of
// the command line goes through here.
std::string TypedTextBytes(const model::TTextCodec& codec, const std::string& name,
                           const std::string& oldBytes, const std::string& text);

// Applies the edits in order to a loaded session. The parameter is the first row whose name matches without
// regard to ASCII case, on the EEPROM page first, then on the FLASH page; NAME is taken as it stands, or
// encoded with `codec` when that finds no row.
// - A plain parameter: TEXT becomes its display text through TypedTextBytes, unchecked otherwise (as typing
//   into its cell).
// - A table parameter: TEXT is a label: the first table row whose label shows as TEXT (decoded with `codec`),
//   or else is TEXT byte for byte. The display text becomes that row's Label and Value its Value, the table's
//   bytes exactly (model::CommitTableEdit). The table is read from the session's map file, with the error
//   texts of the value editor of that page.
// Throws EEdit for an unknown name or label or a refused character, and the value table's failures
// (std::runtime_error, EFileError); edits before the failing one stay applied.
void ApplySetEdits(model::TSession& session, const std::vector<TSetEdit>& edits,
                   const model::TTextCodec& codec = model::TTextCodec());

// The device text encoding of a run: `given` (--encoding), else the window's choice stored in `settingsFile`
// (serial.ini), else the default. An unreadable file or an unknown stored name means the default.
model::TTextCodec RunTextCodec(const std::optional<model::TTextEncoding>& given,
                               const std::string& settingsFile);

} // namespace cli
