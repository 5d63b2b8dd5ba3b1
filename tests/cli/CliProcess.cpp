#include "CliProcess.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace clitest {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(c);
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

} // namespace

std::vector<std::string> TRunResult::OutLines() const {
    return LinesOf(Out);
}

std::vector<std::string> TRunResult::ErrLines() const {
    return LinesOf(Err);
}

TRunResult RunCli(const std::vector<std::string>& args, const fs::path& cwd) {
    TRunBounds unbounded;
    unbounded.TimeoutMs = -1;
    return RunCli(args, cwd, unbounded);
}

namespace {

// Where a child's stdout or stderr goes: a descriptor of the parent (a pipe's end), else a file created or
// emptied for it.
struct TChildOutput {
    int Fd = -1;
    std::string Path;
};

// Starts vantrel-cli with `args` in the folder `cwd` (empty: the test's own), stdin from `in` (a pipe's
// end), else from /dev/null. Throws when it cannot be started.
pid_t SpawnCli(const std::vector<std::string>& args, const fs::path& cwd, const TChildOutput& out,
               const TChildOutput& err, const TRunBounds& bounds = {}, int in = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in >= 0)
        posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const std::pair<const TChildOutput*, int> outputs[] = {{&out, STDOUT_FILENO}, {&err, STDERR_FILENO}};
    for (const auto& [output, fd] : outputs) {
        if (output->Fd >= 0)
            posix_spawn_file_actions_adddup2(&actions, output->Fd, fd);
        else
            posix_spawn_file_actions_addopen(&actions, fd, output->Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0644);
    }
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

    std::vector<std::string> argvText{VANTREL_CLI_EXE};
    std::string program = VANTREL_CLI_EXE;
    if (bounds.FileSizeBlocks >= 0) {
        // The shell sets the limit and becomes the tool.
        program = "/bin/sh";
        argvText = {"sh", "-c",
                    "ulimit -f " + std::to_string(bounds.FileSizeBlocks) + " && exec \"$0\" \"$@\"",
                    VANTREL_CLI_EXE};
    }
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvText)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string& added : bounds.Environment)
            replaced =
                replaced || entry.substr(0, entry.find('=') + 1) == added.substr(0, added.find('=') + 1);
        if (!replaced)
            envText.push_back(entry);
    }
    envText.insert(envText.end(), bounds.Environment.begin(), bounds.Environment.end());
    std::vector<char*> envp;
    for (auto& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    // SIGPIPE and SIGXFSZ start at their default actions, whatever the test's are.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        throw std::runtime_error("posix_spawn failed");
    return pid;
}

// Reaps the child; its wait status.
int Reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace

TRunResult RunCli(const std::vector<std::string>& args, const fs::path& cwd, const TRunBounds& bounds) {
    std::array<int, 2> outPipe{}, errPipe{};
    if (pipe2(outPipe.data(), O_CLOEXEC) != 0 || pipe2(errPipe.data(), O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");

    // A pipe whose reading end is closed already: every write to it fails.
    std::array<int, 2> closedPipe{-1, -1};
    if (bounds.ClosedStdout) {
        if (pipe2(closedPipe.data(), O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2 failed");
        close(closedPipe[0]);
    }
    // Standard input: the bytes given, all in the pipe before the child starts, then its end.
    std::array<int, 2> inPipe{-1, -1};
    if (bounds.Stdin) {
        if (bounds.Stdin->size() > 65536 || pipe2(inPipe.data(), O_CLOEXEC) != 0)
            throw std::runtime_error("no pipe for stdin");
        const bool written = write(inPipe[1], bounds.Stdin->data(), bounds.Stdin->size()) ==
                             static_cast<ssize_t>(bounds.Stdin->size());
        close(inPipe[1]);
        if (!written) {
            close(inPipe[0]);
            throw std::runtime_error("stdin not written");
        }
    }
    pid_t pid = -1;
    try {
        pid = SpawnCli(args, cwd,
                       bounds.ClosedStdout         ? TChildOutput{closedPipe[1], {}}
                       : bounds.StdoutPath.empty() ? TChildOutput{outPipe[1], {}}
                                                   : TChildOutput{-1, bounds.StdoutPath},
                       TChildOutput{errPipe[1], {}}, bounds, inPipe[0]);
    } catch (...) {
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1], closedPipe[1], inPipe[0]})
            if (fd >= 0)
                close(fd);
        throw;
    }
    if (inPipe[0] >= 0)
        close(inPipe[0]);
    if (closedPipe[1] >= 0)
        close(closedPipe[1]);
    close(outPipe[1]);
    close(errPipe[1]);

    // Both pipes are drained together so that neither can fill up and stall the child.
    TRunResult result;
    std::array<pollfd, 2> fds{pollfd{outPipe[0], POLLIN, 0}, pollfd{errPipe[0], POLLIN, 0}};
    std::array<std::string*, 2> sinks{&result.Out, &result.Err};
    int open = 2;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(bounds.TimeoutMs);
    while (open > 0) {
        int wait = -1;
        if (bounds.TimeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) {
                result.TimedOut = true;
                kill(pid, SIGKILL);
                break;
            }
            wait = static_cast<int>(left);
        }
        if (poll(fds.data(), fds.size(), wait) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& fd : fds)
        if (fd.fd >= 0)
            close(fd.fd);
    const int status = Reap(pid);
    result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TChild::TChild(const std::vector<std::string>& args, const fs::path& dir, int in)
    : OutPath_(dir / "child.out"), ErrPath_(dir / "child.err") {
    Pid_ =
        SpawnCli(args, dir, TChildOutput{-1, OutPath_.string()}, TChildOutput{-1, ErrPath_.string()}, {}, in);
}

TChild::~TChild() {
    if (Pid_ > 0) {
        ::kill(Pid_, SIGKILL);
        Wait();
    }
}

void TChild::Signal(int number) {
    ::kill(Pid_, number);
}

int TChild::Wait() {
    const int status = Reap(Pid_);
    Pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string TChild::Out() const {
    return ReadFile(OutPath_);
}

std::string TChild::Err() const {
    return ReadFile(ErrPath_);
}

TAppDir::TAppDir() : Path_(Dir_.Path()) {
    fs::create_directory(Path_ / "Device");
    fs::create_directory(Path_ / "Binimg");
}

fs::path TAppDir::CopySample(const std::string& folder, const std::string& name) const {
    fs::path to = Path_ / folder / name;
    fs::copy_file(fs::path(VANTREL_SOURCE_DIR) / folder / name, to, fs::copy_options::overwrite_existing);
    return to;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    testsupport::WriteFile(path.string(), bytes);
}

std::string ReadFile(const fs::path& path) {
    return testsupport::ReadFile(path.string());
}

std::vector<std::string> ReadLines(const fs::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(path));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

} // namespace clitest
