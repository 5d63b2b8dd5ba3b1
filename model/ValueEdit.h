#pragma once
// The edits the operator makes on the value pages, shared by the window and the command line: the value
// editor's table edit, the user file assignment, and what the Param info box says of a value's length.

#include "Records.h"
#include "Session.h"

#include <cstddef>
#include <string>
#include <vector>

namespace model {

// The value editor's text for a missing table heading, which differs between the two pages: "MAP file
// invalid: TABLE not found!" for an "M" parameter on the FLASH page, else "MAP file invalid!".
const char* TableNotFoundText(bool flashPage, const TParam& param);

// The rows the value editor offers for a table parameter of the EEPROM page (flashPage false) or the FLASH
// page: LoadValueTable on the session's map with that page's not-found text.
std::vector<TParTable> LoadEditTable(const TSession& session, bool flashPage, const TParam& param);

// The value editor's OK on parameter `param` of `page`. With a row picked (`row` not null) the display text
// becomes the row's Label and Value the row's Value, both exactly the table's bytes; with none the display
// text becomes `typed` (already the device's bytes) and Value keeps what it held. The display text is the
// first row of `page` whose name matches param.Name.
void CommitTableEdit(TPageList& page, TParam& param, const TParTable* row, const std::string& typed);

// Load file (`path` the chosen full path) and Clear file (`path` empty) on entry k of the user file list:
// the entry's Path and the display text of the first row named as row k both become `path`. Returns the
// index of the row whose display text changed, or -1.
long SetUserFilePath(TSession& session, std::size_t k, const std::string& path);

// The Param info box's "Length:" value. For a "c" parameter it adds the byte count of the text the upload
// sends, `sentBytes`: "16 (5 bytes)", or "16 (18 bytes: only the first 16 are sent)" when it is longer than
// Length; for other types, or a Length that is no number, Length as it stands.
std::string LengthInfoText(const TParam& param, std::size_t sentBytes);

} // namespace model
