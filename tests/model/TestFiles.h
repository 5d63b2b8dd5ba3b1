#pragma once
// Helpers of the model tests: a temporary folder per test and files written byte for byte.

#include "model/Log.h"
#include "model/Session.h"
#include "tests/support/MapBuilder.h"
#include "tests/support/TestFiles.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <vector>

namespace model::test {

using testsupport::TTempDir;

// Writes `bytes` to `path`, creating the folders on the way.
inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    testsupport::WriteFile(path, bytes);
}

inline std::string ReadBytes(const std::string& path) {
    return testsupport::ReadFile(path);
}

// The lines joined with CR LF after each one, as the tool writes them.
inline std::string CrLf(std::initializer_list<std::string> lines) {
    std::string text;
    for (const auto& l : lines)
        text += l + "\r\n";
    return text;
}

// The small map of the documentation, tables included.
inline std::string UnitMapText() {
    return testsupport::TMapBuilder("Model A", "1.0", "2.3", "Example controller")
        .Eeprom("Volume|16|i|31||Speaker volume, 0 to 31")
        .Eeprom("Language|20|b|1|T|Menu language")
        .Eeprom("Greeting|32|c|16||Start text, 16 characters")
        .Flash("Melody#1|0|s|0|M|First melody")
        .Flash("Melody#2|1|s|0|M|Second melody")
        .File("Welcome|4096|WAV|0|65536|Welcome message")
        .Table("Language", {"English|0", "German|1"})
        .Table("Melody", {"Bells|1", "Chimes|2"})
        .Text();
}

// Collects log lines for comparison as a whole.
struct TLogLines {
    std::vector<std::string> Lines;
    TLogSink Sink() {
        return [this](const std::string& line) { Lines.push_back(line); };
    }
};

// A session with an app folder in `dir` (Device/ and Binimg/ below it).
inline TSession SessionIn(const TTempDir& dir) {
    TSession s;
    s.SetAppDir(dir.Path());
    std::filesystem::create_directories(s.DeviceDir);
    std::filesystem::create_directories(s.ImageDir);
    return s;
}

// A recognisable description that a failed read must leave as it was.
inline void FillPrevious(TSession& s) {
    s.ImageName = "/old/previous.bin";
    s.Device = TDevice{"Old", "0.1", "0.2", "Previous device", "/old/old.map", "/old/old.def"};
    s.ClearEeprom();
    s.ClearFlash();
    s.ClearFiles();
    TParam p;
    p.Name = "OldParam";
    p.Value = "7";
    s.AppendEeprom(p, "seven");
    p.Name = "OldFlash";
    s.AppendFlash(p, "flash");
    TUFile f;
    f.Name = "OldFile";
    f.Path = "/old/file.wav";
    s.AppendFile(f);
    s.ConnectedDevice = "Old";
}

inline void ExpectPrevious(const TSession& s) {
    EXPECT_EQ(s.ImageName, "/old/previous.bin");
    EXPECT_EQ(s.Device.Name, "Old");
    EXPECT_EQ(s.Device.HW, "0.1");
    EXPECT_EQ(s.Device.MapFile, "/old/old.map");
    ASSERT_EQ(s.Eeprom.size(), 1u);
    EXPECT_EQ(s.Eeprom[0].Name, "OldParam");
    ASSERT_EQ(s.EepromPage.Count(), 1u);
    EXPECT_EQ(s.EepromPage.GetText("OldParam"), "seven");
    ASSERT_EQ(s.Flash.size(), 1u);
    ASSERT_EQ(s.FlashPage.Count(), 1u);
    ASSERT_EQ(s.Files.size(), 1u);
    ASSERT_EQ(s.FilesPage.Count(), 1u);
    EXPECT_EQ(s.Files[0].Path, "/old/file.wav");
}

} // namespace model::test
