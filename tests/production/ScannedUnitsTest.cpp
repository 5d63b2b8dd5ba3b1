// The units a scanner names: which names a jig takes, with a plan, a count or neither, and when the run has
// no more units to take.
#include "production/ScannedUnits.h"

#include "model/AppFolders.h"
#include "model/Image.h"

#include <gtest/gtest.h>

namespace production {
namespace {

class TScanned : public testing::Test {
protected:
    void SetUp() override {
        model::ApplyAppFolders(Base, model::PortableFolders(VANTREL_SOURCE_DIR "/"));
        ASSERT_EQ(model::ReadImage(Base, VANTREL_SOURCE_DIR "/Binimg/unit.bin", [](const std::string&) {}),
                  model::TReadResult::Loaded);
    }
    static TUnit Planned(int row, const std::string& name, const std::string& volume) {
        return {row, row + 1, name, {{"Volume", volume}}, {}};
    }
    model::TSession Base;
    TRunSetup Options;
};

TEST_F(TScanned, APlanNamesItsUnitsOnceEachAndSkipsTheOnesReportedOk) {
    Options.Plan = "line7.csv";
    Options.UnitParam = "Greeting";
    const std::vector<TUnit> plan{Planned(1, "U1", "1"), Planned(2, "U2", "2"), Planned(3, "U3", "3")};
    TScannedUnits units(Base, Options, model::TTextCodec(), plan, {false, true, false}, {"U2"});
    EXPECT_EQ(units.Units(), 3);
    EXPECT_EQ(units.Skipped(), 1);

    const struct {
        const char* Name;
        std::size_t Jig;
        const char* Problem;
    } claims[] = {
        {"U3", 0, ""},
        {"U3", 1, "unit \"U3\" is on /dev/ttyUSB0 now"},
        {"U2", 1, "unit \"U2\" is reported ok already"},
        {"U7", 1, "unit \"U7\" is not in the plan"},
        {"U1", 1, ""},
    };
    for (const auto& c : claims)
        EXPECT_EQ(units.Claim(c.Name, c.Jig, "/dev/ttyUSB" + std::to_string(c.Jig)), c.Problem) << c.Name;
    // The plan's unit, with the scanned name as the unit parameter's value.
    const TUnit u3 = units.UnitOf(0);
    EXPECT_EQ(u3.Row, 3);
    ASSERT_EQ(u3.Edits.size(), 2u);
    EXPECT_EQ(u3.Edits[0].Text, "3");
    EXPECT_EQ(u3.Edits[1].Name, "Greeting");
    EXPECT_EQ(u3.Edits[1].Text, "U3");
    EXPECT_TRUE(units.Full());
    EXPECT_FALSE(units.Finished());

    // A unit not programmed (none answered) may be named again; one with a record may not.
    units.Released(0);
    EXPECT_FALSE(units.Full());
    units.Ended(1, TUnitResult::Failed);
    EXPECT_EQ(units.Claim("U1", 0, "/dev/ttyUSB0"), "unit \"U1\" has a record of this run already (failed)");
    EXPECT_EQ(units.Claim("U3", 1, "/dev/ttyUSB1"), "");
    units.Ended(1, TUnitResult::Ok);
    EXPECT_EQ(units.Claim("U3", 0, "/dev/ttyUSB0"), "unit \"U3\" is reported ok already");
    EXPECT_TRUE(units.Finished());
}

TEST_F(TScanned, RedoTakesAUnitReportedOkAndGivesItBackSkipped) {
    Options.Plan = "line7.csv";
    Options.Redo = true;
    TScannedUnits units(Base, Options, model::TTextCodec(), {Planned(1, "U1", "1"), Planned(2, "U2", "2")},
                        {true, false}, {"U1"});
    EXPECT_TRUE(units.Claim("U1", 0, "/dev/ttyUSB0").empty());
    EXPECT_EQ(units.Skipped(), 0);
    units.Released(0);
    EXPECT_EQ(units.Skipped(), 1);
    EXPECT_TRUE(units.Claim("U2", 0, "/dev/ttyUSB0").empty());
    units.Ended(0, TUnitResult::Ok);
    EXPECT_TRUE(units.Finished()); // the skipped unit is not waited for
}

TEST_F(TScanned, WithoutAPlanACountOrTheEndOfTheNamesEndsTheRun) {
    Options.Count = 2;
    Options.Edits = {{"Volume", "7+"}};
    TScannedUnits counted(Base, Options, model::TTextCodec(), {}, {}, {"OLD"});
    EXPECT_EQ(counted.Claim("OLD", 0, "/dev/ttyUSB0"), "unit \"OLD\" is reported ok already");
    EXPECT_EQ(counted.Claim("A", 0, "/dev/ttyUSB0"), "");
    EXPECT_EQ(counted.Claim("B", 1, "/dev/ttyUSB1"), "");
    EXPECT_EQ(counted.UnitOf(1).Row, 2);
    EXPECT_EQ(counted.UnitOf(1).Edits.at(0).Text, "8"); // counted by its row
    EXPECT_EQ(counted.Claim("C", 2, "/dev/ttyUSB2"), "the run's 2 units are named");
    EXPECT_EQ(counted.Units(), 2);
    counted.Ended(0, TUnitResult::Ok);
    counted.Ended(1, TUnitResult::Ok);
    EXPECT_TRUE(counted.Finished());

    // A value the upload would refuse refuses the name that would get it.
    TRunSetup loud;
    loud.Edits = {{"Volume", "40"}};
    TScannedUnits tooLoud(Base, loud, model::TTextCodec(), {}, {}, {});
    EXPECT_EQ(tooLoud.Claim("A", 0, "/dev/ttyUSB0"), "Value out of range! Volume takes 0 to 31, got 40");

    const TRunSetup none;
    TScannedUnits open(Base, none, model::TTextCodec(), {}, {}, {});
    EXPECT_EQ(open.Claim("A", 0, "/dev/ttyUSB0"), "");
    EXPECT_EQ(open.Units(), 1);
    // A name not programmed still counts, as a unit not done, until it is named again.
    open.Released(0);
    EXPECT_EQ(open.Units(), 1);
    EXPECT_EQ(open.Claim("A", 1, "/dev/ttyUSB1"), "");
    EXPECT_EQ(open.Units(), 1);
    EXPECT_FALSE(open.Full());
    open.NamesEnded();
    EXPECT_FALSE(open.Finished()); // A is still in hand
    open.Ended(1, TUnitResult::Ok);
    EXPECT_TRUE(open.Finished());
}

} // namespace
} // namespace production
