#include "serial/SysFiles.h"

#include <cerrno>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace serial::sysfiles {

namespace {
struct TDirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
} // namespace

std::vector<std::string> FolderNames(const std::string& path, int* err) {
    std::vector<std::string> names;
    if (err) {
        *err = 0;
    }
    std::unique_ptr<DIR, TDirCloser> dir(opendir(path.c_str()));
    if (!dir) {
        if (err) {
            *err = errno;
        }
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
    if (err) {
        *err = errno;
    }
    return names;
}

std::string LinkText(const std::string& link) {
    char target[4096];
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

std::string LinkTargetName(const std::string& link) {
    const std::string text = LinkText(link);
    const auto slash = text.find_last_of('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

std::string FirstLine(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line)) {
        return {};
    }
    return line;
}

} // namespace serial::sysfiles
