#pragma once
// The parameter set of a session as one JSON document, for `vantrel-cli show`.

#include "model/Session.h"
#include "model/TextCodec.h"

#include <iosfwd>
#include <string>

namespace cli {

// The version of the document's layout, its "format" member: raised when a member changes its meaning or
// goes away (new members may come without a new number).
inline constexpr int kJsonFormat = 1;

// Writes the parameter set as one JSON document to `out` through TJsonWriter (no line end after it):
// {"format", "device": {"name", "hw", "sw", "description", "mapFile"}, "imageName",
//  "eeprom": [{"name", "address", "typeCode", "length", "tableMode", "description", "value", "display"}],
//  "flash": [the same], "files": [{"name", "address", "typeCode", "offset", "maxLen", "description",
//  "path"}]}, and, when the map has notes (model/MapNotes.h), last "notes": {"file", "eeprom": [{"name",
//  "index", "keep", "default", "min", "max", "unit", "help", "renamedFrom"}], "flash": [...], "files": [...]}
//  with an entry per parameter the notes name ("index" from 0 in its list; "keep" a boolean, "min" and "max"
//  numbers, "default" a string, each of the three null when not given; "renamedFrom" an array of strings).
// Keys in this order, every value a string but "format" (the number kJsonFormat) and those of "notes".
// "display" is the parameter's display text, found by name as Save and the uploads find it. The device's
// texts are decoded with `codec`; the paths ("mapFile", "imageName", "path", the notes' "file") with
// model::TextToUtf8 (whatever the device text encoding). Written through TJsonWriter: memory stays that of
// one block of text whatever the size of the set. Stream errors are left in `out`'s state.
void WriteSessionJson(std::ostream& out, const model::TSession& session,
                      const model::TTextCodec& codec = model::TTextCodec());

} // namespace cli
