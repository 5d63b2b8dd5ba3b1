#pragma once
// The operator's preferences beside the port settings: section "Preferences" of serial.ini, written through
// the INI writer, which keeps every other line (the [ComPort1] lines included) as it was.

#include <string>

namespace serial {

inline constexpr const char* kPreferencesSection = "Preferences";
inline constexpr const char* kDeviceTextEncodingKey = "DeviceTextEncoding";

// The stored name of the device text encoding; empty when the file, the section or the key is missing or
// the file cannot be read.
std::string LoadDeviceTextEncoding(const std::string& path);
// Stores `name`. Throws std::runtime_error "Failed to store preferences in PATH: reason" on failure; the
// file is then left as it was.
void SaveDeviceTextEncoding(const std::string& path, const std::string& name);

} // namespace serial
