#include "MapLookup.h"

#include "AppFolders.h"
#include "DeviceMap.h"
#include "Image.h"
#include "Lines.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

namespace model {

namespace {

bool IsMapName(const std::string& name) {
    return IsMapPath(name);
}

// The file names in `dir` that may be maps, sorted; none when the folder cannot be read (named in
// `*unreadable` unless it is missing).
std::vector<std::string> MapNamesIn(const std::string& dir, std::vector<std::string>* unreadable) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        if (errno != ENOENT && unreadable)
            unreadable->push_back(FileErrorText("Cannot open", dir, errno));
        return names;
    }
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (IsMapName(name))
            names.push_back(name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// As an image's map is found: a name counts as the operator's whenever anything of that name is there.
bool ExistsIn(const std::string& dir, const std::string& name) {
    struct stat st {};
    return ::stat((dir + name).c_str(), &st) == 0 || errno != ENOENT;
}

// A map that cannot be read is named in `*unreadable`: it may be the one of this identity.
bool IdentityIs(const std::string& path, const std::string& identity, std::vector<std::string>* unreadable) {
    try {
        TLineReader in(path);
        std::string header, name;
        if (!in.ReadLine(header) || header != kMapHeader || !in.ReadLine(name))
            return false;
        return name == identity;
    } catch (const std::exception& e) {
        unreadable->push_back(e.what());
        return false;
    }
}

} // namespace

TMapSearch FindMapsForIdentity(const TSession& session, const std::string& identity) {
    TMapSearch search;
    search.Folders.push_back(session.DeviceDir);
    if (!session.SharedDeviceDir.empty())
        search.Folders.push_back(session.SharedDeviceDir);
    for (std::size_t f = 0; f < search.Folders.size(); ++f) {
        const std::string& dir = search.Folders[f];
        for (const std::string& name : MapNamesIn(dir, &search.Unreadable)) {
            if (f > 0 && ExistsIn(session.DeviceDir, name))
                continue;
            const std::string path = dir + name;
            if (IsRegularFile(path) && IdentityIs(path, identity, &search.Unreadable))
                search.Found.push_back(path);
        }
    }
    return search;
}

TMapHome MapHomeOf(const TSession& session) {
    const std::string& map = session.Device.MapFile;
    const std::string found = ImageMapPath(session, FileNameOf(map));
    struct stat st {};
    if (::stat(found.c_str(), &st) != 0)
        return TMapHome::Missing;
    if (fileio::SameFile(found, map))
        return TMapHome::Found;
    try {
        return fileio::ReadInputFile(found) == fileio::ReadInputFile(map) ? TMapHome::Found : TMapHome::Other;
    } catch (const fileio::EFileError&) {
        return TMapHome::Other;
    }
}

std::string CopyMapToDeviceDir(const TSession& session) {
    const std::string bytes = fileio::ReadInputFile(session.Device.MapFile);
    const std::string target = session.DeviceDir + FileNameOf(session.Device.MapFile);
    CreateFolderOf(target);
    fileio::TReplaceFile copy(target, fileio::TReplaceMode::New);
    if (copy.Replaces())
        throw EFileError(FileErrorText("Cannot create", target, EEXIST));
    copy.Write(bytes);
    copy.Commit();
    // A new file is made read-only; the operator's own map stays editable as the maps beside it are.
    ::chmod(target.c_str(), 0644);
    return target;
}

} // namespace model
