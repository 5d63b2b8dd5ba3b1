#include "MapNotes.h"

#include "Lines.h"
#include "SetEdits.h"
#include "TextCodec.h"
#include "TypeCodes.h"
#include "ValueEdit.h"
#include "fileio/FileIo.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <sys/stat.h>

namespace model {

const TParamNotes* TMapNotes::For(TSetPart part, std::size_t index) const {
    const auto it = Notes_.find({part, index});
    return it == Notes_.end() ? nullptr : &it->second;
}

bool TMapNotes::Kept(TSetPart part, std::size_t index) const {
    const TParamNotes* notes = For(part, index);
    return notes && notes->Keep;
}

bool TMapNotes::AnyKept() const {
    for (const auto& [key, notes] : Notes_)
        if (notes.Keep)
            return true;
    return false;
}

void TMapNotes::Set(TSetPart part, std::size_t index, TParamNotes notes) {
    Notes_[{part, index}] = std::move(notes);
}

void TMapNotes::Release(TSetPart part, std::size_t index) {
    const auto it = Notes_.find({part, index});
    if (it != Notes_.end())
        it->second.Keep = false;
}

void TMapNotes::ReleaseAll() {
    for (auto& [key, notes] : Notes_)
        notes.Keep = false;
}

ENotesError::ENotesError(std::string file, std::size_t line, std::string reason)
    : std::runtime_error(line ? file + ", line " + std::to_string(line) + ": " + reason : reason),
      File_(std::move(file)), Line_(line), Reason_(std::move(reason)) {}

namespace {

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string StemOf(const std::string& fileName) {
    const auto dot = fileName.rfind('.');
    return dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot);
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

const char* PartCaption(TSetPart part) {
    switch (part) {
    case TSetPart::Eeprom:
        return "EEPROM";
    case TSetPart::Flash:
        return "FLASH";
    case TSetPart::Files:
        return "FILES";
    }
    return "";
}

// The first entry of `part` named `name` (ASCII case ignored), as the page rows are found.
std::optional<std::size_t> FindEntry(const TSession& session, TSetPart part, const std::string& name) {
    const TPageList& page = part == TSetPart::Eeprom  ? session.EepromPage
                            : part == TSetPart::Flash ? session.FlashPage
                                                      : session.FilesPage;
    const long row = page.Find(name);
    if (row >= 0)
        return static_cast<std::size_t>(row);
    // The notes are UTF-8; a map's names are bytes of the device text encoding, read here as the default
    // one does (UTF-8, else Latin-1). A name of ASCII letters alone spells no other name so: Find has
    // answered it, and the walk below would make a large map's notes quadratic.
    if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::nullopt;
    const std::string folded = FoldCase(name);
    for (std::size_t k = 0; k < page.Count(); ++k)
        if (FoldCase(TextToUtf8(page.Row(k).Name)) == folded)
            return k;
    return std::nullopt;
}

std::optional<long long> WholeNumber(const std::string& text) {
    long long value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+' && last - first > 1 && first[1] != '-')
        ++first;
    const auto [end, error] = std::from_chars(first, last, value);
    if (first == last || error != std::errc() || end != last)
        return std::nullopt;
    return value;
}

bool IntegerForm(const TParam& param) {
    const TTypeCode* type = FindTypeCode(param.TypeCode);
    return type && (type->Form == TWireForm::Int || type->Form == TWireForm::Byte);
}

struct TSection {
    TSetPart Part = TSetPart::Eeprom;
    std::size_t Index = 0;
    std::string Name; // as the map names it
    std::size_t Line = 0;
    TParamNotes Notes;
    std::map<std::string, std::size_t> KeysSeen; // folded key -> line
};

class TNotesParser {
public:
    TNotesParser(const std::string& path, const TSession& session) : Path_(path), Session_(session) {}

    TMapNotes Parse(const std::string& text) {
        if (!IsValidUtf8(text))
            Fail(FirstBadUtf8Line(text), "the line is not UTF-8 text");
        std::size_t begin = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
        std::size_t lineNo = 0;
        while (begin < text.size()) {
            auto end = text.find('\n', begin);
            if (end == std::string::npos)
                end = text.size();
            std::string line = text.substr(begin, end - begin);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            ++lineNo;
            ParseLine(lineNo, line);
            begin = end + 1;
        }
        Finish();
        TMapNotes notes;
        notes.SetPath(Path_);
        for (auto& [key, section] : Sections_)
            notes.Set(key.first, key.second, std::move(section.Notes));
        return notes;
    }

private:
    [[noreturn]] void Fail(std::size_t line, const std::string& reason) const {
        throw ENotesError(Path_, line, reason);
    }

    static std::size_t FirstBadUtf8Line(const std::string& text) {
        std::size_t begin = 0, lineNo = 1;
        while (begin <= text.size()) {
            auto end = text.find('\n', begin);
            if (end == std::string::npos)
                end = text.size();
            if (!IsValidUtf8(text.substr(begin, end - begin)))
                return lineNo;
            begin = end + 1;
            ++lineNo;
        }
        return lineNo;
    }

    void ParseLine(std::size_t lineNo, const std::string& raw) {
        const std::string line = Trim(raw);
        if (line.empty() || line.front() == ';' || line.front() == '#')
            return;
        if (line.front() == '[') {
            if (line.back() != ']')
                Fail(lineNo, "a section name must end with \"]\"");
            OpenSection(lineNo, Trim(line.substr(1, line.size() - 2)));
            return;
        }
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            Fail(lineNo, "\"" + line + "\" is neither a section, a key=value line nor a comment");
        if (!Current_)
            Fail(lineNo, "a key before the first section");
        ReadKey(lineNo, Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)));
    }

    void OpenSection(std::size_t lineNo, const std::string& name) {
        if (name.empty())
            Fail(lineNo, "a section without a parameter name");
        std::optional<std::pair<TSetPart, std::size_t>> entry;
        std::string entryName = name;
        // "[EEPROM:Name]" and so on name the list; a parameter whose own name reads so is found first.
        const auto colon = name.find(':');
        if (colon != std::string::npos) {
            const std::string prefix = FoldCase(Trim(name.substr(0, colon)));
            const std::string rest = Trim(name.substr(colon + 1));
            for (TSetPart part : {TSetPart::Eeprom, TSetPart::Flash, TSetPart::Files})
                if (prefix == FoldCase(PartCaption(part))) {
                    if (const auto index = FindEntry(Session_, part, rest)) {
                        entry = std::make_pair(part, *index);
                        entryName = rest;
                    } else if (!AnyList(name)) {
                        Fail(lineNo, "the map's " + std::string(PartCaption(part)) +
                                         " list has no parameter \"" + rest + "\"");
                    }
                }
        }
        if (!entry) {
            std::vector<TSetPart> parts;
            for (TSetPart part : {TSetPart::Eeprom, TSetPart::Flash, TSetPart::Files})
                if (const auto index = FindEntry(Session_, part, name)) {
                    parts.push_back(part);
                    if (!entry)
                        entry = std::make_pair(part, *index);
                }
            if (parts.empty())
                Fail(lineNo, "the map has no parameter \"" + name + "\"");
            if (parts.size() > 1) {
                std::string lists;
                for (TSetPart part : parts)
                    lists +=
                        std::string(lists.empty() ? "" : ", ") + "[" + PartCaption(part) + ":" + name + "]";
                Fail(lineNo,
                     "\"" + name + "\" is in more than one list of the map: name the list, as " + lists);
            }
        }
        const auto [it, fresh] = Sections_.try_emplace(*entry);
        if (!fresh)
            Fail(lineNo, "a second section for \"" + entryName + "\" (the first is on line " +
                             std::to_string(it->second.Line) + ")");
        it->second.Part = entry->first;
        it->second.Index = entry->second;
        it->second.Name = entryName;
        it->second.Line = lineNo;
        Current_ = &it->second;
    }

    bool AnyList(const std::string& name) const {
        for (TSetPart part : {TSetPart::Eeprom, TSetPart::Flash, TSetPart::Files})
            if (FindEntry(Session_, part, name))
                return true;
        return false;
    }

    void ReadKey(std::size_t lineNo, const std::string& key, const std::string& value) {
        const std::string folded = FoldCase(key);
        static const char* const kKeys[] = {"keep", "default", "min", "max", "unit", "help", "renamedfrom"};
        bool known = false;
        for (const char* k : kKeys)
            known = known || folded == k;
        if (!known)
            Fail(lineNo, "unknown key \"" + key +
                             "\" (the keys are Keep, Default, Min, Max, Unit, Help and RenamedFrom)");
        const auto [seen, fresh] = Current_->KeysSeen.try_emplace(folded, lineNo);
        if (!fresh)
            Fail(lineNo, "\"" + key + "\" is given twice for \"" + Current_->Name + "\" (first on line " +
                             std::to_string(seen->second) + ")");
        const bool file = Current_->Part == TSetPart::Files;
        if (file && (folded == "keep" || folded == "default" || folded == "min" || folded == "max"))
            Fail(lineNo, key + " is for parameters; a user file entry takes Unit, Help and RenamedFrom");
        TParamNotes& notes = Current_->Notes;
        if (folded == "keep") {
            const std::string v = FoldCase(value);
            if (v != "yes" && v != "no")
                Fail(lineNo, "Keep takes yes or no, not \"" + value + "\"");
            notes.Keep = v == "yes";
        } else if (folded == "default") {
            notes.Default = value;
        } else if (folded == "min" || folded == "max") {
            if (!IntegerForm(Param()))
                Fail(lineNo, key + " is for integer parameters (type i or b); \"" + Current_->Name +
                                 "\" has type \"" + Param().TypeCode + "\"");
            const auto number = WholeNumber(value);
            if (!number)
                Fail(lineNo, key + " takes a whole number, not \"" + value + "\"");
            (folded == "min" ? notes.Min : notes.Max) = *number;
        } else if (folded == "unit") {
            notes.Unit = value;
        } else if (folded == "help") {
            notes.Help = value;
        } else {
            std::size_t begin = 0;
            while (true) {
                const auto comma = value.find(',', begin);
                const std::string old =
                    Trim(value.substr(begin, comma == std::string::npos ? comma : comma - begin));
                if (old.empty())
                    Fail(lineNo, "RenamedFrom takes names separated by \",\"; one of them is empty");
                notes.RenamedFrom.push_back(old);
                if (comma == std::string::npos)
                    break;
                begin = comma + 1;
            }
        }
    }

    const TParam& ParamOf(const TSection& section) const {
        return section.Part == TSetPart::Eeprom ? Session_.Eeprom.at(section.Index)
                                                : Session_.Flash.at(section.Index);
    }
    const TParam& Param() const { return ParamOf(*Current_); }

    // Checks that need the whole section: Min against Max, Default within them.
    void Finish() {
        for (auto& [key, section] : Sections_) {
            const TParamNotes& n = section.Notes;
            if (n.Min && n.Max && *n.Min > *n.Max)
                Fail(section.KeysSeen.at("max"), "Max " + std::to_string(*n.Max) + " is below Min " +
                                                     std::to_string(*n.Min) + " for \"" + section.Name +
                                                     "\"");
            // A table parameter's Default is a label; its range is that of the stored values.
            if (n.Default && (section.Part == TSetPart::Files || !IsTableParam(ParamOf(section)))) {
                const std::string problem = RangeProblem(n, section.Name, *n.Default);
                if (!problem.empty())
                    Fail(section.KeysSeen.at("default"), "the Default does not fit the range: " + problem);
            }
        }
    }

    const std::string& Path_;
    const TSession& Session_;
    std::map<std::pair<TSetPart, std::size_t>, TSection> Sections_;
    TSection* Current_ = nullptr;
};

} // namespace

std::string NotesPathFor(const TSession& session) {
    const std::string& map = session.Device.MapFile;
    if (map.empty())
        return {};
    const std::string name = StemOf(FileNameOf(map)) + kNotesExtension;
    const std::string folder = FolderOf(map);
    if (!session.SharedDeviceDir.empty() && !session.DeviceDir.empty() && folder == session.SharedDeviceDir &&
        IsRegularFile(session.DeviceDir + name))
        return session.DeviceDir + name;
    return IsRegularFile(folder + name) ? folder + name : std::string();
}

TMapNotes ParseMapNotes(const std::string& path, const std::string& text, const TSession& session) {
    return TNotesParser(path, session).Parse(text);
}

TMapNotes ReadMapNotes(const std::string& path, const TSession& session) {
    std::string text;
    try {
        text = fileio::ReadInputFile(path);
    } catch (const fileio::EFileError& e) {
        throw ENotesError(path, 0, e.what());
    }
    return ParseMapNotes(path, text, session);
}

void LoadMapNotes(TSession& session, const TLogSink& log) {
    session.Notes.reset();
    const std::string path = NotesPathFor(session);
    if (path.empty())
        return;
    try {
        auto notes = std::make_shared<TMapNotes>(ReadMapNotes(path, session));
        log(kLogNotesRead + path);
        session.Notes = std::move(notes);
    } catch (const ENotesError& e) {
        log(kLogNotesNotUsed + std::string(e.what()) + ".");
    }
}

const TParamNotes* NotesOf(const TSession& session, TSetPart part, std::size_t index) {
    return session.Notes ? session.Notes->For(part, index) : nullptr;
}

bool IsKept(const TSession& session, TSetPart part, std::size_t index) {
    return session.Notes && session.Notes->Kept(part, index);
}

void ReleaseKept(TSession& session, TSetPart part, std::size_t index) {
    if (!IsKept(session, part, index))
        return;
    auto notes = std::make_shared<TMapNotes>(*session.Notes);
    notes->Release(part, index);
    session.Notes = std::move(notes);
}

void ReleaseAllKept(TSession& session) {
    if (!session.Notes || !session.Notes->AnyKept())
        return;
    auto notes = std::make_shared<TMapNotes>(*session.Notes);
    notes->ReleaseAll();
    session.Notes = std::move(notes);
}

std::vector<std::string> BlankKeptValues(TSession& session) {
    std::vector<std::string> names;
    const auto blank = [&](TSetPart part, std::vector<TParam>& list, TPageList& page) {
        for (std::size_t k = 0; k < list.size() && k < page.Count(); ++k)
            if (IsKept(session, part, k)) {
                page.SetRowText(k, {});
                list[k].Value.clear();
                names.push_back(list[k].Name);
            }
    };
    blank(TSetPart::Eeprom, session.Eeprom, session.EepromPage);
    blank(TSetPart::Flash, session.Flash, session.FlashPage);
    return names;
}

std::optional<TDefaultValue> DefaultValueOf(const TSession& session, TSetPart part, std::size_t index,
                                            const TTextCodec& codec) {
    const TParamNotes* notes = NotesOf(session, part, index);
    if (part == TSetPart::Files || !notes || !notes->Default)
        return std::nullopt;
    const bool flash = part == TSetPart::Flash;
    const TParam& param = (flash ? session.Flash : session.Eeprom).at(index);
    const TPageList& page = flash ? session.FlashPage : session.EepromPage;
    const std::string& wanted = *notes->Default;
    if (!IsTableParam(param)) {
        const std::string old = index < page.Count() ? page.Row(index).Text : std::string();
        return TDefaultValue{TypedTextBytes(codec, param.Name, old, wanted), param.Value};
    }
    const std::vector<TParTable> rows = LoadEditTable(session, flash, param);
    const TParTable* found = nullptr;
    for (const auto& test :
         {+[](const TParTable&r, const std::string&w, const TTextCodec&c) { return c.Decode(r.Label) == w; },
          +[](const TParTable&r, const std::string&w, const TTextCodec&) { return r.Label == w; },
          +[](const TParTable&r, const std::string&w, const TTextCodec&) { return r.Value == w; }})
        for (const TParTable& row : rows)
            if (!found && test(row, wanted, codec))
                found = &row;
    if (!found)
        throw EEdit("The Default \"" + wanted + "\" of " + codec.Decode(param.Name) +
                    " is no label of its table");
    return TDefaultValue{found->Label, found->Value};
}

std::string KeptLine(const std::vector<std::string>& names) {
    std::string line = "Kept on the unit: ";
    for (std::size_t k = 0; k < names.size(); ++k)
        line += (k ? ", " : "") + names[k];
    return line + ".";
}

std::string RangeText(const TParamNotes& notes) {
    if (notes.Min && notes.Max)
        return std::to_string(*notes.Min) + " to " + std::to_string(*notes.Max);
    if (notes.Min)
        return "at least " + std::to_string(*notes.Min);
    if (notes.Max)
        return "at most " + std::to_string(*notes.Max);
    return {};
}

std::string RangeProblem(const TParamNotes& notes, const std::string& name, const std::string& text) {
    if (text.empty() || (!notes.Min && !notes.Max))
        return {};
    const auto number = WholeNumber(text);
    if (number && (!notes.Min || *number >= *notes.Min) && (!notes.Max || *number <= *notes.Max))
        return {};
    return name + " takes " + RangeText(notes) + ", got " + (number ? text : "'" + text + "'");
}

} // namespace model
