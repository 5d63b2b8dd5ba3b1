#pragma once
// Values by name: a parameter set as a list of (list, name, value), and the two ways such a list is put on a
// set.
//
// A list is read from a set (an image with its map: bytes as they stand), from a CSV file or a preset (typed
// UTF-8 text, encoded with the device text encoding). A value is what the grid shows: a plain parameter's
// display text, a table parameter's label (with its stored value when it comes from a set), a user file
// slot's Path.
//
// - SetByName puts a list on top of a base set of the same map, strictly: any value that names no entry,
//   that the parameter cannot hold, or that names an entry a second time refuses the whole list. The caller
//   compares the base with the result (Compare.h) and takes the differing rows: what the compare view or the
//   report shows is exactly what changes.
// - CarryByName puts the values of a set on a fresh set of another map version: what cannot go over is
//   reported (dropped, needs review), never refused.
//
// Names are matched as the compare matches them: in their list, without regard to ASCII letter case, a name
// that a list holds more than once occurrence by occurrence. A typed name is taken as it stands, or encoded
// with the device text encoding when that finds no entry.

#include "Compare.h"
#include "Records.h"
#include "Session.h"
#include "TextCodec.h"

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace model {

// What is wrong with one row of a list; Line and Column 0 where no place applies.
struct TNamedProblem {
    int Line = 0;
    int Column = 0;
    std::string Text;
    // "line 4, column 3: " + Text (without a place: Text alone).
    std::string Message() const;
};

struct TNamedValue {
    TCompareList List = TCompareList::Eeprom;
    std::string Name;
    std::string Text; // as the grid shows it
    // A table parameter of a set: its stored value, which picks among labels that read alike.
    std::optional<std::string> Stored;
    // Where a typed value was read: the CSV line of its row and the columns of its cells (0: not typed).
    int Line = 0;
    int ListColumn = 0, NameColumn = 0, ValueColumn = 0;
};

struct TNamedValues {
    // Names and texts are typed UTF-8 (a CSV file or a preset): an empty value keeps the base's, a value
    // that shows as the base's keeps its bytes, any other is encoded with the device text encoding. Else
    // they are the bytes of a set and are taken as they are.
    bool Typed = false;
    std::string PresetName; // the "# name:" comment, UTF-8
    // The "# map:" comment: the device name (map line 2) of the map the preset is for, and its line.
    std::optional<std::string> PresetMap;
    int PresetMapLine = 0;
    std::vector<TNamedValue> Values;
    // Rows that give no value (an unknown list, an empty name, a wrong number of cells); SetByName refuses
    // the list with them and with whatever else it finds.
    std::vector<TNamedProblem> Problems;
};

// Every parameter of the EEPROM and FLASH lists and every user file slot of `set`, in list order.
TNamedValues NamedValuesOf(const TSession& set);

// The CSV export: the header "list,name,value", then one row per parameter and user file slot in list order:
// ListName (Compare.h), the name and the value as the grid shows them (decoded with `codec`; a user file's
// Path as its bytes). Fields quoted as CsvField does; lines end in CR LF.
std::string NamedValuesCsv(const TSession& set, const TTextCodec& codec);

// A list refused as a whole: every problem found, in line order; what() is the first one's Message().
class ENamedValues : public std::runtime_error {
public:
    explicit ENamedValues(std::vector<TNamedProblem> problems);
    std::vector<TNamedProblem> Problems;
};

// Reads a CSV file or a preset (UTF-8, a byte order mark skipped). Lines before the header that start with
// "#" are comments: "# name: TEXT" and "# map: DEVICE" are kept, others ignored. The header names the
// columns "list", "name" and "value" (ASCII case ignored) in any order; other columns are ignored. Each row
// gives a list ("EEPROM", "FLASH", "USER FILES", case ignored) and a name; its value may be empty. A row with
// an unknown list, an empty name or a number of cells other than the header's is kept in Problems. Throws
// ENamedValues for text that is no CSV and for a header without one of the three columns or with one twice.
TNamedValues ReadNamedValues(const std::string& text);

// `base` with `values` put on it: each value goes to its entry, as an edit of the grid would (a plain
// parameter's display text; a table parameter's label and stored value from the map's table; a user file's
// Path). Typed values are checked as the upload checks them (type, Length, table labels) and against the
// range of base's map notes (MapNotes.h); a value to a parameter that no upload sends is refused, since the
// compare does not show it. A preset whose "# map:" names another device than base's map is refused. Throws
// ENamedValues listing every problem; the value tables' failures (std::runtime_error, EFileError) pass
// through.
TSession SetByName(const TSession& base, const TNamedValues& values, const TTextCodec& codec);

// The rows of the compare of `base` with `target` that differ, in the compare's order: what SetByName
// changed.
std::vector<TCompareRow> ChangedRows(const TCompareResult& result);

enum class TCarryStatus { Carried, Renamed, Added, Dropped, NeedsReview };

struct TCarryRow {
    TCarryStatus Status = TCarryStatus::Carried;
    TCompareList List = TCompareList::Eeprom;
    long Old = -1, New = -1;  // the entry in the old and the new list (from 0); -1 where there is none
    std::string Name;         // the new entry's name (Dropped: the old one's)
    std::string OldName;      // Renamed (and NeedsReview of a renamed one): the name it had
    std::string Value;        // the display text carried (Dropped, NeedsReview: the old one), bytes
    bool FromDefault = false; // Added: the notes' Default was set
    std::string Reason;       // NeedsReview: why the value was left empty
};

struct TCarryCounts {
    int Carried = 0, Renamed = 0, Added = 0, Dropped = 0, NeedsReview = 0;
};

struct TCarryResult {
    TSession Set; // the fresh set with what was carried
    // Grouped by status in the order of TCarryStatus, each group in list order (EEPROM, FLASH, user files).
    std::vector<TCarryRow> Rows;
    TCarryCounts Counts;
};

// Carries the values of `old` (a set of one map version) to `fresh` (the new version's map read as New) by
// name: each entry of `fresh` takes the value of the entry of the same list and name in `old`, or of one that
// its map notes (fresh.Notes, MapNotes.h) name in RenamedFrom. A value the new entry cannot hold (its type,
// Length, table labels, the notes' range) needs review and is left empty; an empty value goes over as it is.
// An entry that nothing matched is added, with the notes' Default when they give one; an entry of `old` that
// nothing took is dropped. The result's set is `fresh` with the values, its ImageName "new".
// With `defaults` false an added entry keeps what `fresh` holds (a set's values put on another set by name).
TCarryResult CarryByName(const TSession& old, const TSession& fresh, const TTextCodec& codec,
                         bool defaults = true);

// A row's value as one line of printable text (ShownValue of Compare.h; a user file's path as it is), `old`
// and `carried` the two sets of the carry.
std::string CarryShownValue(const TCarryRow& row, const TSession& old, const TSession& carried,
                            const TTextCodec& codec);
// The report's line of a row: "carried EEPROM Volume: 20", "renamed EEPROM Loudness (was Volume): 20",
// "added EEPROM Bass: (empty)", "added EEPROM Bass: 4 (its default)", "dropped EEPROM Treble: 3",
// "needs review EEPROM Volume: 20 (Value out of range! Volume takes 0 to 15, got 20)".
std::string CarryLine(const TCarryRow& row, const std::string& shownValue, const TTextCodec& codec);
// "44 carried, 1 renamed, 1 added, 0 dropped, 1 needs review" ("2 need review").
std::string CarryCountsLine(const TCarryCounts& counts);

// `set`'s values as its image holds them, line by line, read with the entries of `fresh` (another map read as
// New): what Open shows when the image names that map. Missing lines read as empty texts, surplus lines are
// ignored, as Open does. The result is `fresh` with those values, its ImageName "new".
TSession ReadByPosition(const TSession& set, const TSession& fresh);

// The value lines (after line 2) an image of `set`'s map holds: one per parameter and one more per table
// parameter, one per user file slot.
std::size_t ImageValueLines(const TSession& set);
// The number of lines after line 2 of the image at `path`. Throws EFileError.
std::size_t ImageLineCount(const std::string& path);
// The image at `path` read line by line with the entries of `fresh` (a map read as New), as ReadByPosition
// reads a set's lines. Throws EFileError.
TSession ReadImageByPosition(const std::string& path, const TSession& fresh);
// For an image whose lines do not match its map: the other maps of the same device name in the Device
// folders (FindMapsForIdentity) it may have been written with, those whose entries take exactly
// `imageLines` lines first. The session's own map is not among them.
std::vector<std::string> CarrySourceMaps(const TSession& session, std::size_t imageLines);

// "carried", "renamed", "added", "dropped", "needs review".
const char* CarryStatusName(TCarryStatus status);

} // namespace model
