#include "CliJson.h"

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

nlohmann::ordered_json SessionToJson(const model::TSession& session, const model::TTextCodec& codec) {
    auto Text = [&](const std::string& bytes) { return codec.Decode(bytes); };
    auto Path = [](const std::string& bytes) { return TextToUtf8(bytes); };
    nlohmann::ordered_json doc;
    const auto& d = session.Device;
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
    return doc;
}

} // namespace cli
