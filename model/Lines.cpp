#include "Lines.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace model {

std::string OutOfMemoryText(const std::string& path) {
    return "Out of memory while reading \"" + path + "\"";
}

TLineReader::TLineReader(const std::string& path) : Path_(path) {
    const int fd = fileio::OpenInputFile(path);
    File_ = ::fdopen(fd, "rb");
    if (!File_) {
        const int err = errno;
        ::close(fd);
        throw EFileError(FileErrorText("Cannot open", path, err));
    }
}

TLineReader::~TLineReader() {
    Close();
}

void TLineReader::Close() {
    if (File_) {
        std::fclose(File_);
        File_ = nullptr;
    }
}

bool TLineReader::ReadLine(std::string& line) {
    line.clear();
    if (!File_)
        return false;
    bool any = false;
    try {
        for (;;) {
            int c = getc_unlocked(File_);
            if (c == EOF)
                break;
            any = true;
            // A file that grows while it is read (it was within the bound at the open) stops at the bound
            // too.
            if (++Read_ > fileio::kMaxInputFileSize)
                throw EFileError(FileErrorText("Cannot read", Path_,
                                               std::string(std::strerror(EFBIG)) + " (it grew past " +
                                                   std::to_string(fileio::kMaxInputFileSize >> 20) +
                                                   " MiB while it was read)"));
            if (c == '\n') {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                return true;
            }
            line.push_back(static_cast<char>(c));
        }
    } catch (const std::bad_alloc&) {
        throw EFileError(OutOfMemoryText(Path_));
    }
    if (std::ferror(File_))
        throw EFileError(FileErrorText("Cannot read", Path_, errno ? errno : EIO));
    // A last line without its LF; its CR, if any, stays part of it.
    return any;
}

bool TLineReader::AtEnd() {
    if (!File_)
        return true;
    int c = getc_unlocked(File_);
    if (c == EOF) {
        if (std::ferror(File_))
            throw EFileError(FileErrorText("Cannot read", Path_, errno ? errno : EIO));
        return true;
    }
    ungetc(c, File_);
    return false;
}

TLineWriter::TLineWriter(const std::string& path, fileio::TReplaceMode mode)
    : File_(std::make_unique<fileio::TReplaceFile>(path, mode)) {}

TLineWriter::~TLineWriter() = default;

void TLineWriter::WriteLine(const std::string& line) {
    File_->Write(line);
    File_->Write("\r\n", 2);
}

void TLineWriter::Commit() {
    File_->Commit();
}

std::string FileNameOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + ext;
    return path.substr(0, dot) + ext;
}

} // namespace model
