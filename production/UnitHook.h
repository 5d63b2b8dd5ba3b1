#pragma once
// The command run after each unit (`--on-unit CMD`): it gets the unit's record as one JSON line on its
// standard input and VANTREL_RESULT=ok|failed|cancelled in its environment. It runs without a shell: the
// command is split at blanks into the program and its arguments, and nothing in it is expanded (no quotes,
// variables, wildcards, redirections), so a unit name or a value in the record can never become part of a
// command. A hook that fails or runs too long is told about; it never stops the run.

#include "production/StationRun.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace production {

// How long a hook may run before it is killed.
inline constexpr std::chrono::milliseconds kHookLimit{30000};
// How long a hook asked to end (SIGTERM, when the run is cancelled) has before it is killed.
inline constexpr std::chrono::milliseconds kHookStopGrace{2000};

// The program and its arguments of a hook command: the words between blanks (space, tab). Empty for a
// command of blanks only.
std::vector<std::string> HookArguments(const std::string& command);

// Why the program of a hook `argv` cannot be run, checked before the first unit so that a misspelt command
// is refused up front rather than failing after every unit: "" when it is an executable regular file (a name
// without '/' looked up on PATH as RunUnitHook looks it up), else one line naming it.
std::string HookProgramProblem(const std::vector<std::string>& argv);

struct THookOutcome {
    bool Ok = false;     // started, read what it was given or not, and exited with status 0 in time
    std::string Problem; // else one line for the log, e.g. "on-unit hook /usr/local/bin/label exited with 3"
};

// Runs the hook `argv` (a program without '/' is looked up on PATH) with `record` and a line feed on its
// standard input, VANTREL_RESULT set to `result`'s text and the rest of this process's environment. Its
// standard output goes to this process's standard error (stdout is the tool's own), its standard error
// stays. The hook runs in a process group of its own (a Ctrl+C on the terminal does not reach it):
// - past `limit` the group is killed (SIGKILL);
// - once `stopped` says so (the run is cancelled) the group is asked to end (SIGTERM) and killed after
//   kHookStopGrace, and the problem says "was stopped: the run was cancelled";
// - when the hook itself has ended, whatever of its group is left (a child it put in the background) is
//   killed, so that no process of a hook outlives it;
// - a second stop signal, which ends this program at once, kills the group with it (protocol::TStopGroup).
// Blocks until the hook has ended; never throws, and SIGPIPE from a hook that does not read is no signal to
// this process.
THookOutcome RunUnitHook(const std::vector<std::string>& argv, const std::string& record, TUnitResult result,
                         std::chrono::milliseconds limit = kHookLimit,
                         const std::function<bool()>& stopped = {});

} // namespace production
