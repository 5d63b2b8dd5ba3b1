#include "NamedValues.h"

#include "Csv.h"
#include "DeviceMap.h"
#include "Lines.h"
#include "MapLookup.h"
#include "MapNotes.h"
#include "SentValue.h"
#include "SetEdits.h"
#include "TypeCodes.h"
#include "ValueEdit.h"
#include "ValueTable.h"
#include "fileio/FileIo.h"

#include <algorithm>
#include <map>
#include <unordered_map>

namespace model {

namespace {

constexpr TCompareList kLists[] = {TCompareList::Eeprom, TCompareList::Flash, TCompareList::Files};

TParam& ParamOf(TSession& set, TCompareList list, std::size_t k) {
    return list == TCompareList::Eeprom ? set.Eeprom.at(k) : set.Flash.at(k);
}

TPageList& PageOf(TSession& set, TCompareList list) {
    return list == TCompareList::Eeprom ? set.EepromPage : set.FlashPage;
}

// The display text of entry k, as the image writer takes it: the text of the first row of its name.
std::string DisplayText(const TSession& set, TCompareList list, std::size_t k) {
    switch (list) {
    case TCompareList::Eeprom:
        return set.EepromPage.GetText(set.Eeprom[k].Name);
    case TCompareList::Flash:
        return set.FlashPage.GetText(set.Flash[k].Name);
    case TCompareList::Files:
        break;
    }
    return set.Files[k].Path;
}

// A list's entries by folded name, each name's entries in list order; Take hands them out one by one.
class TNameIndex {
public:
    TNameIndex(const TSession& set, TCompareList list) {
        const std::size_t count = EntryCount(set, PartOf(list));
        Names_.reserve(count);
        for (std::size_t k = 0; k < count; ++k)
            Names_[FoldCase(EntryName(set, PartOf(list), k))].Entries.push_back(k);
    }

    // The next entry named `name` that is not taken yet, or -1; `known` tells whether the list has the name.
    long Take(const std::string& name, bool& known) {
        const auto found = Names_.find(FoldCase(name));
        known = found != Names_.end();
        if (!known || found->second.Next == found->second.Entries.size())
            return -1;
        return static_cast<long>(found->second.Entries[found->second.Next++]);
    }

private:
    struct TNamed {
        std::vector<std::size_t> Entries;
        std::size_t Next = 0;
    };
    std::unordered_map<std::string, TNamed> Names_;
};

// The value tables of one set, each read once (LoadEditTable with the text of its page).
class TTables {
public:
    explicit TTables(const TSession& set) : Set_(set) {}
    const std::vector<TParTable>& Rows(bool flash, const TParam& param) {
        auto key = std::make_pair(flash, TableName(param));
        auto found = Rows_.find(key);
        if (found == Rows_.end())
            found = Rows_.emplace(std::move(key), LoadEditTable(Set_, flash, param)).first;
        return found->second;
    }

private:
    const TSession& Set_;
    std::map<std::pair<bool, std::string>, std::vector<TParTable>> Rows_;
};

std::string Quoted(const TTextCodec& codec, const std::string& bytes) {
    return "\"" + codec.Decode(bytes) + "\"";
}

std::string LabelList(const std::vector<TParTable>& rows, const TTextCodec& codec) {
    if (rows.empty())
        return "the table has none";
    std::string list;
    for (const auto& row : rows)
        list += (list.empty() ? "" : ", ") + Quoted(codec, row.Label);
    return list;
}

// How a value goes to an entry.
struct TPutContext {
    const TTextCodec& Codec;
    bool Typed;
    TTables& Tables;
};

const TParTable* PickRow(const std::vector<TParTable>& rows, const TNamedValue& value, bool typed,
                         const TTextCodec& codec) {
    const auto find = [&rows](const auto& match) -> const TParTable* {
        const auto at = std::find_if(rows.begin(), rows.end(), match);
        return at == rows.end() ? nullptr : &*at;
    };
    if (typed) {
        if (const auto* row = find([&](const TParTable& r) { return codec.Decode(r.Label) == value.Text; }))
            return row;
        return find([&](const TParTable& r) { return r.Label == value.Text; });
    }
    if (value.Stored) {
        // A label that two rows share is told apart by the stored value.
        if (const auto* row =
                find([&](const TParTable& r) { return r.Label == value.Text && r.Value == *value.Stored; }))
            return row;
        return find([&](const TParTable& r) { return r.Label == value.Text; });
    }
    // A plain value put on a table parameter: the row with that label, else the row that stores it.
    if (const auto* row = find([&](const TParTable& r) { return r.Label == value.Text; }))
        return row;
    return find([&](const TParTable& r) { return r.Value == value.Text; });
}

std::string NotedRangeProblem(const TParam& param, const std::string& text, const TParamNotes* notes,
                              const TTextCodec& codec) {
    return notes ? RangeProblem(*notes, codec.Decode(param.Name), text) : std::string();
}

// Puts `value` on entry k of `list` of `set`; returns why it cannot go there ("" when it went, or when a
// typed value leaves the entry as it was). Nothing changes when a problem is returned.
std::string PutValue(TSession& set, TCompareList list, std::size_t k, const TNamedValue& value,
                     const TParamNotes* notes, TPutContext& context) {
    const TTextCodec& codec = context.Codec;
    const std::string current = DisplayText(set, list, k);
    if (context.Typed && (value.Text.empty() || value.Text == codec.Decode(current)))
        return {}; // an empty cell, or the value as the grid shows it already
    if (list == TCompareList::Files) {
        if (value.Text.find_first_of("\r\n") != std::string::npos)
            return "a file path must not hold a line break";
        SetUserFilePath(set, k, value.Text);
        return {};
    }
    TParam& param = ParamOf(set, list, k);
    TPageList& page = PageOf(set, list);
    const bool flash = list == TCompareList::Flash;
    const TTypeCode* type = TypeCodeIn(param, flash ? TTypeList::Flash : TTypeList::Eeprom);
    if (context.Typed && !type)
        return codec.Decode(param.Name) + " has the type code \"" + codec.Decode(param.TypeCode) +
               "\", which no upload of the " + ListName(list) + " list sends: its value is not set by name";
    if (!context.Typed && value.Text.empty() && value.Stored.value_or("").empty()) {
        // No value at all goes over as it is.
        page.SetRowText(k, {});
        param.Value.clear();
        return {};
    }
    if (IsTableParam(param)) {
        const std::vector<TParTable>* table = nullptr;
        try {
            table = &context.Tables.Rows(flash, param);
        } catch (const std::runtime_error& e) {
            return e.what(); // the map's table cannot be read: the value stays out
        }
        const auto& rows = *table;
        const TParTable* row = PickRow(rows, value, context.Typed, codec);
        if (!row) {
            const std::string shown = context.Typed ? value.Text : codec.Decode(value.Text);
            return codec.Decode(param.Name) + " has no label \"" + shown +
                   "\"; its labels: " + LabelList(rows, codec);
        }
        if (type && type->Form != TWireForm::Text) {
            if (std::string problem = PlannedTextProblem(*type, param, row->Value); !problem.empty())
                return problem;
            if (std::string problem = NotedRangeProblem(param, row->Value, notes, codec); !problem.empty())
                return problem;
        }
        page.SetRowText(k, row->Label);
        param.Value = row->Value;
        return {};
    }
    std::string text;
    if (context.Typed) {
        try {
            text = TypedTextBytes(codec, param.Name, current, value.Text);
        } catch (const EEdit& e) {
            return e.what();
        }
    } else {
        // A table value put on a plain parameter: what it sent.
        text = value.Stored && !value.Stored->empty() ? *value.Stored : value.Text;
    }
    if (type) {
        if (std::string problem = PlannedTextProblem(*type, param, text); !problem.empty())
            return problem;
        if (type->Form == TWireForm::Int || type->Form == TWireForm::Byte)
            if (std::string problem = NotedRangeProblem(param, text, notes, codec); !problem.empty())
                return problem;
    }
    page.SetRowText(k, std::move(text));
    return {};
}

const TParamNotes* NotesAt(const TSession& set, TCompareList list, std::size_t k) {
    return NotesOf(set, PartOf(list), k);
}

std::string Lower(std::string text) {
    return FoldCase(std::move(text));
}

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::optional<TCompareList> ListNamed(const std::string& text) {
    for (TCompareList list : kLists)
        if (SameTextIgnoringCase(text, ListName(list)))
            return list;
    return std::nullopt;
}

} // namespace

std::string TNamedProblem::Message() const {
    if (Line <= 0)
        return Text;
    std::string place = "line " + std::to_string(Line);
    if (Column > 0)
        place += ", column " + std::to_string(Column);
    return place + ": " + Text;
}

ENamedValues::ENamedValues(std::vector<TNamedProblem> problems)
    : std::runtime_error(problems.empty() ? std::string("no problem") : problems.front().Message()),
      Problems(std::move(problems)) {}

TNamedValues NamedValuesOf(const TSession& set) {
    TNamedValues values;
    values.Values.reserve(set.Eeprom.size() + set.Flash.size() + set.Files.size());
    for (TCompareList list : kLists) {
        const std::size_t count = EntryCount(set, PartOf(list));
        for (std::size_t k = 0; k < count; ++k) {
            TNamedValue value;
            value.List = list;
            value.Name = EntryName(set, PartOf(list), k);
            value.Text = DisplayText(set, list, k);
            if (list != TCompareList::Files) {
                const TParam& param = list == TCompareList::Eeprom ? set.Eeprom[k] : set.Flash[k];
                if (IsTableParam(param))
                    value.Stored = param.Value;
            }
            values.Values.push_back(std::move(value));
        }
    }
    return values;
}

std::string NamedValuesCsv(const TSession& set, const TTextCodec& codec) {
    std::string csv = "list,name,value\r\n";
    for (TCompareList list : kLists) {
        const std::size_t count = EntryCount(set, PartOf(list));
        const std::string listField = CsvField(ListName(list)) + ",";
        for (std::size_t k = 0; k < count; ++k) {
            const std::string value = DisplayText(set, list, k);
            csv += listField;
            csv += CsvField(codec.Decode(EntryName(set, PartOf(list), k)));
            csv += ',';
            csv += CsvField(list == TCompareList::Files ? value : codec.Decode(value));
            csv += "\r\n";
        }
    }
    return csv;
}

TNamedValues ReadNamedValues(const std::string& text) {
    TNamedValues values;
    values.Typed = true;
    // The comment lines before the header are blanked out (their line ends kept), so that the CSV reader
    // counts lines as the file has them.
    std::string csv = text;
    std::size_t pos = csv.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    for (int line = 1; pos < csv.size(); ++line) {
        std::size_t end = csv.find('\n', pos);
        if (end == std::string::npos)
            end = csv.size();
        std::string body = csv.substr(pos, end - pos);
        if (!body.empty() && body.back() == '\r')
            body.pop_back();
        if (Trimmed(body).empty()) {
            pos = end + 1;
            continue;
        }
        if (body[0] != '#')
            break;
        const std::string comment = Trimmed(body.substr(1));
        const auto key = [&comment](const char* name) -> std::optional<std::string> {
            const std::size_t n = std::char_traits<char>::length(name);
            if (Lower(comment.substr(0, n)) != name)
                return std::nullopt;
            return Trimmed(comment.substr(n));
        };
        if (auto name = key("name:")) {
            values.PresetName = *name;
        } else if (auto map = key("map:")) {
            values.PresetMap = *map;
            values.PresetMapLine = line;
        }
        std::fill(csv.begin() + static_cast<long>(pos), csv.begin() + static_cast<long>(end), ' ');
        pos = end + 1;
    }

    std::vector<TCsvRecord> records;
    try {
        records = ReadCsv(csv);
    } catch (const ECsv& e) {
        throw ENamedValues({{e.Line, e.Column, e.what()}});
    }
    // A blanked comment reads as a record of one blank cell.
    const auto blank = [](const TCsvRecord& r) {
        return r.Cells.size() == 1 && Trimmed(r.Cells[0].Text).empty();
    };
    records.erase(std::remove_if(records.begin(), records.end(), blank), records.end());
    if (records.empty())
        throw ENamedValues({{0, 0, "no header line \"list,name,value\""}});

    const TCsvRecord& header = records.front();
    int columns[3] = {0, 0, 0}; // list, name, value
    constexpr const char* kColumnNames[] = {"list", "name", "value"};
    std::vector<TNamedProblem> problems;
    for (const TCsvCell& cell : header.Cells) {
        for (int c = 0; c < 3; ++c) {
            if (!SameTextIgnoringCase(Trimmed(cell.Text), kColumnNames[c]))
                continue;
            if (columns[c] != 0)
                problems.push_back(
                    {header.Line, cell.Column, std::string("a second \"") + kColumnNames[c] + "\" column"});
            columns[c] = cell.Column;
        }
    }
    for (int c = 0; c < 3; ++c)
        if (columns[c] == 0)
            problems.push_back({header.Line, 0,
                                std::string("the header has no \"") + kColumnNames[c] +
                                    "\" column (it needs list, name and value)"});
    if (!problems.empty())
        throw ENamedValues(std::move(problems));

    for (std::size_t r = 1; r < records.size(); ++r) {
        const TCsvRecord& record = records[r];
        if (record.Cells.size() != header.Cells.size()) {
            problems.push_back({record.Line, 0,
                                "the row has " + std::to_string(record.Cells.size()) + " cells, the header " +
                                    std::to_string(header.Cells.size())});
            continue;
        }
        const TCsvCell& listCell = record.Cells[static_cast<std::size_t>(columns[0] - 1)];
        const TCsvCell& nameCell = record.Cells[static_cast<std::size_t>(columns[1] - 1)];
        const TCsvCell& valueCell = record.Cells[static_cast<std::size_t>(columns[2] - 1)];
        const auto list = ListNamed(listCell.Text);
        if (!list) {
            problems.push_back({listCell.Line, listCell.Column,
                                "no list \"" + listCell.Text + "\" (EEPROM, FLASH or USER FILES)"});
            continue;
        }
        if (nameCell.Text.empty()) {
            problems.push_back({nameCell.Line, nameCell.Column, "the name is empty"});
            continue;
        }
        TNamedValue value;
        value.List = *list;
        value.Name = nameCell.Text;
        value.Text = valueCell.Text;
        value.Line = record.Line;
        value.ListColumn = listCell.Column;
        value.NameColumn = nameCell.Column;
        value.ValueColumn = valueCell.Column;
        values.Values.push_back(std::move(value));
    }
    values.Problems = std::move(problems);
    return values;
}

TSession SetByName(const TSession& base, const TNamedValues& values, const TTextCodec& codec) {
    std::vector<TNamedProblem> problems = values.Problems;
    if (values.PresetMap && *values.PresetMap != codec.Decode(base.Device.Name) &&
        *values.PresetMap != base.Device.Name)
        problems.push_back({values.PresetMapLine, 1,
                            "the preset is for the device \"" + *values.PresetMap +
                                "\", this set's map for \"" + codec.Decode(base.Device.Name) + "\""});
    TSession set = base;
    TTables tables(set);
    TPutContext context{codec, values.Typed, tables};
    std::map<TCompareList, TNameIndex> indexes;
    for (TCompareList list : kLists)
        indexes.emplace(list, TNameIndex(set, list));
    // The line of the first row that named an entry, for a name given a second time.
    std::map<std::pair<TCompareList, std::string>, int> firstLine;
    for (const TNamedValue& value : values.Values) {
        TNameIndex& index = indexes.at(value.List);
        bool known = false;
        long k = index.Take(value.Name, known);
        if (!known && values.Typed) {
            try {
                k = index.Take(codec.Encode(value.Name), known);
            } catch (const ETextEncoding&) {
                // a name the encoding cannot hold is no name of this set
            }
        }
        const std::string shownName = values.Typed ? value.Name : codec.Decode(value.Name);
        const auto key = std::make_pair(value.List, FoldCase(shownName));
        if (k < 0) {
            if (!known) {
                problems.push_back({value.Line, value.NameColumn,
                                    std::string("no ") + ListName(value.List) +
                                        (value.List == TCompareList::Files ? " slot" : " parameter") +
                                        " is named \"" + shownName + "\""});
            } else {
                const auto first = firstLine.find(key);
                problems.push_back({value.Line, value.NameColumn,
                                    std::string(ListName(value.List)) + " \"" + shownName +
                                        "\" is given a second time" +
                                        (first != firstLine.end() && first->second > 0
                                             ? " (first on line " + std::to_string(first->second) + ")"
                                             : std::string())});
            }
            continue;
        }
        firstLine.emplace(key, value.Line);
        const auto at = static_cast<std::size_t>(k);
        const std::string problem =
            PutValue(set, value.List, at, value, NotesAt(set, value.List, at), context);
        if (!problem.empty())
            problems.push_back({value.Line, value.ValueColumn, problem});
    }
    if (!problems.empty()) {
        std::stable_sort(problems.begin(), problems.end(),
                         [](const TNamedProblem& a, const TNamedProblem& b) { return a.Line < b.Line; });
        throw ENamedValues(std::move(problems));
    }
    return set;
}

std::vector<TCompareRow> ChangedRows(const TCompareResult& result) {
    std::vector<TCompareRow> rows;
    for (const TCompareRow& row : result.Rows)
        if (row.Status == TCompareStatus::Differs)
            rows.push_back(row);
    return rows;
}

TCarryResult CarryByName(const TSession& old, const TSession& fresh, const TTextCodec& codec, bool defaults) {
    TCarryResult result;
    result.Set = fresh;
    result.Set.ImageName = "new";
    TSession& set = result.Set;
    TTables tables(set);
    TPutContext context{codec, false, tables};
    TPutContext typedContext{codec, true, tables};
    const TNamedValues values = NamedValuesOf(old);
    std::vector<TCarryRow> groups[5];
    const auto add = [&groups](TCarryRow row) {
        groups[static_cast<int>(row.Status)].push_back(std::move(row));
    };

    std::size_t first = 0;
    for (TCompareList list : kLists) {
        // The old list's values: values[first + j] is entry j of the old list.
        const std::size_t oldCount = EntryCount(old, PartOf(list));
        const std::size_t newCount = EntryCount(set, PartOf(list));
        std::vector<long> source(newCount, -1); // the old entry each new entry takes
        std::vector<bool> renamed(newCount, false);
        std::vector<bool> used(oldCount, false);
        TNameIndex index(set, list);
        for (std::size_t j = 0; j < oldCount; ++j) {
            bool known = false;
            const long k = index.Take(values.Values[first + j].Name, known);
            if (k >= 0) {
                source[static_cast<std::size_t>(k)] = static_cast<long>(j);
                used[j] = true;
            }
        }
        // Then the names the notes say a parameter had, among the old entries nothing took.
        std::unordered_map<std::string, std::vector<std::size_t>> left;
        for (std::size_t j = 0; j < oldCount; ++j)
            if (!used[j])
                left[FoldCase(values.Values[first + j].Name)].push_back(j);
        for (std::size_t k = 0; k < newCount && !left.empty(); ++k) {
            const TParamNotes* notes = NotesAt(set, list, k);
            if (source[k] >= 0 || !notes)
                continue;
            for (const std::string& was : notes->RenamedFrom) {
                // The notes are UTF-8; the map's names are in the device text encoding.
                auto found = left.find(FoldCase(was));
                if (found == left.end()) {
                    try {
                        found = left.find(FoldCase(codec.Encode(was)));
                    } catch (const ETextEncoding&) {
                        // no name of this encoding
                    }
                }
                if (found == left.end())
                    continue;
                auto& entries = found->second;
                const auto taken =
                    std::find_if(entries.begin(), entries.end(), [&](std::size_t j) { return !used[j]; });
                if (taken == entries.end())
                    continue;
                source[k] = static_cast<long>(*taken);
                used[*taken] = true;
                renamed[k] = true;
                break;
            }
        }

        for (std::size_t k = 0; k < newCount; ++k) {
            const TParamNotes* notes = NotesAt(set, list, k);
            TCarryRow row;
            row.List = list;
            row.New = static_cast<long>(k);
            row.Name = EntryName(set, PartOf(list), k);
            if (source[k] < 0) {
                row.Status = TCarryStatus::Added;
                if (defaults && notes && notes->Default) {
                    TNamedValue value;
                    value.List = list;
                    value.Name = row.Name;
                    value.Text = *notes->Default;
                    const std::string problem = PutValue(set, list, k, value, notes, typedContext);
                    if (problem.empty()) {
                        row.FromDefault = true;
                    } else {
                        row.Status = TCarryStatus::NeedsReview;
                        row.Reason = "its default: " + problem;
                    }
                }
                row.Value = DisplayText(set, list, k);
                add(std::move(row));
                continue;
            }
            const TNamedValue& value = values.Values[first + static_cast<std::size_t>(source[k])];
            row.Old = source[k];
            if (renamed[k]) {
                row.Status = TCarryStatus::Renamed;
                row.OldName = value.Name;
            }
            const std::string problem = PutValue(set, list, k, value, notes, context);
            if (!problem.empty()) {
                row.Status = TCarryStatus::NeedsReview;
                row.Reason = problem;
                row.Value = value.Text;
            } else {
                row.Value = DisplayText(set, list, k);
            }
            add(std::move(row));
        }
        for (std::size_t j = 0; j < oldCount; ++j) {
            if (used[j])
                continue;
            TCarryRow row;
            row.Status = TCarryStatus::Dropped;
            row.List = list;
            row.Old = static_cast<long>(j);
            row.Name = values.Values[first + j].Name;
            row.Value = values.Values[first + j].Text;
            add(std::move(row));
        }
        first += oldCount;
    }
    for (auto& group : groups)
        for (TCarryRow& row : group)
            result.Rows.push_back(std::move(row));
    for (const TCarryRow& row : result.Rows) {
        switch (row.Status) {
        case TCarryStatus::Carried:
            ++result.Counts.Carried;
            break;
        case TCarryStatus::Renamed:
            ++result.Counts.Renamed;
            break;
        case TCarryStatus::Added:
            ++result.Counts.Added;
            break;
        case TCarryStatus::Dropped:
            ++result.Counts.Dropped;
            break;
        case TCarryStatus::NeedsReview:
            ++result.Counts.NeedsReview;
            break;
        }
    }
    return result;
}

namespace {

// `fresh` with the image lines `lines` (after line 2) read into it as Open reads them.
TSession FillByPosition(const std::vector<std::string>& lines, const TSession& fresh) {
    TSession read = fresh;
    read.ImageName = "new";
    std::size_t next = 0;
    const auto line = [&]() -> std::string { return next < lines.size() ? lines[next++] : std::string(); };
    for (TCompareList list : {TCompareList::Eeprom, TCompareList::Flash}) {
        TPageList& page = PageOf(read, list);
        for (std::size_t k = 0; k < EntryCount(read, PartOf(list)); ++k) {
            TParam& param = ParamOf(read, list, k);
            page.SetRowText(k, line());
            if (IsTableParam(param))
                param.Value = line();
        }
    }
    for (std::size_t k = 0; k < read.Files.size(); ++k)
        SetUserFilePath(read, k, line());
    return read;
}

std::vector<std::string> ImageLinesAfterHeader(const std::string& path) {
    TLineReader image(path);
    std::vector<std::string> lines;
    std::string line;
    if (image.ReadLine(line) && image.ReadLine(line)) // the header and the map's name
        while (image.ReadLine(line))
            lines.push_back(line);
    return lines;
}

} // namespace

TSession ReadByPosition(const TSession& set, const TSession& fresh) {
    // The image's lines after line 2, as WriteImage writes them.
    std::vector<std::string> lines;
    lines.reserve(ImageValueLines(set));
    for (TCompareList list : {TCompareList::Eeprom, TCompareList::Flash})
        for (std::size_t k = 0; k < EntryCount(set, PartOf(list)); ++k) {
            lines.push_back(DisplayText(set, list, k));
            const TParam& param = list == TCompareList::Eeprom ? set.Eeprom[k] : set.Flash[k];
            if (IsTableParam(param))
                lines.push_back(param.Value);
        }
    for (const TUFile& file : set.Files)
        lines.push_back(file.Path);
    return FillByPosition(lines, fresh);
}

std::size_t ImageValueLines(const TSession& set) {
    std::size_t lines = set.Files.size();
    for (const auto* params : {&set.Eeprom, &set.Flash})
        for (const TParam& param : *params)
            lines += IsTableParam(param) ? 2 : 1;
    return lines;
}

std::size_t ImageLineCount(const std::string& path) {
    return ImageLinesAfterHeader(path).size();
}

TSession ReadImageByPosition(const std::string& path, const TSession& fresh) {
    return FillByPosition(ImageLinesAfterHeader(path), fresh);
}

std::vector<std::string> CarrySourceMaps(const TSession& session, std::size_t imageLines) {
    std::vector<std::string> fitting, others;
    const TLogSink quiet = [](const std::string&) {};
    for (const std::string& map : FindMapsForIdentity(session, session.Device.Name).Found) {
        if (fileio::SameFile(map, session.Device.MapFile))
            continue;
        TSession read;
        read.AppDir = session.AppDir;
        read.DeviceDir = session.DeviceDir;
        read.SharedDeviceDir = session.SharedDeviceDir;
        bool fits = false;
        try {
            fits = ReadDeviceMap(read, map, TMapMode::New, quiet) == TReadResult::Loaded &&
                   ImageValueLines(read) == imageLines;
        } catch (const std::exception&) {
            continue; // a map that cannot be read is no source
        }
        (fits ? fitting : others).push_back(map);
    }
    fitting.insert(fitting.end(), others.begin(), others.end());
    return fitting;
}

std::string CarryShownValue(const TCarryRow& row, const TSession& old, const TSession& carried,
                            const TTextCodec& codec) {
    if (row.List == TCompareList::Files)
        return row.Value;
    const bool fromNew = row.New >= 0;
    const TSession& set = fromNew ? carried : old;
    const auto k = static_cast<std::size_t>(fromNew ? row.New : row.Old);
    const TParam& param = row.List == TCompareList::Eeprom ? set.Eeprom.at(k) : set.Flash.at(k);
    return ShownValue(param, row.Value, false, codec);
}

std::string CarryLine(const TCarryRow& row, const std::string& shownValue, const TTextCodec& codec) {
    std::string line =
        std::string(CarryStatusName(row.Status)) + " " + ListName(row.List) + " " + codec.Decode(row.Name);
    if (!row.OldName.empty())
        line += " (was " + codec.Decode(row.OldName) + ")";
    line +=
        ": " + (shownValue.empty() && row.List != TCompareList::Files ? std::string("(empty)") : shownValue);
    if (row.Status == TCarryStatus::Added && row.FromDefault)
        line += " (its default)";
    if (row.Status == TCarryStatus::NeedsReview)
        line += " (" + row.Reason + ")";
    return line;
}

std::string CarryCountsLine(const TCarryCounts& counts) {
    return std::to_string(counts.Carried) + " carried, " + std::to_string(counts.Renamed) + " renamed, " +
           std::to_string(counts.Added) + " added, " + std::to_string(counts.Dropped) + " dropped, " +
           std::to_string(counts.NeedsReview) + (counts.NeedsReview == 1 ? " needs" : " need") + " review";
}

const char* CarryStatusName(TCarryStatus status) {
    switch (status) {
    case TCarryStatus::Carried:
        return "carried";
    case TCarryStatus::Renamed:
        return "renamed";
    case TCarryStatus::Added:
        return "added";
    case TCarryStatus::Dropped:
        return "dropped";
    case TCarryStatus::NeedsReview:
        break;
    }
    return "needs review";
}

} // namespace model
