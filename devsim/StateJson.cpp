#include "SimDevice.h"

namespace devsim {

namespace {

void AppendJsonString(std::string& out, const std::string& text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            // Latin-1 code points keep any byte sequence valid JSON and let a script get the bytes back.
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

std::string Hex(const std::string& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

template <typename TMap, typename TFormat>
void AppendObject(std::string& out, const char* name, const TMap& map, TFormat format) {
    out += "  \"";
    out += name;
    out += "\": {";
    bool first = true;
    for (const auto& [address, value] : map) {
        out += first ? "\n    \"" : ",\n    \"";
        first = false;
        out += std::to_string(address);
        out += "\": ";
        format(out, value);
    }
    out += first ? "}" : "\n  }";
}

} // namespace

std::string StateToJson(const TState& state) {
    std::string out = "{\n  \"Identity\": ";
    AppendJsonString(out, state.Identity);
    out += ",\n  \"Clock\": ";
    AppendJsonString(out, state.Clock);
    out += ",\n  \"FileAddress\": " + std::to_string(state.FileAddress) + ",\n";
    AppendObject(out, "EepromBytes", state.EepromBytes,
                 [](std::string& o, unsigned char v) { o += std::to_string(static_cast<int>(v)); });
    out += ",\n";
    AppendObject(out, "EepromInts", state.EepromInts, AppendJsonString);
    out += ",\n";
    AppendObject(out, "FlashStrings", state.FlashStrings, AppendJsonString);
    out += ",\n";
    AppendObject(out, "Files", state.Files, [](std::string& o, const std::string& bytes) {
        o += "{\"Size\": " + std::to_string(bytes.size()) + ", \"Hex\": \"" + Hex(bytes) + "\"}";
    });
    out += "\n}\n";
    return out;
}

} // namespace devsim
