// The command line of vantrel-cli, parsed in-process: what each form means and which forms are refused.

#include "cli/CliArgs.h"

#include "cli/ArgCursor.h"
#include "cli/CliApp.h"

#include <gtest/gtest.h>

namespace {

using cli::ParseCliArgs;
using cli::TCommand;
using cli::TUploadWhat;

TEST(CliArgs, GlobalOptionsBeforeAndAfterTheCommand) {
    auto o = ParseCliArgs({"--app-dir", "/a", "--port=/dev/pts/7", "--set", "SerialNo=VX2=1", "upload", "all",
                           "x.bin", "--set=Volume=20"});
    EXPECT_EQ(o.AppDir, "/a");
    ASSERT_TRUE(o.Port);
    EXPECT_EQ(*o.Port, "/dev/pts/7");
    EXPECT_EQ(o.Command, TCommand::Upload);
    EXPECT_EQ(o.What, TUploadWhat::All);
    ASSERT_EQ(o.Files, std::vector<std::string>{"x.bin"});
    // Cut at the first "=": the text keeps the rest; edits keep their command-line order.
    ASSERT_EQ(o.Edits.size(), 2u);
    EXPECT_EQ(o.Edits[0].Name, "SerialNo");
    EXPECT_EQ(o.Edits[0].Text, "VX2=1");
    EXPECT_EQ(o.Edits[1].Name, "Volume");
    EXPECT_EQ(o.Edits[1].Text, "20");
}

TEST(CliArgs, EmptyTextAndDashDashEndsTheOptions) {
    auto o = ParseCliArgs({"--set", "Greeting=", "save", "--", "-in.bin", "out.bin"});
    ASSERT_EQ(o.Edits.size(), 1u);
    EXPECT_EQ(o.Edits[0].Text, "");
    EXPECT_EQ(o.Command, TCommand::Save);
    EXPECT_EQ(o.Files, (std::vector<std::string>{"-in.bin", "out.bin"}));
}

TEST(CliArgs, EveryCommandAndUploadTarget) {
    struct TCase {
        std::vector<std::string> Args;
        TCommand Command;
        std::vector<std::string> Files;
    };
    const TCase cases[] = {
        {{"show", "a.map"}, TCommand::Show, {"a.map"}},
        {{"save", "a.bin", "b.bin"}, TCommand::Save, {"a.bin", "b.bin"}},
        {{"detect"}, TCommand::Detect, {}},
        {{"get", "a.map", "b.bin"}, TCommand::Get, {"a.map", "b.bin"}},
        {{"time"}, TCommand::Time, {}},
        {{"ports"}, TCommand::Ports, {}},
    };
    for (const auto& c : cases) {
        auto o = ParseCliArgs(c.Args);
        EXPECT_EQ(o.Command, c.Command) << c.Args[0];
        EXPECT_EQ(o.Files, c.Files) << c.Args[0];
    }
    const std::pair<const char*, TUploadWhat> whats[] = {
        {"eeprom", TUploadWhat::Eeprom},
        {"flash", TUploadWhat::Flash},
        {"files", TUploadWhat::Files},
        {"all", TUploadWhat::All},
    };
    for (const auto& [name, what] : whats)
        EXPECT_EQ(ParseCliArgs({"upload", name, "i.bin"}).What, what) << name;

    const auto backup = ParseCliArgs({"upload", "eeprom", "i.bin", "--backup", "--keep-backups=7"});
    EXPECT_TRUE(backup.Backup);
    EXPECT_EQ(backup.KeepBackups, 7);
    EXPECT_EQ(backup.Files, (std::vector<std::string>{"i.bin"}));
    const auto all = ParseCliArgs({"backups"});
    EXPECT_EQ(all.Command, TCommand::Backups);
    EXPECT_EQ(all.BackupsDevice, std::nullopt);
    const auto one = ParseCliArgs({"backups", "--json", "Vantrel X2"});
    EXPECT_EQ(one.BackupsDevice, "Vantrel X2");
    EXPECT_TRUE(one.Json);
}

TEST(CliArgs, TimeTakesItsOwnSetOrNow) {
    auto plain = ParseCliArgs({"time"});
    EXPECT_FALSE(plain.SetClock);
    EXPECT_FALSE(plain.SetClockNow);

    auto set = ParseCliArgs({"--port", "p", "time", "--set", "2009-03-05 14:07"});
    ASSERT_TRUE(set.SetClock);
    EXPECT_EQ(set.SetClock->Year, 2009);
    EXPECT_EQ(set.SetClock->Month, 3);
    EXPECT_EQ(set.SetClock->Day, 5);
    EXPECT_EQ(set.SetClock->Hour, 14);
    EXPECT_EQ(set.SetClock->Minute, 7);
    EXPECT_TRUE(set.Edits.empty());

    auto now = ParseCliArgs({"time", "--now", "--port=p"});
    EXPECT_TRUE(now.SetClockNow);
    EXPECT_EQ(*now.Port, "p");
}

TEST(CliArgs, ClockTexts) {
    struct TCase {
        const char* Text;
        bool Valid;
    };
    const TCase cases[] = {
        {"2026-12-24 04:55", true},
        {"2024-02-29 00:00", true},
        {"2000-02-29 23:59", true},
        {"2023-02-29 12:00", false},
        {"1900-02-29 12:00", false},
        {"2026-04-31 12:00", false},
        {"2026-13-01 12:00", false},
        {"2026-00-10 12:00", false},
        {"2026-01-00 12:00", false},
        {"2026-01-01 24:00", false},
        {"2026-01-01 12:60", false},
        {"2026-1-01 12:00", false},
        {"2026-01-01T12:00", false},
        {"2026-01-01 12:00 ", false},
        {"26-01-01 12:00", false},
        {"2026-01-01 +1:00", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(protocol::ParseClockText(c.Text).has_value(), c.Valid) << '"' << c.Text << '"';
}

TEST(CliArgs, UsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--port"},
        {"--port", ""},
        {"--app-dir="},
        {"--verbose", "detect"},
        {"flash"},
        {"show"},
        {"show", "a", "b"},
        {"save", "a.bin"},
        {"get", "a.map"},
        {"upload", "all"},
        {"upload", "everything", "a.bin"},
        {"upload", "ALL", "a.bin"},
        {"detect", "extra"},
        {"--set", "NoEquals", "save", "a", "b"},
        {"--set", "Greeting=two\r\nlines", "save", "a", "b"},
        {"--set", "Greeting=a\nb", "upload", "all", "a.bin"},
        {"--set", "Volume=1", "show", "a.bin"},
        {"--set", "Volume=1", "get", "a.map", "b.bin"},
        {"--set", "Volume=1", "detect"},
        {"--set", "2026-01-01 12:00", "time"},
        {"time", "--set"},
        {"time", "--set", "yesterday"},
        {"time", "--now", "--set", "2026-01-01 12:00"},
        {"time", "--now", "--now"},
        {"time", "--later"},
        {"save", "", "b.bin"},
        {"upload", "files", "a.bin", "--backup"},
        {"upload", "all", "a.bin", "--keep-backups", "5"},
        {"upload", "all", "a.bin", "--backup", "--keep-backups", "0"},
        {"upload", "all", "a.bin", "--backup", "--keep-backups=many"},
        {"upload", "all", "a.bin", "--backup", "--keep-backups"},
        {"get", "a.map", "b.bin", "--backup"},
        {"backups", "X2", "X3"},
        {"backups", "--backup"},
        {"show", "a.bin", "--json"},
        {"--trace", "t.txt", "backups"},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const auto& a : args)
            shown += "[" + a + "]";
        EXPECT_THROW(ParseCliArgs(args), cli::EUsage) << shown;
    }
}

TEST(CliArgs, HelpNeedsNoCommand) {
    EXPECT_TRUE(ParseCliArgs({"--help"}).Help);
    EXPECT_TRUE(ParseCliArgs({"-h", "upload"}).Help);
}

TEST(CliArgs, VersionNeedsNoCommand) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"},
                                                 {"--port", "/dev/ttyUSB0", "--version"},
                                                 {"upload", "--version"}}) {
        const auto options = ParseCliArgs(args);
        EXPECT_TRUE(options.Version) << args.front();
        EXPECT_FALSE(options.Help) << args.front();
    }
    EXPECT_FALSE(ParseCliArgs({"detect"}).Version);
    EXPECT_THROW(ParseCliArgs({"--version=1"}), cli::EUsage);
}

} // namespace

// The one walk every parser shares: what is an option, what is its value, what "--" ends and what comes after
// it.
TEST(ArgCursor, OptionsValuesAndPositionalArguments) {
    struct TCase {
        std::vector<std::string> Args;
        std::string
            Walk; // per argument stepped to: "-x" an option (with "=value" when --v takes one), else "p"
        std::string Error; // the EUsage text; empty: none
    };
    const TCase cases[] = {
        {{"a", "-", "-x", "--v", "1", "--v=2", "--v="}, "p p -x --v=1 --v=2 --v= ", ""},
        {{"--v", "--", "b"}, "--v=-- p ", ""}, // a value is the next argument, whatever it looks like
        {{"--v", "-w", "c"}, "--v=-w p ", ""},
        {{"--", "--v", "--", "-x"}, "p p p ", ""}, // after "--" every argument is positional, "--" too
        {{"--vv", "--v2=3"}, "--vv --v2=3 ", ""},  // only the name itself, alone or before "="
        {{"a", "--v"}, "p ", "--v needs a value"},
    };
    for (const auto& c : cases) {
        cli::TArgCursor cursor(c.Args);
        std::string walk;
        std::string error;
        std::vector<std::string> expectedPositional;
        try {
            while (cursor.Next()) {
                if (cursor.TakePositional()) {
                    walk += "p ";
                    expectedPositional.push_back(cursor.Arg());
                } else if (auto value = cursor.Value("--v")) {
                    walk += "--v=" + *value + " ";
                } else {
                    walk += cursor.Arg() + " ";
                }
            }
        } catch (const cli::EUsage& e) {
            error = e.what();
        }
        EXPECT_EQ(walk, c.Walk) << c.Args[0];
        EXPECT_EQ(error, c.Error) << c.Args[0];
        EXPECT_EQ(cursor.Positional(), expectedPositional) << c.Args[0];
    }
    std::vector<std::string> args = {"-x", "batch", "--", "plan"};
    cli::TArgCursor cursor(args);
    ASSERT_TRUE(cursor.Next() && cursor.Next());
    EXPECT_EQ(cursor.Arg(), "batch");
    EXPECT_EQ(cursor.Rest(), (std::vector<std::string>{"--", "plan"}));
    EXPECT_FALSE(cursor.Next());
}
