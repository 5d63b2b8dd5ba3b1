#include "JsonWriter.h"

#include <array>
#include <cstring>
#include <ostream>

namespace cli {

namespace {

constexpr int kIndent = 2;

// The bytes that a JSON string cannot hold as they are: the control characters, '"' and '\\'.
constexpr std::array<bool, 256> kEscaped = [] {
    std::array<bool, 256> escaped{};
    for (int c = 0; c < 0x20; ++c)
        escaped[c] = true;
    escaped['"'] = escaped['\\'] = true;
    return escaped;
}();

// ",\n" and the indent of the deepest level a line is made for in one piece.
constexpr int kMaxFlatDepth = 32;
const std::string kBreak = ",\n" + std::string(kMaxFlatDepth * kIndent, ' ');

} // namespace

void TJsonWriter::Key(std::string_view key) {
    NextLine();
    Quoted(key);
    Put(": ");
    AfterKey_ = true;
}

void TJsonWriter::String(std::string_view utf8) {
    BeginValue();
    Quoted(utf8);
}

void TJsonWriter::Number(std::int64_t number) {
    BeginValue();
    Put(std::to_string(number));
}

void TJsonWriter::Bool(bool value) {
    BeginValue();
    Put(value ? "true" : "false");
}

void TJsonWriter::Null() {
    BeginValue();
    Put("null");
}

void TJsonWriter::Flush() {
    if (Used_ > 0)
        Out_.write(Buffer_.get(), static_cast<std::streamsize>(Used_));
    Used_ = 0;
}

void TJsonWriter::Put(const char* text, std::size_t size) {
    if (Used_ + size > kBlock) {
        Flush();
        if (size > kBlock) {
            Out_.write(text, static_cast<std::streamsize>(size));
            return;
        }
    }
    std::memcpy(Buffer_.get() + Used_, text, size);
    Used_ += size;
}

void TJsonWriter::Open(char bracket) {
    BeginValue();
    Put(bracket);
    First_ = true;
    ++Depth_;
}

void TJsonWriter::Close(char bracket) {
    --Depth_;
    if (!First_)
        Indent(1);
    Put(bracket);
    First_ = false;
}

void TJsonWriter::BeginValue() {
    if (AfterKey_)
        AfterKey_ = false;
    else if (Depth_ > 0)
        NextLine();
    First_ = false;
}

void TJsonWriter::NextLine() {
    Indent(First_ ? 1 : 2); // no "," before the first member or element
    First_ = false;
}

void TJsonWriter::Quoted(std::string_view utf8) {
    static constexpr char kHex[] = "0123456789abcdef";
    Put('"');
    std::size_t from = 0;
    for (std::size_t k = 0; k < utf8.size(); ++k) {
        const auto c = static_cast<unsigned char>(utf8[k]);
        if (!kEscaped[c])
            continue;
        Put(utf8.substr(from, k - from));
        from = k + 1;
        switch (c) {
        case '"':
            Put("\\\"");
            break;
        case '\\':
            Put("\\\\");
            break;
        case '\b':
            Put("\\b");
            break;
        case '\f':
            Put("\\f");
            break;
        case '\n':
            Put("\\n");
            break;
        case '\r':
            Put("\\r");
            break;
        case '\t':
            Put("\\t");
            break;
        default:
            Put("\\u00");
            Put(kHex[c >> 4]);
            Put(kHex[c & 0xF]);
        }
    }
    Put(utf8.substr(from));
    Put('"');
}

void TJsonWriter::Indent(std::size_t from) {
    // kBreak[from..2) is the line's start: ",\n" or "\n"; then the indent.
    const std::size_t width = static_cast<std::size_t>(Depth_ * kIndent);
    if (Depth_ <= kMaxFlatDepth) {
        Put(kBreak.data() + (2 - from), from + width);
        return;
    }
    Put(kBreak.data() + (2 - from), from);
    for (std::size_t k = 0; k < width; ++k)
        Put(' ');
}

} // namespace cli
