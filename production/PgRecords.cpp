#include "PgRecords.h"

#include "BatchUnit.h"
#include "Digest.h"
#include "fileio/FileIo.h"
#include "model/AppFolders.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <libpq-fe.h>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace production {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// A query that failed: the server's message, and whether the connection is gone with it.
class EQuery : public std::runtime_error {
public:
    EQuery(const std::string& what, bool lost) : std::runtime_error(what), Lost(lost) {}
    bool Lost;
};

// libpq's messages end in a line feed and may hold more lines: one line for the log.
std::string OneLine(const char* message) {
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    for (std::size_t at; (at = text.find("\n")) != std::string::npos;)
        text.replace(at, 1, "; ");
    for (char& c : text)
        if (c == '\t')
            c = ' ';
    return text;
}

struct TResultFree {
    void operator()(PGresult* result) const { PQclear(result); }
};
using TResult = std::unique_ptr<PGresult, TResultFree>;

using TParams = std::vector<std::optional<std::string>>;

// One connection; not for two threads at once (the store holds its lock around every use).
class TConnection {
public:
    // Throws ERecordsRefused naming host and reason.
    explicit TConnection(const std::string& uri) {
        // Bounds on a line that goes quiet; the URI's own settings, processed after them, win. The records'
        // texts are UTF-8 whatever the database's encoding or the URI say.
        const char* keys[] = {"connect_timeout",  "keepalives",
                              "keepalives_idle",  "keepalives_interval",
                              "keepalives_count", "tcp_user_timeout",
                              "application_name", "dbname",
                              "client_encoding",  nullptr};
        const char* values[] = {"10", "1", "10", "5", "3", "30000", "vantrel", uri.c_str(), "UTF8", nullptr};
        Conn_ = PQconnectdbParams(keys, values, 1);
        if (!Conn_)
            throw ERecordsRefused("Cannot reach the records database " + MaskedUri(uri) + ": out of memory");
        PQsetNoticeProcessor(
            Conn_, [](void*, const char*) {}, nullptr);
        if (PQstatus(Conn_) != CONNECTION_OK) {
            const std::string reason = OneLine(PQerrorMessage(Conn_));
            const std::string host = Where();
            PQfinish(Conn_);
            Conn_ = nullptr;
            throw ERecordsRefused("Cannot reach the records database " + MaskedUri(uri) + " (" + host +
                                  "): " + reason);
        }
    }
    ~TConnection() {
        if (Conn_)
            PQfinish(Conn_);
    }
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;

    // Runs one statement with its parameters as text (never spliced into the SQL). Throws EQuery.
    TResult Exec(const char* sql, const TParams& params = {}) {
        std::vector<const char*> values;
        for (const auto& p : params)
            values.push_back(p ? p->c_str() : nullptr);
        TResult result(PQexecParams(Conn_, sql, static_cast<int>(values.size()), nullptr, values.data(),
                                    nullptr, nullptr, 0));
        const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            throw EQuery(OneLine(result ? PQresultErrorMessage(result.get()) : PQerrorMessage(Conn_)),
                         PQstatus(Conn_) != CONNECTION_OK);
        return result;
    }

    // Ends a transaction that failed; never throws.
    void Rollback() noexcept {
        if (PQstatus(Conn_) == CONNECTION_OK)
            TResult(PQexec(Conn_, "ROLLBACK"));
    }

    bool Alive() const { return PQstatus(Conn_) == CONNECTION_OK; }

private:
    // "host H, port P" as libpq took them from the URI and its defaults.
    std::string Where() const {
        std::string host, port;
        if (PQconninfoOption* options = PQconninfo(Conn_)) {
            for (PQconninfoOption* o = options; o->keyword; ++o) {
                if (!o->val)
                    continue;
                if (std::string(o->keyword) == "host" ||
                    (std::string(o->keyword) == "hostaddr" && host.empty()))
                    host = o->val;
                else if (std::string(o->keyword) == "port")
                    port = o->val;
            }
            PQconninfoFree(options);
        }
        if (host.empty())
            host = "the local socket";
        return "host " + host + (port.empty() ? std::string() : ", port " + port);
    }

    PGconn* Conn_ = nullptr;
};

std::string Value(const TResult& r, int row, int column) {
    return PQgetisnull(r.get(), row, column) ? std::string() : std::string(PQgetvalue(r.get(), row, column));
}

// A text for the database: valid UTF-8 as it stands, else Latin-1 (as the records hold every text).
std::string Utf8(const std::string& text) {
    return RecordText(text);
}

std::string JsonText(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string EditsText(const std::vector<TSetEdit>& edits) {
    json list = json::array();
    for (const TSetEdit& edit : edits)
        list.push_back({{"name", Utf8(edit.Name)}, {"text", Utf8(edit.Text)}});
    return JsonText(list);
}

std::string Describe(const json& edits) {
    std::string text;
    if (!edits.is_array() || edits.empty())
        return "none";
    for (const json& edit : edits) {
        if (!text.empty())
            text += ", ";
        text += edit.value("name", "") + "=" + edit.value("text", "");
    }
    return text;
}

const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS vantrel.lots ("
    " lot text PRIMARY KEY,"
    " image text NOT NULL, image_sha256 text NOT NULL,"
    " unit_count bigint,"
    " map text NOT NULL, map_sha256 text NOT NULL,"
    " edits json NOT NULL,"
    " stale_after interval NOT NULL DEFAULT interval '2 minutes',"
    " created timestamptz NOT NULL DEFAULT now())",
    "CREATE TABLE IF NOT EXISTS vantrel.units ("
    " lot text NOT NULL REFERENCES vantrel.lots (lot),"
    " unit text NOT NULL,"
    " state text NOT NULL CHECK (state IN ('released', 'claimed', 'ok', 'failed', 'cancelled')),"
    " station text, operator text, claim_id text,"
    " claimed_at timestamptz, heartbeat timestamptz, finished_at timestamptz,"
    " image_sha256 text, map_sha256 text,"
    " counts json, \"values\" json, record json,"
    " PRIMARY KEY (lot, unit))",
    "CREATE TABLE IF NOT EXISTS vantrel.counters ("
    " lot text NOT NULL REFERENCES vantrel.lots (lot),"
    " name text NOT NULL,"
    " next bigint NOT NULL DEFAULT 0,"
    " PRIMARY KEY (lot, name))",
    "CREATE TABLE IF NOT EXISTS vantrel.counter_values ("
    " lot text NOT NULL, name text NOT NULL, count bigint NOT NULL,"
    " value text NOT NULL, unit text NOT NULL, claim_id text NOT NULL,"
    " state text NOT NULL CHECK (state IN ('given', 'ok', 'used')),"
    " PRIMARY KEY (lot, name, count),"
    " FOREIGN KEY (lot, name) REFERENCES vantrel.counters (lot, name))",
    "CREATE TABLE IF NOT EXISTS vantrel.records ("
    " id bigserial PRIMARY KEY,"
    " lot text NOT NULL, unit text NOT NULL, result text NOT NULL,"
    " station text, operator text, claim_id text NOT NULL,"
    " time timestamptz NOT NULL,"
    " record json NOT NULL,"
    " UNIQUE (lot, unit, claim_id, time))",
};

// Makes the schema on first use, one station at a time; refuses one newer than this tool's.
void EnsureSchema(TConnection& db, const std::string& shown) {
    const auto version = [&db]() -> std::optional<int> {
        TResult r = db.Exec("SELECT to_regclass('vantrel.schema_version') IS NOT NULL");
        if (Value(r, 0, 0) != "t")
            return std::nullopt;
        r = db.Exec("SELECT max(version) FROM vantrel.schema_version");
        const std::string v = Value(r, 0, 0);
        return v.empty() ? std::nullopt : std::optional<int>(std::stoi(v));
    };
    const auto check = [&](std::optional<int> v) {
        if (v && *v > kRecordsSchemaVersion)
            throw ERecordsRefused(
                "The records database " + shown + " holds the records in a newer form (schema " +
                std::to_string(*v) + ") than this vantrel-cli knows (schema " +
                std::to_string(kRecordsSchemaVersion) + "); update vantrel-cli on this station");
    };
    std::optional<int> v = version();
    check(v);
    if (v)
        return;
    db.Exec("BEGIN");
    try {
        // One station makes it; the others wait here and then find it made.
        db.Exec("SELECT pg_advisory_xact_lock(1952543340)");
        db.Exec("CREATE SCHEMA IF NOT EXISTS vantrel");
        db.Exec("CREATE TABLE IF NOT EXISTS vantrel.schema_version (version integer NOT NULL)");
        v = version();
        check(v);
        if (!v) {
            for (const char* statement : kSchema)
                db.Exec(statement);
            db.Exec("INSERT INTO vantrel.schema_version (version) VALUES ($1)",
                    {std::to_string(kRecordsSchemaVersion)});
        }
        db.Exec("COMMIT");
    } catch (...) {
        db.Rollback();
        throw;
    }
}

// What a spool line holds: a record and the claim it belongs to.
struct TSent {
    std::string Lot, Unit, Claim, Station, Operator;
    json Record;
};

// Stores one record in one transaction (a record sent twice, from a spool, is stored once).
void SendRecord(TConnection& db, const TSent& s) {
    const std::string result = s.Record.value("result", "");
    const std::string time = s.Record.value("time", "");
    const std::string state =
        result == "ok" || result == "failed" || result == "cancelled" ? result : "failed";
    if (!s.Record.contains("unit")) {
        // A note of the run (the last hook's failure): a record of no unit.
        db.Exec("INSERT INTO vantrel.records (lot, unit, result, station, operator, claim_id, time, record)"
                " VALUES ($1, '', 'note', $2, $3, $4, coalesce($5::timestamptz, now()), $6::json)"
                " ON CONFLICT DO NOTHING",
                {s.Lot, s.Station, s.Operator.empty() ? std::nullopt : TParams::value_type(s.Operator),
                 s.Claim, time.empty() ? std::nullopt : TParams::value_type(time), JsonText(s.Record)});
        return;
    }
    db.Exec("BEGIN");
    try {
        db.Exec("INSERT INTO vantrel.records (lot, unit, result, station, operator, claim_id, time, record)"
                " VALUES ($1, $2, $3, $4, $5, $6, coalesce($7::timestamptz, now()), $8::json)"
                " ON CONFLICT DO NOTHING",
                {s.Lot, s.Unit, state, s.Station,
                 s.Operator.empty() ? std::nullopt : TParams::value_type(s.Operator), s.Claim,
                 time.empty() ? std::nullopt : TParams::value_type(time), JsonText(s.Record)});
        // A claim taken over meanwhile is another station's now; its ok is not undone by this record.
        db.Exec("UPDATE vantrel.units SET state = $3, station = $4, operator = $5, finished_at = "
                "coalesce($6::timestamptz, now()), heartbeat = NULL, image_sha256 = $7, map_sha256 = $8,"
                " \"values\" = $9::json, record = $10::json"
                " WHERE lot = $1 AND unit = $2 AND (claim_id = $11 OR ($3 = 'ok' AND state <> 'ok'))",
                {s.Lot, s.Unit, state, s.Station,
                 s.Operator.empty() ? std::nullopt : TParams::value_type(s.Operator),
                 time.empty() ? std::nullopt : TParams::value_type(time), s.Record.value("imageSha256", ""),
                 s.Record.value("mapSha256", ""),
                 JsonText(s.Record.contains("values") ? s.Record["values"] : json()), JsonText(s.Record),
                 s.Claim});
        db.Exec("UPDATE vantrel.counter_values SET state = $4 WHERE lot = $1 AND unit = $2 AND claim_id = $3",
                {s.Lot, s.Unit, s.Claim, state == "ok" ? "ok" : "used"});
        db.Exec("COMMIT");
    } catch (...) {
        db.Rollback();
        throw;
    }
}

std::string NewClaimId() {
    std::random_device random;
    char text[40];
    std::snprintf(text, sizeof text, "%08x%08x%08x%08x", random(), random(), random(), random());
    return text;
}

class TPgRecords : public TRecordStore {
public:
    TPgRecords(const TPgOpen& open)
        : Shown_(MaskedUri(open.Uri)), Lot_(Utf8(open.Lot)), Station_(Utf8(open.Station)),
          Operator_(Utf8(open.Operator)), Claim_(NewClaimId()), Tell_(open.Tell), Db_(open.Uri) {
        try {
            EnsureSchema(Db_, Shown_);
        } catch (const EQuery& e) {
            throw ERecordsRefused("The records database " + Shown_ + " cannot be used: " + e.what());
        }
        SpoolKey_ = "records-" + Sha256Hex(Shown_).substr(0, 16);
        SpoolFolder_ = open.SpoolFolder;
        SendSpool();
    }

    ~TPgRecords() override {
        {
            std::lock_guard lock(Mutex_);
            Stop_ = true;
        }
        Wake_.notify_all();
        if (Heartbeat_.joinable())
            Heartbeat_.join();
    }

    std::string Name() const override { return Shown_ + " (lot " + Lot_ + ")"; }
    bool Shared() const override { return true; }

    std::map<std::string, json> OkRecords(TReportFiles*) override {
        std::lock_guard lock(Mutex_);
        std::map<std::string, json> ok;
        try {
            TResult r =
                Db_.Exec("SELECT unit, record FROM vantrel.units WHERE lot = $1 AND state = 'ok'", {Lot_});
            for (int row = 0; row < PQntuples(r.get()); ++row) {
                json record = json::parse(Value(r, row, 1), nullptr, false);
                ok[Value(r, row, 0)] = record.is_discarded() ? json::object() : record;
            }
        } catch (const EQuery& e) {
            throw ERecordsRefused("The records of " + Name() + " cannot be read: " + e.what());
        }
        return ok;
    }

    std::vector<std::string> SetupProblems(const TLotSetup& setup, bool redo) override {
        std::lock_guard lock(Mutex_);
        std::vector<std::string> problems;
        const std::string edits = EditsText(setup.Edits);
        try {
            Db_.Exec("BEGIN");
            const TParams count =
                setup.Count > 0 ? TParams{std::to_string(setup.Count)} : TParams{std::nullopt};
            Db_.Exec("INSERT INTO vantrel.lots (lot, image, image_sha256, map, map_sha256, edits, unit_count)"
                     " VALUES ($1, $2, $3, $4, $5, $6::json, $7) ON CONFLICT DO NOTHING",
                     {Lot_, Utf8(setup.Image), setup.ImageSha256, Utf8(setup.Map), setup.MapSha256, edits,
                      count[0]});
            TResult r = Db_.Exec("SELECT image, image_sha256, map, map_sha256, edits::text,"
                                 " extract(epoch FROM stale_after), unit_count::text"
                                 " FROM vantrel.lots WHERE lot = $1 FOR UPDATE",
                                 {Lot_});
            const auto differs = [&](const char* what, const std::string& path, const std::string& digest,
                                     int pathColumn, int digestColumn) {
                if (Value(r, 0, digestColumn) != digest)
                    problems.push_back(std::string("the ") + what + " " + path + " (SHA-256 " + digest +
                                       ") is not the one the lot " + Lot_ + " was started with (" +
                                       Value(r, 0, pathColumn) + ", SHA-256 " + Value(r, 0, digestColumn) +
                                       ")");
            };
            differs("image", Utf8(setup.Image), setup.ImageSha256, 0, 1);
            differs("map", Utf8(setup.Map), setup.MapSha256, 2, 3);
            const json before = json::parse(Value(r, 0, 4), nullptr, false);
            if (json::parse(edits) != before)
                problems.push_back("the --set edits (" + Describe(json::parse(edits)) +
                                   ") are not the ones the lot " + Lot_ + " was started with (" +
                                   Describe(before) + ")");
            // With --count N the lot has N units in all, whichever station counts them.
            const auto countText = [](const std::string& n) {
                return n.empty() ? "no --count" : "--count " + n;
            };
            const std::string countNow = setup.Count > 0 ? std::to_string(setup.Count) : "";
            if (Value(r, 0, 6) != countNow)
                problems.push_back("the lot " + Lot_ + " was started with " + countText(Value(r, 0, 6)) +
                                   ", not " + countText(countNow));
            StaleSeconds_ = std::stod(Value(r, 0, 5));
            if (!problems.empty() && redo) {
                Db_.Exec("UPDATE vantrel.lots SET image = $2, image_sha256 = $3, map = $4, map_sha256 = $5,"
                         " edits = $6::json, unit_count = $7 WHERE lot = $1",
                         {Lot_, Utf8(setup.Image), setup.ImageSha256, Utf8(setup.Map), setup.MapSha256, edits,
                          count[0]});
                problems.clear();
            }
            Db_.Exec("COMMIT");
        } catch (const EQuery& e) {
            Db_.Rollback();
            throw ERecordsRefused("The lot of " + Name() + " cannot be read: " + e.what());
        }
        if (problems.empty() && !Heartbeat_.joinable())
            Heartbeat_ = std::thread([this] { Beat(); });
        return problems;
    }

    TClaim Claim(const std::string& unitName, const std::vector<TCounter>& counters) override {
        std::lock_guard lock(Mutex_);
        TClaim claim;
        if (!LostWhy_.empty()) {
            claim.Kind = TClaim::TKind::Lost;
            return claim;
        }
        const std::string unit = Utf8(unitName);
        try {
            Db_.Exec("BEGIN");
            Db_.Exec("INSERT INTO vantrel.units (lot, unit, state) VALUES ($1, $2, 'released') ON CONFLICT "
                     "DO NOTHING",
                     {Lot_, unit});
            // A unit in another claim's transaction is another station's: passed over, not waited for.
            TResult r = Db_.Exec(
                "SELECT u.state, u.station, u.counts::text,"
                " u.state = 'claimed' AND (u.heartbeat IS NULL OR u.heartbeat < now() - l.stale_after)"
                " FROM vantrel.units u JOIN vantrel.lots l ON l.lot = u.lot"
                " WHERE u.lot = $1 AND u.unit = $2 FOR UPDATE OF u SKIP LOCKED",
                {Lot_, unit});
            const std::string state = PQntuples(r.get()) == 1 ? Value(r, 0, 0) : "";
            const bool stale = PQntuples(r.get()) == 1 && Value(r, 0, 3) == "t";
            if (state.empty() || state == "ok" || (state == "claimed" && !stale)) {
                Db_.Exec("ROLLBACK");
                claim.Kind = state == "ok" ? TClaim::TKind::Done : TClaim::TKind::Busy;
                return claim;
            }
            const json before = json::parse(Value(r, 0, 2).empty() ? "null" : Value(r, 0, 2), nullptr, false);
            // A released unit was never touched: it keeps its counts. Any other may hold what it was given.
            bool reuse = state == "released" && before.is_object();
            for (const TCounter& c : counters)
                reuse = reuse && before.contains(Utf8(c.Name)) && before[Utf8(c.Name)].is_number_integer();
            if (!reuse)
                Db_.Exec("UPDATE vantrel.counter_values SET state = 'used'"
                         " WHERE lot = $1 AND unit = $2 AND state = 'given'",
                         {Lot_, unit});
            json counts = json::object();
            for (const TCounter& c : counters) {
                const std::string name = Utf8(c.Name);
                long count = 0;
                if (reuse) {
                    count = before[name].get<long>();
                    Db_.Exec("UPDATE vantrel.counter_values SET claim_id = $4 WHERE lot = $1 AND name = $2 "
                             "AND count = $3",
                             {Lot_, name, std::to_string(count), Claim_});
                } else {
                    Db_.Exec(
                        "INSERT INTO vantrel.counters (lot, name) VALUES ($1, $2) ON CONFLICT DO NOTHING",
                        {Lot_, name});
                    TResult n =
                        Db_.Exec("UPDATE vantrel.counters SET next = next + 1 WHERE lot = $1 AND name = $2"
                                 " RETURNING next - 1",
                                 {Lot_, name});
                    count = std::stol(Value(n, 0, 0));
                    const std::optional<std::string> value = CountedText(c.Text, count);
                    Db_.Exec(
                        "INSERT INTO vantrel.counter_values (lot, name, count, value, unit, claim_id, state)"
                        " VALUES ($1, $2, $3, $4, $5, $6, 'given')",
                        {Lot_, name, std::to_string(count), Utf8(value ? *value : c.Text), unit, Claim_});
                }
                counts[name] = count;
                claim.Counts.push_back(count);
            }
            Db_.Exec("UPDATE vantrel.units SET state = 'claimed', station = $3, operator = $4, claim_id = $5,"
                     " claimed_at = now(), heartbeat = now(), counts = $6::json WHERE lot = $1 AND unit = $2",
                     {Lot_, unit, Station_, Operator_.empty() ? std::nullopt : TParams::value_type(Operator_),
                      Claim_, JsonText(counts)});
            Db_.Exec("COMMIT");
            if (state == "claimed")
                claim.TakenOverFrom = Value(r, 0, 1);
            return claim;
        } catch (const EQuery& e) {
            Db_.Rollback();
            Lose(e.what());
            claim = {};
            claim.Kind = TClaim::TKind::Lost;
            return claim;
        }
    }

    void Release(const std::string& unit) override {
        std::lock_guard lock(Mutex_);
        if (!LostWhy_.empty())
            return;
        try {
            Db_.Exec("UPDATE vantrel.units SET state = 'released', heartbeat = NULL"
                     " WHERE lot = $1 AND unit = $2 AND claim_id = $3 AND state = 'claimed'",
                     {Lot_, Utf8(unit), Claim_});
        } catch (const EQuery& e) {
            Lose(e.what());
        }
    }

    void Record(const json& record) override {
        std::lock_guard lock(Mutex_);
        TSent sent{Lot_, record.value("unit", ""), Claim_, Station_, Operator_, record};
        std::string why = LostWhy_;
        if (why.empty()) {
            try {
                SendRecord(Db_, sent);
                return;
            } catch (const EQuery& e) {
                Lose(e.what());
                why = e.what();
            }
        }
        // Kept beside the operator's files until a run with this database sends it.
        const std::string spool = SpoolPath();
        try {
            if (!Spool_) {
                model::CreateFolderOf(spool);
                Spool_ = std::make_unique<TReportWriter>(spool);
            }
            Spool_->Append({{"lot", sent.Lot},
                            {"unit", sent.Unit},
                            {"claim", sent.Claim},
                            {"station", sent.Station},
                            {"operator", sent.Operator},
                            {"record", sent.Record}});
        } catch (const std::exception& e) {
            throw std::runtime_error("The record of unit " + sent.Unit + " could not be sent to " + Shown_ +
                                     " (" + why + ") nor kept in " + spool + ": " + e.what());
        }
        if (Tell_ && !ToldSpool_.exchange(true))
            Tell_("records that cannot be sent to " + Shown_ + " are kept in " + spool +
                  "; the next run with this database sends them");
        throw std::runtime_error("The record of unit " + sent.Unit + " could not be sent to " + Shown_ +
                                 " (" + why + "); it is kept in " + spool +
                                 " until the next run with this database sends it");
    }

    std::string LostProblem() const override {
        std::lock_guard lock(Mutex_);
        if (LostWhy_.empty())
            return {};
        return "The records database " + Shown_ + " cannot be reached any more (" + LostWhy_ +
               "): no further unit is taken";
    }

private:
    void Lose(const std::string& why) {
        if (LostWhy_.empty())
            LostWhy_ = why.empty() ? "the connection was lost" : why;
    }

    std::string SpoolPath() const {
        return (fs::path(SpoolFolder_) /
                (SpoolKey_ + "-" + std::to_string(::getpid()) + "-" + Claim_.substr(0, 8) + ".jsonl"))
            .string();
    }

    // The records an earlier run kept for this database, sent before anything else; a spool another run of
    // this PC holds is left to it.
    void SendSpool() {
        std::error_code error;
        std::vector<fs::path> files;
        for (fs::directory_iterator it(SpoolFolder_, error), end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (name.rfind(SpoolKey_ + "-", 0) == 0 && it->path().extension() == ".jsonl")
                files.push_back(it->path());
        }
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            std::unique_ptr<TReportWriter> held;
            try {
                held = std::make_unique<TReportWriter>(file.string());
            } catch (const EReportBusy&) {
                continue;
            } catch (const std::exception& e) {
                throw ERecordsRefused("The records kept in " + file.string() +
                                      " cannot be read: " + e.what());
            }
            long sent = 0;
            std::vector<json> entries;
            try {
                held->ForEachLine([&entries](const std::string& line, int) {
                    json entry = json::parse(line, nullptr, false);
                    if (entry.is_object() && entry.contains("record"))
                        entries.push_back(std::move(entry)); // else a line cut short
                });
            } catch (const std::exception& e) {
                throw ERecordsRefused("The records kept in " + file.string() +
                                      " cannot be read: " + e.what());
            }
            for (const json& entry : entries) {
                TSent s{entry.value("lot", ""),     entry.value("unit", ""),     entry.value("claim", ""),
                        entry.value("station", ""), entry.value("operator", ""), entry["record"]};
                try {
                    SendRecord(Db_, s);
                } catch (const EQuery& e) {
                    throw ERecordsRefused("The records kept in " + file.string() + " cannot be sent to " +
                                          Shown_ + ": " + e.what());
                }
                ++sent;
            }
            fs::remove(file, error);
            if (Tell_)
                Tell_(std::to_string(sent) + (sent == 1 ? " record" : " records") + " kept in " +
                      file.string() + " sent to " + Shown_);
        }
    }

    // Tells the lot that this station is alive, for as long as the run lasts.
    void Beat() {
        const auto every =
            std::chrono::milliseconds(std::clamp(static_cast<long>(StaleSeconds_ * 1000 / 4), 50L, 20000L));
        std::unique_lock lock(Mutex_);
        while (!Stop_) {
            Wake_.wait_for(lock, every);
            if (Stop_ || !LostWhy_.empty())
                continue;
            try {
                Db_.Exec(
                    "UPDATE vantrel.units SET heartbeat = now() WHERE claim_id = $1 AND state = 'claimed'",
                    {Claim_});
            } catch (const EQuery& e) {
                Lose(e.what());
            }
        }
    }

    const std::string Shown_, Lot_, Station_, Operator_, Claim_;
    std::function<void(const std::string&)> Tell_;
    mutable std::mutex Mutex_;
    TConnection Db_;
    std::string SpoolKey_, SpoolFolder_;
    std::unique_ptr<TReportWriter> Spool_;
    std::atomic<bool> ToldSpool_{false};
    std::string LostWhy_;
    double StaleSeconds_ = 120;
    bool Stop_ = false;
    std::condition_variable Wake_;
    std::thread Heartbeat_;
};

} // namespace

std::unique_ptr<TRecordStore> OpenPgRecords(const TPgOpen& open) {
    return std::make_unique<TPgRecords>(open);
}

std::string SpoolFolderOf(const model::TAppFolders& folders) {
    const fs::path images = fs::path(folders.ImageDir).parent_path();
    return (images.parent_path() / "spool").string();
}

std::vector<TLotUnit> PgLotUnits(const std::string& uri, const std::string& lot) {
    TConnection db(uri);
    std::vector<TLotUnit> units;
    try {
        TResult r = db.Exec("SELECT to_regclass('vantrel.schema_version') IS NOT NULL");
        if (Value(r, 0, 0) != "t")
            return units;
        r = db.Exec("SELECT lot, unit, state, station, operator,"
                    " to_char(coalesce(finished_at, claimed_at) AT TIME ZONE 'UTC',"
                    " 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), \"values\"::text"
                    " FROM vantrel.units WHERE ($1::text IS NULL OR lot = $1) AND state <> 'released'"
                    " ORDER BY coalesce(finished_at, claimed_at) DESC, lot, unit",
                    {lot.empty() ? std::nullopt : TParams::value_type(Utf8(lot))});
        for (int row = 0; row < PQntuples(r.get()); ++row) {
            TLotUnit unit;
            unit.Lot = Value(r, row, 0);
            unit.Row.Unit = Value(r, row, 1);
            unit.Row.State = Value(r, row, 2);
            unit.Row.Station = Value(r, row, 3);
            unit.Row.Operator = Value(r, row, 4);
            unit.Row.Time = Value(r, row, 5);
            const json values =
                json::parse(Value(r, row, 6).empty() ? "[]" : Value(r, row, 6), nullptr, false);
            if (values.is_array())
                unit.Row.Values = values;
            units.push_back(std::move(unit));
        }
    } catch (const EQuery& e) {
        throw ERecordsRefused("The records of " + MaskedUri(uri) + " cannot be read: " + e.what());
    }
    return units;
}

} // namespace production
