#pragma once
// The report of `vantrel-cli batch`: JSON Lines, one record per unit, only ever appended, held by one run at
// a time.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace production {

// The largest record (one line) a report may hold: far above any unit's (a record is about 2 KiB). A report
// itself is read as a stream of records, so a line's records of years (past 256 MiB) are taken up as well;
// kMaxReportSize only keeps a file that is plainly no report out.
inline constexpr std::uint64_t kMaxRecordSize = 16ull * 1024 * 1024;
inline constexpr std::uint64_t kMaxReportSize = 1ull << 40;

// Each line of the report open at `fd`, from its start (read with pread: the descriptor's offset is left as
// it is), without its line end (LF, and a CR before it), with its number from 1. A line longer than
// kMaxRecordSize is no record: std::runtime_error names `path` and the line. Throws fileio::EFileError when
// the file cannot be read.
void ForEachReportLine(int fd, const std::string& path,
                       const std::function<void(const std::string& line, int number)>& take);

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
// One line of a report as ReadOkRecords takes it: the record, or a discarded value for a blank line or a
// record cut short. Throws std::runtime_error (naming `path` and the line) for a line that is no record.
nlohmann::ordered_json ReportRecord(const std::string& line, const std::string& path, int number);

// A record as the report holds it: one line of JSON without its line end, bytes that are no UTF-8 replaced.
std::string RecordLine(const nlohmann::ordered_json& record);

// Holds the report for the run and appends records to it, each written whole with one write and synced to
// disk (fsync) before Append returns; Append may be called from several threads. A file whose last record
// lost its line end (a power cut) gets one first, so the next record stands on its own line; no byte of the
// file is changed.
class TReportWriter {
public:
    // Opens (creates) `path` for appending through fileio (a regular file of at most kMaxReportSize bytes,
    // not under /proc or /sys, opened without blocking) and takes an exclusive lock on it that lasts as long
    // as the writer (flock, not waiting: EReportBusy when another run has it).
    // Throws EFileError, EReportBusy.
    explicit TReportWriter(const std::string& path);
    ~TReportWriter();
    TReportWriter(const TReportWriter&) = delete;
    TReportWriter& operator=(const TReportWriter&) = delete;

    // The report's lines as ForEachReportLine gives them; the last "ok" record of each unit.
    void ForEachLine(const std::function<void(const std::string& line, int number)>& take) const;
    std::map<std::string, nlohmann::ordered_json> OkRecords(TReportFiles* latest = nullptr) const;

    // RecordLine(record) and a line feed. Throws EFileError when it could not be written
    // whole and synced; the file is then cut back to where it was, so no torn record stays behind.
    void Append(const nlohmann::ordered_json& record);

private:
    void Write(const std::string& bytes);

    std::string Path_;
    int Fd_ = -1;
    std::mutex Mutex_;
};

} // namespace production
