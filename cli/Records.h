#pragma once
// vantrel-cli records REPORT [--lot NAME] [--json]: a lot's units, newest first, and a summary, from a batch
// report (JSON Lines) or from a line's PostgreSQL database.

#include "CliArgs.h"

#include <ostream>

namespace cli {

// Prints the units and the summary to `out` (one JSON document with --json), what went wrong to `err`.
// Returns 0, or 2 when the records cannot be read.
int RunRecords(const TCliOptions& options, std::ostream& out, std::ostream& err);

} // namespace cli
