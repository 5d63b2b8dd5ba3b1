// "Compare with Device": the read sequences of Get from Device into a set of the compare's own.

#include "protocol/DeviceSet.h"

#include "model/DeviceMap.h"
#include "model/MapNotes.h"
#include "model/ValueTable.h"
#include "protocol/Detail.h"

#include <map>
#include <stdexcept>

namespace protocol {

namespace {

// The display text of a value read back, as Get from Device forms it; each table is read once.
class TLabels {
public:
    explicit TLabels(std::string mapFile) : MapFile_(std::move(mapFile)) {}
    std::string Text(const model::TParam& param) {
        if (!model::IsTableParam(param))
            return param.Value;
        const std::string name = model::TableName(param);
        auto found = Tables_.find(name);
        if (found == Tables_.end())
            found = Tables_.emplace(name, model::LoadValueTable(MapFile_, param, "MAP file invalid!")).first;
        return model::LabelIn(found->second, param);
    }

private:
    std::string MapFile_;
    std::map<std::string, std::vector<model::TParTable>> Tables_;
};

void ReadList(TExchange& y, TLabels& labels, bool eeprom, const std::vector<bool>* pick,
              std::vector<bool>& unread) {
    model::TSession& set = y.Session;
    std::vector<model::TParam>& list = eeprom ? set.Eeprom : set.Flash;
    model::TPageList& page = eeprom ? set.EepromPage : set.FlashPage;
    unread.assign(list.size(), false);
    int count = 0;
    for (std::size_t k = 0; k < list.size(); ++k)
        count += model::IsUploaded(list[k], !eeprom) && (!pick || Picked(*pick, k)) ? 1 : 0;
    int index = 0;
    for (std::size_t k = 0; k < list.size(); ++k) {
        model::TParam& param = list[k];
        if (!model::IsUploaded(param, !eeprom) || (pick && !Picked(*pick, k)))
            continue;
        detail::ReportParameter(y, eeprom ? "EEPROM" : "FLASH", param, ++index, count);
        const TReadOutcome read = eeprom ? TryReadEEPParam(y, param) : TryReadFLSParam(y, param);
        unread[k] = read.Failed;
        param.Value = read.Value;
        page.SetRowText(k, labels.Text(param));
    }
}

} // namespace

model::TCompareSide TDeviceSet::Side() const {
    model::TCompareSide side;
    side.Set = &Set;
    side.FromDevice = true;
    side.EepromUnread = EepromUnread;
    side.FlashUnread = FlashUnread;
    return side;
}

bool ReadDeviceSet(TExchange& x, const std::string& mapPath, TDeviceSet& out, TVerifyScope scope,
                   const TUploadPick* pick) {
    x.Log(kLogComparing);
    out.Set = model::TSession();
    out.EepromUnread.clear();
    out.FlashUnread.clear();
    // The reads work on the device's own set; the rest of the exchange is the caller's.
    TExchange y{.Session = out.Set, .Port = x.Port, .Log = x.Log, .Sleep = x.Sleep};
    y.WaitInput = x.WaitInput;
    y.Progress = x.Progress;
    y.FailureLogged = x.FailureLogged;
    y.TextCodec = x.TextCodec;
    bool completed = false;
    try {
        detail::ReportCommand(y, kLogComparing);
        if (model::ReadDeviceMap(out.Set, mapPath, model::TMapMode::New, [](const std::string&) {}) ==
            model::TReadResult::BadHeader) {
            detail::LogFailure(y, "Bad header!");
        } else {
            out.Set.ImageName = "new";
            CheckDevice(y, kPrefixConnected);
            TLabels labels(out.Set.Device.MapFile);
            if (scope != TVerifyScope::Flash)
                ReadList(y, labels, true, pick ? &pick->Eeprom : nullptr, out.EepromUnread);
            if (scope != TVerifyScope::Eeprom)
                ReadList(y, labels, false, pick ? &pick->Flash : nullptr, out.FlashUnread);
            completed = true;
        }
    } catch (const std::exception& e) {
        detail::LogFailure(y, e);
        detail::CloseAfterFailure(y);
    }
    x.FailuresLogged += y.FailuresLogged;
    if (x.FirstFailure.empty())
        x.FirstFailure = y.FirstFailure;
    x.Cancelled = x.Cancelled || y.Cancelled;
    if (!out.Set.ConnectedDevice.empty())
        x.Session.ConnectedDevice = out.Set.ConnectedDevice;
    return completed;
}

std::optional<int> KeepChanged(TExchange& x, TUploadWhat what, TUploadPick& pick, bool onlyGiven) {
    const model::TSession& session = x.Session;
    const TVerifyScope scope = what == TUploadWhat::Eeprom  ? TVerifyScope::Eeprom
                               : what == TUploadWhat::Flash ? TVerifyScope::Flash
                                                            : TVerifyScope::All;
    TDeviceSet device;
    const int failuresBefore = x.FailuresLogged;
    const std::string firstBefore = x.FirstFailure;
    if (!ReadDeviceSet(x, session.Device.MapFile, device, scope, onlyGiven ? &pick : nullptr))
        return std::nullopt;
    x.FailuresLogged = failuresBefore;
    x.FirstFailure = firstBefore;
    return KeepChangedFrom(x, device, what, pick, onlyGiven);
}

int KeepChangedFrom(TExchange& x, const TDeviceSet& device, TUploadWhat what, TUploadPick& pick,
                    bool onlyGiven) {
    const model::TSession& session = x.Session;
    const model::TCompareResult compare =
        model::CompareSets(model::SetSide(session), device.Side(), model::TSameFile());
    TUploadPick changed;
    changed.Eeprom.assign(session.Eeprom.size(), false);
    changed.Flash.assign(session.Flash.size(), false);
    changed.Files = onlyGiven ? pick.Files : std::vector<bool>(session.Files.size(), true);
    int skipped = 0;
    for (const model::TCompareRow& row : compare.Rows) {
        if (row.A < 0 || row.List == model::TCompareList::Files)
            continue;
        const bool eeprom = row.List == model::TCompareList::Eeprom;
        std::vector<bool>& flags = eeprom ? changed.Eeprom : changed.Flash;
        const std::vector<bool>& wanted = eeprom ? pick.Eeprom : pick.Flash;
        const auto k = static_cast<std::size_t>(row.A);
        if (onlyGiven && !Picked(wanted, k))
            continue;
        const bool inScope = eeprom ? what != TUploadWhat::Flash : what != TUploadWhat::Eeprom;
        if (!inScope)
            continue;
        // What the notes keep on the unit is never sent by an upload: neither changed nor skipped.
        if (model::IsKept(session, eeprom ? model::TSetPart::Eeprom : model::TSetPart::Flash, k))
            continue;
        if (row.Status == model::TCompareStatus::Equal)
            ++skipped;
        else
            flags[k] = true;
    }
    x.Log("Skipped " + std::to_string(skipped) + " unchanged parameter" + (skipped == 1 ? "" : "s") + ".");
    pick = std::move(changed);
    return skipped;
}

} // namespace protocol
