#include "serial/Preferences.h"

#include "serial/IniFile.h"

#include <stdexcept>
#include <string>
#include <utility>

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
        const auto readSwitch = [&](const char* key, bool& value) {
            const std::string text = ini.ReadString(kPreferencesSection, key, value ? "1" : "0");
            if (text == "0" || text == "1")
                value = text == "1";
        };
        readSwitch(kBackupBeforeUploadKey, preferences.BackupBeforeUpload);
        readSwitch(kBackupBeforeTickedKey, preferences.BackupBeforeTicked);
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
        const TBackupPreferences defaults;
        const auto text = [](bool on) { return std::string(on ? "1" : "0"); };
        const std::pair<const char*, std::pair<std::string, std::string>> keys[] = {
            {kBackupBeforeUploadKey,
             {text(preferences.BackupBeforeUpload), text(defaults.BackupBeforeUpload)}},
            {kKeepBackupsKey,
             {std::to_string(preferences.KeepBackups), std::to_string(defaults.KeepBackups)}},
            {kBackupBeforeTickedKey,
             {text(preferences.BackupBeforeTicked), text(defaults.BackupBeforeTicked)}},
        };
        bool changed = false;
        for (const auto& [key, texts] : keys) {
            if (ini.ReadString(kPreferencesSection, key, texts.second) != texts.first) {
                ini.WriteString(kPreferencesSection, key, texts.first);
                changed = true;
            }
        }
        if (changed)
            ini.UpdateFile();
    } catch (const std::exception& e) {
        throw std::runtime_error("Failed to store preferences in \"" + path + "\": " + e.what());
    }
}

TWindowLayout LoadWindowLayout(const std::string& path) {
    TWindowLayout layout;
    try {
        const TIniFile ini(path);
        const auto positive = [&](const char* key) {
            const int value = ini.ReadInteger(kPreferencesSection, key, 0);
            return value > 0 ? value : 0;
        };
        layout.Width = positive(kWindowWidthKey);
        layout.Height = positive(kWindowHeightKey);
        layout.Maximized = ini.ReadInteger(kPreferencesSection, kWindowMaximizedKey, 0) == 1;
        layout.LogHeight = positive(kLogHeightKey);
    } catch (const std::exception&) {
        // The port settings report an unreadable file; the window then opens at its design size.
        return {};
    }
    return layout;
}

void SaveWindowLayout(const std::string& path, const TWindowLayout& layout) {
    try {
        TIniFile ini(path);
        const auto put = [&](const char* key, int value) {
            // A value that is stored already keeps its line as it is.
            if (value > 0 && ini.ReadInteger(kPreferencesSection, key, 0) != value)
                ini.WriteInteger(kPreferencesSection, key, value);
        };
        put(kWindowWidthKey, layout.Width);
        put(kWindowHeightKey, layout.Height);
        const bool maximized = ini.ReadInteger(kPreferencesSection, kWindowMaximizedKey, 0) == 1;
        if (!ini.ValueExists(kPreferencesSection, kWindowMaximizedKey) || maximized != layout.Maximized)
            ini.WriteInteger(kPreferencesSection, kWindowMaximizedKey, layout.Maximized ? 1 : 0);
        put(kLogHeightKey, layout.LogHeight);
        ini.UpdateFile();
    } catch (const std::exception& e) {
        throw std::runtime_error("Failed to store preferences in \"" + path + "\": " + e.what());
    }
}

} // namespace serial
