// The backup before an upload against the simulated device: what it stores, and that a device it cannot read
// is never written.

#include "model/Backup.h"

#include "DeviceFixture.h"
#include "model/Image.h"
#include "protocol/Backup.h"
#include "tests/support/MapBuilder.h"

#include <sys/stat.h>

namespace protocol::test {
namespace {

namespace fs = std::filesystem;

const std::string kMap = testsupport::TMapBuilder("X1", "1.0", "2.0", "Backup test unit")
                             .Eeprom("Volume|16|i|31||Volume")
                             .Eeprom("Language|20|b|1|T|Language")
                             .Eeprom("Code|32|c|4||Site code")
                             .Eeprom("Odd|40|s|4||Not read from EEPROM")
                             .Flash("Melody#1|0|s|0|M|Melody")
                             .Flash("Site|1|s|0||Site name")
                             .File("Welcome|4096|WAV|0|65536|Welcome")
                             .Table("Language", {"English|0", "German|1"})
                             .Table("Melody", {"Bells|1", "Chimes|2"})
                             .Text();

// The image of kMap with these values (Language and Melody#1 by label and stored value).
std::string ImageText(const std::string& volume, const std::string& language, const std::string& code,
                      const std::string& melody, const std::string& site, const std::string& file = "") {
    const std::string label = language == "1" ? "German" : "English";
    const std::string tune = melody == "2" ? "Chimes" : "Bells";
    return testsupport::ImageText("unit.map", {volume, label, language, code, "", tune, melody, site, file});
}

class Backup : public DeviceTest {
protected:
    std::string MapPath, OldImage, NewImage, Root;
    std::time_t Now = 1798281667; // 2026-12-26T10-41-07Z

    void SetUp() override {
        DeviceTest::SetUp();
        fs::create_directories(Dir + "/Device");
        fs::create_directories(Dir + "/Binimg");
        MapPath = WriteFile("Device/unit.map", kMap);
        OldImage = WriteFile("Binimg/old.bin", ImageText("7", "1", "AB", "2", "Gate 4, north"));
        NewImage = WriteFile("Binimg/new.bin", ImageText("30", "0", "WXYZ", "1", "Loading bay"));
        Session.SetAppDir(Dir);
        Root = model::BackupRoot(Session);
        // The device holds the old set; the session is the new one.
        devsim::TState old = devsim::StateFromMap(MapPath, OldImage);
        old.Identity = "X1";
        Sim.SetState(old);
        ASSERT_EQ(model::ReadImage(Session, NewImage, [](const std::string&) {}), model::TReadResult::Loaded);
        ClearReceived();
    }

    TBackupRequest Request(int keep = model::kKeepBackups) {
        TBackupRequest request;
        request.Root = Root;
        request.Keep = keep;
        request.Clock = [this] { return Now; };
        return request;
    }

    std::string DeviceFolder() const { return Root + "X1/"; }

    std::vector<std::string> BackupFiles() const {
        std::vector<std::string> names;
        if (fs::exists(DeviceFolder()))
            for (const auto& entry : fs::directory_iterator(DeviceFolder()))
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The device's state as a device built from `image` would hold it.
    std::string StateOf(const std::string& image) const {
        devsim::TState state = devsim::StateFromMap(MapPath, image);
        state.Identity = "X1";
        return devsim::StateToJson(state);
    }
};

TEST_F(Backup, StoresExactlyWhatTheDeviceHeldThenTheUploadWrites) {
    const std::string before = Sim.DumpState();
    ASSERT_EQ(before, StateOf(OldImage));

    const TBackupResult backup = BackupDevice(X, Request());
    ASSERT_TRUE(backup.Saved) << backup.Failure;
    EXPECT_EQ(backup.Path, DeviceFolder() + "2026-12-26T10-41-07Z.bin");
    EXPECT_EQ(Log, (std::vector<std::string>{
                       "Backing up the device ...",
                       "Backup saved: " + backup.Path +
                           " (EEPROM and FLASH; user files cannot be read back from the device)"}));
    EXPECT_EQ(X.FailuresLogged, 0);
    EXPECT_FALSE(Port.Connected());
    // An ordinary image of the set's map, holding the device's values as Get from Device shows them: the "c"
    // value with its padding, labels for table parameters, no user file.
    EXPECT_EQ(testsupport::ReadFile(backup.Path),
              ImageText("7", "1", std::string("AB\0\0", 4), "2", "Gate 4, north"));
    EXPECT_EQ(StateOf(backup.Path), before);
    // Read-only, so that a Save after opening it cannot replace it.
    struct stat st {};
    ASSERT_EQ(::stat(backup.Path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    // Nothing was written to the device by the backup; the upload comes after it.
    EXPECT_EQ(Sim.Received().find("AT+WR_"), std::string::npos);
    EXPECT_EQ(Sim.DumpState(), before);

    UploadEEPROM(X);
    UploadFLASH(X);
    EXPECT_EQ(X.FailuresLogged, 0);
    EXPECT_EQ(Sim.DumpState(), StateOf(NewImage));

    // A restore is an Open of the backup and an upload of it.
    model::TSession restore;
    restore.SetAppDir(Dir);
    ASSERT_EQ(model::ReadImage(restore, backup.Path, [](const std::string&) {}), model::TReadResult::Loaded);
    TExchange r{restore, Line, [this](const std::string& line) { Log.push_back(line); }, X.Sleep};
    r.WaitInput = X.WaitInput;
    UploadEEPROM(r);
    UploadFLASH(r);
    EXPECT_EQ(r.FailuresLogged, 0);
    EXPECT_EQ(Sim.DumpState(), before);
}

TEST_F(Backup, AFailedOrSilentReadWritesNothing) {
    struct Case {
        const char* what;
        devsim::TFaults faults;
        std::string message;
    };
    devsim::TFaults shortInt, hangUp, wrongDevice;
    shortInt.ShortCommand = "AT+RD_INT_EEP=";
    hangUp.HangUpAfterBytes = 3;
    hangUp.HangUpCommand = "AT+RD_STR_AT=";
    wrongDevice.Identity = "X2";
    for (const Case& c :
         {Case{"an answer a line short", shortInt, "Device communication error"},
          Case{"a hang-up in the FLASH read", hangUp, ""},
          Case{"another model", wrongDevice, "Connexted device: X2. Incompatible MAP file!"}}) {
        Log.clear();
        X.FailuresLogged = 0;
        Restart();
        Faults(c.faults);
        ClearReceived();
        const TBackupResult backup = BackupDevice(X, Request());
        EXPECT_FALSE(backup.Saved) << c.what;
        ASSERT_EQ(Log.size(), 2u) << c.what;
        EXPECT_EQ(Log[0], "Backing up the device ...");
        EXPECT_EQ(Log[1].rfind("Backup failed: " + c.message, 0), 0u) << Log[1];
        EXPECT_NE(Log[1].find("; nothing was uploaded."), std::string::npos) << Log[1];
        EXPECT_EQ(X.FailuresLogged, 1) << c.what;
        EXPECT_FALSE(Port.Connected()) << c.what;
        EXPECT_TRUE(BackupFiles().empty()) << c.what;
        EXPECT_EQ(Sim.Received().find("AT+WR_"), std::string::npos) << c.what;
    }
}

TEST_F(Backup, CancelDuringTheReadWritesNothing) {
    int parameters = 0;
    X.Progress = [&](const TProgress& p) {
        if (p.Step == TProgress::TStep::Parameter && ++parameters == 3)
            throw ECancelled();
    };
    const TBackupResult backup = BackupDevice(X, Request());
    EXPECT_FALSE(backup.Saved);
    EXPECT_TRUE(X.Cancelled);
    EXPECT_EQ(Log, (std::vector<std::string>{"Backing up the device ...",
                                             "Backup failed: Cancelled by operator; nothing was uploaded."}));
    EXPECT_FALSE(Port.Connected());
    EXPECT_TRUE(BackupFiles().empty());
    EXPECT_EQ(Sim.Received().find("AT+WR_"), std::string::npos);
    // The two parameters before the cancel were read, the third was not begun.
    EXPECT_EQ(Sim.Received().find("AT+RD_EEP=32"), std::string::npos);
}

TEST_F(Backup, TwoInOneSecondGetTwoFilesAndRetentionFollowsTheStore) {
    // A file of the operator's in the device folder is neither counted nor removed.
    fs::create_directories(DeviceFolder());
    testsupport::WriteFile(DeviceFolder() + "notes.txt", "mine\n");
    const TBackupResult first = BackupDevice(X, Request(2));
    const TBackupResult second = BackupDevice(X, Request(2));
    ASSERT_TRUE(first.Saved && second.Saved);
    EXPECT_EQ(first.Path, DeviceFolder() + "2026-12-26T10-41-07Z.bin");
    EXPECT_EQ(second.Path, DeviceFolder() + "2026-12-26T10-41-07Z+2.bin");
    EXPECT_EQ(testsupport::ReadFile(first.Path), testsupport::ReadFile(second.Path));

    Now += 1;
    const TBackupResult third = BackupDevice(X, Request(2));
    ASSERT_TRUE(third.Saved);
    EXPECT_EQ(BackupFiles(), (std::vector<std::string>{"2026-12-26T10-41-07Z+2.bin",
                                                       "2026-12-26T10-41-08Z.bin", "notes.txt"}));
    const std::vector<model::TBackupFile> listed = model::ListBackups(Root, "X1");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].Path, third.Path);
    EXPECT_EQ(listed[1].Path, second.Path);
}

// The window's Upload ALL of an opened backup (and upload BACKUP --backup) backs the device up first; the
// retention that follows never removes the backup being restored, however few are kept.
TEST_F(Backup, RestoringABackupNeverRemovesIt) {
    const TBackupResult first = BackupDevice(X, Request(1));
    ASSERT_TRUE(first.Saved) << first.Failure;
    ASSERT_EQ(model::ReadImage(Session, first.Path, [](const std::string&) {}), model::TReadResult::Loaded);
    Now += 60;
    const TBackupResult again = BackupDevice(X, Request(1));
    ASSERT_TRUE(again.Saved) << again.Failure;
    EXPECT_TRUE(fs::exists(first.Path));
    EXPECT_EQ(BackupFiles(),
              (std::vector<std::string>{"2026-12-26T10-41-07Z.bin", "2026-12-26T10-42-07Z.bin"}));
    // Once another set is loaded, the old one goes as the count says.
    ASSERT_EQ(model::ReadImage(Session, NewImage, [](const std::string&) {}), model::TReadResult::Loaded);
    Now += 60;
    ASSERT_TRUE(BackupDevice(X, Request(1)).Saved);
    EXPECT_EQ(BackupFiles(), (std::vector<std::string>{"2026-12-26T10-43-07Z.bin"}));
}

TEST_F(Backup, NothingLoadedDoesNothing) {
    Session = model::TSession{};
    const TBackupResult backup = BackupDevice(X, Request());
    EXPECT_FALSE(backup.Saved);
    EXPECT_TRUE(Log.empty());
    EXPECT_EQ(Sim.Received(), "");
}

} // namespace
} // namespace protocol::test
