// The one table of upload words: what each word names, and the lists and captions the front ends show.

#include "protocol/UploadWords.h"

#include <gtest/gtest.h>

namespace {

using protocol::TUploadWhat;

TEST(UploadWords, WordsListsAndCaptions) {
    struct TCase {
        const char* Word;
        std::optional<TUploadWhat> Device; // upload WHAT of the command line
        std::optional<TUploadWhat> Run;    // --upload WHAT of a batch run
    };
    const TCase cases[] = {
        {"eeprom", TUploadWhat::Eeprom, TUploadWhat::Eeprom},
        {"flash", TUploadWhat::Flash, TUploadWhat::Flash},
        {"files", TUploadWhat::Files, std::nullopt},
        {"all", TUploadWhat::All, TUploadWhat::All},
        {"ALL", std::nullopt, std::nullopt},
        {"eeprom ", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(protocol::FindUploadWord(c.Word), c.Device) << c.Word;
        EXPECT_EQ(protocol::FindUploadWord(c.Word, protocol::kRunUploads), c.Run) << c.Word;
        if (c.Device) {
            EXPECT_STREQ(protocol::UploadWord(*c.Device), c.Word);
        }
    }
    EXPECT_EQ(protocol::UploadWordList(), "eeprom, flash, files or all");
    EXPECT_EQ(protocol::UploadWordList(protocol::kRunUploads), "all, eeprom or flash");
    EXPECT_EQ(protocol::UploadWordList(protocol::kRunUploads, "|", "|"), "all|eeprom|flash");
    std::vector<std::string> captions;
    for (const TUploadWhat what : protocol::kRunUploads)
        captions.push_back(protocol::UploadCaption(what));
    EXPECT_EQ(captions, (std::vector<std::string>{"all (EEPROM, FLASH, user files)", "EEPROM", "FLASH"}));
}

} // namespace
