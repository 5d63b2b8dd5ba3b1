#include "SetEdits.h"

#include "model/ValueTable.h"

namespace cli {

namespace {

// The value editor's text for a missing table heading, which differs between the two pages.
const char* TableNotFoundText(bool flashPage, const model::TParam& param) {
    if (flashPage && param.TableMode == "M")
        return "MAP file invalid: TABLE not found!";
    return "MAP file invalid!";
}

std::string LabelList(const std::vector<model::TParTable>& rows) {
    if (rows.empty())
        return "the table has none";
    std::string list;
    for (const auto& row : rows) {
        if (!list.empty())
            list += ", ";
        list += "\"" + row.Label + "\"";
    }
    return list;
}

void ApplyOne(model::TSession& session, const TSetEdit& edit) {
    bool flashPage = false;
    long row = session.EepromPage.Find(edit.Name);
    if (row < 0) {
        flashPage = true;
        row = session.FlashPage.Find(edit.Name);
    }
    if (row < 0)
        throw EEdit("No parameter is named \"" + edit.Name + "\"");

    auto& page = flashPage ? session.FlashPage : session.EepromPage;
    auto& param = (flashPage ? session.Flash : session.Eeprom).at(static_cast<std::size_t>(row));
    if (!model::IsTableParam(param)) {
        page.SetRowText(static_cast<std::size_t>(row), edit.Text);
        return;
    }
    auto rows = model::LoadValueTable(session.Device.MapFile, param, TableNotFoundText(flashPage, param));
    for (const auto& r : rows) {
        if (r.Label == edit.Text) {
            page.SetRowText(static_cast<std::size_t>(row), r.Label);
            param.Value = r.Value;
            return;
        }
    }
    throw EEdit("Parameter \"" + param.Name + "\" has no label \"" + edit.Text +
                "\"; its labels: " + LabelList(rows));
}

} // namespace

void ApplySetEdits(model::TSession& session, const std::vector<TSetEdit>& edits) {
    for (const auto& edit : edits)
        ApplyOne(session, edit);
}

} // namespace cli
