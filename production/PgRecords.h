#pragma once
// The records of a line of stations in one PostgreSQL database (libpq): each unit and each counter value
// handed out once, inside a transaction, to whichever station claims it first. The schema (below, and in the
// manual) is made on first use in the schema "vantrel"; every query is parameterised, so no unit name,
// operator, station or value ever becomes part of SQL.
//
//   vantrel.schema_version (version)                      the schema's version; a newer one is refused
//   vantrel.lots (lot, image, image_sha256, unit_count, map, map_sha256, edits, stale_after, created)
//   vantrel.units (lot, unit, state, station, operator, claim_id, claimed_at, heartbeat, finished_at,
//                  image_sha256, map_sha256, counts, values, record)
//   vantrel.counters (lot, name, next)                    the next count of each counting --set edit
//   vantrel.counter_values (lot, name, count, value, unit, claim_id, state)   given, ok or used
//   vantrel.records (id, lot, unit, result, station, operator, claim_id, time, record)   every record sent
//
// A unit's state: "claimed" (a station has it and tells it is alive every quarter of the lot's stale_after,
// at most every 20 s), "ok", "failed", "cancelled", or "released" (claimed and given back untouched: it
// keeps its counts for the next claim). A claim whose station has been silent for the lot's stale_after
// (2 minutes unless the lot's row says otherwise) may be taken over; the counts it was given are then
// "used", as are those of a failed or cancelled unit, and are never given again.

#include "RecordStore.h"
#include "model/AppFolders.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace production {

// The schema version this tool writes and reads.
inline constexpr int kRecordsSchemaVersion = 1;

struct TPgOpen {
    std::string Uri; // libpq's URI; the password from ~/.pgpass, PGPASSFILE or PGPASSWORD as libpq reads them
    std::string Lot;
    std::string Station;
    std::string Operator;
    // Where records that could not be sent are kept until a run with the same database sends them.
    std::string SpoolFolder;
    std::function<void(const std::string&)> Tell; // the spool's lines for the log
};

// Connects, makes the schema when it is missing, and sends first what an earlier run with this database kept
// in the spool. Throws ERecordsRefused (the database cannot be reached, naming host and reason; its schema is
// newer; the spool cannot be sent).
std::unique_ptr<TRecordStore> OpenPgRecords(const TPgOpen& open);

// The folder of the records kept while the database could not be reached: "spool" beside the operator's
// maps and images.
std::string SpoolFolderOf(const model::TAppFolders& folders);

// The units of `lot` (every lot's when empty), newest first, each with its lot; none when the database has
// no records yet (it is not changed). Throws ERecordsRefused as OpenPgRecords does.
struct TLotUnit {
    std::string Lot;
    TUnitRow Row;
};
std::vector<TLotUnit> PgLotUnits(const std::string& uri, const std::string& lot);

} // namespace production
