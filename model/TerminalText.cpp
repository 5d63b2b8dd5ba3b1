#include "TerminalText.h"

#include <cstdio>

namespace model {

namespace {

void AppendHex(std::string& shown, unsigned char byte) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", byte);
    shown += hex;
}

std::string Escaped(const std::string& text, bool wholeLine) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t k = 0; k < text.size(); ++k) {
        const auto byte = static_cast<unsigned char>(text[k]);
        if (byte == 0xC2 && k + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[k + 1]);
            if (next >= 0x80 && next <= 0x9F) { // a C1 control in UTF-8
                AppendHex(shown, byte);
                AppendHex(shown, next);
                ++k;
                continue;
            }
        }
        // In a whole line a CR that ends it (the CR of a CR LF, a specified line that ends in one) stands.
        const bool lineEnd = byte == '\r' && (k + 1 == text.size() || text[k + 1] == '\n');
        if (wholeLine && (byte == '\n' || byte == '\t' || lineEnd)) {
            shown += text[k];
        } else if (byte < 0x20 || byte == 0x7F) {
            AppendHex(shown, byte);
        } else if (byte == '\\' && !wholeLine) {
            shown += "\\\\";
        } else {
            shown += text[k];
        }
    }
    return shown;
}

} // namespace

std::string TerminalText(const std::string& text) {
    return Escaped(text, false);
}

std::string TerminalLine(const std::string& text) {
    return Escaped(text, true);
}

} // namespace model
