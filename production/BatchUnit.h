#pragma once
// One jig of `vantrel-cli batch` (cli/Batch.h) and the steps of one unit on it: is a unit there, program it
// (detect, upload, verify, retried), and the unit's record for the report. Plain C++ over model/ and
// protocol/; the run (BatchRun.h) decides which unit a jig takes.

#include "BatchPlan.h"
#include "StationRun.h"
#include "protocol/LineStack.h"
#include "serial/CPort.h"
#include "serial/PortHints.h"

#include <ctime>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

namespace production {

// What every jig of a run shares; read only while the run lasts.
struct TBatchSetup {
    const TRunSetup& Options;
    protocol::TUploadWhat What;  // Options.Upload
    model::TTextCodec Codec;     // the device text encoding of the edits and the plan's cells
    const model::TSession& Base; // the image's set
    std::string ImagePath;       // full path
    std::string ImageDigest;     // of the image's bytes (ImageDigest())
    std::string SettingsFile;    // serial.ini
    serial::TSystemRoots Roots;
    std::string ImageSha256; // of the image's bytes (Sha256Hex)
    std::string MapSha256;   // of the bytes of the map it names (Base.Device.MapFile)
    std::string Station;     // Options.Station, else the host name
    // When the run began (UTC): backups stored since are the run's own, and its retention keeps them.
    std::time_t RunStart = std::time(nullptr);
};

// The tool's version as `--version` prints it, for the records.
const char* ToolVersion();

// Now as the records write a time: ISO 8601 in UTC with milliseconds ("2027-01-03T00:59:51.409Z").
std::string UtcNow();

// A digest of a file's bytes for telling two images apart: 16 hex digits (64-bit FNV-1a).
std::string ImageDigest(const std::string& bytes);

// The fields of a unit's record that say what it was planned to get, as the report holds them:
// "values" (per edited parameter its name, the text planned and what the upload sends) and "files" (per
// assigned slot its name and the path). A rerun compares them, and the image's digest, with the unit's last
// "ok" record.
nlohmann::ordered_json PlannedFields(const model::TSession& base, const TUnit& unit,
                                     const model::TTextCodec& codec);

// Bytes as UTF-8 for a record: valid UTF-8 as it stands, else Latin-1.
std::string RecordText(const std::string& bytes);

struct TUnitOutcome {
    TUnitResult Result = TUnitResult::Failed;
    nlohmann::ordered_json Record; // empty for NoUnit
    double Seconds = 0;
    // What went wrong first: the first failure line the exchange logged, or the failure that ended an
    // attempt (a cancel included), else the log's last line; empty when the unit is ok.
    std::string FirstFailure;
};

class TJig {
public:
    // The port of `portName` (nullopt: serial.ini's Port) with the run's settings (OpenRunSettings; its
    // advice is not repeated here). `tell` gets the advice lines of the port (latency, a failed open, the
    // port used), each prefixed with the port's name; `stopRequested` says that the operator cancels. Throws
    // what OpenRunSettings throws.
    TJig(const TBatchSetup& setup, const std::optional<std::string>& portName,
         std::function<void(const std::string&)> tell, std::function<bool()> stopRequested);
    TJig(const TJig&) = delete;
    TJig& operator=(const TJig&) = delete;

    // The port's name as given (or serial.ini's), for messages.
    const std::string& Name() const { return Name_; }

    // Whether a unit of the image's model answers "ATI" now. Raises protocol::ECancelled.
    bool UnitPresent();

    // Programs one unit: the image's set with the unit's values, through protocol::UploadAndVerify, tried
    // Options.Retries more times when an attempt fails. With Options.Changed each attempt reads the unit
    // first and sends only what differs (protocol::KeepChanged); with Options.Backup the unit is backed up
    // (protocol::BackupDevice, the file named with the unit) before it is first written, and an attempt
    // whose backup fails writes nothing. NoUnit when the first attempt found no unit of the
    // image's model (nothing was sent; see NoUnitReason); a later attempt that finds none has failed.
    // `progress` (optional) gets the exchange's progress reports with the attempt (from 1) they belong to.
    using TStepReport = std::function<void(const protocol::TProgress& progress, int attempt)>;
    TUnitOutcome Program(const TUnit& unit, const TStepReport& progress = nullptr);
    const std::string& NoUnitReason() const { return NoUnitReason_; }

    // Closes the port; never throws.
    void Close();

    // A wait that ends early with protocol::ECancelled when the operator cancels.
    void Sleep(int milliseconds) const;

private:
    // The unit's backup (the file named with the unit, the run's own kept), its path into the record; with
    // `read` the values read for it too. False when it failed (logged): nothing may be written then.
    bool BackUp(protocol::TExchange& x, const TUnit& unit, nlohmann::ordered_json& record,
                model::TSession* read = nullptr);
    TUnitResult Attempt(protocol::TExchange& x, const TUnit& unit, nlohmann::ordered_json& record,
                        bool firstAttempt);

    const TBatchSetup& Setup_;
    std::function<void(const std::string&)> Tell_;
    std::function<bool()> StopRequested_;
    serial::TComPort Port_;
    std::string Name_;
    std::unique_ptr<protocol::TLineStack> Stack_; // after the port it wraps, so it goes first
    std::vector<std::string> Lines_;              // the unit's log
    std::string NoUnitReason_;
    // The advice told for the unit in hand: a unit given back and taken again (no unit answered) is the
    // same unit, and its advice is not repeated.
    std::set<std::string> Told_;
    bool LastWasNoUnit_ = false;
};

} // namespace production
