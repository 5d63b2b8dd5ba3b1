#pragma once
// What the uploads send for a parameter, as pure functions of the set: the text taken from the session, and
// the value the device holds afterwards in the form a read-back returns it. The uploads, the verify and the
// compare of two sets all take it from here.

#include "Records.h"
#include "Session.h"
#include "TypeCodes.h"

#include <string>

namespace model {

// Whether an upload sends the parameter at all: its type code is one of the list's (TypeCodes.h). Any other
// is skipped by the upload and is neither read back nor compared.
bool IsUploaded(const TParam& param, bool flashList);

// The text the upload sends for a parameter: its Value for a table parameter (its display text when that
// Value is empty, except for "b", which always sends its Value), its display text for a plain one. `page` is
// the parameter's own page list.
std::string UploadText(const TParam& param, const TPageList& page);

// The value the upload puts into the device, in the form a read-back returns it, from the upload text: the
// type code's UploadedValue (TypeCodes.h); a code not in the table gives the text unchanged.
std::string UploadedValue(const TParam& param, std::string text);

} // namespace model
