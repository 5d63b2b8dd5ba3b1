#pragma once
// The parameter set of a session as one JSON document, for `vantrel-cli show`.

#include "model/Session.h"
#include "model/TextCodec.h"

#include <iosfwd>
#include <string>

namespace cli {

// A field's bytes as UTF-8 under the default device text encoding: a text that is valid UTF-8 stays as it is;
// any other text is taken as Latin-1, so every byte becomes the character of that code (0xE9 becomes
// U+00E9). The result is always valid UTF-8. Paths are shown this way whatever the device text encoding.
std::string TextToUtf8(const std::string& bytes);
bool IsValidUtf8(const std::string& bytes);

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
// TextToUtf8. Written through TJsonWriter: memory stays that of one block of text whatever the size of the
// set. Stream errors are left in `out`'s state.
void WriteSessionJson(std::ostream& out, const model::TSession& session,
                      const model::TTextCodec& codec = model::TTextCodec());

} // namespace cli
