// The failure texts shared by the window, the command line and the batch.
#include "model/Messages.h"

#include <gtest/gtest.h>
#include <utility>

namespace {

TEST(BoxText, FullStopAfterCharactersThatSortAfterIt) {
    const std::pair<const char*, const char*> cases[] = {
        {"Communication error!", "Communication error!"},
        {"Failed to load settings", "Failed to load settings."},
        {"Cannot open \"/x/a.map\": No such file or directory",
         "Cannot open \"/x/a.map\": No such file or directory."},
        {"Ends in a digit 7", "Ends in a digit 7."},
        {"Already has one.", "Already has one."},
        {"Ends in a slash /", "Ends in a slash /."},
        {"Ends in a comma,", "Ends in a comma,"},
        {"Ends in a quote \"", "Ends in a quote \""},
        {"", ""},
    };
    for (const auto& [message, box] : cases)
        EXPECT_EQ(model::BoxText(message), box);
    // A byte above 127 sorts after "." as well.
    EXPECT_EQ(model::BoxText("Caf\xE9"), "Caf\xE9.");
}

TEST(FailureWithDetail, EachLineGetsTheRuleAndNoDetailAddsNoLine) {
    const struct {
        const char* Message;
        const char* Detail;
        const char* Text;
    } cases[] = {
        {"Failed to load settings", "Cannot open \"/x/serial.ini\": Is a directory",
         "Failed to load settings.\nCannot open \"/x/serial.ini\": Is a directory."},
        {"Communication error!", "/dev/console is the system console, not a serial port.",
         "Communication error!\n/dev/console is the system console, not a serial port."},
        {"Failed to store settings", "", "Failed to store settings."},
        {"Communication error!", "", "Communication error!"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(model::FailureWithDetail(c.Message, c.Detail), c.Text) << c.Message;
}

} // namespace
