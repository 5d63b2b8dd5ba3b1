#pragma once
// Map notes: an optional file NAME.notes beside a map NAME.map that says what the map cannot: which values
// belong to the unit and stay on it (Keep), a default, a range, a unit and a help text per parameter, and the
// names a parameter had before (for value lists by name). The map format stays as it is; without a notes file
// the tool behaves as if this file did not exist.
//
// Format: INI text as serial.ini (UTF-8, a byte order mark skipped; lines end at LF, a CR before it dropped;
// ";" and "#" start a comment line; blanks around a section name, a key and a value are ignored). One section
// per parameter, "[SerialNo]", named as the map names it (ASCII letters compared without regard to case, as
// the page rows are found; a name of the map that is no UTF-8 is read as Latin-1); a name that more than one
// list holds takes its list in front: "[EEPROM:Name]",
// "[FLASH:Name]", "[FILES:Name]". Of a name that one list holds twice, the first entry is meant. Keys (letter
// case ignored), each at most once per section:
//   Keep=yes|no            the value belongs to the unit: uploads leave it as the unit has it
//   Default=TEXT           the value Reset to Default sets (as shown: a label for a table parameter)
//   Min=N, Max=N           whole numbers, for parameters of an integer form (type codes "i" and "b"); the
//                          value is refused where it is typed outside Min..Max
//   Unit=TEXT, Help=TEXT   shown beside the value
//   RenamedFrom=OLD[,OLD]  earlier names of the parameter (blanks around each name ignored)
// User file entries take Unit, Help and RenamedFrom only. A file that names a parameter the map lacks, has a
// bad key or value, or a section twice is refused as a whole with its line and the reason: the map opens
// all the same, without notes.

#include "Log.h"
#include "Session.h"
#include "TextCodec.h"

#include <cstddef>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace model {

inline constexpr const char* kNotesExtension = ".notes";
inline constexpr const char* kLogNotesRead = "Reading notes file: "; // + path
inline constexpr const char* kLogNotesNotUsed = "Notes not used: ";  // + file, line, reason + "."

// What the notes say of one entry. A field not given is empty (Keep false).
struct TParamNotes {
    bool Keep = false;
    std::optional<std::string> Default;
    std::optional<long long> Min, Max;
    std::string Unit, Help; // UTF-8 as the file gives them
    std::vector<std::string> RenamedFrom;
};

// The notes of one session's map, per entry of its lists (TSetPart and the entry's index in its list).
class TMapNotes {
public:
    // The notes of entry `index` of `part`; nullptr when the notes say nothing of it.
    const TParamNotes* For(TSetPart part, std::size_t index) const;
    bool Empty() const { return Notes_.empty(); }
    // Whether the entry is kept on the unit.
    bool Kept(TSetPart part, std::size_t index) const;
    // Whether any entry of the notes is kept.
    bool AnyKept() const;

    // The notes file they were read from.
    const std::string& Path() const { return Path_; }

    // Filled by the reader; Set replaces what an entry had.
    void Set(TSetPart part, std::size_t index, TParamNotes notes);
    void SetPath(std::string path) { Path_ = std::move(path); }
    // An explicit value for the unit (a plan column, --set, --unit-param, --overwrite-kept) lets the entry be
    // written: it stays described but is no longer kept.
    void Release(TSetPart part, std::size_t index);
    void ReleaseAll();

    // Every entry with notes, in list order (EEPROM, FLASH, FILES), for a listing such as show --json.
    const std::map<std::pair<TSetPart, std::size_t>, TParamNotes>& All() const { return Notes_; }

private:
    std::string Path_;
    std::map<std::pair<TSetPart, std::size_t>, TParamNotes> Notes_;
};

// A notes file refused: the file, the line (from 1; 0 when the file as a whole could not be read) and why.
// what() is "<file>, line <n>: <reason>"; for line 0 the reason alone (the file error, which names the file).
class ENotesError : public std::runtime_error {
public:
    ENotesError(std::string file, std::size_t line, std::string reason);
    const std::string& File() const { return File_; }
    std::size_t Line() const { return Line_; }
    const std::string& Reason() const { return Reason_; }

private:
    std::string File_;
    std::size_t Line_;
    std::string Reason_;
};

// The notes file of the session's map: NAME.notes beside Device.MapFile; for a shipped map (in
// SharedDeviceDir) the operator's DeviceDir + NAME.notes comes first, as the operator's maps shadow the
// shipped ones. Empty when no such file exists or no map is loaded.
std::string NotesPathFor(const TSession& session);

// Reads the notes text `text` (of the file `path`, for the messages) against the session's lists. Throws
// ENotesError at the first fault.
TMapNotes ParseMapNotes(const std::string& path, const std::string& text, const TSession& session);
// Reads the file at `path` (bounded as every operator file) against the session's lists. Throws ENotesError
// (line 0 for a file that cannot be read).
TMapNotes ReadMapNotes(const std::string& path, const TSession& session);

// Finds and reads the notes of the session's freshly read map into session.Notes. No notes file: Notes
// null and nothing logged. Read: "Reading notes file: " + path is logged. Refused: Notes null and one line
// logged, "Notes not used: " + what() + ".".
void LoadMapNotes(TSession& session, const TLogSink& log);

// The notes of entry `index` of `part` of the session; nullptr without notes.
const TParamNotes* NotesOf(const TSession& session, TSetPart part, std::size_t index);
// Whether an upload of the session leaves the entry on the unit as it is.
bool IsKept(const TSession& session, TSetPart part, std::size_t index);

// Lets the uploads write entry `index` of `part` although the notes keep it (a value given for the unit), or
// every kept entry (--overwrite-kept). The session's notes are replaced by a changed copy; nothing without
// notes.
void ReleaseKept(TSession& session, TSetPart part, std::size_t index);
void ReleaseAllKept(TSession& session);

// Empties every kept value of the set (a table parameter's display text and Value both), so that an image of
// it can be shared or used as a template: its kept lines are empty, every other line as it was. Returns the
// names emptied, in list order.
std::vector<std::string> BlankKeptValues(TSession& session);

// What Reset to Default gives entry `index` of `part` (EEPROM or FLASH): its display text and Value, or
// nullopt when the notes give it no Default. A plain parameter: the Default (UTF-8) in the device text
// encoding `codec`, the characters it leaves unchanged keeping the row's bytes; Value as it is. A table
// parameter: the first row of its table whose label shows as the Default, else is it byte for byte, else
// whose value is it: that row's label and value. Throws EEdit (SetEdits.h) when no row fits or the encoding
// cannot hold a character; the value table's failures pass.
struct TDefaultValue {
    std::string Text;
    std::string Value;
};
std::optional<TDefaultValue> DefaultValueOf(const TSession& session, TSetPart part, std::size_t index,
                                            const TTextCodec& codec);

// The log line of an upload that left kept values on the unit: "Kept on the unit: SerialNo, SiteName.".
std::string KeptLine(const std::vector<std::string>& names);

// The refusal of a typed value outside the notes' range, or "" when the text may stand: "SerialNo takes 1 to
// 9999, got 0" (or "..., got 'abc'" for a text that is no whole number). An empty text, and an entry without
// Min or Max, always may stand. `name` and `text` are shown as they are.
std::string RangeProblem(const TParamNotes& notes, const std::string& name, const std::string& text);
// The range as the window shows it: "1 to 9999", "at least 1", "at most 9999"; "" without Min and Max.
std::string RangeText(const TParamNotes& notes);

} // namespace model
