#pragma once
// The report of `vantrel-cli batch`: JSON Lines, one record per unit, only ever appended, held by one run at
// a time.

#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace production {

// The largest report a run takes up: far above a line's records of years (a record is about 2 KiB).
inline constexpr std::uint64_t kMaxReportSize = 256ull * 1024 * 1024;

// Another run holds the report. what() names the file and, where it can be known, the holder's PID.
class EReportBusy : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The last "ok" record of each unit in a report's text, by its "unit" text. Every line must be a JSON
// object, blank, or a record cut short (a line that starts with "{", as a power cut leaves it, is passed
// over); anything else means the file is no report, and std::runtime_error says which line. `path` is for
// the message.
// `latest`, when given, gets what the latest records name: the image and the map (path and SHA-256) of the
// last record that carries each digest; empty when no record does (records written before they were kept).
struct TReportFiles {
    std::string Image, ImageSha256;
    std::string Map, MapSha256;
};
std::map<std::string, nlohmann::ordered_json> ReadOkRecords(const std::string& text, const std::string& path,
                                                            TReportFiles* latest = nullptr);

// A record as the report holds it: one line of JSON without its line end, bytes that are no UTF-8 replaced.
std::string RecordLine(const nlohmann::ordered_json& record);

// Holds the report for the run and appends records to it, each written whole with one write and synced to
// disk (fsync) before Append returns; Append may be called from several threads. A file whose last record
// lost its line end (a power cut) gets one first, so the next record stands on its own line; no byte of the
// file is changed.
class TReportWriter {
public:
    // Opens (creates) `path` for appending through fileio (a regular file of at most kMaxReportSize bytes,
    // not under /proc or /sys, opened without blocking), takes an exclusive lock on it that lasts as long as
    // the writer (flock, not waiting: EReportBusy when another run has it) and reads what it holds.
    // Throws EFileError, EReportBusy.
    explicit TReportWriter(const std::string& path);
    ~TReportWriter();
    TReportWriter(const TReportWriter&) = delete;
    TReportWriter& operator=(const TReportWriter&) = delete;

    // The report's bytes as they were when the lock was taken.
    const std::string& Contents() const { return Contents_; }

    // RecordLine(record) and a line feed. Throws EFileError when it could not be written
    // whole and synced; the file is then cut back to where it was, so no torn record stays behind.
    void Append(const nlohmann::ordered_json& record);

private:
    void Write(const std::string& bytes);

    std::string Path_;
    int Fd_ = -1;
    std::string Contents_;
    std::mutex Mutex_;
};

} // namespace production
