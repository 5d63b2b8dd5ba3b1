#include "CliJson.h"

#include "JsonWriter.h"
#include "model/MapNotes.h"

#include <ostream>

namespace cli {

namespace {

// The session's fields as the document shows them: device texts through the codec, paths through
// model::TextToUtf8. A text that is valid UTF-8 under the default encoding is written as it stands, without a
// copy.
class TSessionWriter {
public:
    TSessionWriter(std::ostream& out, const model::TTextCodec& codec)
        : W_(out), Codec_(codec), Plain_(codec.Encoding() == model::TTextEncoding::Utf8OrLatin1) {}

    template <class TKey>
    void Text(const TKey& key, const std::string& bytes) {
        if (Plain_ && model::IsValidUtf8(bytes))
            W_.Member(key, bytes);
        else
            W_.Member(key, Codec_.Decode(bytes));
    }
    void Path(const char* key, const std::string& bytes) {
        if (model::IsValidUtf8(bytes))
            W_.Member(key, bytes);
        else
            W_.Member(key, model::TextToUtf8(bytes));
    }
    void Params(const char* key, const std::vector<model::TParam>& params, const model::TPageList& page) {
        W_.Key(key);
        W_.BeginArray();
        for (std::size_t k = 0; k < params.size(); ++k) {
            const model::TParam& p = params[k];
            W_.BeginObject();
            for (std::size_t f = 0; f < std::size(model::kParamEntryFields); ++f)
                Text(ParamKeys_[f], p.*model::kParamEntryFields[f].Member);
            Text(ValueKey_, p.Value);
            Text(DisplayKey_, page.TextOf(p.Name, k));
            W_.EndObject();
        }
        W_.EndArray();
    }
    // The "notes" member: an entry per parameter the notes name, in each list's order.
    void Notes(const model::TSession& session) {
        const model::TMapNotes& notes = *session.Notes;
        W_.Key("notes");
        W_.BeginObject();
        Path("file", notes.Path());
        const std::pair<model::TSetPart, const char*> parts[] = {{model::TSetPart::Eeprom, "eeprom"},
                                                                 {model::TSetPart::Flash, "flash"},
                                                                 {model::TSetPart::Files, "files"}};
        for (const auto& [part, key] : parts) {
            W_.Key(key);
            W_.BeginArray();
            for (const auto& [at, n] : notes.All()) {
                if (at.first != part)
                    continue;
                const std::string& name = part == model::TSetPart::Eeprom  ? session.Eeprom.at(at.second).Name
                                          : part == model::TSetPart::Flash ? session.Flash.at(at.second).Name
                                                                           : session.Files.at(at.second).Name;
                W_.BeginObject();
                Text("name", name);
                W_.Member("index", static_cast<std::int64_t>(at.second));
                W_.Member("keep", n.Keep);
                W_.Key("default");
                n.Default ? W_.String(*n.Default) : W_.Null();
                W_.Key("min");
                n.Min ? W_.Number(*n.Min) : W_.Null();
                W_.Key("max");
                n.Max ? W_.Number(*n.Max) : W_.Null();
                W_.Member("unit", n.Unit);
                W_.Member("help", n.Help);
                W_.Key("renamedFrom");
                W_.BeginArray();
                for (const std::string& old : n.RenamedFrom)
                    W_.String(old);
                W_.EndArray();
                W_.EndObject();
            }
            W_.EndArray();
        }
        W_.EndObject();
    }
    TJsonWriter& Json() { return W_; }

private:
    template <class TRecord, std::size_t N>
    static std::vector<TJsonWriter::TKey> Keys(const model::TEntryField<TRecord> (&fields)[N]) {
        std::vector<TJsonWriter::TKey> keys;
        for (const auto& field : fields)
            keys.emplace_back(field.Name);
        return keys;
    }

    // The keys of a parameter's members, escaped once for the whole set.
    const std::vector<TJsonWriter::TKey> ParamKeys_ = Keys(model::kParamEntryFields);
    const TJsonWriter::TKey ValueKey_{"value"};
    const TJsonWriter::TKey DisplayKey_{"display"};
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
        for (const auto& field : model::kFileEntryFields)
            s.Text(field.Name, f.*field.Member);
        s.Path("path", f.Path);
        w.EndObject();
    }
    w.EndArray();
    if (session.Notes)
        s.Notes(session);
    w.EndObject();
}

} // namespace cli
