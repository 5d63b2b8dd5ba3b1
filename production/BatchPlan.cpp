#include "BatchPlan.h"

#include "PlanCsv.h"
#include "fileio/FileIo.h"
#include "model/Lines.h"
#include "model/TypeCodes.h"
#include "protocol/Protocol.h"
#include "protocol/Verify.h"

#include <cerrno>
#include <cstdio>
#include <set>

namespace production {

namespace fs = std::filesystem;

std::string BatchFullPath(const std::string& path, const fs::path& base) {
    return fileio::FullPath(path, base.string());
}

std::string PlanText(const std::string& bytes, const model::TTextCodec& codec) {
    std::string text = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? bytes.substr(3) : bytes;
    const bool utf16Mark = bytes.compare(0, 2, "\xFF\xFE") == 0 || bytes.compare(0, 2, "\xFE\xFF") == 0;
    if (utf16Mark || text.find('\0') != std::string::npos)
        throw std::runtime_error("the plan is UTF-16 text (or holds zero bytes); save it as UTF-8 or in the "
                                 "device text encoding");
    if (model::IsValidUtf8(text))
        return text;
    if (codec.Encoding() == model::TTextEncoding::Utf8)
        throw std::runtime_error(
            std::string("the plan is no valid UTF-8 text, and the device text encoding is ") + codec.Name() +
            "; save it as UTF-8 or choose its code page with --encoding");
    for (const model::TTextUnit& unit : codec.Units(text)) {
        if (unit.Defined)
            continue;
        int line = 1;
        for (std::size_t k = 0; k < unit.Offset; ++k)
            line += text[k] == '\n' ? 1 : 0;
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(text[unit.Offset]));
        throw std::runtime_error("line " + std::to_string(line) + ": the byte " + hex +
                                 " is no character of " + codec.Name() +
                                 " (the plan is no valid UTF-8, so it is read in the device text encoding)");
    }
    return codec.Decode(text);
}

model::TSession UnitSession(const model::TSession& base, const TUnit& unit, const model::TTextCodec& codec) {
    model::TSession session = base;
    model::ApplySetEdits(session, unit.Edits, codec);
    for (const TUnitFile& file : unit.Files) {
        session.Files.at(file.Slot).Path = file.Path;
        session.FilesPage.SetRowText(file.Slot, file.Path);
    }
    return session;
}

namespace {

// Refuses a value that the upload would refuse or cut: what the operator planned is what the unit gets.
void CheckUploadValue(model::TSession& session, const std::string& name, const model::TTextCodec& codec) {
    const TFoundParam found = model::FindParam(session, name, codec);
    if (!found.Param)
        return;
    const model::TTypeCode* type =
        model::TypeCodeIn(*found.Param, found.Flash ? model::TTypeList::Flash : model::TTypeList::Eeprom);
    const std::string text = protocol::UploadText(*found.Param, *found.Page);
    const std::string problem = type ? model::PlannedTextProblem(*type, *found.Param, text)
                                : text.find_first_of("\r\n") != std::string::npos
                                    ? "a value must not hold a line break"
                                    : "";
    if (!problem.empty())
        throw std::runtime_error(problem);
}

bool IsRegularFile(const std::string& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

class TPlanBuilder {
public:
    TPlanBuilder(const model::TSession& base, const TRunSetup& options, const model::TTextCodec& codec)
        : Base_(base), Options_(options), Codec_(codec) {}

    std::vector<TUnit> Build() {
        std::vector<TUnit> units;
        if (Options_.Plan.empty()) {
            for (long k = 0; k < Options_.Count.value_or(0); ++k) {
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
            const TFoundParam param = model::FindParam(probe, cell.Text, Codec_);
            const std::vector<std::string> spellings = model::TypedNameSpellings(cell.Text, Codec_);
            long slot = -1;
            for (std::size_t k = 0; k < Base_.Files.size() && slot < 0; ++k)
                for (const std::string& spelling : spellings)
                    if (slot < 0 && model::SameTextIgnoringCase(Base_.Files[k].Name, spelling))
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
            // The input reader refuses a file of the kernel's before it reads a byte (/proc/kmsg would block
            // for ever), whatever name leads there.
            records = ReadCsv(PlanText(fileio::ReadInputFile(planPath), Codec_));
        } catch (const ECsv& e) {
            Problem(Where(e.Line, e.Column) + e.what());
            throw EPlan(Problems_);
        } catch (const fileio::EFileError& e) {
            Problem(e.what());
            throw EPlan(Problems_);
        } catch (const std::exception& e) {
            Problem(Options_.Plan + ": " + e.what());
            throw EPlan(Problems_);
        }
        if (records.empty()) {
            Problem(Options_.Plan + ": the plan is empty: it needs a header line and a line per unit");
            throw EPlan(Problems_);
        }
        HeaderCells_ = &records.front().Cells;
        for (const TCsvRecord& record : records)
            for (const TCsvCell& cell : record.Cells)
                CheckControls(cell);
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
                if (HasControl(cell.Text))
                    continue; // told by CheckControls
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

    static bool HasControl(const std::string& text) {
        for (const char c : text)
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
                return true;
        return false;
    }

    // A control character (but TAB) in a cell would go to the device, the report and the terminal raw. The
    // header of its column names it where the header itself is clean.
    void CheckControls(const TCsvCell& cell) {
        for (const char c : cell.Text) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte >= 0x20 || c == '\t')
                continue;
            std::string header;
            const auto column = static_cast<std::size_t>(cell.Column - 1);
            if (HeaderCells_ && column < HeaderCells_->size() && &(*HeaderCells_)[column] != &cell &&
                !HasControl((*HeaderCells_)[column].Text))
                header = (*HeaderCells_)[column].Text;
            if (c == '\r' || c == '\n') {
                Problem(Where(cell.Line, cell.Column, header) + "a cell must not hold a line break");
            } else {
                char hex[8];
                std::snprintf(hex, sizeof hex, "0x%02X", byte);
                Problem(Where(cell.Line, cell.Column, header) +
                        "a cell must not hold the control character " + hex);
            }
            return;
        }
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
                model::ApplySetEdits(session, {edit}, Codec_);
                CheckUploadValue(session, edit.Name, Codec_);
            } catch (const std::exception& e) {
                Problem(EditWhere(unit, edit, k) + e.what());
            }
        }
    }

    const model::TSession& Base_;
    const TRunSetup& Options_;
    const model::TTextCodec& Codec_;
    std::vector<std::string> Problems_;
    std::set<std::string> Seen_;
    std::set<std::string> Checked_;
    std::vector<TColumn> ColumnsOf_;
    const std::vector<TCsvCell>* HeaderCells_ = nullptr;
};

} // namespace

std::vector<TUnit> BuildPlan(const model::TSession& base, const TRunSetup& setup,
                             const model::TTextCodec& codec) {
    return TPlanBuilder(base, setup, codec).Build();
}

std::string UnitEditsProblem(const model::TSession& base, const TUnit& unit, const model::TTextCodec& codec) {
    try {
        model::TSession session = base;
        model::ApplySetEdits(session, unit.Edits, codec);
        for (const TSetEdit& edit : unit.Edits)
            CheckUploadValue(session, edit.Name, codec);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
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

} // namespace production
