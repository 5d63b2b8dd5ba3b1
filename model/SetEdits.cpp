#include "SetEdits.h"

#include "MapNotes.h"
#include "ValueEdit.h"

namespace model {

namespace {

std::string LabelList(const std::vector<TParTable>& rows, const TTextCodec& codec) {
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

} // namespace

TSetEdit ParseSetEdit(const std::string& typed) {
    const auto eq = typed.find('=');
    if (eq == std::string::npos)
        throw EEdit("needs NAME=TEXT, got \"" + typed + "\"");
    if (typed.find_first_of("\r\n") != std::string::npos)
        throw EEdit("text must not hold a line break");
    return {typed.substr(0, eq), typed.substr(eq + 1)};
}

std::vector<std::string> TypedNameSpellings(const std::string& typed, const TTextCodec& codec) {
    std::vector<std::string> spellings{typed};
    try {
        std::string encoded = codec.Encode(typed);
        if (encoded != typed)
            spellings.push_back(std::move(encoded));
    } catch (const ETextEncoding&) {
        // a name the encoding cannot hold is no name of this set
    }
    return spellings;
}

TFoundParam FindParam(TSession& session, const std::string& name, const TTextCodec& codec) {
    const auto at = [&](const std::string& typed) -> TFoundParam {
        long row = session.EepromPage.Find(typed);
        if (row >= 0)
            return {&session.Eeprom.at(static_cast<std::size_t>(row)), &session.EepromPage,
                    static_cast<std::size_t>(row), false};
        row = session.FlashPage.Find(typed);
        if (row >= 0)
            return {&session.Flash.at(static_cast<std::size_t>(row)), &session.FlashPage,
                    static_cast<std::size_t>(row), true};
        return {};
    };
    for (const std::string& spelling : TypedNameSpellings(name, codec))
        if (const TFoundParam found = at(spelling); found.Param)
            return found;
    return {};
}

namespace {

void ApplyOne(TSession& session, const TSetEdit& edit, const TTextCodec& codec) {
    const TFoundParam found = FindParam(session, edit.Name, codec);
    if (!found.Param)
        throw EEdit("No parameter is named \"" + edit.Name + "\"");
    auto& page = *found.Page;
    auto& param = *found.Param;
    const bool flashPage = found.Flash;
    const std::size_t row = found.Row;
    const TSetPart part = flashPage ? TSetPart::Flash : TSetPart::Eeprom;
    // The notes' range holds where a value is typed; a value given for the unit is written, kept or not.
    const auto checkRange = [&](const std::string& value) {
        if (const TParamNotes* notes = NotesOf(session, part, row)) {
            const std::string problem = RangeProblem(*notes, codec.Decode(param.Name), codec.Decode(value));
            if (!problem.empty())
                throw EEdit(problem);
        }
    };
    if (!IsTableParam(param)) {
        std::string bytes = TypedTextBytes(codec, param.Name, page.Row(row).Text, edit.Text);
        checkRange(bytes);
        page.SetRowText(row, std::move(bytes));
        ReleaseKept(session, part, row);
        return;
    }
    const auto rows = LoadEditTable(session, flashPage, param);
    const TParTable* picked = nullptr;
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
    checkRange(picked->Value);
    CommitTableEdit(page, param, picked, {});
    ReleaseKept(session, part, row);
}

} // namespace

std::string TypedTextBytes(const TTextCodec& codec, const std::string& name, const std::string& oldBytes,
                           const std::string& text) {
    try {
        return codec.EncodeEdit(oldBytes, text);
    } catch (const ETextEncoding& refused) {
        throw EEdit(RefusedTextMessage(refused, codec.Decode(name)));
    }
}

void ApplySetEdits(TSession& session, const std::vector<TSetEdit>& edits, const TTextCodec& codec) {
    for (const auto& edit : edits)
        ApplyOne(session, edit, codec);
}

} // namespace model
