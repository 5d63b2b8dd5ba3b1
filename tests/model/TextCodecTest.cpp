#include "model/TextCodec.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

using namespace std::string_literals;

namespace model {
namespace {

bool IsSingleByte(TTextEncoding e) {
    return e != TTextEncoding::Utf8OrLatin1 && e != TTextEncoding::Utf8;
}

TEST(TextCodec, EveryDefinedByteRoundTripsInEverySingleByteEncoding) {
    for (const TTextEncodingInfo& info : TextEncodings()) {
        if (!IsSingleByte(info.Encoding))
            continue;
        const TTextCodec codec(info.Encoding);
        int defined = 0;
        std::string all;
        for (int b = 0; b < 256; ++b) {
            const std::string byte(1, static_cast<char>(b));
            all += byte;
            const std::vector<TTextUnit> units = codec.Units(byte);
            ASSERT_EQ(units.size(), 1u);
            const std::string shown = codec.Decode(byte);
            EXPECT_TRUE(IsValidUtf8(shown)) << info.Name << " byte " << b;
            if (!units[0].Defined) {
                EXPECT_EQ(shown, "\xEF\xBF\xBD") << info.Name << " byte " << b;
                continue;
            }
            ++defined;
            EXPECT_EQ(codec.Encode(shown), byte) << info.Name << " byte " << b;
        }
        // ASCII at least, and the code page's upper half for the most part.
        EXPECT_GE(defined, 200) << info.Name;
        // The whole range, undefined bytes included, survives an untouched edit.
        EXPECT_EQ(codec.EncodeEdit(all, codec.Decode(all)), all) << info.Name;
    }
}

TEST(TextCodec, CodePagesShowTheirOwnLetters) {
    struct TCase {
        TTextEncoding Encoding;
        std::string Bytes;
        std::string Shown;
    };
    const TCase cases[] = {
        {TTextEncoding::Windows1251, "\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
        {TTextEncoding::Koi8R, "\xF0\xD2\xC9\xD7\xC5\xD4", "Привет"},
        {TTextEncoding::Koi8U, "\xA4\xA6\xA7", "єії"},
        {TTextEncoding::Cp866, "\x8F\xE0\xA8\xA2\xA5\xE2", "Привет"},
        {TTextEncoding::Iso8859_5, "\xBF\xE0\xD8\xD2\xD5\xE2", "Привет"},
        {TTextEncoding::Windows1250, "\x8A\xE8", "Šč"},
        {TTextEncoding::Iso8859_2, "\xA9\xE8", "Šč"},
        {TTextEncoding::Windows1252, "\x80\xE9", "€é"},
        {TTextEncoding::Iso8859_1, "\xA4\xE9", "¤é"},
        {TTextEncoding::Iso8859_15, "\xA4\xE9", "€é"},
        {TTextEncoding::Utf8, "caf\xC3\xA9", "café"},
        {TTextEncoding::Utf8, "caf\xE9", "caf\xEF\xBF\xBD"},
        {TTextEncoding::Utf8OrLatin1, "caf\xC3\xA9", "café"},
        {TTextEncoding::Utf8OrLatin1, "Gr\xFC\xDF", "Grüß"},
        {TTextEncoding::Utf8OrLatin1, "", ""},
    };
    for (const TCase& c : cases) {
        const TTextCodec codec(c.Encoding);
        EXPECT_EQ(codec.Decode(c.Bytes), c.Shown) << codec.Name();
        EXPECT_EQ(codec.EncodeEdit(c.Bytes, c.Shown), c.Bytes) << codec.Name();
    }
}

TEST(TextCodec, AnEditEncodesOnlyWhatChanged) {
    struct TCase {
        TTextEncoding Encoding;
        std::string Old;
        std::string Typed;
        std::optional<std::string> Bytes; // nullopt: refused
    };
    const TCase cases[] = {
        // The default encoding keeps a Latin-1 text Latin-1, and a UTF-8 text UTF-8.
        {TTextEncoding::Utf8OrLatin1, "Gr\xFC\xDF", "Grüße", "Gr\374\337e"},
        {TTextEncoding::Utf8OrLatin1, "Gr\xFC\xDF", "Grüß€", std::nullopt},
        {TTextEncoding::Utf8OrLatin1, "Gr\xFC\xDF", "Gruß", "Gru\xDF"},
        {TTextEncoding::Utf8OrLatin1, "Gr\xC3\xBC\xC3\x9F", "Grüße", "Gr\303\274\303\237e"},
        {TTextEncoding::Utf8OrLatin1, "", "€", "\xE2\x82\xAC"},
        // A Cyrillic code page takes one byte per letter and refuses what it has not.
        {TTextEncoding::Windows1251, "", "Привет", "\xCF\xF0\xE8\xE2\xE5\xF2"},
        {TTextEncoding::Windows1251, "\xCF\xF0\xE8", "Прив", "\xCF\xF0\xE8\xE2"},
        {TTextEncoding::Windows1251, "abc", "abé", std::nullopt},
        {TTextEncoding::Koi8R, "", "Ж", "\xF6"},
        {TTextEncoding::Cp866, "", "Ж", "\x86"},
        // Bytes the encoding does not define keep their place when the edit is elsewhere.
        {TTextEncoding::Windows1251, "a\x98z", "a\xEF\xBF\xBDzz", "a\x98zz"},
        {TTextEncoding::Utf8, "a\xFFz", "Xa\xEF\xBF\xBDz", "Xa\xFFz"},
        // The replacement character itself cannot be typed into a code page that lacks it.
        {TTextEncoding::Windows1251, "az", "a\xEF\xBF\xBDz", std::nullopt},
        // Deleting everything leaves nothing.
        {TTextEncoding::Iso8859_5, "\xBF\xE0", "", ""},
    };
    for (const TCase& c : cases) {
        const TTextCodec codec(c.Encoding);
        if (c.Bytes) {
            EXPECT_EQ(codec.EncodeEdit(c.Old, c.Typed), *c.Bytes) << codec.Name() << " " << c.Typed;
        } else {
            EXPECT_THROW(codec.EncodeEdit(c.Old, c.Typed), ETextEncoding) << codec.Name() << " " << c.Typed;
        }
    }
}

TEST(TextCodec, ARefusalNamesTheCharacterTheEncodingAndTheParameter) {
    const TTextCodec codec(TTextEncoding::Windows1251);
    try {
        codec.Encode("Café");
        FAIL() << "no refusal";
    } catch (const ETextEncoding& e) {
        EXPECT_EQ(e.Character, "é");
        EXPECT_EQ(e.Encoding, "Windows-1251");
        EXPECT_EQ(RefusedTextMessage(e, "Greeting"),
                  "The character \"é\" (U+00E9) has no code in Windows-1251: \"Greeting\" keeps its value");
    }
    EXPECT_THROW(TTextCodec().Encode("\xFF"), ETextEncoding); // typed text must be UTF-8
}

TEST(TextCodec, NamesAreFoundWithoutRegardToCase) {
    EXPECT_EQ(FindTextEncoding("windows-1251"), TTextEncoding::Windows1251);
    EXPECT_EQ(FindTextEncoding("KOI8-U"), TTextEncoding::Koi8U);
    EXPECT_EQ(FindTextEncoding("UTF-8 (Latin-1 where not valid)"), TTextEncoding::Utf8OrLatin1);
    EXPECT_EQ(FindTextEncoding("utf-8/latin-1"), TTextEncoding::Utf8OrLatin1);
    EXPECT_EQ(FindTextEncoding("UTF-8"), TTextEncoding::Utf8);
    EXPECT_EQ(FindTextEncoding("cp1251"), std::nullopt);
    EXPECT_EQ(FindTextEncoding(""), std::nullopt);
    EXPECT_EQ(TextEncodings().size(), 12u);
    EXPECT_EQ(TextEncodings().front().Encoding, TTextEncoding::Utf8OrLatin1);
}

TEST(TextCodec, Utf8Validity) {
    struct TCase {
        std::string Bytes;
        bool Valid;
    };
    const TCase cases[] = {
        {"", true},
        {"plain", true},
        {"caf\xC3\xA9", true},
        {"\xE2\x82\xAC", true},
        {"\xF0\x9F\x98\x80", true},
        {"caf\xE9", false},
        {"\xC0\xAF", false},         // overlong
        {"\xED\xA0\x80", false},     // surrogate
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"\xE2\x82", false},         // cut short
    };
    for (const TCase& c : cases)
        EXPECT_EQ(IsValidUtf8(c.Bytes), c.Valid) << c.Bytes;
}

} // namespace
} // namespace model
