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

} // namespace serial
