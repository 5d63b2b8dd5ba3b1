#include "CliArgs.h"

#include "model/Backup.h"
#include "model/SetEdits.h"
#include "production/RecordStore.h"
#include "protocol/UploadWords.h"

namespace cli {

namespace {

struct TCommandName {
    const char* Name;
    TCommand Command;
    std::size_t FileCount; // positional arguments after the command (upload: WHAT and IMAGE)
};

constexpr TCommandName kCommands[] = {
    {"show", TCommand::Show, 1},       {"save", TCommand::Save, 2},       {"detect", TCommand::Detect, 0},
    {"get", TCommand::Get, 2},         {"upload", TCommand::Upload, 2},   {"verify", TCommand::Verify, 1},
    {"time", TCommand::Time, 0},       {"ports", TCommand::Ports, 0},     {"batch", TCommand::Batch, 0},
    {"diff", TCommand::Diff, 2},       {"backups", TCommand::Backups, 0}, // and an optional DEVICE
    {"export", TCommand::Export, 2},   {"import", TCommand::Import, 3},   {"migrate", TCommand::Migrate, 3},
    {"records", TCommand::Records, 1}, {"bundle", TCommand::Bundle, 1},
};

// The global options; false when the current argument is none of them.
bool TakeGlobalOption(TArgCursor& cursor, TCliOptions& options) {
    const std::string& arg = cursor.Arg();
    if (arg == "-h" || arg == "--help") {
        options.Help = true;
        return true;
    }
    if (arg == "--version") {
        options.Version = true;
        return true;
    }
    if (auto dir = cursor.Value("--app-dir")) {
        if (dir->empty())
            throw EUsage("--app-dir needs a folder");
        options.AppDir = *dir;
        return true;
    }
    if (auto port = cursor.Value("--port")) {
        if (port->empty())
            throw EUsage("--port needs a port name");
        options.Port = *port;
        return true;
    }
    if (auto trace = cursor.Value("--trace")) {
        if (trace->empty())
            throw EUsage("--trace needs a file name");
        options.Trace = *trace;
        return true;
    }
    if (auto name = cursor.Value("--encoding")) {
        options.Encoding = model::FindTextEncoding(*name);
        if (!options.Encoding)
            throw EUsage("--encoding takes one of " + model::TextEncodingNames() + ", got \"" + *name + "\"");
        return true;
    }
    if (auto edit = cursor.Value("--set")) {
        options.Edits.push_back(SetEditValue(*edit));
        return true;
    }
    return false;
}

// The options of the command itself, looked at before the global ones (time's --set is the clock); false when
// the current argument is none of them.
bool TakeCommandOption(TArgCursor& cursor, TCliOptions& options, bool& clockGiven) {
    const std::string& arg = cursor.Arg();
    switch (options.Command) {
    case TCommand::Time:
        if (arg == "--now") {
            if (clockGiven)
                throw EUsage("time takes one of --set and --now");
            clockGiven = true;
            options.SetClockNow = true;
        } else if (auto text = cursor.Value("--set")) {
            if (clockGiven)
                throw EUsage("time takes one of --set and --now");
            clockGiven = true;
            options.SetClock = protocol::ParseClockText(*text);
            if (!options.SetClock)
                throw EUsage("time --set needs \"YYYY-MM-DD HH:MM\", got \"" + *text + "\"");
        } else if (arg == "--json") {
            options.Json = true;
        } else {
            return false;
        }
        return true;
    case TCommand::Upload:
        if (arg == "--verify") {
            options.VerifyAfter = true;
        } else if (arg == "--changed") {
            options.Changed = true;
        } else if (arg == "--overwrite-kept") {
            options.OverwriteKept = true;
        } else if (arg == "--backup") {
            options.Backup = true;
        } else if (auto name = cursor.Value("--only")) {
            if (name->empty())
                throw EUsage("--only needs a parameter name");
            options.Only.push_back(*name);
        } else if (auto text = cursor.Value("--keep-backups")) {
            options.KeepBackups = KeepBackupsValue(*text);
        } else {
            return false;
        }
        return true;
    case TCommand::Save:
        if (arg != "--blank-kept")
            return false;
        options.BlankKept = true;
        return true;
    case TCommand::Diff:
        if (arg == "--all")
            options.DiffAll = true;
        else if (arg == "--json")
            options.DiffJson = true;
        else
            return false;
        return true;
    case TCommand::Bundle:
        if (auto report = cursor.Value("--report")) {
            options.BundleReport = *report;
            if (options.BundleReport.empty())
                throw EUsage("--report needs a file");
            return true;
        }
        break;
    case TCommand::Records:
        if (auto lot = cursor.Value("--lot")) {
            options.Lot = *lot;
            if (options.Lot.empty())
                throw EUsage("--lot needs a name");
            return true;
        }
        break;
    case TCommand::Backups:
    case TCommand::Migrate:
    case TCommand::Detect:
    case TCommand::Verify:
    case TCommand::Ports:
        break;
    default:
        return false;
    }
    // Bundle, records, backups, migrate, detect, verify and ports: one JSON document.
    if (arg != "--json")
        return false;
    options.Json = true;
    return true;
}

} // namespace

const char* CommandWord(TCommand command) {
    for (const auto& c : kCommands)
        if (c.Command == command)
            return c.Name;
    return "";
}

int KeepBackupsValue(const std::string& text) {
    if (!text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos) {
        const int keep = std::stoi(text);
        if (keep >= model::kMinKeepBackups && keep <= model::kMaxKeepBackups)
            return keep;
    }
    throw EUsage("--keep-backups takes a number from " + std::to_string(model::kMinKeepBackups) + " to " +
                 std::to_string(model::kMaxKeepBackups) + ", got \"" + text + "\"");
}

TSetEdit SetEditValue(const std::string& text) {
    try {
        return model::ParseSetEdit(text);
    } catch (const model::EEdit& e) {
        throw EUsage(std::string("--set ") + e.what());
    }
}

TCliOptions ParseCliArgs(const std::vector<std::string>& args) {
    TCliOptions options;
    TArgCursor cursor(args);

    std::optional<std::string> command;
    while (!command && cursor.Next()) {
        if (!cursor.IsOption())
            command = cursor.Arg();
        else if (!TakeGlobalOption(cursor, options))
            throw EUsage("unknown option " + cursor.Arg());
    }
    if (options.Help || options.Version)
        return options;
    if (!command)
        throw EUsage("no command given");

    const TCommandName* found = nullptr;
    for (const auto& c : kCommands)
        if (*command == c.Name)
            found = &c;
    if (!found)
        throw EUsage("unknown command " + *command);
    options.Command = found->Command;

    if (options.Command == TCommand::Batch) {
        // The batch command reads its own options (cli/Batch.h).
        options.BatchArgs = cursor.Rest();
        return options;
    }

    bool clockGiven = false;
    while (cursor.Next()) {
        if (cursor.TakePositional())
            continue;
        if (!TakeCommandOption(cursor, options, clockGiven) && !TakeGlobalOption(cursor, options))
            throw EUsage("unknown option " + cursor.Arg());
    }
    std::vector<std::string> positional = cursor.Positional();
    if (options.Help || options.Version)
        return options;

    if (options.Command == TCommand::Backups) {
        if (positional.size() > 1)
            throw EUsage("backups takes at most one argument (a device name), got " +
                         std::to_string(positional.size()));
        if (!positional.empty())
            options.BackupsDevice = positional[0];
        positional.clear();
    } else if (positional.size() != found->FileCount)
        throw EUsage(std::string(found->Name) + " takes " + std::to_string(found->FileCount) + " argument" +
                     (found->FileCount == 1 ? "" : "s") + ", got " + std::to_string(positional.size()));
    if (options.Command == TCommand::Upload) {
        const auto what = protocol::FindUploadWord(positional[0]);
        if (!what)
            throw EUsage("upload takes " + protocol::UploadWordList() + ", got " + positional[0]);
        options.What = *what;
        positional.erase(positional.begin());
        if (options.VerifyAfter && options.What == TUploadWhat::Files)
            throw EUsage("--verify applies to upload eeprom, flash and all: user files are not read back");
        if (options.Changed && options.What == TUploadWhat::Files)
            throw EUsage("--changed applies to upload eeprom, flash and all: user files are not read back");
        if (options.Backup && options.What == TUploadWhat::Files)
            throw EUsage("--backup applies to upload eeprom, flash and all: user files cannot be read back");
        if (options.KeepBackups && !options.Backup)
            throw EUsage("--keep-backups N applies to upload --backup only");
    }
    if (options.Command == TCommand::Diff && positional[0] == kDiffDevice && positional[1] == kDiffDevice)
        throw EUsage("diff compares the device with an image or a map, not with itself");
    if (options.Command == TCommand::Records && !options.Lot.empty() &&
        !production::IsDatabaseUri(positional[0]))
        throw EUsage("--lot NAME applies to records of a postgresql:// database only");
    for (const auto& file : positional)
        if (file.empty())
            throw EUsage(std::string(found->Name) + " needs a file name, got an empty argument");
    options.Files = std::move(positional);

    if (!options.Edits.empty() && options.Command != TCommand::Save && options.Command != TCommand::Upload &&
        options.Command != TCommand::Verify)
        throw EUsage("--set NAME=TEXT applies to save, upload and verify only");
    const bool deviceCommand =
        options.Command == TCommand::Diff
            ? options.Files[0] == kDiffDevice || options.Files[1] == kDiffDevice
            : options.Command != TCommand::Show && options.Command != TCommand::Save &&
                  options.Command != TCommand::Ports && options.Command != TCommand::Backups &&
                  options.Command != TCommand::Export && options.Command != TCommand::Import &&
                  options.Command != TCommand::Migrate;
    if (!options.Trace.empty() && !deviceCommand)
        throw EUsage("--trace FILE applies to the device commands only (diff: with the device as a side)");
    return options;
}

const char* UsageText() {
    static const std::string text =
        "usage: vantrel-cli [--app-dir DIR] [--port NAME] [--trace FILE] [--encoding NAME] "
        "[--set NAME=TEXT]...\n"
        "                   COMMAND [ARGS]\n"
        "  show FILE              print the parameter set of a map (*.map) or an image as JSON\n"
        "  save IN OUT [--blank-kept]\n"
        "                         read IN as show does, apply the --set edits, write the image OUT;\n"
        "                         --blank-kept: every value the map's notes keep on the unit empty\n"
        "  detect [--json]        identify the connected device\n"
        "  get MAP OUT            read a parameter set from the device with MAP, write the image OUT;\n"
        "                         MAP auto: detect the device and take its map from the Device folders\n"
        "  upload WHAT IMAGE [--only NAME]... [--changed] [--verify] [--backup [--keep-backups N]]\n"
        "                  [--overwrite-kept]\n"
        "                         WHAT: " +
        protocol::UploadWordList() +
        "; apply the --set edits, upload;\n"
        "                         --only NAME: only that parameter (or user file slot), repeatable;\n"
        "                         --changed (not for files): read the device first, send only what\n"
        "                         differs; with --verify (not for files), then verify what was sent;\n"
        "                         with --backup (not for files), first store what the device holds\n"
        "                         in the backups folder (nothing is uploaded when that fails), keeping\n"
        "                         the newest N backups of the device (default 100); the values the\n"
        "                         map's notes keep on the unit are not sent unless --set gives them\n"
        "                         or --overwrite-kept is given\n"
        "  verify IMAGE [--json]  apply the --set edits, compare the device with the set, parameter by\n"
        "                         parameter (exit status 0 only when every parameter matches)\n"
        "  time [--set \"YYYY-MM-DD HH:MM\" | --now] [--json]\n"
        "                         log the device clock; with --set or --now, then set it\n"
        "  ports [--json]         list the serial ports present, each with what is known of it\n"
        "  diff A B [--all] [--json]\n"
        "                         compare two sets, A and B each an image, a map or the word device;\n"
        "                         one line per difference (--all: every row), --json: one JSON object;\n"
        "                         exit status 0 equal, 1 different, 2 trouble\n"
        "  backups [DEVICE] [--json]\n"
        "                         list the backups (of DEVICE only), newest first: time, device,\n"
        "                         unit, path; restore one with upload all BACKUP\n"
        "  export IMAGE OUT.csv   write the values of IMAGE (or a map) by name as CSV: list,name,value\n"
        "  import CSV BASE OUT    put the values CSV (or a preset) names on BASE, write the image OUT;\n"
        "                         any bad row refuses the whole file and OUT is not written (exit 2)\n"
        "  migrate IMAGE NEWMAP OUT [--json]\n"
        "                         carry the values of IMAGE to the map NEWMAP by name, write the\n"
        "                         image OUT and report carried, renamed, added, dropped and needs\n"
        "                         review; exit status 0, 1 when something needs review, 2 trouble\n"
        "  bundle OUT.tar.gz [--report FILE] [--json]\n"
        "                         write a support bundle: versions, system, serial.ini (secrets\n"
        "                         blanked), ports, backups list, the tail of the batch report FILE;\n"
        "                         nothing is sent anywhere\n"
        "  --json (detect, verify, time, ports, backups, bundle, diff): one JSON document on stdout,\n"
        "                         \"format\": 1 first; the log lines go to stderr\n"
        "  batch PLAN --image IMAGE [--port NAME]... (see batch --help)\n"
        "                         program unit after unit from a plan, on several ports at once\n"
        "  records REPORT [--lot NAME] [--json]\n"
        "                         list a lot's units, newest first, and a summary (ok, failed,\n"
        "                         claimed, per station, units per hour); REPORT a batch report\n"
        "                         (JSON Lines) or a postgresql:// URI of a line's database\n"
        "options:\n"
        "  --app-dir DIR          folder with Device/, Binimg/ and serial.ini (default: the program's\n"
        "                         folder; installed: the XDG data and config folders, see "
        "vantrel-cli(1))\n"
        "  --port NAME            port for this run instead of the Port of serial.ini\n"
        "  --trace FILE           device commands: write every byte sent and received to FILE (\"-\":\n"
        "                         stderr); never one of the run's own files, a map or an image\n"
        "  --encoding NAME        the device text encoding (default: the one chosen in the window, else\n"
        "                         UTF-8/Latin-1); one of UTF-8/Latin-1, UTF-8, Windows-1250, -1251,\n"
        "                         -1252, ISO-8859-1, -2, -5, -15, KOI8-R, KOI8-U, CP866\n"
        "  --set NAME=TEXT        give the parameter NAME the text TEXT (a table parameter: a label)\n"
        "  --version              print the program's version\n"
        "exit status: 0 done without a failure, 1 a failure was logged or shown, 2 a usage error\n";
    return text.c_str();
}

} // namespace cli
