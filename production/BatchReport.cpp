#include "BatchReport.h"

#include "fileio/FileIo.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace production {

using json = nlohmann::ordered_json;

namespace {

// The PID that holds a flock on the file of `fd`, from the kernel's lock list; 0 when it cannot be told.
long FlockHolder(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return 0;
    const int in = ::open("/proc/locks", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        return 0;
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = ::read(in, chunk, sizeof chunk)) > 0 && text.size() < (1u << 20);)
        text.append(chunk, static_cast<std::size_t>(n));
    ::close(in);
    char id[64];
    std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // "1: FLOCK  ADVISORY  WRITE 12345 08:01:131090 0 EOF"
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, where;
        fields >> number >> kind;
        if (kind == "->")
            fields >> kind; // a waiter
        fields >> mode >> access >> pid >> where;
        if (kind == "FLOCK" && where == id && pid.find_first_not_of("0123456789") == std::string::npos &&
            !pid.empty() && pid.size() < 10) {
            const long holder = std::stol(pid);
            if (holder != ::getpid())
                return holder;
        }
    }
    return 0;
}

} // namespace

std::map<std::string, json> ReadOkRecords(const std::string& text, const std::string& path,
                                          TReportFiles* latest) {
    std::map<std::string, json> ok;
    std::size_t begin = 0;
    int number = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(begin, end - begin);
        begin = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos)
            continue;
        const json record = json::parse(line, nullptr, false);
        if (!record.is_object()) {
            if (line.front() == '{')
                continue; // a record cut short
            throw std::runtime_error("Cannot use \"" + path + "\" as the report: its line " +
                                     std::to_string(number) +
                                     " is no record (a report holds one JSON object per line)");
        }
        if (latest) {
            const auto take = [&record](const char* digest, const char* file, std::string& digestTo,
                                        std::string& fileTo) {
                if (!record.contains(digest) || !record[digest].is_string())
                    return;
                digestTo = record[digest].get<std::string>();
                fileTo = record.contains(file) && record[file].is_string() ? record[file].get<std::string>()
                                                                           : std::string();
            };
            take("imageSha256", "image", latest->ImageSha256, latest->Image);
            take("mapSha256", "map", latest->MapSha256, latest->Map);
        }
        if (record.contains("unit") && record["unit"].is_string() && record.contains("result") &&
            record["result"] == "ok")
            ok[record["unit"].get<std::string>()] = record;
    }
    return ok;
}

TReportWriter::TReportWriter(const std::string& path) : Path_(path) {
    Fd_ = fileio::OpenAppendFile(path, kMaxReportSize);
    if (::flock(Fd_, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        const long holder = err == EWOULDBLOCK ? FlockHolder(Fd_) : 0;
        ::close(Fd_);
        Fd_ = -1;
        if (err != EWOULDBLOCK)
            throw fileio::EFileError(fileio::FileErrorText("Cannot lock", path, err));
        throw EReportBusy("Cannot use \"" + path + "\" as the report: another batch run" +
                          (holder > 0 ? " (PID " + std::to_string(holder) + ")" : std::string()) +
                          " is writing it");
    }
    try {
        Contents_ = fileio::ReadInputFile(path, kMaxReportSize);
    } catch (...) {
        ::close(Fd_);
        Fd_ = -1;
        throw;
    }
    if (!Contents_.empty() && Contents_.back() != '\n') {
        try {
            Write("\n");
        } catch (...) {
            ::close(Fd_);
            Fd_ = -1;
            throw;
        }
    }
}

TReportWriter::~TReportWriter() {
    if (Fd_ >= 0)
        ::close(Fd_);
}

std::string RecordLine(const json& record) {
    return record.dump(-1, ' ', false, json::error_handler_t::replace);
}

void TReportWriter::Append(const json& record) {
    std::lock_guard lock(Mutex_);
    Write(RecordLine(record) + "\n");
}

void TReportWriter::Write(const std::string& bytes) {
    const off_t before = ::lseek(Fd_, 0, SEEK_END);
    const auto fail = [&](int err) {
        // What went out of a record that failed is cut off again: a later run must not find half of it.
        if (before >= 0)
            while (::ftruncate(Fd_, before) != 0 && errno == EINTR) {
            }
        throw fileio::EFileError(fileio::FileErrorText("Cannot write", Path_, err));
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(Fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(n < 0 ? errno : EIO);
        done += static_cast<std::size_t>(n);
    }
    while (::fsync(Fd_) != 0)
        if (errno != EINTR)
            fail(errno);
}

} // namespace production
