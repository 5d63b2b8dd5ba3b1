#pragma once
// What the uploads send for a parameter, as pure functions of the set: the text taken from the session, and
// the value the device holds afterwards in the form a read-back returns it. The uploads, the verify and the
// compare of two sets all take it from here.

#include "Records.h"
#include "Session.h"

#include <string>

namespace model {

// After "'" + text: the failure of a text that is no integer.
inline constexpr const char* kMsgNotInteger = "' is not a valid integer value";

// A signed 32-bit decimal: an optional "+" or "-" and at least one digit, nothing else (no blanks), in range.
// Anything else throws std::runtime_error("'" + text + "' is not a valid integer value").
int StrToInt(const std::string& text);

// Whether an upload sends the parameter at all: EEPROM types "c", "b" and "i", FLASH type "s". Any other is
// skipped by the upload and is neither read back nor compared.
bool IsUploaded(const TParam& param, bool flashList);

// The text the upload sends for a parameter: its Value for a table parameter (its display text when that
// Value is empty, except for "b", which always sends its Value), its display text for a plain one. `page` is
// the parameter's own page list.
std::string UploadText(const TParam& param, const TPageList& page);

// The value the upload puts into the device, in the form a read-back returns it, from the upload text:
// "c": exactly Length bytes, the text cut or padded with zero bytes (empty for a Length of 0 or less);
// "b": the low 8 bits of the integer as an unsigned decimal; "i" and "s": the text unchanged. Throws the
// failure the upload would raise for a Length or "b" text that is no integer.
std::string UploadedValue(const TParam& param, std::string text);

} // namespace model
