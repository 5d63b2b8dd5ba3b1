#include "SentValue.h"

#include <climits>
#include <stdexcept>

namespace model {

int StrToInt(const std::string& text) {
    const auto fail = [&text]() { return std::runtime_error("'" + text + kMsgNotInteger); };
    std::size_t k = 0;
    bool negative = false;
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) {
        negative = text[k] == '-';
        ++k;
    }
    if (k == text.size())
        throw fail();
    long long magnitude = 0;
    for (; k < text.size(); ++k) {
        if (text[k] < '0' || text[k] > '9')
            throw fail();
        magnitude = magnitude * 10 + (text[k] - '0');
        if (magnitude > static_cast<long long>(INT_MAX) + 1)
            throw fail();
    }
    const long long value = negative ? -magnitude : magnitude;
    if (value > INT_MAX || value < INT_MIN)
        throw fail();
    return static_cast<int>(value);
}

bool IsUploaded(const TParam& param, bool flashList) {
    if (flashList)
        return param.TypeCode == kTypeString;
    return param.TypeCode == kTypeBytes || param.TypeCode == kTypeByte || param.TypeCode == kTypeInt;
}

std::string UploadText(const TParam& param, const TPageList& page) {
    if (!IsTableParam(param))
        return page.GetText(param.Name);
    if (param.TypeCode == kTypeByte || !param.Value.empty())
        return param.Value;
    return page.GetText(param.Name);
}

std::string UploadedValue(const TParam& param, std::string text) {
    if (param.TypeCode == kTypeBytes) {
        const int count = StrToInt(param.Length);
        if (count <= 0)
            return {};
        text.resize(static_cast<std::size_t>(count), '\0');
        return text;
    }
    if (param.TypeCode == kTypeByte)
        return std::to_string(static_cast<unsigned>(StrToInt(text) & 0xFF));
    return text;
}

} // namespace model
