#include "CliJson.h"

#include <cstdint>
#include <ostream>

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

// The one place where a field's bytes become the text that `show` shows.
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

namespace {

// Writes the document as SessionToJson(...).dump(2) prints it, one field at a time: objects and arrays are
// laid out here, every text goes through Text and the library's own string serialiser. The text is handed
// to the stream in blocks, so memory stays that of one block whatever the size of the set.
class TJsonWriter {
public:
    explicit TJsonWriter(std::ostream& out) : Out_(out) {}
    ~TJsonWriter() { Flush(); }
    TJsonWriter(const TJsonWriter&) = delete;
    TJsonWriter& operator=(const TJsonWriter&) = delete;

    // "{" or "[": the members or elements that follow are one level deeper.
    void Open(char bracket) {
        Buffer_ += bracket;
        First_ = true;
        ++Depth_;
    }
    // "}" or "]"; an empty object or array stays on its line ("{}", "[]").
    void Close(char bracket) {
        --Depth_;
        if (!First_) {
            Buffer_ += '\n';
            Indent();
        }
        Buffer_ += bracket;
        First_ = false;
        Spill();
    }
    // The start of an object member: its key, then its value (Open or String).
    void Key(const char* key) {
        Next();
        Buffer_ += '"';
        Buffer_ += key; // the keys are fixed names that need no escape
        Buffer_ += "\": ";
    }
    // The start of an array element.
    void Element() { Next(); }
    void String(const std::string& bytes) {
        Buffer_ += Text(bytes).dump();
        First_ = false;
        Spill();
    }
    void Member(const char* key, const std::string& bytes) {
        Key(key);
        String(bytes);
    }
    void Flush() {
        if (!Buffer_.empty())
            Out_.write(Buffer_.data(), static_cast<std::streamsize>(Buffer_.size()));
        Buffer_.clear();
    }

private:
    static constexpr int kIndent = 2;
    static constexpr std::size_t kBlock = 64 * 1024;

    void Next() {
        Buffer_ += First_ ? "\n" : ",\n";
        Indent();
    }
    void Indent() { Buffer_.append(static_cast<std::size_t>(Depth_ * kIndent), ' '); }
    void Spill() {
        if (Buffer_.size() >= kBlock)
            Flush();
    }

    std::ostream& Out_;
    std::string Buffer_;
    int Depth_ = 0;
    bool First_ = true; // nothing written yet at the current level
};

void WriteParams(TJsonWriter& w, const std::vector<model::TParam>& params, const model::TPageList& page) {
    w.Open('[');
    for (const auto& p : params) {
        w.Element();
        w.Open('{');
        w.Member("name", p.Name);
        w.Member("address", p.Address);
        w.Member("typeCode", p.TypeCode);
        w.Member("length", p.Length);
        w.Member("tableMode", p.TableMode);
        w.Member("description", p.Description);
        w.Member("value", p.Value);
        w.Member("display", page.GetText(p.Name));
        w.Close('}');
    }
    w.Close(']');
}

} // namespace

void WriteSessionJson(std::ostream& out, const model::TSession& session) {
    TJsonWriter w(out);
    const auto& d = session.Device;
    w.Open('{');
    w.Key("device");
    w.Open('{');
    w.Member("name", d.Name);
    w.Member("hw", d.HW);
    w.Member("sw", d.SW);
    w.Member("description", d.Description);
    w.Member("mapFile", d.MapFile);
    w.Close('}');
    w.Member("imageName", session.ImageName);
    w.Key("eeprom");
    WriteParams(w, session.Eeprom, session.EepromPage);
    w.Key("flash");
    WriteParams(w, session.Flash, session.FlashPage);
    w.Key("files");
    w.Open('[');
    for (const auto& f : session.Files) {
        w.Element();
        w.Open('{');
        w.Member("name", f.Name);
        w.Member("address", f.Address);
        w.Member("typeCode", f.TypeCode);
        w.Member("offset", f.Offset);
        w.Member("maxLen", f.MaxLen);
        w.Member("description", f.Description);
        w.Member("path", f.Path);
        w.Close('}');
    }
    w.Close(']');
    w.Close('}');
}

} // namespace cli
