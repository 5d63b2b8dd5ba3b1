#include "XServer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace uitest {

namespace {

// Ends a child (Xvfb, openbox) with SIGTERM, on which it ends at once; a wedged one is killed after 10 s.
// `pid` is -1 afterwards; nothing is done when it is not above 0.
void EndChild(pid_t& pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        usleep(50 * 1000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    pid = -1;
}

} // namespace

bool TXServer::Start() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        Error_ = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    Pid_ = fork();
    if (Pid_ < 0) {
        Error_ = std::string("fork: ") + std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (Pid_ == 0) {
        // The write end must survive exec: Xvfb writes its display number into it.
        const int fd = dup(fds[1]);
        const std::string fdText = std::to_string(fd);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        execlp("Xvfb", "Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
               "tcp", "-noreset", "-nolock", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string text;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 200) <= 0)
            continue;
        char buf[32];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    const auto nl = text.find('\n');
    if (nl == std::string::npos || nl == 0) {
        Error_ = "Xvfb did not start (is it installed?)";
        Stop();
        return false;
    }
    Display_ = ":" + text.substr(0, nl);
    return true;
}

void TXServer::Stop() {
    EndChild(Pid_);
}

namespace {

// The manager has set its check window on the root: it manages the screen.
bool Managed() {
    Display* x = XOpenDisplay(nullptr);
    if (!x)
        return false;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const bool set =
        XGetWindowProperty(x, DefaultRootWindow(x), XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False), 0, 1,
                           False, XA_WINDOW, &type, &format, &items, &after, &data) == Success &&
        items == 1;
    if (data)
        XFree(data);
    XCloseDisplay(x);
    return set;
}

} // namespace

bool TWindowManager::Start() {
    // The check window of a manager that ran before must not pass for this one's.
    if (Display* x = XOpenDisplay(nullptr)) {
        XDeleteProperty(x, DefaultRootWindow(x), XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False));
        XCloseDisplay(x);
    }
    Pid_ = fork();
    if (Pid_ < 0) {
        Error_ = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    if (Pid_ == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (waitpid(Pid_, &status, WNOHANG) == Pid_) {
            Pid_ = -1;
            Error_ = "openbox ended at once (is it installed? scripts/setup installs it)";
            return false;
        }
        if (Managed())
            return true;
        usleep(50 * 1000);
    }
    Error_ = "openbox did not take the screen within 60 s";
    Stop();
    return false;
}

void TWindowManager::Stop() {
    EndChild(Pid_);
}

} // namespace uitest
