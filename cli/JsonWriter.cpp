#include "JsonWriter.h"

#include <array>
#include <cstring>
#include <ostream>
#include <sstream>

namespace cli {

namespace {

constexpr int kIndent = 2;

// The bytes that a JSON string cannot hold as they are: the control characters (C0 and DEL), '"' and '\\';
// and 0xC2, the first byte of the C1 controls U+0080 to U+009F (and of other characters, which stay).
constexpr std::array<bool, 256> kEscaped = [] {
    std::array<bool, 256> escaped{};
    for (int c = 0; c < 0x20; ++c)
        escaped[c] = true;
    escaped['"'] = escaped['\\'] = escaped[0x7F] = escaped[0xC2] = true;
    return escaped;
}();

constexpr char kHex[] = "0123456789abcdef";

// The C1 control whose second byte follows 0xC2 in UTF-8.
bool IsC1Second(unsigned char c) {
    return c >= 0x80 && c <= 0x9F;
}

// Writes "\u00" and the two hex digits of `code` at `out`; returns the end.
char* PutUnicodeEscape(char* out, unsigned char code) {
    std::memcpy(out, "\\u00", 4);
    out[4] = kHex[code >> 4];
    out[5] = kHex[code & 0xF];
    return out + 6;
}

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

TJsonWriter::TKey::TKey(std::string_view key) {
    std::ostringstream out;
    {
        TJsonWriter w(out);
        w.Quoted(key);
    }
    Text_ = out.str() + ": ";
}

void TJsonWriter::Key(const TKey& key) {
    NextLine();
    Put(key.Text_);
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

// Writes the escape of text[k] (and, for a C1 control, of the byte after it: k moves on) at `out`, which has
// room for the longest one; returns the end.
char* TJsonWriter::Escape(char* out, const unsigned char* text, std::size_t& k, std::size_t size) {
    const unsigned char c = text[k];
    switch (c) {
    case '"':
    case '\\':
        *out++ = '\\';
        *out++ = static_cast<char>(c);
        return out;
    case '\b':
        *out++ = '\\';
        *out++ = 'b';
        return out;
    case '\f':
        *out++ = '\\';
        *out++ = 'f';
        return out;
    case '\n':
        *out++ = '\\';
        *out++ = 'n';
        return out;
    case '\r':
        *out++ = '\\';
        *out++ = 'r';
        return out;
    case '\t':
        *out++ = '\\';
        *out++ = 't';
        return out;
    case 0xC2:
        if (k + 1 < size && IsC1Second(text[k + 1]))
            return PutUnicodeEscape(out, text[++k]);
        *out++ = static_cast<char>(c);
        return out;
    default:
        return PutUnicodeEscape(out, c);
    }
}

void TJsonWriter::Quoted(std::string_view utf8) {
    // Straight into the block, one byte at a time: the texts are short, and a byte that needs no escape (most
    // of them) costs a look-up and a store. A text that fits escaped as a whole (every byte in six) is
    // written without a look at the room left; a longer one hands the block on whenever an escape and the
    // closing quote might not fit any more.
    constexpr std::size_t kLongestEscape = 6;
    const auto* text = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t size = utf8.size();
    const std::size_t most = size * kLongestEscape + 2;
    if (Used_ + most > kBlock)
        Flush();
    char* const base = Buffer_.get();
    char* out = base + Used_;
    *out++ = '"';
    if (most <= kBlock) {
        for (std::size_t k = 0; k < size; ++k) {
            if (kEscaped[text[k]])
                out = Escape(out, text, k, size);
            else
                *out++ = static_cast<char>(text[k]);
        }
    } else {
        char* const limit = base + kBlock - kLongestEscape - 1;
        for (std::size_t k = 0; k < size; ++k) {
            if (out >= limit) {
                Used_ = static_cast<std::size_t>(out - base);
                Flush();
                out = base;
            }
            if (kEscaped[text[k]])
                out = Escape(out, text, k, size);
            else
                *out++ = static_cast<char>(text[k]);
        }
    }
    *out++ = '"';
    Used_ = static_cast<std::size_t>(out - base);
}

std::string EscapeWideControls(std::string json) {
    std::size_t k = 0;
    for (; k < json.size(); ++k) {
        const auto c = static_cast<unsigned char>(json[k]);
        if (c == 0x7F ||
            (c == 0xC2 && k + 1 < json.size() && IsC1Second(static_cast<unsigned char>(json[k + 1]))))
            break;
    }
    if (k == json.size())
        return json;
    std::string escaped(json, 0, k);
    escaped.reserve(json.size() + 16);
    char code[6];
    for (; k < json.size(); ++k) {
        const auto c = static_cast<unsigned char>(json[k]);
        if (c == 0x7F) {
            escaped.append(code, PutUnicodeEscape(code, c));
        } else if (c == 0xC2 && k + 1 < json.size() && IsC1Second(static_cast<unsigned char>(json[k + 1]))) {
            escaped.append(code, PutUnicodeEscape(code, static_cast<unsigned char>(json[++k])));
        } else {
            escaped.push_back(static_cast<char>(c));
        }
    }
    return escaped;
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
