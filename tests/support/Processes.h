#pragma once
// Whether the processes a test's child started are gone: the pids a script wrote to a file, looked at
// through the kernel (a zombie that its new parent has yet to reap counts as gone: it runs no more).

#include <cerrno>
#include <csignal>
#include <fstream>
#include <string>
#include <sys/types.h>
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

} // namespace testsupport
