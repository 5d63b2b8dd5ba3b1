#include "BatchArgs.h"

#include "model/Backup.h"
#include "model/SetEdits.h"
#include "protocol/UploadWords.h"

#include <optional>

namespace cli {

namespace {

long ParseCount(const std::string& text, const char* option, long largest) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        throw EUsage(std::string(option) + " needs a whole number, got \"" + text + "\"");
    const long value = std::stol(text);
    if (value > largest)
        throw EUsage(std::string(option) + " takes at most " + std::to_string(largest) + ", got " + text);
    return value;
}

} // namespace

TBatchArgs ParseBatchArgs(const TCliOptions& global, const std::vector<std::string>& args) {
    TBatchArgs parsed;
    production::TRunSetup& o = parsed.Setup;
    o.Edits = global.Edits;
    o.Encoding = global.Encoding;
    if (global.Port)
        o.Jigs.push_back(*global.Port);
    if (!global.Trace.empty())
        throw EUsage("--trace applies to one port; batch does not take it");
    TArgCursor cursor(args);
    while (cursor.Next()) {
        const std::string& arg = cursor.Arg();
        if (cursor.TakePositional())
            continue;
        if (arg == "-h" || arg == "--help") {
            parsed.Help = true;
        } else if (arg == "--verify") {
            o.Verify = true;
        } else if (arg == "--redo") {
            o.Redo = true;
        } else if (arg == "--changed") {
            o.Changed = true;
        } else if (arg == "--backup") {
            o.Backup = true;
        } else if (arg == "--overwrite-kept") {
            o.OverwriteKept = true;
        } else if (arg == "--ask-unit") {
            o.AskUnit = true;
        } else if (auto param = cursor.Value("--unit-param")) {
            if (param->empty())
                throw EUsage("--unit-param needs a parameter name");
            o.UnitParam = *param;
        } else if (auto keep = cursor.Value("--keep-backups")) {
            o.KeepBackups = KeepBackupsValue(*keep);
        } else if (auto image = cursor.Value("--image")) {
            if (image->empty())
                throw EUsage("--image needs a file name");
            o.Image = *image;
        } else if (auto what = cursor.Value("--upload")) {
            const auto part = production::FindUploadPart(*what);
            if (!part)
                throw EUsage("--upload takes " + protocol::UploadWordList(protocol::kRunUploads) + ", got " +
                             *what);
            o.Upload = *part;
        } else if (auto port = cursor.Value("--port")) {
            if (port->empty())
                throw EUsage("--port needs a port name");
            o.Jigs.push_back(*port);
        } else if (auto report = cursor.Value("--report")) {
            if (report->empty())
                throw EUsage("--report needs a file name");
            o.Report = *report;
        } else if (auto lot = cursor.Value("--lot")) {
            if (lot->empty())
                throw EUsage("--lot needs a name");
            o.Lot = *lot;
        } else if (auto next = cursor.Value("--next")) {
            if (*next != "wait" && *next != "at-once")
                throw EUsage("--next takes wait or at-once, got " + *next);
            o.NextWait = *next == "wait";
        } else if (auto name = cursor.Value("--operator")) {
            if (name->empty())
                throw EUsage("--operator needs a name");
            o.Operator = *name;
        } else if (auto station = cursor.Value("--station")) {
            if (station->empty())
                throw EUsage("--station needs a name");
            o.Station = *station;
        } else if (auto command = cursor.Value("--on-unit")) {
            if (command->find_first_not_of(" \t") == std::string::npos)
                throw EUsage("--on-unit needs a command");
            o.OnUnit = *command;
        } else if (auto retries = cursor.Value("--retries")) {
            o.Retries = static_cast<int>(ParseCount(*retries, "--retries", 100));
        } else if (auto count = cursor.Value("--count")) {
            o.Count = ParseCount(*count, "--count", 1000000);
        } else if (auto edit = cursor.Value("--set")) {
            o.Edits.push_back(SetEditValue(*edit));
        } else {
            throw EUsage("unknown option " + arg);
        }
    }
    if (parsed.Help)
        return parsed;
    const std::vector<std::string>& positional = cursor.Positional();
    if (positional.size() > 1)
        throw EUsage("batch takes one plan file, got " + std::to_string(positional.size()) + " arguments");
    if (!positional.empty()) {
        if (positional[0].empty())
            throw EUsage("batch needs a plan file name, got an empty argument");
        o.Plan = positional[0];
    }
    return parsed;
}

} // namespace cli
