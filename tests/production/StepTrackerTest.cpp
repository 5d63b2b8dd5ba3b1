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

// In virtual time: a command's step always goes on; of the parameter and packet steps after it the first,
// then at most one per 50 ms.
TEST(StepTracker, StepsAreThinnedSoThatTheObserverIsNotFlooded) {
    using namespace std::chrono_literals;
    const std::chrono::steady_clock::time_point t0;
    const struct {
        protocol::TProgress Progress;
        std::chrono::milliseconds At;
        bool Reported;
    } cases[] = {
        {Report(TKind::Command, "Uploading EEPROM ..."), 0ms, true},
        {Report(TKind::Parameter, "Volume", 1, 3), 1ms, true}, // the first after a command
        {Report(TKind::Parameter, "Language", 2, 3), 50ms, false},
        {Report(TKind::Parameter, "Greeting", 3, 3), 51ms, true}, // 50 ms after the last one reported
        {Report(TKind::Command, "Uploading FLASH ..."), 52ms, true},
        {Report(TKind::Command, "Uploading FILES ..."), 52ms, true},
        {Report(TKind::File, "welcome.wav", 1, 1, 1, 100), 53ms, true},
        {Report(TKind::File, "welcome.wav", 1, 1, 2, 100), 60ms, false},
        {Report(TKind::File, "welcome.wav", 1, 1, 3, 100), 102ms, false},
        {Report(TKind::File, "welcome.wav", 1, 1, 4, 100), 103ms, true},
        {Report(TKind::File, "welcome.wav", 1, 1, 5, 100), 152ms, false},
        {Report(TKind::File, "welcome.wav", 1, 1, 100, 100), 500ms, true},
    };
    TStepTracker tracker(0, "U1");
    for (const auto& c : cases) {
        const std::optional<TUnitStep> step = tracker.Report(c.Progress, t0 + c.At);
        EXPECT_EQ(step.has_value(), c.Reported) << c.At.count() << " ms";
        if (step) {
            EXPECT_EQ(step->Step, tracker.Step(c.Progress).Step);
        }
    }
}

} // namespace
} // namespace production
