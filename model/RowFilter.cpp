#include "RowFilter.h"

namespace model {

namespace {

bool Between(char32_t c, char32_t first, char32_t last) {
    return c >= first && c <= last;
}

// Never a typed character (beyond Unicode).
constexpr char32_t kNoChar = 0x110000;

// Upper case at even code points, lower case at the odd one after it (or the other way round).
char32_t FoldPair(char32_t c, bool upperEven) {
    return (c % 2 == 0) == upperEven ? c + 1 : c;
}

} // namespace

char32_t FoldCaseChar(char32_t c) {
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
    if (c < 0x100)
        return Between(c, 0xC0, 0xDE) && c != 0xD7 ? c + 0x20 : c;
    if (c < 0x180) {
        if (Between(c, 0x100, 0x137) || Between(c, 0x14A, 0x177))
            return FoldPair(c, true);
        if (Between(c, 0x139, 0x148) || Between(c, 0x179, 0x17E))
            return FoldPair(c, false);
        if (c == 0x178)
            return 0xFF;
        return c;
    }
    if (Between(c, 0x370, 0x3FF)) {
        if (Between(c, 0x391, 0x3AB) && c != 0x3A2)
            return c + 0x20;
        if (c == 0x3C2) // final sigma
            return 0x3C3;
        if (c == 0x386)
            return 0x3AC;
        if (Between(c, 0x388, 0x38A))
            return c + 0x25;
        if (c == 0x38C)
            return 0x3CC;
        if (Between(c, 0x38E, 0x38F))
            return c + 0x3F;
        return c;
    }
    if (Between(c, 0x400, 0x52F)) {
        if (Between(c, 0x400, 0x40F))
            return c + 0x50;
        if (Between(c, 0x410, 0x42F))
            return c + 0x20;
        if (Between(c, 0x460, 0x481) || Between(c, 0x48A, 0x4BF) || Between(c, 0x4D0, 0x52F))
            return FoldPair(c, true);
        if (c == 0x4C0)
            return 0x4CF;
        if (Between(c, 0x4C1, 0x4CE))
            return FoldPair(c, false);
        return c;
    }
    return c;
}

TTextMatcher::TTextMatcher(const TTextCodec& codec, const std::string& typed) : Codec_(codec) {
    for (const TTextUnit& unit : TTextCodec(TTextEncoding::Utf8).Units(typed))
        Needle_.push_back(FoldCaseChar(unit.Char));
    const TTextEncoding encoding = codec.Encoding();
    SingleByte_ = encoding != TTextEncoding::Utf8 && encoding != TTextEncoding::Utf8OrLatin1;
    AsciiNeedle_ = true;
    for (char32_t c : Needle_)
        AsciiNeedle_ = AsciiNeedle_ && c < 0x80;
    for (unsigned b = 0; b < 256; ++b) {
        if (!SingleByte_) {
            // A byte above ASCII is part of a character that no ASCII character matches.
            Folded_[b] = b < 0x80 ? FoldCaseChar(b) : kNoChar;
        } else {
            const std::vector<TTextUnit> units = Codec_.Units(std::string(1, static_cast<char>(b)));
            Folded_[b] =
                units.size() == 1 && units[0].Defined ? FoldCaseChar(units[0].Char) : char32_t{0xFFFD};
        }
    }
}

bool TTextMatcher::Contains(const std::string& bytes) const {
    const std::size_t n = Needle_.size();
    if (n == 0)
        return true;
    if (!SingleByte_ && !AsciiNeedle_) {
        // Characters beyond ASCII are found only among the text's own characters beyond ASCII.
        bool high = false;
        for (char c : bytes)
            if (static_cast<unsigned char>(c) >= 0x80) {
                high = true;
                break;
            }
        if (!high)
            return false;
        std::vector<char32_t> chars;
        for (const TTextUnit& unit : Codec_.Units(bytes))
            chars.push_back(FoldCaseChar(unit.Char));
        return ContainsChars(chars);
    }
    // One byte is one character: a single-byte code page, or typed ASCII in UTF-8 or Latin-1 text, where an
    // ASCII byte is always the character it reads as and a byte above it never matches one.
    if (bytes.size() < n)
        return false;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const char32_t first = Needle_[0];
    for (std::size_t i = 0, last = bytes.size() - n; i <= last; ++i) {
        if (Folded_[data[i]] != first)
            continue;
        std::size_t j = 1;
        while (j < n && Folded_[data[i + j]] == Needle_[j])
            ++j;
        if (j == n)
            return true;
    }
    return false;
}

bool TTextMatcher::ContainsChars(const std::vector<char32_t>& chars) const {
    const std::size_t n = Needle_.size();
    if (chars.size() < n)
        return false;
    for (std::size_t i = 0, last = chars.size() - n; i <= last; ++i) {
        std::size_t j = 0;
        while (j < n && chars[i + j] == Needle_[j])
            ++j;
        if (j == n)
            return true;
    }
    return false;
}

bool RowPassesFilter(const TSession& session, TPageKind page, std::size_t row, const TTextMatcher& text,
                     const TLoadedValues* changedOnly) {
    if (changedOnly && !changedOnly->RowChanged(session, page, row))
        return false;
    if (text.Empty())
        return true;
    const TPageList& rows = page == TPageKind::Eeprom  ? session.EepromPage
                            : page == TPageKind::Flash ? session.FlashPage
                                                       : session.FilesPage;
    if (row >= rows.Count())
        return false;
    const TPageRow& r = rows.Row(row);
    if (text.Contains(r.Name) || text.Contains(r.Text))
        return true;
    switch (page) {
    case TPageKind::Eeprom:
        return row < session.Eeprom.size() && text.Contains(session.Eeprom[row].Description);
    case TPageKind::Flash:
        return row < session.Flash.size() && text.Contains(session.Flash[row].Description);
    case TPageKind::Files:
        break;
    }
    return row < session.Files.size() && text.Contains(session.Files[row].Description);
}

std::string FilterCountText(std::size_t shown, std::size_t total) {
    return std::to_string(shown) + " of " + std::to_string(total) +
           (total == 1 ? " parameter" : " parameters");
}

} // namespace model
