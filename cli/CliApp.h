#pragma once
// vantrel-cli: the window's file and device commands, run from the command line over the same model and
// protocol operations.
//
// stdout gets exactly the lines the window's log pane would get, in order, one per line (and for `show` the
// JSON document after them); what the window would show in a box goes to stderr, and so do the advice lines
// ("Hint: ...") that the window logs after a failed open or for a slow USB adapter. Exit status: 0 when the
// command ran to its end without a failure logged or shown and every write to stdout went out, 1 otherwise,
// 2 for a usage error. diff, as diff(1): 0 equal, 1 different, 2 trouble.

#include "serial/PortHints.h"

#include <exception>
#include <ostream>
#include <string>
#include <vector>

namespace cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitCancelled = 130; // SIGINT, SIGTERM, SIGHUP: as production::kExitCancelled
// diff: the compare could not be made (a file that cannot be read, a device failure).
inline constexpr int kExitTrouble = 2;

// Runs one command line (the arguments after the program name). `exeDir` is the default application folder.
// Never throws: every failure ends as an exit status and a text on `err`.
int RunCli(const std::vector<std::string>& args, const std::string& exeDir, std::ostream& out,
           std::ostream& err);
// The same with the kernel's trees (sysfs, /dev, /proc) at `roots`, for the port list, the advice after a
// failed open and the latency check; tests give trees of their own.
int RunCli(const std::vector<std::string>& args, const std::string& exeDir, std::ostream& out,
           std::ostream& err, const serial::TSystemRoots& roots);

// "Cannot write to the standard output: " + strerror(err): a write to stdout (a full disk, /dev/full) failed;
// the run then ends with status 1.
std::string OutputErrorText(int err);

// The folder of the running executable, ending in '/'.
std::string ExecutableDir();

} // namespace cli
