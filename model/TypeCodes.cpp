#include "TypeCodes.h"

#include <array>
#include <climits>
#include <stdexcept>

namespace model {

namespace {

constexpr std::array<TTypeCode, 4> kTypeCodes{{
    {kTypeBytes, "fixed-length text", TTypeList::Eeprom, TWireForm::Bytes},
    {kTypeByte, "byte", TTypeList::Eeprom, TWireForm::Byte},
    {kTypeInt, "integer", TTypeList::Eeprom, TWireForm::Int},
    {kTypeString, "text", TTypeList::Flash, TWireForm::Text},
}};

} // namespace

std::span<const TTypeCode> TypeCodes() {
    return kTypeCodes;
}

const TTypeCode* FindTypeCode(const std::string& code) {
    for (const TTypeCode& type : kTypeCodes)
        if (code == type.Code)
            return &type;
    return nullptr;
}

const TTypeCode* TypeCodeIn(const TParam& param, TTypeList list) {
    const TTypeCode* type = FindTypeCode(param.TypeCode);
    return type && type->List == list ? type : nullptr;
}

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

std::uint8_t SentByte(const std::string& text) {
    return static_cast<std::uint8_t>(StrToInt(text) & 0xFF);
}

int CheckedInt(const TParam& param, const std::string& text) {
    const int value = StrToInt(text);
    const int largest = StrToInt(param.Length);
    if (value < 0 || value > largest)
        throw std::runtime_error(kMsgOutOfRange);
    return value;
}

int SentByteCount(const TParam& param) {
    return StrToInt(param.Length);
}

std::string UploadedValue(const TTypeCode& type, const TParam& param, const std::string& text) {
    switch (type.Form) {
    case TWireForm::Bytes: {
        const int count = SentByteCount(param);
        if (count <= 0)
            return {};
        std::string bytes = text.substr(0, static_cast<std::size_t>(count));
        bytes.resize(static_cast<std::size_t>(count), '\0');
        return bytes;
    }
    case TWireForm::Byte:
        return std::to_string(static_cast<unsigned>(SentByte(text)));
    case TWireForm::Int:
    case TWireForm::Text:
        return text;
    }
    return text;
}

std::string WithoutPadding(const TTypeCode& type, std::string value) {
    if (type.Form == TWireForm::Bytes) {
        const std::size_t end = value.find_last_not_of('\0');
        value.erase(end == std::string::npos ? 0 : end + 1);
    }
    return value;
}

std::string PlannedTextProblem(const TTypeCode& type, const TParam& param, const std::string& text) {
    if (text.find_first_of("\r\n") != std::string::npos)
        return "a value must not hold a line break";
    try {
        switch (type.Form) {
        case TWireForm::Int:
            try {
                CheckedInt(param, text);
            } catch (const std::runtime_error& e) {
                if (std::string(e.what()) != kMsgOutOfRange)
                    throw;
                return std::string(kMsgOutOfRange) + " " + param.Name + " takes 0 to " + param.Length +
                       ", got " + text;
            }
            break;
        case TWireForm::Byte:
            SentByte(text);
            break;
        case TWireForm::Bytes: {
            const int length = SentByteCount(param);
            if (static_cast<long long>(text.size()) > length)
                return param.Name + " holds " + param.Length + " bytes, got " + std::to_string(text.size()) +
                       " (\"" + text + "\"): the rest would be cut off";
            break;
        }
        case TWireForm::Text:
            break;
        }
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return {};
}

bool CountsAgainstLength(const TTypeCode& type) {
    return type.Form == TWireForm::Bytes;
}

} // namespace model
