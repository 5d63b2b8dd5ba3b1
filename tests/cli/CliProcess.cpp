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

std::vector<std::string> TRunResult::OutLines() const {
    std::vector<std::string> lines;
    std::string line;
    for (char c : Out) {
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

TRunResult RunCli(const std::vector<std::string>& args, const fs::path& cwd) {
    return RunCli(args, cwd, TRunBounds{-1, {}});
}

TRunResult RunCli(const std::vector<std::string>& args, const fs::path& cwd, const TRunBounds& bounds) {
    std::array<int, 2> outPipe{}, errPipe{};
    if (pipe2(outPipe.data(), O_CLOEXEC) != 0 || pipe2(errPipe.data(), O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");

    std::array<int, 2> closedPipe{-1, -1};
    if (bounds.ClosedStdout) {
        if (pipe2(closedPipe.data(), O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2 failed");
        close(closedPipe[0]);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (bounds.ClosedStdout)
        posix_spawn_file_actions_adddup2(&actions, closedPipe[1], STDOUT_FILENO);
    else if (bounds.StdoutPath.empty())
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, bounds.StdoutPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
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

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (closedPipe[1] >= 0)
        close(closedPipe[1]);
    close(outPipe[1]);
    close(errPipe[1]);
    if (rc != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        throw std::runtime_error("posix_spawn failed");
    }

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
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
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
