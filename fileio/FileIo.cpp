#include "fileio/FileIo.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace fileio {

std::string FileErrorText(const char* what, const std::string& path, int err) {
    return FileErrorText(what, path, std::string(std::strerror(err)));
}

std::string FileErrorText(const char* what, const std::string& path, const std::string& reason) {
    return std::string(what) + " \"" + path + "\": " + reason;
}

std::string KindOf(mode_t mode) {
    if (S_ISREG(mode))
        return "a regular file";
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a named pipe (FIFO)";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISLNK(mode))
        return "a symbolic link";
    return "not a regular file";
}

std::string NotRegularReason(mode_t mode) {
    if (S_ISDIR(mode))
        return std::strerror(EISDIR);
    return KindOf(mode) + ", not a regular file";
}

namespace {

std::string SizeText(std::uint64_t bytes) {
    if (bytes % (1024 * 1024) == 0)
        return std::to_string(bytes / (1024 * 1024)) + " MiB";
    return std::to_string(bytes) + " bytes";
}

std::string TooLargeReason(std::uint64_t size, std::uint64_t maxSize, bool atLeast) {
    return std::string(std::strerror(EFBIG)) + " (" + (atLeast ? "more than " : "") + std::to_string(size) +
           " bytes; files of up to " + SizeText(maxSize) + " are read)";
}

// "/proc" or "/sys" for a file system of the kernel's (by its type, wherever it is mounted), else "".
std::string KernelRootOf(const struct statfs& fs) {
    if (fs.f_type == PROC_SUPER_MAGIC)
        return "/proc";
    if (fs.f_type == SYSFS_MAGIC)
        return "/sys";
    return {};
}

std::string RealPathOf(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return path;
    std::string resolved(real);
    std::free(real);
    return resolved;
}

// "/proc" or "/sys" when `path` (its links followed; for a file that does not exist yet, its folder) lies on
// one of the kernel's file systems, else "". Looks at the file system only: nothing is opened.
std::string KernelRootOf(const std::string& path) {
    if (path.empty())
        return {};
    struct statfs fs {};
    if (::statfs(path.c_str(), &fs) == 0)
        return KernelRootOf(fs);
    // A file still to be created lives where its folder is.
    std::string target;
    try {
        target = ResolveLinks(path);
    } catch (const EFileError&) {
        return {}; // a link loop or a stranger's link: the open or the write that follows says so
    }
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0)
        return {};
    const auto slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    return ::statfs(folder.c_str(), &fs) == 0 ? KernelRootOf(fs) : std::string();
}

// The reason an input file of the kernel's is refused, with the path its links lead to when that differs.
std::string KernelFileReason(const std::string& path, const std::string& root) {
    const std::string resolved = RealPathOf(path);
    return "a file of the kernel's " + root + " file system" +
           (resolved == path ? std::string() : " (\"" + resolved + "\")") + ", not a file to read";
}

} // namespace

int OpenInputFile(const std::string& path, std::uint64_t maxSize, bool* missing) {
    if (missing)
        *missing = false;
    // Refused before it is opened: opening some of them has effects of its own, and a read may block.
    if (const std::string root = KernelRootOf(path); !root.empty())
        throw EFileError(FileErrorText("Cannot open", path, KernelFileReason(path, root)));
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (missing && (err == ENOENT || err == ENOTDIR)) {
            *missing = true;
            return -1;
        }
        throw EFileError(FileErrorText("Cannot open", path, err));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        throw EFileError(FileErrorText("Cannot open", path, err));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw EFileError(FileErrorText("Cannot open", path, NotRegularReason(st.st_mode)));
    }
    // The file opened is the one looked at (not one put in its place meanwhile).
    struct statfs fs {};
    if (::fstatfs(fd, &fs) == 0) {
        if (const std::string root = KernelRootOf(fs); !root.empty()) {
            ::close(fd);
            throw EFileError(FileErrorText("Cannot open", path, KernelFileReason(path, root)));
        }
    }
    if (static_cast<std::uint64_t>(st.st_size) > maxSize) {
        ::close(fd);
        throw EFileError(FileErrorText(
            "Cannot open", path, TooLargeReason(static_cast<std::uint64_t>(st.st_size), maxSize, false)));
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

std::string ReadInputFile(const std::string& path, std::uint64_t maxSize, bool* missing) {
    const int fd = OpenInputFile(path, maxSize, missing);
    if (fd < 0)
        return {};
    std::string text;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            if (text.size() + static_cast<std::size_t>(n) > maxSize) {
                ::close(fd);
                throw EFileError(FileErrorText("Cannot read", path, TooLargeReason(maxSize, maxSize, true)));
            }
            text.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            throw EFileError(FileErrorText("Cannot read", path, err));
        }
        break;
    }
    ::close(fd);
    return text;
}

namespace {

// A descriptor closed at the end of its scope.
class TInputFd {
public:
    explicit TInputFd(int fd) : Fd_(fd) {}
    ~TInputFd() {
        if (Fd_ >= 0)
            ::close(Fd_);
    }
    TInputFd(const TInputFd&) = delete;
    TInputFd& operator=(const TInputFd&) = delete;
    int Get() const { return Fd_; }

private:
    int Fd_;
};

// Up to `size` bytes into `block` (fewer only at the end of the file); -1 on a read error.
ssize_t ReadBlock(int fd, char* block, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, block + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        break;
    }
    return static_cast<ssize_t>(done);
}

int OpenForCompare(const std::string& path) {
    try {
        return OpenInputFile(path, UINT64_MAX);
    } catch (const EFileError&) {
        return -1;
    }
}

} // namespace

bool SameInputBytes(const std::string& pathA, const std::string& pathB, std::uint64_t maxBytes,
                    const std::function<void()>& checkStop) {
    const TInputFd a(OpenForCompare(pathA));
    if (a.Get() < 0)
        return false;
    const TInputFd b(OpenForCompare(pathB));
    if (b.Get() < 0)
        return false;
    constexpr std::size_t kBlock = 64 * 1024;
    std::vector<char> blockA(kBlock), blockB(kBlock);
    std::uint64_t left = maxBytes;
    while (left > 0) {
        if (checkStop)
            checkStop();
        const std::size_t want = left < kBlock ? static_cast<std::size_t>(left) : kBlock;
        const ssize_t na = ReadBlock(a.Get(), blockA.data(), want);
        const ssize_t nb = ReadBlock(b.Get(), blockB.data(), want);
        if (na < 0 || nb < 0 || na != nb || !std::equal(blockA.begin(), blockA.begin() + na, blockB.begin()))
            return false;
        if (static_cast<std::size_t>(na) < want)
            return true; // both ended here
        left -= want;
    }
    return true;
}

std::string FirstLineOf(const std::string& path, std::size_t maxBytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat st {};
    std::string text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        text.resize(maxBytes);
        const ssize_t n = ::read(fd, text.data(), maxBytes);
        text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    ::close(fd);
    const auto lf = text.find('\n');
    if (lf != std::string::npos)
        text.resize(lf);
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    return text;
}

namespace {

// A link in a folder that everybody may write to and that has the sticky bit (/tmp) is followed only when it
// belongs to the caller or to the folder's owner, as the kernel's protected_symlinks rule has it: any other
// user may have planted it there to turn a write of ours onto a file of their choice.
void CheckPlantedLink(const std::string& link, const struct stat& linkStat) {
    const auto slash = link.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : link.substr(0, slash);
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0 || (dir.st_mode & S_ISVTX) == 0 || (dir.st_mode & S_IWOTH) == 0)
        return;
    if (linkStat.st_uid == ::geteuid() || linkStat.st_uid == dir.st_uid)
        return;
    throw EFileError(FileErrorText("Cannot follow the link", link,
                                   "it belongs to another user (uid " + std::to_string(linkStat.st_uid) +
                                       ") in the shared folder \"" + folder +
                                       "\" (world-writable, sticky), so it is not followed"));
}

} // namespace

std::string ResolveLinks(const std::string& path) {
    std::string current = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        CheckPlantedLink(current, st);
        std::string target(static_cast<std::size_t>(PATH_MAX), '\0');
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        if (n < 0)
            return current;
        target.resize(static_cast<std::size_t>(n));
        if (target.empty() || target.front() != '/') {
            const auto slash = current.rfind('/');
            target = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + target;
        }
        current = target;
    }
    throw EFileError(FileErrorText("Cannot open", path, ELOOP));
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return !a.empty() && !b.empty() && ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool IsUnderProcOrSys(const std::string& path) {
    return !KernelRootOf(path).empty();
}

std::string ProcOrSysReason() {
    return "a file of the kernel's /proc or /sys, not an operator's file";
}

int OpenWriteFile(const std::string& path, TWriteOpen how, std::uint64_t maxSize, mode_t createMode) {
    if (IsUnderProcOrSys(path))
        throw EFileError(FileErrorText("Cannot open", path, ProcOrSysReason()));
    // Through its links as a replaced file is (a stranger's link in a sticky folder is not followed).
    const std::string target = ResolveLinks(path);
    // Told by its kind before it is opened: a FIFO without a reader would only say ENXIO.
    if (struct stat before{}; ::stat(target.c_str(), &before) == 0 && !S_ISREG(before.st_mode))
        throw EFileError(FileErrorText("Cannot open", path, NotRegularReason(before.st_mode)));
    const int append = how == TWriteOpen::Append ? O_APPEND : 0;
    const int fd =
        ::open(target.c_str(), O_WRONLY | append | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, createMode);
    if (fd < 0)
        throw EFileError(FileErrorText("Cannot open", path, errno));
    const auto refuse = [&](const std::string& reason) {
        ::close(fd);
        throw EFileError(FileErrorText("Cannot open", path, reason));
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        refuse(std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        refuse(NotRegularReason(st.st_mode));
    // The file opened is the one looked at (not one put in its place meanwhile).
    struct statfs fs {};
    if (::fstatfs(fd, &fs) == 0 && !KernelRootOf(fs).empty())
        refuse(ProcOrSysReason());
    if (static_cast<std::uint64_t>(st.st_size) > maxSize)
        refuse(TooLargeReason(static_cast<std::uint64_t>(st.st_size), maxSize, false));
    if (how == TWriteOpen::Truncate && ::ftruncate(fd, 0) != 0)
        refuse(std::strerror(errno));
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

int OpenAppendFile(const std::string& path, std::uint64_t maxSize) {
    return OpenWriteFile(path, TWriteOpen::Append, maxSize, 0666);
}

std::string WriteTargetProblem(const std::string& noun, const std::string& path,
                               const std::vector<std::string>& inUse,
                               const std::vector<std::string>& refusedHeaders) {
    const std::string what = "Cannot write the " + noun + " to";
    // A kernel file first, by where it lives: even a look at its first line may take from it (/proc/kmsg).
    if (IsUnderProcOrSys(path))
        return FileErrorText(what.c_str(), path, ProcOrSysReason());
    // A file the command is still to create (its output) is the same file by name.
    const std::string resolved = ResolveLinks(path);
    const auto resolvedUsed = [](const std::string& used) {
        try {
            return ResolveLinks(used);
        } catch (const EFileError&) {
            return used; // a file the command only reads, through a link it would not write through
        }
    };
    for (const std::string& used : inUse)
        if (!used.empty() && (SameFile(path, used) || resolved == resolvedUsed(used)))
            return FileErrorText(what.c_str(), path, "the command reads or writes that file");
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {}; // a new file (or a dangling link, whose target the open creates)
    if (!S_ISREG(st.st_mode))
        return FileErrorText(what.c_str(), path, NotRegularReason(st.st_mode));
    const std::string first = FirstLineOf(path);
    for (const std::string& header : refusedHeaders)
        if (!header.empty() && first == header)
            return FileErrorText(what.c_str(), path,
                                 "its first line is \"" + header + "\": a " + noun +
                                     " never replaces a map or an image");
    return {};
}

std::string TraceTargetProblem(const std::string& path, const std::vector<std::string>& inUse,
                               const std::vector<std::string>& refusedHeaders) {
    return WriteTargetProblem("trace", path, inUse, refusedHeaders);
}

std::string FullPath(const std::string& path, const std::string& base) {
    namespace fs = std::filesystem;
    const fs::path given(path);
    const fs::path full =
        given.is_absolute() ? given : (base.empty() ? fs::current_path() : fs::path(base)) / given;
    for (const auto& part : full)
        if (part == "..")
            return full.string();
    return full.lexically_normal().string();
}

} // namespace fileio
