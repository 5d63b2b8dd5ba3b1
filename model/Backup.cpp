#include "Backup.h"

#include "AppFolders.h"
#include "Image.h"
#include "Lines.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace model {

namespace {

constexpr const char* kBackupExt = ".bin";
constexpr const char* kNoName = "(none)";
constexpr std::size_t kMaxFolderName = 160;
constexpr std::size_t kTimeChars = 20; // "2026-12-26T10-41-07Z"

bool SafeByte(unsigned char c, bool first) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || (c == '.' && !first);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::uint32_t Fnv1a(const std::string& text) {
    std::uint32_t hash = 2166136261u;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

bool IsKind(const std::string& path, mode_t kind) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

// The names in a folder; none when it does not exist. Throws EFileError when it cannot be read.
std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        if (errno == ENOENT)
            return names;
        throw EFileError(FileErrorText("Cannot open", folder, errno));
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

bool Newer(const TBackupFile& a, const TBackupFile& b) {
    if (a.Time != b.Time)
        return a.Time > b.Time;
    if (a.Copy != b.Copy)
        return a.Copy > b.Copy;
    if (a.Device != b.Device)
        return a.Device < b.Device;
    if (a.Unit != b.Unit)
        return a.Unit < b.Unit;
    return a.Path < b.Path;
}

// The backups of one device folder (`folder` ends in '/'), unsorted.
void AddFolderBackups(const std::string& folder, const std::string& device, std::vector<TBackupFile>& out) {
    for (const std::string& name : FolderEntries(folder)) {
        std::optional<TBackupFile> file = ParseBackupFileName(name);
        if (!file || !IsKind(folder + name, S_IFREG))
            continue;
        file->Path = folder + name;
        file->Device = device;
        out.push_back(std::move(*file));
    }
}

std::string WithSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/')
        dir.push_back('/');
    return dir;
}

} // namespace

std::string BackupRoot(const TSession& session) {
    return WithSlash(session.AppDir) + kBackupFolder;
}

std::string BackupFolderName(const std::string& name) {
    if (name.empty())
        return kNoName;
    std::string safe;
    std::size_t cut = std::string::npos; // where the text passed kMaxFolderName, at a byte's boundary
    for (std::size_t k = 0; k < name.size(); ++k) {
        const auto c = static_cast<unsigned char>(name[k]);
        const std::size_t before = safe.size();
        if (SafeByte(c, k == 0)) {
            safe.push_back(static_cast<char>(c));
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            safe += hex;
        }
        if (cut == std::string::npos && safe.size() > kMaxFolderName)
            cut = before;
    }
    if (cut == std::string::npos)
        return safe;
    char tail[10];
    std::snprintf(tail, sizeof tail, "~%08x", Fnv1a(name));
    return safe.substr(0, cut) + tail;
}

std::optional<std::string> NameOfBackupFolder(const std::string& folder) {
    if (folder == kNoName)
        return std::string();
    std::string body = folder;
    bool cut = false;
    if (const std::size_t tilde = folder.find('~'); tilde != std::string::npos) {
        // The kept part of a long name, then "~" and 8 lower-case hex digits.
        const std::string hash = folder.substr(tilde + 1);
        if (hash.size() != 8 || hash.find_first_not_of("0123456789abcdef") != std::string::npos)
            return std::nullopt;
        body = folder.substr(0, tilde);
        cut = true;
    }
    if (body.empty())
        return std::nullopt;
    std::string name;
    for (std::size_t k = 0; k < body.size(); ++k) {
        const auto c = static_cast<unsigned char>(body[k]);
        if (c == '%') {
            if (k + 2 >= body.size())
                return std::nullopt;
            const int high = HexDigit(body[k + 1]), low = HexDigit(body[k + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            const auto byte = static_cast<unsigned char>(high * 16 + low);
            if (SafeByte(byte, k == 0))
                return std::nullopt; // BackupFolderName writes such a byte as it is
            name.push_back(static_cast<char>(byte));
            k += 2;
        } else if (SafeByte(c, k == 0)) {
            name.push_back(static_cast<char>(c));
        } else {
            return std::nullopt;
        }
    }
    return cut ? name + "~" : name;
}

std::string BackupTimeText(std::time_t utc) {
    std::tm tm{};
    ::gmtime_r(&utc, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

std::string BackupFileName(std::time_t utc, const std::string& unit, int copy) {
    std::tm tm{};
    ::gmtime_r(&utc, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H-%M-%SZ", &tm);
    std::string name = stamp;
    if (!unit.empty())
        name += "-" + BackupFolderName(unit);
    if (copy > 1)
        name += "+" + std::to_string(copy);
    return name + kBackupExt;
}

std::optional<TBackupFile> ParseBackupFileName(const std::string& fileName) {
    const std::string ext = kBackupExt;
    if (fileName.size() < kTimeChars + ext.size() ||
        fileName.compare(fileName.size() - ext.size(), ext.size(), ext) != 0)
        return std::nullopt;
    std::string rest = fileName.substr(0, fileName.size() - ext.size());
    static constexpr const char kPattern[] = "dddd-dd-ddTdd-dd-ddZ";
    for (std::size_t i = 0; i < kTimeChars; ++i) {
        const char c = rest[i];
        if (kPattern[i] == 'd' ? !(c >= '0' && c <= '9') : c != kPattern[i])
            return std::nullopt;
    }
    std::tm tm{};
    tm.tm_year = std::stoi(rest.substr(0, 4)) - 1900;
    tm.tm_mon = std::stoi(rest.substr(5, 2)) - 1;
    tm.tm_mday = std::stoi(rest.substr(8, 2));
    tm.tm_hour = std::stoi(rest.substr(11, 2));
    tm.tm_min = std::stoi(rest.substr(14, 2));
    tm.tm_sec = std::stoi(rest.substr(17, 2));
    TBackupFile file;
    file.Time = ::timegm(&tm);
    // A time that does not exist (month 13, 31 February) is no name this tool gave.
    if (BackupFileName(file.Time, "") != rest.substr(0, kTimeChars) + ext)
        return std::nullopt;
    rest.erase(0, kTimeChars);
    if (const std::size_t plus = rest.rfind('+'); plus != std::string::npos) {
        const std::string digits = rest.substr(plus + 1);
        if (digits.empty() || digits.size() > 6 || digits[0] == '0' ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        file.Copy = std::stoi(digits);
        if (file.Copy < 2)
            return std::nullopt;
        rest.erase(plus);
    }
    if (!rest.empty()) {
        if (rest[0] != '-')
            return std::nullopt;
        const std::optional<std::string> unit = NameOfBackupFolder(rest.substr(1));
        if (!unit || unit->empty())
            return std::nullopt;
        file.Unit = *unit;
    }
    return file;
}

std::vector<TBackupFile> ListBackups(const std::string& root, std::vector<std::string>* unreadable) {
    const std::string dir = WithSlash(root);
    std::vector<TBackupFile> files;
    for (const std::string& folder : FolderEntries(dir)) {
        const std::optional<std::string> device = NameOfBackupFolder(folder);
        if (!device || !IsKind(dir + folder, S_IFDIR))
            continue;
        try {
            AddFolderBackups(dir + folder + "/", *device, files);
        } catch (const EFileError& e) {
            // One folder of another user's (or of a mode that bars us) hides no other device's backups.
            if (!unreadable)
                throw;
            unreadable->push_back(e.what());
        }
    }
    std::sort(files.begin(), files.end(), Newer);
    return files;
}

std::vector<TBackupFile> ListBackups(const std::string& root, const std::string& device) {
    std::vector<TBackupFile> files;
    const std::string folder = WithSlash(root) + BackupFolderName(device) + "/";
    const std::optional<std::string> shown = NameOfBackupFolder(BackupFolderName(device));
    if (IsKind(folder, S_IFDIR))
        AddFolderBackups(folder, shown.value_or(device), files);
    std::sort(files.begin(), files.end(), Newer);
    return files;
}

namespace {

std::string WithoutSlash(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

bool IsLink(const std::string& path) {
    struct stat st {};
    return ::lstat(WithoutSlash(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The first two lines of a regular file of this user's, opened without following a link and without
// blocking; nullopt for anything else.
std::optional<std::pair<std::string, std::string>> OwnImageHead(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::string head(512, '\0');
    ssize_t n = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
        n = ::read(fd, head.data(), head.size());
    ::close(fd);
    if (n < 0)
        return std::nullopt;
    head.resize(static_cast<std::size_t>(n));
    const auto line = [&head](std::size_t from, std::size_t* next) {
        const std::size_t lf = head.find('\n', from);
        std::string text = head.substr(from, lf == std::string::npos ? std::string::npos : lf - from);
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        *next = lf == std::string::npos ? head.size() : lf + 1;
        return text;
    };
    std::size_t next = 0;
    std::string first = line(0, &next);
    std::string second = line(next, &next);
    return std::make_pair(std::move(first), std::move(second));
}

bool Removable(const TBackupFile& file, const TRetention& retention) {
    const auto head = OwnImageHead(file.Path);
    return head && head->first == kImageHeader && !retention.MapName.empty() &&
           head->second == retention.MapName;
}

} // namespace

std::vector<std::string> PruneBackups(const std::string& folder, const TRetention& retention,
                                      std::string* error) {
    std::vector<std::string> removed;
    if (IsLink(folder))
        return removed;
    std::vector<TBackupFile> found;
    AddFolderBackups(WithSlash(folder), "", found);
    const auto spared = [&](const std::string& path) {
        for (const std::string& spare : retention.Spare)
            if (!spare.empty() && (spare == path || fileio::SameFile(spare, path)))
                return true;
        return false;
    };
    // What is counted: backups of the unit (or the device), not in the future, not spared, ours.
    std::vector<TBackupFile> files;
    for (TBackupFile& file : found) {
        if (!retention.Unit.empty() && file.Unit != retention.Unit)
            continue;
        if (retention.Now != 0 && file.Time > retention.Now)
            continue;
        if (spared(file.Path) || !Removable(file, retention))
            continue;
        files.push_back(std::move(file));
    }
    std::sort(files.begin(), files.end(), Newer);
    const int keep = std::max(retention.Keep, kMinKeepBackups);
    // The spared backup of this unit (the one just stored) counts among the kept, wherever its name sorts.
    int kept = 0;
    for (const TBackupFile& file : found)
        if (spared(file.Path) && (retention.Unit.empty() || file.Unit == retention.Unit))
            ++kept;
    kept = std::min(kept, 1);
    for (const TBackupFile& file : files) {
        if (kept < keep) {
            ++kept;
            continue;
        }
        if (retention.KeepSince != 0 && file.Time >= retention.KeepSince)
            continue; // a backup of the run in progress: its record names it
        // Looked at once more right before it goes: the same file, still ours.
        if (!Removable(file, retention))
            continue;
        if (::unlink(file.Path.c_str()) == 0) {
            removed.push_back(file.Path);
        } else if (errno != ENOENT && error && error->empty()) {
            // ENOENT: another run's retention (a second station on the same device) was first.
            *error = FileErrorText("Cannot remove", file.Path, errno);
        }
    }
    return removed;
}

TStoredBackup StoreBackup(const TSession& image, const std::string& root, const std::string& unit,
                          std::time_t utc, int keep, TRetention retention) {
    const std::string folder = WithSlash(root) + BackupFolderName(image.Device.Name) + "/";
    if (IsLink(folder))
        throw EFileError(FileErrorText("Cannot use the backup folder", WithoutSlash(folder),
                                       "it is a symbolic link; backups go only into a real folder below \"" +
                                           WithSlash(root) + "\""));
    const std::string first = folder + BackupFileName(utc, unit, 1);
    CreateFolderOf(first);
    TStoredBackup stored;
    stored.Path =
        WriteNewImage(image, first, [&](int copy) { return folder + BackupFileName(utc, unit, copy); });
    retention.Keep = keep;
    retention.Unit = unit;
    retention.MapName = FileNameOf(image.Device.MapFile);
    retention.Now = utc;
    retention.Spare.push_back(stored.Path);
    stored.Removed = PruneBackups(folder, retention, &stored.PruneError);
    return stored;
}

} // namespace model
