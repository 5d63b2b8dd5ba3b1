// Pacing at a real line rate: about two seconds of bytes must take their line time within 5%. The device
// schedules every byte from the one before, so a late wake-up does not add up over the transfer.

#include "ClientPort.h"
#include "devsim/SimDevice.h"

#include <gtest/gtest.h>

namespace devsim {
namespace {

using test::TClientPort;

struct TPaceCase {
    long Baud;
    int FrameBits;
    bool ToDevice; // measure the tool's bytes (file packets) instead of the device's (paced reads)
};

class PacingTest : public ::testing::TestWithParam<TPaceCase> {};

TEST_P(PacingTest, KeepsTheRequestedLineRate) {
    const TPaceCase& c = GetParam();
    TFaults f;
    f.BaudRate = c.Baud;
    f.FrameBits = c.FrameBits;
    TSimDevice device;
    device.SetFaults(f);
    device.Start();
    TClientPort port(device.PortPath());

    // Timed from just before the tool starts sending, to the last answer byte: the client may be late to read
    // the first answer while it is still writing, never early.
    const double bytesPerSecond = static_cast<double>(c.Baud) / c.FrameBits;
    double seconds = 0, expected = 0;
    if (!c.ToDevice) {
        // Each "+" takes a byte time to arrive, each data byte one more to leave: n + 1 byte times in all.
        const long n = static_cast<long>(bytesPerSecond * 2);
        port.Send("AT+RD_EEP=0," + std::to_string(n) + "\r\n");
        port.ReadLines(1);
        auto start = test::TClock::now();
        port.Send(std::string(static_cast<std::size_t>(n), '+'));
        ASSERT_EQ(port.Read(static_cast<std::size_t>(n)).size(), static_cast<std::size_t>(n));
        seconds = std::chrono::duration<double>(test::TClock::now() - start).count();
        expected = static_cast<double>(n + 1) / bytesPerSecond;
    } else {
        // The last checksum leaves one byte time after the last byte of its packet has arrived.
        const long packets = static_cast<long>(bytesPerSecond * 2 / 64);
        port.Send("AT+WRPAKET=" + std::to_string(packets * 64) + "\r\n");
        port.ReadLinesThen(2, 1);
        auto start = test::TClock::now();
        port.Send(std::string(static_cast<std::size_t>(packets * 64 + 64), '\x5a'));
        ASSERT_EQ(port.Read(static_cast<std::size_t>(packets)).size(), static_cast<std::size_t>(packets));
        seconds = std::chrono::duration<double>(test::TClock::now() - start).count();
        expected = static_cast<double>(packets * 64 + 1) / bytesPerSecond;
    }
    EXPECT_NEAR(seconds / expected, 1.0, 0.05) << seconds << " s for " << expected << " s of line time";
}

INSTANTIATE_TEST_SUITE_P(Rates, PacingTest,
                         ::testing::Values(TPaceCase{9600, 10, false}, TPaceCase{9600, 10, true},
                                           TPaceCase{57600, 11, false}, TPaceCase{115200, 10, true}),
                         [](const auto& info) {
                             return std::to_string(info.param.Baud) + "_" +
                                    std::to_string(info.param.FrameBits) +
                                    (info.param.ToDevice ? "_ToDevice" : "_FromDevice");
                         });

TEST(PacingOffTest, AnswersWithoutPacingByDefault) {
    // 20000 bytes would take 1.7 s at 115200 bit/s; unpaced they are through long before that, which is only
    // shown here by the transfer finishing; no time is asserted.
    TSimDevice device;
    device.Start();
    TClientPort port(device.PortPath());
    port.Send("AT+RD_EEP=0,20000\r\n");
    port.ReadLines(1);
    port.Send(std::string(20000, '+'));
    EXPECT_EQ(port.Read(20000).size(), 20000u);
    EXPECT_EQ(port.ReadLines(1), "OK\r\n");
}

} // namespace
} // namespace devsim
