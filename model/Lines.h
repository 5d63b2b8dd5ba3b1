#pragma once
// The one line reader and line writer behind maps, value tables and images.
//
// A line ends at LF; a CR right before the LF is not part of the line; the last line may lack its LF. Lines
// are written with CR LF. Bytes pass through unchanged. Errors are thrown as EFileError, whose message
// carries the path and the system's text, for example: Cannot open "/x/Device/unit.map": No such file or
// directory

#include "fileio/FileIo.h"
#include "fileio/ReplaceFile.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace model {

using fileio::EFileError;

// Opens through fileio::OpenInputFile: a FIFO, a device node or a folder is refused at once, and so is a file
// larger than fileio::kMaxInputFileSize.
class TLineReader {
public:
    explicit TLineReader(const std::string& path); // throws EFileError
    ~TLineReader();
    TLineReader(const TLineReader&) = delete;
    TLineReader& operator=(const TLineReader&) = delete;

    // Reads the next line into `line`; at the end of the file `line` becomes empty. Returns false only when
    // there was no line left to read.
    bool ReadLine(std::string& line);
    // True when nothing is left to read: right after the file's last line has been read (whether or not it
    // ends in LF), and at once for an empty file; as a text file's end-of-file test after a line read.
    bool AtEnd();
    void Close();
    const std::string& Path() const { return Path_; }

private:
    std::string Path_;
    std::FILE* File_ = nullptr;
    std::uint64_t Read_ = 0; // bytes read so far
};

// Writes a file by lines through fileio::TReplaceFile: a temporary file in the target's folder that Commit()
// flushes, fsyncs and renames over `path`, so a failed write never destroys an existing file. A symbolic link
// is resolved first; a target that is not a regular file, or is read-only, is refused. A replaced file keeps
// its permission bits; a new one gets 0666 less the umask. Destroying an uncommitted writer removes the
// temporary file. Errors: EFileError "Cannot create", "Cannot write" or "Cannot replace" followed by the
// quoted `path`, ": " and the system's text.
class TLineWriter {
public:
    explicit TLineWriter(const std::string& path, fileio::TReplaceMode mode = fileio::TReplaceMode::Replace);
    ~TLineWriter();
    TLineWriter(const TLineWriter&) = delete;
    TLineWriter& operator=(const TLineWriter&) = delete;

    // The file that will be replaced (links resolved) and whether it exists already.
    const std::string& Target() const { return File_->Target(); }
    bool Replaces() const { return File_->Replaces(); }

    void WriteLine(const std::string& line); // appends line + CR LF
    void Commit();                           // flush, fsync, rename; throws EFileError
    // fileio::TReplaceMode::New: the first free name of path, nextPath(2), ... (TReplaceFile::CommitNew).
    std::string CommitNew(const std::function<std::string(int n)>& nextPath) {
        return File_->CommitNew(nextPath);
    }

private:
    std::unique_ptr<fileio::TReplaceFile> File_;
};

// The text after the last '/' (the whole text when there is none).
std::string FileNameOf(const std::string& path);
// The one form of a file error: what + " \"" + path + "\": " + strerror(err), e.g.
// Cannot open "/x/Device/unit.map": No such file or directory
using fileio::FileErrorText;
// "Out of memory while reading \"<path>\"": what a reader throws (as EFileError) instead of std::bad_alloc.
std::string OutOfMemoryText(const std::string& path);
// The path with its extension (from the last '.' after the last '/') replaced by `ext`, e.g. ".def".
std::string ChangeFileExt(const std::string& path, const std::string& ext);

} // namespace model
