#pragma once
// The report of `vantrel-cli batch`: JSON Lines, one record per unit, only ever appended.

#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

namespace cli {

// The units (their "unit" texts) that records of `path` report "ok"; none when the file does not exist. A
// line that is no JSON object (a record cut short by a power cut) is passed over. Throws EFileError, also for
// a path that is no regular file.
std::set<std::string> ReadOkUnits(const std::string& path);

// Appends records to the report, each written whole with one write and synced to disk (fsync) before Append
// returns; Append may be called from several threads. A file whose last record lost its line end (a power
// cut) gets one first, so the next record stands on its own line; no byte of the file is changed.
class TReportWriter {
public:
    // Opens (creates) `path` for appending. Throws EFileError.
    explicit TReportWriter(const std::string& path);
    ~TReportWriter();
    TReportWriter(const TReportWriter&) = delete;
    TReportWriter& operator=(const TReportWriter&) = delete;

    // One line of JSON (bytes that are no UTF-8 replaced). Throws EFileError when it could not be written
    // whole and synced.
    void Append(const nlohmann::ordered_json& record);

private:
    void Write(const std::string& bytes);

    std::string Path_;
    int Fd_ = -1;
    std::mutex Mutex_;
};

} // namespace cli
