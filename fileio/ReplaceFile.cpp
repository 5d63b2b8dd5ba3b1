#include "fileio/ReplaceFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <stdexcept>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fileio {

namespace {

// When this process started, near enough: a temporary file older than this was left by another process.
const std::time_t kProcessStart = std::time(nullptr);

// ---- Temporary files removed on SIGINT, SIGTERM and SIGHUP ----

// The temporary files being written, for the signal handler; a slot is taken by storing its path and then
// setting its flag.
constexpr int kSlots = 16;
char SlotPath[kSlots][PATH_MAX];
std::atomic<bool> SlotUsed[kSlots];

extern "C" void RemoveTemporaryFilesAndStop(int sig) {
    for (int i = 0; i < kSlots; ++i)
        if (SlotUsed[i].load())
            ::unlink(SlotPath[i]);
    // Then the signal does what it would have done: end the process.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// Installed once, and only for a signal whose action is still the default: a program that handles or ignores
// the signal itself keeps its own way.
void InstallSignalCleanup() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction old {};
            if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL ||
                (old.sa_flags & SA_SIGINFO) != 0)
                continue;
            struct sigaction action {};
            action.sa_handler = RemoveTemporaryFilesAndStop;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESETHAND;
            ::sigaction(sig, &action, nullptr);
        }
    });
}

int TakeSlot(const std::string& path) {
    static std::mutex lock;
    const std::lock_guard<std::mutex> guard(lock);
    if (path.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < kSlots; ++i) {
        if (!SlotUsed[i].load()) {
            std::memcpy(SlotPath[i], path.c_str(), path.size() + 1);
            SlotUsed[i].store(true);
            return i;
        }
    }
    return -1; // more saves at once than slots: that one is not removed on a signal
}

void FreeSlot(int slot) {
    if (slot >= 0)
        SlotUsed[slot].store(false);
}

// ---- Names ----

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// ".vantrel-save-" + 8 hex digits of the target's file name + "-": short, whatever the target is called.
std::string TemporaryPrefix(const std::string& target) {
    const auto slash = target.rfind('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::uint32_t hash = 2166136261u; // FNV-1a
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", hash);
    return std::string(".vantrel-save-") + hex + "-";
}

constexpr std::size_t kRandomChars = 6;

// Leftovers of the same target from a process that was killed outright: older than this process, so no
// save of this process, and none that started after it, is still writing them.
void RemoveOldLeftovers(const std::string& folder, const std::string& prefix) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() != prefix.size() + kRandomChars || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string path = folder + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime < kProcessStart)
            ::unlink(path.c_str());
    }
    ::closedir(dir);
}

int CreateTemporary(const std::string& base, std::string& path) {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    std::mt19937 pick(random() ^ (static_cast<unsigned>(::getpid()) << 8) ^ counter.fetch_add(1));
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = base;
        for (std::size_t i = 0; i < kRandomChars; ++i)
            path += kChars[pick() % (sizeof kChars - 1)];
        const int fd =
            ::openat(AT_FDCWD, path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// The process's umask, read without changing it (umask() would, for a moment, for every thread): the
// kernel shows it in /proc/self/status; where it does not, the usual 022.
mode_t CurrentUmask() {
    std::FILE* status = std::fopen("/proc/self/status", "re");
    mode_t mask = 022;
    if (!status)
        return mask;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        unsigned value = 0;
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
            mask = static_cast<mode_t>(value & 0777);
            break;
        }
    }
    std::fclose(status);
    return mask;
}

} // namespace

std::string CheckReplaceable(const std::string& path, bool* exists) {
    const std::string target = ResolveLinks(path);
    if (exists)
        *exists = false;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            throw EFileError(FileErrorText("Cannot replace", path, NotRegularReason(st.st_mode)));
        // Root passes access(); the permission bits still say the file is not to be written.
        if (::access(target.c_str(), W_OK) != 0 || (st.st_mode & 0222) == 0)
            throw EFileError(FileErrorText("Cannot replace", path,
                                           std::string(std::strerror(EACCES)) + " (the file is read-only)"));
        if (exists)
            *exists = true;
    } else if (errno != ENOENT) {
        throw EFileError(FileErrorText("Cannot create", path, errno));
    }
    return target;
}

TReplaceFile::TReplaceFile(const std::string& path, TReplaceMode mode) : Path_(path), Mode_(mode) {
    // A new file goes exactly where it is named: a link at that name is a taken name, not a way elsewhere.
    Target_ = mode == TReplaceMode::New ? path : CheckReplaceable(path, &Replaces_);
    struct stat old {};
    if (Replaces_ && ::stat(Target_.c_str(), &old) != 0)
        throw EFileError(FileErrorText("Cannot replace", path, errno));

    const std::string folder = FolderOf(Target_);
    const std::string prefix = TemporaryPrefix(Target_);
    RemoveOldLeftovers(folder, prefix);

    InstallSignalCleanup();
    const int fd = CreateTemporary(folder + prefix, TempPath_);
    if (fd < 0) {
        const int err = errno;
        TempPath_.clear();
        throw EFileError(FileErrorText("Cannot create", path, err));
    }
    Slot_ = TakeSlot(TempPath_);
    if (mode == TReplaceMode::New) {
        // Read-only for everyone, as far as the umask lets (fchmod ignores it, so apply it here).
        old.st_mode = 0444 & ~CurrentUmask();
    }
    if ((Replaces_ || mode == TReplaceMode::New) && ::fchmod(fd, old.st_mode & 07777) != 0) {
        const int err = errno;
        ::close(fd);
        Discard();
        throw EFileError(FileErrorText("Cannot create", path, err));
    }
    File_ = ::fdopen(fd, "wb");
    if (!File_) {
        const int err = errno;
        ::close(fd);
        Discard();
        throw EFileError(FileErrorText("Cannot create", path, err));
    }
}

TReplaceFile::~TReplaceFile() {
    if (File_) {
        std::fclose(File_);
        File_ = nullptr;
    }
    if (!Committed_)
        Discard();
}

void TReplaceFile::Discard() {
    if (!TempPath_.empty())
        ::unlink(TempPath_.c_str());
    FreeSlot(Slot_);
    Slot_ = -1;
}

void TReplaceFile::Write(const void* data, std::size_t size) {
    if (!File_)
        throw EFileError(FileErrorText("Cannot write", Path_, "the file is closed"));
    if (size > 0 && std::fwrite(data, 1, size, File_) != size)
        throw EFileError(FileErrorText("Cannot write", Path_, errno ? errno : EIO));
}

void TReplaceFile::Finish() {
    if (!File_)
        throw EFileError(FileErrorText("Cannot write", Path_, "the file is closed"));
    std::FILE* f = File_;
    File_ = nullptr;
    if (std::fflush(f) != 0 || std::ferror(f)) {
        const int err = errno ? errno : EIO;
        std::fclose(f);
        throw EFileError(FileErrorText("Cannot write", Path_, err));
    }
    if (::fsync(::fileno(f)) != 0) {
        const int err = errno;
        std::fclose(f);
        throw EFileError(FileErrorText("Cannot write", Path_, err));
    }
    if (std::fclose(f) != 0)
        throw EFileError(FileErrorText("Cannot write", Path_, errno));
}

void TReplaceFile::SyncFolder() const {
    // Make the rename itself durable; a folder that cannot be synced does not undo a completed replacement.
    const std::string folder = FolderOf(Target_);
    const int dfd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

void TReplaceFile::Commit() {
    if (Mode_ == TReplaceMode::New) {
        CommitNew([this](int) { return Path_; }, 1);
        return;
    }
    Finish();
    if (std::rename(TempPath_.c_str(), Target_.c_str()) != 0)
        throw EFileError(FileErrorText("Cannot replace", Path_, errno));
    Committed_ = true;
    FreeSlot(Slot_);
    Slot_ = -1;
    SyncFolder();
}

namespace {

// Renames `from` to `to` unless `to` exists (any kind of file, a dangling link too). 0, or -1 with errno
// (EEXIST when the name is taken).
int RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // A file system without the no-replace rename: a hard link fails on a taken name just as atomically.
    if (::link(from.c_str(), to.c_str()) != 0)
        return -1;
    ::unlink(from.c_str());
    return 0;
}

} // namespace

std::string TReplaceFile::CommitNew(const std::function<std::string(int n)>& nextPath, int tries) {
    if (Mode_ != TReplaceMode::New)
        throw std::logic_error("TReplaceFile::CommitNew needs TReplaceMode::New");
    Finish();
    std::string name = Path_;
    for (int n = 1; n <= tries; ++n) {
        if (n > 1)
            name = nextPath(n);
        if (RenameNoReplace(TempPath_, name) == 0) {
            Path_ = Target_ = name;
            Committed_ = true;
            FreeSlot(Slot_);
            Slot_ = -1;
            SyncFolder();
            return name;
        }
        if (errno != EEXIST)
            throw EFileError(FileErrorText("Cannot create", name, errno));
    }
    throw EFileError(FileErrorText("Cannot create", name, EEXIST));
}

void ReplaceFileWith(const std::string& path, const std::string& text) {
    TReplaceFile file(path);
    file.Write(text);
    file.Commit();
}

} // namespace fileio
