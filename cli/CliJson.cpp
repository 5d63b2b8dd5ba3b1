#include "CliJson.h"

#include "JsonWriter.h"

#include <ostream>

namespace cli {

bool IsValidUtf8(const std::string& bytes) {
    return model::IsValidUtf8(bytes);
}

std::string TextToUtf8(const std::string& bytes) {
    static const model::TTextCodec kDefault;
    return kDefault.Decode(bytes);
}

namespace {

// The session's fields as the document shows them: device texts through the codec, paths through
// TextToUtf8. A text that is valid UTF-8 under the default encoding is written as it stands, without a copy.
class TSessionWriter {
public:
    TSessionWriter(std::ostream& out, const model::TTextCodec& codec)
        : W_(out), Codec_(codec), Plain_(codec.Encoding() == model::TTextEncoding::Utf8OrLatin1) {}

    void Text(const char* key, const std::string& bytes) {
        if (Plain_ && model::IsValidUtf8(bytes))
            W_.Member(key, bytes);
        else
            W_.Member(key, Codec_.Decode(bytes));
    }
    void Path(const char* key, const std::string& bytes) {
        if (model::IsValidUtf8(bytes))
            W_.Member(key, bytes);
        else
            W_.Member(key, TextToUtf8(bytes));
    }
    void Params(const char* key, const std::vector<model::TParam>& params, const model::TPageList& page) {
        W_.Key(key);
        W_.BeginArray();
        for (std::size_t k = 0; k < params.size(); ++k) {
            const model::TParam& p = params[k];
            W_.BeginObject();
            Text("name", p.Name);
            Text("address", p.Address);
            Text("typeCode", p.TypeCode);
            Text("length", p.Length);
            Text("tableMode", p.TableMode);
            Text("description", p.Description);
            Text("value", p.Value);
            Text("display", page.TextOf(p.Name, k));
            W_.EndObject();
        }
        W_.EndArray();
    }
    TJsonWriter& Json() { return W_; }

private:
    TJsonWriter W_;
    const model::TTextCodec& Codec_;
    const bool Plain_;
};

} // namespace

void WriteSessionJson(std::ostream& out, const model::TSession& session, const model::TTextCodec& codec) {
    TSessionWriter s(out, codec);
    TJsonWriter& w = s.Json();
    const auto& d = session.Device;
    w.BeginObject();
    w.Member("format", kJsonFormat);
    w.Key("device");
    w.BeginObject();
    s.Text("name", d.Name);
    s.Text("hw", d.HW);
    s.Text("sw", d.SW);
    s.Text("description", d.Description);
    s.Path("mapFile", d.MapFile);
    w.EndObject();
    s.Path("imageName", session.ImageName);
    s.Params("eeprom", session.Eeprom, session.EepromPage);
    s.Params("flash", session.Flash, session.FlashPage);
    w.Key("files");
    w.BeginArray();
    for (const auto& f : session.Files) {
        w.BeginObject();
        s.Text("name", f.Name);
        s.Text("address", f.Address);
        s.Text("typeCode", f.TypeCode);
        s.Text("offset", f.Offset);
        s.Text("maxLen", f.MaxLen);
        s.Text("description", f.Description);
        s.Path("path", f.Path);
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
}

} // namespace cli
