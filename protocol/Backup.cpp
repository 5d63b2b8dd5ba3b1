// The backup before an upload: the device's parameters read with the set's map, stored as an image.

#include "protocol/Backup.h"

#include "model/ValueTable.h"
#include "protocol/Detail.h"
#include "serial/Preferences.h"

#include <exception>

namespace protocol {

// The stored preference falls back on the same count as the constant.
static_assert(serial::TBackupPreferences{}.KeepBackups == model::kKeepBackups);

namespace {

// The types a read sequence exists for; any other reads as the empty value, as in Get from Device.
bool Readable(const model::TParam& param, bool eeprom) {
    if (eeprom)
        return param.TypeCode == model::kTypeBytes || param.TypeCode == model::kTypeByte ||
               param.TypeCode == model::kTypeInt;
    return param.TypeCode == model::kTypeString;
}

std::string ShownText(const model::TSession& session, const model::TParam& param) {
    return model::IsTableParam(param) ? model::LookupLabel(session.Device.MapFile, param) : param.Value;
}

void ReadList(TExchange& x, model::TSession& set, bool eeprom) {
    const std::vector<model::TParam>& list = eeprom ? x.Session.Eeprom : x.Session.Flash;
    const int count = static_cast<int>(list.size());
    for (int k = 0; k < count; ++k) {
        model::TParam param = list[static_cast<std::size_t>(k)];
        detail::ReportParameter(x, eeprom ? "EEPROM" : "FLASH", param, k + 1, count);
        param.Value.clear();
        if (Readable(param, eeprom))
            param.Value = eeprom ? ReadEEPValue(x, param) : ReadFLSParam(x, param);
        std::string text = ShownText(set, param);
        if (eeprom)
            set.AppendEeprom(std::move(param), std::move(text));
        else
            set.AppendFlash(std::move(param), std::move(text));
    }
}

std::string WithoutFullStop(std::string message) {
    if (!message.empty() && message.back() == '.')
        message.pop_back();
    return message;
}

} // namespace

model::TSession ReadBackupSet(TExchange& x) {
    CheckDevice(x, kPrefixConnexted);
    model::TSession set = x.Session;
    set.ClearEeprom();
    set.ClearFlash();
    set.ClearFiles();
    ReadList(x, set, true);
    ReadList(x, set, false);
    for (model::TUFile file : x.Session.Files) {
        file.Path.clear(); // what the device holds there cannot be read back
        set.AppendFile(std::move(file));
    }
    return set;
}

TBackupResult BackupDevice(TExchange& x, const TBackupRequest& request) {
    TBackupResult result;
    if (!x.Session.Loaded())
        return result;
    x.Log(kLogBackingUp);
    try {
        detail::ReportCommand(x, kLogBackingUp);
        const model::TSession set = ReadBackupSet(x);
        const std::time_t now = request.Clock ? request.Clock() : std::time(nullptr);
        const model::TStoredBackup stored =
            model::StoreBackup(set, request.Root, request.Unit, now, request.Keep);
        result.Saved = true;
        result.Path = stored.Path;
        x.Log(kLogBackupSaved + stored.Path + kLogBackupSavedEnd);
        if (!stored.PruneError.empty())
            x.Log(kLogBackupNotRemoved + stored.PruneError);
    } catch (const std::exception& e) {
        detail::CloseAfterFailure(x);
        result.Failure = e.what();
        detail::LogFailure(x, kLogBackupFailed + WithoutFullStop(e.what()) + kLogBackupFailedEnd, e);
    }
    return result;
}

} // namespace protocol
