#include "CliJson.h"

#include <cstdint>

namespace cli {

namespace {

// Length of the UTF-8 sequence that starts at `i`, or 0 when it is no well-formed sequence (overlong forms,
// surrogates and code points above U+10FFFF included).
std::size_t SequenceLength(const std::string& s, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    auto continuation = [&](std::size_t k) { return k < s.size() && (byte(k) & 0xC0) == 0x80; };
    std::uint8_t b0 = byte(i);
    if (b0 < 0x80)
        return 1;
    if (b0 >= 0xC2 && b0 <= 0xDF)
        return continuation(i + 1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (!continuation(i + 1) || !continuation(i + 2))
            return 0;
        std::uint8_t b1 = byte(i + 1);
        if ((b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 >= 0xA0))
            return 0;
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (!continuation(i + 1) || !continuation(i + 2) || !continuation(i + 3))
            return 0;
        std::uint8_t b1 = byte(i + 1);
        if ((b0 == 0xF0 && b1 < 0x90) || (b0 == 0xF4 && b1 >= 0x90))
            return 0;
        return 4;
    }
    return 0;
}

nlohmann::ordered_json Text(const std::string& bytes) {
    return TextToUtf8(bytes);
}

nlohmann::ordered_json ParamsToJson(const std::vector<model::TParam>& params, const model::TPageList& page) {
    auto list = nlohmann::ordered_json::array();
    for (const auto& p : params) {
        nlohmann::ordered_json item;
        item["name"] = Text(p.Name);
        item["address"] = Text(p.Address);
        item["typeCode"] = Text(p.TypeCode);
        item["length"] = Text(p.Length);
        item["tableMode"] = Text(p.TableMode);
        item["description"] = Text(p.Description);
        item["value"] = Text(p.Value);
        item["display"] = Text(page.GetText(p.Name));
        list.push_back(std::move(item));
    }
    return list;
}

} // namespace

bool IsValidUtf8(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t n = SequenceLength(bytes, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string TextToUtf8(const std::string& bytes) {
    if (IsValidUtf8(bytes))
        return bytes;
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        auto b = static_cast<std::uint8_t>(c);
        if (b < 0x80) {
            out.push_back(c);
        } else {
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

nlohmann::ordered_json SessionToJson(const model::TSession& session) {
    nlohmann::ordered_json doc;
    const auto& d = session.Device;
    doc["device"]["name"] = Text(d.Name);
    doc["device"]["hw"] = Text(d.HW);
    doc["device"]["sw"] = Text(d.SW);
    doc["device"]["description"] = Text(d.Description);
    doc["device"]["mapFile"] = Text(d.MapFile);
    doc["imageName"] = Text(session.ImageName);
    doc["eeprom"] = ParamsToJson(session.Eeprom, session.EepromPage);
    doc["flash"] = ParamsToJson(session.Flash, session.FlashPage);
    auto files = nlohmann::ordered_json::array();
    for (const auto& f : session.Files) {
        nlohmann::ordered_json item;
        item["name"] = Text(f.Name);
        item["address"] = Text(f.Address);
        item["typeCode"] = Text(f.TypeCode);
        item["offset"] = Text(f.Offset);
        item["maxLen"] = Text(f.MaxLen);
        item["description"] = Text(f.Description);
        item["path"] = Text(f.Path);
        files.push_back(std::move(item));
    }
    doc["files"] = std::move(files);
    return doc;
}

} // namespace cli
