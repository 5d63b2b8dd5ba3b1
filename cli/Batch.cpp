#include "Batch.h"

#include "BatchPlan.h"
#include "BatchReport.h"
#include "CliApp.h"
#include "CliJson.h"
#include "SetEdits.h"
#include "model/AppFolders.h"
#include "model/Image.h"
#include "model/Lines.h"
#include "model/Messages.h"
#include "model/Session.h"
#include "protocol/PortWait.h"
#include "protocol/Protocol.h"
#include "protocol/Verify.h"
#include "serial/CPort.h"
#include "serial/Preferences.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace cli {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using TClockType = std::chrono::steady_clock;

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

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

// ---- Signals
// -----------------------------------------------------------------------------------------------------

std::atomic<int> gSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnStopSignal(int number) {
    if (gSignal.exchange(number) != 0) {
        // A second signal: the operator wants out now.
        ::signal(number, SIG_DFL);
        ::raise(number);
    }
}

bool StopRequested() {
    return gSignal.load() != 0;
}

class TSignalGuard {
public:
    TSignalGuard() {
        gSignal = 0;
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &OldInt_);
        ::sigaction(SIGTERM, &action, &OldTerm_);
    }
    ~TSignalGuard() {
        ::sigaction(SIGINT, &OldInt_, nullptr);
        ::sigaction(SIGTERM, &OldTerm_, nullptr);
    }
    TSignalGuard(const TSignalGuard&) = delete;
    TSignalGuard& operator=(const TSignalGuard&) = delete;

private:
    struct sigaction OldInt_ {};
    struct sigaction OldTerm_ {};
};

// ---- The run
// -----------------------------------------------------------------------------------------------------

enum class TResult { Ok, Failed, Cancelled, NoUnit };

const char* ResultText(TResult result) {
    switch (result) {
    case TResult::Ok:
        return "ok";
    case TResult::Failed:
        return "failed";
    case TResult::Cancelled:
        return "cancelled";
    case TResult::NoUnit:
        return "no unit";
    }
    return "";
}

// What every worker shares: the units still to do, the report and the outputs, each behind its lock.
class TBatchShared {
public:
    TBatchShared(const TBatchOptions& options, const model::TSession& base, std::vector<TUnit> units,
                 const std::set<std::string>& okBefore, TReportWriter& report, std::ostream& out,
                 std::ostream& err)
        : Options(options), Base(base), Units(std::move(units)), Report(report), Out_(out), Err_(err) {
        for (std::size_t k = 0; k < Units.size(); ++k) {
            if (okBefore.count(TextToUtf8(Units[k].Name)))
                ++Skipped;
            else
                Queue_.push_back(k);
        }
    }

    // The next unit to do, or nullopt when none is waiting (the others may be in hand) or the run is
    // stopping.
    std::optional<std::size_t> Take() {
        std::lock_guard lock(Mutex_);
        if (Queue_.empty() || Stopping())
            return std::nullopt;
        const std::size_t k = Queue_.front();
        Queue_.pop_front();
        ++InHand_;
        return k;
    }
    // A unit taken and recorded.
    void Done() {
        std::lock_guard lock(Mutex_);
        --InHand_;
    }
    // A unit that was taken but not touched goes back to the front, for the next worker that has a unit.
    void GiveBack(std::size_t k) {
        std::lock_guard lock(Mutex_);
        Queue_.push_front(k);
        --InHand_;
    }
    // No unit waits and none is in hand that could come back.
    bool Finished() {
        std::lock_guard lock(Mutex_);
        return Queue_.empty() && InHand_ == 0;
    }
    bool Stopping() const { return StopRequested() || ReportFailed.load(); }

    void Count(TResult result, double seconds) {
        std::lock_guard lock(Mutex_);
        if (result == TResult::Ok)
            ++Programmed;
        else if (result == TResult::Failed)
            ++Failed;
        else if (result == TResult::Cancelled)
            ++Cancelled;
        if (result == TResult::Ok || result == TResult::Failed) {
            UnitSeconds += seconds;
            ++Timed;
        }
    }

    void Say(const std::string& line) {
        std::lock_guard lock(OutMutex_);
        Out_ << line << '\n' << std::flush;
    }
    void Tell(const std::string& line) {
        std::lock_guard lock(OutMutex_);
        Err_ << line << '\n' << std::flush;
    }

    const TBatchOptions& Options;
    const model::TSession& Base;
    const std::vector<TUnit> Units;
    TReportWriter& Report;
    std::atomic<bool> ReportFailed{false};
    long Skipped = 0, Programmed = 0, Failed = 0, Cancelled = 0, Timed = 0;
    double UnitSeconds = 0;

private:
    std::mutex Mutex_;
    std::deque<std::size_t> Queue_;
    long InHand_ = 0;
    std::mutex OutMutex_;
    std::ostream& Out_;
    std::ostream& Err_;
};

void CancellableSleep(int milliseconds) {
    if (StopRequested())
        throw protocol::ECancelled();
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// One jig: its port, and the units it programs one after the other.
class TWorker {
public:
    TWorker(TBatchShared& shared, const std::string& portName, const std::string& iniPath,
            const serial::TSystemRoots& roots)
        : Shared_(shared), Roots_(roots) {
        serial::InitComPort1(Port_);
        Port_.LoadPortSettings(iniPath);
        if (!portName.empty())
            Port_.SetPort(portName);
        Name_ = Port_.Port();
        Watch_ = std::make_unique<serial::TLatencyWatch>(
            Port_, [this](const std::string& line) { Shared_.Tell(line); }, Roots_.Sys);
    }

    void Run() {
        try {
            Serve();
        } catch (const protocol::ECancelled&) {
        } catch (const std::exception& e) {
            Shared_.Tell(Name_ + ": " + model::BoxText(e.what()));
        }
        try {
            Port_.CloseLine();
        } catch (const std::runtime_error&) {
        }
    }

private:
    protocol::TExchange Exchange(model::TSession& session, std::vector<std::string>& lines) {
        protocol::TExchange x{session, *Watch_, [&lines](const std::string& line) { lines.push_back(line); },
                              CancellableSleep};
        x.WaitInput = [wait = protocol::PortInputWait(Port_)](int milliseconds) {
            if (StopRequested())
                throw protocol::ECancelled();
            wait(milliseconds);
        };
        // A device that answers at once leaves no wait to notice a signal in; the reports come often enough.
        x.Progress = [](const protocol::TProgress&) {
            if (StopRequested())
                throw protocol::ECancelled();
        };
        x.FailureLogged = [this](const std::exception& failure) {
            for (const std::string& hint : serial::OpenFailureHints(Port_, failure, Roots_))
                Shared_.Tell(Name_ + ": " + hint);
        };
        return x;
    }

    // Whether a unit of the image's model answers "ATI" on the port now. Raises ECancelled.
    bool UnitPresent() {
        model::TSession session = Shared_.Base;
        std::vector<std::string> lines;
        protocol::TExchange x{session, Port_, [&lines](const std::string& line) { lines.push_back(line); },
                              CancellableSleep};
        try {
            return protocol::DetectDevice(x) == Shared_.Base.Device.Name;
        } catch (const protocol::ECancelled&) {
            Port_.CloseLine();
            throw;
        } catch (const std::runtime_error&) {
            try {
                Port_.CloseLine();
            } catch (const std::runtime_error&) {
            }
            return false;
        }
    }

    void Pause(int milliseconds) {
        for (int waited = 0; waited < milliseconds; waited += kProbeStepMs)
            CancellableSleep(kProbeStepMs);
    }

    // Waits until a unit answers; false when no unit is left to do in the meantime. `announce`: say so when
    // none answers at first.
    bool WaitForUnit(bool announce) {
        for (;;) {
            if (Shared_.Finished() || Shared_.Stopping())
                return false;
            if (UnitPresent())
                return true;
            if (announce) {
                Shared_.Tell(WaitingText());
                announce = false;
            }
            Pause(kProbePauseMs);
        }
    }

    // Waits until the unit just done has gone: the port has vanished, or nothing of the image's model answers
    // "ATI" on it. Then the jig is ready for the next unit, and the operator is told so. False when no unit
    // is left to do in the meantime.
    bool WaitUntilGone() {
        for (;;) {
            if (Shared_.Finished() || Shared_.Stopping())
                return false;
            if (!UnitPresent())
                break;
            Pause(kProbePauseMs);
        }
        Shared_.Tell(WaitingText());
        return true;
    }

    std::string WaitingText() const { return "waiting for the next unit on " + Name_; }

    void Serve() {
        const bool wait = Shared_.Options.NextWait;
        bool announce = true;
        bool missedBefore = false; // at once: the last unit taken found no device to program
        for (;;) {
            if (wait && !WaitForUnit(announce))
                return;
            if (Shared_.Finished() || Shared_.Stopping())
                return;
            const auto k = Shared_.Take();
            if (!k) {
                // Every unit left is in another worker's hands; one may yet come back.
                Pause(kProbePauseMs);
                continue;
            }
            const TResult result = Program(Shared_.Units[*k]);
            if (result != TResult::NoUnit)
                Shared_.Done();
            if (result == TResult::NoUnit) {
                Shared_.GiveBack(*k);
                if (!wait && !missedBefore) {
                    // One more look after a pause: a device may still be ending a transfer that was cut short
                    // (it gives up after about two seconds of silence) and take the first question for data.
                    missedBefore = true;
                    Pause(kRecheckPauseMs);
                    continue;
                }
                if (!wait) {
                    Shared_.Tell(Name_ + ": no unit answers (" + NoUnitReason_ +
                                 "); this port takes no further units");
                    return;
                }
                announce = true;
                continue;
            }
            if (result == TResult::Cancelled || Shared_.Stopping())
                return;
            missedBefore = false;
            if (wait && !WaitUntilGone())
                return;
            announce = false;
        }
    }

    TResult Attempt(const TUnit& unit, json& record, std::vector<std::string>& lines, bool firstAttempt) {
        model::TSession session = UnitSession(Shared_.Base, unit, Shared_.Options.Codec);
        protocol::TExchange x = Exchange(session, lines);
        if (!protocol::DetectDeviceCommand(x, nullptr)) {
            if (x.Cancelled)
                return TResult::Cancelled;
            NoUnitReason_ = lines.empty() ? "" : lines.back();
            return firstAttempt ? TResult::NoUnit : TResult::Failed;
        }
        record["identity"] = TextToUtf8(session.ConnectedDevice);
        if (session.ConnectedDevice != session.Device.Name && firstAttempt) {
            NoUnitReason_ = std::string(protocol::kLogDetected) + session.ConnectedDevice + ", not a " +
                            session.Device.Name;
            return TResult::NoUnit;
        }
        switch (Shared_.Options.What) {
        case TUploadWhat::Eeprom:
            protocol::UploadEEPROM(x);
            break;
        case TUploadWhat::Flash:
            protocol::UploadFLASH(x);
            break;
        default:
            protocol::UploadALL(x);
            break;
        }
        if (x.Cancelled)
            return TResult::Cancelled;
        if (x.FailuresLogged > 0)
            return TResult::Failed;
        if (!Shared_.Options.Verify)
            return TResult::Ok;
        const protocol::TVerifyScope scope =
            Shared_.Options.What == TUploadWhat::Eeprom  ? protocol::TVerifyScope::Eeprom
            : Shared_.Options.What == TUploadWhat::Flash ? protocol::TVerifyScope::Flash
                                                         : protocol::TVerifyScope::All;
        const std::size_t from = lines.size();
        const protocol::TVerifyResult verified = protocol::VerifyWithDevice(x, scope);
        json differences = json::array();
        for (std::size_t k = from; k < lines.size(); ++k)
            if (lines[k].rfind(protocol::kLogVerify, 0) == 0)
                differences.push_back(TextToUtf8(lines[k]));
        if (verified.Completed && !differences.empty())
            differences.erase(differences.size() - 1); // the count line
        record["verify"] = {{"completed", verified.Completed},
                            {"matched", verified.Matched},
                            {"differ", verified.Differ},
                            {"differences", differences}};
        if (x.Cancelled)
            return TResult::Cancelled;
        return verified.Completed && x.FailuresLogged == 0 ? TResult::Ok : TResult::Failed;
    }

    TResult Program(const TUnit& unit) {
        const auto start = TClockType::now();
        json record;
        record["time"] = "";
        record["port"] = TextToUtf8(Name_);
        record["row"] = unit.Row;
        record["unit"] = TextToUtf8(unit.Name);
        record["identity"] = nullptr;
        // The values sent: what the upload sends for each edited parameter, after the unit's edits.
        model::TSession planned = Shared_.Base;
        try {
            planned = UnitSession(Shared_.Base, unit, Shared_.Options.Codec);
        } catch (const std::exception&) {
            // The attempt fails alike and logs why; the record then lists what could be found.
        }
        json values = json::array();
        for (const TSetEdit& edit : unit.Edits) {
            const TFoundParam found = FindParam(planned, edit.Name);
            if (!found.Param)
                continue;
            values.push_back({{"name", TextToUtf8(found.Param->Name)},
                              {"text", TextToUtf8(found.Page->Row(found.Row).Text)},
                              {"sent", TextToUtf8(protocol::UploadText(*found.Param, *found.Page))}});
        }
        record["values"] = values;
        json files = json::array();
        for (const TUnitFile& file : unit.Files)
            files.push_back(
                {{"slot", TextToUtf8(planned.Files.at(file.Slot).Name)}, {"path", TextToUtf8(file.Path)}});
        record["files"] = files;
        record["result"] = "";
        record["verify"] = nullptr;

        std::vector<std::string> lines;
        TResult result = TResult::Failed;
        int attempts = 0;
        for (int k = 0; k <= Shared_.Options.Retries; ++k) {
            if (k > 0)
                lines.push_back("Retry " + std::to_string(k) + " of " +
                                std::to_string(Shared_.Options.Retries) + " ...");
            ++attempts;
            try {
                result = Attempt(unit, record, lines, k == 0);
            } catch (const protocol::ECancelled& e) {
                lines.push_back(e.what());
                result = TResult::Cancelled;
            } catch (const std::exception& e) {
                // What the protocol does not catch itself (the unit's set could not be made): a failed
                // attempt.
                lines.push_back(e.what());
                result = TResult::Failed;
            }
            if (result != TResult::Failed || Shared_.Stopping())
                break;
        }
        if (result == TResult::NoUnit)
            return result;
        const double seconds = std::chrono::duration<double>(TClockType::now() - start).count();
        record["time"] = UtcNow();
        record["result"] = ResultText(result);
        record["seconds"] = std::round(seconds * 1000) / 1000;
        record["attempts"] = attempts;
        json log = json::array();
        for (const std::string& line : lines)
            log.push_back(TextToUtf8(line));
        record["log"] = log;
        try {
            Shared_.Report.Append(record);
        } catch (const std::exception& e) {
            Shared_.ReportFailed = true;
            Shared_.Tell(model::BoxText(e.what()));
            Shared_.Tell("unit " + unit.Name + " on " + Name_ + ": " + ResultText(result) +
                         ", but its record is not in the report; the batch stops");
            Shared_.Count(result, seconds);
            return TResult::Failed;
        }
        Shared_.Count(result, seconds);
        Shared_.Say("unit " + unit.Name + " on " + Name_ + ": " + ResultText(result) + " in " +
                    Seconds(seconds));
        return result;
    }

    static constexpr int kProbeStepMs = 50;
    static constexpr int kProbePauseMs = 250;
    static constexpr int kRecheckPauseMs = 2500;

    TBatchShared& Shared_;
    const serial::TSystemRoots& Roots_;
    serial::TComPort Port_;
    std::unique_ptr<serial::TLatencyWatch> Watch_;
    std::string Name_;
    std::string NoUnitReason_;
};

std::string DefaultReport(const std::string& plan) {
    fs::path path(plan);
    path.replace_extension(".report.jsonl");
    return path.string();
}

int Batch(const TCliOptions& global, const std::vector<std::string>& args, const model::TAppFolders& folders,
          std::ostream& out, std::ostream& err, const serial::TSystemRoots& roots) {
    TBatchOptions options;
    try {
        options = ParseBatchArgs(global, args);
    } catch (const EUsage& e) {
        err << "vantrel-cli: " << e.what() << '\n' << BatchUsageText() << std::flush;
        return kExitUsage;
    }
    if (options.Help) {
        out << BatchUsageText() << std::flush;
        return kExitOk;
    }

    // Everything is read and checked before any device is touched.
    model::TSession base;
    model::ApplyAppFolders(base, folders);
    options.Codec = RunTextCodec(global.Encoding, base.SettingsFile);
    std::vector<std::string> imageLog;
    try {
        if (model::ReadImage(base, BatchFullPath(options.Image), [&](const std::string& l) {
                imageLog.push_back(l);
            }) != model::TReadResult::Loaded) {
            for (const std::string& line : imageLog)
                err << line << '\n';
            err << "vantrel-cli: the image " << options.Image << " cannot be used; no unit was touched\n"
                << std::flush;
            return kExitUsage;
        }
    } catch (const std::exception& e) {
        err << model::BoxText(e.what()) << '\n' << std::flush;
        return kExitUsage;
    }
    std::vector<TUnit> units;
    try {
        units = BuildPlan(base, options);
    } catch (const EPlan& e) {
        constexpr std::size_t kShown = 50;
        for (std::size_t k = 0; k < e.Problems.size() && k < kShown; ++k)
            err << e.Problems[k] << '\n';
        if (e.Problems.size() > kShown)
            err << "... and " << e.Problems.size() - kShown << " more\n";
        err << "vantrel-cli: the plan was refused; no unit was touched\n" << std::flush;
        return kExitUsage;
    }
    if (options.What != TUploadWhat::All)
        for (const TUnit& unit : units)
            if (!unit.Files.empty()) {
                err << "vantrel-cli: the plan assigns user files, which --upload "
                    << (options.What == TUploadWhat::Eeprom ? "eeprom" : "flash")
                    << " does not send; use --upload all\n"
                    << std::flush;
                return kExitUsage;
            }

    const std::string reportPath =
        BatchFullPath(options.Report.empty() ? DefaultReport(options.Plan) : options.Report);
    std::set<std::string> okBefore;
    std::unique_ptr<TReportWriter> report;
    try {
        okBefore = ReadOkUnits(reportPath);
        report = std::make_unique<TReportWriter>(reportPath);
    } catch (const std::exception& e) {
        err << model::BoxText(e.what()) << '\n'
            << "vantrel-cli: the report cannot be used; no unit was touched\n"
            << std::flush;
        return kExitUsage;
    }

    TBatchShared shared(options, base, std::move(units), okBefore, *report, out, err);
    if (shared.Skipped > 0)
        shared.Say(std::to_string(shared.Skipped) + " unit" + (shared.Skipped == 1 ? "" : "s") +
                   " already reported ok in " + reportPath + ": skipped");

    std::vector<std::unique_ptr<TWorker>> workers;
    try {
        const std::vector<std::string> ports =
            options.Ports.empty() ? std::vector<std::string>{""} : options.Ports;
        for (const std::string& port : ports)
            workers.push_back(std::make_unique<TWorker>(shared, port, folders.SettingsFile, roots));
    } catch (const std::exception& e) {
        err << model::BoxText(e.what()) << '\n' << std::flush;
        return kExitFailed;
    }

    const auto start = TClockType::now();
    {
        TSignalGuard signals;
        std::vector<std::thread> threads;
        for (auto& worker : workers)
            threads.emplace_back([&worker] { worker->Run(); });
        for (auto& thread : threads)
            thread.join();
        workers.clear();
        const double wall = std::chrono::duration<double>(TClockType::now() - start).count();
        const long notDone =
            static_cast<long>(shared.Units.size()) - shared.Skipped - shared.Programmed - shared.Failed;
        std::string summary = "Batch: " + std::to_string(shared.Programmed) + " programmed, " +
                              std::to_string(shared.Failed) + " failed, " + std::to_string(shared.Skipped) +
                              " skipped, " + std::to_string(notDone) + " not done";
        if (shared.Cancelled > 0)
            summary += " (" + std::to_string(shared.Cancelled) + " cancelled)";
        summary += "; " +
                   (shared.Timed > 0 ? Seconds(shared.UnitSeconds / static_cast<double>(shared.Timed))
                                     : std::string("-")) +
                   " per unit, " + Seconds(wall) + " in all";
        shared.Say(summary);
        if (StopRequested())
            return kExitCancelled;
        return notDone == 0 && shared.Failed == 0 && !shared.ReportFailed ? kExitOk : kExitFailed;
    }
}

} // namespace

int RunBatch(const TCliOptions& options, const std::vector<std::string>& args,
             const model::TAppFolders& folders, std::ostream& out, std::ostream& err,
             const serial::TSystemRoots& roots) {
    try {
        return Batch(options, args, folders, out, err, roots);
    } catch (const std::exception& e) {
        err << e.what() << '\n' << std::flush;
        return kExitFailed;
    }
}

const char* BatchUsageText() {
    return "usage: vantrel-cli batch [PLAN | --count N] --image IMAGE [--upload all|eeprom|flash] "
           "[--verify]\n"
           "                  [--port NAME]... [--report FILE] [--next wait|at-once] [--retries N]\n"
           "                  [--set NAME=TEXT]...\n"
           "  PLAN                   CSV: a header (parameter names, \"unit\", user file slots), a line per "
           "unit\n"
           "  --count N              without a plan: N units named 1 to N\n"
           "  --image IMAGE          the set every unit gets, with its own values on top\n"
           "  --upload WHAT          all (default: EEPROM, FLASH, user files), eeprom or flash\n"
           "  --verify               read the uploaded parameters back and compare them\n"
           "  --port NAME            a jig; give one per port, each runs one unit at a time (default: "
           "serial.ini)\n"
           "  --report FILE          JSON Lines, one record per unit (default: PLAN.report.jsonl); units\n"
           "                         reported ok there are skipped\n"
           "  --next wait|at-once    wait: after a unit, wait until it is gone and the next one answers\n"
           "                         (default); at-once: go on with the next unit at once\n"
           "  --retries N            try a failed unit N more times (default 0)\n"
           "  --set NAME=TEXT        every unit; a TEXT ending in digits and \"+\" counts up per unit\n"
           "exit status: 0 every unit ok, 1 a unit failed or was not done, 2 a usage error or a refused "
           "plan,\n"
           "             130 cancelled (SIGINT, SIGTERM)\n";
}

} // namespace cli
