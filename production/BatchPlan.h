#pragma once
// The plan of a production run (RunSetup.h): which units, with which values and files.

#include "RunSetup.h"
#include "model/Session.h"
#include "model/SetEdits.h"
#include "model/TerminalText.h"
#include "model/TextCodec.h"
#include "protocol/Verify.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace production {

using model::TSetEdit;
using protocol::TUploadWhat;

struct TUnitFile {
    std::size_t Slot = 0;
    std::string Path;
};

struct TUnit {
    int Row = 0;  // from 1
    int Line = 0; // of the plan; 0 without one
    std::string Name;
    std::vector<TSetEdit> Edits; // --set edits first, then the plan's cells
    std::vector<TUnitFile> Files;
};

// A refused plan: every problem, one line each, with where it was found.
class EPlan : public std::runtime_error {
public:
    explicit EPlan(std::vector<std::string> problems)
        : std::runtime_error(problems.empty() ? "" : problems.front()), Problems(std::move(problems)) {}
    std::vector<std::string> Problems;
};

using model::TFoundParam;

// The session of one unit: the image's set with the unit's edits and files. Throws what ApplySetEdits throws.
model::TSession UnitSession(const model::TSession& base, const TUnit& unit, const model::TTextCodec& codec);

// Every unit of the plan (or of the count), checked against the image's set `base` as the upload will make
// it: each edit applied, each value checked as the upload would check it (and a "c" value that it would cut
// refused), each file present, no control character but TAB in a cell. The plan is read through fileio (a
// regular file of bounded size, never one under /proc or /sys); a text that is no valid UTF-8 is taken in
// `codec`, the device text encoding of the run (PlanText). Throws EPlan with every problem found, each with
// its place; file errors of the plan itself are problems too.
std::vector<TUnit> BuildPlan(const model::TSession& base, const TRunSetup& setup,
                             const model::TTextCodec& codec);

// Why the edits of `unit` cannot be made on the image's set `base` as the upload will make them (a name or
// label not found, a character the encoding cannot hold, a value the upload would refuse or cut), or "" when
// they can: the checks BuildPlan makes of each unit.
std::string UnitEditsProblem(const model::TSession& base, const TUnit& unit, const model::TTextCodec& codec);

// The text of a counting --set edit for unit `index` (from 0): "VX2-00101+" and 2 give "VX2-00103"; a text
// that does not count ("101", "+", "A+") gives nullopt.
std::optional<std::string> CountedText(const std::string& text, long index);

// `path` made absolute against `base`, "." parts dropped (".." parts stay: through a symbolic link they need
// not lead where the text says).
std::string BatchFullPath(const std::string& path,
                          const std::filesystem::path& base = std::filesystem::current_path());

// The plan's text as UTF-8: a UTF-8 byte order mark dropped; valid UTF-8 as it stands; any other text
// decoded with `codec` (the default encoding takes it as Latin-1). Throws std::runtime_error for UTF-16 (by
// its byte order mark or its zero bytes), for a text that is no UTF-8 when the encoding is UTF-8, and for a
// byte that is no character of the encoding (naming its line).
std::string PlanText(const std::string& bytes, const model::TTextCodec& codec);

// Text for the terminal: model::TerminalText, the one rule of the command line.
using model::TerminalText;

} // namespace production
