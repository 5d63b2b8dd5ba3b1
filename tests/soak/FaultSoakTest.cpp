// The fault soak: randomized exchanges of every protocol command against the simulated device with every
// fault switch, the real port over a pseudo-terminal. After each exchange: nothing escaped, the waits stayed
// within their bounds, the log holds the failure texts the fault must give (or, where a fault makes the
// answers unpredictable, only texts of the known failure vocabulary), the port is closed (the next exclusive
// open succeeds; the one documented exception is a Get from Device whose identity query failed), and the
// session and the files on disk are as they must be.
//
// Time: the line reads' 20 ms polling steps are shortened to 5 ms of real waiting (they still count 20 ms
// towards the 2000 ms bound), so that a silent device costs about 0.5 s instead of 2 s; the 50 ms steps and
// pauses, which carry the first-answer limits of 50 and 100 ms, stay real. Every wait wakes up early on
// input.
//
// VANTREL_SOAK_EXCHANGES (per shard, default 50) and VANTREL_SOAK_SEED (default 20261224) make bigger or
// other runs; each shard prints its figures.

#include "TestFolder.h"
#include "devsim/SimDevice.h"
#include "model/Image.h"
#include "protocol/PortWait.h"
#include "protocol/Protocol.h"
#include "serial/CPort.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifndef VANTREL_SOURCE_DIR
#error "VANTREL_SOURCE_DIR must name the source tree"
#endif

namespace {

namespace fs = std::filesystem;

const char* const kDCE = "Device communication error!";

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

long EnvOr(const char* name, long def) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtol(v, nullptr, 10) : def;
}

enum TCommand {
    cDetect,
    cGetFromDevice,
    cReadClock,
    cSetClock,
    cUploadEeprom,
    cUploadFlash,
    cUploadFiles,
    cUploadAll,
    cUploadFile,
    cReadEepParam,
    cReadFlsParam,
    kCommands
};
const char* const kCommandNames[] = {"DetectDevice", "GetFromDevice", "ReadDeviceClock", "SetDeviceClock",
                                     "UploadEEPROM", "UploadFLASH",   "UploadFILES",     "UploadALL",
                                     "UploadFile",   "ReadEEPParam",  "ReadFLSParam"};

enum TFaultKind {
    fNone,
    fSilent,
    fOtherIdentity,
    fShortAnswer,
    fSlowStart, // first byte 10 ms late: within every limit
    fTooLate,   // first byte held back until the device restarts after the exchange: beyond every limit
    fSlowBytes, // 3 ms between bytes
    fBadChecksum,
    fNoEcho,
    fHangUp,
    fGarbage,     // bytes without a line end before every answer
    fGarbageLine, // a whole extra line before every answer: the answers shift
    kFaultKinds
};
const char* const kFaultNames[] = {"none",       "silent",   "other identity", "short answer",
                                   "slow start", "too late", "slow bytes",     "bad checksum",
                                   "no echo",    "hang-up",  "garbage",        "garbage line"};

const char* const kPrefixes[] = {
    "ATI",        "AT+RD_EEP=",     "AT+RD_INT_EEP=", "AT+RD_STR_AT=", "AT+TIME?",   "AT+TIME=",
    "AT+WR_EEP=", "AT+WR_INT_EEP=", "AT+WR_STR_AT=",  "AT+ADR=",       "AT+WRPAKET="};

struct TCase {
    TCommand Command;
    TFaultKind Kind;
    devsim::TFaults Faults;
    std::string Prefix; // short answer / hang-up: the command it applies to
    int Param = 0;      // ReadEEPParam / ReadFLSParam: the entry
};

// What an exchange must end with.
struct TExpect {
    bool Strict = true;                // false: only failure texts of the known vocabulary
    std::vector<std::string> Failures; // strict: the failure lines in order ("...*" matches a prefix)
    bool MayStayOpen = false;          // the documented open port after a failed identity query
};

bool Matches(const std::string& line, const std::string& pattern) {
    if (!pattern.empty() && pattern.back() == '*')
        return line.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    return line == pattern;
}

bool IsPortError(const std::string& line) {
    for (int n : {1, 2, 3, 5, 7, 8, 9, 10}) {
        const std::string text = std::string(serial::ComErrorText(n)) + " (win error code: ";
        if (line.compare(0, text.size(), text) == 0)
            return true;
    }
    return false;
}

// The failure texts this system can log for a device or line fault.
bool IsKnownFailure(const std::string& line) {
    const std::string incompatible = ". Incompatible MAP file!";
    auto endsIncompatible = [&] {
        return line.size() >= incompatible.size() &&
               line.compare(line.size() - incompatible.size(), incompatible.size(), incompatible) == 0;
    };
    if (line == kDCE || line == "Communication error!" || line == "Error" || line == "Value out of range!")
        return true;
    if ((Matches(line, "Connexted device: *") || Matches(line, "Connected device: *")) && endsIncompatible())
        return true;
    if (Matches(line, "Packet [*") && line.find("] checksum error:") != std::string::npos)
        return true;
    if (Matches(line, "Detected: *"))
        return IsKnownFailure(line.substr(10));
    if (Matches(line, "'*") && line.find("' is not a valid integer value") != std::string::npos)
        return true;
    return IsPortError(line);
}

// The prefixes of the commands that an exchange sends.
std::vector<std::string> Sends(const TCase& c, const model::TSession& s) {
    switch (c.Command) {
    case cDetect:
        return {"ATI"};
    case cGetFromDevice:
        return {"ATI", "AT+RD_EEP=", "AT+RD_INT_EEP=", "AT+RD_STR_AT="};
    case cReadClock:
        return {"ATI", "AT+TIME?"};
    case cSetClock:
        return {"ATI", "AT+TIME="};
    case cUploadEeprom:
        return {"ATI", "AT+WR_EEP=", "AT+WR_INT_EEP="};
    case cUploadFlash:
        return {"ATI", "AT+WR_STR_AT="};
    case cUploadFiles:
        return {"ATI", "AT+ADR=", "AT+WRPAKET="};
    case cUploadAll:
        return {"ATI", "AT+WR_EEP=", "AT+WR_INT_EEP=", "AT+WR_STR_AT=", "AT+ADR=", "AT+WRPAKET="};
    case cUploadFile:
        return {"AT+ADR=", "AT+WRPAKET="};
    case cReadEepParam:
        return {s.Eeprom[static_cast<std::size_t>(c.Param)].TypeCode == "i" ? "AT+RD_INT_EEP="
                                                                            : "AT+RD_EEP="};
    case cReadFlsParam:
        return {"AT+RD_STR_AT="};
    default:
        return {};
    }
}

// The map has Volume (i), Language (b) and Greeting (c) in the EEPROM section, two FLASH strings and one user
// file of kFileBytes bytes: two full packets and a part.
constexpr int kFileBytes = 150;
// Longer than the watchdog allows an exchange: the device is restarted before it would answer.
constexpr int kHeldAnswerMs = 10 * 60 * 1000;

TExpect Predict(const TCase& c, const model::TSession& s) {
    TExpect e;
    const std::vector<std::string> sent = Sends(c, s);
    auto uses = [&](const std::string& p) {
        for (const auto& x : sent)
            if (x == p)
                return true;
        return false;
    };
    // One failure line per sub-command of Upload ALL that meets the fault.
    auto perUpload = [&](const std::string& line, bool eeprom, bool flash, bool files) {
        if (eeprom)
            e.Failures.push_back(line);
        if (flash)
            e.Failures.push_back(line);
        if (files)
            e.Failures.push_back(line);
    };
    auto failsAll = [&](const std::string& line) {
        switch (c.Command) {
        case cDetect:
            e.Failures = {"Detected: " + line};
            break;
        case cGetFromDevice:
            e.Failures = {line};
            e.MayStayOpen = true;
            break;
        case cUploadAll:
            perUpload(line, true, true, true);
            break;
        case cReadEepParam:
            e.Failures = {"Error"};
            break;
        default:
            e.Failures = {line};
        }
    };
    switch (c.Kind) {
    case fNone:
    case fSlowStart:
    case fSlowBytes:
    case fGarbage:
        break;
    case fSilent:
    case fTooLate:
        failsAll(kDCE);
        break;
    case fOtherIdentity: {
        const std::string id = c.Faults.Identity;
        if (c.Command == cGetFromDevice)
            e.Failures = {"Connected device: " + id + ". Incompatible MAP file!"};
        else if (c.Command == cUploadEeprom || c.Command == cUploadFlash || c.Command == cUploadFiles)
            e.Failures = {"Connexted device: " + id + ". Incompatible MAP file!"};
        else if (c.Command == cUploadAll)
            perUpload("Connexted device: " + id + ". Incompatible MAP file!", true, true, true);
        break;
    }
    case fShortAnswer: {
        const std::string& p = c.Prefix;
        if (!uses(p))
            break;
        if (p == "ATI") {
            failsAll(kDCE);
        } else if (c.Command == cGetFromDevice) {
            if (p == "AT+RD_EEP=")
                e.Failures = {"Error", "Error"}; // Language and Greeting; the read goes on
            else if (p == "AT+RD_INT_EEP=")
                e.Failures = {"Error"}; // Volume
            else
                e.Failures = {kDCE}; // the first FLASH read ends it
        } else if (c.Command == cReadEepParam) {
            e.Failures = {"Error"};
        } else if (c.Command == cUploadAll) {
            const bool eeprom = p == "AT+WR_EEP=" || p == "AT+WR_INT_EEP=";
            perUpload(kDCE, eeprom, p == "AT+WR_STR_AT=", p == "AT+ADR=" || p == "AT+WRPAKET=");
        } else {
            e.Failures = {kDCE};
        }
        break;
    }
    case fBadChecksum:
        if ((c.Command == cUploadFiles || c.Command == cUploadAll || c.Command == cUploadFile) &&
            c.Faults.BadChecksumPacket <= kFileBytes / 64)
            e.Failures = {"Packet [" + std::to_string(c.Faults.BadChecksumPacket) + "] checksum error:*"};
        break;
    case fNoEcho:
        if (c.Command == cUploadEeprom || c.Command == cUploadAll)
            e.Failures = {kDCE};
        break;
    case fHangUp:
        if (uses(c.Prefix)) {
            e.Strict = false;
            e.MayStayOpen = c.Command == cGetFromDevice && c.Prefix == "ATI";
        }
        break;
    case fGarbageLine:
        e.Strict = false;
        e.MayStayOpen = c.Command == cGetFromDevice;
        break;
    default:
        break;
    }
    return e;
}

// The session's description, lists and page lists as one text, to see whether an exchange changed them.
std::string SessionText(const model::TSession& s) {
    std::string t = s.ImageName + "\n" + s.Device.Name + "\n" + s.Device.HW + "\n" + s.Device.SW + "\n" +
                    s.Device.Description + "\n" + s.Device.MapFile + "\n";
    auto params = [&](const std::vector<model::TParam>& list, const model::TPageList& page) {
        for (const auto& p : list)
            t += p.Name + "|" + p.Address + "|" + p.TypeCode + "|" + p.Length + "|" + p.TableMode + "|" +
                 p.Description + "|" + p.Value + "\n";
        for (std::size_t k = 0; k < page.Count(); ++k)
            t += page.Row(k).Name + "=" + page.Row(k).Text + "\n";
    };
    params(s.Eeprom, s.EepromPage);
    params(s.Flash, s.FlashPage);
    for (const auto& f : s.Files)
        t += f.Name + "|" + f.Address + "|" + f.Offset + "|" + f.MaxLen + "|" + f.Path + "\n";
    return t;
}

struct TFigures {
    int Exchanges = 0, Strict = 0, ExpectedText = 0, PortClosed = 0, LeftOpenDocumented = 0, Restarts = 0;
    std::map<std::string, int> ByFault, ByCommand;
    long VirtualMsMax = 0;
};

// An exchange that waited without a bound would hang the soak: after 120 s without a new exchange the
// watchdog names the exchange and aborts.
class TWatchdog {
public:
    TWatchdog() : Thread_([this] { Watch(); }) {}
    ~TWatchdog() {
        {
            std::lock_guard<std::mutex> lock(Mutex_);
            Done_ = true;
        }
        Cv_.notify_all();
        Thread_.join();
    }
    void Beat(long exchange) { Current_ = exchange; }

private:
    void Watch() {
        std::unique_lock<std::mutex> lock(Mutex_);
        long seen = -2;
        while (!Cv_.wait_for(lock, std::chrono::seconds(120), [this] { return Done_; })) {
            if (Current_ == seen) {
                std::fprintf(stderr, "soak: exchange %ld did not end within 120 s\n", seen);
                std::abort();
            }
            seen = Current_;
        }
    }
    std::mutex Mutex_;
    std::condition_variable Cv_;
    bool Done_ = false;
    std::atomic<long> Current_{-1};
    std::thread Thread_;
};

class FaultSoak : public ::testing::TestWithParam<int> {
protected:
    const soak::TTestFolder Folder; // first made, last removed
    std::string Dir, MapPath, ImagePath, UserFile;
    std::unique_ptr<devsim::TSimDevice> Sim;
    serial::TComPort Port;
    model::TSession Session;
    std::vector<std::string> Log;
    long VirtualMs = 0;
    protocol::TWaitInput RealWait;

    void SetUp() override {
        Dir = Folder.Path();
        fs::create_directories(Dir + "/app/Device");
        fs::create_directories(Dir + "/app/Binimg");
        MapPath = Dir + "/app/Device/unit.map";
        ImagePath = Dir + "/app/Binimg/unit.bin";
        fs::copy_file(VANTREL_SOURCE_DIR "/Device/unit.map", MapPath);
        fs::copy_file(VANTREL_SOURCE_DIR "/Binimg/unit.bin", ImagePath);
        UserFile = Dir + "/welcome.wav";
        std::string bytes(kFileBytes, '\0');
        for (int k = 0; k < kFileBytes; ++k)
            bytes[static_cast<std::size_t>(k)] = static_cast<char>((k * 37 + 11) & 0xFF);
        std::ofstream(UserFile, std::ios::binary).write(bytes.data(), kFileBytes);
        Session.SetAppDir(Dir + "/app");
        LoadSession();

        Sim = std::make_unique<devsim::TSimDevice>(devsim::StateFromMap(MapPath, ImagePath));
        Sim->Start();
        serial::InitComPort1(Port);
        Port.SetPort(Sim->PortPath());
        RealWait = protocol::PortInputWait(Port);
    }

    void TearDown() override {
        Port.CloseLine();
        Sim.reset();
    }

    void LoadSession() {
        std::vector<std::string> log;
        ASSERT_EQ(model::ReadImage(Session, ImagePath, [&](const std::string& l) { log.push_back(l); }),
                  model::TReadResult::Loaded);
        Session.Files[0].Path = UserFile;
        Session.FilesPage.SetRowText(0, UserFile);
    }

    void Wait(int ms) {
        VirtualMs += ms;
        RealWait(ms <= 20 ? ms / 4 : ms);
    }

    protocol::TExchange Exchange() {
        protocol::TExchange x{Session, Port, [this](const std::string& l) { Log.push_back(l); },
                              [this](int ms) { Wait(ms); }};
        x.WaitInput = [this](int ms) { Wait(ms); };
        return x;
    }

    TCase RandomCase(std::mt19937& rng) {
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        TCase c;
        c.Command = static_cast<TCommand>(pick(kCommands));
        c.Kind = static_cast<TFaultKind>(pick(kFaultKinds));
        c.Param = c.Command == cReadEepParam ? pick(3) : pick(2);
        devsim::TFaults& f = c.Faults;
        switch (c.Kind) {
        case fSilent:
            f.Silent = true;
            break;
        case fOtherIdentity:
            f.Identity = "Model B";
            break;
        case fShortAnswer:
            c.Prefix = kPrefixes[pick(11)];
            f.ShortCommand = c.Prefix;
            break;
        case fSlowStart:
            f.FirstByteDelayMs = 10;
            break;
        case fTooLate:
            // The device's delay runs in real time and the line reads count shortened steps, which a busy
            // machine stretches without bound: any fixed delay would fall inside the counted bound sooner or
            // later. An answer that waits for the device's restart is late whatever the load.
            f.FirstByteDelayMs = kHeldAnswerMs;
            break;
        case fSlowBytes:
            f.InterByteDelayMs = 3;
            break;
        case fBadChecksum:
            f.BadChecksumPacket = 1 + pick(3);
            break;
        case fNoEcho:
            f.NoEcho = true;
            break;
        case fHangUp: {
            // In the middle of a packet transfer most of the time, else inside other commands.
            const char* where[] = {"AT+WRPAKET=", "AT+WRPAKET=", "ATI", "AT+WR_EEP=", "AT+RD_STR_AT="};
            c.Prefix = where[pick(5)];
            f.HangUpCommand = c.Prefix;
            f.HangUpAfterBytes = c.Prefix == std::string("AT+WRPAKET=") ? 16 + pick(190)
                                 : c.Prefix == std::string("ATI")       ? 1 + pick(5)
                                                                        : 1 + pick(14);
            break;
        }
        case fGarbage:
            f.Garbage = pick(2) ? std::string("#") : std::string("\xff\x01", 2);
            break;
        case fGarbageLine:
            f.Garbage = "noise\r\n";
            break;
        default:
            break;
        }
        return c;
    }

    // Runs the command; returns the failure lines it logged (a raised failure counts as one).
    std::vector<std::string> Run(const TCase& c, protocol::TExchange& x) {
        std::vector<std::string> thrown;
        switch (c.Command) {
        case cDetect:
            protocol::DetectDeviceCommand(x, nullptr);
            break;
        case cGetFromDevice:
            protocol::GetFromDevice(x, MapPath);
            break;
        case cReadClock:
            protocol::ReadDeviceClock(x);
            break;
        case cSetClock:
            protocol::SetDeviceClock(x, protocol::TClock{2026, 12, 24, 4, 30});
            break;
        case cUploadEeprom:
            protocol::UploadEEPROM(x);
            break;
        case cUploadFlash:
            protocol::UploadFLASH(x);
            break;
        case cUploadFiles:
            protocol::UploadFILES(x);
            break;
        case cUploadAll:
            protocol::UploadALL(x);
            break;
        case cUploadFile:
            protocol::UploadFile(x, Session.Files[0]);
            break;
        case cReadEepParam:
            protocol::ReadEEPParam(x, Session.Eeprom[static_cast<std::size_t>(c.Param)]);
            break;
        case cReadFlsParam:
            try {
                protocol::ReadFLSParam(x, Session.Flash[static_cast<std::size_t>(c.Param)]);
            } catch (const std::runtime_error& e) {
                thrown.push_back(e.what());
            }
            break;
        default:
            break;
        }
        return thrown;
    }
};

// The failure lines of a log: those in the known vocabulary, and any line no success path writes.
std::vector<std::string> FailureLines(const std::vector<std::string>& log) {
    std::vector<std::string> out;
    for (const auto& l : log)
        if (IsKnownFailure(l))
            out.push_back(l);
    return out;
}

TEST_P(FaultSoak, EveryCommandUnderEveryFault) {
    const long perShard = EnvOr("VANTREL_SOAK_EXCHANGES", 50);
    const unsigned seed = static_cast<unsigned>(EnvOr("VANTREL_SOAK_SEED", 20261224)) + 7919u * GetParam();
    std::mt19937 rng(seed);
    TFigures fig;
    const std::string mapBytes = ReadBytes(MapPath), imageBytes = ReadBytes(ImagePath),
                      fileBytes = ReadBytes(UserFile);

    TWatchdog watchdog;

    std::string previous = "nothing";
    for (long n = 0; n < perShard; ++n) {
        const TCase c = RandomCase(rng);
        const std::string what = std::string(kCommandNames[c.Command]) + " / " + kFaultNames[c.Kind] +
                                 (c.Prefix.empty() ? "" : " (" + c.Prefix + ")") + " #" + std::to_string(n);
        SCOPED_TRACE(what + ", after " + previous);
        watchdog.Beat(n);
        const TExpect expect = Predict(c, Session);
        const std::string before = SessionText(Session);
        Log.clear();
        VirtualMs = 0;
        Sim->SetFaults(c.Faults);
        protocol::TExchange x = Exchange();

        std::vector<std::string> failures;
        ASSERT_NO_THROW(failures = Run(c, x)) << "an exception escaped the command";
        for (const auto& f : FailureLines(Log))
            failures.push_back(f);
        fig.VirtualMsMax = std::max(fig.VirtualMsMax, VirtualMs);
        // Each wait is bounded: even the longest command (Upload ALL, three identity queries and every
        // entry) under a fault stays far below this many milliseconds of counted waiting.
        EXPECT_LT(VirtualMs, 60000) << "waited " << VirtualMs << " ms";

        // The log: the expected failure lines, or only known ones.
        bool textOk = true;
        if (expect.Strict) {
            textOk = failures.size() == expect.Failures.size();
            for (std::size_t k = 0; textOk && k < failures.size(); ++k)
                textOk = Matches(failures[k], expect.Failures[k]);
            EXPECT_TRUE(textOk) << "failure lines: " << ::testing::PrintToString(failures)
                                << ", expected: " << ::testing::PrintToString(expect.Failures)
                                << ", log: " << ::testing::PrintToString(Log);
            if (c.Command != cReadEepParam && c.Command != cReadFlsParam) {
                EXPECT_EQ(x.FailuresLogged, static_cast<int>(expect.Failures.size()))
                    << ::testing::PrintToString(Log);
            }
            ++fig.Strict;
        } else {
            for (const auto& l : Log) {
                const bool success =
                    Matches(l, "Uploading *") || Matches(l, "Detected: *") || Matches(l, "Device: *") ||
                    Matches(l, "New [SysTime]: *") || Matches(l, "File [*") || l == "EEPROM uploaded." ||
                    l == "FLASH uploaded." || Matches(l, "Creating new file*") ||
                    Matches(l, "Reading map file: *") || Matches(l, "The parameter set is incomplete *") ||
                    l.find(" parameters created...") != std::string::npos;
                if (!success && !IsKnownFailure(l)) {
                    textOk = false;
                    ADD_FAILURE() << "an unknown log line: " << l;
                }
            }
        }
        fig.ExpectedText += textOk;

        // The port: closed, and free for the next exclusive open.
        bool closed = !Port.Connected();
        if (!closed && expect.MayStayOpen && !failures.empty()) {
            ++fig.LeftOpenDocumented;
            Port.CloseLine();
            closed = true;
        }
        EXPECT_FALSE(Port.Connected()) << "the port was left open";
        // (The device that holds its answer back takes no more bytes: the observer would wait out its bound.)
        const bool hungUp = c.Kind != fTooLate && Sim->HungUp();
        if (!hungUp) {
            serial::TComPort other;
            serial::InitComPort1(other);
            other.SetPort(Sim->PortPath());
            bool reopened = false;
            try {
                other.OpenLine();
                reopened = other.Connected();
                other.CloseLine();
            } catch (const std::exception& e) {
                ADD_FAILURE() << "the next exclusive open failed: " << e.what();
            }
            closed = closed && reopened;
        }
        fig.PortClosed += closed;

        // The session and the files.
        if (c.Command == cGetFromDevice) {
            EXPECT_EQ(Session.ImageName, "new");
            EXPECT_EQ(Session.Eeprom.size(),
                      Session.EepromPage.Count() + (Session.Eeprom.size() > Session.EepromPage.Count()));
            EXPECT_LE(Session.Flash.size(), Session.FlashPage.Count() + 1);
            LoadSession();
        } else {
            Session.ConnectedDevice.clear();
            EXPECT_EQ(SessionText(Session), before) << "the command changed the session";
        }
        EXPECT_EQ(ReadBytes(MapPath), mapBytes);
        EXPECT_EQ(ReadBytes(ImagePath), imageBytes);
        EXPECT_EQ(ReadBytes(UserFile), fileBytes);

        // A device that hung up, holds an answer back or may be inside an abandoned transfer starts afresh
        // for the next exchange.
        Sim->SetFaults({});
        if (hungUp || !failures.empty() || !expect.Strict || c.Kind == fTooLate) {
            Sim->Stop();
            Sim->Start();
            Port.SetPort(Sim->PortPath());
            ++fig.Restarts;
        }
        ++fig.Exchanges;
        previous = what;
        ++fig.ByFault[kFaultNames[c.Kind]];
        ++fig.ByCommand[kCommandNames[c.Command]];
        if (::testing::Test::HasFatalFailure())
            break;
    }
    std::string faults, commands;
    for (const auto& [k, v] : fig.ByFault)
        faults += " " + k + "=" + std::to_string(v);
    for (const auto& [k, v] : fig.ByCommand)
        commands += " " + k + "=" + std::to_string(v);
    std::printf(
        "soak shard %d seed %u: %d exchanges (%d strictly predicted), %d with the expected log, %d with "
        "the port closed and free (%d left open as documented, then closed), %d device restarts, longest "
        "counted wait %ld ms\n  faults:%s\n  commands:%s\n",
        GetParam(), seed, fig.Exchanges, fig.Strict, fig.ExpectedText, fig.PortClosed, fig.LeftOpenDocumented,
        fig.Restarts, fig.VirtualMsMax, faults.c_str(), commands.c_str());
    RecordProperty("exchanges", fig.Exchanges);
    RecordProperty("expected_log", fig.ExpectedText);
    RecordProperty("port_closed", fig.PortClosed);
}

INSTANTIATE_TEST_SUITE_P(Shards, FaultSoak, ::testing::Range(0, 6));

} // namespace
