#pragma once
// `vantrel-cli batch`: a production run (production/BatchRun.h, this the front end: its options into a
// production::TRunSetup, the check's problems and each unit in the command line's words). Every unit of a
// plan gets the same image with the unit's own values, uploaded, optionally verified, and recorded in a
// report that survives a power cut.
//
//   vantrel-cli [global options] batch [PLAN | --count N] --image IMAGE [--upload all|eeprom|flash]
//   [--verify]
//               [--port NAME]... [--report FILE] [--next wait|at-once] [--retries N] [--redo]
//               [--ask-unit [--unit-param NAME]] [--operator NAME] [--station NAME] [--on-unit CMD]
//               [--set NAME=TEXT]...
//
// - PLAN (CSV, production/PlanCsv.h): a header line, then one line per unit. A header names a parameter
// (found as
//   --set finds it), the column "unit" (the unit's name; else its row number, from 1) or a user file slot by
//   its name (the cell is a file path, relative to the plan's folder). A cell is the --set text of the unit's
//   parameter; an empty cell keeps the image's value. Without a plan, --count N makes N units named 1..N.
// - --set edits apply to every unit before its plan cells. A text that ends in digits and "+" counts:
//   "SerialNo=VX2-00101+" gives unit k (from 1) VX2-00101 + k - 1, as wide as the digits given.
// - Each port runs one worker; workers take the next unit not yet done, so none is programmed twice. With
//   --next wait (the default) a worker waits for a unit of the image's model to answer on its port before it
//   takes a unit, and after each unit until that unit has gone; "at-once" goes on at once.
// - The report (default: the plan with the extension ".report.jsonl") gets one JSON object per unit, appended
//   and synced to disk before the worker takes its next unit; one run at a time holds it. Units reported "ok"
//   with the values and the image planned now are skipped by a later run; one reported ok with others is
//   refused, unless --redo programs it again. Each record names the operator, the station (default: the
//   host name), the tool's version and the SHA-256 of the image and its map; a report whose latest records
//   name another image or map is refused unless --redo.
// - --on-unit CMD runs after each unit's record is stored (production/UnitHook.h); a hook that fails is told
//   on stderr and in the next record ("hookProblems"), and the run goes on.
// - --ask-unit: a scanner names each unit. A jig whose unit has answered (at once: a free jig) asks
//   "scan the unit for PORT:" on stderr and takes the next line of stdin as the unit's name, checked as a
//   plan's names are (not empty, no control character, not reported ok already unless --redo, once per
//   run); a line refused is told ("not taken: ...") and the next one read. With a plan the name picks the
//   plan's unit of that name; with --count N it names N units; with neither the run lasts until stdin ends
//   (the units in hand finish). --unit-param NAME also makes each name the value of parameter NAME, refused
//   when that parameter cannot hold it.
// - SIGINT / SIGTERM / SIGHUP end each unit at its next wait ("Cancelled by operator."), record it as
// "cancelled" and
//   exit with production::kExitCancelled; a second signal ends the program at once.
// Exit status: 0 every unit ok, 1 a unit failed or was not done, 2 a usage error or a plan, image or report
// refused before any device was touched, 130 cancelled.

#include "CliArgs.h"
#include "model/AppFolders.h"
#include "production/BatchRun.h"
#include "serial/PortHints.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace cli {

// `options`: the global options given before "batch" (--app-dir, --port, --set); `args`: everything after it.
// `folders`: where maps, images and serial.ini are (model::AppFoldersFor or --app-dir). Never throws.
int RunBatch(const TCliOptions& options, const std::vector<std::string>& args,
             const model::TAppFolders& folders, std::ostream& out, std::ostream& err,
             const serial::TSystemRoots& roots);

// The usage text of the batch command; ends in a line feed.
const char* BatchUsageText();

} // namespace cli
