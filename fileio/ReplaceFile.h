#pragma once
// The one routine that replaces a file (an image on Save, serial.ini on close, the simulated device's state
// file): the new bytes go to a hidden temporary file beside the target, which is flushed, fsynced and renamed
// over the target, and the folder is fsynced; a failure at any point leaves the old file as it was.
//
// - A symbolic link is resolved first: the file it points to is replaced and the link stays a link.
// - The target must be a regular file or not exist: a folder, FIFO, device node or socket is refused, and so
//   is a read-only file (also for root, whom the permission bits do not stop).
// - A replaced file keeps its permission bits; a new one is created 0666 and the kernel applies the umask.
// - The temporary file is ".vantrel-save-" + 8 hex digits naming the target + "-" + 6 random characters. It
//   is removed when the writer is destroyed uncommitted and on SIGINT, SIGTERM or SIGHUP during the write
//   (the signal then ends the process as it would have). A leftover of a process that was killed outright is
//   removed by the next replacement of the same target, when it is older than the current process.
//
// Errors: EFileError "Cannot create", "Cannot write" or "Cannot replace" + " \"" + path + "\": " + reason.

#include "fileio/FileIo.h"

#include <cstdio>
#include <functional>
#include <string>

namespace fileio {

// How TReplaceFile::Commit puts the file in place.
enum class TReplaceMode {
    Replace, // over the target (links resolved), as described above
    // Never over anything: the file is a new one, and `path` is taken as it stands (a symbolic link or any
    // other file already at that name counts as taken, see CommitNew). The new file is read-only (0444 less
    // the umask), so that a later save cannot replace it by mistake; removing it still works.
    New,
};

class TReplaceFile {
public:
    // Checks the target and creates the temporary file. Throws EFileError.
    explicit TReplaceFile(const std::string& path, TReplaceMode mode = TReplaceMode::Replace);
    ~TReplaceFile();
    TReplaceFile(const TReplaceFile&) = delete;
    TReplaceFile& operator=(const TReplaceFile&) = delete;

    // The path as given (used in messages) and the file that will be replaced (links resolved).
    const std::string& Path() const { return Path_; }
    const std::string& Target() const { return Target_; }
    // True when the target exists already.
    bool Replaces() const { return Replaces_; }

    void Write(const void* data, std::size_t size); // throws EFileError
    void Write(const std::string& text) { Write(text.data(), text.size()); }
    // Flush, fsync, rename over the target, fsync the folder. Throws EFileError; the old file is then intact.
    // In TReplaceMode::New: CommitNew with no other name to try.
    void Commit();
    // TReplaceMode::New only: flush and fsync, then rename the file to the first name that is free of
    // Path(), nextPath(2), nextPath(3), ... (at most `tries` names), each rename refusing an existing name
    // atomically, so that two writers never take the same name and nothing is ever replaced; fsync the
    // folder. Every name must be in the folder of Path(). Returns the name taken (Path() afterwards).
    // Throws EFileError ("Cannot create" + the last name tried when every one was taken).
    std::string CommitNew(const std::function<std::string(int n)>& nextPath, int tries = 1000);

private:
    void Discard();
    // Flush, fsync and close the temporary file.
    void Finish();
    void SyncFolder() const;

    std::string Path_;
    std::string Target_;
    std::string TempPath_;
    std::FILE* File_ = nullptr;
    int Slot_ = -1;
    bool Replaces_ = false;
    bool Committed_ = false;
    TReplaceMode Mode_ = TReplaceMode::Replace;
};

// The checks TReplaceFile makes before it writes anything, for a caller that wants to know early (before a
// long read from the device): `path` resolved through its links must be a regular file that may be written,
// or not exist. Returns the resolved target; throws EFileError as TReplaceFile does. `*exists` tells whether
// the target is there.
std::string CheckReplaceable(const std::string& path, bool* exists = nullptr);

// Replaces the file at `path` with `text` through a TReplaceFile.
void ReplaceFileWith(const std::string& path, const std::string& text);

} // namespace fileio
