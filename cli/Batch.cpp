#include "Batch.h"

#include "BatchArgs.h"
#include "CliApp.h"
#include "model/Output.h"
#include "model/TerminalText.h"
#include "production/BatchRun.h"
#include "protocol/UploadWords.h"

#include <cstdio>
#include <span>

namespace cli {

static_assert(kExitCancelled == production::kExitCancelled);

namespace {

using production::TRunProblem;
using K = production::TRunProblemKind;
using model::TerminalText;

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

// A rule of the description in the command line's words: a usage error.
std::string UsageText(const TRunProblem& p, const production::TRunSetup& setup) {
    switch (p.Kind) {
    case K::UnitParamWithoutScanner:
        return "--unit-param NAME applies to batch --ask-unit only";
    case K::PlanAndCount:
    case K::NoUnits:
        return "batch takes a plan file or --count N, one of them";
    case K::CountZero:
        return "--count needs at least 1";
    case K::NoImage:
        return "batch needs --image IMAGE";
    case K::LotWithoutDatabase:
        return "--lot NAME applies to a --report URI of a database only";
    case K::KeepBackupsWithoutBackup:
        return "--keep-backups N applies to batch --backup only";
    case K::NoReport:
        return setup.Count ? "batch --count needs --report FILE"
                           : "batch --ask-unit without a plan needs --report FILE";
    case K::JigTwice:
        return "--port " + p.Subject + " is given twice: one worker per port";
    default:
        return p.Detail;
    }
}

// The one-line problems: the command line's own sentence instead of the detail.
TRunProblem Worded(TRunProblem p, const production::TRunSetup& setup) {
    const std::string touched = "; no unit was touched";
    switch (p.Kind) {
    case K::FilesNotSent:
        p.Detail = "vantrel-cli: the plan assigns user files, which --upload " + p.Subject +
                   " does not send; use --upload all";
        break;
    case K::NameControl:
        p.Detail = "vantrel-cli: --" + p.Subject + " " + TerminalText(p.Detail) +
                   ": a name must not hold a control character" + touched;
        break;
    case K::UnitParamNone:
        p.Detail = "vantrel-cli: --unit-param " + TerminalText(p.Subject) + ": " + p.Detail + touched;
        break;
    case K::UnitParamGiven:
        p.Detail = "vantrel-cli: --unit-param " + TerminalText(p.Subject) + ": " +
                   (setup.Plan.empty() ? "a --set" : "the plan or a --set") + " gives it a value already" +
                   touched;
        break;
    case K::SameDevice:
        p.Detail = "vantrel-cli: " +
                   TerminalText("--port " + p.Subject + " and --port " + p.Other + " are the same device (" +
                                p.Detail + "): one worker per jig") +
                   touched;
        break;
    default:
        break;
    }
    return p;
}

// Problems whose detail is told as it stands: worded whole already, or the failure's own text.
bool AsItStands(K kind) {
    return kind == K::Settings || kind == K::FilesNotSent || kind == K::NameControl ||
           kind == K::UnitParamNone || kind == K::UnitParamGiven || kind == K::SameDevice;
}

// What the check found, on stderr as the command line words it: each problem's line (a long list cut after
// kShown), then what the last one means for the run. Returns the exit status.
int TellProblems(const std::vector<TRunProblem>& problems, const production::TRunSetup& setup,
                 model::TOutput& out) {
    constexpr std::size_t kShown = 50;
    for (std::size_t k = 0; k < problems.size();) {
        std::size_t end = k;
        while (end < problems.size() && problems[end].Kind == problems[k].Kind)
            ++end;
        const K kind = problems[k].Kind;
        const bool capped = kind == K::PlanRow || kind == K::OkBefore;
        for (std::size_t j = k; j < end && (!capped || j - k < kShown); ++j)
            if (!problems[j].Detail.empty() || kind != K::Image)
                out.Box(AsItStands(kind) ? problems[j].Detail : TerminalText(problems[j].Detail));
        if (capped && end - k > kShown)
            out.Box("... and " + std::to_string(end - k - kShown) + " more");
        k = end;
    }
    const TRunProblem& last = problems.back();
    const std::string touched = "; no unit was touched";
    const std::string report = TerminalText(production::ReportPathOf(setup));
    switch (last.Kind) {
    case K::Image:
        out.Box("vantrel-cli: the image " + TerminalText(last.Subject) + " cannot be used" + touched);
        break;
    case K::PlanRow:
        out.Box("vantrel-cli: the plan was refused" + touched);
        break;
    case K::HookProgram:
        out.Box("vantrel-cli: the --on-unit command cannot be used" + touched);
        break;
    case K::Report:
        out.Box("vantrel-cli: the report cannot be used" + touched);
        break;
    case K::RecordsRefused:
        out.Box("vantrel-cli: the records cannot be used" + touched);
        break;
    case K::MapUnread:
        out.Box("vantrel-cli: the image's map cannot be read" + touched);
        break;
    case K::FileChanged:
        out.Box("vantrel-cli: the image or its map has changed since the earlier records of " + report +
                "; --redo goes on with them as they are now" + touched);
        break;
    case K::LotSetup:
        out.Box("vantrel-cli: the lot of " + TerminalText(last.Subject) +
                " was started with another image, map or --set edits; --redo goes on with them as they are "
                "now" +
                touched);
        break;
    case K::OkBefore: {
        std::size_t conflicts = 0;
        for (const TRunProblem& p : problems)
            conflicts += p.Kind == K::OkBefore;
        out.Box("vantrel-cli: " + std::to_string(conflicts) + (conflicts == 1 ? " unit was" : " units were") +
                " programmed before with other values (" + report + "); --redo programs them again" +
                touched);
        break;
    }
    default:
        break;
    }
    return last.Kind == K::Settings || last.Kind == K::Failure ? kExitFailed : kExitUsage;
}

// The command line as a front end of the run: each unit's line and the summary on stdout, why a unit
// failed and a failed hook on stderr.
class TBatchPrinter : public production::TRunObserver {
public:
    explicit TBatchPrinter(model::TOutput& out) : Out_(out) {}

    void UnitWaiting(const production::TUnitWaiting&) override {}
    void UnitDetected(const production::TUnitDetected&) override {}
    void UnitStep(const production::TUnitStep&) override {}
    void UnitGone(const production::TUnitGone&) override {}
    void JigEnded(const production::TJigEnded&) override {}
    void RunStarted(const production::TRunTotals&) override {}
    void Note(std::size_t, const std::string& text) override { Out_.Advise(TerminalText(text)); }

    // A unit without its record was told by the run as it stopped.
    void UnitDone(const production::TUnitDone& e) override {
        if (!e.Recorded)
            return;
        const std::string what = "unit " + TerminalText(e.Unit) + " on " + TerminalText(e.Port) + ": ";
        Out_.Log(what + production::ResultText(e.Result) + " in " + Seconds(e.Seconds));
        if (e.Result == production::TUnitResult::Failed && !e.FirstFailure.empty())
            Out_.Box(what + TerminalText(e.FirstFailure));
    }
    void HookFailed(std::size_t, const std::string& unit, const std::string& port,
                    const std::string& problem) override {
        Out_.Advise("unit " + TerminalText(unit) + " on " + TerminalText(port) + ": " +
                    TerminalText(problem));
    }
    void RunEnded(const production::TRunEnded& e) override {
        const production::TRunTotals& t = e.Totals;
        const long notDone = t.Units - t.Skipped - t.Programmed - t.Failed;
        std::string summary = "Batch: " + std::to_string(t.Programmed - e.Unrecorded) + " programmed, " +
                              std::to_string(t.Failed) + " failed, " + std::to_string(t.Skipped) +
                              " skipped, " + std::to_string(notDone) + " not done";
        if (e.Unrecorded > 0)
            summary += ", " + std::to_string(e.Unrecorded) + " programmed, not recorded";
        if (t.Cancelled > 0)
            summary += " (" + std::to_string(t.Cancelled) + " cancelled)";
        summary += "; " +
                   (e.Timed > 0 ? Seconds(e.UnitSeconds / static_cast<double>(e.Timed)) : std::string("-")) +
                   " per unit, " + Seconds(e.JigSeconds) + " in all";
        Out_.Log(summary);
    }

private:
    model::TOutput& Out_;
};

} // namespace

int RunBatch(const TCliOptions& options, const std::vector<std::string>& args,
             const model::TAppFolders& folders, std::ostream& out, std::ostream& err,
             const serial::TSystemRoots& roots) {
    TBatchArgs batch;
    const auto usage = [&err](const std::string& problem) {
        err << "vantrel-cli: " << problem << '\n' << BatchUsageText() << std::flush;
        return kExitUsage;
    };
    try {
        batch = ParseBatchArgs(options, args);
    } catch (const EUsage& e) {
        return usage(e.what());
    }
    if (batch.Help) {
        out << BatchUsageText() << std::flush;
        return kExitOk;
    }
    const production::TRunSetup& setup = batch.Setup;
    if (const std::vector<TRunProblem> rules = production::RunSetupProblems(setup); !rules.empty())
        return usage(UsageText(rules.front(), setup));
    model::TStreamOutput output(out, err);
    production::TRunCheck check = production::CheckRun(setup, folders, roots, output);
    if (!check.Run) {
        std::vector<TRunProblem> problems;
        for (const TRunProblem& p : check.Problems)
            problems.push_back(Worded(p, setup));
        return TellProblems(problems, setup, output);
    }
    TBatchPrinter printer(output);
    return production::StartRun(*check.Run, printer);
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
