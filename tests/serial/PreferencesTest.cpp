#include "serial/Preferences.h"

#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace serial {
namespace {

using testsupport::ReadFile;
using testsupport::TTempDir;
using testsupport::WriteFile;

TEST(Preferences, TheWindowLayoutIsStoredBesideEveryOtherLineByteForByte) {
    TTempDir dir;
    const std::string ini = dir.Path() + "/serial.ini";
    EXPECT_EQ(LoadWindowLayout(ini), TWindowLayout{});

    const std::string before = "; kept\r\n[ComPort1]\r\nPort = /dev/ttyUSB0 \r\n\r\n[preferences]\r\n"
                               "DeviceTextEncoding=KOI8-R\r\nWindowWidth = 900\r\n\x01 odd line\r\n";
    WriteFile(ini, before);
    SaveWindowLayout(ini, {900, 700, true, 240});
    const std::string after = ReadFile(ini);
    // The width that was stored already keeps its own spelling; the other keys end the section.
    EXPECT_EQ(after, before + "WindowHeight=700\r\nWindowMaximized=1\r\nLogHeight=240\r\n");
    EXPECT_EQ(LoadWindowLayout(ini), (TWindowLayout{900, 700, true, 240}));
    EXPECT_EQ(LoadDeviceTextEncoding(ini), "KOI8-R");

    // Nothing stored where the window gave 0; numbers that are no sizes read as 0.
    SaveWindowLayout(ini, {0, 500, false, 0});
    EXPECT_EQ(LoadWindowLayout(ini), (TWindowLayout{900, 500, false, 240}));
    WriteFile(ini, "[Preferences]\r\nWindowWidth=-5\r\nWindowHeight=big\r\nLogHeight=0\r\n");
    EXPECT_EQ(LoadWindowLayout(ini), TWindowLayout{});
}

TEST(Preferences, AFileThatCannotBeWrittenIsLeftAsItWas) {
    TTempDir dir;
    const std::string folder = dir.Path() + "/serial.ini";
    std::filesystem::create_directory(folder);
    EXPECT_EQ(LoadWindowLayout(folder), TWindowLayout{});
    EXPECT_THROW(SaveWindowLayout(folder, {800, 600, false, 100}), std::runtime_error);
}

} // namespace
} // namespace serial
