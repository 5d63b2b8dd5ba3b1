#pragma once
// The operator's preferences beside the port settings: section "Preferences" of serial.ini, written through
// the INI writer, which keeps every other line (the [ComPort1] lines included) as it was.

#include <string>

namespace serial {

inline constexpr const char* kPreferencesSection = "Preferences";
inline constexpr const char* kDeviceTextEncodingKey = "DeviceTextEncoding";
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

// The stored layout; all zero when the file cannot be read.
TWindowLayout LoadWindowLayout(const std::string& path);
// Stores the layout's four keys (a 0 is not stored: the key keeps what it had), keeping every other line of
// the file. Throws std::runtime_error "Failed to store preferences in PATH: reason"; the file is then left as
// it was.
void SaveWindowLayout(const std::string& path, const TWindowLayout& layout);

} // namespace serial
