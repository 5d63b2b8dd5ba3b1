// The counting texts of a run's edits: a text ending in digits and "+" counts up per unit, as wide as its
// digits.

#include "production/BatchPlan.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace production {
namespace {

TEST(BatchPlan, CountedTexts) {
    struct TCase {
        const char* Text;
        long Index;
        std::optional<std::string> Expected;
    };
    const TCase cases[] = {
        {"101+", 0, "101"},       {"101+", 5, "106"},     {"VX2-00418+", 2, "VX2-00420"},
        {"0099+", 1, "0100"},     {"9+", 1, "10"},        {"A-9+", 991, "A-1000"},
        {"101", 1, std::nullopt}, {"+", 1, std::nullopt}, {"A+", 1, std::nullopt},
        {"1+2", 1, std::nullopt}, {"", 0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CountedText(c.Text, c.Index), c.Expected) << c.Text << " " << c.Index;
}

} // namespace
} // namespace production
