#pragma once
// The operator's preferences beside the port settings: section "Preferences" of serial.ini, written through
// the INI writer, which keeps every other line (the [ComPort1] lines included) as it was.

#include <string>

namespace serial {

inline constexpr const char* kPreferencesSection = "Preferences";
inline constexpr const char* kDeviceTextEncodingKey = "DeviceTextEncoding";
inline constexpr const char* kBackupBeforeUploadKey = "BackupBeforeUpload"; // "1" or "0"
inline constexpr const char* kKeepBackupsKey = "KeepBackups";               // a decimal count

// The stored name of the device text encoding; empty when the file, the section or the key is missing or
// the file cannot be read.
std::string LoadDeviceTextEncoding(const std::string& path);
// Stores `name`. Throws std::runtime_error "Failed to store preferences in PATH: reason" on failure; the
// file is then left as it was.
void SaveDeviceTextEncoding(const std::string& path, const std::string& name);

// The backup before every upload. The window backs up by default; the command line only with --backup, but
// takes the keep count from here when --keep-backups is not given.
struct TBackupPreferences {
    bool BackupBeforeUpload = true;
    int KeepBackups = 100; // model::kKeepBackups; serial/ does not see model/
};
// The stored choice; a missing file, section or key, an unreadable file or a value out of range
// ([minKeep, maxKeep] for KeepBackups, "0" or "1" for BackupBeforeUpload) gives that field's default.
TBackupPreferences LoadBackupPreferences(const std::string& path, int minKeep, int maxKeep);
// Stores the keys whose stored value (or default, when missing) differs, every other line of the file kept
// byte for byte; nothing is written when none differs. Throws std::runtime_error as
// SaveDeviceTextEncoding does; the file is then left as it was.
void SaveBackupPreferences(const std::string& path, const TBackupPreferences& preferences);

} // namespace serial
