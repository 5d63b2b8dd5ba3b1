#pragma once
// Processes in tests: whether the processes a test's child started are gone: the pids a script wrote to a
// file, looked at through the kernel (a zombie that its new parent has yet to reap counts as gone: it runs no
// more).

#include <cerrno>
#include <csignal>
#include <fstream>
#include <functional>
#include <grp.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

inline bool ProcessGone(pid_t pid) {
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return text.empty() || (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z');
}

// The numbers in `path`, one a line (what `echo $! >> FILE` writes).
inline std::vector<pid_t> PidsIn(const std::string& path) {
    std::vector<pid_t> pids;
    std::ifstream in(path);
    for (long pid = 0; in >> pid;)
        if (pid > 0)
            pids.push_back(static_cast<pid_t>(pid));
    return pids;
}

// Runs `check` as an unprivileged user and returns what it returned (0 to 254): directly when the test runs
// as one, else in a child process that became nobody (uid and gid 65534), since no mode keeps root out. -1
// when the child could not become that user. The files `check` needs must be open to that user.
inline int RunUnprivileged(const std::function<int()>& check) {
    if (::geteuid() != 0)
        return check();
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(255);
        ::_exit(check());
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) != 255 ? WEXITSTATUS(status) : -1;
}

} // namespace testsupport
