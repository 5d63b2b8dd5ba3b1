#pragma once
// The command line of vantrel-cli: global options, one command and its arguments.
//
//   vantrel-cli [--app-dir DIR] [--port NAME] [--trace FILE] [--encoding NAME] [--set NAME=TEXT]... COMMAND
//               [ARGS]
//
// Options take their value as the next argument or after "=" (--port=/dev/ttyUSB0). Before the command, "--"
// ends the options. After the command of "time", --set and --now belong to the clock; after any other command
// the global options are still accepted; after "upload" also --verify, --only NAME, --changed, --backup and
// --keep-backups N; after "diff" also --all and --json; after "detect", "verify", "time", "ports", "backups",
// "bundle" and "migrate" also --json; after "bundle" also --report FILE; after "records" also --lot NAME and
// --json. Every mistake is an EUsage, which the tool reports with exit status 2.

#include "ArgCursor.h"
#include "model/SetEdits.h"
#include "model/TextCodec.h"
#include "protocol/Protocol.h"
#include "protocol/Verify.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

enum class TCommand {
    Show,
    Save,
    Detect,
    Get,
    Upload,
    Verify,
    Time,
    Ports,
    Batch,
    Diff,
    Backups,
    Export,
    Import,
    Migrate,
    Records,
    Bundle,
};
using protocol::TUploadWhat;

// The word that names the device as a side of diff.
inline constexpr const char* kDiffDevice = "device";

// One --set NAME=TEXT edit: the text is cut at the first "=", so TEXT may itself hold "=".
using model::TSetEdit;

struct TCliOptions {
    bool Help = false;               // -h / --help: print the usage text and do nothing else
    bool Version = false;            // --version: print the program's version and do nothing else
    std::string AppDir;              // empty: the folder of the executable
    std::optional<std::string> Port; // overrides the Port of serial.ini for this run
    std::string Trace;               // device commands: the traffic trace file; empty: no trace
    // The device text encoding for this run (JSON texts, --set texts, verify's lines); unset: serial.ini's.
    std::optional<model::TTextEncoding> Encoding;
    std::vector<TSetEdit> Edits; // in command-line order; only for save, upload and verify
    TCommand Command = TCommand::Show;
    std::vector<std::string> Files; // show: FILE; save: IN OUT; get: MAP OUT; upload, verify: IMAGE; diff: A
                                    // B; export: IMAGE OUT; import: CSV BASE OUT; migrate: IMAGE NEWMAP OUT
    TUploadWhat What = TUploadWhat::All;      // upload only
    bool VerifyAfter = false;                 // upload --verify (not with files: they cannot be read back)
    std::vector<std::string> Only;            // upload --only NAME, in command-line order
    bool BlankKept = false;                   // save --blank-kept: the notes' kept values written empty
    bool OverwriteKept = false;               // upload --overwrite-kept: the notes' kept values are sent too
    bool Changed = false;                     // upload --changed (not with files: they cannot be read back)
    bool DiffAll = false;                     // diff --all: list the equal rows too
    bool DiffJson = false;                    // diff --json
    bool Backup = false;                      // upload --backup: back the device up first (not with files)
    std::optional<int> KeepBackups;           // upload --backup --keep-backups N; unset: serial.ini's, or 100
    std::optional<std::string> BackupsDevice; // backups [DEVICE]: only that device's
    bool Json = false;        // --json of detect, verify, time, ports, backups, bundle, migrate, records
    std::string BundleReport; // bundle --report FILE: the batch report whose tail it holds
    std::string Lot;          // records URI --lot NAME
    std::optional<protocol::TClock> SetClock; // time --set "YYYY-MM-DD HH:MM" (protocol::ParseClockText)
    bool SetClockNow = false;                 // time --now: the computer's local date and time
    std::vector<std::string> BatchArgs;       // batch: every argument after the command (cli/Batch.h)
};

// The value of --keep-backups: a decimal from model::kMinKeepBackups to model::kMaxKeepBackups. Throws
// EUsage.
int KeepBackupsValue(const std::string& text);
// The value of --set NAME=TEXT as an edit (model::ParseSetEdit). Throws EUsage "--set " and the reason.
TSetEdit SetEditValue(const std::string& text);

// The word that names the command on the command line ("detect"), as the JSON documents name it too.
const char* CommandWord(TCommand command);

// Parses the arguments after the program name. Throws EUsage with a one-line reason.
TCliOptions ParseCliArgs(const std::vector<std::string>& args);

// The short usage text printed with a usage error and for --help; ends in a line feed.
const char* UsageText();

} // namespace cli
