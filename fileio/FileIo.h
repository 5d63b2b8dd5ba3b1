#pragma once
// Reading the files the tool is given: every input (map, image, value table, serial.ini) is opened without
// blocking, must be a regular file, and is bounded in size, so a FIFO, a device node such as /dev/zero or a
// folder gives a clear error at once instead of a hang or a memory that grows without end. One form for every
// file error: what + " \"" + path + "\": " + the system's text, e.g.
//   Cannot open "/x/Device/unit.map": No such file or directory

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <vector>

namespace fileio {

class EFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// `path` made absolute against `base` (empty: the working folder), its "." parts dropped; ".." parts stay,
// since through a symbolic link they need not lead where the text says. The one form of a path typed on a
// command line or in a plan, so that log lines, records and the files compared read the same.
std::string FullPath(const std::string& path, const std::string& base = {});

// The largest input file read: far above any real map, image or serial.ini (a map of a million entries is
// about 24 MiB).
inline constexpr std::uint64_t kMaxInputFileSize = 64ull * 1024 * 1024;

// what + " \"" + path + "\": " + strerror(err).
std::string FileErrorText(const char* what, const std::string& path, int err);
// what + " \"" + path + "\": " + reason.
std::string FileErrorText(const char* what, const std::string& path, const std::string& reason);

// What a file of this type is, for messages: "a folder", "a named pipe (FIFO)", "a character device",
// "a block device", "a socket", "a regular file", "a symbolic link".
std::string KindOf(mode_t mode);
// The reason given when a file is not a regular one: strerror(EISDIR) for a folder, else
// "<kind>, not a regular file" (e.g. "a named pipe (FIFO), not a regular file").
std::string NotRegularReason(mode_t mode);

// Opens `path` for reading without blocking (a FIFO with no writer does not stall the open), accepts only a
// regular file of at most `maxSize` bytes that is not one of the kernel's (IsUnderProcOrSys, looked at before
// the file is opened), and returns the descriptor in blocking mode, close-on-exec. Throws EFileError
// "Cannot open \"<path>\": <reason>"; a missing file gives errno ENOENT's text and `*missing` (when given)
// is set instead of throwing.
int OpenInputFile(const std::string& path, std::uint64_t maxSize = kMaxInputFileSize,
                  bool* missing = nullptr);

// Reads a whole input file (OpenInputFile's checks); a file that grows past `maxSize` while it is read is
// refused too. Throws EFileError.
std::string ReadInputFile(const std::string& path, std::uint64_t maxSize = kMaxInputFileSize,
                          bool* missing = nullptr);

// Whether two input files hold the same first `maxBytes` bytes: each is opened as OpenInputFile opens it (a
// regular file that is none of the kernel's, never blocking on the open), whatever its size, and at most
// `maxBytes` bytes of each are read, so that a FIFO, a device node or a huge sparse file costs no more than
// that. They are the same when what was read of both is the same (length included): a file that is the
// start of the other differs from it. False when either cannot be opened or read. `checkStop`, when given,
// is called before every block is read and may throw to end the compare (the exception goes through).
bool SameInputBytes(const std::string& pathA, const std::string& pathB, std::uint64_t maxBytes,
                    const std::function<void()>& checkStop = {});

// The first line (up to LF, without a CR before it, at most `maxBytes` bytes) of a regular file; "" when the
// file is missing, empty, not a regular file or unreadable. Never blocks.
std::string FirstLineOf(const std::string& path, std::size_t maxBytes = 256);

// The path that writing to `path` reaches: symbolic links are followed (also a dangling one, to the file it
// names), up to 40 of them; relative link texts are taken against the link's folder. A path that is no link
// is returned as it is. Throws EFileError (ELOOP) on a loop, and "Cannot follow the link \"<link>\": ..." for
// a link in a world-writable sticky folder (/tmp) that belongs neither to the caller nor to the folder's
// owner (the kernel's protected_symlinks rule, whatever the system's setting).
std::string ResolveLinks(const std::string& path);

// True when both paths exist and are the same file (device and inode).
bool SameFile(const std::string& a, const std::string& b);

// True when `path` (its links followed; for a file that does not exist yet, its folder) lies on the kernel's
// proc or sys file system: such a "file" is no operator's file (its size says nothing, a read may block
// for ever, a write changes the kernel), whatever name or link leads there.
bool IsUnderProcOrSys(const std::string& path);
// The reason given for such a path: "a file of the kernel's /proc or /sys, not an operator's file".
std::string ProcOrSysReason();

// How OpenWriteFile leaves what the file held.
enum class TWriteOpen {
    Append,   // written after its end (a report)
    Truncate, // emptied once it has passed every check (a trace started afresh)
};

// The one opener of a file that the tool writes in place (a report, a traffic trace; a file that is
// replaced whole goes through TReplaceFile): refused before anything is opened when it lies under /proc or
// /sys (IsUnderProcOrSys: opening a kernel file, let alone truncating it, has effects of its own); its
// links followed as ResolveLinks follows them (a stranger's link in a sticky folder is not); opened without
// blocking (a FIFO without a reader does not stall it), created `createMode` less the umask when missing;
// only a regular file of at most `maxSize` bytes is kept open. Returns the descriptor in blocking mode,
// close-on-exec. Throws EFileError "Cannot open \"<path>\": <reason>".
int OpenWriteFile(const std::string& path, TWriteOpen how, std::uint64_t maxSize = UINT64_MAX,
                  mode_t createMode = 0666);

// OpenWriteFile for appending, created 0666 less the umask.
int OpenAppendFile(const std::string& path, std::uint64_t maxSize);

// Where a file that a command writes (`noun`: "trace", "report") may go: `path` must be a regular file or not
// exist yet, not under /proc or /sys (looked at before anything is read of it), and must be none of the
// files in `inUse` (what the command
// reads or writes) nor an existing file whose first line is one of `refusedHeaders` (a device map or an
// image). Returns "" when it may be written there, else the reason, e.g.
//   Cannot write the report to "/x/golden.bin": the command reads or writes that file
std::string WriteTargetProblem(const std::string& noun, const std::string& path,
                               const std::vector<std::string>& inUse,
                               const std::vector<std::string>& refusedHeaders);

// Where a traffic trace may go: `path` must be a regular file or not exist yet, and must be none of the files
// in `inUse` (what the command reads or writes: its image, map, output, serial.ini, the port) nor an existing
// file whose first line is one of `refusedHeaders` (a device map or an image). Returns "" when the trace may
// be written there, else the reason, e.g.
//   Cannot write the trace to "/x/golden.bin": the command reads or writes that file
std::string TraceTargetProblem(const std::string& path, const std::vector<std::string>& inUse,
                               const std::vector<std::string>& refusedHeaders);

} // namespace fileio
