#include "production/UnitHook.h"

#include "protocol/StopSignals.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace production {

namespace {

using TClock = std::chrono::steady_clock;

class TFd {
public:
    explicit TFd(int fd = -1) : Fd_(fd) {}
    ~TFd() { Close(); }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return Fd_; }
    void Close() {
        if (Fd_ >= 0)
            ::close(Fd_);
        Fd_ = -1;
    }

private:
    int Fd_;
};

std::string Quoted(const std::vector<std::string>& argv) {
    return argv.empty() ? std::string() : argv.front();
}

// Writes `bytes` to the hook's standard input until all is written, the hook stops reading (EPIPE: it need
// not read at all) or `until` has passed. SIGPIPE stays blocked in this thread while it writes, and one that
// the write raised is taken away before the mask is restored, so it never reaches the process.
void FeedInput(int fd, const std::string& bytes, TClock::time_point until,
               const std::function<bool()>& stopped) {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t old;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
    bool broken = false;
    std::size_t done = 0;
    while (done < bytes.size() && TClock::now() < until && !(stopped && stopped())) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 20);
            continue;
        }
        broken = n < 0 && errno == EPIPE;
        break;
    }
    if (broken) {
        const timespec zero{};
        while (sigtimedwait(&pipeSignal, nullptr, &zero) == SIGPIPE) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

} // namespace

std::vector<std::string> HookArguments(const std::string& command) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : command) {
        if (c == ' ' || c == '\t') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

std::string HookProgramProblem(const std::vector<std::string>& argv) {
    if (argv.empty())
        return "on-unit hook: no command";
    const std::string& program = argv.front();
    const auto runnable = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
    };
    if (program.find('/') != std::string::npos) {
        if (runnable(program))
            return {};
        return "on-unit hook " + program + ": no such program, or it cannot be run";
    }
    // As posix_spawnp searches: PATH's entries in order (an empty one is the working folder), and the
    // system's default path when PATH is not set.
    const char* path = std::getenv("PATH");
    const std::string entries = path ? path : "/bin:/usr/bin";
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = std::min(entries.find(':', begin), entries.size());
        const std::string folder = entries.substr(begin, end - begin);
        if (runnable((folder.empty() ? std::string(".") : folder) + "/" + program))
            return {};
        if (end >= entries.size())
            break;
        begin = end + 1;
    }
    return "on-unit hook " + program + ": no program of that name on PATH, or it cannot be run";
}

THookOutcome RunUnitHook(const std::vector<std::string>& argv, const std::string& record, TUnitResult result,
                         std::chrono::milliseconds limit, const std::function<bool()>& stopped) {
    THookOutcome outcome;
    const std::string name = "on-unit hook " + Quoted(argv);
    if (argv.empty()) {
        outcome.Problem = "on-unit hook: no command";
        return outcome;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        outcome.Problem = name + " could not be started: " + std::strerror(errno);
        return outcome;
    }
    TFd readEnd(fds[0]), writeEnd(fds[1]);

    // The environment: this process's, with VANTREL_RESULT for this unit.
    const std::string resultVariable = std::string("VANTREL_RESULT=") + ResultText(result);
    std::vector<char*> env;
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, "VANTREL_RESULT=", 15) != 0)
            env.push_back(*e);
    env.push_back(const_cast<char*>(resultVariable.c_str()));
    env.push_back(nullptr);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, readEnd.Get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own, so that a hook past its time goes with everything it started; the signals as a
    // fresh program has them, whatever this process blocks or ignores.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (const int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&defaults, s);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    readEnd.Close();
    if (spawned != 0) {
        outcome.Problem = name + " could not be started: " + std::strerror(spawned);
        return outcome;
    }

    // From here on a second stop signal takes the hook's group with the program.
    const protocol::TStopGroup watched(pid);
    const TClock::time_point until = TClock::now() + limit;
    ::fcntl(writeEnd.Get(), F_SETFL, ::fcntl(writeEnd.Get(), F_GETFL) | O_NONBLOCK);
    FeedInput(writeEnd.Get(), record + "\n", until, stopped);
    writeEnd.Close();

    // The hook is waited for without being reaped (WNOWAIT), so that its number still names its group
    // while what is left of that group is killed.
    enum class TEnd { Exited, TimedOut, Stopped };
    TEnd end = TEnd::Exited;
    std::optional<TClock::time_point> killAt;
    for (;;) {
        siginfo_t info{};
        const int r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (r == 0 && info.si_pid == pid)
            break;
        if (r != 0 && errno != EINTR)
            break;
        const TClock::time_point now = TClock::now();
        if (!killAt && stopped && stopped()) {
            ::kill(-pid, SIGTERM);
            killAt = now + kHookStopGrace;
            end = TEnd::Stopped;
        }
        if (end == TEnd::Exited && now >= until) {
            ::kill(-pid, SIGKILL);
            end = TEnd::TimedOut;
        }
        if (killAt && now >= *killAt)
            ::kill(-pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Nothing of the hook outlives it: a child left in the background goes with it.
    ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (end == TEnd::TimedOut) {
        const std::string within = limit.count() % 1000 == 0 ? std::to_string(limit.count() / 1000) + " s"
                                                             : std::to_string(limit.count()) + " ms";
        outcome.Problem = name + " did not end within " + within + " and was killed";
        return outcome;
    }
    if (end == TEnd::Stopped && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        outcome.Problem = name + " was stopped: the run was cancelled";
        return outcome;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        outcome.Ok = true;
    } else if (WIFEXITED(status)) {
        // posix_spawnp reports a program that could not be run as exit status 127 of the child.
        outcome.Problem = name + " exited with status " + std::to_string(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
        outcome.Problem = name + " was ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
                          strsignal(WTERMSIG(status)) + ")";
    }
    return outcome;
}

} // namespace production
