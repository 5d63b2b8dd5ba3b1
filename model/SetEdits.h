#pragma once
// The --set NAME=TEXT edits of the command line and the cells of a production plan: the same change the
// operator makes on a value page, and the one name lookup both use.

#include "Session.h"
#include "TextCodec.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace model {

// One NAME=TEXT edit: TEXT is typed text (UTF-8), NAME a parameter's name as typed.
struct TSetEdit {
    std::string Name;
    std::string Text;
};

// A typed "NAME=TEXT" (--set, the station's counter) as an edit, split at its first "=". Throws EEdit when
// there is no "=" ("needs NAME=TEXT, got \"...\"") or the text holds a line break ("text must not hold a line
// break"): a value is one line of an image and goes into one command line to the device. The message says
// what is wrong without naming where it was typed; the caller puts that in front.
TSetEdit ParseSetEdit(const std::string& typed);

// An edit that cannot be made (no such parameter, no such label, a character the device text encoding
// cannot hold). The message names what was asked for.
class EEdit : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A parameter of a session and its row on its page; Param is null when none was found.
struct TFoundParam {
    TParam* Param = nullptr;
    TPageList* Page = nullptr;
    std::size_t Row = 0;
    bool Flash = false; // on the FLASH page
};

// The spellings a typed name is looked up by, in this order: as it stands, then encoded with `codec` (when
// the encoding can hold it and that gives other bytes). A parameter or a user file slot has a typed name
// (--set,
// --only, a plan's column) when its name matches one of these without regard to ASCII case.
std::vector<std::string> TypedNameSpellings(const std::string& typed, const TTextCodec& codec);

// The parameter typed as `name`: the first row whose name matches without regard to ASCII case, on the
// EEPROM page first, then on the FLASH page; `name` is taken as it stands, or encoded with `codec` when that
// finds no row (TypedNameSpellings). Every typed parameter name (--set, a plan's column) is looked up here.
TFoundParam FindParam(TSession& session, const std::string& name, const TTextCodec& codec = TTextCodec());

// The device's bytes for `text`, typed on the terminal (UTF-8), as the new value of parameter `name` (its
// bytes) that held `oldBytes`: encoded with `codec`, the characters it leaves unchanged keeping their bytes
// (TTextCodec::EncodeEdit), so the same text gives the same bytes back. Throws EEdit naming the character,
// the encoding and the parameter when the encoding cannot hold a character. Every typed text of the command
// line goes through here.
std::string TypedTextBytes(const TTextCodec& codec, const std::string& name, const std::string& oldBytes,
                           const std::string& text);

// Applies the edits in order to a loaded session, each parameter found by FindParam.
// - A plain parameter: TEXT becomes its display text through TypedTextBytes, unchecked otherwise (as typing
//   into its cell).
// - A table parameter: TEXT is a label: the first table row whose label shows as TEXT (decoded with `codec`),
//   or else is TEXT byte for byte. The display text becomes that row's Label and Value its Value, the table's
//   bytes exactly (CommitTableEdit). The table is read from the session's map file, with the error texts of
//   the value editor of that page.
// - With map notes (MapNotes.h): a value outside the parameter's Min..Max (a table parameter: its stored
//   value) throws EEdit naming the range ("Volume takes 0 to 31, got 32"); an edit made lets the uploads
//   write a kept parameter (ReleaseKept): a value given for the unit wins.
// Throws EEdit for an unknown name or label or a refused character, and the value table's failures
// (std::runtime_error, EFileError); edits before the failing one stay applied.
void ApplySetEdits(TSession& session, const std::vector<TSetEdit>& edits,
                   const TTextCodec& codec = TTextCodec());

} // namespace model
