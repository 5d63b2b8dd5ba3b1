#pragma once
// The find field above a grid: which rows of a page stay shown. A row stays when its name, its entry's
// description or its display text contains the typed text, letter case ignored, as the texts are shown
// through the device text encoding; with "Changed only" it must also differ from the set as loaded.

#include "Session.h"
#include "TextCodec.h"
#include "ValueChange.h"

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace model {

// The lower-case form of a character, for comparing without regard to case: Latin (ASCII, Latin-1,
// Latin Extended-A), Greek and Cyrillic, which covers every character of the code pages offered. Other
// characters are their own lower case.
char32_t FoldCaseChar(char32_t c);

class TTextMatcher {
public:
    // `typed` is UTF-8, as the operator typed it; `codec` shows the texts that are searched.
    TTextMatcher(const TTextCodec& codec, const std::string& typed);

    // Nothing typed: every text matches.
    bool Empty() const { return Needle_.empty(); }
    // Whether `bytes` (a device text), shown through the codec, contains the typed text, case ignored.
    bool Contains(const std::string& bytes) const;

private:
    bool ContainsChars(const std::vector<char32_t>& chars) const;

    TTextCodec Codec_;
    std::vector<char32_t> Needle_; // folded
    // Every byte's folded character; for UTF-8 the ASCII ones, and one that matches nothing above them.
    std::array<char32_t, 256> Folded_{};
    bool SingleByte_ = false;
    bool AsciiNeedle_ = true;
};

// Whether row `row` of `page` stays shown: the typed text is found in the row's name, its entry's
// Description or its display text, and, when `changedOnly` is given, the row differs from that loaded set.
bool RowPassesFilter(const TSession& session, TPageKind page, std::size_t row, const TTextMatcher& text,
                     const TLoadedValues* changedOnly);

// "12 of 30 parameters" ("1 of 1 parameter").
std::string FilterCountText(std::size_t shown, std::size_t total);

} // namespace model
