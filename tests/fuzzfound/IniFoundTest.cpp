// Inputs found by fuzzing serial.ini, kept as regression tests.

#include "serial/CPort.h"
#include "tests/support/TestFiles.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

// A port name with a CR inside it (a hand-edited file, or one written on another system) loads as it stands.
// Saving the settings must then store it again, not fail with "Failed to store settings" at every close and
// lose every later change of the settings.
// Disabled until the INI writer accepts what its reader returns (a CR inside a value).
TEST(IniFound, APortNameWithAnInnerCarriageReturnSavesAndLoadsAgain) {
    const testsupport::TTempDir folder("fuzzfound");
    const std::string dir = folder.Path();
    const std::string path = dir + "/serial.ini";
    {
        std::ofstream out(path, std::ios::binary);
        out << "[ComPort1]\r\nPort=CO\r1\r\nBaudRate=115200\r\nStopBits=1\r\nDataBits=8\r\nParity=None\r\n"
               "FlowControl=None\r\n";
    }
    serial::TComPort port;
    serial::InitComPort1(port);
    port.LoadPortSettings(path);
    ASSERT_EQ(port.Port(), "CO\r1");

    port.SetBaudRate(serial::br57600);
    EXPECT_NO_THROW(port.SavePortSettings(path));
    serial::TComPort again;
    serial::InitComPort1(again);
    again.LoadPortSettings(path);
    EXPECT_EQ(again.Port(), "CO\r1");
    EXPECT_EQ(again.BaudRate(), serial::br57600);
}

// A serial.ini that is a UTF-8 byte order mark alone (3 bytes): it loads as the defaults, and a save keeps
// the mark at the start of the file, ahead of the settings, which load again.
TEST(IniFound, AByteOrderMarkAloneIsKeptAheadOfTheSavedSettings) {
    const testsupport::TTempDir folder("fuzzfound");
    const std::string path = folder.Path() + "/serial.ini";
    {
        std::ofstream out(path, std::ios::binary);
        out << "\xEF\xBB\xBF";
    }
    serial::TComPort port;
    serial::InitComPort1(port);
    port.LoadPortSettings(path);
    EXPECT_EQ(port.BaudRate(), serial::br115200);
    port.SetBaudRate(serial::br57600);
    ASSERT_NO_THROW(port.SavePortSettings(path));
    const std::string saved = testsupport::ReadFile(path);
    EXPECT_EQ(saved.rfind("\xEF\xBB\xBF[ComPort1]\r\n", 0), 0u) << saved;
    serial::TComPort again;
    serial::InitComPort1(again);
    again.LoadPortSettings(path);
    EXPECT_EQ(again.BaudRate(), serial::br57600);
}

} // namespace
