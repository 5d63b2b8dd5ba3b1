#include "ValueEdit.h"

#include "TypeCodes.h"
#include "ValueTable.h"

#include <charconv>

namespace model {

const char* TableNotFoundText(bool flashPage, const TParam& param) {
    if (flashPage && param.TableMode == "M")
        return "MAP file invalid: TABLE not found!";
    return "MAP file invalid!";
}

std::vector<TParTable> LoadEditTable(const TSession& session, bool flashPage, const TParam& param) {
    return LoadValueTable(session.Device.MapFile, param, TableNotFoundText(flashPage, param));
}

void CommitTableEdit(TPageList& page, TParam& param, const TParTable* row, const std::string& typed) {
    if (!row) {
        page.SetText(param.Name, typed);
        return;
    }
    page.SetText(param.Name, row->Label);
    param.Value = row->Value;
}

long SetUserFilePath(TSession& session, std::size_t k, const std::string& path) {
    const std::string name = session.FilesPage.Row(k).Name;
    session.FilesPage.SetText(name, path);
    session.Files.at(k).Path = path;
    return session.FilesPage.Find(name);
}

std::string LengthInfoText(const TParam& param, std::size_t sentBytes) {
    const TTypeCode* type = FindTypeCode(param.TypeCode);
    if (!type || !CountsAgainstLength(*type))
        return param.Length;
    long length = 0;
    const char* first = param.Length.data();
    const char* last = first + param.Length.size();
    const auto [end, ec] = std::from_chars(first, last, length);
    if (ec != std::errc() || end != last || length < 0)
        return param.Length;
    const std::string count = std::to_string(sentBytes) + (sentBytes == 1 ? " byte" : " bytes");
    if (sentBytes <= static_cast<std::size_t>(length))
        return param.Length + " (" + count + ")";
    return param.Length + " (" + count + ": only the first " + param.Length + " are sent)";
}

} // namespace model
