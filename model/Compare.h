#pragma once
// The compare of two parameter sets, A and B: an image, a map read as New, or a set read from the device.
//
// Rows are matched by list and by name as --set finds a name: EEPROM with EEPROM, FLASH with FLASH, user file
// slots with user file slots, names compared without regard to ASCII letter case. A name that a list holds
// more than once is matched occurrence by occurrence: the second "Tone" of A with the second "Tone" of B.
// Only the parameters that an upload sends are compared (EEPROM "c", "b", "i"; FLASH "s"); the others carry
// nothing to the device.
//
// A parameter's value is compared as the bytes its upload would put into the device (UploadedValue of
// UploadText): a table parameter by its Value, a "c" text padded to its Length, a "b" number modulo 256. A
// set read from the device is compared by the values as they were read. A user file slot compares by its
// Path and, where the paths differ and both files exist, by the files' content (UserFileCompareBound).
//
// CompareSets only reads its two sets (and, for user files, the files); TCompareShow turns the compared
// bytes into the text a front end shows, reading each value table it needs once.

#include "Records.h"
#include "Session.h"
#include "TextCodec.h"
#include "ValueChange.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace model {

enum class TCompareList { Eeprom, Flash, Files };

enum class TCompareStatus {
    Equal,
    Differs,
    OnlyInA, // B has no entry of that name in that list
    OnlyInB,
    Unread, // a side read from the device could not read the parameter: it counts as different
};

// One side's compared value.
struct TCompareValue {
    // A parameter: what its upload sends, in the form a read-back returns it (read from the device: the value
    // as read). A user file slot: its Path.
    std::string Bytes;
    // The upload would refuse the text (a "b" text or a "c" Length that is no integer); Bytes is the text as
    // it stands. A refused value never equals one that is not refused.
    bool Refused = false;
};

// One side of a compare.
struct TCompareSide {
    const TSession* Set = nullptr;
    // Read from the device (protocol::ReadDeviceSet): each parameter is compared by its Value as read, and
    // user file slots are not compared (the device's files cannot be read back).
    bool FromDevice = false;
    // From the device: true at entry k when the read of EEPROM (FLASH) entry k failed. Shorter than the list:
    // the entries past its end were read.
    std::vector<bool> EepromUnread, FlashUnread;
};

// A set that is not read from the device as a side.
inline TCompareSide SetSide(const TSession& set) {
    TCompareSide side;
    side.Set = &set;
    return side;
}

struct TCompareRow {
    TCompareList List = TCompareList::Eeprom;
    TCompareStatus Status = TCompareStatus::Equal;
    long A = -1, B = -1; // the entry in A's and B's list (from 0); -1 where that side has none
    TCompareValue ValueA, ValueB;
};

struct TCompareCounts {
    int Equal = 0, Differs = 0, OnlyInA = 0, OnlyInB = 0, Unread = 0;
    // Every row that is not Equal.
    int Different() const { return Differs + OnlyInA + OnlyInB + Unread; }
};

struct TCompareResult {
    // Per list in the order EEPROM, FLASH, user files: the entries of A in A's order with the entry of B each
    // matched, then B's unmatched entries in B's order.
    std::vector<TCompareRow> Rows;
    TCompareCounts Counts;
};

// Whether two user files hold the same first `maxBytes` bytes; false when either cannot be read.
using TSameFile =
    std::function<bool(const std::string& pathA, const std::string& pathB, std::uint64_t maxBytes)>;
// Through fileio's input rules (fileio::SameInputBytes): regular files only, never blocking, at most
// `maxBytes` of each read.
bool SameFileContent(const std::string& pathA, const std::string& pathB, std::uint64_t maxBytes);
// SameFileContent with `checkStop` called before each block that is read (it may throw to end the compare:
// a front end's Cancel or stop signal).
TSameFile UserFileCompare(std::function<void()> checkStop);
// How much of two user files assigned to slots `a` and `b` the compare reads: as far as the upload of either
// reaches (its Offset plus its MaxLen) and one byte more, so that a file longer than what a slot holds is
// told from one that ends there; fileio::kMaxInputFileSize where a slot's numbers are no integers. Files
// that differ only past that send the same bytes and count as equal.
std::uint64_t UserFileCompareBound(const TUFile& a, const TUFile& b);

// The compared value of a parameter of a set (not read from the device), `page` its own page list.
TCompareValue SetValue(const TParam& param, const TPageList& page);
// Equal when both are refused or neither, and the bytes are the same.
TCompareStatus CompareValues(const TCompareValue& a, const TCompareValue& b);

// Compares A with B. Both sets must stay alive and unchanged while the result is used with them.
TCompareResult CompareSets(const TCompareSide& a, const TCompareSide& b,
                           const TSameFile& sameFile = SameFileContent);

// The entry of a row on one side (nullptr where that side has none).
const TParam* RowParam(const TCompareRow& row, const TCompareSide& side, bool sideB);
const TUFile* RowFile(const TCompareRow& row, const TCompareSide& side, bool sideB);
// The row's name: A's entry's, else B's.
const std::string& RowName(const TCompareRow& row, const TCompareSide& a, const TCompareSide& b);
// A page row whose display text TakeValues changed: row Row of the page list of List.
struct TTakenRow {
    TCompareList List;
    long Row;
};
// The changes that take B's value of each differing row among `rows` into A, as an edit of A would: the
// parameter of A then sends what B's sends. A table parameter of A gets B's display text and its stored
// value (B's Value, or what a plain B sends); a plain one gets as its display text what B's upload sends; a
// user file slot gets B's Path. Only the bytes of the taken values change. Rows that are not Differs are left
// out. A is not changed: the changes, applied in order (ApplyChanges), make the take, and RevertChanges takes
// all of them back; each Before is the state the changes before it leave.
TValueChanges TakeChanges(const TSession& a, const TSession& b, const std::vector<TCompareRow>& rows);
// The same take made at once: TakeChanges applied to A. The rows whose display text changed, in order.
std::vector<TTakenRow> TakeValues(TSession& a, const TSession& b, const std::vector<TCompareRow>& rows);

// A differing parameter that either side's map notes keep on the unit (MapNotes.h): a unit's own value is
// meant to differ from an image's, so a compare shows it as kept rather than as a difference.
bool KeptRow(const TCompareRow& row, const TCompareSide& a, const TCompareSide& b);

// "EEPROM", "FLASH", "USER FILES": the page titles.
const char* ListName(TCompareList list);

// How compared values are shown: one line of printable UTF-8 text each.
class TCompareShow {
public:
    explicit TCompareShow(const TTextCodec& codec = TTextCodec()) : Codec_(codec) {}

    const TTextCodec& Codec() const { return Codec_; }

    // A name, decoded with the device text encoding.
    std::string Name(const std::string& bytes) const { return Codec_.Decode(bytes); }
    // A parameter's value as a difference line shows it: a table parameter by the label of its value in the
    // table of `mapFile` (as Get from Device shows a value read back); any other value through ShownValue.
    // Throws the value table's failure (std::runtime_error, EFileError) for a table that cannot be read.
    std::string Value(const TParam& param, const std::string& mapFile, const TCompareValue& value);
    // A's and B's values of one differing pair. Where the two would read the same (two labels for one text,
    // values that differ in their padding only) both are shown by their plain bytes with the padding kept.
    std::pair<std::string, std::string> Pair(const TParam& paramA, const std::string& mapA,
                                             const TCompareValue& a, const TParam& paramB,
                                             const std::string& mapB, const TCompareValue& b);
    // A row's two values: a user file by its path, as the file system has it; a side without the entry shows
    // the empty text; an unread parameter on the device's side shows "(not read)".
    std::pair<std::string, std::string> Row(const TCompareRow& row, const TCompareSide& a,
                                            const TCompareSide& b);

private:
    const std::vector<TParTable>& Table(const std::string& mapFile, const TParam& param);

    TTextCodec Codec_;
    std::map<std::pair<std::string, std::string>, std::vector<TParTable>> Tables_;
};

// A value as one line of printable UTF-8 text: for "c" the trailing zero bytes (the padding) are left out
// unless `keepPadding`; the characters are decoded with `codec`; a control character (below U+0020, U+007F,
// U+0080 to U+009F) and bytes that are no character of the encoding are written as their bytes in "\xNN"
// (two upper-case hex digits), and "\" as "\\".
std::string ShownValue(const TParam& param, const std::string& value, bool keepPadding,
                       const TTextCodec& codec);

} // namespace model
