// The step a tile shows for each kind of progress report of the protocol's commands.
#include "production/StepTracker.h"

#include <gtest/gtest.h>

namespace production {
namespace {

using TKind = protocol::TProgress::TStep;

protocol::TProgress Report(TKind kind, const std::string& text, int index = 0, int count = 0,
                           long long packet = 0, long long packets = 0) {
    protocol::TProgress p;
    p.Step = kind;
    (kind == TKind::Command ? p.Command : p.Name) = text;
    p.List = kind == TKind::Parameter ? "EEPROM" : "";
    p.Index = index;
    p.Count = count;
    p.Packet = packet;
    p.Packets = packets;
    return p;
}

TEST(StepTracker, EachReportGivesTheStepAndHowFarItIs) {
    const struct {
        protocol::TProgress Progress;
        const char* Step;
        long Done, Total;
    } cases[] = {
        {Report(TKind::Command, "Uploading EEPROM ..."), "Uploading EEPROM ...", 0, 0},
        {Report(TKind::Parameter, "Volume", 3, 12), "EEPROM parameter 3 of 12: Volume", 2, 12},
        {Report(TKind::Parameter, "Volume", 1, 0), "EEPROM parameter 1: Volume", 0, 0},
        {Report(TKind::File, "welcome.wav", 1, 2, 16, 129), "File 1 of 2: welcome.wav, packet 16 of 129", 16,
         129},
        {Report(TKind::File, "welcome.wav", 2, 2, 0, 0), "File 2 of 2: welcome.wav, packet 0", 0, 0},
    };
    TStepTracker tracker(2, "VX2-0418", 1);
    for (const auto& c : cases) {
        const TUnitStep step = tracker.Step(c.Progress);
        EXPECT_EQ(step.Step, c.Step);
        EXPECT_EQ(step.Done, c.Done) << c.Step;
        EXPECT_EQ(step.Total, c.Total) << c.Step;
        EXPECT_EQ(step.Jig, 2u);
        EXPECT_EQ(step.Unit, "VX2-0418");
        EXPECT_EQ(step.Attempt, 1);
    }
    tracker.SetAttempt(2);
    EXPECT_EQ(tracker.Step(cases[0].Progress).Attempt, 2);
}

} // namespace
} // namespace production
