// The backup before an upload: the device's parameters read with the set's map, stored as an image.

#include "protocol/Backup.h"

#include "model/DeviceMap.h"
#include "model/ValueTable.h"
#include "protocol/Detail.h"
#include "serial/Preferences.h"

#include <exception>
#include <stdexcept>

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
    if (!model::IsTableParam(param))
        return param.Value;
    try {
        return model::LookupLabel(session.Device.MapFile, param);
    } catch (const std::runtime_error&) {
        // A table the map lacks (or does not end) keeps the backup from nothing: its value is what counts.
        return param.Value;
    }
}

// Reads the device's value of every parameter of `list` into `set`, in map order.
void ReadList(TExchange& x, const std::vector<model::TParam>& list, model::TSession& set, bool eeprom) {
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
    // Every entry of the set's map, also where the loaded set lacks some (a read from the device that ended
    // early): the backup is of the whole device.
    model::TSession map;
    map.SetAppDir(x.Session.AppDir);
    map.DeviceDir = x.Session.DeviceDir;
    map.SharedDeviceDir = x.Session.SharedDeviceDir;
    if (model::ReadDeviceMap(map, x.Session.Device.MapFile, model::TMapMode::New,
                             [](const std::string&) {}) != model::TReadResult::Loaded)
        throw std::runtime_error("Bad header! (" + x.Session.Device.MapFile + ")");
    model::TSession set = map;
    set.ClearEeprom();
    set.ClearFlash();
    set.ConnectedDevice = x.Session.ConnectedDevice;
    ReadList(x, map.Eeprom, set, true);
    ReadList(x, map.Flash, set, false);
    // The user file entries stay without a file: what the device holds there cannot be read back.
    return set;
}

TBackupResult BackupDevice(TExchange& x, const TBackupRequest& request, model::TSession* read) {
    TBackupResult result;
    if (!x.Session.Loaded())
        return result;
    const auto fail = [&](const std::exception& e) {
        detail::CloseAfterFailure(x);
        result.Failure = e.what();
        detail::LogFailure(x, kLogBackupFailed + WithoutFullStop(e.what()) + kLogBackupFailedEnd, e);
    };
    if (request.LeaveWrongDevice) {
        std::string identity;
        try {
            detail::ReportCommand(x, kLogBackingUp);
            identity = DetectDevice(x);
        } catch (const std::exception& e) {
            x.Log(kLogBackingUp);
            fail(e);
            return result;
        }
        if (identity != x.Session.Device.Name) {
            x.Session.ConnectedDevice = identity;
            result.WrongDevice = true;
            return result;
        }
    }
    x.Log(kLogBackingUp);
    try {
        detail::ReportCommand(x, kLogBackingUp);
        const model::TSession set = ReadBackupSet(x);
        const std::time_t now = request.Clock ? request.Clock() : std::time(nullptr);
        model::TRetention retention;
        retention.KeepSince = request.KeepSince;
        // Restoring a backup must not remove it to make room for the new one.
        if (x.Session.ImageName != "new")
            retention.Spare.push_back(x.Session.ImageName);
        const model::TStoredBackup stored =
            model::StoreBackup(set, request.Root, request.Unit, now, request.Keep, retention);
        result.Saved = true;
        result.Path = stored.Path;
        if (read)
            *read = set;
        x.Log(kLogBackupSaved + stored.Path + kLogBackupSavedEnd);
        if (!stored.PruneError.empty())
            x.Log(kLogBackupNotRemoved + stored.PruneError);
    } catch (const std::exception& e) {
        fail(e);
    }
    return result;
}

TBackupRequest UploadBackupRequest(const model::TSession& session, std::optional<int> keep,
                                   const std::string& unit) {
    TBackupRequest request;
    request.Root = model::BackupRoot(session);
    request.Unit = unit;
    request.Keep = keep ? *keep
                        : serial::LoadBackupPreferences(session.SettingsFile, model::kMinKeepBackups,
                                                        model::kMaxKeepBackups)
                              .KeepBackups;
    return request;
}

} // namespace protocol
