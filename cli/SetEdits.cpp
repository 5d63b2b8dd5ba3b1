#include "SetEdits.h"

#include "model/ValueEdit.h"
#include "serial/Preferences.h"

namespace cli {

namespace {

std::string LabelList(const std::vector<model::TParTable>& rows, const model::TTextCodec& codec) {
    if (rows.empty())
        return "the table has none";
    std::string list;
    for (const auto& row : rows) {
        if (!list.empty())
            list += ", ";
        list += "\"" + codec.Decode(row.Label) + "\"";
    }
    return list;
}

// The row of the first page that has `name`; -1 when neither has it.
long FindParam(const model::TSession& session, const std::string& name, bool& flashPage) {
    flashPage = false;
    long row = session.EepromPage.Find(name);
    if (row < 0) {
        flashPage = true;
        row = session.FlashPage.Find(name);
    }
    return row;
}

void ApplyOne(model::TSession& session, const TSetEdit& edit, const model::TTextCodec& codec) {
    bool flashPage = false;
    long row = FindParam(session, edit.Name, flashPage);
    if (row < 0) {
        try {
            row = FindParam(session, codec.Encode(edit.Name), flashPage);
        } catch (const model::ETextEncoding&) {
            // a name the encoding cannot hold is no name of this set
        }
    }
    if (row < 0)
        throw EEdit("No parameter is named \"" + edit.Name + "\"");

    auto& page = flashPage ? session.FlashPage : session.EepromPage;
    auto& param = (flashPage ? session.Flash : session.Eeprom).at(static_cast<std::size_t>(row));
    if (!model::IsTableParam(param)) {
        const auto k = static_cast<std::size_t>(row);
        page.SetRowText(k, TypedTextBytes(codec, param.Name, page.Row(k).Text, edit.Text));
        return;
    }
    const auto rows = model::LoadEditTable(session, flashPage, param);
    const model::TParTable* picked = nullptr;
    for (const auto& r : rows) {
        if (codec.Decode(r.Label) == edit.Text) {
            picked = &r;
            break;
        }
    }
    for (const auto& r : rows) {
        if (!picked && r.Label == edit.Text)
            picked = &r;
    }
    if (!picked)
        throw EEdit("Parameter \"" + codec.Decode(param.Name) + "\" has no label \"" + edit.Text +
                    "\"; its labels: " + LabelList(rows, codec));
    model::CommitTableEdit(page, param, picked, {});
}

} // namespace

std::string TypedTextBytes(const model::TTextCodec& codec, const std::string& name,
                           const std::string& oldBytes, const std::string& text) {
    try {
        return codec.EncodeEdit(oldBytes, text);
    } catch (const model::ETextEncoding& refused) {
        throw EEdit(model::RefusedTextMessage(refused, codec.Decode(name)));
    }
}

void ApplySetEdits(model::TSession& session, const std::vector<TSetEdit>& edits,
                   const model::TTextCodec& codec) {
    for (const auto& edit : edits)
        ApplyOne(session, edit, codec);
}

model::TTextCodec RunTextCodec(const std::optional<model::TTextEncoding>& given,
                               const std::string& settingsFile) {
    if (given)
        return model::TTextCodec(*given);
    return model::TTextCodec(model::FindTextEncoding(serial::LoadDeviceTextEncoding(settingsFile))
                                 .value_or(model::TTextEncoding::Utf8OrLatin1));
}

} // namespace cli
