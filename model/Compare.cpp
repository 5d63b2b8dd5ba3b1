#include "Compare.h"

#include "MapNotes.h"
#include "SentValue.h"
#include "TypeCodes.h"
#include "ValueEdit.h"
#include "ValueTable.h"
#include "fileio/FileIo.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <unordered_map>

namespace model {

namespace {

constexpr const char* kNotRead = "(not read)";

const std::vector<TParam>& ParamList(const TSession& set, TCompareList list) {
    return list == TCompareList::Eeprom ? set.Eeprom : set.Flash;
}

const TPageList& ParamPage(const TSession& set, TCompareList list) {
    return list == TCompareList::Eeprom ? set.EepromPage : set.FlashPage;
}

bool Unread(const TCompareSide& side, TCompareList list, long k) {
    const std::vector<bool>& marks = list == TCompareList::Eeprom ? side.EepromUnread : side.FlashUnread;
    return k >= 0 && static_cast<std::size_t>(k) < marks.size() && marks[static_cast<std::size_t>(k)];
}

TCompareValue SideValue(const TCompareSide& side, TCompareList list, long k) {
    const TSession& set = *side.Set;
    if (list == TCompareList::Files)
        return {set.Files[static_cast<std::size_t>(k)].Path, false};
    const TParam& param = ParamList(set, list)[static_cast<std::size_t>(k)];
    if (side.FromDevice)
        return {param.Value, false};
    return SetValue(param, ParamPage(set, list));
}

const std::string& EntryName(const TSession& set, TCompareList list, long k) {
    const auto at = static_cast<std::size_t>(k);
    return list == TCompareList::Files ? set.Files[at].Name : ParamList(set, list)[at].Name;
}

// The entries of one list that take part: every user file slot, the uploaded parameters.
std::vector<long> Entries(const TSession& set, TCompareList list) {
    std::vector<long> entries;
    if (list == TCompareList::Files) {
        entries.reserve(set.Files.size());
        for (std::size_t k = 0; k < set.Files.size(); ++k)
            entries.push_back(static_cast<long>(k));
        return entries;
    }
    const std::vector<TParam>& params = ParamList(set, list);
    entries.reserve(params.size());
    for (std::size_t k = 0; k < params.size(); ++k)
        if (IsUploaded(params[k], list == TCompareList::Flash))
            entries.push_back(static_cast<long>(k));
    return entries;
}

// Entry j of A with entry j of B for every j: what matching occurrence by occurrence gives when both lists
// name their entries alike, in the same order (two sets of one map), found without a table of names.
bool SameNamesInOrder(const TCompareSide& a, const std::vector<long>& entriesA, const TCompareSide& b,
                      const std::vector<long>& entriesB, TCompareList list) {
    if (entriesA.size() != entriesB.size())
        return false;
    for (std::size_t j = 0; j < entriesA.size(); ++j)
        if (!SameTextIgnoringCase(EntryName(*a.Set, list, entriesA[j]), EntryName(*b.Set, list, entriesB[j])))
            return false;
    return true;
}

TCompareStatus FileStatus(const TUFile& fileA, const TUFile& fileB, const TCompareValue& a,
                          const TCompareValue& b, const TSameFile& sameFile) {
    if (a.Bytes == b.Bytes)
        return TCompareStatus::Equal;
    if (a.Bytes.empty() || b.Bytes.empty())
        return TCompareStatus::Differs;
    return sameFile && sameFile(a.Bytes, b.Bytes, UserFileCompareBound(fileA, fileB))
               ? TCompareStatus::Equal
               : TCompareStatus::Differs;
}

void Count(TCompareCounts& counts, TCompareStatus status) {
    switch (status) {
    case TCompareStatus::Equal:
        ++counts.Equal;
        break;
    case TCompareStatus::Differs:
        ++counts.Differs;
        break;
    case TCompareStatus::OnlyInA:
        ++counts.OnlyInA;
        break;
    case TCompareStatus::OnlyInB:
        ++counts.OnlyInB;
        break;
    case TCompareStatus::Unread:
        ++counts.Unread;
        break;
    }
}

void CompareList(const TCompareSide& a, const TCompareSide& b, TCompareList list, const TSameFile& sameFile,
                 TCompareResult& result) {
    const auto entriesA = Entries(*a.Set, list);
    const auto entriesB = Entries(*b.Set, list);
    // The entry of B that each entry of A takes, -1 for none.
    std::vector<long> partner(entriesA.size(), -1);
    std::vector<bool> matchedB(list == TCompareList::Files ? b.Set->Files.size()
                                                           : ParamList(*b.Set, list).size());
    if (SameNamesInOrder(a, entriesA, b, entriesB, list)) {
        for (std::size_t j = 0; j < entriesA.size(); ++j) {
            partner[j] = entriesB[j];
            matchedB[static_cast<std::size_t>(entriesB[j])] = true;
        }
    } else {
        // B's entries by folded name, in B's order; `Next` is the one the next A entry of that name takes.
        struct TNamed {
            std::vector<long> Entries;
            std::size_t Next = 0;
        };
        std::unordered_map<std::string, TNamed> named;
        named.reserve(entriesB.size());
        for (long kb : entriesB)
            named[FoldCase(EntryName(*b.Set, list, kb))].Entries.push_back(kb);
        for (std::size_t j = 0; j < entriesA.size(); ++j) {
            const auto found = named.find(FoldCase(EntryName(*a.Set, list, entriesA[j])));
            if (found == named.end() || found->second.Next == found->second.Entries.size())
                continue;
            partner[j] = found->second.Entries[found->second.Next++];
            matchedB[static_cast<std::size_t>(partner[j])] = true;
        }
    }

    const auto add = [&](TCompareRow row) {
        Count(result.Counts, row.Status);
        result.Rows.push_back(std::move(row));
    };
    for (std::size_t j = 0; j < entriesA.size(); ++j) {
        TCompareRow row;
        row.List = list;
        row.A = entriesA[j];
        row.ValueA = SideValue(a, list, row.A);
        if (partner[j] < 0) {
            row.Status = TCompareStatus::OnlyInA;
            add(std::move(row));
            continue;
        }
        row.B = partner[j];
        row.ValueB = SideValue(b, list, row.B);
        if (list == TCompareList::Files)
            row.Status =
                FileStatus(a.Set->Files[static_cast<std::size_t>(row.A)],
                           b.Set->Files[static_cast<std::size_t>(row.B)], row.ValueA, row.ValueB, sameFile);
        else if (Unread(a, list, row.A) || Unread(b, list, row.B))
            row.Status = TCompareStatus::Unread;
        else
            row.Status = CompareValues(row.ValueA, row.ValueB);
        add(std::move(row));
    }
    for (long kb : entriesB) {
        if (matchedB[static_cast<std::size_t>(kb)])
            continue;
        TCompareRow row;
        row.List = list;
        row.B = kb;
        row.ValueB = SideValue(b, list, kb);
        row.Status = TCompareStatus::OnlyInB;
        add(std::move(row));
    }
}

std::string WithoutPadding(const TParam& param, std::string value) {
    if (param.TypeCode == kTypeBytes) {
        const std::size_t end = value.find_last_not_of('\0');
        value.erase(end == std::string::npos ? 0 : end + 1);
    }
    return value;
}

std::string Escaped(const TTextCodec& codec, const std::string& text) {
    std::string shown;
    for (const TTextUnit& unit : codec.Units(text)) {
        const char32_t c = unit.Char;
        if (unit.Defined && c == U'\\') {
            shown += "\\\\";
        } else if (!unit.Defined || c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) {
            for (std::size_t k = unit.Offset; k < unit.Offset + unit.Length; ++k) {
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(text[k]));
                shown += hex;
            }
        } else {
            shown += codec.Decode(text.substr(unit.Offset, unit.Length));
        }
    }
    return shown;
}

} // namespace

bool SameFileContent(const std::string& pathA, const std::string& pathB, std::uint64_t maxBytes) {
    return fileio::SameInputBytes(pathA, pathB, maxBytes);
}

TSameFile UserFileCompare(std::function<void()> checkStop) {
    return [checkStop = std::move(checkStop)](const std::string& pathA, const std::string& pathB,
                                              std::uint64_t maxBytes) {
        return fileio::SameInputBytes(pathA, pathB, maxBytes, checkStop);
    };
}

std::uint64_t UserFileCompareBound(const TUFile& a, const TUFile& b) {
    const auto reach = [](const TUFile& file) -> std::uint64_t {
        try {
            const long long offset = StrToInt(file.Offset), maxLen = StrToInt(file.MaxLen);
            return static_cast<std::uint64_t>(std::max(0LL, offset) + std::max(0LL, maxLen));
        } catch (const std::runtime_error&) {
            return fileio::kMaxInputFileSize;
        }
    };
    return std::max(reach(a), reach(b)) + 1;
}

TCompareValue SetValue(const TParam& param, const TPageList& page) {
    std::string text = UploadText(param, page);
    if (param.TypeCode != kTypeBytes && param.TypeCode != kTypeByte)
        return {std::move(text), false}; // sent as it stands
    try {
        return {UploadedValue(param, text), false};
    } catch (const std::runtime_error&) {
        return {std::move(text), true};
    }
}

TCompareStatus CompareValues(const TCompareValue& a, const TCompareValue& b) {
    return a.Refused == b.Refused && a.Bytes == b.Bytes ? TCompareStatus::Equal : TCompareStatus::Differs;
}

TCompareResult CompareSets(const TCompareSide& a, const TCompareSide& b, const TSameFile& sameFile) {
    if (a.Set == nullptr || b.Set == nullptr)
        throw std::invalid_argument("CompareSets needs two sets");
    TCompareResult result;
    result.Rows.reserve(a.Set->Eeprom.size() + a.Set->Flash.size() + a.Set->Files.size());
    CompareList(a, b, TCompareList::Eeprom, sameFile, result);
    CompareList(a, b, TCompareList::Flash, sameFile, result);
    if (!a.FromDevice && !b.FromDevice)
        CompareList(a, b, TCompareList::Files, sameFile, result);
    return result;
}

const TParam* RowParam(const TCompareRow& row, const TCompareSide& side, bool sideB) {
    const long k = sideB ? row.B : row.A;
    if (k < 0 || row.List == TCompareList::Files)
        return nullptr;
    return &ParamList(*side.Set, row.List)[static_cast<std::size_t>(k)];
}

const TUFile* RowFile(const TCompareRow& row, const TCompareSide& side, bool sideB) {
    const long k = sideB ? row.B : row.A;
    if (k < 0 || row.List != TCompareList::Files)
        return nullptr;
    return &side.Set->Files[static_cast<std::size_t>(k)];
}

const std::string& RowName(const TCompareRow& row, const TCompareSide& a, const TCompareSide& b) {
    const bool sideB = row.A < 0;
    const TCompareSide& side = sideB ? b : a;
    if (const TUFile* file = RowFile(row, side, sideB))
        return file->Name;
    return RowParam(row, side, sideB)->Name;
}

TValueChanges TakeChanges(const TSession& a, const TSession& b, const std::vector<TCompareRow>& rows) {
    // Each change is made on a scratch copy as soon as it is recorded, so that a later change of the same row
    // (two entries of one name) records the text the earlier one left as its Before.
    TSession scratch = a;
    TValueChanges changes;
    const auto take = [&](TValueChange change) {
        if (IsNoChange(change))
            return;
        ApplyChanges(scratch, {change});
        changes.push_back(std::move(change));
    };
    for (const TCompareRow& row : rows) {
        if (row.Status != TCompareStatus::Differs || row.A < 0 || row.B < 0)
            continue;
        const auto ka = static_cast<std::size_t>(row.A), kb = static_cast<std::size_t>(row.B);
        if (row.List == TCompareList::Files) {
            const std::string& path = b.Files.at(kb).Path;
            take(MakeValueChange(scratch, TPageKind::Files, ka, RowByName(scratch, TPageKind::Files, ka),
                                 path, path));
            continue;
        }
        const TPageKind kind = row.List == TCompareList::Eeprom ? TPageKind::Eeprom : TPageKind::Flash;
        const TParam& param = ParamList(scratch, row.List).at(ka);
        const TParam& other = ParamList(b, row.List).at(kb);
        const TPageList& otherPage = ParamPage(b, row.List);
        const long shown = RowByName(scratch, kind, ka);
        if (IsTableParam(param))
            take(MakeValueChange(scratch, kind, ka, shown, otherPage.GetText(other.Name),
                                 IsTableParam(other) ? other.Value : UploadText(other, otherPage)));
        else
            take(MakeValueChange(scratch, kind, ka, shown, UploadText(other, otherPage), param.Value));
    }
    return changes;
}

bool KeptRow(const TCompareRow& row, const TCompareSide& a, const TCompareSide& b) {
    if (row.Status != TCompareStatus::Differs || row.List == TCompareList::Files)
        return false;
    const TSetPart part = row.List == TCompareList::Eeprom ? TSetPart::Eeprom : TSetPart::Flash;
    return (row.A >= 0 && IsKept(*a.Set, part, static_cast<std::size_t>(row.A))) ||
           (row.B >= 0 && IsKept(*b.Set, part, static_cast<std::size_t>(row.B)));
}

std::vector<TTakenRow> TakeValues(TSession& a, const TSession& b, const std::vector<TCompareRow>& rows) {
    const TValueChanges changes = TakeChanges(a, b, rows);
    ApplyChanges(a, changes);
    std::vector<TTakenRow> taken;
    for (const TValueChange& change : changes)
        if (change.Row >= 0)
            taken.push_back({change.Page == TPageKind::Eeprom  ? TCompareList::Eeprom
                             : change.Page == TPageKind::Flash ? TCompareList::Flash
                                                               : TCompareList::Files,
                             change.Row});
    return taken;
}

const char* ListName(TCompareList list) {
    switch (list) {
    case TCompareList::Eeprom:
        return "EEPROM";
    case TCompareList::Flash:
        return "FLASH";
    case TCompareList::Files:
        break;
    }
    return "USER FILES";
}

std::string ShownValue(const TParam& param, const std::string& value, bool keepPadding,
                       const TTextCodec& codec) {
    return Escaped(codec, keepPadding ? value : WithoutPadding(param, value));
}

const std::vector<TParTable>& TCompareShow::Table(const std::string& mapFile, const TParam& param) {
    auto key = std::make_pair(mapFile, TableName(param));
    auto found = Tables_.find(key);
    if (found == Tables_.end())
        found = Tables_.emplace(std::move(key), LoadValueTable(mapFile, param, "MAP file invalid!")).first;
    return found->second;
}

std::string TCompareShow::Value(const TParam& param, const std::string& mapFile, const TCompareValue& value) {
    if (!IsTableParam(param))
        return ShownValue(param, value.Bytes, false, Codec_);
    TParam looked = param;
    looked.Value = WithoutPadding(param, value.Bytes);
    return Escaped(Codec_, LabelIn(Table(mapFile, param), looked));
}

std::pair<std::string, std::string> TCompareShow::Pair(const TParam& paramA, const std::string& mapA,
                                                       const TCompareValue& a, const TParam& paramB,
                                                       const std::string& mapB, const TCompareValue& b) {
    std::string shownA = Value(paramA, mapA, a);
    std::string shownB = Value(paramB, mapB, b);
    if (shownA == shownB) {
        shownA = ShownValue(paramA, a.Bytes, true, Codec_);
        shownB = ShownValue(paramB, b.Bytes, true, Codec_);
    }
    return {std::move(shownA), std::move(shownB)};
}

std::pair<std::string, std::string> TCompareShow::Row(const TCompareRow& row, const TCompareSide& a,
                                                      const TCompareSide& b) {
    if (row.List == TCompareList::Files)
        return {row.ValueA.Bytes, row.ValueB.Bytes};
    const TParam* paramA = RowParam(row, a, false);
    const TParam* paramB = RowParam(row, b, true);
    const auto one = [this, &row](const TParam* param, const TCompareSide& side, const TCompareValue& value,
                                  long k) -> std::string {
        if (param == nullptr)
            return {};
        if (Unread(side, row.List, k))
            return kNotRead;
        return Value(*param, side.Set->Device.MapFile, value);
    };
    if (row.Status == TCompareStatus::Differs)
        return Pair(*paramA, a.Set->Device.MapFile, row.ValueA, *paramB, b.Set->Device.MapFile, row.ValueB);
    return {one(paramA, a, row.ValueA, row.A), one(paramB, b, row.ValueB, row.B)};
}

} // namespace model
