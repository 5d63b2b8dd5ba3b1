#include "devsim/Commands.h"

#include "ClientPort.h"

#include <gtest/gtest.h>

namespace devsim {
namespace {

struct TCase {
    const char* Line;
    TCommandKind Kind;
    long Address;
    long Count;
    const char* Text;
};

class CommandsTest : public ::testing::TestWithParam<TCase> {};

TEST_P(CommandsTest, ParsesOneLine) {
    const TCase& c = GetParam();
    TCommand cmd = ParseCommand(c.Line);
    EXPECT_EQ(cmd.Kind, c.Kind) << c.Line;
    if (cmd.Kind != TCommandKind::Unknown) {
        EXPECT_EQ(cmd.Address, c.Address) << c.Line;
        EXPECT_EQ(cmd.Count, c.Count) << c.Line;
        EXPECT_EQ(cmd.Text, c.Text) << c.Line;
    }
}

using K = TCommandKind;
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandsTest,
    ::testing::Values(
        TCase{"ATI", K::Identify, 0, 0, ""}, TCase{"ati", K::Unknown, 0, 0, ""},
        TCase{"ATI ", K::Unknown, 0, 0, ""}, TCase{"AT+RD_EEP=32,16", K::ReadBytes, 32, 16, ""},
        TCase{"AT+RD_EEP=20,1", K::ReadBytes, 20, 1, ""}, TCase{"AT+RD_EEP=20,0", K::ReadBytes, 20, 0, ""},
        TCase{"AT+RD_EEP=20,-1", K::ReadBytes, 20, 0, ""}, TCase{"AT+RD_EEP=20,65537", K::Unknown, 0, 0, ""},
        TCase{"AT+RD_EEP=20,+16", K::ReadBytes, 20, 16, ""},
        TCase{"AT+WR_EEP=20,-2147483648", K::WriteBytes, 20, 0, ""},
        TCase{"AT+WR_EEP=20,-2147483649", K::Unknown, 0, 0, ""},
        TCase{"AT+WR_EEP=20,+", K::Unknown, 0, 0, ""}, TCase{"AT+RD_EEP=20", K::Unknown, 0, 0, ""},
        TCase{"AT+RD_EEP=x,1", K::Unknown, 0, 0, ""}, TCase{"AT+RD_EEP=,1", K::Unknown, 0, 0, ""},
        TCase{"AT+RD_EEP=2147483647,1", K::ReadBytes, 2147483647, 1, ""},
        TCase{"AT+RD_EEP=2147483647,2", K::Unknown, 0, 0, ""}, // runs past the last address
        TCase{"AT+RD_EEP=99999999999999999999,1", K::Unknown, 0, 0, ""},
        TCase{"AT+WR_EEP=40,3", K::WriteBytes, 40, 3, ""}, TCase{"AT+WR_EEP=40, 3", K::Unknown, 0, 0, ""},
        TCase{"AT+RD_INT_EEP=16", K::ReadInt, 16, 0, ""}, TCase{"AT+RD_INT_EEP=", K::Unknown, 0, 0, ""},
        TCase{"AT+RD_STR_AT=0", K::ReadString, 0, 0, ""}, TCase{"AT+RD_STR_AT=-1", K::Unknown, 0, 0, ""},
        TCase{"AT+WR_INT_EEP=16,31", K::WriteInt, 16, 0, "31"},
        TCase{"AT+WR_INT_EEP=16,-5", K::WriteInt, 16, 0, "-5"},
        TCase{"AT+WR_INT_EEP=16,2147483648", K::Unknown, 0, 0, ""},
        TCase{"AT+WR_INT_EEP=16,abc", K::Unknown, 0, 0, ""}, TCase{"AT+WR_INT_EEP=16", K::Unknown, 0, 0, ""},
        TCase{"AT+WR_STR_AT=1,a,b c", K::WriteString, 1, 0, "a,b c"},
        TCase{"AT+WR_STR_AT=1,", K::WriteString, 1, 0, ""}, TCase{"AT+WR_STR_AT=1", K::Unknown, 0, 0, ""},
        TCase{"AT+TIME?", K::ReadClock, 0, 0, ""},
        TCase{"AT+TIME=09/03/05,14:07", K::SetClock, 0, 0, "09/03/05,14:07"},
        TCase{"AT+ADR=4096", K::SetFileAddress, 4096, 0, ""}, TCase{"AT+ADR=0x10", K::Unknown, 0, 0, ""},
        TCase{"AT+WRPAKET=0", K::WritePackets, 0, 0, ""},
        TCase{"AT+WRPAKET=100", K::WritePackets, 0, 100, ""}, TCase{"AT+WRPAKET=-5", K::Unknown, 0, 0, ""},
        TCase{"AT+WRPAKET=16777217", K::Unknown, 0, 0, ""}, TCase{"", K::Unknown, 0, 0, ""},
        TCase{"AT", K::Unknown, 0, 0, ""},
        // Leading zeros are digits like any other, however many there are.
        TCase{"AT+RD_EEP=0000000000000000000032,00000000000000000000016", K::ReadBytes, 32, 16, ""},
        TCase{"AT+WR_INT_EEP=0016,000000000000000000000031", K::WriteInt, 16, 0, "000000000000000000000031"},
        TCase{"AT+ADR=00000000000000000000000000004096", K::SetFileAddress, 4096, 0, ""},
        TCase{"AT+WRPAKET=000000000000000000000100", K::WritePackets, 0, 100, ""},
        TCase{"AT+ADR=00000000000000000002147483648", K::Unknown, 0, 0, ""}),
    [](const auto& info) { return devsim::test::CaseName(info.index, info.param.Line); });

TEST(IntegerTextTest, AcceptsSignedThirtyTwoBitDecimals) {
    for (const char* ok : {"0", "31", "-1", "+7", "2147483647", "-2147483648", "0000000000000000000000031",
                           "-00000000000000000002147483648"})
        EXPECT_TRUE(IsIntegerText(ok)) << ok;
    for (const char* bad :
         {"", "-", "1.5", " 1", "2147483648", "-2147483649", "0x10", "000000000000000000002147483648"})
        EXPECT_FALSE(IsIntegerText(bad)) << bad;
}

} // namespace
} // namespace devsim
