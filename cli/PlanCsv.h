#pragma once
// The plan reader of the batch, production/PlanCsv.h, under the command line's names.

#include "production/PlanCsv.h"

namespace cli {

using production::ECsv;
using production::ReadCsv;
using production::TCsvCell;
using production::TCsvRecord;

} // namespace cli
