#include "Lines.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace model {

std::string FileErrorText(const char* what, const std::string& path, int err) {
    return std::string(what) + " \"" + path + "\": " + std::strerror(err);
}

TLineReader::TLineReader(const std::string& path) : Path_(path) {
    File_ = std::fopen(path.c_str(), "rb");
    if (!File_)
        throw EFileError(FileErrorText("Cannot open", path, errno));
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
    for (;;) {
        int c = getc_unlocked(File_);
        if (c == EOF)
            break;
        any = true;
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return true;
        }
        line.push_back(static_cast<char>(c));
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

TLineWriter::TLineWriter(const std::string& path) : Path_(path) {
    // The temporary file lives in the target's folder so that the final rename stays on one file system. A
    // short hidden name of its own keeps within the file name length limit whatever the target is called.
    auto slash = path.rfind('/');
    std::string pattern =
        (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + ".vantrel-save-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        throw EFileError(FileErrorText("Cannot create", path, errno));
    TempPath_.assign(name.data());

    // mkstemp creates the file 0600; a replaced image keeps the mode of the old one, a new one gets the usual
    // 0666 less the umask.
    mode_t mode;
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);

    File_ = ::fdopen(fd, "wb");
    if (!File_) {
        int err = errno;
        ::close(fd);
        ::unlink(TempPath_.c_str());
        throw EFileError(FileErrorText("Cannot create", path, err));
    }
}

TLineWriter::~TLineWriter() {
    if (File_) {
        std::fclose(File_);
        File_ = nullptr;
    }
    if (!Committed_ && !TempPath_.empty())
        ::unlink(TempPath_.c_str());
}

void TLineWriter::WriteLine(const std::string& line) {
    if (!File_)
        throw EFileError("Cannot write \"" + Path_ + "\": the file is closed");
    if (std::fwrite(line.data(), 1, line.size(), File_) != line.size() ||
        std::fwrite("\r\n", 1, 2, File_) != 2)
        throw EFileError(FileErrorText("Cannot write", Path_, errno ? errno : EIO));
}

void TLineWriter::Commit() {
    if (!File_)
        throw EFileError("Cannot write \"" + Path_ + "\": the file is closed");
    std::FILE* f = File_;
    File_ = nullptr;
    if (std::fflush(f) != 0 || std::ferror(f)) {
        int err = errno ? errno : EIO;
        std::fclose(f);
        throw EFileError(FileErrorText("Cannot write", Path_, err));
    }
    if (::fsync(::fileno(f)) != 0) {
        int err = errno;
        std::fclose(f);
        throw EFileError(FileErrorText("Cannot write", Path_, err));
    }
    if (std::fclose(f) != 0)
        throw EFileError(FileErrorText("Cannot write", Path_, errno));
    if (std::rename(TempPath_.c_str(), Path_.c_str()) != 0)
        throw EFileError(FileErrorText("Cannot replace", Path_, errno));
    Committed_ = true;

    // Make the rename itself durable; a folder that cannot be synced does not undo a completed save.
    std::string dir = Path_.substr(0, Path_.rfind('/') == std::string::npos ? 0 : Path_.rfind('/') + 1);
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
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
