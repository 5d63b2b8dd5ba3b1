// Detection, the compatibility check and the device clock against the simulated device.

#include "DeviceFixture.h"
#include "protocol/PortWait.h"

#include <cerrno>

namespace protocol::test {
namespace {

using Detect = DeviceTest;

TEST_F(Detect, ShowsThenLogsTheIdentityAndClosesThePort) {
    std::vector<std::string> shown;
    EXPECT_TRUE(DetectDeviceCommand(X, [&](const std::string& text) {
        shown.push_back(text);
        EXPECT_TRUE(Log.empty()) << "the box comes before the log line";
    }));
    EXPECT_EQ(shown, std::vector<std::string>{"Detected: X1"});
    EXPECT_EQ(Log, std::vector<std::string>{"Detected: X1"});
    EXPECT_EQ(Sim.Received(), "ATI\r\n");
    EXPECT_EQ(Session.ConnectedDevice, "X1");
    EXPECT_FALSE(Port.Connected());
    EXPECT_EQ(X.FailuresLogged, 0);
}

TEST_F(Detect, LineReadsWaitOnThePortItself) {
    // With the port's own input wait (what MakeExchange gives every front end): the line reads wait in the
    // kernel for each byte, so a device that answers late and slowly costs not one sleep.
    devsim::TFaults late;
    late.FirstByteDelayMs = 150;
    late.InterByteDelayMs = 3;
    Faults(late);
    int sleeps = 0;
    TExchange x{Session, Port, [](const std::string&) {},
                [&sleeps](int ms) {
                    ++sleeps;
                    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                }};
    x.WaitInput = PortInputWait(Port);
    EXPECT_EQ(DetectDevice(x), "X1");
    EXPECT_EQ(sleeps, 0);
    EXPECT_FALSE(Port.Connected());
}

TEST_F(Detect, IdentityIsKeptWhole) {
    devsim::TFaults faults;
    faults.Identity = " Vantrel x2 \t";
    Faults(faults);
    EXPECT_EQ(DetectDevice(X), " Vantrel x2 \t");
}

TEST_F(Detect, FailuresAreLoggedWithThePrefixAndClose) {
    struct Case {
        const char* name;
        devsim::TFaults faults;
        bool detected;
    };
    devsim::TFaults silent, twoLines, slow, tooSlow;
    silent.Silent = true;
    twoLines.ShortCommand = "ATI";
    // The 2 s limit counts the read's steps, which a loaded machine stretches but never shortens: an answer
    // just inside it always counts, one past it must be late by more than any stretch.
    slow.FirstByteDelayMs = 1900;
    tooSlow.FirstByteDelayMs = 4000;
    for (const Case& c : {Case{"silent", silent, false}, Case{"two lines", twoLines, false},
                          Case{"1.9 s", slow, true}, Case{"4 s", tooSlow, false}}) {
        Log.clear();
        Session.ConnectedDevice = "before";
        Faults(c.faults);
        bool boxShown = false;
        EXPECT_EQ(DetectDeviceCommand(X, [&](const std::string&) { boxShown = true; }), c.detected) << c.name;
        EXPECT_EQ(boxShown, c.detected) << c.name;
        EXPECT_EQ(Log, std::vector<std::string>{c.detected ? "Detected: X1"
                                                           : "Detected: Device communication error!"})
            << c.name;
        EXPECT_EQ(Session.ConnectedDevice, c.detected ? "X1" : "before") << c.name;
        EXPECT_FALSE(Port.Connected()) << c.name;
        // Let a late answer of the too slow device arrive and be dropped with the next opening's purge.
        Faults(devsim::TFaults{});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
}

TEST_F(Detect, DetectionFailureLeavesThePortOpen) {
    devsim::TFaults twoLines;
    twoLines.ShortCommand = "ATI";
    Faults(twoLines);
    EXPECT_THROW(DetectDevice(X), std::runtime_error);
    EXPECT_TRUE(Port.Connected());
}

TEST_F(Detect, PortThatCannotBeOpened) {
    Port.SetPort(Dir + "/no-such-tty");
    EXPECT_FALSE(DetectDeviceCommand(X, [](const std::string&) { FAIL() << "no box on failure"; }));
    EXPECT_EQ(Log, std::vector<std::string>{std::string("Detected: ") + serial::EComPort(1, ENOENT).what()});
    EXPECT_EQ(X.FailuresLogged, 1);
}

TEST_F(Detect, CompatibilityIsExactWithEitherPrefix) {
    struct Case {
        std::string mapName;
        bool compatible;
    };
    for (const Case& c : {Case{"X1", true}, Case{"X1 ", false}, Case{"x1", false}, Case{"", false}}) {
        for (const char* prefix : {kPrefixConnected, kPrefixConnexted}) {
            Session.Device.Name = c.mapName;
            Session.ConnectedDevice.clear();
            std::string failure;
            try {
                CheckDevice(X, prefix);
            } catch (const std::runtime_error& e) {
                failure = e.what();
            }
            EXPECT_EQ(failure, c.compatible ? "" : std::string(prefix) + "X1. Incompatible MAP file!")
                << c.mapName;
            EXPECT_EQ(Session.ConnectedDevice, "X1");
            EXPECT_FALSE(Port.Connected());
        }
    }
}

// An identity with 8-bit bytes (here Latin-1) matches a map name of the same bytes only: no letter case is
// folded, no encoding applied; the message shows the answer through the device text encoding.
TEST_F(Detect, EightBitIdentityIsComparedByteForByte) {
    devsim::TState state = FreshState();
    state.Identity = "Ger\xE4t \xB5";
    Sim.SetState(state);
    struct Case {
        std::string mapName;
        bool compatible;
    };
    for (const Case& c : {Case{"Ger\xE4t \xB5", true}, Case{"Ger\xC4t \xB5", false},
                          Case{"Ger\xC3\xA4t \xC2\xB5", false}, Case{"Ger\xE4t \xB5\r", false}}) {
        Session.Device.Name = c.mapName;
        std::string failure;
        try {
            CheckDevice(X, kPrefixConnexted);
        } catch (const std::runtime_error& e) {
            failure = e.what();
        }
        EXPECT_EQ(failure,
                  c.compatible ? "" : "Connexted device: Ger\xC3\xA4t \xC2\xB5. Incompatible MAP file!")
            << c.mapName;
        EXPECT_EQ(Session.ConnectedDevice, "Ger\xE4t \xB5");
        EXPECT_FALSE(Port.Connected());
    }
}

// ---- System Time
// -----------------------------------------------------------------------------------------------

TEST(ClockCommandText, TwoDigitFieldsWithLeadingZeros) {
    struct Case {
        TClock clock;
        const char* command;
    };
    for (const Case& c : {Case{{2009, 3, 5, 14, 7}, "AT+TIME=09/03/05,14:07\r\n"},
                          Case{{2010, 1, 1, 9, 5}, "AT+TIME=10/01/01,09:05\r\n"},
                          Case{{2000, 12, 31, 0, 0}, "AT+TIME=00/12/31,00:00\r\n"},
                          Case{{1999, 10, 10, 23, 59}, "AT+TIME=99/10/10,23:59\r\n"}})
        EXPECT_EQ(ClockCommand(c.clock), c.command);
}

using Clock = DeviceTest;

TEST_F(Clock, ReadLogsTheDeviceTimeAsSentThenSetSendsThePickedTime) {
    devsim::TState state = Sim.State();
    state.Clock = "whatever 09/03/05,14:07";
    Sim.SetState(state);
    EXPECT_TRUE(ReadDeviceClock(X));
    EXPECT_EQ(Log, std::vector<std::string>{"Device: X1. Curent [SysTime]: whatever 09/03/05,14:07"});
    EXPECT_EQ(Session.ConnectedDevice, "X1");
    EXPECT_EQ(Sim.Received(), "ATI\r\nAT+TIME?\r\n");
    EXPECT_FALSE(Port.Connected());

    ClearReceived();
    Session.ConnectedDevice = "kept";
    EXPECT_TRUE(SetDeviceClock(X, TClock{2010, 1, 1, 9, 5}));
    EXPECT_EQ(Log.back(), "New [SysTime]: AT+TIME=10/01/01,09:05\r\n");
    EXPECT_EQ(Sim.Received(), "ATI\r\nAT+TIME=10/01/01,09:05\r\n");
    EXPECT_EQ(Sim.State().Clock, "10/01/01,09:05");
    EXPECT_EQ(Session.ConnectedDevice, "kept") << "the second identification is not stored";
    EXPECT_FALSE(Port.Connected());
    EXPECT_EQ(X.FailuresLogged, 0);
}

// The device's identity and its clock text are its own bytes: the log shows them through the chosen device
// text encoding (the stored identity keeps its bytes).
TEST_F(Clock, TheDevicesTextsShowInTheChosenEncoding) {
    devsim::TState state = Sim.State();
    state.Identity = "\xCF\xF3\xEB\xFC\xF2"; // "Пульт" in Windows-1251
    state.Clock = "\xEF\xED 09/03/05,14:07"; // "пн" before the date
    Sim.SetState(state);
    X.TextCodec = model::TTextCodec(model::TTextEncoding::Windows1251);
    EXPECT_TRUE(ReadDeviceClock(X));
    EXPECT_EQ(Log, std::vector<std::string>{"Device: Пульт. Curent [SysTime]: пн 09/03/05,14:07"});
    EXPECT_EQ(Session.ConnectedDevice, "\xCF\xF3\xEB\xFC\xF2");
}

TEST_F(Clock, NoDescriptionIsNeeded) {
    ASSERT_FALSE(Session.Loaded());
    EXPECT_TRUE(ReadDeviceClock(X));
}

TEST_F(Clock, FailuresAreLoggedAndClose) {
    devsim::TFaults shortClock;
    shortClock.ShortCommand = "AT+TIME?";
    Faults(shortClock);
    EXPECT_FALSE(ReadDeviceClock(X));
    EXPECT_EQ(Log, std::vector<std::string>{"Device communication error!"});
    EXPECT_FALSE(Port.Connected());

    Log.clear();
    devsim::TFaults slow;
    slow.FirstByteDelayMs = 300; // "ATI" waits it out; "AT+TIME=" must begin within one 50 ms step
    Faults(slow);
    EXPECT_FALSE(SetDeviceClock(X, TClock{2010, 1, 1, 9, 5}));
    EXPECT_EQ(Log, std::vector<std::string>{"Communication error!"});
    EXPECT_EQ(Sim.Received().substr(Sim.Received().size() - 24), "AT+TIME=10/01/01,09:05\r\n");
    EXPECT_FALSE(Port.Connected());
    EXPECT_EQ(X.FailuresLogged, 2);
}

} // namespace
} // namespace protocol::test
