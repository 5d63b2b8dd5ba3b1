#pragma once
// The --set edits of save, upload and verify: model/SetEdits.h, under the command line's names.

#include "model/SetEdits.h"

namespace cli {

using model::ApplySetEdits;
using model::EEdit;
using model::TSetEdit;
using model::TypedTextBytes;

} // namespace cli
