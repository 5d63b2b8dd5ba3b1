#include "Batch.h"

#include "CliApp.h"
#include "CliJson.h"
#include "PlanCsv.h"
#include "SetEdits.h"
#include "model/Image.h"
#include "model/Lines.h"
#include "model/Session.h"
#include "protocol/PortWait.h"
#include "protocol/Protocol.h"
#include "protocol/Verify.h"
#include "serial/CPort.h"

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

// ---- Options
// -----------------------------------------------------------------------------------------------------

struct TBatchOptions {
    bool Help = false;
    std::string Plan; // empty: --count units
    long Count = 0;   // units without a plan
    std::string Image;
    TUploadWhat What = TUploadWhat::All;
    bool Verify = false;
    std::vector<std::string> Ports; // empty: the Port of serial.ini
    std::string Report;
    bool NextWait = true;
    int Retries = 0;
    std::vector<TSetEdit> Edits;
};

long ParseCount(const std::string& text, const char* option, long largest) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        throw EUsage(std::string(option) + " needs a whole number, got \"" + text + "\"");
    const long value = std::stol(text);
    if (value > largest)
        throw EUsage(std::string(option) + " takes at most " + std::to_string(largest) + ", got " + text);
    return value;
}

TBatchOptions ParseBatchArgs(const TCliOptions& global, const std::vector<std::string>& args) {
    TBatchOptions o;
    o.Edits = global.Edits;
    if (global.Port)
        o.Ports.push_back(*global.Port);
    if (!global.Trace.empty())
        throw EUsage("--trace applies to one port; batch does not take it");
    bool countGiven = false;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (std::size_t k = 0; k < args.size(); ++k) {
        const std::string& arg = args[k];
        // The value of an option: glued on with "=" or the next argument.
        auto value = [&](const std::string& name) -> std::optional<std::string> {
            if (arg == name) {
                if (k + 1 >= args.size())
                    throw EUsage(name + " needs a value");
                return args[++k];
            }
            if (arg.rfind(name + "=", 0) == 0)
                return arg.substr(name.size() + 1);
            return std::nullopt;
        };
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-h" || arg == "--help") {
            o.Help = true;
        } else if (arg == "--verify") {
            o.Verify = true;
        } else if (auto image = value("--image")) {
            if (image->empty())
                throw EUsage("--image needs a file name");
            o.Image = *image;
        } else if (auto what = value("--upload")) {
            if (*what == "all")
                o.What = TUploadWhat::All;
            else if (*what == "eeprom")
                o.What = TUploadWhat::Eeprom;
            else if (*what == "flash")
                o.What = TUploadWhat::Flash;
            else
                throw EUsage("--upload takes all, eeprom or flash, got " + *what);
        } else if (auto port = value("--port")) {
            if (port->empty())
                throw EUsage("--port needs a port name");
            o.Ports.push_back(*port);
        } else if (auto report = value("--report")) {
            if (report->empty())
                throw EUsage("--report needs a file name");
            o.Report = *report;
        } else if (auto next = value("--next")) {
            if (*next != "wait" && *next != "at-once")
                throw EUsage("--next takes wait or at-once, got " + *next);
            o.NextWait = *next == "wait";
        } else if (auto retries = value("--retries")) {
            o.Retries = static_cast<int>(ParseCount(*retries, "--retries", 100));
        } else if (auto count = value("--count")) {
            o.Count = ParseCount(*count, "--count", 1000000);
            countGiven = true;
        } else if (auto edit = value("--set")) {
            const auto eq = edit->find('=');
            if (eq == std::string::npos)
                throw EUsage("--set needs NAME=TEXT, got \"" + *edit + "\"");
            if (edit->find_first_of("\r\n") != std::string::npos)
                throw EUsage("--set text must not hold a line break");
            o.Edits.push_back({edit->substr(0, eq), edit->substr(eq + 1)});
        } else {
            throw EUsage("unknown option " + arg);
        }
    }
    if (o.Help)
        return o;
    if (positional.size() > 1)
        throw EUsage("batch takes one plan file, got " + std::to_string(positional.size()) + " arguments");
    if (!positional.empty()) {
        if (positional[0].empty())
            throw EUsage("batch needs a plan file name, got an empty argument");
        o.Plan = positional[0];
    }
    if (o.Plan.empty() == !countGiven)
        throw EUsage("batch takes a plan file or --count N, one of them");
    if (countGiven && o.Count == 0)
        throw EUsage("--count needs at least 1");
    if (o.Image.empty())
        throw EUsage("batch needs --image IMAGE");
    if (o.Plan.empty() && o.Report.empty())
        throw EUsage("batch --count needs --report FILE");
    for (std::size_t i = 0; i < o.Ports.size(); ++i)
        for (std::size_t j = i + 1; j < o.Ports.size(); ++j)
            if (o.Ports[i] == o.Ports[j])
                throw EUsage("--port " + o.Ports[i] + " is given twice: one worker per port");
    return o;
}

std::string FullPath(const std::string& path, const fs::path& base = fs::current_path()) {
    fs::path p(path);
    fs::path full = p.is_absolute() ? p : base / p;
    for (const auto& part : full)
        if (part == "..")
            return full.string();
    return full.lexically_normal().string();
}

// ---- The plan
// ----------------------------------------------------------------------------------------------------

struct TUnitFile {
    std::size_t Slot = 0;
    std::string Path;
};

struct TUnit {
    int Row = 0;  // from 1
    int Line = 0; // of the plan; 0 without one
    std::string Name;
    std::vector<TSetEdit> Edits; // --set edits first, then the plan's cells
    std::vector<TUnitFile> Files;
};

// A refused plan: every problem, one line each, with where it was found.
class EPlan : public std::runtime_error {
public:
    explicit EPlan(std::vector<std::string> problems)
        : std::runtime_error(problems.empty() ? "" : problems.front()), Problems(std::move(problems)) {}
    std::vector<std::string> Problems;
};

struct TFoundParam {
    model::TParam* Param = nullptr;
    model::TPageList* Page = nullptr;
    std::size_t Row = 0;
};

TFoundParam FindParam(model::TSession& session, const std::string& name) {
    long row = session.EepromPage.Find(name);
    if (row >= 0)
        return {&session.Eeprom.at(static_cast<std::size_t>(row)), &session.EepromPage,
                static_cast<std::size_t>(row)};
    row = session.FlashPage.Find(name);
    if (row >= 0)
        return {&session.Flash.at(static_cast<std::size_t>(row)), &session.FlashPage,
                static_cast<std::size_t>(row)};
    return {};
}

// The session of one unit: the image's set with the unit's edits and files. Throws what ApplySetEdits throws.
model::TSession UnitSession(const model::TSession& base, const TUnit& unit) {
    model::TSession session = base;
    ApplySetEdits(session, unit.Edits);
    for (const TUnitFile& file : unit.Files) {
        session.Files.at(file.Slot).Path = file.Path;
        session.FilesPage.SetRowText(file.Slot, file.Path);
    }
    return session;
}

// Refuses a value that the upload would refuse or cut: what the operator planned is what the unit gets.
void CheckUploadValue(model::TSession& session, const std::string& name) {
    const TFoundParam found = FindParam(session, name);
    if (!found.Param)
        return;
    const model::TParam& param = *found.Param;
    const std::string text = protocol::UploadText(param, *found.Page);
    if (text.find_first_of("\r\n") != std::string::npos)
        throw std::runtime_error("a value must not hold a line break");
    const bool eeprom = found.Page == &session.EepromPage;
    if (eeprom && param.TypeCode == "i") {
        const int value = protocol::StrToInt(text);
        const int largest = protocol::StrToInt(param.Length);
        if (value < 0 || value > largest)
            throw std::runtime_error(std::string(protocol::kMsgOutOfRange) + " " + param.Name +
                                     " takes 0 to " + param.Length + ", got " + text);
    } else if (eeprom && param.TypeCode == "b") {
        protocol::StrToInt(text);
    } else if (eeprom && param.TypeCode == "c") {
        const int length = protocol::StrToInt(param.Length);
        if (static_cast<long long>(text.size()) > length)
            throw std::runtime_error(param.Name + " holds " + param.Length + " bytes, got " +
                                     std::to_string(text.size()) + " (\"" + text +
                                     "\"): the rest would be cut off");
    }
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw model::EFileError(model::FileErrorText("Cannot open", path, errno));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        throw model::EFileError(model::FileErrorText("Cannot read", path, errno ? errno : EIO));
    return text.str();
}

bool IsRegularFile(const std::string& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

class TPlanBuilder {
public:
    TPlanBuilder(const model::TSession& base, const TBatchOptions& options)
        : Base_(base), Options_(options) {}

    std::vector<TUnit> Build() {
        std::vector<TUnit> units;
        if (Options_.Plan.empty()) {
            for (long k = 0; k < Options_.Count; ++k) {
                units.push_back(CountedUnit(static_cast<int>(k) + 1));
                Check(units.back());
            }
        } else {
            units = PlanUnits();
        }
        if (!Problems_.empty())
            throw EPlan(Problems_);
        return units;
    }

private:
    struct TColumn {
        enum class TKind { Unit, Param, File, Refused } Kind = TKind::Param;
        std::string Name; // as the header gives it
        std::size_t Slot = 0;
    };

    std::string Where(int line, int column, const std::string& header = "") const {
        std::string where = Options_.Plan + ", line " + std::to_string(line);
        if (column > 0)
            where += ", column " + std::to_string(column);
        if (!header.empty())
            where += " (" + header + ")";
        return where + ": ";
    }

    // Each problem once: a --set edit that does not count fails alike for every unit.
    void Problem(const std::string& line) {
        if (Seen_.insert(line).second)
            Problems_.push_back(line);
    }

    TUnit CountedUnit(int row) {
        TUnit unit;
        unit.Row = row;
        unit.Name = std::to_string(row);
        for (const TSetEdit& edit : Options_.Edits) {
            const auto counted = CountedText(edit.Text, row - 1);
            unit.Edits.push_back({edit.Name, counted ? *counted : edit.Text});
        }
        return unit;
    }

    std::vector<TColumn> Columns(const TCsvRecord& header) {
        std::vector<TColumn> columns;
        std::set<std::string> seen;
        for (const TCsvCell& cell : header.Cells) {
            TColumn column;
            column.Name = cell.Text;
            std::string key;
            const bool isUnit = model::SameTextIgnoringCase(cell.Text, "unit");
            model::TSession probe = Base_;
            const TFoundParam param = FindParam(probe, cell.Text);
            long slot = -1;
            for (std::size_t k = 0; k < Base_.Files.size(); ++k)
                if (slot < 0 && model::SameTextIgnoringCase(Base_.Files[k].Name, cell.Text))
                    slot = static_cast<long>(k);
            if (cell.Text.empty()) {
                column.Kind = TColumn::TKind::Refused;
                Problem(Where(cell.Line, cell.Column) + "a column without a name");
            } else if (isUnit) {
                column.Kind = TColumn::TKind::Unit;
                key = "unit";
            } else if (param.Param && slot >= 0) {
                column.Kind = TColumn::TKind::Refused;
                Problem(Where(cell.Line, cell.Column, cell.Text) +
                        "names both a parameter and a user file slot; rename one in the map");
            } else if (param.Param) {
                key =
                    "p:" + model::FoldCase(param.Param->Name) + (param.Page == &probe.EepromPage ? "e" : "f");
            } else if (slot >= 0) {
                column.Kind = TColumn::TKind::File;
                column.Slot = static_cast<std::size_t>(slot);
                key = "f:" + std::to_string(slot);
            } else {
                column.Kind = TColumn::TKind::Refused;
                Problem(Where(cell.Line, cell.Column, cell.Text) +
                        "no parameter or user file slot of the image's map has this name");
            }
            if (!key.empty() && !seen.insert(key).second) {
                column.Kind = TColumn::TKind::Refused;
                Problem(Where(cell.Line, cell.Column, cell.Text) + "a second column for the same " +
                        (isUnit                                ? "unit name"
                         : column.Kind == TColumn::TKind::File ? "user file slot"
                                                               : "parameter"));
            }
            columns.push_back(column);
        }
        return columns;
    }

    std::vector<TUnit> PlanUnits() {
        const std::string planPath = FullPath(Options_.Plan);
        std::vector<TCsvRecord> records;
        try {
            if (std::error_code error; fs::is_directory(planPath, error))
                throw model::EFileError(model::FileErrorText("Cannot read", planPath, EISDIR));
            records = ReadCsv(ReadWholeFile(planPath));
        } catch (const ECsv& e) {
            Problem(Where(e.Line, e.Column) + e.what());
            throw EPlan(Problems_);
        } catch (const std::exception& e) {
            Problem(e.what());
            throw EPlan(Problems_);
        }
        if (records.empty()) {
            Problem(Options_.Plan + ": the plan is empty: it needs a header line and a line per unit");
            throw EPlan(Problems_);
        }
        const std::vector<TColumn> columns = Columns(records.front());
        ColumnsOf_ = columns;
        if (records.size() == 1)
            Problem(Options_.Plan + ": the plan has a header line but no units");
        const fs::path planFolder = fs::path(planPath).parent_path();
        std::vector<TUnit> units;
        std::set<std::string> names;
        for (std::size_t r = 1; r < records.size(); ++r) {
            const TCsvRecord& record = records[r];
            TUnit unit;
            unit.Row = static_cast<int>(r);
            unit.Line = record.Line;
            unit.Name = std::to_string(unit.Row);
            for (const TSetEdit& edit : Options_.Edits) {
                const auto counted = CountedText(edit.Text, unit.Row - 1);
                unit.Edits.push_back({edit.Name, counted ? *counted : edit.Text});
            }
            if (record.Cells.size() != columns.size()) {
                const bool more = record.Cells.size() > columns.size();
                const TCsvCell& at = more ? record.Cells[columns.size()] : record.Cells.back();
                Problem(Where(at.Line, at.Column) + "a row with " + (more ? "more" : "fewer") + " cells (" +
                        std::to_string(record.Cells.size()) + ") than the header has columns (" +
                        std::to_string(columns.size()) + ")");
                continue;
            }
            for (std::size_t c = 0; c < columns.size(); ++c) {
                const TCsvCell& cell = record.Cells[c];
                const TColumn& column = columns[c];
                if (cell.Text.empty())
                    continue;
                if (cell.Text.find_first_of("\r\n") != std::string::npos) {
                    Problem(Where(cell.Line, cell.Column, column.Name) + "a cell must not hold a line break");
                    continue;
                }
                switch (column.Kind) {
                case TColumn::TKind::Refused:
                    break;
                case TColumn::TKind::Unit:
                    unit.Name = cell.Text;
                    break;
                case TColumn::TKind::Param:
                    unit.Edits.push_back({column.Name, cell.Text});
                    break;
                case TColumn::TKind::File: {
                    const std::string path = FullPath(cell.Text, planFolder);
                    if (!IsRegularFile(path))
                        Problem(Where(cell.Line, cell.Column, column.Name) + "the file \"" + path +
                                "\" does not exist or is no regular file");
                    unit.Files.push_back({column.Slot, path});
                    break;
                }
                }
            }
            if (!names.insert(unit.Name).second)
                Problem(Where(record.Line, 0) + "unit \"" + unit.Name + "\" is planned twice");
            Check(unit);
            units.push_back(std::move(unit));
        }
        return units;
    }

    // Where an edit of the unit came from: its cell, or the --set option (named with the unit when it
    // counts).
    std::string EditWhere(const TUnit& unit, const TSetEdit& edit, std::size_t index) const {
        if (index < Options_.Edits.size()) {
            const TSetEdit& option = Options_.Edits[index];
            const std::string text = "--set " + option.Name + "=" + option.Text + ": ";
            return CountedText(option.Text, 0) ? "unit " + unit.Name + ": " + text : text;
        }
        for (std::size_t c = 0; c < ColumnsOf_.size(); ++c)
            if (ColumnsOf_[c].Kind == TColumn::TKind::Param && ColumnsOf_[c].Name == edit.Name)
                return Where(unit.Line, static_cast<int>(c) + 1, edit.Name);
        return Where(unit.Line, 0);
    }

    // Every edit made on the image as the upload will make it, with every value checked.
    void Check(const TUnit& unit) {
        for (std::size_t k = 0; k < unit.Edits.size(); ++k) {
            const TSetEdit& edit = unit.Edits[k];
            // An edit that every unit shares is checked once, and its problem told once.
            if (!Checked_.insert(edit.Name + '\0' + edit.Text + '\0' + EditWhere(unit, edit, k)).second)
                continue;
            model::TSession session = Base_;
            try {
                ApplySetEdits(session, {edit});
                CheckUploadValue(session, edit.Name);
            } catch (const std::exception& e) {
                Problem(EditWhere(unit, edit, k) + e.what());
            }
        }
    }

    const model::TSession& Base_;
    const TBatchOptions& Options_;
    std::vector<std::string> Problems_;
    std::set<std::string> Seen_;
    std::set<std::string> Checked_;
    std::vector<TColumn> ColumnsOf_;
};

// ---- The report
// --------------------------------------------------------------------------------------------------

// The units that an earlier run reported "ok". A line that is no JSON object (a record cut short by a power
// cut) is passed over.
std::set<std::string> OkUnits(const std::string& path) {
    std::set<std::string> ok;
    std::error_code error;
    if (!fs::exists(path, error))
        return ok;
    std::istringstream in(ReadWholeFile(path));
    std::string line;
    while (std::getline(in, line)) {
        const json record = json::parse(line, nullptr, false);
        if (!record.is_object() || !record.contains("unit") || !record.contains("result"))
            continue;
        if (record["unit"].is_string() && record["result"] == "ok")
            ok.insert(record["unit"].get<std::string>());
    }
    return ok;
}

// Appends records, each synced to disk before Append returns.
class TReportWriter {
public:
    explicit TReportWriter(const std::string& path) : Path_(path) {
        Fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (Fd_ < 0)
            throw model::EFileError(model::FileErrorText("Cannot open", path, errno));
        // A record that a power cut left without its line end gets one, so that the next record stands on
        // its own line; its bytes stay as they are.
        struct stat st {};
        char last = '\n';
        if (::fstat(Fd_, &st) == 0 && st.st_size > 0) {
            const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (in >= 0) {
                if (::pread(in, &last, 1, st.st_size - 1) != 1)
                    last = '\n';
                ::close(in);
            }
        }
        if (last != '\n')
            Write("\n");
    }
    ~TReportWriter() {
        if (Fd_ >= 0)
            ::close(Fd_);
    }
    TReportWriter(const TReportWriter&) = delete;
    TReportWriter& operator=(const TReportWriter&) = delete;

    // Throws EFileError when the record could not be written whole and synced.
    void Append(const json& record) {
        std::lock_guard lock(Mutex_);
        Write(record.dump(-1, ' ', false, json::error_handler_t::replace) + "\n");
    }

private:
    void Write(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(Fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw model::EFileError(model::FileErrorText("Cannot write", Path_, n < 0 ? errno : EIO));
            done += static_cast<std::size_t>(n);
        }
        while (::fsync(Fd_) != 0)
            if (errno != EINTR)
                throw model::EFileError(model::FileErrorText("Cannot write", Path_, errno));
    }

    std::string Path_;
    int Fd_ = -1;
    std::mutex Mutex_;
};

// The text of an error box: the message, with "." added when its last character sorts after ".".
std::string BoxTextOf(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
        return message + ".";
    return message;
}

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
            Shared_.Tell(Name_ + ": " + BoxTextOf(e.what()));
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
        model::TSession session = UnitSession(Shared_.Base, unit);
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
            planned = UnitSession(Shared_.Base, unit);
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
            Shared_.Tell(BoxTextOf(e.what()));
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

int Batch(const TCliOptions& global, const std::vector<std::string>& args, const std::string& appDir,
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
    base.SetAppDir(appDir);
    std::vector<std::string> imageLog;
    try {
        if (model::ReadImage(base, FullPath(options.Image), [&](const std::string& l) {
                imageLog.push_back(l);
            }) != model::TReadResult::Loaded) {
            for (const std::string& line : imageLog)
                err << line << '\n';
            err << "vantrel-cli: the image " << options.Image << " cannot be used; no unit was touched\n"
                << std::flush;
            return kExitUsage;
        }
    } catch (const std::exception& e) {
        err << BoxTextOf(e.what()) << '\n' << std::flush;
        return kExitUsage;
    }
    std::vector<TUnit> units;
    try {
        units = TPlanBuilder(base, options).Build();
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
        FullPath(options.Report.empty() ? DefaultReport(options.Plan) : options.Report);
    std::set<std::string> okBefore;
    std::unique_ptr<TReportWriter> report;
    try {
        okBefore = OkUnits(reportPath);
        report = std::make_unique<TReportWriter>(reportPath);
    } catch (const std::exception& e) {
        err << BoxTextOf(e.what()) << '\n'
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
            workers.push_back(std::make_unique<TWorker>(shared, port, appDir + "serial.ini", roots));
    } catch (const std::exception& e) {
        err << BoxTextOf(e.what()) << '\n' << std::flush;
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

std::optional<std::string> CountedText(const std::string& text, long index) {
    if (text.size() < 2 || text.back() != '+')
        return std::nullopt;
    const std::size_t end = text.size() - 1;
    std::size_t begin = end;
    while (begin > 0 && text[begin - 1] >= '0' && text[begin - 1] <= '9')
        --begin;
    if (begin == end || end - begin > 18)
        return std::nullopt;
    const std::string digits = text.substr(begin, end - begin);
    const std::string number = std::to_string(std::stoll(digits) + index);
    const std::string padded =
        number.size() < digits.size() ? std::string(digits.size() - number.size(), '0') + number : number;
    return text.substr(0, begin) + padded;
}

int RunBatch(const TCliOptions& options, const std::vector<std::string>& args, const std::string& appDir,
             std::ostream& out, std::ostream& err, const serial::TSystemRoots& roots) {
    try {
        return Batch(options, args, appDir, out, err, roots);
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
