#pragma once
// Changes of the set's values, recorded so that they can be taken back and made again with the exact bytes
// (the window's undo steps), and the values of the set as it was loaded (which rows the operator changed).
//
// An edit changes, on one page, the display text of one row and the Value of one entry (of a user file
// entry: its Path). The two need not be the same index: the value editor and Load file write the display text
// of the first row named like the entry (names compared without regard to case), the cell editor the row it
// edits. A change records both indexes and the two texts before and after, byte for byte.

#include "Session.h"

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace model {

enum class TPageKind { Eeprom, Flash, Files };

// What an edit changes of one entry: a row's display text and the entry's Value (user files: Path).
struct TValueState {
    std::string Text;
    std::string Value;
    bool operator==(const TValueState&) const = default;
};

struct TValueChange {
    TPageKind Page = TPageKind::Eeprom;
    std::size_t Entry = 0; // the entry of the page's list whose Value (Path) changes, counting from 0
    long Row = -1;         // the row of the page list whose display text changes; -1: none
    TValueState Before;
    TValueState After;
};

// One undo step: every change of one edit (a cell edit, a value editor OK, Load file, a whole take of
// values from a comparison), made in order.
using TValueChanges = std::vector<TValueChange>;

// The state of entry `entry` and row `row` (`row` -1: an empty text). Throws std::out_of_range for an entry
// or a row the session does not have.
TValueState ValueStateOf(const TSession& session, TPageKind page, std::size_t entry, long row);

// The row an edit of entry `entry` writes by name: the first row named like the entry, or -1.
long RowByName(const TSession& session, TPageKind page, std::size_t entry);

// A change of entry `entry` to `text` (the display text of `row`) and `value` (its Value or Path), with the
// session's present state as Before.
TValueChange MakeValueChange(const TSession& session, TPageKind page, std::size_t entry, long row,
                             std::string text, std::string value);

// True when the change leaves everything as it was.
bool IsNoChange(const TValueChange& change);

// Redo: puts every After in place, in order. Undo: every Before, in reverse order, so that two changes of
// one row in one step end with the first one's Before. Throw std::out_of_range for an entry or a row the
// session does not have (the lists were replaced since the changes were recorded); nothing is changed then.
void ApplyChanges(TSession& session, const TValueChanges& changes);
void RevertChanges(TSession& session, const TValueChanges& changes);

// The values of the set as it was loaded (New, Open, Get from Device): the display text of every row and
// the Value (Path) of its entry.
class TLoadedValues {
public:
    void Take(const TSession& session);
    void Clear();
    // True when row `row` of `page` differs from the set as loaded: its display text, or the Value (Path)
    // of entry `row`. A row the loaded set did not have counts as changed.
    bool RowChanged(const TSession& session, TPageKind page, std::size_t row) const;

private:
    std::array<std::vector<TValueState>, 3> Pages_;
};

} // namespace model
