// Text from files and devices made safe for a terminal: no control character reaches it, and a line
// without one goes out byte for byte.

#include "model/TerminalText.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

TEST(TerminalText, ControlCharactersAreWrittenAsTheirBytes) {
    const struct {
        std::string Text, AsName, AsLine;
    } cases[] = {
        {"Model A", "Model A", "Model A"},
        {"K\xC3\xB6ln", "K\xC3\xB6ln", "K\xC3\xB6ln"}, // UTF-8 stands
        {"\x1B]0;pwned\x07", "\\x1B]0;pwned\\x07", "\\x1B]0;pwned\\x07"},
        {"\x1B[2J", "\\x1B[2J", "\\x1B[2J"},
        {"nul\0end"s, "nul\\x00end", "nul\\x00end"},
        {"a\rb", "a\\x0Db", "a\\x0Db"},
        {"crlf\r\nend\r", "crlf\\x0D\\x0Aend\\x0D", "crlf\r\nend\r"},
        {"two\nlines\tand tab", "two\\x0Alines\\x09and tab", "two\nlines\tand tab"},
        {"del\x7F", "del\\x7F", "del\\x7F"},
        {"csi\xC2\x9B"
         "2J",
         "csi\\xC2\\x9B2J", "csi\\xC2\\x9B2J"},           // U+009B, a C1 control
        {"\xC2\xA0nbsp", "\xC2\xA0nbsp", "\xC2\xA0nbsp"}, // U+00A0 is none
        {"back\\slash", "back\\\\slash", "back\\slash"},
        {"\xC2", "\xC2", "\xC2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(model::TerminalText(c.Text), c.AsName) << c.AsName;
        EXPECT_EQ(model::TerminalLine(c.Text), c.AsLine) << c.AsName;
    }
}

} // namespace
