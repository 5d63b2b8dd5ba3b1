// "Verify with Device": the read sequences of Get from Device, compared with what the uploads send.

#include "protocol/Verify.h"

#include "model/MapNotes.h"
#include "protocol/Detail.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace protocol {

namespace {

// One parameter read back: the compare's status of the device's value against the set's, and for a
// difference its line.
void Compare(TExchange& x, model::TCompareShow& show, const model::TParam& param,
             const model::TPageList& page, const std::string& device, TVerifyResult& counts) {
    const model::TCompareValue read{device, false};
    const model::TCompareValue set = model::SetValue(param, page);
    if (model::CompareValues(read, set) == model::TCompareStatus::Equal) {
        ++counts.Matched;
        return;
    }
    ++counts.Differ;
    const std::string& map = x.Session.Device.MapFile;
    const auto [deviceShown, setShown] = show.Pair(param, map, read, param, map, set);
    detail::LogFailure(x, kLogVerify + show.Name(param.Name) + kLogVerifyDevice + deviceShown +
                              kLogVerifySet + setShown);
}

} // namespace

namespace {

// Reads back and compares every verified parameter of one list.
void VerifyList(TExchange& x, model::TCompareShow& show, bool eeprom, const std::vector<bool>* pick,
                TVerifyResult& counts) {
    const std::vector<model::TParam>& list = eeprom ? x.Session.Eeprom : x.Session.Flash;
    const model::TPageList& page = eeprom ? x.Session.EepromPage : x.Session.FlashPage;
    int index = 0;
    for (const model::TParam& param : list) {
        ++index;
        // A kept entry is not what the uploads send: the unit's own value is no difference.
        if (!model::IsUploaded(param, !eeprom) ||
            (pick && !Picked(*pick, static_cast<std::size_t>(index - 1))) ||
            model::IsKept(x.Session, eeprom ? model::TSetPart::Eeprom : model::TSetPart::Flash,
                          static_cast<std::size_t>(index - 1)))
            continue;
        detail::ReportParameter(x, eeprom ? "EEPROM" : "FLASH", param, index, static_cast<int>(list.size()));
        const TReadOutcome read = eeprom ? TryReadEEPParam(x, param) : TryReadFLSParam(x, param);
        if (read.Failed) {
            ++counts.Unread; // its failure line is logged and counted
            continue;
        }
        Compare(x, show, param, page, read.Value, counts);
    }
}

std::string CountLine(const TVerifyResult& counts) {
    std::string line =
        kLogVerify + std::to_string(counts.Matched) + kLogVerifyMatch + std::to_string(counts.Differ);
    if (counts.Unread == 0)
        return line + kLogVerifyDiffer;
    return line + kLogVerifyDifferSome + std::to_string(counts.Unread) + kLogVerifyUnread;
}

} // namespace

TVerifyResult VerifyWithDevice(TExchange& x, TVerifyScope scope, const TUploadPick* pick) {
    TVerifyResult result;
    if (!x.Session.Loaded())
        return result;
    x.Log(kLogVerifying);
    try {
        detail::ReportCommand(x, kLogVerifying);
        CheckDevice(x, kPrefixConnected);
        model::TCompareShow show(x.TextCodec);
        if (scope != TVerifyScope::Flash)
            VerifyList(x, show, true, pick ? &pick->Eeprom : nullptr, result);
        if (scope != TVerifyScope::Eeprom)
            VerifyList(x, show, false, pick ? &pick->Flash : nullptr, result);
    } catch (const std::exception& e) {
        detail::LogFailure(x, e);
        detail::CloseAfterFailure(x);
        return result;
    }
    x.Log(CountLine(result));
    result.Completed = true;
    return result;
}

TUploadVerified UploadAndVerify(TExchange& x, TUploadWhat what, bool verify, const TUploadPick* pick) {
    const auto wanted = [pick](const std::vector<bool>& flags) {
        return !pick || std::find(flags.begin(), flags.end(), true) != flags.end();
    };
    const bool eeprom = what == TUploadWhat::Eeprom || what == TUploadWhat::All;
    const bool flash = what == TUploadWhat::Flash || what == TUploadWhat::All;
    const bool files = what == TUploadWhat::Files || what == TUploadWhat::All;
    if (!pick && what == TUploadWhat::All) {
        UploadALL(x);
    } else {
        // Each part as Upload ALL runs it; a cancel ends them all.
        if (eeprom && wanted(pick ? pick->Eeprom : std::vector<bool>{}))
            UploadEEPROM(x, pick);
        if (flash && !x.Cancelled && wanted(pick ? pick->Flash : std::vector<bool>{}))
            UploadFLASH(x, pick);
        if (files && !x.Cancelled && wanted(pick ? pick->Files : std::vector<bool>{}))
            UploadFILES(x, pick);
    }
    TUploadVerified result;
    result.RanToEnd = true;
    if (!verify || x.FailuresLogged > 0 || x.Cancelled || what == TUploadWhat::Files)
        return result;
    const TVerifyScope scope = what == TUploadWhat::Eeprom  ? TVerifyScope::Eeprom
                               : what == TUploadWhat::Flash ? TVerifyScope::Flash
                                                            : TVerifyScope::All;
    result.Verified = true;
    result.Verify = VerifyWithDevice(x, scope, pick);
    result.RanToEnd = result.Verify.Completed;
    return result;
}

} // namespace protocol
