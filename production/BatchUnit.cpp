#include "BatchUnit.h"

#include "VantrelVersion.h"
#include "model/Messages.h"
#include "protocol/Backup.h"
#include "protocol/Constants.h"
#include "protocol/DeviceSet.h"
#include "protocol/PortWait.h"
#include "protocol/RunSettings.h"
#include "protocol/Verify.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <thread>

namespace production {

namespace {

using json = nlohmann::ordered_json;
using TClockType = std::chrono::steady_clock;

} // namespace

std::string UtcNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms));
    return text;
}

std::string ImageDigest(const std::string& bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

const char* ToolVersion() {
    return VANTREL_VERSION_TEXT;
}

std::string RecordText(const std::string& bytes) {
    return model::TextToUtf8(bytes);
}

json PlannedFields(const model::TSession& base, const TUnit& unit, const model::TTextCodec& codec) {
    model::TSession planned = base;
    try {
        planned = UnitSession(base, unit, codec);
    } catch (const std::exception&) {
        // The attempt fails alike and logs why; the record then lists what could be found.
    }
    json values = json::array();
    for (const TSetEdit& edit : unit.Edits) {
        const model::TFoundParam found = model::FindParam(planned, edit.Name, codec);
        if (!found.Param)
            continue;
        values.push_back({{"name", RecordText(found.Param->Name)},
                          {"text", RecordText(found.Page->Row(found.Row).Text)},
                          {"sent", RecordText(protocol::UploadText(*found.Param, *found.Page))}});
    }
    json files = json::array();
    for (const TUnitFile& file : unit.Files)
        files.push_back(
            {{"slot", RecordText(planned.Files.at(file.Slot).Name)}, {"path", RecordText(file.Path)}});
    return {{"values", values}, {"files", files}};
}

TJig::TJig(const TBatchSetup& setup, const std::optional<std::string>& portName,
           std::function<void(const std::string&)> tell, std::function<bool()> stopRequested)
    : Setup_(setup), Tell_(std::move(tell)), StopRequested_(std::move(stopRequested)) {
    protocol::OpenRunSettings(Port_, setup.SettingsFile, portName, nullptr);
    Name_ = Port_.Port();
    Stack_ = std::make_unique<protocol::TLineStack>(
        Port_,
        [this](const std::string& line) {
            if (Told_.insert(line).second)
                Tell_(Name_ + ": " + line);
        },
        setup.Roots);
}

void TJig::Sleep(int milliseconds) const {
    if (StopRequested_())
        throw protocol::ECancelled();
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void TJig::Close() {
    try {
        Port_.CloseLine();
    } catch (const std::exception&) {
    }
}

bool TJig::UnitPresent() {
    // A probe: its failures are the answer, not something to advise on.
    model::TSession session = Setup_.Base;
    protocol::TExchange x{session, Stack_->Line(), [](const std::string&) {}, [this](int ms) { Sleep(ms); }};
    try {
        return protocol::DetectDevice(x) == Setup_.Base.Device.Name;
    } catch (const protocol::ECancelled&) {
        Close();
        throw;
    } catch (const std::exception&) {
        Close();
        return false;
    }
}

bool TJig::BackUp(protocol::TExchange& x, const TUnit& unit, json& record, model::TSession* read) {
    protocol::TBackupRequest request =
        protocol::UploadBackupRequest(x.Session, Setup_.Options.KeepBackups, unit.Name);
    request.KeepSince = Setup_.RunStart;
    const protocol::TBackupResult backup = protocol::BackupDevice(x, request, read);
    if (!backup.Saved)
        return false;
    record["backup"] = RecordText(backup.Path);
    return true;
}

TUnitResult TJig::Attempt(protocol::TExchange& x, const TUnit& unit, json& record, bool firstAttempt) {
    const int failuresBefore = x.FailuresLogged;
    if (!protocol::DetectDeviceCommand(x, nullptr)) {
        if (x.Cancelled)
            return TUnitResult::Cancelled;
        NoUnitReason_ = Lines_.empty() ? "" : Lines_.back();
        return firstAttempt ? TUnitResult::NoUnit : TUnitResult::Failed;
    }
    const model::TSession& session = x.Session;
    record["identity"] = RecordText(session.ConnectedDevice);
    if (session.ConnectedDevice != session.Device.Name && firstAttempt) {
        NoUnitReason_ =
            std::string(protocol::kLogDetected) + session.ConnectedDevice + ", not a " + session.Device.Name;
        return TUnitResult::NoUnit;
    }
    const TRunSetup& options = Setup_.Options;
    const auto stopped = [&x] { return x.Cancelled ? TUnitResult::Cancelled : TUnitResult::Failed; };
    std::optional<protocol::TUploadPick> pick;
    // With --backup too, the backup comes first and its read serves the compare: the unit is read once.
    if (options.Changed && options.Backup && record["backup"].is_null()) {
        protocol::TDeviceSet device;
        if (!BackUp(x, unit, record, &device.Set))
            return stopped();
        pick.emplace();
        protocol::KeepChangedFrom(x, device, Setup_.What, *pick, false);
    } else if (options.Changed) {
        pick.emplace();
        if (!protocol::KeepChanged(x, Setup_.What, *pick, false))
            return stopped();
    }
    if (options.Changed) {
        const auto any = [](const std::vector<bool>& flags) {
            return std::find(flags.begin(), flags.end(), true) != flags.end();
        };
        const bool some = (Setup_.What != TUploadWhat::Flash && any(pick->Eeprom)) ||
                          (Setup_.What != TUploadWhat::Eeprom && any(pick->Flash)) ||
                          (Setup_.What == TUploadWhat::All && any(pick->Files));
        if (!some) {
            Lines_.push_back("Nothing to upload.");
            return x.FailuresLogged == failuresBefore ? TUnitResult::Ok : TUnitResult::Failed;
        }
    }
    // One backup per unit: a retry after a partly written attempt would only save that half and push an
    // older backup of the unit out.
    if (options.Backup && record["backup"].is_null() && !BackUp(x, unit, record))
        return stopped();
    const std::size_t from = Lines_.size();
    const protocol::TUploadVerified done =
        protocol::UploadAndVerify(x, Setup_.What, options.Verify, pick ? &*pick : nullptr);
    if (done.Verified) {
        json differences = json::array();
        for (std::size_t k = from; k < Lines_.size(); ++k)
            if (Lines_[k].rfind(protocol::kLogVerify, 0) == 0)
                differences.push_back(RecordText(Lines_[k]));
        if (done.Verify.Completed && !differences.empty())
            differences.erase(differences.size() - 1); // the count line
        record["verify"] = {{"completed", done.Verify.Completed},
                            {"matched", done.Verify.Matched},
                            {"differ", done.Verify.Differ},
                            {"differences", differences}};
    }
    if (x.Cancelled)
        return TUnitResult::Cancelled;
    return done.RanToEnd && x.FailuresLogged == failuresBefore ? TUnitResult::Ok : TUnitResult::Failed;
}

TUnitOutcome TJig::Program(const TUnit& unit, const TStepReport& progress) {
    const auto start = TClockType::now();
    const TRunSetup& options = Setup_.Options;
    json record;
    record["time"] = "";
    record["port"] = RecordText(Name_);
    record["row"] = unit.Row;
    record["unit"] = RecordText(unit.Name);
    record["identity"] = nullptr;
    record["image"] = RecordText(Setup_.ImagePath);
    record["imageDigest"] = Setup_.ImageDigest;
    record["imageSha256"] = Setup_.ImageSha256;
    record["map"] = RecordText(Setup_.Base.Device.MapFile);
    record["mapSha256"] = Setup_.MapSha256;
    record["operator"] = options.Operator.empty() ? json(nullptr) : json(RecordText(options.Operator));
    record["station"] = RecordText(Setup_.Station);
    record["version"] = ToolVersion();
    const json planned = PlannedFields(Setup_.Base, unit, Setup_.Codec);
    record["values"] = planned["values"];
    record["files"] = planned["files"];
    record["result"] = "";
    record["verify"] = nullptr;
    if (options.Backup)
        record["backup"] = nullptr;

    Lines_.clear();
    if (!LastWasNoUnit_)
        Told_.clear();
    TUnitOutcome outcome;
    int attempts = 0;
    // One session and one exchange for the unit, so that each advice line comes once per unit however many
    // attempts fail alike.
    model::TSession session = Setup_.Base;
    std::optional<protocol::TExchange> x;
    std::string first; // the unit's first failure
    const auto failed = [&first](const std::string& line) {
        if (first.empty())
            first = line;
    };
    try {
        session = UnitSession(Setup_.Base, unit, Setup_.Codec);
    } catch (const std::exception& e) {
        // The unit's set could not be made (a value table gone since the plan was checked): a failed
        // attempt.
        Lines_.push_back(e.what());
        failed(e.what());
        attempts = 1;
    }
    if (attempts == 0) {
        x.emplace(protocol::MakeExchange({
            .Session = session,
            .Stack = *Stack_,
            .Log = [this](const std::string& line) { Lines_.push_back(line); },
            .Sleep = [this](int ms) { Sleep(ms); },
            .WaitInput =
                [this, wait = protocol::PortInputWait(Port_)](int ms) {
                    if (StopRequested_())
                        throw protocol::ECancelled();
                    wait(ms);
                },
            // A device that answers at once leaves no wait to notice a signal in; the reports come often
            // enough.
            .Progress =
                [this, &progress, &attempts](const protocol::TProgress& p) {
                    if (StopRequested_())
                        throw protocol::ECancelled();
                    if (progress)
                        progress(p, attempts);
                },
        }));
        x->TextCodec = Setup_.Codec;
        for (int k = 0; k <= options.Retries; ++k) {
            if (k > 0)
                Lines_.push_back("Retry " + std::to_string(k) + " of " + std::to_string(options.Retries) +
                                 " ...");
            ++attempts;
            try {
                outcome.Result = Attempt(*x, unit, record, k == 0);
            } catch (const protocol::ECancelled& e) {
                failed(x->FirstFailure);
                Lines_.push_back(e.what());
                failed(e.what());
                outcome.Result = TUnitResult::Cancelled;
            } catch (const std::exception& e) {
                failed(x->FirstFailure);
                Lines_.push_back(e.what());
                failed(e.what());
                outcome.Result = TUnitResult::Failed;
            }
            if (outcome.Result != TUnitResult::Failed || StopRequested_())
                break;
        }
    }
    LastWasNoUnit_ = outcome.Result == TUnitResult::NoUnit;
    if (outcome.Result == TUnitResult::NoUnit)
        return outcome;
    outcome.Seconds = std::chrono::duration<double>(TClockType::now() - start).count();
    record["time"] = UtcNow();
    record["result"] = ResultText(outcome.Result);
    record["seconds"] = std::round(outcome.Seconds * 1000) / 1000;
    record["attempts"] = attempts;
    json log = json::array();
    for (const std::string& line : Lines_)
        log.push_back(RecordText(line));
    record["log"] = log;
    outcome.Record = std::move(record);
    if (x)
        failed(x->FirstFailure);
    if (outcome.Result != TUnitResult::Ok && !Lines_.empty())
        failed(Lines_.back());
    if (outcome.Result != TUnitResult::Ok)
        outcome.FirstFailure = RecordText(first); // as the record's log holds it
    return outcome;
}

} // namespace production
