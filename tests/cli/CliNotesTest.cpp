// Map notes through the built vantrel-cli against the simulated device: what the notes keep on the unit is
// never sent by upload, batch or --changed; --set, a plan column and --overwrite-kept write it; diff tells
// kept rows apart; without a notes file the bytes on the wire are as they always were.

#include "CliProcess.h"
#include "cli/CliJson.h"
#include "devsim/SimDevice.h"
#include "model/AppFolders.h"
#include "model/Image.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using clitest::ReadFile;
using clitest::RunCli;
using clitest::TAppDir;
using clitest::WriteFile;
using Lines = std::vector<std::string>;

constexpr long kVolume = 16, kSerial = 48, kStation = 108, kBanner = 16, kSite = 20;

std::string CrLf(const Lines& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\r\n";
    return text;
}

// The unit's own values, as a second unit holds them before it is programmed.
devsim::TState SecondUnit() {
    devsim::TState state;
    state.Identity = "Unit K";
    for (int k = 0; k < 4; ++k)
        state.EepromBytes[kSerial + k] = static_cast<unsigned char>("ZZ99"[k]);
    state.EepromInts[kStation] = "77";
    state.FlashStrings[kSite] = "Old site";
    return state;
}

std::string Serial(const devsim::TState& state) {
    std::string text;
    for (int k = 0; k < 4; ++k) {
        const auto it = state.EepromBytes.find(kSerial + k);
        text.push_back(it == state.EepromBytes.end() ? '?' : static_cast<char>(it->second));
    }
    return text;
}

// What was sent, the bytes of the trace's ">" lines one after the other (bursts may be cut anywhere).
std::string SentBytes(const fs::path& trace) {
    std::istringstream in(ReadFile(trace));
    std::string line, sent;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string time, direction, byte;
        if (!(fields >> time >> direction) || direction != ">")
            continue;
        while (fields >> byte && byte != "|")
            sent.push_back(static_cast<char>(std::stoi(byte, nullptr, 16)));
    }
    return sent;
}

class CliNotes : public ::testing::Test {
protected:
    TAppDir App;
    fs::path Map = App.Device("k.map"), Notes = App.Device("k.notes"), Image = App.Binimg("k.bin");

    void SetUp() override {
        WriteFile(Map,
                  CrLf({"TEQ DEVICE MAP FILE", "Unit K", "1", "1", "Kept values", "<EEPROM>",
                        "Volume|16|i|31||Volume", "SerialNo|48|c|4||Serial number",
                        "DeviceId|108|i|999||Station number", "</EEPROM>", "<FLASH>", "Banner|16|s|0||Banner",
                        "SiteName|20|s|0||Site", "</FLASH>", "<FILES>", "</FILES>"}));
        WriteFile(Image, CrLf({"TEQ DEVICE IMAGE FILE", "k.map", "18", "AB12", "14", "Hello", "Lindenstr"}));
    }
    void KeepThree() {
        WriteFile(Notes,
                  "[SerialNo]\nKeep=yes\n[DeviceId]\nKeep=yes\nMin=1\nMax=999\n[SiteName]\nKeep=yes\n");
    }
    Lines ReadLog() const {
        return {"Loading file " + Image.string() + "...", "Reading map file: " + Map.string(),
                "3 EEPROM parameters loaded...", "2 FLASH parameters loaded...",
                "0 USER FILES parameters loaded..."};
    }
    std::vector<std::string> Args(std::vector<std::string> more, const devsim::TSimDevice& dev) const {
        std::vector<std::string> args{"--app-dir", App.Path().string(), "--port", dev.PortPath()};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
};

TEST_F(CliNotes, KeptValuesStayOnTheUnitUnlessGivenForIt) {
    struct TCase {
        const char* What;
        bool Notes;
        std::vector<std::string> Options;
        Lines Eeprom, Flash; // the log of each upload after the image read
        std::string Serial, Station, Site;
    };
    const TCase cases[] = {
        {"without notes every value goes out",
         false,
         {},
         {"Uploading EEPROM ...", "EEPROM uploaded."},
         {"Uploading FLASH ...", "FLASH uploaded."},
         "AB12",
         "14",
         "Lindenstr"},
        {"kept values are not sent",
         true,
         {},
         {"Uploading EEPROM ...", "Kept on the unit: SerialNo, DeviceId.", "EEPROM uploaded."},
         {"Uploading FLASH ...", "Kept on the unit: SiteName.", "FLASH uploaded."},
         "ZZ99",
         "77",
         "Old site"},
        {"--overwrite-kept sends them",
         true,
         {"--overwrite-kept"},
         {"Uploading EEPROM ...", "EEPROM uploaded."},
         {"Uploading FLASH ...", "FLASH uploaded."},
         "AB12",
         "14",
         "Lindenstr"},
        {"--set gives the unit its own value",
         true,
         {"--set", "serialno=CD34", "--set", "SiteName=New site"},
         {"Uploading EEPROM ...", "Kept on the unit: DeviceId.", "EEPROM uploaded."},
         {"Uploading FLASH ...", "FLASH uploaded."},
         "CD34",
         "77",
         "New site"},
    };
    for (const TCase& c : cases) {
        fs::remove(Notes);
        if (c.Notes)
            KeepThree();
        devsim::TSimDevice dev(SecondUnit());
        dev.Start();
        for (const char* what : {"eeprom", "flash"}) {
            std::vector<std::string> args{"upload", what, Image.string()};
            args.insert(args.end(), c.Options.begin(), c.Options.end());
            auto r = RunCli(Args(args, dev));
            ASSERT_EQ(r.Status, 0) << c.What << r.Err;
            Lines expected = ReadLog();
            if (c.Notes)
                expected.push_back("Reading notes file: " + Notes.string());
            const Lines& tail = what == std::string("eeprom") ? c.Eeprom : c.Flash;
            expected.insert(expected.end(), tail.begin(), tail.end());
            EXPECT_EQ(r.OutLines(), expected) << c.What;
        }
        const devsim::TState state = dev.State();
        EXPECT_EQ(Serial(state), c.Serial) << c.What;
        EXPECT_EQ(state.EepromInts.at(kStation), c.Station) << c.What;
        EXPECT_EQ(state.FlashStrings.at(kSite), c.Site) << c.What;
        EXPECT_EQ(state.EepromInts.at(kVolume), "18") << c.What;
        EXPECT_EQ(state.FlashStrings.at(kBanner), "Hello") << c.What;
    }
}

// Notes that keep nothing change no byte on the wire; with kept values only their commands are missing.
TEST_F(CliNotes, TheWireIsAsBeforeWithoutKeptValues) {
    const auto sent = [&](const std::string& notes, const std::string& name) {
        fs::remove(Notes);
        if (!notes.empty())
            WriteFile(Notes, notes);
        devsim::TSimDevice dev(SecondUnit());
        dev.Start();
        const fs::path trace = App.Path() / name;
        auto r = RunCli(Args({"--trace", trace.string(), "upload", "all", Image.string()}, dev));
        EXPECT_EQ(r.Status, 0) << r.Err;
        return SentBytes(trace);
    };
    const std::string plain = sent("", "plain.trace");
    ASSERT_NE(plain.find("AT+WR_EEP=48,4\r\n"), std::string::npos);
    EXPECT_EQ(
        sent("[SerialNo]\nKeep=no\nHelp=On the label\n[Volume]\nMin=0\nMax=31\nUnit=dB\n", "help.trace"),
        plain);
    const std::string kept = sent("[SerialNo]\nKeep=yes\n[SiteName]\nKeep=yes\n", "kept.trace");
    std::string expected = plain;
    for (const std::string& command :
         {std::string("AT+WR_EEP=48,4\r\nAB12"), std::string("AT+WR_STR_AT=20,Lindenstr\r\n")})
        expected.erase(expected.find(command), command.size());
    EXPECT_EQ(kept, expected);
}

TEST_F(CliNotes, ChangedNeverSendsKeptValuesAndARangeIsHeldWhereTyped) {
    KeepThree();
    devsim::TState state = SecondUnit();
    state.EepromInts[kVolume] = "18";
    state.FlashStrings[kBanner] = "Hello";
    devsim::TSimDevice dev(state);
    dev.Start();
    auto changed = RunCli(Args({"upload", "all", Image.string(), "--changed"}, dev));
    EXPECT_EQ(changed.Status, 0) << changed.Err;
    Lines out = changed.OutLines();
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(Lines(out.end() - 2, out.end()),
              (Lines{"Skipped 2 unchanged parameters.", "Nothing to upload."}));

    // The verify after an upload reads back what was sent: the unit's own values are no difference.
    auto verified = RunCli(Args({"upload", "eeprom", Image.string(), "--verify"}, dev));
    EXPECT_EQ(verified.Status, 0) << verified.Out << verified.Err;
    ASSERT_FALSE(verified.OutLines().empty());
    EXPECT_EQ(verified.OutLines().back(), "Verify: 1 parameters match, 0 differ.");

    auto refused = RunCli(Args({"--set", "DeviceId=1000", "upload", "all", Image.string()}, dev));
    EXPECT_NE(refused.Status, 0);
    EXPECT_NE(refused.Err.find("DeviceId takes 1 to 999, got 1000"), std::string::npos) << refused.Err;
    EXPECT_EQ(dev.State().EepromInts.at(kStation), "77");
    EXPECT_EQ(Serial(dev.State()), "ZZ99");
}

TEST_F(CliNotes, DiffTellsKeptRowsApart) {
    KeepThree();
    devsim::TState state = SecondUnit();
    state.EepromInts[kVolume] = "18";
    state.FlashStrings[kBanner] = "Hello";
    devsim::TSimDevice dev(state);
    dev.Start();
    auto text = RunCli(Args({"diff", Image.string(), "device"}, dev));
    EXPECT_EQ(text.Status, 0) << text.Err; // only kept values differ: the unit is as the image wants it
    EXPECT_EQ(text.OutLines(),
              (Lines{"EEPROM SerialNo: kept, A AB12, B ZZ99", "EEPROM DeviceId: kept, A 14, B 77",
                     "FLASH SiteName: kept, A Lindenstr, B Old site", "0 differ, 2 equal, 3 kept"}));

    auto json = RunCli(Args({"diff", Image.string(), "device", "--json"}, dev));
    EXPECT_EQ(json.Status, 0) << json.Err;
    const auto doc = nlohmann::json::parse(json.Out);
    std::vector<std::string> statuses;
    for (const auto& row : doc["rows"])
        statuses.push_back(row["name"].get<std::string>() + " " + row["status"].get<std::string>());
    EXPECT_EQ(statuses,
              (Lines{"Volume equal", "SerialNo kept", "DeviceId kept", "Banner equal", "SiteName kept"}));
    EXPECT_EQ(doc["counts"]["kept"], 3);
    EXPECT_EQ(doc["counts"]["differs"], 0);

    fs::remove(Notes);
    auto plain = RunCli(Args({"diff", Image.string(), "device", "--json"}, dev));
    EXPECT_EQ(plain.Status, 1);
    const auto plainDoc = nlohmann::json::parse(plain.Out);
    EXPECT_FALSE(plainDoc["counts"].contains("kept"));
    EXPECT_EQ(plainDoc["rows"][1]["status"], "differs");
}

// The batch: a plan column gives each unit its serial number; the other kept values stay; --overwrite-kept
// writes them from the image.
TEST_F(CliNotes, BatchWritesAPlanColumnAndKeepsTheRest) {
    KeepThree();
    WriteFile(App.Path() / "plan.csv", "unit,SerialNo\r\nU1,SN01\r\n");
    for (const bool overwrite : {false, true}) {
        fs::remove(App.Path() / "plan.report.jsonl");
        devsim::TSimDevice dev(SecondUnit());
        dev.Start();
        std::vector<std::string> args{"batch", (App.Path() / "plan.csv").string(), "--image", Image.string()};
        if (overwrite)
            args.push_back("--overwrite-kept");
        auto r = RunCli(Args(args, dev));
        ASSERT_EQ(r.Status, 0) << r.Out << r.Err;
        const devsim::TState state = dev.State();
        EXPECT_EQ(Serial(state), "SN01");
        EXPECT_EQ(state.EepromInts.at(kStation), overwrite ? "14" : "77");
        EXPECT_EQ(state.FlashStrings.at(kSite), overwrite ? "Lindenstr" : "Old site");
        EXPECT_EQ(state.EepromInts.at(kVolume), "18");
    }

    // A scanned name given to a kept parameter is written, as a plan's column is.
    {
        devsim::TSimDevice dev(SecondUnit());
        dev.Start();
        clitest::TRunBounds bounds;
        bounds.TimeoutMs = 120000;
        bounds.Stdin = "SN42\n";
        auto r = RunCli(
            Args({"batch", "--ask-unit", "--unit-param", "SerialNo", "--image", Image.string(), "--upload",
                  "eeprom", "--next", "at-once", "--report", (App.Path() / "scan.jsonl").string()},
                 dev),
            {}, bounds);
        ASSERT_FALSE(r.TimedOut);
        EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
        EXPECT_EQ(Serial(dev.State()), "SN42");
        EXPECT_EQ(dev.State().EepromInts.at(kStation), "77");
    }

    // A plan cell outside the notes' range is refused before any unit is touched.
    WriteFile(App.Path() / "range.csv", "unit,DeviceId\r\nU1,1000\r\n");
    devsim::TSimDevice dev(SecondUnit());
    dev.Start();
    auto r = RunCli(Args({"batch", (App.Path() / "range.csv").string(), "--image", Image.string()}, dev));
    EXPECT_EQ(r.Status, 2) << r.Out << r.Err;
    EXPECT_NE(r.Err.find("DeviceId takes 1 to 999, got 1000"), std::string::npos) << r.Err;
    EXPECT_EQ(dev.State().EepromInts.at(kStation), "77");
}

// The shipped sample with the example notes beside it: a second unit keeps its serial number, station number,
// site and post code when the sample image is uploaded to it.
TEST(CliNotesSample, TheSampleImageLeavesASecondUnitItsIdentity) {
    TAppDir app;
    app.CopySample("Device", "vantrel-x2.map");
    const fs::path image = app.CopySample("Binimg", "vantrel-x2.bin");
    fs::copy_file(fs::path(VANTREL_SOURCE_DIR) / "dist/examples/vantrel-x2.notes",
                  app.Device("vantrel-x2.notes"));
    devsim::TState unit;
    unit.Identity = "Vantrel X2";
    const std::string serial = "VX2-26-09999", site = "Bahnhofstrasse 1", post = "80331";
    for (std::size_t k = 0; k < serial.size(); ++k)
        unit.EepromBytes[48 + static_cast<long>(k)] = static_cast<unsigned char>(serial[k]);
    for (std::size_t k = 0; k < site.size(); ++k)
        unit.EepromBytes[64 + static_cast<long>(k)] = static_cast<unsigned char>(site[k]);
    for (std::size_t k = 0; k < post.size(); ++k)
        unit.EepromBytes[112 + static_cast<long>(k)] = static_cast<unsigned char>(post[k]);
    unit.EepromInts[108] = "3";
    devsim::TSimDevice dev(unit);
    dev.Start();
    auto r = RunCli(
        {"--app-dir", app.Path().string(), "--port", dev.PortPath(), "upload", "eeprom", image.string()});
    ASSERT_EQ(r.Status, 0) << r.Err;
    const Lines out = r.OutLines();
    EXPECT_NE(std::find(out.begin(), out.end(), "Kept on the unit: SerialNo, SiteName, DeviceId, PostCode."),
              out.end());
    const devsim::TState after = dev.State();
    const auto bytes = [&](long address, std::size_t length) {
        std::string text;
        for (std::size_t k = 0; k < length; ++k)
            text.push_back(static_cast<char>(after.EepromBytes.at(address + static_cast<long>(k))));
        return text;
    };
    EXPECT_EQ(bytes(48, serial.size()), serial);
    EXPECT_EQ(bytes(64, site.size()), site);
    EXPECT_EQ(bytes(112, post.size()), post);
    EXPECT_EQ(after.EepromInts.at(108), "3");
    EXPECT_EQ(after.EepromInts.at(16), "18"); // the product's settings went out
    EXPECT_EQ(bytes(32, 10), "Willkommen");
}

} // namespace

namespace {

TEST_F(CliNotes, SaveBlankKeptEmptiesExactlyTheKeptLines) {
    const fs::path out = App.Binimg("template.bin");
    auto refused =
        RunCli({"--app-dir", App.Path().string(), "save", Image.string(), out.string(), "--blank-kept"});
    EXPECT_EQ(refused.Status, 1);
    EXPECT_EQ(refused.Err, "--blank-kept: no value of the set is kept by the map's notes (" + Notes.string() +
                               "); nothing was written\n");
    EXPECT_FALSE(fs::exists(out));

    KeepThree();
    auto r = RunCli({"--app-dir", App.Path().string(), "save", Image.string(), out.string(), "--blank-kept"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(ReadFile(out), CrLf({"TEQ DEVICE IMAGE FILE", "k.map", "18", "", "", "Hello", ""}));
    EXPECT_EQ(ReadFile(Image),
              CrLf({"TEQ DEVICE IMAGE FILE", "k.map", "18", "AB12", "14", "Hello", "Lindenstr"}));
}

TEST_F(CliNotes, ShowPutsTheNotesInItsDocument) {
    auto plain = RunCli({"--app-dir", App.Path().string(), "show", Image.string()});
    ASSERT_EQ(plain.Status, 0) << plain.Err;
    EXPECT_FALSE(nlohmann::json::parse(plain.Out).contains("notes"));

    WriteFile(Notes, "[SerialNo]\nKeep=yes\nHelp=On the label\n[DeviceId]\nMin=1\nMax=999\nDefault=1\n"
                     "RenamedFrom=StationNo, Station\n[SiteName]\nUnit=text\n");
    auto r = RunCli({"--app-dir", App.Path().string(), "show", Image.string()});
    ASSERT_EQ(r.Status, 0) << r.Err;
    const auto notes = nlohmann::json::parse(r.Out).at("notes");
    EXPECT_EQ(notes["file"], Notes.string());
    EXPECT_EQ(notes["eeprom"], nlohmann::json::parse(R"([
        {"name": "SerialNo", "index": 1, "keep": true, "default": null, "min": null, "max": null, "unit": "",
         "help": "On the label", "renamedFrom": []},
        {"name": "DeviceId", "index": 2, "keep": false, "default": "1", "min": 1, "max": 999, "unit": "",
         "help": "", "renamedFrom": ["StationNo", "Station"]}])"));
    EXPECT_EQ(notes["flash"].size(), 1u);
    EXPECT_EQ(notes["flash"][0]["unit"], "text");
    EXPECT_EQ(notes["files"], nlohmann::json::array());

    // The streamed document is the library's layout, the notes included.
    model::TSession session;
    model::ApplyAppFolders(session, model::PortableFolders(App.Path().string()));
    ASSERT_EQ(model::ReadImage(session, Image.string(), [](const std::string&) {}),
              model::TReadResult::Loaded);
    ASSERT_TRUE(session.Notes);
    std::ostringstream streamed;
    cli::WriteSessionJson(streamed, session);
    EXPECT_EQ(nlohmann::ordered_json::parse(streamed.str()).dump(2), streamed.str());
    EXPECT_EQ(nlohmann::json::parse(streamed.str()).at("notes"), notes);
}

} // namespace
