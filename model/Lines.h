#pragma once
// The one line reader and line writer behind maps, value tables and images.
//
// A line ends at LF; a CR right before the LF is not part of the line; the last line may lack its LF. Lines
// are written with CR LF. Bytes pass through unchanged. Errors are thrown as EFileError, whose message
// carries the path and the system's text, for example: Cannot open "/x/Device/unit.map": No such file or
// directory

#include <cstdio>
#include <stdexcept>
#include <string>

namespace model {

class EFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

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
};

// Writes a file by lines into a temporary file (".vantrel-save-" and six random characters) in the same
// folder; Commit() flushes, fsyncs and renames it over `path`, so a failed write never destroys an existing
// file. A replaced file keeps its permission bits; a new one gets 0666 less the umask. Destroying an
// uncommitted writer removes the temporary file. Errors: EFileError "Cannot create", "Cannot write" or
// "Cannot replace" followed by the quoted `path`, ": " and the system's text.
class TLineWriter {
public:
    explicit TLineWriter(const std::string& path); // throws EFileError
    ~TLineWriter();
    TLineWriter(const TLineWriter&) = delete;
    TLineWriter& operator=(const TLineWriter&) = delete;

    void WriteLine(const std::string& line); // appends line + CR LF
    void Commit();                           // flush, fsync, rename; throws EFileError

private:
    std::string Path_;
    std::string TempPath_;
    std::FILE* File_ = nullptr;
    bool Committed_ = false;
};

// The text after the last '/' (the whole text when there is none).
std::string FileNameOf(const std::string& path);
// The one form of a file error: what + " \"" + path + "\": " + strerror(err), e.g.
// Cannot open "/x/Device/unit.map": No such file or directory
std::string FileErrorText(const char* what, const std::string& path, int err);
// The path with its extension (from the last '.' after the last '/') replaced by `ext`, e.g. ".def".
std::string ChangeFileExt(const std::string& path, const std::string& ext);

} // namespace model
