#pragma once
// The operator's preferences beside the port settings: section "Preferences" of serial.ini, written through
// the INI writer, which keeps every other line (the [ComPort1] lines included) as it was.

#include <string>

namespace serial {

inline constexpr const char* kPreferencesSection = "Preferences";
inline constexpr const char* kDeviceTextEncodingKey = "DeviceTextEncoding";
inline constexpr const char* kBackupBeforeUploadKey = "BackupBeforeUpload";       // "1" or "0"
inline constexpr const char* kBackupBeforeTickedKey = "BackupBeforeUploadTicked"; // "1" or "0"
inline constexpr const char* kKeepBackupsKey = "KeepBackups";                     // a decimal count

inline constexpr const char* kWindowWidthKey = "WindowWidth";
inline constexpr const char* kWindowHeightKey = "WindowHeight";
inline constexpr const char* kWindowMaximizedKey = "WindowMaximized";
inline constexpr const char* kLogHeightKey = "LogHeight";

// The main window's size and the height of its log below the splitter, in pixels; 0 where nothing is stored
// (or what is stored is no positive number).
struct TWindowLayout {
    int Width = 0;
    int Height = 0;
    bool Maximized = false;
    int LogHeight = 0;
    bool operator==(const TWindowLayout&) const = default;
};

// The stored name of the device text encoding; empty when the file, the section or the key is missing or
// the file cannot be read.
std::string LoadDeviceTextEncoding(const std::string& path);
// Stores `name`. Throws std::runtime_error "Failed to store preferences in PATH: reason" on failure; the
// file is then left as it was.
void SaveDeviceTextEncoding(const std::string& path, const std::string& name);

// The backup before an upload. The window's Upload EEPROM, FLASH and ALL back up only when the operator
// turned it on (off by default, so that those commands send what they always sent); the compare view's
// "Upload ticked" backs up by default. The command line backs up only with --backup, but takes the keep count
// from here when --keep-backups is not given.
struct TBackupPreferences {
    bool BackupBeforeUpload = false;
    int KeepBackups = 100; // model::kKeepBackups; serial/ does not see model/
    bool BackupBeforeTicked = true;
    bool operator==(const TBackupPreferences&) const = default;
};
// The stored choice; a missing file, section or key, an unreadable file or a value out of range
// ([minKeep, maxKeep] for KeepBackups, "0" or "1" for the two switches) gives that field's default.
TBackupPreferences LoadBackupPreferences(const std::string& path, int minKeep, int maxKeep);
// Stores the keys whose stored value (or default, when missing) differs, every other line of the file kept
// byte for byte; nothing is written when none differs. Throws std::runtime_error as
// SaveDeviceTextEncoding does; the file is then left as it was.
void SaveBackupPreferences(const std::string& path, const TBackupPreferences& preferences);

// The stored layout; all zero when the file cannot be read.
TWindowLayout LoadWindowLayout(const std::string& path);
// Stores the layout's four keys (a 0 is not stored: the key keeps what it had), keeping every other line of
// the file. Throws std::runtime_error "Failed to store preferences in PATH: reason"; the file is then left as
// it was.
void SaveWindowLayout(const std::string& path, const TWindowLayout& layout);

} // namespace serial
