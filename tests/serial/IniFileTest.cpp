// The INI reader and writer: lookup without regard to case, in-place writing, atomic replacement.
#include "serial/IniFile.h"

#include "PtyFixture.h"
#include "fileio/FileIo.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>

namespace serial {
namespace {

using test::ReadFile;
using test::TTempDir;
using test::WriteFile;
using namespace std::string_literals;

TEST(IniFile, ReadsSectionsAndKeysWhateverTheirCase) {
    const TTempDir dir;
    WriteFile(dir.File("a.ini"), "top=ignored\r\n"
                                 "; comment=not a key\r\n"
                                 "[ComPort1]\r\n"
                                 "  PORT = /dev/ttyUSB0  \r\n"
                                 "baudrate=57600\n"
                                 "#Parity=Odd\n"
                                 "Parity=Even\n"
                                 "Parity=Mark\n"
                                 "=no key\n"
                                 "[ comport1 ]\n"
                                 "DataBits=7\n"
                                 "[Other]\n"
                                 "StopBits=2");
    const TIniFile ini(dir.File("a.ini"));
    EXPECT_TRUE(ini.SectionExists("COMPORT1"));
    EXPECT_FALSE(ini.SectionExists("Missing"));
    EXPECT_EQ(ini.ReadString("comport1", "Port", "-"), "/dev/ttyUSB0");
    EXPECT_EQ(ini.ReadString("ComPort1", "BaudRate", "-"), "57600");
    EXPECT_EQ(ini.ReadString("ComPort1", "Parity", "-"), "Even"); // the first one counts
    EXPECT_EQ(ini.ReadString("ComPort1", "DataBits", "-"), "-");  // in the second section of that name
    EXPECT_EQ(ini.ReadString("ComPort1", "StopBits", "-"), "-");  // belongs to [Other]
    EXPECT_EQ(ini.ReadString("Other", "stopbits", "-"), "2");     // last line without LF
    EXPECT_EQ(ini.ReadString("ComPort1", "top", "-"), "-");
    EXPECT_EQ(ini.ReadString("ComPort1", "; comment", "-"), "-");
    EXPECT_TRUE(ini.ValueExists("ComPort1", "port"));
    EXPECT_FALSE(ini.ValueExists("ComPort1", ""));
}

TEST(IniFile, ReadsIntegers) {
    const TTempDir dir;
    WriteFile(dir.File("a.ini"), "[S]\nA=31250\nB= -12 \nC=12abc\nD=\nE=99999999999\nF=+7\nG=0x10\n");
    const TIniFile ini(dir.File("a.ini"));
    const std::pair<const char*, int> cases[] = {{"A", 31250}, {"B", -12}, {"C", 5}, {"D", 5},
                                                 {"E", 5},     {"F", 7},   {"G", 5}, {"Missing", 5}};
    for (const auto& [key, value] : cases) {
        EXPECT_EQ(ini.ReadInteger("S", key, 5), value) << key;
    }
}

TEST(IniFile, MissingFileReadsAsEmptyAndAnUnreadableOneFails) {
    const TTempDir dir;
    const TIniFile none(dir.File("none.ini"));
    EXPECT_FALSE(none.SectionExists("ComPort1"));
    EXPECT_EQ(none.Text(), "");
    const TIniFile underFile(dir.File("none.ini/deeper.ini"));
    EXPECT_EQ(underFile.Text(), "");
    EXPECT_THROW(TIniFile{dir.Path()}, fileio::EFileError); // a folder cannot be read as a file
}

TEST(IniFile, WritingChangesOnlyTheValuesWritten) {
    struct TCase {
        const char* Name;
        std::string Before;
        std::string After;
    };
    const TCase cases[] = {
        {"replace in place, keys keep spelling and blanks",
         "; settings\r\n[comport1]\r\nport = COM1\r\nBAUDRATE=9600\r\n\r\n[Other]\r\nPort=x\r\n",
         "; settings\r\n[comport1]\r\nport = /dev/ttyS1\r\nBAUDRATE=115200\r\n\r\n[Other]\r\nPort=x\r\n"},
        {"missing key after the last entry, before blank lines",
         "[ComPort1]\r\nPort=COM1\r\n\r\n\r\n[Other]\r\nA=1\r\n",
         "[ComPort1]\r\nPort=/dev/ttyS1\r\nBaudRate=115200\r\n\r\n\r\n[Other]\r\nA=1\r\n"},
        {"missing section at the end after a blank line, LF endings kept", "[Other]\nA=1\n",
         "[Other]\nA=1\n\n[ComPort1]\nPort=/dev/ttyS1\nBaudRate=115200\n"},
        {"last line without LF", "[ComPort1]\r\nBaudRate=300",
         "[ComPort1]\r\nBaudRate=115200\r\nPort=/dev/ttyS1\r\n"},
        {"missing section after a last line without LF keeps its blank line", "[Other]\r\nA=1",
         "[Other]\r\nA=1\r\n\r\n[ComPort1]\r\nPort=/dev/ttyS1\r\nBaudRate=115200\r\n"},
        {"the same with LF endings", "[Other]\nA=1",
         "[Other]\nA=1\n\n[ComPort1]\nPort=/dev/ttyS1\nBaudRate=115200\n"},
        {"empty file", "", "[ComPort1]\r\nPort=/dev/ttyS1\r\nBaudRate=115200\r\n"},
        {"garbage kept byte for byte", "\x01\x02garbage\0line\r\n[ComPort1\r\nno equals\r\n"s,
         "\x01\x02garbage\0line\r\n[ComPort1\r\nno equals\r\n\r\n[ComPort1]\r\nPort=/dev/ttyS1\r\n"
         "BaudRate=115200\r\n"s},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TTempDir dir;
        WriteFile(dir.File("serial.ini"), c.Before);
        TIniFile ini(dir.File("serial.ini"));
        ini.WriteString("ComPort1", "Port", "/dev/ttyS1");
        ini.WriteString("ComPort1", "BaudRate", "115200");
        EXPECT_EQ(ini.Text(), c.After);
        ini.UpdateFile();
        EXPECT_EQ(ReadFile(dir.File("serial.ini")), c.After);
        // Read back through a new reader.
        const TIniFile again(dir.File("serial.ini"));
        EXPECT_EQ(again.ReadString("ComPort1", "Port", "-"), "/dev/ttyS1");
    }
}

TEST(IniFile, RefusesTextsThatWouldBreakTheFile) {
    const TTempDir dir;
    TIniFile ini(dir.File("a.ini"));
    const std::tuple<const char*, const char*, const char*> bad[] = {
        {"S", "K", "a\nb"}, {"S", "K\r", "v"}, {"S\n", "K", "v"}, {"S]", "K", "v"},
        {"S", "K=L", "v"},  {"S", "", "v"},    {"S", " K", "v"},
    };
    for (const auto& [section, key, value] : bad) {
        EXPECT_THROW(ini.WriteString(section, key, value), std::invalid_argument) << key << value;
    }
    EXPECT_EQ(ini.Text(), "");
}

TEST(IniFile, WhatWasReadCanBeWrittenBack) {
    const TTempDir dir;
    const std::string path = dir.File("a.ini");
    // A CR inside a value: lines end at LF only, so the reader hands it back as part of the value.
    WriteFile(path, "[S]\r\nK=CO\r1\r\nM=a\rb\rc\n");
    TIniFile ini(path);
    ASSERT_EQ(ini.ReadString("S", "K", ""), "CO\r1");
    ASSERT_EQ(ini.ReadString("S", "M", ""), "a\rb\rc");
    ini.WriteString("S", "K", ini.ReadString("S", "K", ""));
    ini.WriteString("S", "New", "x\ry");
    ini.UpdateFile();
    EXPECT_EQ(ReadFile(path), "[S]\r\nK=CO\r1\r\nM=a\rb\rc\nNew=x\ry\r\n");
    const TIniFile again(path);
    EXPECT_EQ(again.ReadString("S", "K", ""), "CO\r1");
    EXPECT_EQ(again.ReadString("S", "New", ""), "x\ry");
}

// An editor that saves with a UTF-8 byte order mark puts it before the first section's name.
TEST(IniFile, AByteOrderMarkIsSkippedWhenReadAndKeptWhenWritten) {
    const TTempDir dir;
    const std::string path = dir.File("serial.ini");
    WriteFile(path, "\xEF\xBB\xBF[ComPort1]\r\nPort=/dev/ttyUSB7\r\n");
    TIniFile ini(path);
    EXPECT_TRUE(ini.SectionExists("ComPort1"));
    EXPECT_EQ(ini.ReadString("ComPort1", "Port", ""), "/dev/ttyUSB7");
    ini.WriteString("ComPort1", "BaudRate", "9600");
    ini.UpdateFile();
    EXPECT_EQ(ReadFile(path), "\xEF\xBB\xBF[ComPort1]\r\nPort=/dev/ttyUSB7\r\nBaudRate=9600\r\n");
    // Only at the very start: anywhere else the bytes are the line's own.
    WriteFile(path, "[A]\r\n\xEF\xBB\xBF[B]\r\nK=1\r\n");
    EXPECT_FALSE(TIniFile(path).SectionExists("B"));
}

TEST(IniFile, ReplacesTheFileAtomicallyAndKeepsItsMode) {
    const TTempDir dir;
    const std::string path = dir.File("serial.ini");
    WriteFile(path, "[ComPort1]\r\nPort=COM1\r\n");
    chmod(path.c_str(), 0640);
    TIniFile ini(path);
    ini.WriteString("ComPort1", "Port", "COM2");
    ini.UpdateFile();
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // No temporary file is left behind.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        EXPECT_EQ(entry.path().filename(), "serial.ini");
        ++files;
    }
    EXPECT_EQ(files, 1);
}

// serial.ini as a symbolic link (kept in a folder of its own): the file it points to gets the new text and
// the link stays a link.
TEST(IniFile, ALinkedFileIsWrittenThroughTheLink) {
    const TTempDir dir;
    std::filesystem::create_directory(dir.File("conf"));
    const std::string target = dir.File("conf/serial.ini");
    const std::string link = dir.File("serial.ini");
    WriteFile(target, "[ComPort1]\r\nPort=COM1\r\n");
    std::filesystem::create_symlink("conf/serial.ini", link);
    TIniFile ini(link);
    ini.WriteString("ComPort1", "Port", "COM2");
    ini.UpdateFile();
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFile(target), "[ComPort1]\r\nPort=COM2\r\n");
}

TEST(IniFile, LongLinesAndBinaryValuesSurvive) {
    const TTempDir dir;
    const std::string longLine(1 << 20, 'L');
    std::string binary;
    for (int i = 0; i < 256; ++i) {
        if (i != '\n' && i != '\r') {
            binary.push_back(static_cast<char>(i));
        }
    }
    WriteFile(dir.File("a.ini"), "[S]\r\nLong=" + longLine + "\r\n");
    TIniFile ini(dir.File("a.ini"));
    EXPECT_EQ(ini.ReadString("S", "Long", ""), longLine);
    ini.WriteString("S", "Bin", "x" + binary + "x");
    ini.UpdateFile();
    const TIniFile again(dir.File("a.ini"));
    EXPECT_EQ(again.ReadString("S", "Bin", ""), "x" + binary + "x");
    EXPECT_EQ(again.ReadString("S", "Long", ""), longLine);
}

} // namespace
} // namespace serial
