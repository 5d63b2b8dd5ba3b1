#include "TextCodec.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iconv.h>
#include <mutex>

namespace model {

namespace {

constexpr TTextEncodingInfo kEncodings[] = {
    {TTextEncoding::Utf8OrLatin1, "UTF-8/Latin-1", "UTF-8 (Latin-1 where not valid)", nullptr},
    {TTextEncoding::Utf8, "UTF-8", "UTF-8", "UTF-8"},
    {TTextEncoding::Windows1250, "Windows-1250", "Windows-1250 (Central European)", "WINDOWS-1250"},
    {TTextEncoding::Windows1251, "Windows-1251", "Windows-1251 (Cyrillic)", "WINDOWS-1251"},
    {TTextEncoding::Windows1252, "Windows-1252", "Windows-1252 (Western)", "WINDOWS-1252"},
    {TTextEncoding::Iso8859_1, "ISO-8859-1", "ISO-8859-1 (Latin-1)", "ISO-8859-1"},
    {TTextEncoding::Iso8859_2, "ISO-8859-2", "ISO-8859-2 (Latin-2)", "ISO-8859-2"},
    {TTextEncoding::Iso8859_5, "ISO-8859-5", "ISO-8859-5 (Cyrillic)", "ISO-8859-5"},
    {TTextEncoding::Iso8859_15, "ISO-8859-15", "ISO-8859-15 (Latin-9)", "ISO-8859-15"},
    {TTextEncoding::Koi8R, "KOI8-R", "KOI8-R (Russian)", "KOI8-R"},
    {TTextEncoding::Koi8U, "KOI8-U", "KOI8-U (Ukrainian)", "KOI8-U"},
    {TTextEncoding::Cp866, "CP866", "CP866 (DOS Cyrillic)", "CP866"},
};
constexpr std::size_t kEncodingCount = sizeof kEncodings / sizeof kEncodings[0];

constexpr char32_t kReplacement = 0xFFFD;

char FoldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameIgnoringCase(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    return i == a.size() && b[i] == '\0';
}

// Length of the UTF-8 sequence that starts at `i`, or 0 when it is no well-formed sequence (overlong forms,
// surrogates and code points above U+10FFFF included).
std::size_t SequenceLength(const std::string& s, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    auto continuation = [&](std::size_t k) { return k < s.size() && (byte(k) & 0xC0) == 0x80; };
    const std::uint8_t b0 = byte(i);
    if (b0 < 0x80)
        return 1;
    if (b0 >= 0xC2 && b0 <= 0xDF)
        return continuation(i + 1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (!continuation(i + 1) || !continuation(i + 2))
            return 0;
        const std::uint8_t b1 = byte(i + 1);
        if ((b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 >= 0xA0))
            return 0;
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (!continuation(i + 1) || !continuation(i + 2) || !continuation(i + 3))
            return 0;
        const std::uint8_t b1 = byte(i + 1);
        if ((b0 == 0xF0 && b1 < 0x90) || (b0 == 0xF4 && b1 >= 0x90))
            return 0;
        return 4;
    }
    return 0;
}

char32_t SequenceChar(const std::string& s, std::size_t i, std::size_t n) {
    auto byte = [&](std::size_t k) { return static_cast<char32_t>(static_cast<std::uint8_t>(s[k])); };
    switch (n) {
    case 1:
        return byte(i);
    case 2:
        return ((byte(i) & 0x1F) << 6) | (byte(i + 1) & 0x3F);
    case 3:
        return ((byte(i) & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F);
    default:
        return ((byte(i) & 0x07) << 18) | ((byte(i + 1) & 0x3F) << 12) | ((byte(i + 2) & 0x3F) << 6) |
               (byte(i + 3) & 0x3F);
    }
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The UTF-8 units of a text (invalid bytes as undefined units of one byte each).
std::vector<TTextUnit> Utf8Units(const std::string& bytes) {
    std::vector<TTextUnit> units;
    units.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = SequenceLength(bytes, i);
        if (n == 0) {
            units.push_back({kReplacement, false, i, 1});
            ++i;
        } else {
            units.push_back({SequenceChar(bytes, i, n), true, i, n});
            i += n;
        }
    }
    return units;
}

// RAII over one iconv conversion descriptor.
class TIconv {
public:
    TIconv(const char* to, const char* from) : Cd_(iconv_open(to, from)) {
        if (Cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("The system's iconv has no conversion from ") + from +
                                     " to " + to);
    }
    ~TIconv() { iconv_close(Cd_); }
    TIconv(const TIconv&) = delete;
    TIconv& operator=(const TIconv&) = delete;

    // Converts `in` whole. On a character it cannot convert returns false with `failedAt` its offset.
    bool Convert(const std::string& in, std::string& out, std::size_t& failedAt) {
        iconv(Cd_, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in.data());
        std::size_t left = in.size();
        out.clear();
        char buffer[256];
        while (left > 0) {
            char* dst = buffer;
            std::size_t room = sizeof buffer;
            const std::size_t r = iconv(Cd_, &src, &left, &dst, &room);
            out.append(buffer, static_cast<std::size_t>(dst - buffer));
            if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
                failedAt = static_cast<std::size_t>(src - in.data());
                return false;
            }
        }
        char* dst = buffer;
        std::size_t room = sizeof buffer;
        iconv(Cd_, nullptr, nullptr, &dst, &room);
        out.append(buffer, static_cast<std::size_t>(dst - buffer));
        return true;
    }

private:
    iconv_t Cd_;
};

// The 256 characters of a single-byte code page, asked of iconv once.
struct TByteTable {
    std::array<char32_t, 256> Char{};
    std::array<bool, 256> Defined{};
    std::array<std::string, 256> Utf8;
};

const TByteTable& ByteTable(TTextEncoding encoding) {
    static std::array<TByteTable, kEncodingCount> tables;
    static std::array<std::once_flag, kEncodingCount> built;
    const auto index = static_cast<std::size_t>(encoding);
    std::call_once(built[index], [&] {
        TByteTable& table = tables[index];
        TIconv cd("UTF-8", TextEncodingInfo(encoding).Iconv);
        for (int b = 0; b < 256; ++b) {
            std::string utf8;
            std::size_t failedAt = 0;
            const bool ok = cd.Convert(std::string(1, static_cast<char>(b)), utf8, failedAt);
            const std::size_t n = ok && !utf8.empty() ? SequenceLength(utf8, 0) : 0;
            if (n != 0 && n == utf8.size()) {
                table.Char[b] = SequenceChar(utf8, 0, n);
                table.Defined[b] = true;
                table.Utf8[b] = utf8;
            } else {
                table.Char[b] = kReplacement;
                table.Utf8[b].clear();
                AppendUtf8(table.Utf8[b], kReplacement);
            }
        }
    });
    return tables[index];
}

bool SingleByte(TTextEncoding encoding) {
    return encoding != TTextEncoding::Utf8OrLatin1 && encoding != TTextEncoding::Utf8;
}

// Encodes UTF-8 `text` into the code page named `iconvName` (shown as `name` in a refusal).
std::string EncodeWith(const char* iconvName, const char* name, const std::string& text) {
    if (!IsValidUtf8(text))
        throw ETextEncoding("The text is no valid UTF-8", {}, name);
    TIconv cd(iconvName, "UTF-8");
    std::string out;
    std::size_t failedAt = 0;
    if (!cd.Convert(text, out, failedAt)) {
        const std::size_t n = SequenceLength(text, failedAt);
        const std::string character = text.substr(failedAt, n == 0 ? 1 : n);
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X",
                      static_cast<unsigned>(n == 0 ? 0 : SequenceChar(text, failedAt, n)));
        throw ETextEncoding("The character \"" + character + "\" (" + code + ") has no code in " + name,
                            character, name);
    }
    return out;
}

std::vector<char32_t> CharsOf(const std::string& utf8) {
    std::vector<char32_t> chars;
    chars.reserve(utf8.size());
    for (const TTextUnit& unit : Utf8Units(utf8))
        chars.push_back(unit.Char);
    return chars;
}

} // namespace

std::span<const TTextEncodingInfo> TextEncodings() {
    return kEncodings;
}

const TTextEncodingInfo& TextEncodingInfo(TTextEncoding encoding) {
    return kEncodings[static_cast<std::size_t>(encoding)];
}

std::optional<TTextEncoding> FindTextEncoding(const std::string& text) {
    for (const TTextEncodingInfo& info : kEncodings)
        if (SameIgnoringCase(text, info.Name) || SameIgnoringCase(text, info.Caption))
            return info.Encoding;
    return std::nullopt;
}

std::string TextEncodingNames() {
    std::string names;
    for (const TTextEncodingInfo& info : kEncodings) {
        if (!names.empty())
            names += ", ";
        names += info.Name;
    }
    return names;
}

bool IsValidUtf8(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        // Most device texts are ASCII: a byte below 0x80 is a character of its own.
        if (static_cast<std::uint8_t>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t n = SequenceLength(bytes, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

const TTextCodec& DefaultCodec() {
    static const TTextCodec codec;
    return codec;
}

TTextCodec::TTextCodec(TTextEncoding encoding) : Encoding_(encoding) {
    if (SingleByte(encoding))
        ByteTable(encoding); // a missing conversion shows at once, not at the first text
}

std::vector<TTextUnit> TTextCodec::Units(const std::string& bytes) const {
    if (Encoding_ == TTextEncoding::Utf8 || (Encoding_ == TTextEncoding::Utf8OrLatin1 && IsValidUtf8(bytes)))
        return Utf8Units(bytes);
    std::vector<TTextUnit> units;
    units.reserve(bytes.size());
    if (Encoding_ == TTextEncoding::Utf8OrLatin1) {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            units.push_back({static_cast<std::uint8_t>(bytes[i]), true, i, 1});
        return units;
    }
    const TByteTable& table = ByteTable(Encoding_);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(bytes[i]);
        units.push_back({table.Char[b], table.Defined[b], i, 1});
    }
    return units;
}

std::string TTextCodec::Decode(const std::string& bytes) const {
    std::string out;
    switch (Encoding_) {
    case TTextEncoding::Utf8OrLatin1:
        if (IsValidUtf8(bytes))
            return bytes;
        out.reserve(bytes.size() * 2);
        for (char c : bytes)
            AppendUtf8(out, static_cast<std::uint8_t>(c));
        return out;
    case TTextEncoding::Utf8:
        if (IsValidUtf8(bytes))
            return bytes;
        for (const TTextUnit& unit : Utf8Units(bytes)) {
            if (unit.Defined)
                out.append(bytes, unit.Offset, unit.Length);
            else
                AppendUtf8(out, kReplacement);
        }
        return out;
    default: {
        const TByteTable& table = ByteTable(Encoding_);
        out.reserve(bytes.size() * 2);
        for (char c : bytes)
            out += table.Utf8[static_cast<std::uint8_t>(c)];
        return out;
    }
    }
}

std::string TTextCodec::Encode(const std::string& text) const {
    if (SingleByte(Encoding_))
        return EncodeWith(TextEncodingInfo(Encoding_).Iconv, Name(), text);
    if (!IsValidUtf8(text))
        throw ETextEncoding("The text is no valid UTF-8", {}, Name());
    return text;
}

std::string TTextCodec::EncodeEdit(const std::string& oldBytes, const std::string& text) const {
    if (text == Decode(oldBytes))
        return oldBytes;
    if (!IsValidUtf8(text))
        throw ETextEncoding("The text is no valid UTF-8", {}, Name());
    const std::vector<TTextUnit> old = Units(oldBytes);
    const std::vector<char32_t> typed = CharsOf(text);

    std::size_t head = 0;
    while (head < old.size() && head < typed.size() && old[head].Char == typed[head])
        ++head;
    std::size_t tail = 0;
    while (tail < old.size() - head && tail < typed.size() - head &&
           old[old.size() - 1 - tail].Char == typed[typed.size() - 1 - tail])
        ++tail;

    std::string middle;
    for (std::size_t i = head; i < typed.size() - tail; ++i)
        AppendUtf8(middle, typed[i]);
    std::string encoded;
    if (Encoding_ == TTextEncoding::Utf8OrLatin1 && !IsValidUtf8(oldBytes))
        encoded = EncodeWith("ISO-8859-1", "Latin-1", middle);
    else
        encoded = Encode(middle);

    const std::size_t keepHead = head < old.size() ? old[head].Offset : oldBytes.size();
    const std::size_t keepTail = tail == 0 ? oldBytes.size() : old[old.size() - tail].Offset;
    return oldBytes.substr(0, keepHead) + encoded + oldBytes.substr(keepTail);
}

std::string RefusedTextMessage(const ETextEncoding& refused, const std::string& shownName) {
    return std::string(refused.what()) + ": \"" + shownName + "\" keeps its value";
}

} // namespace model
