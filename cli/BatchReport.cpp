#include "BatchReport.h"

#include "BatchPlan.h"
#include "model/Lines.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

std::set<std::string> ReadOkUnits(const std::string& path) {
    std::set<std::string> ok;
    std::error_code error;
    if (!fs::exists(path, error))
        return ok;
    // A device or a pipe is no report to resume from (and a device such as /dev/zero never ends).
    if (!fs::is_regular_file(path, error))
        throw model::EFileError("Cannot use \"" + path + "\" as the report: it is no regular file");
    std::istringstream in(ReadWholeFile(path));
    std::string line;
    while (std::getline(in, line)) {
        const json record = json::parse(line, nullptr, false);
        if (!record.is_object() || !record.contains("unit") || !record.contains("result"))
            continue;
        if (record["unit"].is_string() && record["result"] == "ok")
            ok.insert(record["unit"].get<std::string>());
    }
    return ok;
}

TReportWriter::TReportWriter(const std::string& path) : Path_(path) {
    Fd_ = ::open(fileio::ResolveLinks(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (Fd_ < 0)
        throw model::EFileError(model::FileErrorText("Cannot open", path, errno));
    struct stat st {};
    char last = '\n';
    if (::fstat(Fd_, &st) == 0 && st.st_size > 0) {
        const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (in >= 0) {
            if (::pread(in, &last, 1, st.st_size - 1) != 1)
                last = '\n';
            ::close(in);
        }
    }
    if (last != '\n')
        Write("\n");
}

TReportWriter::~TReportWriter() {
    if (Fd_ >= 0)
        ::close(Fd_);
}

void TReportWriter::Append(const json& record) {
    std::lock_guard lock(Mutex_);
    Write(record.dump(-1, ' ', false, json::error_handler_t::replace) + "\n");
}

void TReportWriter::Write(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(Fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw model::EFileError(model::FileErrorText("Cannot write", Path_, n < 0 ? errno : EIO));
        done += static_cast<std::size_t>(n);
    }
    while (::fsync(Fd_) != 0)
        if (errno != EINTR)
            throw model::EFileError(model::FileErrorText("Cannot write", Path_, errno));
}

} // namespace cli
