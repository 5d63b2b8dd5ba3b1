#include "SentValue.h"

namespace model {

bool IsUploaded(const TParam& param, bool flashList) {
    return TypeCodeIn(param, flashList ? TTypeList::Flash : TTypeList::Eeprom) != nullptr;
}

std::string UploadText(const TParam& param, const TPageList& page) {
    if (!IsTableParam(param))
        return page.GetText(param.Name);
    const TTypeCode* type = FindTypeCode(param.TypeCode);
    if ((type && type->Form == TWireForm::Byte) || !param.Value.empty())
        return param.Value;
    return page.GetText(param.Name);
}

std::string UploadedValue(const TParam& param, std::string text) {
    const TTypeCode* type = FindTypeCode(param.TypeCode);
    return type ? UploadedValue(*type, param, text) : text;
}

} // namespace model
