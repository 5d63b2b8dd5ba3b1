// Names for the units from a scanner: lines of standard input (a pipe here) and the station's queue that
// gives each scanned name to the jig that has waited longest.
#include "production/UnitNames.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace production {
namespace {

TEST(UnitNames, WhatCanNameAUnit) {
    const struct {
        std::string Name;
        const char* Problem;
    } cases[] = {
        {"VX2-0418", ""},
        {"Gate 4\tnorth", ""},
        {"J\xc3\xb6rg's unit", ""},
        {"", "a unit needs a name"},
        {"VX2\x1b[2J", "a unit name must not hold the control character 0x1B"},
        {"VX2\x7f", "a unit name must not hold the control character 0x7F"},
        {std::string(256, 'x'), ""},
        {std::string(257, 'x'), "a unit name must be at most 256 bytes long"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UnitNameProblem(c.Name), c.Problem) << c.Name;
}

struct TPipe {
    TPipe() { EXPECT_EQ(::pipe(Fds), 0); }
    ~TPipe() {
        CloseWrite();
        ::close(Fds[0]);
    }
    void Write(const std::string& bytes) {
        EXPECT_EQ(::write(Fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void CloseWrite() {
        if (Fds[1] >= 0)
            ::close(Fds[1]);
        Fds[1] = -1;
    }
    int Fds[2] = {-1, -1};
};

TEST(UnitNames, OneLineOfInputPerUnitWithItsPrompt) {
    TPipe in;
    std::vector<std::string> told;
    TLineNamer namer(in.Fds[0], [&told](const std::string& line) { told.push_back(line); });
    in.Write("VX2-0418\r\nbad\x01name\n" + std::string(5000, 'y') + "\nVX2-0419");
    in.CloseWrite();
    EXPECT_EQ(namer.NameFor(1, "/dev/ttyUSB1"), "VX2-0418");
    EXPECT_EQ(told, std::vector<std::string>{"scan the unit for /dev/ttyUSB1:"});
    // Lines that are no names are told and passed over; the last line needs no line end.
    EXPECT_EQ(namer.NameFor(0, "/dev/ttyUSB0"), "VX2-0419");
    EXPECT_EQ(told,
              (std::vector<std::string>{
                  "scan the unit for /dev/ttyUSB1:", "scan the unit for /dev/ttyUSB0:",
                  "not taken: a unit name must not hold the control character 0x01",
                  "scan the unit for /dev/ttyUSB0:", "not taken: a unit name must be at most 256 bytes long",
                  "scan the unit for /dev/ttyUSB0:"}));
    // The input has ended: no name will come.
    EXPECT_EQ(namer.NameFor(0, "/dev/ttyUSB0"), std::nullopt);
}

TEST(UnitNames, StopEndsAWaitForInput) {
    TPipe in; // stays open and silent
    TLineNamer namer(in.Fds[0], [](const std::string&) {});
    std::optional<std::string> got = "unset";
    std::thread jig([&] { got = namer.NameFor(0, "/dev/ttyUSB0"); });
    namer.Stop();
    jig.join();
    EXPECT_EQ(got, std::nullopt);
}

// Waits until `queue` has `count` jigs waiting; the jigs' threads reach their wait in their own time.
bool WaitersAre(const TScanQueue& queue, std::size_t count) {
    for (int k = 0; k < 60000 && queue.Waiting().size() != count; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return queue.Waiting().size() == count;
}

TEST(UnitNames, EachScanGoesToTheJigThatHasWaitedLongest) {
    std::vector<std::string> checked;
    TScanQueue queue([&checked](const std::string& name, std::size_t jig) {
        checked.push_back(name + "@" + std::to_string(jig));
        return name == "VX2-0417" ? "unit \"VX2-0417\" is reported ok already" : "";
    });
    EXPECT_EQ(queue.Give("VX2-0418").Problem, "no jig waits for a unit name");

    std::optional<std::string> second, first;
    std::thread jig2([&] { second = queue.NameFor(2, "/dev/ttyUSB2"); });
    ASSERT_TRUE(WaitersAre(queue, 1));
    std::thread jig0([&] { first = queue.NameFor(0, "/dev/ttyUSB0"); });
    ASSERT_TRUE(WaitersAre(queue, 2));
    EXPECT_EQ(queue.Waiting(), (std::deque<std::size_t>{2, 0}));

    const TScanAnswer refused = queue.Give("VX2-0417");
    EXPECT_FALSE(refused.Taken);
    EXPECT_EQ(refused.Problem, "unit \"VX2-0417\" is reported ok already");
    EXPECT_FALSE(queue.Give("bad\nname").Taken); // checked before the run's own check
    const TScanAnswer a = queue.Give("VX2-0418");
    EXPECT_TRUE(a.Taken);
    EXPECT_EQ(a.Jig, 2u);
    jig2.join();
    EXPECT_EQ(second, "VX2-0418");
    const TScanAnswer b = queue.Give("VX2-0419");
    EXPECT_EQ(b.Jig, 0u);
    jig0.join();
    EXPECT_EQ(first, "VX2-0419");
    // Each check names the jig that would take the name.
    EXPECT_EQ(checked, (std::vector<std::string>{"VX2-0417@2", "VX2-0418@2", "VX2-0419@0"}));

    // Stop lets a waiting jig go without a name; later scans are refused.
    std::optional<std::string> last = "unset";
    std::thread jig1([&] { last = queue.NameFor(1, "/dev/ttyUSB1"); });
    ASSERT_TRUE(WaitersAre(queue, 1));
    queue.Stop();
    jig1.join();
    EXPECT_EQ(last, std::nullopt);
    EXPECT_EQ(queue.Give("VX2-0420").Problem, "the run is ending");
    EXPECT_EQ(queue.NameFor(1, "/dev/ttyUSB1"), std::nullopt);
}

} // namespace
} // namespace production
