#include "serial/PortList.h"

#include "serial/CPort.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace serial {

namespace {

struct TDirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using TDir = std::unique_ptr<DIR, TDirCloser>;

// Entry names of a folder without "." and ".."; `err` is errno when the folder cannot be read, else 0.
std::vector<std::string> FolderNames(const std::string& path, int& err) {
    std::vector<std::string> names;
    err = 0;
    TDir dir(opendir(path.c_str()));
    if (!dir) {
        err = errno;
        return names;
    }
    errno = 0;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
        errno = 0;
    }
    err = errno;
    return names;
}

std::string LinkTargetName(const std::string& link) {
    char target[4096];
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) {
        return {};
    }
    std::string text(target, static_cast<std::size_t>(n));
    const auto slash = text.find_last_of('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

bool LessIgnoringCase(const std::string& a, const std::string& b) {
    const auto fold = [](unsigned char c) { return c < 128 ? std::tolower(c) : c; };
    const bool less =
        std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) {
            return fold(static_cast<unsigned char>(x)) < fold(static_cast<unsigned char>(y));
        });
    const bool greater =
        std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), [&](char x, char y) {
            return fold(static_cast<unsigned char>(x)) < fold(static_cast<unsigned char>(y));
        });
    return less || (!greater && a < b); // names equal but for case still get a fixed order
}

} // namespace

std::vector<std::string> ListSerialPorts(const std::string& sysRoot, const std::string& devRoot) {
    const std::string ttyFolder = sysRoot + "/class/tty";
    int err = 0;
    const std::vector<std::string> ttys = FolderNames(ttyFolder, err);
    if (err != 0) {
        throw EComPort(CError_RegFailed, err);
    }
    std::vector<std::string> ports;
    for (const std::string& name : ttys) {
        const std::string device = ttyFolder + "/" + name + "/device";
        struct stat st {};
        if (lstat(device.c_str(), &st) != 0) {
            continue; // virtual terminals, pseudo-terminals and the console have no device
        }
        if (LinkTargetName(device + "/subsystem") == "platform") {
            continue; // the placeholder UARTs of the platform bus
        }
        ports.push_back(devRoot + "/" + name);
    }
    const std::string byId = devRoot + "/serial/by-id";
    for (const std::string& name : FolderNames(byId, err)) {
        ports.push_back(byId + "/" + name);
    }
    std::sort(ports.begin(), ports.end(), LessIgnoringCase);
    return ports;
}

std::vector<std::string> ListSerialPorts() {
    return ListSerialPorts("/sys", "/dev");
}

} // namespace serial
