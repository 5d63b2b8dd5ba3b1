// A save that cannot complete never costs the operator the image that was there: a read-only folder, a full
// disk, a write, sync, close or rename that fails, and a process killed between the temporary write and the
// rename all leave the old image byte for byte, readable, and the session able to save again.

#include "FileFaults.h"
#include "TestFolder.h"
#include "model/Image.h"
#include "model/Lines.h"
#include "tests/support/TestFiles.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

using testsupport::ReadFile;
using testsupport::WriteFile;

const std::string kMap = "TEQ DEVICE MAP FILE\r\nModel A\r\n1.0\r\n2.3\r\nExample controller\r\n<EEPROM>\r\n"
                         "Volume|16|i|31||Speaker volume\r\nLanguage|20|b|1|T|Menu language\r\n"
                         "Greeting|32|c|16||Start text\r\n</EEPROM>\r\n<FLASH>\r\nMelody#1|0|s|0|M|First\r\n"
                         "</FLASH>\r\n<FILES>\r\nWelcome|4096|WAV|0|65536|Welcome\r\n</FILES>\r\n"
                         "<TABLE Language>\r\nEnglish|0\r\nGerman|1\r\n</TABLE>\r\n";
const std::string kOldImage =
    "TEQ DEVICE IMAGE FILE\r\nunit.map\r\n20\r\nGerman\r\n1\r\nHello\r\nChimes\r\n2\r\n"
    "/sounds/welcome.wav\r\n";

// A folder of the test's own: app/Device/unit.map, and the image folder, which a test may first turn into a
// mount of its own. The session holds the old image, then gets a changed value that a save would store.
class DataSafetyTest : public ::testing::Test {
protected:
    const soak::TTestFolder Folder; // removed after TearDown has unmounted what it mounted
    std::string Root, ImageDir, ImagePath;
    model::TSession Session;
    std::vector<std::string> Log;
    bool Mounted = false;

    void SetUp() override {
        Root = Folder.Path();
        fs::create_directories(Root + "/app/Device");
        fs::create_directories(Root + "/app/Binimg");
        WriteFile(Root + "/app/Device/unit.map", kMap);
        ImageDir = Root + "/app/Binimg";
        ImagePath = ImageDir + "/set1.bin";
        Session.SetAppDir(Root + "/app");
    }

    void TearDown() override {
        soak::ArmFileFault({});
        if (Mounted)
            ::umount2(ImageDir.c_str(), MNT_DETACH);
    }

    // Writes the old image, opens it, and changes a value so that a save would write other bytes.
    void OpenOldImage() {
        WriteFile(ImagePath, kOldImage);
        ASSERT_EQ(model::ReadImage(Session, ImagePath, Sink()), model::TReadResult::Loaded);
        Session.EepromPage.SetText("Volume", "31");
    }

    model::TLogSink Sink() {
        return [this](const std::string& line) { Log.push_back(line); };
    }

    // The image folder as a small tmpfs of its own; false where the machine does not allow mounting.
    bool MountImageFolder(const char* options) {
        if (::geteuid() != 0 || ::mount("tmpfs", ImageDir.c_str(), "tmpfs", 0, options) != 0)
            return false;
        Mounted = true;
        return true;
    }

    // The old image is there byte for byte, reads back with its values, and no temporary file is left.
    void ExpectOldImageIntact(bool leftoverAllowed = false) {
        EXPECT_EQ(ReadFile(ImagePath), kOldImage);
        model::TSession back;
        back.SetAppDir(Root + "/app");
        std::vector<std::string> log;
        ASSERT_EQ(model::ReadImage(back, ImagePath, [&](const std::string& l) { log.push_back(l); }),
                  model::TReadResult::Loaded);
        EXPECT_EQ(back.EepromPage.GetText("Volume"), "20");
        EXPECT_EQ(back.EepromPage.GetText("Language"), "German");
        EXPECT_EQ(back.Eeprom[1].Value, "1");
        EXPECT_EQ(back.Files[0].Path, "/sounds/welcome.wav");
        std::vector<std::string> others;
        for (const auto& e : fs::directory_iterator(ImageDir))
            if (e.path().filename() != "set1.bin" && e.path().filename() != "filler")
                others.push_back(e.path().filename().string());
        if (!leftoverAllowed) {
            EXPECT_TRUE(others.empty()) << "left in the folder: " << others.front();
        }
    }

    // With the fault gone the same session saves, and the new value is stored.
    void ExpectSaveWorksAgain() {
        soak::ArmFileFault({});
        ASSERT_NO_THROW(model::SaveImage(Session, Sink()));
        model::TSession back;
        back.SetAppDir(Root + "/app");
        ASSERT_EQ(model::ReadImage(back, ImagePath, [](const std::string&) {}), model::TReadResult::Loaded);
        EXPECT_EQ(back.EepromPage.GetText("Volume"), "31");
    }
};

struct TInjected {
    const char* Name;
    soak::TFileFault Fault;
    const char* MessageStart; // what the error's text begins with
};

class InjectedSaveFailure : public DataSafetyTest, public ::testing::WithParamInterface<TInjected> {};

TEST_P(InjectedSaveFailure, LeavesTheOldImageAndReportsPathAndReason) {
    OpenOldImage();
    const TInjected& c = GetParam();
    soak::ArmFileFault(c.Fault);
    try {
        model::SaveImage(Session, Sink());
        soak::ArmFileFault({});
        FAIL() << "the save reported success";
    } catch (const model::EFileError& e) {
        soak::ArmFileFault({});
        const std::string what = e.what();
        EXPECT_EQ(what.rfind(c.MessageStart, 0), 0u) << what;
        EXPECT_NE(what.find("\"" + ImagePath + "\""), std::string::npos) << what;
        EXPECT_NE(what.find(std::strerror(c.Fault.Error)), std::string::npos) << what;
    }
    EXPECT_EQ(Session.ImageName, ImagePath);
    ExpectOldImageIntact();
    ExpectSaveWorksAgain();
}

using soak::TFileCall;
INSTANTIATE_TEST_SUITE_P(
    Faults, InjectedSaveFailure,
    ::testing::Values(TInjected{"ReadOnlyFileSystem", {TFileCall::Create, EROFS}, "Cannot create"},
                      TInjected{"NoPermission", {TFileCall::Create, EACCES}, "Cannot create"},
                      TInjected{"DiskFullAtFirstByte", {TFileCall::Write, ENOSPC, 0}, "Cannot write"},
                      TInjected{"DiskFullMidFile", {TFileCall::Write, ENOSPC, 40}, "Cannot write"},
                      TInjected{"QuotaAtFlush", {TFileCall::Flush, EDQUOT}, "Cannot write"},
                      TInjected{"IoErrorAtSync", {TFileCall::Sync, EIO}, "Cannot write"},
                      TInjected{"DiskFullAtClose", {TFileCall::Close, ENOSPC}, "Cannot write"},
                      TInjected{"RenameRefused", {TFileCall::Rename, EBUSY}, "Cannot replace"}),
    [](const ::testing::TestParamInfo<TInjected>& info) { return std::string(info.param.Name); });

TEST_F(DataSafetyTest, SaveIntoAReadOnlyFolderKeepsTheOldImage) {
    if (MountImageFolder("size=256k,mode=0755")) {
        OpenOldImage();
        ASSERT_EQ(::mount(nullptr, ImageDir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
            << std::strerror(errno);
    } else if (::geteuid() != 0) {
        OpenOldImage();
        ASSERT_EQ(::chmod(ImageDir.c_str(), 0555), 0);
    } else {
        GTEST_SKIP() << "root without mount rights: a read-only folder cannot be made here (the injected "
                        "ReadOnlyFileSystem case covers it)";
    }
    EXPECT_THROW(model::SaveImage(Session, Sink()), model::EFileError);
    // Save As into the same folder creates nothing and keeps the current name.
    EXPECT_THROW(model::SaveImageAs(Session, ImageDir + "/other.bin", Sink()), model::EFileError);
    EXPECT_EQ(Session.ImageName, ImagePath);
    EXPECT_FALSE(fs::exists(ImageDir + "/other.bin"));
    ExpectOldImageIntact();
}

TEST_F(DataSafetyTest, SaveOntoAFullDiskKeepsTheOldImage) {
    if (!MountImageFolder("size=64k,mode=0755"))
        GTEST_SKIP() << "no tmpfs here (the injected DiskFull cases cover it)";
    OpenOldImage();
    // Fill the disk to the last block, then give the save more than a block to write.
    {
        std::ofstream filler(ImageDir + "/filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())))
            filler.flush();
    }
    Session.EepromPage.SetText("Greeting", std::string(16384, 'G'));
    try {
        model::SaveImage(Session, Sink());
        FAIL() << "the save reported success on a full disk";
    } catch (const model::EFileError& e) {
        EXPECT_NE(std::string(e.what()).find(std::strerror(ENOSPC)), std::string::npos) << e.what();
    }
    ExpectOldImageIntact();
    fs::remove(ImageDir + "/filler");
    ExpectSaveWorksAgain();
}

struct TCrash {
    const char* Name;
    soak::TFileFault Fault;
};

class CrashDuringSave : public DataSafetyTest, public ::testing::WithParamInterface<TCrash> {};

// The save runs in a child process that is killed at the given point; the parent then finds the old image.
TEST_P(CrashDuringSave, LeavesTheOldImage) {
    OpenOldImage();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        soak::ArmFileFault(GetParam().Fault);
        try {
            model::SaveImage(Session, [](const std::string&) {});
        } catch (...) {
        }
        ::_exit(3); // not reached when the kill comes
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child was not killed at its point (status " << status << ")";
    EXPECT_EQ(WTERMSIG(status), GetParam().Fault.Signal);
    // A process killed outright cannot remove its temporary file: it may stay behind, hidden, beside the
    // image. SIGTERM, SIGINT and SIGHUP remove it on their way out.
    ExpectOldImageIntact(GetParam().Fault.Signal == SIGKILL);
    ExpectSaveWorksAgain();
}

INSTANTIATE_TEST_SUITE_P(
    Points, CrashDuringSave,
    ::testing::Values(TCrash{"MidWrite", {TFileCall::Write, 0, 25, true}},
                      TCrash{"BeforeSync", {TFileCall::Sync, 0, 0, true}},
                      TCrash{"BeforeRename", {TFileCall::Rename, 0, 0, true}},
                      TCrash{"TermMidWrite", {TFileCall::Write, 0, 25, true, SIGTERM}},
                      TCrash{"TermBeforeRename", {TFileCall::Rename, 0, 0, true, SIGTERM}},
                      TCrash{"InterruptBeforeSync", {TFileCall::Sync, 0, 0, true, SIGINT}},
                      TCrash{"HangUpMidWrite", {TFileCall::Write, 0, 25, true, SIGHUP}}),
    [](const ::testing::TestParamInfo<TCrash>& info) { return std::string(info.param.Name); });

// A temporary file left by a process killed outright is removed by the next save of the same image once it is
// older than the saving process; one that may still be written (newer) and those of other images stay.
TEST_F(DataSafetyTest, NextSaveRemovesOldLeftoversOfTheSameImageOnly) {
    OpenOldImage();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        soak::ArmFileFault({TFileCall::Rename, 0, 0, true});
        try {
            model::SaveImage(Session, [](const std::string&) {});
        } catch (...) {
        }
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(ImageDir))
        if (e.path().filename().string().rfind(".vantrel-save-", 0) == 0)
            left.push_back(e.path());
    ASSERT_EQ(left.size(), 1u);
    const std::string name = left[0].filename().string();
    // The same image's prefix with other random letters, made recent: a save that may still be running.
    const std::string recent = ImageDir + "/" + name.substr(0, name.size() - 6) + "recent";
    // Another image's temporary file, old.
    const std::string other = ImageDir + "/.vantrel-save-00000000-abcdef";
    WriteFile(recent, "partial");
    WriteFile(other, "partial");
    // Both the killed save's file and the other image's are older than this process.
    const timespec past[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, left[0].c_str(), past, 0), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), past, 0), 0);

    ExpectSaveWorksAgain();
    EXPECT_FALSE(fs::exists(left[0]));
    EXPECT_TRUE(fs::exists(recent));
    EXPECT_TRUE(fs::exists(other));
}

} // namespace
