#include "serial/Preferences.h"

#include "serial/IniFile.h"

#include <stdexcept>

namespace serial {

std::string LoadDeviceTextEncoding(const std::string& path) {
    try {
        return TIniFile(path).ReadString(kPreferencesSection, kDeviceTextEncodingKey, "");
    } catch (const std::exception&) {
        // The port settings report an unreadable file; the encoding then keeps its default.
        return {};
    }
}

void SaveDeviceTextEncoding(const std::string& path, const std::string& name) {
    try {
        TIniFile ini(path);
        ini.WriteString(kPreferencesSection, kDeviceTextEncodingKey, name);
        ini.UpdateFile();
    } catch (const std::exception& e) {
        throw std::runtime_error("Failed to store preferences in \"" + path + "\": " + e.what());
    }
}

TBackupPreferences LoadBackupPreferences(const std::string& path, int minKeep, int maxKeep) {
    TBackupPreferences preferences;
    try {
        const TIniFile ini(path);
        const std::string backup = ini.ReadString(kPreferencesSection, kBackupBeforeUploadKey, "1");
        if (backup == "0" || backup == "1")
            preferences.BackupBeforeUpload = backup == "1";
        const int keep = ini.ReadInteger(kPreferencesSection, kKeepBackupsKey, preferences.KeepBackups);
        if (keep >= minKeep && keep <= maxKeep)
            preferences.KeepBackups = keep;
    } catch (const std::exception&) {
        // As for the encoding: the port settings report an unreadable file.
    }
    return preferences;
}

void SaveBackupPreferences(const std::string& path, const TBackupPreferences& preferences) {
    try {
        TIniFile ini(path);
        // A key is written only when its value changes, so that a line the operator wrote stays as it is.
        const std::string backup = preferences.BackupBeforeUpload ? "1" : "0";
        const std::string keep = std::to_string(preferences.KeepBackups);
        const TBackupPreferences defaults;
        const std::string oldBackup = ini.ReadString(kPreferencesSection, kBackupBeforeUploadKey,
                                                     defaults.BackupBeforeUpload ? "1" : "0");
        const std::string oldKeep =
            ini.ReadString(kPreferencesSection, kKeepBackupsKey, std::to_string(defaults.KeepBackups));
        bool changed = false;
        if (oldBackup != backup) {
            ini.WriteString(kPreferencesSection, kBackupBeforeUploadKey, backup);
            changed = true;
        }
        if (oldKeep != keep) {
            ini.WriteString(kPreferencesSection, kKeepBackupsKey, keep);
            changed = true;
        }
        if (changed)
            ini.UpdateFile();
    } catch (const std::exception& e) {
        throw std::runtime_error("Failed to store preferences in \"" + path + "\": " + e.what());
    }
}

} // namespace serial
