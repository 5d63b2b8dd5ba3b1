#include "Batch.h"

#include "BatchArgs.h"
#include "BatchRun.h"
#include "CliApp.h"
#include "protocol/UploadWords.h"

#include <span>

namespace cli {

int RunBatch(const TCliOptions& options, const std::vector<std::string>& args,
             const model::TAppFolders& folders, std::ostream& out, std::ostream& err,
             const serial::TSystemRoots& roots) {
    TBatchOptions batch;
    try {
        batch = ParseBatchArgs(options, args);
    } catch (const EUsage& e) {
        err << "vantrel-cli: " << e.what() << '\n' << BatchUsageText() << std::flush;
        return kExitUsage;
    }
    if (batch.Help) {
        out << BatchUsageText() << std::flush;
        return kExitOk;
    }
    return RunBatchPlan(std::move(batch), folders, out, err, roots);
}

const char* BatchUsageText() {
    using protocol::kRunUploads;
    static const std::string text =
        "usage: vantrel-cli batch [PLAN | --count N] --image IMAGE [--upload " +
        protocol::UploadWordList(kRunUploads, "|", "|") +
        "] "
        "[--verify]\n"
        "                  [--port NAME]... [--report FILE|URI [--lot NAME]] [--next wait|at-once]\n"
        "                  [--retries N]\n"
        "                  [--changed] [--backup [--keep-backups N]] [--ask-unit [--unit-param NAME]]\n"
        "                  [--operator NAME] [--station NAME] [--on-unit CMD] [--set NAME=TEXT]...\n"
        "                  [--overwrite-kept]\n"
        "  PLAN                   CSV: a header (parameter names, \"unit\", user file slots), a line per "
        "unit\n"
        "  --count N              without a plan: N units named 1 to N\n"
        "  --image IMAGE          the set every unit gets, with its own values on top\n"
        "  --upload WHAT          " +
        protocol::UploadWord(kRunUploads[0]) + " (default: " + protocol::UploadWordOf(kRunUploads[0]).Sends +
        "), " + protocol::UploadWordList(std::span(kRunUploads).subspan(1)) +
        "\n"
        "  --verify               read the uploaded parameters back and compare them\n"
        "  --port NAME            a jig; give one per port, each runs one unit at a time (default: "
        "serial.ini)\n"
        "  --report FILE          JSON Lines, one record per unit (default: PLAN.report.jsonl); units\n"
        "                         reported ok there are skipped\n"
        "  --report URI           a line's PostgreSQL database (postgresql://USER@HOST:PORT/DB; the\n"
        "                         password from ~/.pgpass or PGPASSFILE): the stations of a lot share\n"
        "                         its units and counters, each unit and value given once\n"
        "  --lot NAME             with a database: the lot (default: the plan's or image's file name)\n"
        "  --next wait|at-once    wait: after a unit, wait until it is gone and the next one answers\n"
        "                         (default); at-once: go on with the next unit at once\n"
        "  --retries N            try a failed unit N more times (default 0)\n"
        "  --redo                 program again the units reported ok with other values, go on with an\n"
        "                         image or map other than the report's (else refused)\n"
        "  --changed              read each unit first and send only the parameters that differ (user\n"
        "                         files are always sent)\n"
        "  --backup               back each unit up before it is written; a unit whose backup fails is\n"
        "                         not written\n"
        "  --overwrite-kept       write the image's values of the parameters the map's notes keep on the\n"
        "                         unit too (a plan column, --set and --unit-param write them anyway)\n"
        "  --keep-backups N       backups kept per unit (default: serial.ini's KeepBackups, else 100)\n"
        "  --operator NAME        who runs the line, in every record\n"
        "  --station NAME         the station, in every record (default: the host name)\n"
        "  --on-unit CMD          after each record, run CMD (split at blanks, no shell) with the record\n"
        "                         on stdin and VANTREL_RESULT=ok|failed|cancelled; a failure is logged\n"
        "  --ask-unit             a scanner names each unit: one line of stdin per unit, asked for on\n"
        "                         stderr; with a plan the name picks its unit, with --count N it names\n"
        "                         N units, with neither the run lasts until stdin ends\n"
        "  --unit-param NAME      with --ask-unit: the parameter NAME gets each scanned name\n"
        "  --set NAME=TEXT        every unit; a TEXT ending in digits and \"+\" counts up per unit\n"
        "exit status: 0 every unit ok, 1 a unit failed or was not done, 2 a usage error or a refused "
        "plan,\n"
        "             130 cancelled (SIGINT, SIGTERM, SIGHUP)\n";
    return text.c_str();
}

} // namespace cli
