// The front ends' advice after a logged failure: the hook sees the failure right after its line is logged, so
// that the advice lines follow the port's own message, and they are not counted as failures.

#include "DeviceFixture.h"
#include "protocol/LineStack.h"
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

// The front ends' exchange, from MakeExchange: the advice of every failure goes to the stack's sink, each
// line once per exchange, and the port the command used is named once unless the advice named it.
class MadeExchange : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        Roots.Sys = Dir + "/sys";
        Roots.Dev = Dir + "/dev";
        std::filesystem::create_directories(Roots.Sys + "/class/tty");
        Stack = std::make_unique<TLineStack>(
            Port, [this](const std::string& line) { Advice.push_back(line); }, Roots);
    }
    TExchange Made() {
        return MakeExchange(
            {.Session = Session,
             .Stack = *Stack,
             .Log = [this](const std::string& line) { Log.push_back(line); },
             .Sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }});
    }

    serial::TSystemRoots Roots;
    std::vector<std::string> Advice;
    std::unique_ptr<TLineStack> Stack;
};

TEST_F(MadeExchange, ADeviceThatVanishedBehindItsLinkIsAdvisedOnce) {
    // The link points where its device used to be: a path in this test's own folder that is never made.
    // (The pseudo-terminal of a stopped device is no such place: its number is free at once, and another
    // test's device may take it while this one runs.)
    const std::string link = Dir + "/golden";
    const std::string pts = Dir + "/unplugged";
    std::filesystem::create_symlink(pts, link);
    Sim.Stop(); // the simulated device has died, the link dangles
    Port.SetPort(link);
    TExchange x = Made();
    const model::TParam param{"A", "i", "5", "", "", "", "2"};
    for (int k = 0; k < 3; ++k)
        ReadEEPParam(x, param);
    EXPECT_EQ(Log, (std::vector<std::string>{"Error", "Error", "Error"}));
    EXPECT_EQ(x.FailuresLogged, 3);
    EXPECT_EQ(Advice,
              std::vector<std::string>{"Hint: " + link + " is a dangling link to " + pts +
                                       ", which does not exist (the device behind it has gone), and no "
                                       "serial port is present"});
}

TEST_F(MadeExchange, ThePortOfAFailedCommandIsNamedOnceWithItsSetting) {
    devsim::TFaults silent;
    silent.Silent = true;
    Faults(silent);
    // A bare name: the line names the device path and the setting it came from.
    const std::string bare = Sim.PortPath().substr(std::string("/dev/").size());
    Port.SetPort(bare);
    TExchange x = Made();
    EXPECT_FALSE(DetectDeviceCommand(x, nullptr));
    EXPECT_FALSE(DetectDeviceCommand(x, nullptr));
    EXPECT_EQ(Log, (std::vector<std::string>{"Detected: Device communication error!",
                                             "Detected: Device communication error!"}));
    EXPECT_EQ(Advice, std::vector<std::string>{"Hint: this command used the port " + Sim.PortPath() +
                                               " (Port \"" + bare + "\")"});
    EXPECT_EQ(x.FailuresLogged, 2);

    // A cancel is the operator's doing, not the port's: nothing is added.
    Advice.clear();
    TExchange cancelled = Made();
    cancelled.Sleep = [](int) { throw ECancelled(); };
    cancelled.WaitInput = [](int) { throw ECancelled(); }; // the line reads wait here
    EXPECT_FALSE(DetectDeviceCommand(cancelled, nullptr));
    EXPECT_EQ(Log.back(), "Detected: Cancelled by operator.");
    EXPECT_EQ(Advice, std::vector<std::string>{});
}

} // namespace
} // namespace protocol::test
