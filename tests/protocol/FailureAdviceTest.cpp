// The front ends' advice after a logged failure: the hook sees the failure right after its line is logged, so
// that the advice lines follow the port's own message, and they are not counted as failures.

#include "DeviceFixture.h"
#include "serial/PortHints.h"

#include <cerrno>
#include <fstream>

namespace protocol::test {
namespace {

class FailureAdvice : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        Roots.Sys = Dir + "/sys";
        Roots.Dev = Dir + "/dev";
        std::filesystem::create_directories(Roots.Sys + "/class/tty");
        X.FailureLogged = [this](const std::exception& failure) {
            ++Seen;
            for (const std::string& hint : serial::OpenFailureHints(Port, failure, Roots))
                Log.push_back(hint);
        };
    }

    serial::TSystemRoots Roots;
    int Seen = 0;
};

TEST_F(FailureAdvice, AMissingPortIsFollowedByThePortsPresent) {
    Port.SetPort(Roots.Dev + "/ttyUSB0");
    EXPECT_FALSE(DetectDeviceCommand(X, nullptr));
    EXPECT_EQ(Log, (std::vector<std::string>{"Detected: Unable to open com port (win error code: 2)",
                                             "Hint: there is no " + Roots.Dev +
                                                 "/ttyUSB0, and no serial port is present"}));
    EXPECT_EQ(X.FailuresLogged, 1);
    EXPECT_EQ(Seen, 1);
}

TEST_F(FailureAdvice, ABusyPortNamesItsHolderAfterTheUploadsMessage) {
    serial::TComPort holder;
    serial::InitComPort1(holder);
    holder.SetPort(Sim.PortPath());
    holder.OpenLine();
    Loaded();

    UploadEEPROM(X);
    ASSERT_EQ(Log.size(), 3u);
    EXPECT_EQ(Log[0], "Uploading EEPROM ...");
    const bool busy = Log[1] == "Unable to open com port (win error code: " + std::to_string(EAGAIN) + ")" ||
                      Log[1] == "Unable to open com port (win error code: " + std::to_string(EBUSY) + ")";
    EXPECT_TRUE(busy) << Log[1];
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    EXPECT_EQ(Log[2], "Hint: " + Sim.PortPath() + " is in use by process " + std::to_string(getpid()) + " (" +
                          name + "); close that program and try again");
    EXPECT_EQ(X.FailuresLogged, 1);
    EXPECT_FALSE(Port.Connected());
}

TEST_F(FailureAdvice, OtherFailuresGetNoAdvice) {
    devsim::TFaults silent;
    silent.Silent = true;
    Faults(silent);
    EXPECT_FALSE(DetectDeviceCommand(X, nullptr));
    EXPECT_EQ(Log, std::vector<std::string>{"Detected: Device communication error!"});
    EXPECT_EQ(Seen, 1) << "the hook saw the failure and had nothing to add";

    // Without a hook nothing changes.
    Log.clear();
    X.FailureLogged = nullptr;
    Port.SetPort(Roots.Dev + "/ttyUSB0");
    EXPECT_FALSE(DetectDeviceCommand(X, nullptr));
    EXPECT_EQ(Log, std::vector<std::string>{"Detected: Unable to open com port (win error code: 2)"});
}

} // namespace
} // namespace protocol::test
