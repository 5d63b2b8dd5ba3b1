#include "AppFolders.h"

#include "Lines.h"
#include "Session.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef VANTREL_DATA_RELATIVE
#define VANTREL_DATA_RELATIVE "../share/vantrel"
#endif

namespace model {

namespace {

std::string WithSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/')
        dir.push_back('/');
    return dir;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// HOME counts only as an absolute path, as the XDG variables do: an empty one, or a relative one (which would
// put the folders below whatever the working folder is), is passed over for the password database's.
std::string HomeDir(const TEnvLookup& env) {
    if (const char* home = env("HOME"); home && home[0] == '/')
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/";
}

// An XDG base folder: the variable when it holds an absolute path, else HOME + fallback.
std::string XdgDir(const TEnvLookup& env, const char* name, const char* fallback) {
    if (const char* value = env(name); value && value[0] == '/')
        return WithSlash(value);
    return WithSlash(HomeDir(env)) + fallback;
}

// mkdir -p: every missing component is made with mode 0700.
void MakeFolders(const std::string& dir) {
    std::string path;
    std::size_t pos = 0;
    while (pos < dir.size()) {
        std::size_t next = dir.find('/', pos);
        if (next == std::string::npos)
            next = dir.size();
        path = dir.substr(0, next);
        pos = next + 1;
        if (path.empty() || IsDirectory(path))
            continue;
        if (::mkdir(path.c_str(), 0700) != 0) {
            if (errno == EEXIST && IsDirectory(path))
                continue; // made by another process meanwhile
            // Something other than a folder in the way reads better as what it is not.
            const int error = errno == EEXIST ? ENOTDIR : errno;
            throw EFileError("Cannot create folder \"" + path + "\": " + std::strerror(error));
        }
    }
}

} // namespace

TAppFolders PortableFolders(const std::string& appDir) {
    TAppFolders folders;
    folders.Portable = true;
    folders.AppDir = WithSlash(appDir);
    folders.DeviceDir = folders.AppDir + "Device/";
    folders.ImageDir = folders.AppDir + "Binimg/";
    folders.SettingsFile = folders.AppDir + "serial.ini";
    return folders;
}

TAppFolders FindAppFolders(const std::string& exeDir, const std::string& dataRelative,
                           const TEnvLookup& env) {
    const std::string dir = WithSlash(exeDir);
    if (IsDirectory(dir + "Device"))
        return PortableFolders(dir);

    TAppFolders folders;
    folders.Portable = false;
    folders.AppDir = XdgDir(env, "XDG_DATA_HOME", ".local/share/") + "vantrel/";
    folders.DeviceDir = folders.AppDir + "Device/";
    folders.ImageDir = folders.AppDir + "Binimg/";
    folders.SettingsFile = XdgDir(env, "XDG_CONFIG_HOME", ".config/") + "vantrel/serial.ini";
    // The executable's folder is a resolved path (from /proc/self/exe), so ".." may be dropped lexically.
    const std::string shared =
        dataRelative.empty() || dataRelative[0] != '/' ? dir + dataRelative : dataRelative;
    const std::string sharedDir = WithSlash(std::filesystem::path(shared).lexically_normal().string());
    folders.SharedDeviceDir = sharedDir + "Device/";
    folders.SharedImageDir = sharedDir + "Binimg/";
    return folders;
}

TAppFolders AppFoldersFor(const std::string& exeDir) {
    return FindAppFolders(exeDir, VANTREL_DATA_RELATIVE, [](const char* name) { return std::getenv(name); });
}

void CreateUserFolders(const TAppFolders& folders) {
    if (folders.Portable)
        return;
    MakeFolders(folders.DeviceDir);
    MakeFolders(folders.ImageDir);
}

void CreateFolderOf(const std::string& file) {
    const std::size_t slash = file.rfind('/');
    if (slash != std::string::npos && slash > 0)
        MakeFolders(file.substr(0, slash));
}

void CreateSettingsFolder(const TSession& session) {
    if (!session.SharedDeviceDir.empty())
        CreateFolderOf(session.SettingsFile);
}

void ApplyAppFolders(TSession& session, const TAppFolders& folders) {
    session.SetAppDir(folders.AppDir);
    session.DeviceDir = folders.DeviceDir;
    session.ImageDir = folders.ImageDir;
    session.SharedDeviceDir = folders.SharedDeviceDir;
    session.SettingsFile = folders.SettingsFile;
}

} // namespace model
