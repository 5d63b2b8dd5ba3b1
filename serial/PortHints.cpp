#include "serial/PortHints.h"

#include "serial/PortList.h"
#include "serial/SysFiles.h"

#include <cerrno>
#include <charconv>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <linux/serial.h>
#include <memory>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace serial {

namespace {

std::string Shown(std::string text) {
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            c = '?';
        }
    }
    return text;
}

bool IsNumber(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

using sysfiles::FirstLine;
using sysfiles::FolderNames;

std::string UserName() {
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_name != nullptr) {
        return pw->pw_name;
    }
    return "$USER";
}

bool ListedInGroup(const group& gr, const std::string& user) {
    for (char** member = gr.gr_mem; member != nullptr && *member != nullptr; ++member) {
        if (user == *member) {
            return true;
        }
    }
    const passwd* pw = getpwnam(user.c_str());
    return pw != nullptr && pw->pw_gid == gr.gr_gid;
}

bool ProcessInGroup(gid_t gid) {
    if (getegid() == gid) {
        return true;
    }
    const int count = getgroups(0, nullptr);
    if (count <= 0) {
        return false;
    }
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = getgroups(count, groups.data());
    for (int k = 0; k < got; ++k) {
        if (groups[static_cast<std::size_t>(k)] == gid) {
            return true;
        }
    }
    return false;
}

std::string PermissionHint(const std::string& path, const std::string& procRoot) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        return {};
    }
    const group* gr = getgrgid(st.st_gid);
    if (gr == nullptr || gr->gr_name == nullptr) {
        return {};
    }
    const std::string name = gr->gr_name;
    const std::string start =
        std::string(kHintPrefix) + "no permission to open " + path + ", which belongs to group " + name;
    const std::string example = UdevRuleExample(procRoot);
    const std::string udev =
        "a udev rule can give the device a group of its own (such as dialout; an example is " +
        (example.empty() ? std::string(kUdevRuleName) + " in the dist folder of the sources" : example) + ")";
    if (st.st_gid == 0)
        return start + ": only root may open it; " + udev;
    // Joining the group helps only where the group may read and write the device, and only a group meant
    // for serial devices: not a user's private group (that would hand the user's files over too), nor the
    // terminals' group.
    if (name == "tty")
        return start + ", the group of terminals, which no user should join; " + udev;
    if (const passwd* owner = getpwnam(name.c_str()); owner != nullptr && owner->pw_gid == st.st_gid) {
        bool others = false;
        for (char** member = gr->gr_mem; member != nullptr && *member != nullptr; ++member)
            others = others || name != *member;
        if (!others)
            return start + ", the private group of the user " + name + "; " + udev;
    }
    if ((st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP))
        return start + ": the group may not read and write it; " + udev;
    // A process in the group that is still refused meets the device's mode, and that is no matter for advice.
    if (ProcessInGroup(st.st_gid)) {
        return {};
    }
    const std::string user = UserName();
    if (ListedInGroup(*gr, user)) {
        return start + ": " + user +
               " was added to it after this login began; log out and in again (a new login is needed)";
    }
    return start + ": add " + user + " to it with \"sudo usermod -aG " + name + " " + user +
           "\", then log out and in again (a new login is needed)";
}

// The processes with a descriptor open on the device, as "pid (name)".
std::vector<std::string> Holders(const std::string& path, const std::string& procRoot) {
    std::vector<std::string> holders;
    struct stat device {};
    if (stat(path.c_str(), &device) != 0) {
        return holders;
    }
    const auto same = [&device](const struct stat& st) {
        if (S_ISCHR(device.st_mode)) {
            return S_ISCHR(st.st_mode) && st.st_rdev == device.st_rdev;
        }
        return st.st_dev == device.st_dev && st.st_ino == device.st_ino;
    };
    for (const std::string& pid : FolderNames(procRoot)) {
        if (!IsNumber(pid)) {
            continue;
        }
        const std::string fdFolder = procRoot + "/" + pid + "/fd";
        for (const std::string& fd : FolderNames(fdFolder)) {
            struct stat st {};
            if (stat((fdFolder + "/" + fd).c_str(), &st) == 0 && same(st)) {
                holders.push_back(pid + " (" + Shown(FirstLine(procRoot + "/" + pid + "/comm")) + ")");
                break;
            }
        }
    }
    return holders;
}

std::string BusyHint(const std::string& path, const std::string& procRoot) {
    const std::vector<std::string> holders = Holders(path, procRoot);
    if (holders.empty()) {
        return std::string(kHintPrefix) + path +
               " is in use by another program (not one this user may see); close it and try again";
    }
    std::string text =
        std::string(kHintPrefix) + path + " is in use by process" + (holders.size() > 1 ? "es " : " ");
    for (std::size_t k = 0; k < holders.size() && k < static_cast<std::size_t>(kMaxHoldersNamed); ++k) {
        text += (k == 0 ? "" : ", ") + holders[k];
    }
    if (holders.size() > static_cast<std::size_t>(kMaxHoldersNamed)) {
        text += " and " + std::to_string(holders.size() - kMaxHoldersNamed) + " more";
    }
    return text + "; close that program and try again";
}

// `what` says what is wrong with the path ("there is no /dev/ttyUSB0"); the ports present follow.
std::string MissingHint(const std::string& what, const TSystemRoots& roots) {
    std::vector<std::string> ports;
    try {
        ports = ListSerialPorts(roots.Sys, roots.Dev);
    } catch (const EComPort&) {
        return {}; // nothing to say about what is present
    }
    if (ports.empty()) {
        return std::string(kHintPrefix) + what + ", and no serial port is present";
    }
    std::string text = std::string(kHintPrefix) + what + "; ports present: ";
    for (std::size_t k = 0; k < ports.size(); ++k) {
        text += (k == 0 ? "" : ", ") + ports[k];
    }
    return text;
}

// The kernel's name of the tty behind a path or a link to it.
std::string TtyNameOf(const std::string& devicePath) {
    // Udev's links (by-id, by-path) point at the tty itself, relatively.
    std::string path = sysfiles::LinkText(devicePath);
    if (path.empty()) {
        path = devicePath;
    }
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What a path that exists but is no terminal is, as the end of "<path> is ...".
std::string KindOf(const struct stat& st) {
    if (S_ISREG(st.st_mode)) {
        return "a regular file";
    }
    if (S_ISDIR(st.st_mode)) {
        return "a directory";
    }
    if (S_ISFIFO(st.st_mode)) {
        return "a FIFO (named pipe)";
    }
    if (S_ISSOCK(st.st_mode)) {
        return "a socket";
    }
    if (S_ISBLK(st.st_mode)) {
        return "a block device";
    }
    if (S_ISCHR(st.st_mode)) {
        return "a character device that is no terminal";
    }
    return "no device";
}

std::string LinkTarget(const std::string& path) {
    char target[4096];
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    return n > 0 ? Shown(std::string(target, static_cast<std::size_t>(n))) : std::string();
}

// The device number /dev/tty has in every system.
bool IsCurrentTty(const struct stat& st) {
    return S_ISCHR(st.st_mode) && major(st.st_rdev) == 5 && minor(st.st_rdev) == 0;
}

// ENOENT, ENODEV, ENXIO: a dangling link, /dev/tty without a controlling terminal, something that is no
// terminal, or a path that names nothing.
std::string AbsentHint(const std::string& path, int systemError, const TSystemRoots& roots) {
    struct stat link {};
    struct stat st {};
    const bool exists = lstat(path.c_str(), &link) == 0;
    const bool reachable = exists && stat(path.c_str(), &st) == 0;
    if (exists && !reachable && S_ISLNK(link.st_mode)) {
        return MissingHint(path + " is a dangling link to " + LinkTarget(path) +
                               ", which does not exist (the device behind it has gone)",
                           roots);
    }
    if (reachable && systemError == ENXIO && IsCurrentTty(st)) {
        return std::string(kHintPrefix) + path +
               " stands for the controlling terminal, and this program has none; it is not a serial port "
               "either: name the port itself";
    }
    if (reachable && !S_ISCHR(st.st_mode)) {
        return std::string(kHintPrefix) + path + " is " + KindOf(st) + ", not a serial port";
    }
    return MissingHint("there is no " + path, roots);
}

// ENOTTY, EISDIR: the path leads to something that is no terminal.
std::string NotTerminalHint(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        return {};
    }
    return std::string(kHintPrefix) + path + " is " + KindOf(st) + ", not a serial port";
}

bool HungUp(int systemError) {
    return systemError == EIO || systemError == ENXIO || systemError == ENODEV;
}

} // namespace

std::string UdevRuleExample(const std::string& procRoot) {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink(procRoot + "/self/exe", ec);
    if (ec || !exe.is_absolute()) {
        return {};
    }
    const std::filesystem::path rule =
        (exe.parent_path() / VANTREL_DATA_RELATIVE / kUdevRuleName).lexically_normal();
    return std::filesystem::is_regular_file(rule, ec) ? rule.string() : std::string();
}

std::vector<std::string> OpenFailureHints(const std::string& devicePath, int systemError,
                                          const TSystemRoots& roots) {
    if (devicePath.empty()) {
        return {std::string(kHintPrefix) +
                "no port is set: choose one in Setup > Communication of the window, set Port in section "
                "[ComPort1] of serial.ini, or give vantrel-cli --port NAME"};
    }
    std::string hint;
    try {
        switch (systemError) {
        case EACCES:
        case EPERM:
            hint = PermissionHint(devicePath, roots.Proc);
            break;
        case EBUSY:
        case EAGAIN:
            hint = BusyHint(devicePath, roots.Proc);
            break;
        case ENOENT:
        case ENODEV:
        case ENXIO:
            hint = AbsentHint(devicePath, systemError, roots);
            break;
        case ENOTTY:
        case EISDIR:
            hint = NotTerminalHint(devicePath);
            break;
        default:
            break;
        }
    } catch (const std::exception&) {
        hint.clear(); // advice is a help, never a second failure
    }
    if (hint.empty()) {
        return {};
    }
    return {hint};
}

std::vector<std::string> OpenFailureHints(const TCustomComPort& port, const std::exception& failure,
                                          const TSystemRoots& roots) {
    const auto* e = dynamic_cast<const EComPort*>(&failure);
    if (e == nullptr || e->ErrorNumber() != CError_OpenFailed || e->SystemErrorNumber() < 0) {
        return {};
    }
    return OpenFailureHints(port.DevicePath(), e->SystemErrorNumber(), roots);
}

std::vector<std::string> FailureHints(const TCustomComPort& port, const std::exception& failure,
                                      const TSystemRoots& roots) {
    const auto* e = dynamic_cast<const EComPort*>(&failure);
    if (e == nullptr) {
        return {};
    }
    if (!e->Detail().empty()) {
        return {std::string(kHintPrefix) + e->Detail()};
    }
    switch (e->ErrorNumber()) {
    case CError_OpenFailed:
        return OpenFailureHints(port, failure, roots);
    case CError_WriteFailed:
    case CError_ReadFailed:
    case CError_PurgeFailed:
    case CError_SetStateFailed:
    case CError_ClearComFailed:
        if (HungUp(e->SystemErrorNumber())) {
            return {std::string(kHintPrefix) + "the line " + port.DevicePath() +
                    " hung up (device unplugged or powered off)"};
        }
        return {};
    default:
        return {};
    }
}

std::optional<int> LatencyTimerMs(const std::string& devicePath, const std::string& sysRoot) {
    const std::string name = TtyNameOf(devicePath);
    if (name.empty()) {
        return std::nullopt;
    }
    const std::string text = FirstLine(sysRoot + "/class/tty/" + name + "/device/latency_timer");
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || (end != text.data() + text.size() && *end != ' ')) {
        return std::nullopt;
    }
    return value;
}

bool LowLatencyOn(int fd) {
    serial_struct info{};
    return fd >= 0 && ioctl(fd, TIOCGSERIAL, &info) == 0 && (info.flags & ASYNC_LOW_LATENCY) != 0;
}

std::string LatencyAdvice(const std::string& devicePath, bool lowLatency, const std::string& sysRoot) {
    if (lowLatency) {
        return {};
    }
    const std::optional<int> latency = LatencyTimerMs(devicePath, sysRoot);
    if (!latency || *latency <= kLatencyAdviceAboveMs) {
        return {};
    }
    const std::string name = TtyNameOf(devicePath);
    const std::string device = sysRoot + "/class/tty/" + name + "/device";
    // The rule names the driver where it is known, so that it touches no other kind of adapter.
    const std::string driver = Shown(sysfiles::LinkTargetName(device + "/driver"));
    const std::string rule = "ACTION==\"add\", SUBSYSTEM==\"usb-serial\", " +
                             (driver.empty() ? std::string() : "DRIVER==\"" + driver + "\", ") +
                             "ATTR{latency_timer}=\"1\"";
    return std::string(kHintPrefix) + "file uploads will be slower: the USB adapter of " + devicePath +
           " holds received bytes up to " + std::to_string(*latency) +
           " ms (latency_timer) and low-latency mode could not be set; lower it with \"echo 1 | sudo tee " +
           device + "/latency_timer\", or for good with the udev rule " + rule;
}

TLatencyWatch::TLatencyWatch(TCustomComPort& port, std::function<void(const std::string&)> log,
                             std::string sysRoot)
    : FPort(port), FLog(std::move(log)), FSysRoot(std::move(sysRoot)) {}

void TLatencyWatch::OpenLine() {
    const bool wasOpen = FPort.Connected();
    FPort.OpenLine();
    if (wasOpen || FAdvised || !FLog) {
        return;
    }
    const std::string advice = LatencyAdvice(FPort.DevicePath(), LowLatencyOn(FPort.Handle()), FSysRoot);
    if (!advice.empty()) {
        FAdvised = true;
        FLog(advice);
    }
}

} // namespace serial
