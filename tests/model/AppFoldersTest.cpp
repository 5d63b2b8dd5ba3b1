// The folder rule: portable beside the executable when it holds Device/, else the XDG folders with the
// shipped samples as a second place for maps.

#include "model/AppFolders.h"

#include "TestFiles.h"
#include "model/Image.h"
#include "model/Lines.h"

#include <filesystem>
#include <map>
#include <sys/stat.h>

namespace model {
namespace {

namespace fs = std::filesystem;
using test::CrLf;
using test::TTempDir;

TEnvLookup Env(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](const char* name) -> const char* {
        auto it = vars.find(name);
        return it == vars.end() ? nullptr : it->second.c_str();
    };
}

TEST(AppFolders, PortableWhenTheExecutablesFolderHoldsDevice) {
    const TTempDir dir;
    fs::create_directory(dir / "Device");
    for (const std::string& exeDir : {dir.Path(), dir.Path() + "/"}) {
        const TAppFolders f = FindAppFolders(exeDir, "../share/vantrel", Env({{"HOME", "/home/op"}}));
        EXPECT_TRUE(f.Portable);
        EXPECT_EQ(f.AppDir, dir.Path() + "/");
        EXPECT_EQ(f.DeviceDir, dir.Path() + "/Device/");
        EXPECT_EQ(f.ImageDir, dir.Path() + "/Binimg/");
        EXPECT_EQ(f.SettingsFile, dir.Path() + "/serial.ini");
        EXPECT_EQ(f.SharedDeviceDir, "");
        EXPECT_EQ(f.SharedImageDir, "");
    }
}

TEST(AppFolders, InstalledUsesTheXdgFolders) {
    const TTempDir dir;
    const std::string bin = dir / "usr/bin";
    fs::create_directories(bin);
    fs::create_directories(dir / "usr/bin/Device.not"); // only a folder named exactly Device counts
    const struct {
        const char* Name;
        std::map<std::string, std::string> Vars;
        std::string Data;   // AppDir
        std::string Config; // serial.ini
    } cases[] = {
        {"defaults below HOME",
         {{"HOME", "/home/op"}},
         "/home/op/.local/share/vantrel/",
         "/home/op/.config/vantrel/serial.ini"},
        {"HOME with a separator",
         {{"HOME", "/home/op/"}},
         "/home/op/.local/share/vantrel/",
         "/home/op/.config/vantrel/serial.ini"},
        {"both set",
         {{"HOME", "/home/op"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", "/c/"}},
         "/d/vantrel/",
         "/c/vantrel/serial.ini"},
        {"relative and empty ones are ignored",
         {{"HOME", "/home/op"}, {"XDG_DATA_HOME", "rel/data"}, {"XDG_CONFIG_HOME", ""}},
         "/home/op/.local/share/vantrel/",
         "/home/op/.config/vantrel/serial.ini"},
    };
    for (const auto& c : cases) {
        const TAppFolders f = FindAppFolders(bin, "../share/vantrel", Env(c.Vars));
        EXPECT_FALSE(f.Portable) << c.Name;
        EXPECT_EQ(f.AppDir, c.Data) << c.Name;
        EXPECT_EQ(f.DeviceDir, c.Data + "Device/") << c.Name;
        EXPECT_EQ(f.ImageDir, c.Data + "Binimg/") << c.Name;
        EXPECT_EQ(f.SettingsFile, c.Config) << c.Name;
        EXPECT_EQ(f.SharedDeviceDir, dir / "usr/share/vantrel/Device/") << c.Name;
        EXPECT_EQ(f.SharedImageDir, dir / "usr/share/vantrel/Binimg/") << c.Name;
    }
    // Without HOME the password database names the home folder; so it does for an empty or a relative HOME,
    // which would put the folders below the root or the working folder.
    const TAppFolders f = FindAppFolders(bin, "/opt/v/share", Env({}));
    EXPECT_EQ(f.SharedDeviceDir, "/opt/v/share/Device/");
    EXPECT_EQ(f.SharedImageDir, "/opt/v/share/Binimg/");
    EXPECT_NE(f.AppDir.find("/.local/share/vantrel/"), std::string::npos) << f.AppDir;
    EXPECT_EQ(f.AppDir[0], '/') << f.AppDir;
    for (const char* home : {"", "relative/home", "."}) {
        const TAppFolders g = FindAppFolders(bin, "/opt/v/share", Env({{"HOME", home}}));
        EXPECT_EQ(g.AppDir, f.AppDir) << "HOME=" << home;
        EXPECT_EQ(g.SettingsFile, f.SettingsFile) << "HOME=" << home;
    }
}

TEST(AppFolders, UserFoldersAreMadeWhenInstalledOnly) {
    const TTempDir dir;
    TAppFolders installed =
        FindAppFolders(dir / "bin", "../share/vantrel",
                       Env({{"XDG_DATA_HOME", dir / "data"}, {"XDG_CONFIG_HOME", dir / "cfg"}}));
    CreateUserFolders(installed);
    CreateUserFolders(installed); // a second run finds them in place
    for (const std::string& made :
         {dir / "data", dir / "data/vantrel", dir / "data/vantrel/Device", dir / "data/vantrel/Binimg"}) {
        struct stat st {};
        ASSERT_EQ(::stat(made.c_str(), &st), 0) << made;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << made;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << made;
    }
    EXPECT_FALSE(fs::exists(dir / "cfg")) << "serial.ini's folder is made only when it is stored";

    TSession s;
    ApplyAppFolders(s, installed);
    EXPECT_EQ(s.AppDir, dir / "data/vantrel/");
    EXPECT_EQ(s.SettingsFile, dir / "cfg/vantrel/serial.ini");
    CreateSettingsFolder(s);
    EXPECT_TRUE(fs::is_directory(dir / "cfg/vantrel"));

    // Portable: nothing is made, not even a missing application folder.
    const TAppFolders portable = PortableFolders(dir / "portable");
    CreateUserFolders(portable);
    TSession p;
    ApplyAppFolders(p, portable);
    CreateSettingsFolder(p);
    EXPECT_FALSE(fs::exists(dir / "portable"));
    EXPECT_EQ(p.SettingsFile, dir / "portable/serial.ini");
    EXPECT_EQ(p.SharedDeviceDir, "");
}

TEST(AppFolders, AFolderThatCannotBeMadeIsAnErrorNamingIt) {
    const TTempDir dir;
    test::WriteBytes(dir / "data", "a file where the folder should be");
    const TAppFolders f =
        FindAppFolders(dir / "bin", "../share/vantrel", Env({{"XDG_DATA_HOME", dir / "data"}}));
    try {
        CreateUserFolders(f);
        FAIL() << "no error";
    } catch (const EFileError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create folder \"" + dir / "data" + "\": Not a directory");
    }
}

// Installed, an image's map name is looked up in the operator's Device/ first, then in the shipped one.
TEST(AppFolders, AnImagesMapComesFromTheUsersFolderThenFromTheShippedOne) {
    const TTempDir dir;
    const std::string shipped = dir / "share/Device/";
    const std::string own = dir / "data/Device/";
    const std::string mapText = test::UnitMapText();
    test::WriteBytes(shipped + "unit.map", mapText);
    // The operator's own copy names another device, so the log and the identity show which one was read.
    std::string ownText = mapText;
    ownText.replace(ownText.find("Model A"), 7, "Model B");
    const std::string image = dir / "x.bin";
    test::WriteBytes(image, CrLf({"TEQ DEVICE IMAGE FILE", "unit.map", "20", "German", "1", "Hello", "Chimes",
                                  "2", "Bells", "1", ""}));

    TSession s;
    s.SetAppDir(dir / "data");
    s.SharedDeviceDir = shipped;
    fs::create_directories(own);

    test::TLogLines log;
    ASSERT_EQ(ReadImage(s, image, log.Sink()), TReadResult::Loaded);
    EXPECT_EQ(log.Lines.at(1), "Reading map file: " + shipped + "unit.map");
    EXPECT_EQ(s.Device.Name, "Model A");

    test::WriteBytes(own + "unit.map", ownText);
    log.Lines.clear();
    ASSERT_EQ(ReadImage(s, image, log.Sink()), TReadResult::Loaded);
    EXPECT_EQ(log.Lines.at(1), "Reading map file: " + own + "unit.map");
    EXPECT_EQ(s.Device.Name, "Model B");

    // Neither place has it: the error names the operator's folder. Portable: never the shipped one.
    test::WriteBytes(image, CrLf({"TEQ DEVICE IMAGE FILE", "other.map"}));
    EXPECT_THROW(
        {
            try {
                ReadImage(s, image, log.Sink());
            } catch (const EFileError& e) {
                EXPECT_NE(std::string(e.what()).find(own + "other.map"), std::string::npos) << e.what();
                throw;
            }
        },
        EFileError);
    fs::remove(own + "unit.map");
    s.SetAppDir(dir / "data");
    ASSERT_EQ(s.SharedDeviceDir, "");
    test::WriteBytes(image, CrLf({"TEQ DEVICE IMAGE FILE", "unit.map"}));
    EXPECT_THROW(ReadImage(s, image, log.Sink()), EFileError);
}

} // namespace
} // namespace model
