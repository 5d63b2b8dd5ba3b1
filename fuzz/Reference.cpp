#include "Reference.h"

namespace fuzz {

std::array<std::string, 6> RefCut(const std::string& line) {
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : line) {
        if (c == '|') {
            pieces.push_back(piece);
            piece.clear();
        } else {
            piece.push_back(c);
        }
    }
    pieces.push_back(piece);
    const std::size_t separators = pieces.size() - 1;

    std::array<std::string, 6> f;
    if (separators >= 5) {
        for (std::size_t k = 0; k < 5; ++k)
            f[k] = pieces[k];
        std::string rest;
        for (std::size_t k = 5; k < pieces.size(); ++k)
            rest += (k > 5 ? "|" : "") + pieces[k];
        f[5] = rest;
    } else {
        for (std::size_t k = 0; k < separators; ++k)
            f[k] = pieces[k];
        f[5] = pieces.back();
    }
    return f;
}

TRefMap RefReadMap(const std::vector<std::string>& lines) {
    TRefMap m;
    auto at = [&](std::size_t i) { return i < lines.size() ? lines[i] : std::string(); };
    if (at(0) != "TEQ DEVICE MAP FILE") {
        m.Outcome = TRefMap::BadHeader;
        return m;
    }
    for (std::size_t k = 0; k < 4; ++k)
        m.Identity[k] = at(1 + k);
    // Line 6 is skipped; every section starts after one skipped line.
    std::size_t i = 6;
    const char* ends[3] = {"</EEPROM>", "</FLASH>", "</FILES>"};
    std::vector<std::string>* lists[3] = {&m.Eeprom, &m.Flash, &m.Files};
    for (int s = 0; s < 3; ++s) {
        while (i < lines.size() && lines[i] != ends[s])
            lists[s]->push_back(lines[i++]);
        if (i >= lines.size()) {
            m.Outcome = TRefMap::CutShort;
            return m;
        }
        m.SectionsComplete = s + 1;
        i += 2; // the end line and the next section's skipped line
    }
    return m;
}

bool RefIsTable(const std::string& tableMode) {
    return tableMode == "T" || tableMode == "M";
}

TRefTable RefLoadTable(const std::vector<std::string>& lines, const model::TParam& param) {
    std::string name = param.Name;
    if (param.TableMode == "M") {
        auto hash = name.find('#');
        name = hash == std::string::npos ? std::string() : name.substr(0, hash);
    }
    const std::string heading = "<TABLE " + name + ">";
    TRefTable t;
    std::size_t i = 0;
    while (i < lines.size() && lines[i] != heading)
        ++i;
    if (i + 1 >= lines.size()) { // missing, or the file's last line
        t.Outcome = TRefTable::NotFound;
        return t;
    }
    for (std::size_t j = i + 1; lines[j] != "</TABLE>"; ++j) {
        if (j + 1 == lines.size()) {
            t.Outcome = TRefTable::MissingEnd;
            t.Rows.clear();
            return t;
        }
        auto bar = lines[j].find('|');
        if (bar == std::string::npos)
            t.Rows.push_back({"", lines[j]});
        else
            t.Rows.push_back({lines[j].substr(0, bar), lines[j].substr(bar + 1)});
    }
    return t;
}

std::optional<std::string> RefLookupLabel(const std::vector<std::string>& lines, const model::TParam& param) {
    TRefTable t = RefLoadTable(lines, param);
    if (t.Outcome != TRefTable::Found)
        return std::nullopt;
    for (const auto& row : t.Rows) {
        if (row.Value == param.Value) {
            if (!row.Label.empty())
                return row.Label;
            break;
        }
    }
    return param.TableMode == "M" ? param.Value + " [Value not recognized!]" : param.Value;
}

} // namespace fuzz
