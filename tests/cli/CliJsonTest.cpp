// Field bytes as UTF-8 for the JSON of `show`: valid UTF-8 stays, anything else is read as Latin-1.

#include "cli/CliJson.h"

#include <gtest/gtest.h>

namespace {

TEST(CliJson, TextToUtf8) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"Plain ASCII | 0x7F\x7F", "Plain ASCII | 0x7F\x7F"},
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         "Gr\xC3\xBC\xC3\x9F"
         "e"},                                    // valid UTF-8 stays
        {"\xE2\x82\xAC 5", "\xE2\x82\xAC 5"},     // three-byte sequence
        {"\xF0\x9F\x94\x94", "\xF0\x9F\x94\x94"}, // four-byte sequence
        {"Caf\xE9", "Caf\xC3\xA9"},               // a lone Latin-1 byte
        {"\xFF\x80", "\xC3\xBF\xC2\x80"},
        {"\xC3\xA9 and \xE9", "\xC3\x83\xC2\xA9 and \xC3\xA9"},   // one bad byte: the whole field is Latin-1
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                         // overlong form of "/"
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},             // a surrogate
        {"\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"}, // above U+10FFFF
        {"\xE2\x82", "\xC3\xA2\xC2\x82"},                         // cut short at the end
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& [bytes, utf8] : cases) {
        EXPECT_EQ(cli::TextToUtf8(bytes), utf8);
        EXPECT_TRUE(cli::IsValidUtf8(cli::TextToUtf8(bytes)));
    }
}

} // namespace
