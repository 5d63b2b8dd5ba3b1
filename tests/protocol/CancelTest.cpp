// The operator's cancel, raised from a progress report or from a wait, against the simulated device: each
// command logs "Cancelled by operator." once where a device failure's message stands, stops as a whole, and
// leaves the port closed; what went out before stays as it was sent.

#include "DeviceFixture.h"
#include "protocol/DeviceSet.h"
#include "protocol/Verify.h"
#include "tests/support/MapBuilder.h"

#include <algorithm>

namespace protocol::test {
namespace {

const std::string kMap = testsupport::TMapBuilder()
                             .Eeprom("Volume|16|i|31||Speaker volume")
                             .Eeprom("Bass|17|i|31||Bass level")
                             .Flash("Intro|0|s|0||First text")
                             .Flash("Outro|1|s|0||Last text")
                             .Text();

// Where an armed cancel is raised: in the report that arms it, or in the first sleep or wake-on-input wait
// after it. Like the window's, an armed cancel stays armed: every later wait raises it again.
enum class TAt { Report, Sleep, Wait };

class Cancel : public DeviceTest {
protected:
    std::string MapPath, FileA, FileB;
    std::vector<TProgress> Reports;
    std::function<bool(const TProgress&)> When;
    TAt At = TAt::Report;
    bool Armed = false;
    int Raised = 0;

    void SetUp() override {
        DeviceTest::SetUp();
        MapPath = WriteFile("unit.map", kMap);
        FileA = WriteFile("a.wav", Counting(200));
        FileB = WriteFile("b.wav", Counting(10));
        X.Progress = [this](const TProgress& p) {
            Reports.push_back(p);
            if (!Armed && When && When(p)) {
                Armed = true;
                if (At == TAt::Report)
                    Raise();
            }
        };
        X.Sleep = [this](int ms) {
            if (Armed && At == TAt::Sleep)
                Raise();
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        };
        X.WaitInput = [this, wait = PortInputWait(Port)](int ms) {
            if (Armed && At == TAt::Wait)
                Raise();
            wait(ms);
        };
    }
    void Raise() {
        ++Raised;
        throw ECancelled();
    }
    // The session the uploads and the verify send: two parameters per list, two files.
    void LoadSet() {
        Loaded();
        Session.AppendEeprom(model::TParam{"Volume", "i", "31", "", "", "5", "16"}, "5");
        Session.AppendEeprom(model::TParam{"Bass", "i", "31", "", "", "6", "17"}, "6");
        Session.AppendFlash(model::TParam{"Intro", "s", "0", "", "", "", "0"}, "Hello");
        Session.AppendFlash(model::TParam{"Outro", "s", "0", "", "", "", "1"}, "Bye");
        Session.AppendFile(model::TUFile{"A", "WAV", "0", "1000", "", FileA, "4096"});
        Session.AppendFile(model::TUFile{"B", "WAV", "0", "1000", "", FileB, "8192"});
    }
    static std::function<bool(const TProgress&)> Parameter(const char* list, int index) {
        return [list, index](const TProgress& p) {
            return p.Step == TProgress::TStep::Parameter && p.List == list && p.Index == index;
        };
    }
};

TEST_F(Cancel, EachCommandStopsWithOneLineAndAClosedPort) {
    const auto command = [](const TProgress& p) { return p.Step == TProgress::TStep::Command; };
    const auto afterPacket = [](long long k) {
        return [k](const TProgress& p) { return p.Step == TProgress::TStep::File && p.Packet == k; };
    };
    struct Case {
        const char* name;
        std::function<void()> run;
        std::function<bool(const TProgress&)> when;
        TAt at;
        std::vector<std::string> log; // "<map>" and "<a>" stand for the map's and the first file's path
        std::string received;         // empty: not compared
        int latencyMs = 0;            // before every answer of the device
    };
    const std::vector<Case> cases = {
        {"Get from Device, before an EEPROM read",
         [this] { EXPECT_EQ(GetFromDevice(X, MapPath), TGetResult::Failed); },
         Parameter("EEPROM", 2),
         TAt::Report,
         {"Creating new file...", "Reading map file: <map>", "Cancelled by operator.",
          "<stopped at EEPROM 2>"},
         "ATI\r\nAT+RD_INT_EEP=16\r\n"},
        {"Get from Device, inside an EEPROM read, which logs no Error for it",
         [this] { EXPECT_EQ(GetFromDevice(X, MapPath), TGetResult::Failed); },
         Parameter("EEPROM", 1),
         TAt::Sleep,
         {"Creating new file...", "Reading map file: <map>", "Cancelled by operator.",
          "<stopped at EEPROM 1>"},
         "ATI\r\nAT+RD_INT_EEP=16\r\n"},
        // The device answers late, so the cancel comes in a wait of the line read of "ATI", whose failures
        // leave the port open; a cancel closes it.
        {"Get from Device, reading the identity",
         [this] { EXPECT_EQ(GetFromDevice(X, MapPath), TGetResult::Failed); },
         command,
         TAt::Wait,
         {"Creating new file...", "Reading map file: <map>", "Cancelled by operator."},
         "ATI\r\n",
         100},
        {"Get from Device, before a FLASH read",
         [this] { EXPECT_EQ(GetFromDevice(X, MapPath), TGetResult::Failed); },
         Parameter("FLASH", 1),
         TAt::Report,
         {"Creating new file...", "Reading map file: <map>", "2 EEPROM parameters created...",
          "Cancelled by operator.", "<stopped at FLASH 1>"},
         "ATI\r\nAT+RD_INT_EEP=16\r\nAT+RD_INT_EEP=17\r\n"},
        {"Upload EEPROM, before its second parameter",
         [this] { UploadEEPROM(X); },
         Parameter("EEPROM", 2),
         TAt::Report,
         {"Uploading EEPROM ...", "Cancelled by operator."},
         "ATI\r\nAT+WR_INT_EEP=16,5\r\n"},
        {"Upload FLASH, in a wait of its first parameter",
         [this] { UploadFLASH(X); },
         Parameter("FLASH", 1),
         TAt::Sleep,
         {"Uploading FLASH ...", "Cancelled by operator."},
         "ATI\r\nAT+WR_STR_AT=0,Hello\r\n"},
        {"Upload ALL runs no further part",
         [this] { UploadALL(X); },
         Parameter("EEPROM", 2),
         TAt::Report,
         {"Uploading EEPROM ...", "Cancelled by operator."},
         "ATI\r\nAT+WR_INT_EEP=16,5\r\n"},
        {"Upload FILES, after the first packet, sends no further file",
         [this] { UploadFILES(X); },
         afterPacket(1),
         TAt::Report,
         {"Uploading FILES ...", "Uploading <a> ...", "Cancelled by operator."},
         "ATI\r\nAT+ADR=4096\r\nAT+WRPAKET=200\r\n" + Counting(64)},
        // The checksum comes late enough that the tool surely waits for it.
        {"Upload FILES, waiting for a checksum",
         [this] { UploadFILES(X); },
         afterPacket(0),
         TAt::Wait,
         {"Uploading FILES ...", "Uploading <a> ...", "Cancelled by operator."},
         "",
         200},
        {"Detect Device",
         [this] { EXPECT_FALSE(DetectDeviceCommand(X, nullptr)); },
         command,
         TAt::Report,
         {"Detected: Cancelled by operator."},
         ""},
        {"System Time, reading the clock",
         [this] { EXPECT_FALSE(ReadDeviceClock(X)); },
         command,
         TAt::Report,
         {"Cancelled by operator."},
         ""},
        {"System Time, setting the clock",
         [this] { EXPECT_FALSE(SetDeviceClock(X, TClock{})); },
         command,
         TAt::Report,
         {"Cancelled by operator."},
         ""},
        {"Verify, inside an EEPROM read",
         [this] { EXPECT_FALSE(VerifyWithDevice(X).Completed); },
         Parameter("EEPROM", 1),
         TAt::Sleep,
         {"Verifying ...", "Cancelled by operator."},
         "ATI\r\nAT+RD_INT_EEP=16\r\n"},
        {"Verify, before a FLASH read",
         [this] { EXPECT_FALSE(VerifyWithDevice(X).Completed); },
         Parameter("FLASH", 2),
         TAt::Report,
         {"Verifying ...", "Verify: Intro: device , set Hello", "Cancelled by operator."},
         "ATI\r\nAT+RD_INT_EEP=16\r\nAT+RD_INT_EEP=17\r\nAT+RD_STR_AT=0\r\n"},
        {"Compare with Device, inside an EEPROM read",
         [this] {
             TDeviceSet device;
             EXPECT_FALSE(ReadDeviceSet(X, MapPath, device));
         },
         Parameter("EEPROM", 2),
         TAt::Sleep,
         {"Comparing with device ...", "Cancelled by operator."},
         "ATI\r\nAT+RD_INT_EEP=16\r\nAT+RD_INT_EEP=17\r\n"},
        {"Compare with Device, before a FLASH read",
         [this] {
             TDeviceSet device;
             EXPECT_FALSE(ReadDeviceSet(X, MapPath, device));
         },
         Parameter("FLASH", 1),
         TAt::Report,
         {"Comparing with device ...", "Cancelled by operator."},
         "ATI\r\nAT+RD_INT_EEP=16\r\nAT+RD_INT_EEP=17\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh line: a transfer cut short keeps the device waiting for its bytes.
        Restart();
        devsim::TFaults faults;
        faults.LatencyMs = c.latencyMs;
        Faults(faults);
        Session = model::TSession();
        LoadSet();
        // The device holds what the set sends for the EEPROM, so that the verify differs in the FLASH only.
        devsim::TState state = FreshState();
        state.EepromInts[16] = "5";
        state.EepromInts[17] = "6";
        Sim.SetState(state);
        Log.clear();
        Reports.clear();
        ClearReceived();
        X.FailuresLogged = 0;
        X.Cancelled = false;
        When = c.when;
        At = c.at;
        Armed = false;
        Raised = 0;

        c.run();

        std::vector<std::string> log = c.log;
        for (std::string& line : log) {
            if (line == "Reading map file: <map>")
                line = "Reading map file: " + MapPath;
            if (line == "Uploading <a> ...")
                line = "Uploading " + FileA + " ...";
            if (line.rfind("<stopped at ", 0) == 0) {
                const bool eeprom = line.find("EEPROM") != std::string::npos;
                const std::string number = line.substr(line.size() - 2, 1);
                line = std::string("The parameter set is incomplete (the read from the device ended early): "
                                   "missing are the ") +
                       (eeprom ? "EEPROM parameters" : "FLASH parameters") +
                       (number == "1" ? "" : " from number " + number + " on") +
                       (eeprom ? ", the FLASH parameters and the USER FILES entries"
                               : " and the USER FILES entries") +
                       "; read it again with Get from Device.";
            }
        }
        EXPECT_EQ(Log, log);
        EXPECT_GE(Raised, 1);
        EXPECT_TRUE(X.Cancelled);
        EXPECT_EQ(X.FailuresLogged, static_cast<int>(std::count_if(Log.begin(), Log.end(), [](auto& l) {
                      return l.find("Cancelled by operator.") != std::string::npos ||
                             l.rfind("Verify: ", 0) == 0;
                  })));
        if (!c.received.empty()) {
            EXPECT_EQ(Sim.Received(), c.received);
        }
        EXPECT_FALSE(Port.Connected());
        serial::TComPort other;
        serial::InitComPort1(other);
        other.SetPort(Sim.PortPath());
        EXPECT_NO_THROW(other.OpenLine()) << "the port is free for the next exchange";
        other.CloseLine();
    }
}

TEST_F(Cancel, WhatWasSentBeforeStaysInTheDevice) {
    LoadSet();
    When = [](const TProgress& p) { return p.Step == TProgress::TStep::File && p.Index == 2; };
    UploadALL(X);
    const devsim::TState state = Sim.State();
    EXPECT_EQ(state.EepromInts.at(16), "5");
    EXPECT_EQ(state.EepromInts.at(17), "6");
    EXPECT_EQ(state.FlashStrings.at(0), "Hello");
    EXPECT_EQ(state.FlashStrings.at(1), "Bye");
    EXPECT_EQ(state.Files.at(4096), Counting(200));
    EXPECT_EQ(state.Files.count(8192), 0u) << "the cancelled file is not complete in the device";
    EXPECT_EQ(Log.back(), "Cancelled by operator.");
    EXPECT_EQ(Log[Log.size() - 2], "Uploading " + FileB + " ...");
}

TEST_F(Cancel, ReportsFollowTheCommandWithoutChangingTheWire) {
    LoadSet();
    UploadALL(X);
    const std::string withReports = Sim.Received();
    const std::vector<TProgress> reports = Reports;
    const std::vector<std::string> log = Log;

    ClearReceived();
    Log.clear();
    Sim.SetState(FreshState());
    X.Progress = nullptr;
    UploadALL(X);
    EXPECT_EQ(Sim.Received(), withReports);
    EXPECT_EQ(Log, log);

    // The command reports, then per list its parameters in order, then per file its packets.
    std::vector<std::string> steps;
    for (const TProgress& p : reports) {
        switch (p.Step) {
        case TProgress::TStep::Command:
            steps.push_back(p.Command);
            break;
        case TProgress::TStep::Parameter:
            steps.push_back(p.List + " " + std::to_string(p.Index) + "/" + std::to_string(p.Count) + " " +
                            p.Name);
            break;
        case TProgress::TStep::File:
            steps.push_back(p.Name + " " + std::to_string(p.Index) + "/" + std::to_string(p.Count) + " " +
                            std::to_string(p.Sent) + "/" + std::to_string(p.Total) + " " +
                            std::to_string(p.Packet) + "/" + std::to_string(p.Packets));
            break;
        }
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"Uploading EEPROM ...", "EEPROM 1/2 Volume", "EEPROM 2/2 Bass",
                                               "Uploading FLASH ...", "FLASH 1/2 Intro", "FLASH 2/2 Outro",
                                               "Uploading FILES ...", "a.wav 1/2 0/200 0/4",
                                               "a.wav 1/2 64/200 1/4", "a.wav 1/2 128/200 2/4",
                                               "a.wav 1/2 192/200 3/4", "a.wav 1/2 200/200 4/4",
                                               "b.wav 2/2 0/10 0/1", "b.wav 2/2 10/10 1/1"}));
}

TEST_F(Cancel, PacketCountsTakeTheAlwaysSentPaddedPacket) {
    // A file of a multiple of 64 bytes ends with a whole packet of padding, an empty one is that packet only.
    struct Case {
        std::size_t size;
        std::vector<std::string> steps; // sent/total packet/packets
    };
    const Case cases[] = {
        {0, {"0/0 0/1", "0/0 1/1"}},
        {64, {"0/64 0/2", "64/64 1/2", "64/64 2/2"}},
        {128, {"0/128 0/3", "64/128 1/3", "128/128 2/3", "128/128 3/3"}},
        {130, {"0/130 0/3", "64/130 1/3", "128/130 2/3", "130/130 3/3"}},
    };
    for (const Case& c : cases) {
        Reports.clear();
        Log.clear();
        const std::string path = WriteFile("f.wav", Counting(c.size));
        UploadFile(X, model::TUFile{"F", "WAV", "0", "100000", "", path, "4096"});
        EXPECT_EQ(Log, std::vector<std::string>{"File [f.wav] uploaded."}) << c.size;
        std::vector<std::string> steps;
        for (const TProgress& p : Reports)
            steps.push_back(std::to_string(p.Sent) + "/" + std::to_string(p.Total) + " " +
                            std::to_string(p.Packet) + "/" + std::to_string(p.Packets));
        EXPECT_EQ(steps, c.steps) << c.size;
        EXPECT_EQ(Sim.State().Files[4096], Counting(c.size)) << c.size;
    }
}

TEST_F(Cancel, GetFromDeviceCountsTheEntriesOfItsMap) {
    EXPECT_EQ(GetFromDevice(X, MapPath), TGetResult::Loaded);
    std::vector<std::string> steps;
    for (const TProgress& p : Reports)
        steps.push_back(p.Step == TProgress::TStep::Command ? p.Command
                                                            : p.List + " " + std::to_string(p.Index) + "/" +
                                                                  std::to_string(p.Count) + " " + p.Name);
    EXPECT_EQ(steps, (std::vector<std::string>{"Get from Device ...", "EEPROM 1/2 Volume", "EEPROM 2/2 Bass",
                                               "FLASH 1/2 Intro", "FLASH 2/2 Outro"}));
}

} // namespace
} // namespace protocol::test
