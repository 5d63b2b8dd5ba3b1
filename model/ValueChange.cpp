#include "ValueChange.h"

#include <stdexcept>

namespace model {

namespace {

const TPageList& PageOf(const TSession& s, TPageKind page) {
    switch (page) {
    case TPageKind::Eeprom:
        return s.EepromPage;
    case TPageKind::Flash:
        return s.FlashPage;
    case TPageKind::Files:
        break;
    }
    return s.FilesPage;
}

TPageList& PageOf(TSession& s, TPageKind page) {
    return const_cast<TPageList&>(PageOf(static_cast<const TSession&>(s), page));
}

const std::string& ValueOf(const TSession& s, TPageKind page, std::size_t entry) {
    switch (page) {
    case TPageKind::Eeprom:
        return s.Eeprom.at(entry).Value;
    case TPageKind::Flash:
        return s.Flash.at(entry).Value;
    case TPageKind::Files:
        break;
    }
    return s.Files.at(entry).Path;
}

std::string& ValueOf(TSession& s, TPageKind page, std::size_t entry) {
    return const_cast<std::string&>(ValueOf(static_cast<const TSession&>(s), page, entry));
}

const std::string& NameOf(const TSession& s, TPageKind page, std::size_t entry) {
    switch (page) {
    case TPageKind::Eeprom:
        return s.Eeprom.at(entry).Name;
    case TPageKind::Flash:
        return s.Flash.at(entry).Name;
    case TPageKind::Files:
        break;
    }
    return s.Files.at(entry).Name;
}

void CheckPlace(const TSession& s, const TValueChange& c) {
    if (c.Entry >= EntryCount(s, PartOf(c.Page)) ||
        (c.Row >= 0 && static_cast<std::size_t>(c.Row) >= PageOf(s, c.Page).Count()))
        throw std::out_of_range("the value change names an entry the set does not have");
}

void Put(TSession& s, const TValueChange& c, const TValueState& state) {
    if (c.Row >= 0)
        PageOf(s, c.Page).SetRowText(static_cast<std::size_t>(c.Row), state.Text);
    ValueOf(s, c.Page, c.Entry) = state.Value;
}

} // namespace

TValueState ValueStateOf(const TSession& session, TPageKind page, std::size_t entry, long row) {
    TValueState state;
    if (row >= 0)
        state.Text = PageOf(session, page).Row(static_cast<std::size_t>(row)).Text;
    state.Value = ValueOf(session, page, entry);
    return state;
}

long RowByName(const TSession& session, TPageKind page, std::size_t entry) {
    return PageOf(session, page).Find(NameOf(session, page, entry));
}

TValueChange MakeValueChange(const TSession& session, TPageKind page, std::size_t entry, long row,
                             std::string text, std::string value) {
    TValueChange change;
    change.Page = page;
    change.Entry = entry;
    change.Row = row;
    change.Before = ValueStateOf(session, page, entry, row);
    change.After.Text = row >= 0 ? std::move(text) : std::string();
    change.After.Value = std::move(value);
    return change;
}

bool IsNoChange(const TValueChange& change) {
    return change.Before == change.After;
}

void ApplyChanges(TSession& session, const TValueChanges& changes) {
    for (const TValueChange& c : changes)
        CheckPlace(session, c);
    for (const TValueChange& c : changes)
        Put(session, c, c.After);
}

void RevertChanges(TSession& session, const TValueChanges& changes) {
    for (const TValueChange& c : changes)
        CheckPlace(session, c);
    for (auto c = changes.rbegin(); c != changes.rend(); ++c)
        Put(session, *c, c->Before);
}

void TLoadedValues::Take(const TSession& session) {
    for (TPageKind page : {TPageKind::Eeprom, TPageKind::Flash, TPageKind::Files}) {
        const TPageList& rows = PageOf(session, page);
        std::vector<TValueState>& states = Pages_[static_cast<std::size_t>(page)];
        states.clear();
        states.reserve(rows.Count());
        const std::size_t entries = EntryCount(session, PartOf(page));
        for (std::size_t k = 0; k < rows.Count(); ++k)
            states.push_back({rows.Row(k).Text, k < entries ? ValueOf(session, page, k) : std::string()});
    }
}

void TLoadedValues::Clear() {
    for (auto& states : Pages_)
        std::vector<TValueState>().swap(states);
}

bool TLoadedValues::RowChanged(const TSession& session, TPageKind page, std::size_t row) const {
    const std::vector<TValueState>& states = Pages_[static_cast<std::size_t>(page)];
    const TPageList& rows = PageOf(session, page);
    if (row >= states.size() || row >= rows.Count())
        return true;
    const TValueState& loaded = states[row];
    if (rows.Row(row).Text != loaded.Text)
        return true;
    return row < EntryCount(session, PartOf(page)) && ValueOf(session, page, row) != loaded.Value;
}

} // namespace model
