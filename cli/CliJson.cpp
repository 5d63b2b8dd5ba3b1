#include "CliJson.h"

#include "model/MapNotes.h"

#include <ostream>

namespace cli {

namespace {

nlohmann::ordered_json ParamsToJson(const std::vector<model::TParam>& params, const model::TPageList& page,
                                    const model::TTextCodec& codec) {
    auto Text = [&](const std::string& bytes) { return codec.Decode(bytes); };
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
    return model::IsValidUtf8(bytes);
}

std::string TextToUtf8(const std::string& bytes) {
    static const model::TTextCodec kDefault;
    return kDefault.Decode(bytes);
}

nlohmann::ordered_json NotesToJson(const model::TSession& session, const model::TTextCodec& codec) {
    nlohmann::ordered_json notes;
    notes["file"] = TextToUtf8(session.Notes->Path());
    const auto list = [&](model::TSetPart part, const char* key) {
        auto entries = nlohmann::ordered_json::array();
        for (const auto& [at, n] : session.Notes->All()) {
            if (at.first != part)
                continue;
            const std::string& name = part == model::TSetPart::Eeprom  ? session.Eeprom.at(at.second).Name
                                      : part == model::TSetPart::Flash ? session.Flash.at(at.second).Name
                                                                       : session.Files.at(at.second).Name;
            nlohmann::ordered_json item;
            item["name"] = codec.Decode(name);
            item["index"] = at.second;
            item["keep"] = n.Keep;
            item["default"] = n.Default ? nlohmann::ordered_json(*n.Default) : nlohmann::ordered_json();
            item["min"] = n.Min ? nlohmann::ordered_json(*n.Min) : nlohmann::ordered_json();
            item["max"] = n.Max ? nlohmann::ordered_json(*n.Max) : nlohmann::ordered_json();
            item["unit"] = n.Unit;
            item["help"] = n.Help;
            item["renamedFrom"] = n.RenamedFrom;
            entries.push_back(std::move(item));
        }
        notes[key] = std::move(entries);
    };
    list(model::TSetPart::Eeprom, "eeprom");
    list(model::TSetPart::Flash, "flash");
    list(model::TSetPart::Files, "files");
    return notes;
}

nlohmann::ordered_json SessionToJson(const model::TSession& session, const model::TTextCodec& codec) {
    auto Text = [&](const std::string& bytes) { return codec.Decode(bytes); };
    auto Path = [](const std::string& bytes) { return TextToUtf8(bytes); };
    nlohmann::ordered_json doc;
    const auto& d = session.Device;
    doc["format"] = kJsonFormat;
    doc["device"]["name"] = Text(d.Name);
    doc["device"]["hw"] = Text(d.HW);
    doc["device"]["sw"] = Text(d.SW);
    doc["device"]["description"] = Text(d.Description);
    doc["device"]["mapFile"] = Path(d.MapFile);
    doc["imageName"] = Path(session.ImageName);
    doc["eeprom"] = ParamsToJson(session.Eeprom, session.EepromPage, codec);
    doc["flash"] = ParamsToJson(session.Flash, session.FlashPage, codec);
    auto files = nlohmann::ordered_json::array();
    for (const auto& f : session.Files) {
        nlohmann::ordered_json item;
        item["name"] = Text(f.Name);
        item["address"] = Text(f.Address);
        item["typeCode"] = Text(f.TypeCode);
        item["offset"] = Text(f.Offset);
        item["maxLen"] = Text(f.MaxLen);
        item["description"] = Text(f.Description);
        item["path"] = Path(f.Path);
        files.push_back(std::move(item));
    }
    doc["files"] = std::move(files);
    if (session.Notes)
        doc["notes"] = NotesToJson(session, codec);
    return doc;
}

namespace {

// Writes the document as SessionToJson(...).dump(2) prints it, one field at a time: objects and arrays are
// laid out here, every text goes through the codec (paths through TextToUtf8) and the library's own string
// serialiser. The text is handed
// to the stream in blocks, so memory stays that of one block whatever the size of the set.
class TJsonWriter {
public:
    TJsonWriter(std::ostream& out, const model::TTextCodec& codec) : Out_(out), Codec_(codec) {}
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
    // A value written as it stands (a number).
    void Raw(const std::string& text) {
        Buffer_ += text;
        First_ = false;
    }
    // A value of the library's, laid out as dump(2) lays it out at this depth (keys are fixed names).
    void Value(const nlohmann::ordered_json& value) {
        if (value.is_object() || value.is_array()) {
            const bool object = value.is_object();
            Open(object ? '{' : '[');
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (object)
                    Key(it.key().c_str());
                else
                    Element();
                Value(*it);
            }
            Close(object ? '}' : ']');
            return;
        }
        Raw(value.dump());
        Spill();
    }
    // A device text, decoded with the device text encoding.
    void String(const std::string& bytes) { Put(Codec_.Decode(bytes)); }
    // A path, shown as UTF-8 (Latin-1 where not valid) whatever the device text encoding.
    void PathString(const std::string& bytes) { Put(TextToUtf8(bytes)); }
    void Member(const char* key, const std::string& bytes) {
        Key(key);
        String(bytes);
    }
    void PathMember(const char* key, const std::string& bytes) {
        Key(key);
        PathString(bytes);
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
    // The library's own string serialiser, so the escapes are those of dump().
    void Put(const std::string& utf8) {
        Buffer_ += nlohmann::ordered_json(utf8).dump();
        First_ = false;
        Spill();
    }

    std::ostream& Out_;
    const model::TTextCodec& Codec_;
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

void WriteSessionJson(std::ostream& out, const model::TSession& session, const model::TTextCodec& codec) {
    TJsonWriter w(out, codec);
    const auto& d = session.Device;
    w.Open('{');
    w.Key("format");
    w.Raw(std::to_string(kJsonFormat));
    w.Key("device");
    w.Open('{');
    w.Member("name", d.Name);
    w.Member("hw", d.HW);
    w.Member("sw", d.SW);
    w.Member("description", d.Description);
    w.PathMember("mapFile", d.MapFile);
    w.Close('}');
    w.PathMember("imageName", session.ImageName);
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
        w.PathMember("path", f.Path);
        w.Close('}');
    }
    w.Close(']');
    if (session.Notes) {
        w.Key("notes");
        w.Value(NotesToJson(session, codec));
    }
    w.Close('}');
}

} // namespace cli
