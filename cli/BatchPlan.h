#pragma once
// The options and the plan of `vantrel-cli batch` (cli/Batch.h): which units, with which values and files.

#include "CliArgs.h"
#include "model/Session.h"
#include "model/TextCodec.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

// The batch command line; see cli/Batch.h.
struct TBatchOptions {
    bool Help = false;                   // -h / --help
    std::string Plan;                    // PLAN; empty: --count units
    long Count = 0;                      // --count N: units 1 to N without a plan
    std::string Image;                   // --image IMAGE
    TUploadWhat What = TUploadWhat::All; // --upload all|eeprom|flash
    bool Verify = false;                 // --verify
    std::vector<std::string> Ports;      // --port, in order; empty: the Port of serial.ini
    std::string Report;                  // --report FILE; empty: the plan's default
    bool NextWait = true;                // --next wait (true) or at-once
    int Retries = 0;                     // --retries N
    std::vector<TSetEdit> Edits;         // --set, before and after "batch", in order
    // The device text encoding that --set texts and the plan's cells (terminal UTF-8) are encoded with:
    // --encoding, else the window's stored choice, else the default.
    model::TTextCodec Codec;
};

// The arguments after "batch", with the global options given before it (--port and --set join the
// batch's own; --trace is refused). Throws EUsage.
TBatchOptions ParseBatchArgs(const TCliOptions& global, const std::vector<std::string>& args);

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

struct TFoundParam {
    model::TParam* Param = nullptr;
    model::TPageList* Page = nullptr;
    std::size_t Row = 0;
};

// The parameter `name` of a session as --set finds it (EEPROM page first, then FLASH); Param null when none.
TFoundParam FindParam(model::TSession& session, const std::string& name);

// The session of one unit: the image's set with the unit's edits and files. Throws what ApplySetEdits throws.
model::TSession UnitSession(const model::TSession& base, const TUnit& unit, const model::TTextCodec& codec);

// Every unit of the plan (or of --count), checked against the image's set `base` as the upload will make it:
// each edit applied, each value checked as the upload would check it (and a "c" value that it would cut
// refused), each file present. Throws EPlan with every problem found, each with its place; file errors of
// the plan itself are problems too.
std::vector<TUnit> BuildPlan(const model::TSession& base, const TBatchOptions& options);

// The text of a counting --set edit for unit `index` (from 0): "VX2-00101+" and 2 give "VX2-00103"; a text
// that does not count ("101", "+", "A+") gives nullopt.
std::optional<std::string> CountedText(const std::string& text, long index);

// `path` made absolute against `base`, "." parts dropped (".." parts stay: through a symbolic link they need
// not lead where the text says).
std::string BatchFullPath(const std::string& path,
                          const std::filesystem::path& base = std::filesystem::current_path());

// The whole file. Throws EFileError.
std::string ReadWholeFile(const std::string& path);

} // namespace cli
