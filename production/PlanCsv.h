#pragma once
// The CSV reader of the production plans of `vantrel-cli batch`: model/Csv.h, under the engine's names.

#include "model/Csv.h"

namespace production {

using model::ECsv;
using model::ReadCsv;
using model::TCsvCell;
using model::TCsvRecord;

} // namespace production
