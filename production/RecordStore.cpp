#include "RecordStore.h"

#include "fileio/FileIo.h"

#include <algorithm>
#include <filesystem>
#include <unistd.h>

namespace production {

using json = nlohmann::ordered_json;

namespace {

// The JSON Lines report: one station's, held by its run alone.
class TReportFile : public TRecordStore {
public:
    explicit TReportFile(const std::string& path) : Path_(path), Writer_(path) {}

    std::string Name() const override { return Path_; }
    bool Shared() const override { return false; }
    std::map<std::string, json> OkRecords(TReportFiles* latest) override { return Writer_.OkRecords(latest); }
    std::vector<std::string> SetupProblems(const TLotSetup&, bool) override { return {}; }
    TClaim Claim(const std::string&, const std::vector<TCounter>&) override { return {}; }
    void Release(const std::string&) override {}
    void Record(const json& record) override { Writer_.Append(record); }

private:
    std::string Path_;
    TReportWriter Writer_;
};

std::string Text(const json& record, const char* field) {
    return record.contains(field) && record[field].is_string() ? record[field].get<std::string>()
                                                               : std::string();
}

} // namespace

bool IsDatabaseUri(const std::string& report) {
    return report.rfind("postgresql://", 0) == 0 || report.rfind("postgres://", 0) == 0;
}

std::string MaskedUri(const std::string& uri) {
    std::string shown = uri;
    const std::size_t scheme = shown.find("://");
    if (scheme != std::string::npos) {
        const std::size_t begin = scheme + 3;
        const std::size_t end = shown.find_first_of("/?", begin);
        const std::size_t at = shown.rfind('@', end == std::string::npos ? std::string::npos : end);
        if (at != std::string::npos && at >= begin) {
            const std::size_t colon = shown.find(':', begin);
            if (colon != std::string::npos && colon < at)
                shown.replace(colon + 1, at - colon - 1, "***");
        }
    }
    // A password among the parameters ("?password=...", "&password=...").
    for (std::size_t at = shown.find("password="); at != std::string::npos;
         at = shown.find("password=", at + 1)) {
        if (at == 0 || (shown[at - 1] != '?' && shown[at - 1] != '&'))
            continue;
        const std::size_t begin = at + 9;
        const std::size_t end = shown.find('&', begin);
        shown.replace(begin, (end == std::string::npos ? shown.size() : end) - begin, "***");
    }
    return shown;
}

std::string LotOf(const TRunSetup& options) {
    if (!options.Lot.empty())
        return options.Lot;
    return std::filesystem::path(options.Plan.empty() ? options.Image : options.Plan).filename().string();
}

std::unique_ptr<TRecordStore> OpenReportFile(const std::string& path) {
    return std::make_unique<TReportFile>(path);
}

std::vector<TUnitRow> ReportUnits(const std::string& path) {
    // The latest record of each unit; a record cut short or blank is passed over as ReadOkRecords passes it
    // over. Read as a stream: a report of years is far larger than its units' latest records.
    std::map<std::string, std::size_t> at;
    std::vector<TUnitRow> rows;
    const int fd = fileio::OpenInputFile(path, kMaxReportSize);
    try {
        ForEachReportLine(fd, path, [&](const std::string& line, int number) {
            const json record = ReportRecord(line, path, number);
            if (record.is_discarded() || !record.contains("unit") || !record["unit"].is_string())
                return;
            TUnitRow row;
            row.Unit = record["unit"].get<std::string>();
            row.State = Text(record, "result");
            row.Station = Text(record, "station");
            row.Operator = Text(record, "operator");
            row.Time = Text(record, "time");
            if (record.contains("values") && record["values"].is_array())
                row.Values = record["values"];
            const auto [it, added] = at.emplace(row.Unit, rows.size());
            if (added)
                rows.push_back(std::move(row));
            else
                rows[it->second] = std::move(row);
        });
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    // Newest first; records of one time keep the file's order, the later first.
    std::vector<TUnitRow> newest;
    newest.reserve(rows.size());
    std::vector<std::size_t> order(rows.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&rows](std::size_t a, std::size_t b) {
        return rows[a].Time != rows[b].Time ? rows[a].Time > rows[b].Time : a > b;
    });
    for (const std::size_t k : order)
        newest.push_back(std::move(rows[k]));
    return newest;
}

} // namespace production
