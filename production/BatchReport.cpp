#include "BatchReport.h"

#include "fileio/FileIo.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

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

json ReportRecord(const std::string& text, const std::string& path, int number) {
    std::string line = text;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos)
        return json(json::value_t::discarded);
    json record = json::parse(line, nullptr, false);
    if (!record.is_object()) {
        if (line.front() == '{')
            return json(json::value_t::discarded); // a record cut short
        throw std::runtime_error("Cannot use \"" + path + "\" as the report: its line " +
                                 std::to_string(number) +
                                 " is no record (a report holds one JSON object per line)");
    }
    return record;
}

namespace {

// Takes one record into what ReadOkRecords gives.
void TakeOkRecord(const json& record, std::map<std::string, json>& ok, TReportFiles* latest) {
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
        const json record = ReportRecord(text.substr(begin, end - begin), path, ++number);
        begin = end + 1;
        if (!record.is_discarded())
            TakeOkRecord(record, ok, latest);
    }
    return ok;
}

void ForEachReportLine(int fd, const std::string& path,
                       const std::function<void(const std::string& line, int number)>& take) {
    std::string line;
    std::vector<char> chunk(1 << 20);
    off_t at = 0;
    int number = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, chunk.data(), chunk.size(), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw fileio::EFileError(fileio::FileErrorText("Cannot read", path, errno));
        if (n == 0)
            break;
        at += n;
        for (const char* p = chunk.data(); p < chunk.data() + n;) {
            const char* lf = static_cast<const char*>(
                std::memchr(p, '\n', static_cast<std::size_t>(chunk.data() + n - p)));
            const char* end = lf ? lf : chunk.data() + n;
            line.append(p, end);
            if (line.size() > kMaxRecordSize)
                throw std::runtime_error("Cannot use \"" + path + "\" as the report: its line " +
                                         std::to_string(number + 1) + " is longer than " +
                                         std::to_string(kMaxRecordSize / (1024 * 1024)) +
                                         " MiB, no record of a unit");
            if (!lf)
                break;
            take(line, ++number);
            line.clear();
            p = lf + 1;
        }
    }
    if (!line.empty())
        take(line, ++number);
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
    // A record cut short by a power cut gets its line end first.
    char last = '\n';
    if (::lseek(Fd_, 0, SEEK_END) > 0) {
        int in = -1;
        try {
            in = fileio::OpenInputFile(path, kMaxReportSize);
        } catch (...) {
            ::close(Fd_);
            Fd_ = -1;
            throw;
        }
        const off_t size = ::lseek(in, 0, SEEK_END);
        if (size > 0 && ::pread(in, &last, 1, size - 1) != 1)
            last = '\n';
        ::close(in);
    }
    if (last != '\n') {
        try {
            Write("\n");
        } catch (...) {
            ::close(Fd_);
            Fd_ = -1;
            throw;
        }
    }
}

void TReportWriter::ForEachLine(const std::function<void(const std::string& line, int number)>& take) const {
    // The writer's descriptor only appends: the lines are read through one of their own.
    const int in = fileio::OpenInputFile(Path_, kMaxReportSize);
    try {
        ForEachReportLine(in, Path_, take);
    } catch (...) {
        ::close(in);
        throw;
    }
    ::close(in);
}

std::map<std::string, json> TReportWriter::OkRecords(TReportFiles* latest) const {
    std::map<std::string, json> ok;
    ForEachLine([&](const std::string& line, int number) {
        if (const json record = ReportRecord(line, Path_, number); !record.is_discarded())
            TakeOkRecord(record, ok, latest);
    });
    return ok;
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
