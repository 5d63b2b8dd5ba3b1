// Backup names, listing and retention in folders of the test's own.

#include "model/Backup.h"

#include "fileio/FileIo.h"
#include "tests/support/Processes.h"
#include "tests/support/TestFiles.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr std::time_t kTime = 1798281667; // 2026-12-26T10:41:07Z

TEST(BackupNames, FolderNamesAreSafeAndGiveTheNameBack) {
    const struct {
        std::string Name, Folder;
    } cases[] = {
        {"Vantrel X2", "Vantrel%20X2"},
        {"Model-A_1.0", "Model-A_1.0"},
        {".hidden", "%2Ehidden"},
        {"..", "%2E."},
        {"a/b\\c", "a%2Fb%5Cc"},
        {"100%", "100%25"},
        {"K\xc3\xb6ln\xe9", "K%C3%B6ln%E9"},
        {std::string("nul\0cr\r", 7), "nul%00cr%0D"},
        {"U+2", "U%2B2"},
        {"", "(none)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(model::BackupFolderName(c.Name), c.Folder) << c.Name;
        EXPECT_EQ(model::NameOfBackupFolder(c.Folder), c.Name) << c.Folder;
    }
    // A long name is cut and marked with a hash of the whole, so two long names stay apart.
    const std::string longA(300, 'a'), longB = std::string(299, 'a') + "b";
    const std::string folderA = model::BackupFolderName(longA);
    EXPECT_LE(folderA.size(), 170u);
    EXPECT_NE(folderA, model::BackupFolderName(longB));
    EXPECT_EQ(model::NameOfBackupFolder(folderA), folderA.substr(0, folderA.find('~')) + "~");
    // Folders this tool cannot have made are not taken for a device's.
    for (const char* foreign : {"Vantrel X2", "lower%2f", "%41", "trail%2", ".git", "x~12"})
        EXPECT_EQ(model::NameOfBackupFolder(foreign), std::nullopt) << foreign;
}

TEST(BackupNames, FileNamesCarryTimeUnitAndCopy) {
    EXPECT_EQ(model::BackupFileName(kTime, ""), "2026-12-26T10-41-07Z.bin");
    EXPECT_EQ(model::BackupFileName(kTime, "U17"), "2026-12-26T10-41-07Z-U17.bin");
    EXPECT_EQ(model::BackupFileName(kTime, "", 2), "2026-12-26T10-41-07Z+2.bin");
    EXPECT_EQ(model::BackupFileName(kTime, "Gate 4+", 12), "2026-12-26T10-41-07Z-Gate%204%2B+12.bin");
    EXPECT_EQ(model::BackupTimeText(kTime), "2026-12-26T10:41:07Z");

    for (const auto& [unit, copy] : std::vector<std::pair<std::string, int>>{
             {"", 1}, {"U17", 1}, {"", 2}, {"Gate 4+", 12}, {"U1.bin", 3}}) {
        const auto parsed = model::ParseBackupFileName(model::BackupFileName(kTime, unit, copy));
        ASSERT_TRUE(parsed) << unit;
        EXPECT_EQ(parsed->Time, kTime);
        EXPECT_EQ(parsed->Unit, unit);
        EXPECT_EQ(parsed->Copy, copy);
    }
    for (const char* other :
         {"golden.bin", "2026-12-26T10-41-07Z.txt", "2026-12-26T10-41-07Z+1.bin",
          "2026-12-26T10-41-07Z+02.bin", "2026-12-26T10-41-07Z-.bin", "2026-12-26T10-41-07Zx.bin",
          "2026-13-26T10-41-07Z.bin", "2026-02-30T10-41-07Z.bin", "2026-12-26 10-41-07Z.bin",
          ".vantrel-save-0123abcd-xyzxyz"})
        EXPECT_EQ(model::ParseBackupFileName(other), std::nullopt) << other;
}

class BackupFolder : public ::testing::Test {
protected:
    testsupport::TTempDir Dir{"vantrel-backups"};
    std::string Root = Dir.Path() + "/Backups/";

    std::string Put(const std::string& device, const std::string& name) {
        const std::string folder = Root + model::BackupFolderName(device) + "/";
        fs::create_directories(folder);
        testsupport::WriteFile(folder + name, "TEQ DEVICE IMAGE FILE\r\nunit.map\r\n");
        return folder + name;
    }
    static std::vector<std::string> Names(const std::vector<model::TBackupFile>& files) {
        std::vector<std::string> names;
        for (const auto& f : files)
            names.push_back(f.Device + " " + fs::path(f.Path).filename().string());
        return names;
    }
};

TEST_F(BackupFolder, ListsNewestFirstAndOnlyBackups) {
    Put("X2", "2026-12-26T10-41-07Z.bin");
    Put("X2", "2026-12-26T10-41-07Z+2.bin");
    Put("X2", "2026-12-26T09-00-00Z-U17.bin");
    Put("X2", "golden.bin");
    Put("Model A", "2026-12-26T10-00-00Z.bin");
    fs::create_directories(Root + "X2/2026-12-27T00-00-00Z.bin"); // a folder, not a backup
    fs::create_directories(Root + "my notes");                    // no device's folder
    testsupport::WriteFile(Root + "my notes/2026-12-28T00-00-00Z.bin", "");
    EXPECT_EQ(
        Names(model::ListBackups(Root)),
        (std::vector<std::string>{"X2 2026-12-26T10-41-07Z+2.bin", "X2 2026-12-26T10-41-07Z.bin",
                                  "Model A 2026-12-26T10-00-00Z.bin", "X2 2026-12-26T09-00-00Z-U17.bin"}));
    const auto x2 = model::ListBackups(Root, "X2");
    EXPECT_EQ(Names(x2),
              (std::vector<std::string>{"X2 2026-12-26T10-41-07Z+2.bin", "X2 2026-12-26T10-41-07Z.bin",
                                        "X2 2026-12-26T09-00-00Z-U17.bin"}));
    EXPECT_EQ(x2[2].Unit, "U17");
    EXPECT_TRUE(model::ListBackups(Root, "Model B").empty());
    EXPECT_TRUE(model::ListBackups(Dir.Path() + "/none/").empty());
}

TEST_F(BackupFolder, RetentionRemovesOnlyTheOldestBeyondTheLimitAfterTheStore) {
    // 103 backups a minute apart, older than the new one, and the operator's files beside them.
    std::vector<std::string> made;
    for (int k = 0; k < 103; ++k)
        made.push_back(Put("X2", model::BackupFileName(kTime - 60 * (k + 1), k % 2 ? "U1" : "")));
    const std::string mine = Put("X2", "golden.bin");
    model::TSession image;
    image.Device.Name = "X2";
    image.Device.MapFile = "/x/unit.map";
    image.ImageName = "new";
    const model::TStoredBackup stored = model::StoreBackup(image, Root, "", kTime, model::kKeepBackups);
    EXPECT_EQ(stored.Path, Root + "X2/2026-12-26T10-41-07Z.bin");
    EXPECT_TRUE(stored.PruneError.empty());
    // 104 backups, 100 kept: the four oldest go, whatever their unit.
    EXPECT_EQ(stored.Removed, (std::vector<std::string>{made[99], made[100], made[101], made[102]}));
    for (int k = 0; k < 103; ++k)
        EXPECT_EQ(fs::exists(made[static_cast<std::size_t>(k)]), k < 99) << k;
    EXPECT_TRUE(fs::exists(mine));
    EXPECT_EQ(model::ListBackups(Root, "X2").size(), 100u);

    // A backup named later than the new one (a clock that was wrong, a planted name) neither pushes the new
    // one out nor goes itself: it is not counted.
    const std::string future = Put("X2", model::BackupFileName(kTime + 86400, ""));
    const model::TStoredBackup next = model::StoreBackup(image, Root, "", kTime + 1, 1);
    EXPECT_TRUE(fs::exists(next.Path));
    EXPECT_TRUE(fs::exists(future));
    EXPECT_EQ(Names(model::ListBackups(Root, "X2")),
              (std::vector<std::string>{"X2 2026-12-27T10-41-07Z.bin", "X2 2026-12-26T10-41-08Z.bin"}));
}

// One device folder that cannot be read hides no other device's backups: it is passed over and named.
TEST_F(BackupFolder, AnUnreadableDeviceFolderIsNamedAndTheOthersListed) {
    const std::string mine = Put("X2", "2026-12-26T10-41-07Z.bin");
    Put("Model A", "2026-12-26T10-00-00Z.bin");
    fs::permissions(Dir.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(Root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(Root + "X2", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(mine, fs::perms::owner_read | fs::perms::others_read);
    fs::permissions(Root + "Model%20A", fs::perms::none);
    const std::string unreadable = "Cannot open \"" + Root + "Model%20A/\": Permission denied";
    const int result = testsupport::RunUnprivileged([&] {
        std::vector<std::string> problems;
        const auto files = model::ListBackups(Root, &problems);
        if (files.size() != 1 || files[0].Path != mine)
            return 1;
        return problems == std::vector<std::string>{unreadable} ? 0 : 2;
    });
    fs::permissions(Root + "Model%20A", fs::perms::owner_all);
    EXPECT_EQ(result, 0) << "1: the readable folder was not listed whole, 2: the other was not named";
}

// Retention removes only what this tool made: each planted file below has a backup's name and is older than
// the new backup, and stays; the one real old backup beside them goes.
TEST_F(BackupFolder, RetentionRemovesOnlyTheUsersOwnImagesOfTheMap) {
    model::TSession image;
    image.Device.Name = "X2";
    image.Device.MapFile = "/x/unit.map";
    image.ImageName = "new";
    const std::string folder = Root + "X2/";
    const std::string elsewhere = Dir.Path() + "/elsewhere.bin";
    testsupport::WriteFile(elsewhere, "TEQ DEVICE IMAGE FILE\r\nunit.map\r\n");
    struct TPlanted {
        const char* Name;
        std::function<void(const std::string& path)> Make;
        bool Kept;
    };
    const std::vector<TPlanted> planted = {
        {"2001-01-01T00-00-00Z.bin", [](const std::string& p) { testsupport::WriteFile(p, "my notes\n"); },
         true},
        {"2001-01-01T00-00-01Z.bin",
         [](const std::string& p) { testsupport::WriteFile(p, "TEQ DEVICE IMAGE FILE\r\nother.map\r\n"); },
         true},
        {"2001-01-01T00-00-02Z.bin", [&](const std::string& p) { fs::create_symlink(elsewhere, p); }, true},
        {"2001-01-01T00-00-03Z.bin",
         [](const std::string& p) {
             testsupport::WriteFile(p, "TEQ DEVICE IMAGE FILE\r\nunit.map\r\n");
             if (::geteuid() == 0)
                 EXPECT_EQ(::chown(p.c_str(), 65534, 65534), 0); // another user's
             else
                 fs::remove(p), fs::create_symlink("/dev/null", p);
         },
         true},
        {"2001-01-01T00-00-04Z.bin",
         [](const std::string& p) { testsupport::WriteFile(p, "TEQ DEVICE IMAGE FILE\r\nunit.map\r\n"); },
         false},
    };
    fs::create_directories(folder);
    for (const TPlanted& p : planted)
        p.Make(folder + p.Name);
    const model::TStoredBackup stored = model::StoreBackup(image, Root, "", kTime, 1);
    for (const TPlanted& p : planted) {
        EXPECT_EQ(fs::exists(fs::symlink_status(folder + p.Name)), p.Kept) << p.Name;
    }
    EXPECT_EQ(stored.Removed, (std::vector<std::string>{folder + "2001-01-01T00-00-04Z.bin"}));
    EXPECT_TRUE(fs::exists(elsewhere));
}

// A device folder that is a link would send backups and removals into its target: refused, nothing written
// there and nothing removed.
TEST_F(BackupFolder, ALinkedDeviceFolderIsRefused) {
    model::TSession image;
    image.Device.Name = "X2";
    image.Device.MapFile = "/x/unit.map";
    image.ImageName = "new";
    const std::string target = Dir.Path() + "/target";
    fs::create_directories(target);
    const std::string old = target + "/2001-01-01T00-00-00Z.bin";
    testsupport::WriteFile(old, "TEQ DEVICE IMAGE FILE\r\nunit.map\r\n");
    fs::create_directories(Root);
    fs::create_directory_symlink(target, Root + "X2");
    try {
        model::StoreBackup(image, Root, "", kTime, 1);
        ADD_FAILURE() << "a linked device folder was used";
    } catch (const fileio::EFileError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot use the backup folder \"" + Root +
                      "X2\": it is a symbolic link; backups go only into a real folder "
                      "below \"" +
                      Root + "\"");
    }
    EXPECT_TRUE(fs::exists(old));
    EXPECT_EQ(std::distance(fs::directory_iterator(target), fs::directory_iterator()), 1);
}

// With a unit the count is the unit's: the newest N of each unit stay, whatever the others hold; the backups
// of the run in progress (KeepSince) all stay; a spared file (the one being uploaded) never goes.
TEST_F(BackupFolder, RetentionCountsPerUnitAndKeepsTheRunsAndTheSpared) {
    model::TSession image;
    image.Device.Name = "X2";
    image.Device.MapFile = "/x/unit.map";
    image.ImageName = "new";
    const std::string u1Old = Put("X2", model::BackupFileName(kTime - 100, "U1"));
    const std::string u1Run = Put("X2", model::BackupFileName(kTime - 10, "U1"));
    const std::string u2Old = Put("X2", model::BackupFileName(kTime - 200, "U2"));
    const std::string plainOld = Put("X2", model::BackupFileName(kTime - 300, ""));
    model::TRetention retention;
    retention.KeepSince = kTime - 50;
    const model::TStoredBackup stored = model::StoreBackup(image, Root, "U1", kTime, 1, retention);
    EXPECT_TRUE(fs::exists(stored.Path));
    EXPECT_EQ(stored.Removed, (std::vector<std::string>{u1Old}));
    EXPECT_TRUE(fs::exists(u1Run)); // the run's own
    EXPECT_TRUE(fs::exists(u2Old)); // another unit's
    EXPECT_TRUE(fs::exists(plainOld));

    // Without a unit every backup of the device counts; the spared one stays all the same.
    model::TRetention restoring;
    restoring.Spare = {plainOld};
    const model::TStoredBackup next = model::StoreBackup(image, Root, "", kTime + 1, 1, restoring);
    EXPECT_TRUE(fs::exists(next.Path));
    EXPECT_TRUE(fs::exists(plainOld));
    EXPECT_FALSE(fs::exists(u2Old));
}

} // namespace
