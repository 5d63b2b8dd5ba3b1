// The value a parameter's upload puts into the device, and how a difference line shows a value.

#include "protocol/Verify.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace protocol {
namespace {

using model::TParam;
using namespace std::string_literals;

TParam Param(const std::string& type, const std::string& length = "1", const std::string& table = "",
             const std::string& value = "") {
    return TParam{"P", type, length, table, "", value, "7"};
}

TEST(VerifyForms, UploadedValueIsWhatTheUploadSends) {
    struct TCase {
        TParam Param;
        std::string Text;
        std::string Sent;
    };
    const TCase cases[] = {
        {Param("c", "5"), "Hi", "Hi\0\0\0"s},
        {Param("c", "3"), "abcdef", "abc"},
        {Param("c", "2"), "", "\0\0"s},
        {Param("c", "0"), "abc", ""},
        {Param("c", "-4"), "abc", ""},
        {Param("c", "4"), "a\0b"s, "a\0b\0"s},
        {Param("b"), "7", "7"},
        {Param("b"), "300", "44"},
        {Param("b"), "-1", "255"},
        {Param("b"), "+0", "0"},
        {Param("b", "not used"), "256", "0"},
        {Param("i", "31"), "012", "012"},
        {Param("i", "31"), "99", "99"}, // out of range: the upload refuses it, the device cannot hold it
        {Param("s", "0"), " spaced ", " spaced "},
        {Param("s", "0"), "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UploadedValue(c.Param, c.Text), c.Sent) << c.Param.TypeCode << " " << c.Text;
}

TEST(VerifyForms, UploadedValueFailsAsTheUploadWould) {
    struct TCase {
        TParam Param;
        std::string Text;
        std::string Message;
    };
    const TCase cases[] = {
        {Param("b"), "", "'' is not a valid integer value"},
        {Param("b"), "German", "'German' is not a valid integer value"},
        {Param("c", "abc"), "x", "'abc' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        try {
            UploadedValue(c.Param, c.Text);
            ADD_FAILURE() << "no failure for " << c.Text;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.Message);
        }
    }
}

TEST(VerifyForms, UploadTextTakesValueOrDisplayText) {
    model::TPageList page;
    page.Append("P", "shown");
    struct TCase {
        TParam Param;
        std::string Text;
    };
    const TCase cases[] = {
        {Param("c", "4", "", "stale"), "shown"}, // a plain parameter: its display text
        {Param("i", "9", "T", "3"), "3"},        // a table parameter: its Value
        {Param("s", "0", "M", ""), "shown"},     // ... its display text when that Value is empty
        {Param("b", "1", "T", ""), ""},          // ... but "b" always its Value
    };
    for (const auto& c : cases)
        EXPECT_EQ(UploadText(c.Param, page), c.Text) << c.Param.TypeCode << c.Param.TableMode;
}

TEST(VerifyForms, ShownValueIsOnePrintableLine) {
    struct TCase {
        std::string Type;
        std::string Value;
        bool KeepPadding;
        std::string Shown;
    };
    const TCase cases[] = {
        {"c", "Hello\0\0\0"s, false, "Hello"},
        {"c", "Hello\0\0\0"s, true, "Hello\\x00\\x00\\x00"},
        {"c", "\0\0"s, false, ""},
        {"c", "a\0b\0"s, false, "a\\x00b"},
        {"c", "\x01\x1F\x7F"s, false, "\\x01\\x1F\\x7F"},
        {"s", "C:\\dir"s, false, "C:\\\\dir"},
        {"s", "one\ntwo\0"s, false, "one\\x0Atwo\\x00"}, // padding is a "c" matter only
        {"s", "caf\xE9 \xFF"s, false, "café ÿ"},         // not UTF-8: shown as Latin-1, in UTF-8
        {"s", "caf\xC3\xA9"s, false, "café"},
        {"s", "\xC2\x85"s, false, "\\xC2\\x85"}, // a control character of the upper half
        {"i", "12", false, "12"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VerifyShownValue(Param(c.Type), c.Value, c.KeepPadding), c.Shown) << c.Shown;
    // In a code page the same bytes are its letters; bytes it does not define are shown as bytes.
    const model::TTextCodec cyrillic(model::TTextEncoding::Windows1251);
    EXPECT_EQ(VerifyShownValue(Param("c"), "\xCF\xF0\xE8\x98\0\0"s, false, cyrillic), "При\\x98");
    EXPECT_EQ(VerifyShownValue(Param("s"), "\\\x01"s, false, cyrillic), "\\\\\\x01");
}

} // namespace
} // namespace protocol
