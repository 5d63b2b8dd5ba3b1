#include "model/RowFilter.h"

#include <gtest/gtest.h>

namespace model {
namespace {

TEST(RowFilter, CaseIsFoldedForTheLettersOfEveryOfferedCodePage) {
    const std::pair<char32_t, char32_t> pairs[] = {
        {U'A', U'a'},           {U'Z', U'z'},           {U'\u00C9', U'\u00E9'}, {U'\u00DE', U'\u00FE'},
        {U'\u0178', U'\u00FF'}, {U'\u0141', U'\u0142'}, {U'\u0160', U'\u0161'}, {U'\u017D', U'\u017E'},
        {U'\u0410', U'\u0430'}, {U'\u042F', U'\u044F'}, {U'\u0401', U'\u0451'}, {U'\u040E', U'\u045E'},
        {U'\u0490', U'\u0491'}, {U'\u03A3', U'\u03C3'}, {U'\u03C2', U'\u03C3'}, {U'\u0386', U'\u03AC'},
    };
    for (const auto& [upper, lower] : pairs) {
        EXPECT_EQ(FoldCaseChar(upper), lower) << static_cast<unsigned>(upper);
        EXPECT_EQ(FoldCaseChar(lower), lower) << static_cast<unsigned>(lower);
    }
    // Not letters with a case: unchanged.
    for (char32_t c : {U'1', U'_', U'\u00D7', U'\u00DF', U'\u20AC', U'\u4E2D'})
        EXPECT_EQ(FoldCaseChar(c), c);
}

TEST(RowFilter, TypedTextIsFoundInTheTextAsTheEncodingShowsIt) {
    struct TCase {
        TTextEncoding Encoding;
        std::string Typed; // UTF-8
        std::string Bytes; // device text
        bool Found;
    };
    const TCase cases[] = {
        {TTextEncoding::Utf8OrLatin1, "", "anything", true},
        {TTextEncoding::Utf8OrLatin1, "vol", "Speaker VOLUME", true},
        {TTextEncoding::Utf8OrLatin1, "VOLUME", "volume", true},
        {TTextEncoding::Utf8OrLatin1, "volumes", "volume", false},
        {TTextEncoding::Utf8OrLatin1, "x", "", false},
        // Latin-1 where the text is no valid UTF-8, UTF-8 where it is.
        {TTextEncoding::Utf8OrLatin1, "\xC3\xA9t\xC3\xA9", "\xC9T\xC9", true},
        {TTextEncoding::Utf8OrLatin1, "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", true},
        // Windows-1251: "Громкость" in its bytes, searched for in lower and upper case.
        {TTextEncoding::Windows1251, "\xD0\xB3\xD1\x80\xD0\xBE\xD0\xBC",
         "\xC3\xF0\xEE\xEC\xEA\xEE\xF1\xF2\xFC", true},
        {TTextEncoding::Windows1251, "\xD0\x9A\xD0\x9E\xD0\xA1\xD0\xA2\xD0\xAC",
         "\xC3\xF0\xEE\xEC\xEA\xEE\xF1\xF2\xFC", true},
        // The same bytes read as Latin-1 are other letters: no Cyrillic is found in them.
        {TTextEncoding::Utf8OrLatin1, "\xD0\xB3\xD1\x80", "\xC3\xF0\xEE\xEC", false},
        // KOI8-R puts the letters elsewhere: "Ё" is 0xB3, "ё" 0xA3.
        {TTextEncoding::Koi8R, "\xD1\x91", "\xB3", true},
        {TTextEncoding::Koi8R, "\xD0\x81", "x\xA3y", true},
        // A byte the code page does not define matches nothing typed.
        {TTextEncoding::Windows1251, "a", "\x98", false},
        {TTextEncoding::Utf8, "\xD0\xB4", "\xD0\x94\xD0\x94", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Typed) + " in " + testing::PrintToString(c.Bytes));
        const TTextMatcher m(TTextCodec(c.Encoding), c.Typed);
        EXPECT_EQ(m.Empty(), c.Typed.empty());
        EXPECT_EQ(m.Contains(c.Bytes), c.Found);
    }
}

TEST(RowFilter, ARowStaysByItsNameDescriptionOrShownValueAndChangedOnly) {
    TSession s;
    TParam p;
    p.Name = "Volume";
    p.Description = "Speaker loudness";
    s.AppendEeprom(p, "20");
    p.Name = "Greeting";
    p.Description = "Start text";
    s.AppendEeprom(p, "Hello");
    TUFile f;
    f.Name = "Welcome";
    f.Description = "First clip";
    s.AppendFile(f);
    const TTextCodec codec;
    struct TCase {
        std::string Typed;
        TPageKind Page;
        std::size_t Row;
        bool Stays;
    };
    const TCase cases[] = {
        {"VOL", TPageKind::Eeprom, 0, true},   {"loud", TPageKind::Eeprom, 0, true},
        {"20", TPageKind::Eeprom, 0, true},    {"hell", TPageKind::Eeprom, 1, true},
        {"hell", TPageKind::Eeprom, 0, false}, {"clip", TPageKind::Files, 0, true},
        {"", TPageKind::Eeprom, 1, true},      {"x", TPageKind::Eeprom, 5, false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(RowPassesFilter(s, c.Page, c.Row, TTextMatcher(codec, c.Typed), nullptr), c.Stays)
            << c.Typed;

    TLoadedValues loaded;
    loaded.Take(s);
    s.EepromPage.SetRowText(1, "Hi");
    const TTextMatcher none(codec, "");
    EXPECT_FALSE(RowPassesFilter(s, TPageKind::Eeprom, 0, none, &loaded));
    EXPECT_TRUE(RowPassesFilter(s, TPageKind::Eeprom, 1, none, &loaded));
    EXPECT_FALSE(RowPassesFilter(s, TPageKind::Eeprom, 1, TTextMatcher(codec, "vol"), &loaded));
    EXPECT_TRUE(RowPassesFilter(s, TPageKind::Eeprom, 1, TTextMatcher(codec, "greet"), &loaded));
}

TEST(RowFilter, CountText) {
    EXPECT_EQ(FilterCountText(12, 30), "12 of 30 parameters");
    EXPECT_EQ(FilterCountText(0, 0), "0 of 0 parameters");
    EXPECT_EQ(FilterCountText(1, 1), "1 of 1 parameter");
}

} // namespace
} // namespace model
