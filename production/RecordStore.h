#pragma once
// Where a run's records go: the one interface of the production engine over its two kinds of records, the
// JSON Lines report of one station (the embedded default, BatchReport.h) and a PostgreSQL database that the
// stations of a line share (PgRecords.h). The run asks the records which units are done, claims each unit
// before its first write (with the values its counters give it), and stores each unit's record.

#include "BatchPlan.h"
#include "BatchReport.h"

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace production {

// The records cannot be used at the start of a run (the database cannot be reached, its schema is newer than
// this tool's, ...): the run is refused before any device is touched. what() says why, with the host.
class ERecordsRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a lot was set up with: every station of the lot must program the same image (by its SHA-256 and its
// map's) with the same --set edits.
struct TLotSetup {
    std::string Image, ImageSha256;
    std::string Map, MapSha256;
    std::vector<TSetEdit> Edits; // --set, as given (a counting edit with its "+")
    long Count = 0;              // --count N: the lot's units in all; 0 with a plan
};

// A counting --set edit: the parameter and the text that counts ("VX2-000001+").
struct TCounter {
    std::string Name;
    std::string Text;
};

// The answer to a claim of one unit.
struct TClaim {
    enum class TKind {
        Claimed, // the unit is this run's until its record is stored (or it is released)
        Done,    // reported ok already: skipped
        Busy,    // another station has it (a live claim): skipped
        Lost,    // the records cannot be reached any more: the run takes no further units
    };
    TKind Kind = TKind::Claimed;
    // Claimed, per counter of the claim (in order): the count it gives this unit (CountedText's index), once
    // across every station of the lot. Empty when the records give no counts (the report: by plan row).
    std::vector<long> Counts;
    // Claimed from a station that stopped telling it is alive: that station's name, for the log.
    std::string TakenOverFrom;
};

class TRecordStore {
public:
    virtual ~TRecordStore() = default;

    // The records as the operator may see them: the report's path, or the database's URI with its password
    // masked and the lot.
    virtual std::string Name() const = 0;
    // Shared by several stations: units are claimed one by one (Claim), the lot's setup is checked by
    // SetupProblems, and the counters count in the records. Not shared (the report): the run alone decides,
    // from OkRecords, which units are done.
    virtual bool Shared() const = 0;

    // The last "ok" record of each unit, by its "unit" text; `latest`, when given, gets the image and map
    // that the latest records name (empty when none does).
    virtual std::map<std::string, nlohmann::ordered_json> OkRecords(TReportFiles* latest) = 0;

    // Shared records: how `setup` differs from the lot's (one line each; empty when it is the lot's or the
    // lot is new, which then takes it). With `redo` the lot takes `setup` instead and nothing is told.
    virtual std::vector<std::string> SetupProblems(const TLotSetup& setup, bool redo) = 0;

    // Claims `unit` for this run, in one transaction with the counts of `counters`. The report claims every
    // unit (the run has skipped its done ones) and gives no counts.
    virtual TClaim Claim(const std::string& unit, const std::vector<TCounter>& counters) = 0;
    // A claimed unit that was not touched (no unit answered): free again, with the counts it was given.
    virtual void Release(const std::string& unit) = 0;

    // Stores a unit's record (its "unit" and "result" fields say which and how). Throws std::runtime_error
    // when it was not stored; what() says where it is kept instead, if anywhere. Called from every jig's
    // thread.
    virtual void Record(const nlohmann::ordered_json& record) = 0;

    // Told once when the records could not be reached during the run: why, and where the records that
    // could not be sent are kept. Empty while they can.
    virtual std::string LostProblem() const { return {}; }
};

// Whether `report` names a database rather than a file: "postgresql://" or "postgres://".
bool IsDatabaseUri(const std::string& report);

// `uri` with its password (the user's part after ":" before "@", a "password=" parameter) shown as "***".
std::string MaskedUri(const std::string& uri);

// The lot a run works on: its Lot, else the plan's file name without its folder, else the image's.
std::string LotOf(const TRunSetup& setup);

// The JSON Lines report at `path` (full), held by this run (TReportWriter). Throws what TReportWriter throws.
std::unique_ptr<TRecordStore> OpenReportFile(const std::string& path);

// One unit of a lot as the records list it (newest first).
struct TUnitRow {
    std::string Unit;
    std::string State;   // "claimed", "ok", "failed", "cancelled" ("released": claimed, never touched)
    std::string Station; // empty when not known
    std::string Operator;
    std::string Time; // of its record, or of its claim (ISO 8601, UTC)
    nlohmann::ordered_json Values = nlohmann::ordered_json::array();
};

// Every unit of the report at `path` by its latest record, newest first, read as a stream
// (ForEachReportLine). Throws fileio::EFileError, and std::runtime_error for a file that is no report.
std::vector<TUnitRow> ReportUnits(const std::string& path);

} // namespace production
