#include "BatchPlan.h"

#include "PlanCsv.h"
#include "SetEdits.h"
#include "model/Lines.h"
#include "protocol/Protocol.h"
#include "protocol/Verify.h"

#include <cerrno>
#include <fstream>
#include <set>
#include <sstream>

namespace cli {

namespace {

namespace fs = std::filesystem;

long ParseCount(const std::string& text, const char* option, long largest) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        throw EUsage(std::string(option) + " needs a whole number, got \"" + text + "\"");
    const long value = std::stol(text);
    if (value > largest)
        throw EUsage(std::string(option) + " takes at most " + std::to_string(largest) + ", got " + text);
    return value;
}

} // namespace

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

std::string BatchFullPath(const std::string& path, const fs::path& base) {
    fs::path p(path);
    fs::path full = p.is_absolute() ? p : base / p;
    for (const auto& part : full)
        if (part == "..")
            return full.string();
    return full.lexically_normal().string();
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

model::TSession UnitSession(const model::TSession& base, const TUnit& unit, const model::TTextCodec& codec) {
    model::TSession session = base;
    ApplySetEdits(session, unit.Edits, codec);
    for (const TUnitFile& file : unit.Files) {
        session.Files.at(file.Slot).Path = file.Path;
        session.FilesPage.SetRowText(file.Slot, file.Path);
    }
    return session;
}

namespace {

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
        const std::string planPath = BatchFullPath(Options_.Plan);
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
                    const std::string path = BatchFullPath(cell.Text, planFolder);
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
                ApplySetEdits(session, {edit}, Options_.Codec);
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

} // namespace

std::vector<TUnit> BuildPlan(const model::TSession& base, const TBatchOptions& options) {
    return TPlanBuilder(base, options).Build();
}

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

} // namespace cli
