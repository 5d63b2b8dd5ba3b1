#pragma once
// Runs the built vantrel-cli as a child process (to its end, collecting what it printed, or in the
// background), and small file helpers for the per-test application folders.

#include "tests/support/TestFiles.h"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace clitest {

struct TRunResult {
    int Status = -1;       // exit status; -1 when the child did not exit normally
    bool TimedOut = false; // killed after the run's time bound
    std::string Out;
    std::string Err;
    std::vector<std::string> OutLines() const; // stdout cut at LF
    std::vector<std::string> ErrLines() const; // stderr cut at LF
};

// Runs vantrel-cli with `args` (after the program name) in the folder `cwd` (empty: the test's own) and waits
// for it to end.
TRunResult RunCli(const std::vector<std::string>& args, const std::filesystem::path& cwd = {});

struct TRunBounds {
    int TimeoutMs = 20000;  // the child is killed (TimedOut) when it runs longer
    std::string StdoutPath; // stdout goes to this file (e.g. /dev/full) instead of the pipe
    // The child's file size limit (RLIMIT_FSIZE) in 512-byte blocks; -1: none. SIGPIPE and SIGXFSZ start at
    // their default actions in the child, whatever the test's are.
    long FileSizeBlocks = -1;
    bool ClosedStdout = false;                 // stdout is a pipe whose reading end is already closed
    std::vector<std::string> Environment = {}; // NAME=VALUE, added to the test's environment
    // Set: stdin is a pipe that holds these bytes (at most 64 KiB, a pipe's buffer) and then ends; else
    // /dev/null.
    std::optional<std::string> Stdin = std::nullopt;
};
// The same, bounded: a run that hangs ends as TimedOut instead of stalling the test.
TRunResult RunCli(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                  const TRunBounds& bounds);

// vantrel-cli running in the background, its stdout and stderr going to the files child.out and child.err of
// `dir`, which is also its working folder; its stdin is `in` (a descriptor of the test's, e.g. a pipe's
// reading end, which the test may close once the child runs), else /dev/null. Killed (SIGKILL) and reaped at
// destruction if still running.
class TChild {
public:
    TChild(const std::vector<std::string>& args, const std::filesystem::path& dir, int in = -1);
    ~TChild();
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;

    void Signal(int number);
    pid_t Pid() const { return Pid_; }
    // Waits for the end; the exit status, or 128 + the signal that ended it.
    int Wait();
    std::string Out() const;
    std::string Err() const;

private:
    std::filesystem::path OutPath_, ErrPath_;
    pid_t Pid_ = -1;
};

// A fresh application folder for one test: <tmp>/Device and <tmp>/Binimg, removed at destruction.
class TAppDir {
public:
    TAppDir();
    TAppDir(const TAppDir&) = delete;
    TAppDir& operator=(const TAppDir&) = delete;

    const std::filesystem::path& Path() const { return Path_; }
    std::filesystem::path Device(const std::string& name) const { return Path_ / "Device" / name; }
    std::filesystem::path Binimg(const std::string& name) const { return Path_ / "Binimg" / name; }
    // Copies a shipped sample (Device/ or Binimg/ of the source tree) into the same folder here.
    std::filesystem::path CopySample(const std::string& folder, const std::string& name) const;

private:
    testsupport::TTempDir Dir_{"vantrel-cli"};
    std::filesystem::path Path_;
};

void WriteFile(const std::filesystem::path& path, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& path);
// The lines of a text file written with CR LF, without their line ends.
std::vector<std::string> ReadLines(const std::filesystem::path& path);

} // namespace clitest
