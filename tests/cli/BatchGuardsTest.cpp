// vantrel-cli batch against what goes wrong on a line: one jig under two names, two runs on one report, plans
// and reports that are no files of the operator's, a report aimed at the run's own files, a rerun with other
// values, a report that cannot be written, plans in a code page, control bytes in cells, and settings that
// cannot be loaded. Every case checks the exit status, the message, what the devices got, and that no other
// file changed.

#include "BatchFixture.h"
#include "CliProcess.h"
#include "cli/BatchArgs.h"
#include "devsim/SimDevice.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using clitest::ReadFile;
using clitest::RunCli;
using clitest::TRunBounds;
using clitest::WriteFile;
using json = nlohmann::json;
using namespace batchtest;

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

// Every regular file below `dir` with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file() && !entry.is_symlink() && fs::file_size(entry.path()) < (1u << 20))
            files[entry.path().string()] = ReadFile(entry.path());
    return files;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TRunBounds Bounded() {
    TRunBounds bounds;
    bounds.TimeoutMs = 60000;
    return bounds;
}

TEST(CliBatchGuards, OneJigUnderTwoNamesIsRefusedBeforeAnyUnit) {
    TBatchFolder f;
    devsim::TSimDevice dev(UnitState());
    dev.Start();
    const fs::path link = f.App.Path() / "jig1";
    fs::create_symlink(dev.PortPath(), link);
    const fs::path linkToLink = f.App.Path() / "jig1-again";
    fs::create_symlink(link, linkToLink);
    const fs::path plan = f.CountingPlan(2);
    const auto before = Snapshot(f.App.Path());
    for (const auto& [first, second] :
         std::vector<std::pair<std::string, std::string>>{{link.string(), dev.PortPath()},
                                                          {dev.PortPath(), linkToLink.string()},
                                                          {link.string(), linkToLink.string()}}) {
        auto r = RunCli(
            f.Args(plan, {"--upload", "eeprom", "--next", "at-once", "--port", first, "--port", second}));
        EXPECT_EQ(r.Status, 2) << r.Err;
        EXPECT_NE(r.Err.find("vantrel-cli: --port " + first + " and --port " + second +
                             " are the same device (" + fs::canonical(dev.PortPath()).string() +
                             "): one worker per jig; no unit was touched\n"),
                  std::string::npos)
            << r.Err;
        EXPECT_EQ(r.Out, "");
    }
    EXPECT_EQ(dev.Received(), "");
    EXPECT_EQ(Snapshot(f.App.Path()), before);
}

TEST(CliBatchGuards, TwoRunsOnOneReportProgramEachUnitOnce) {
    TBatchFolder f;
    devsim::TSimDevice dev1(UnitState()), dev2(UnitState());
    dev1.Start();
    dev2.Start();
    const int units = 4;
    const fs::path plan = f.CountingPlan(units);
    {
        TChild one(f.Args(plan, {"--upload", "eeprom", "--next", "at-once", "--port", dev1.PortPath()}),
                   f.App.Path());
        const fs::path second = f.App.Path() / "second";
        fs::create_directory(second);
        TChild two(f.Args(plan, {"--upload", "eeprom", "--next", "at-once", "--port", dev2.PortPath()}),
                   second);
        const pid_t pids[] = {one.Pid(), two.Pid()};
        const int status[] = {one.Wait(), two.Wait()};
        const std::string errs[] = {one.Err(), two.Err()};
        for (int k = 0; k < 2; ++k) {
            // Refused while the other holds the report, or run after it and found every unit done.
            EXPECT_TRUE(status[k] == 0 || status[k] == 2) << status[k] << errs[k];
            if (status[k] == 2) {
                EXPECT_NE(errs[k].find("Cannot use \"" + f.Report().string() +
                                       "\" as the report: another batch run (PID " +
                                       std::to_string(pids[1 - k]) + ") is writing it.\n"),
                          std::string::npos)
                    << errs[k];
            }
        }
    }
    std::map<std::string, int> ok;
    for (const json& record : Records(f.Report()))
        ok[record["unit"]] += record["result"] == "ok" ? 1 : 100;
    EXPECT_EQ(ok, (std::map<std::string, int>{{"U1", 1}, {"U2", 1}, {"U3", 1}, {"U4", 1}}));
    for (int k = 1; k <= units; ++k)
        EXPECT_EQ(Count(dev1.Received(), VolumeCommand(k)) + Count(dev2.Received(), VolumeCommand(k)), 1u)
            << k;

    // A report held by another process is refused at once, naming that process; nothing is touched.
    dev1.ClearReceived();
    const std::string report = ReadFile(f.Report());
    const int held = ::open(f.Report().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    auto r = RunCli(f.Args(f.CountingPlan(units + 1),
                           {"--upload", "eeprom", "--next", "at-once", "--port", dev1.PortPath()}));
    ::close(held);
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(r.Err, "Cannot use \"" + f.Report().string() + "\" as the report: another batch run (PID " +
                         std::to_string(::getpid()) +
                         ") is writing it.\nvantrel-cli: the report cannot be used; no unit was touched\n");
    EXPECT_EQ(ReadFile(f.Report()), report);
    EXPECT_EQ(dev1.Received(), "");
}

TEST(CliBatchGuards, PlansAndReportsThatAreNoOperatorsFilesAreRefusedAtOnce) {
    TBatchFolder f;
    devsim::TSimDevice dev(UnitState());
    dev.Start();
    const std::string dir = f.App.Path().string();
    const fs::path plan = f.CountingPlan(1);
    ASSERT_EQ(::mkfifo((f.App.Path() / "plan.fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((f.App.Path() / "report.fifo").c_str(), 0600), 0);
    fs::create_symlink("/proc/kmsg", f.App.Path() / "kmsg-link");
    fs::create_symlink("/proc/self/status", f.App.Path() / "status-link");
    // Sparse: their size is what is refused, not their few bytes on disk.
    for (const auto& [name, size] :
         {std::pair<const char*, std::uintmax_t>{"huge.csv", 65ull << 20}, {"huge.jsonl", 257ull << 20}}) {
        WriteFile(f.App.Path() / name, "");
        fs::resize_file(f.App.Path() / name, size);
    }
    struct TCase {
        std::string Plan;   // "" the counting plan
        std::string Report; // "" the default
        std::string Expected;
    };
    const std::string proc = ": a file of the kernel's /proc or /sys, not an operator's file";
    const TCase cases[] = {
        {dir + "/plan.fifo", "", "Cannot open \"DIR/plan.fifo\": a named pipe (FIFO), not a regular file"},
        {"/dev/zero", "DIR/r.jsonl", "Cannot open \"/dev/zero\": a character device, not a regular file"},
        {"/proc/kmsg", "DIR/r.jsonl",
         "Cannot open \"/proc/kmsg\": a file of the kernel's /proc file system, not a file to read"},
        {dir + "/kmsg-link", "DIR/r.jsonl",
         "Cannot open \"DIR/kmsg-link\": a file of the kernel's /proc file system (\"/proc/kmsg\"), not a "
         "file "
         "to read"},
        {"/sys/no-such-plan.csv", "DIR/r.jsonl",
         "Cannot open \"/sys/no-such-plan.csv\": a file of the kernel's /sys file system, not a file to "
         "read"},
        {dir + "/huge.csv", "",
         "Cannot open \"DIR/huge.csv\": File too large (68157440 bytes; files of up to 64 MiB are read)"},
        {"", "DIR/report.fifo",
         "Cannot write the report to \"DIR/report.fifo\": a named pipe (FIFO), not a regular file"},
        {"", "/dev/zero", "Cannot write the report to \"/dev/zero\": a character device, not a regular file"},
        {"", "/proc/kmsg", "Cannot write the report to \"/proc/kmsg\"" + proc},
        {"", "DIR/status-link", "Cannot write the report to \"DIR/status-link\"" + proc},
        // A report is read as a stream of records: the bound is on one record, not on the file.
        {"", "DIR/huge.jsonl",
         "Cannot use \"DIR/huge.jsonl\" as the report: its line 1 is longer than 16 MiB, no record of a "
         "unit."},
    };
    const auto before = Snapshot(f.App.Path());
    for (const TCase& c : cases) {
        if (c.Plan.rfind("/sys/", 0) == 0 && !fs::exists("/sys/kernel"))
            continue; // no sysfs mounted here
        std::vector<std::string> more{"--upload", "eeprom", "--next", "at-once", "--port", dev.PortPath()};
        if (!c.Report.empty())
            more.insert(more.end(), {"--report", Replaced(c.Report, "DIR", dir)});
        auto r = RunCli(f.Args(c.Plan.empty() ? plan : fs::path(c.Plan), more), f.App.Path(), Bounded());
        EXPECT_FALSE(r.TimedOut) << c.Expected;
        EXPECT_EQ(r.Status, 2) << c.Expected << "\n" << r.Err;
        EXPECT_EQ(r.Err.rfind(Replaced(c.Expected, "DIR", dir) + "\n", 0), 0u) << r.Err;
        EXPECT_EQ(r.Out, "");
    }
    EXPECT_EQ(dev.Received(), "");
    EXPECT_EQ(Snapshot(f.App.Path()), before);
}

TEST(CliBatchGuards, TheReportIsNeverOneOfTheRunsFilesAMapAnImageOrAnotherFile) {
    TBatchFolder f;
    devsim::TSimDevice dev(UnitState());
    dev.Start();
    const std::string dir = f.App.Path().string();
    WriteFile(f.App.Path() / "welcome.wav", "RIFF....WAVE");
    WriteFile(f.App.Path() / "serial.ini", "[ComPort1]\r\nPort=COM1\r\n");
    WriteFile(f.App.Path() / "notes.txt", "Line 7 starts at six.\n");
    WriteFile(f.App.Path() / "spare.txt", ReadFile(f.App.Device("unit.map")));
    WriteFile(f.App.Path() / "older.bin", ReadFile(f.Image));
    fs::create_symlink(f.Image, f.App.Path() / "image-link");
    const fs::path plan = f.Plan("unit,Volume,Welcome\nA,1,welcome.wav\n");
    const std::string used = ": the command reads or writes that file";
    const std::pair<std::string, std::string> cases[] = {
        {f.Image, "Cannot write the report to \"{IMAGE}\"" + used},
        {dir + "/image-link", "Cannot write the report to \"DIR/image-link\"" + used},
        {f.App.Device("unit.map").string(), "Cannot write the report to \"DIR/Device/unit.map\"" + used},
        {plan.string(), "Cannot write the report to \"DIR/plan.csv\"" + used},
        {dir + "/welcome.wav", "Cannot write the report to \"DIR/welcome.wav\"" + used},
        {dir + "/serial.ini", "Cannot write the report to \"DIR/serial.ini\"" + used},
        {dir + "/spare.txt",
         "Cannot write the report to \"DIR/spare.txt\": its first line is \"TEQ DEVICE MAP "
         "FILE\": a report never replaces a map or an image"},
        {dir + "/older.bin",
         "Cannot write the report to \"DIR/older.bin\": its first line is \"TEQ DEVICE IMAGE "
         "FILE\": a report never replaces a map or an image"},
        {dir + "/notes.txt",
         "Cannot use \"DIR/notes.txt\" as the report: its line 1 is no record (a report holds "
         "one JSON object per line)"},
    };
    const auto before = Snapshot(f.App.Path());
    for (const auto& [report, expected] : cases) {
        auto r = RunCli(f.Args(plan, {"--next", "at-once", "--port", dev.PortPath(), "--report", report}));
        EXPECT_EQ(r.Status, 2) << report << "\n" << r.Err;
        EXPECT_EQ(r.Err, Replaced(Replaced(expected, "{IMAGE}", f.Image), "DIR", dir) +
                             "\nvantrel-cli: the report cannot be used; no unit was touched\n");
    }
    EXPECT_EQ(dev.Received(), "");
    EXPECT_EQ(Snapshot(f.App.Path()), before);

    // An empty file is a report with no record yet.
    WriteFile(f.App.Path() / "empty.jsonl", "");
    auto r = RunCli(
        f.Args(plan, {"--next", "at-once", "--port", dev.PortPath(), "--report", dir + "/empty.jsonl"}));
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(Records(f.App.Path() / "empty.jsonl").size(), 1u);
}

TEST(CliBatchGuards, ARerunWithOtherValuesIsRefusedAndRedoProgramsThemAgain) {
    TBatchFolder f;
    devsim::TSimDevice dev(UnitState());
    dev.Start();
    const fs::path report = f.App.Path() / "line7.jsonl";
    const auto run = [&](const std::string& greeting, std::vector<std::string> more = {},
                         const char* count = "3") {
        std::vector<std::string> args{"--app-dir",
                                      f.App.Path().string(),
                                      "batch",
                                      "--count",
                                      count,
                                      "--image",
                                      f.Image,
                                      "--upload",
                                      "eeprom",
                                      "--next",
                                      "at-once",
                                      "--report",
                                      report.string(),
                                      "--port",
                                      dev.PortPath(),
                                      "--set",
                                      "Greeting=" + greeting};
        args.insert(args.end(), more.begin(), more.end());
        return RunCli(args);
    };
    auto r = run("MON-001+");
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(Greeting(dev.State()), "MON-003");

    // Other values for the same units: refused before any device is touched, each unit named.
    dev.ClearReceived();
    const std::string kept = ReadFile(report);
    r = run("TUE-004+");
    EXPECT_EQ(r.Status, 2) << r.Out << r.Err;
    for (const char* unit : {"unit 1: ", "unit 2: ", "unit 3: "})
        EXPECT_NE(r.Err.find(std::string(unit) + "reported ok with other values"), std::string::npos)
            << r.Err;
    EXPECT_NE(r.Err.find("\"sent\":\"MON-002\""), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("\"sent\":\"TUE-005\""), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("vantrel-cli: 3 units were programmed before with other values (" + report.string() +
                         "); --redo programs them again; no unit was touched\n"),
              std::string::npos)
        << r.Err;
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(dev.Received(), "");
    EXPECT_EQ(ReadFile(report), kept);

    // With --redo they are programmed again; the same values once more are then skipped.
    r = run("TUE-004+", {"--redo"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.OutLines().back().rfind("Batch: 3 programmed, 0 failed, 0 skipped, 0 not done; ", 0), 0u)
        << r.Out;
    EXPECT_EQ(Greeting(dev.State()), "TUE-006");
    EXPECT_EQ(Records(report).size(), 6u);
    dev.ClearReceived();
    r = run("TUE-004+");
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.OutLines().front(), "3 units already reported ok in " + report.string() + ": skipped");
    EXPECT_EQ(dev.Received(), "");

    // The same values from another image are other values too.
    WriteFile(f.Image, Replaced(ReadFile(f.Image), "Hello", "Howdy"));
    r = run("TUE-004+");
    EXPECT_EQ(r.Status, 2) << r.Err;
    EXPECT_NE(r.Err.find("unit 1: reported ok with another image"), std::string::npos) << r.Err;
    EXPECT_EQ(dev.Received(), "");

    // A run of one unit is refused alike: that unit is not programmed again silently.
    fs::remove(report);
    r = run("WED-001", {}, "1");
    ASSERT_EQ(r.Status, 0) << r.Err;
    dev.ClearReceived();
    r = run("THU-001", {}, "1");
    EXPECT_EQ(r.Status, 2) << r.Out << r.Err;
    EXPECT_NE(r.Err.find("unit 1: reported ok with other values"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("vantrel-cli: 1 unit was programmed before with other values ("), std::string::npos)
        << r.Err;
    EXPECT_EQ(dev.Received(), "");
    EXPECT_EQ(Records(report).size(), 1u);
}

TEST(CliBatchGuards, UnitNamesThatDifferOnlyInTheirEncodingAreOneUnit) {
    TBatchFolder f;
    devsim::TSimDevice dev(UnitState());
    dev.Start();
    const fs::path report = f.App.Path() / "names.jsonl";
    const auto run = [&](const std::string& name) {
        return RunCli(f.Args(f.Plan("unit,Volume\r\n" + name + ",3\r\n"),
                             {"--upload", "eeprom", "--next", "at-once", "--port", dev.PortPath(), "--report",
                              report.string()}));
    };
    auto r = run("L\xE9on"); // Latin-1
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(Records(report).at(0)["unit"], "L\xC3\xA9on");
    dev.ClearReceived();
    r = run("L\xC3\xA9on"); // UTF-8
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.OutLines().front(), "1 unit already reported ok in " + report.string() + ": skipped");
    EXPECT_EQ(dev.Received(), "");
}

TEST(CliBatchGuards, AReportThatCannotBeWrittenStopsTheRunAndNamesTheUnit) {
    struct TCase {
        const char* What;
        std::string Reason;
        TRunBounds Bounds;
        std::string Before; // the report's bytes before the run
    };
    // A record of another unit, just short of the size limit below (1 block of 512 bytes), so that the
    // first new record passes it.
    std::string before = R"({"unit":"X","result":"ok","log":")" + std::string(440, 'x') + "\"}\n";
    TRunBounds limited = Bounded();
    limited.FileSizeBlocks = 1;
    TRunBounds failingSync = Bounded();
    // Under AddressSanitizer the preloaded library comes before the sanitizer's runtime, which it allows
    // when told so.
    const char* asan = std::getenv("ASAN_OPTIONS");
    failingSync.Environment = {
        std::string("LD_PRELOAD=") + VANTREL_FAILING_SYNC_LIB, "VANTREL_TEST_FAILING_SYNC=/line7.jsonl",
        std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : std::string()) +
            "verify_asan_link_order=0"};
    const TCase cases[] = {
        {"a file size limit", "File too large", limited, before},
        {"a failing sync", "Input/output error", failingSync, ""},
    };
    // Three units, and one alone (its record the last of the run): either way the run fails.
    for (const TCase& c : cases)
        for (const int units : {3, 1}) {
            SCOPED_TRACE(std::string(c.What) + ", units: " + std::to_string(units));
            if (kThreadSanitizer && !c.Bounds.Environment.empty())
                continue; // the sanitizer's runtime must stay the first library loaded
            TBatchFolder f;
            devsim::TSimDevice dev(UnitState());
            dev.Start();
            const fs::path report = f.App.Path() / "line7.jsonl";
            WriteFile(report, c.Before);
            auto r =
                RunCli(f.Args(f.CountingPlan(units), {"--upload", "eeprom", "--next", "at-once", "--port",
                                                      dev.PortPath(), "--report", report.string()}),
                       f.App.Path(), c.Bounds);
            EXPECT_EQ(r.Status, 1) << r.Out << r.Err;
            EXPECT_NE(r.Err.find("Cannot write \"" + report.string() + "\": " + c.Reason + ".\nunit U1 on " +
                                 dev.PortPath() + ": programmed, not recorded; the batch stops\n"),
                      std::string::npos)
                << r.Err;
            ASSERT_FALSE(r.OutLines().empty());
            EXPECT_EQ(r.OutLines().back().rfind("Batch: 0 programmed, 0 failed, 0 skipped, " +
                                                    std::to_string(units - 1) +
                                                    " not done, 1 programmed, not recorded; ",
                                                0),
                      0u)
                << r.Out;
            // No torn record stays behind, and no further unit was taken.
            EXPECT_EQ(ReadFile(report), c.Before);
            EXPECT_EQ(Count(dev.Received(), VolumeCommand(1)), 1u);
            EXPECT_EQ(Count(dev.Received(), VolumeCommand(2)), 0u);
        }
}

TEST(CliBatchGuards, AClosedStdoutDoesNotCutAnUploadShort) {
    // `upload all IMAGE | head`: every byte still goes to the device, and the run fails for the lost output.
    TBatchFolder f;
    devsim::TSimDevice piped(UnitState()), plain(UnitState());
    piped.Start();
    plain.Start();
    TRunBounds closed = Bounded();
    closed.ClosedStdout = true;
    auto r =
        RunCli({"--app-dir", f.App.Path().string(), "--port", piped.PortPath(), "upload", "all", f.Image},
               f.App.Path(), closed);
    EXPECT_EQ(r.Status, 1) << r.Err;
    EXPECT_NE(r.Err.find("Cannot write to the standard output: Broken pipe\n"), std::string::npos) << r.Err;
    auto reference =
        RunCli({"--app-dir", f.App.Path().string(), "--port", plain.PortPath(), "upload", "all", f.Image});
    EXPECT_NE(piped.Received(), "");
    EXPECT_EQ(piped.Received(), plain.Received());
    EXPECT_EQ(piped.State().EepromInts, plain.State().EepromInts);
}

// A batch whose stdout cannot be written programs and records every unit all the same, and says once, with
// the reason of the write that failed (not whatever errno held by the end), why its status is 1.
TEST(CliBatchGuards, AStdoutThatCannotBeWrittenIsToldWithItsOwnReason) {
    struct TCase {
        const char* What;
        bool ClosedPipe;
        const char* StdoutPath;
        const char* Reason;
    } cases[] = {
        {"a closed pipe", true, "", "Broken pipe"},
        {"a full disk", false, "/dev/full", "No space left on device"},
    };
    for (const TCase& c : cases) {
        TBatchFolder f;
        devsim::TSimDevice dev(UnitState());
        dev.Start();
        TRunBounds bounds = Bounded();
        bounds.ClosedStdout = c.ClosedPipe;
        bounds.StdoutPath = c.StdoutPath;
        auto r = RunCli(
            f.Args(f.CountingPlan(2), {"--upload", "eeprom", "--next", "at-once", "--port", dev.PortPath()}),
            f.App.Path(), bounds);
        EXPECT_EQ(r.Status, 1) << c.What << r.Err;
        const std::string told = std::string("Cannot write to the standard output: ") + c.Reason + "\n";
        EXPECT_EQ(Count(r.Err, "Cannot write to the standard output"), 1u) << c.What << r.Err;
        EXPECT_NE(r.Err.find(told), std::string::npos) << c.What << r.Err;
        EXPECT_EQ(Records(f.Report()).size(), 2u) << c.What;
        EXPECT_EQ(Count(dev.Received(), VolumeCommand(2)), 1u) << c.What;
    }
}

TEST(CliBatchGuards, PlansInACodePageAreReadInTheDeviceTextEncoding) {
    struct TCase {
        const char* Encoding; // nullptr: the default
        std::string Plan;
        int Status;
        std::string Expected; // the device's Greeting, or a line of stderr
    };
    const TCase cases[] = {
        {"Windows-1251", "unit,Greeting\r\nC1,\xCF\xF0\xE8\xE2\xE5\xF2\r\n", 0, "\xCF\xF0\xE8\xE2\xE5\xF2"},
        {"Windows-1252", "unit,Greeting\r\nC1,caf\xE9\r\n", 0, "caf\xE9"},
        {nullptr, "unit,Greeting\r\nC1,caf\xE9\r\n", 0,
         "caf\xC3\xA9"}, // Latin-1, written as the image's UTF-8
        {"UTF-8", "unit,Greeting\r\nC1,caf\xE9\r\n", 2,
         "plan.csv: the plan is no valid UTF-8 text, and the device text encoding is UTF-8; save it as UTF-8 "
         "or "
         "choose its code page with --encoding"},
        {"Windows-1251", "unit,Greeting\r\nC1,\x98\r\n", 2,
         "plan.csv: line 2: the byte 0x98 is no character of Windows-1251 (the plan is no valid UTF-8, so it "
         "is read "
         "in the device text encoding)"},
        {nullptr, std::string("\xFF\xFEu\0n\0i\0t\0\r\0\n\0", 14), 2,
         "plan.csv: the plan is UTF-16 text (or holds zero bytes); save it as UTF-8 or in the device text "
         "encoding"},
    };
    TBatchFolder f;
    devsim::TSimDevice dev(UnitState());
    dev.Start();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Expected);
        dev.SetState(UnitState());
        dev.ClearReceived();
        fs::remove(f.Report());
        f.Plan(c.Plan);
        std::vector<std::string> args{"--app-dir", f.App.Path().string()};
        if (c.Encoding)
            args.insert(args.end(), {"--encoding", c.Encoding});
        args.insert(args.end(), {"batch", "plan.csv", "--image", f.Image, "--upload", "eeprom", "--next",
                                 "at-once", "--port", dev.PortPath()});
        auto r = RunCli(args, f.App.Path());
        EXPECT_EQ(r.Status, c.Status) << r.Err;
        if (c.Status == 0) {
            EXPECT_EQ(Greeting(dev.State()), c.Expected);
        } else {
            EXPECT_NE(r.Err.find(c.Expected + "\n"), std::string::npos) << r.Err;
            EXPECT_EQ(dev.Received(), "");
        }
    }
}

TEST(CliBatchGuards, ControlBytesInCellsAreRefusedAndNamesAreEscapedOnTheTerminal) {
    TBatchFolder f;
    devsim::TSimDevice dev(UnitState());
    dev.Start();
    const std::pair<std::string, std::string> refused[] = {
        {"unit,Greeting\r\nA,ab\x01"
         "c\r\n",
         "plan.csv, line 2, column 2 (Greeting): a cell must not hold the control character 0x01"},
        {"unit,Greeting\r\n\x1B[2JA,abc\r\n",
         "plan.csv, line 2, column 1 (unit): a cell must not hold the control character 0x1B"},
        {"unit,Greeting\r\nA,\"a\x7F\x08\"\r\n",
         "plan.csv, line 2, column 2 (Greeting): a cell must not hold the control character 0x08"},
    };
    for (const auto& [plan, expected] : refused) {
        f.Plan(plan);
        auto r = RunCli({"--app-dir", f.App.Path().string(), "batch", "plan.csv", "--image", f.Image,
                         "--upload", "eeprom", "--next", "at-once", "--port", dev.PortPath()},
                        f.App.Path());
        EXPECT_EQ(r.Status, 2) << r.Err;
        EXPECT_NE(r.Err.find(expected + "\n"), std::string::npos) << r.Err;
        EXPECT_EQ(r.Err.find('\x1B'), std::string::npos);
    }
    EXPECT_EQ(dev.Received(), "");

    // A TAB is a character like any other.
    auto r = RunCli(f.Args(f.Plan("unit,Greeting\r\nT,a\tb\r\n"),
                           {"--upload", "eeprom", "--next", "at-once", "--port", dev.PortPath()}));
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(Greeting(dev.State()), "a\tb");

    // A port name with control bytes reaches the terminal escaped.
    const std::string port = (f.App.Path() / "jig\x1B]0;owned\x07").string();
    fs::remove(f.Report());
    r = RunCli(f.Args(f.CountingPlan(1), {"--upload", "eeprom", "--next", "at-once", "--port", port}));
    EXPECT_EQ(r.Status, 1) << r.Err;
    EXPECT_NE(r.Err.find((f.App.Path() / "jig\\x1B]0;owned\\x07").string() + ": no unit answers"),
              std::string::npos)
        << r.Err;
    EXPECT_EQ(r.Err.find('\x1B'), std::string::npos) << r.Err;
    EXPECT_EQ(r.Out.find('\x1B'), std::string::npos) << r.Out;
}

TEST(CliBatchGuards, SettingsAndNamesFollowTheRulesOfTheOtherCommands) {
    TBatchFolder f;
    devsim::TSimDevice dev(UnitState());
    dev.Start();
    const std::string ini = (f.App.Path() / "serial.ini").string();
    fs::create_directory(ini);
    const std::string failed = "Failed to load settings.\nCannot open \"" + ini + "\": Is a directory.\n";

    // With --port the run goes on with the default settings and says why; without, it stops and says why.
    auto r = RunCli(
        f.Args(f.CountingPlan(1), {"--upload", "eeprom", "--next", "at-once", "--port", dev.PortPath()}));
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(
        r.Err.rfind(
            failed + "Going on with the port given by --port and the default settings for the rest.\n", 0),
        0u)
        << r.Err;
    EXPECT_EQ(Records(f.Report()).size(), 1u);
    fs::remove(f.Report());
    r = RunCli(f.Args(f.CountingPlan(1), {"--upload", "eeprom", "--next", "at-once"}));
    EXPECT_EQ(r.Status, 1) << r.Err;
    EXPECT_EQ(r.Err, failed);
    fs::remove(ini);

    // A plan column is found as --set finds its parameter: a name in the device text encoding by its
    // characters.
    const std::string cyrillic = "\xCF\xF0\xE8\xE2\xE5\xF2"; // Windows-1251
    WriteFile(f.App.Device("unit.map"),
              Replaced(ReadFile(f.App.Device("unit.map")), "Greeting|", cyrillic + "|"));
    f.Plan("unit,\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\r\nA,Hi\r\n");
    r = RunCli({"--app-dir", f.App.Path().string(), "--encoding", "Windows-1251", "batch", "plan.csv",
                "--image", f.Image, "--upload", "eeprom", "--next", "at-once", "--port", dev.PortPath()},
               f.App.Path());
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(Greeting(dev.State()), "Hi");
}

TEST(CliBatchGuards, ARetryThatFindsNoUnitHasFailed) {
    // The first attempt loses the line half way (the device hangs up), the retry finds no device at all: the
    // unit is recorded as failed after two attempts, not given back as if it had never been touched.
    TBatchFolder f;
    devsim::TSimDevice dev(UnitState());
    dev.SetFaults([] {
        devsim::TFaults faults;
        faults.HangUpCommand = "AT+WR_INT_EEP=";
        faults.HangUpAfterBytes = 5;
        return faults;
    }());
    dev.Start();
    auto r = RunCli(f.Args(f.CountingPlan(1), {"--upload", "eeprom", "--next", "at-once", "--retries", "1",
                                               "--port", dev.PortPath()}));
    EXPECT_EQ(r.Status, 1) << r.Out << r.Err;
    const auto records = Records(f.Report());
    ASSERT_EQ(records.size(), 1u) << r.Out << r.Err;
    EXPECT_EQ(records[0]["result"], "failed");
    EXPECT_EQ(records[0]["attempts"], 2);
    EXPECT_NE(records[0]["log"].dump().find("Retry 1 of 1 ..."), std::string::npos);
    EXPECT_EQ(r.OutLines().back().rfind("Batch: 0 programmed, 1 failed, 0 skipped, 0 not done; ", 0), 0u)
        << r.Out;
}

TEST(CliBatchGuards, NextAndRedoOptions) {
    struct TCase {
        std::vector<std::string> Args;
        bool NextWait;
        bool Redo;
    };
    const TCase cases[] = {
        {{}, true, false},
        {{"--next", "wait"}, true, false},
        {{"--next=wait"}, true, false},
        {{"--next", "at-once"}, false, false},
        {{"--next=at-once", "--redo"}, false, true},
        {{"--next", "at-once", "--next", "wait"}, true, false},
    };
    for (const TCase& c : cases) {
        std::vector<std::string> args{"plan.csv", "--image", "golden.bin"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        const production::TRunSetup options = cli::ParseBatchArgs(cli::TCliOptions{}, args).Setup;
        EXPECT_EQ(options.NextWait, c.NextWait) << testing::PrintToString(c.Args);
        EXPECT_EQ(options.Redo, c.Redo) << testing::PrintToString(c.Args);
    }
}

} // namespace
