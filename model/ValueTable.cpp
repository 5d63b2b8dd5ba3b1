#include "ValueTable.h"

#include "Lines.h"

#include <stdexcept>

namespace model {

std::string TableName(const TParam& param) {
    if (param.TableMode == "M") {
        auto hash = param.Name.find('#');
        return hash == std::string::npos ? std::string() : param.Name.substr(0, hash);
    }
    return param.Name;
}

TParTable CutTableRow(const std::string& line) {
    auto bar = line.find('|');
    if (bar == std::string::npos)
        return TParTable{std::string(), line};
    return TParTable{line.substr(0, bar), line.substr(bar + 1)};
}

std::vector<TParTable> LoadValueTable(const std::string& mapFile, const TParam& param,
                                      const std::string& notFoundText) {
    const std::string heading = "<TABLE " + TableName(param) + ">";
    // A reader of its own: the map reader may have the same file open at this moment.
    TLineReader map(mapFile);
    std::string line;
    do {
        map.ReadLine(line);
    } while (line != heading && !map.AtEnd());
    // A heading on the file's last line has no rows and no end line: it counts as missing.
    if (map.AtEnd())
        throw std::runtime_error(notFoundText);

    std::vector<TParTable> rows;
    map.ReadLine(line);
    while (line != "</TABLE>") {
        if (map.AtEnd())
            throw std::runtime_error("MAP file invalid: Missing END OF TABLE!");
        rows.push_back(CutTableRow(line));
        map.ReadLine(line);
    }
    return rows;
}

std::string LookupLabel(const std::string& mapFile, const TParam& param) {
    return LabelIn(LoadValueTable(mapFile, param, "MAP file invalid!"), param);
}

std::string LabelIn(const std::vector<TParTable>& rows, const TParam& param) {
    for (const TParTable& row : rows) {
        if (row.Value == param.Value) {
            if (!row.Label.empty())
                return row.Label;
            break;
        }
    }
    if (param.TableMode == "M")
        return param.Value + " [Value not recognized!]";
    return param.Value;
}

} // namespace model
