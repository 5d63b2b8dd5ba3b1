#include "model/MapLookup.h"

#include "TestFiles.h"
#include "model/Lines.h"
#include "tests/support/Processes.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace model {
namespace {

using test::TTempDir;
using test::WriteBytes;

std::string MapOf(const std::string& identity) {
    return testsupport::TMapBuilder(identity, "1.0", "1.0", "Described").Text();
}

TEST(MapLookup, MapsAreFoundByTheirSecondLineTheOperatorsFolderFirst) {
    TTempDir dir;
    TSession s;
    s.SetAppDir(dir.Path() + "/user");
    s.SharedDeviceDir = dir.Path() + "/shipped/Device/";
    WriteBytes(s.DeviceDir + "b.map", MapOf("VT-100"));
    WriteBytes(s.DeviceDir + "a.MAP", MapOf("VT-100"));
    WriteBytes(s.DeviceDir + "other.map", MapOf("VT-200"));
    WriteBytes(s.DeviceDir + "near.map", MapOf("VT-100 ")); // compared byte for byte
    WriteBytes(s.DeviceDir + "header.map", "TEQ DEVICE IMAGE FILE\r\nVT-100\r\n");
    WriteBytes(s.DeviceDir + "vt.bin", MapOf("VT-100"));
    std::filesystem::create_directories(s.DeviceDir + "folder.map");
    WriteBytes(s.SharedDeviceDir + "shipped.map", MapOf("VT-100"));
    // The operator's unit.map shadows the shipped one of that name, whatever device it describes.
    WriteBytes(s.SharedDeviceDir + "unit.map", MapOf("VT-300"));
    WriteBytes(s.DeviceDir + "unit.map", MapOf("VT-300 edited"));

    const TMapSearch found = FindMapsForIdentity(s, "VT-100");
    EXPECT_EQ(found.Folders, (std::vector<std::string>{s.DeviceDir, s.SharedDeviceDir}));
    EXPECT_EQ(found.Found, (std::vector<std::string>{s.DeviceDir + "a.MAP", s.DeviceDir + "b.map",
                                                     s.SharedDeviceDir + "shipped.map"}));
    EXPECT_TRUE(FindMapsForIdentity(s, "VT-300").Found.empty());
    EXPECT_EQ(FindMapsForIdentity(s, "VT-300 edited").Found,
              std::vector<std::string>{s.DeviceDir + "unit.map"});
    // A portable layout has no shipped folder; a missing folder gives nothing.
    s.SharedDeviceDir.clear();
    EXPECT_EQ(FindMapsForIdentity(s, "VT-100").Folders, std::vector<std::string>{s.DeviceDir});
    s.SetAppDir(dir.Path() + "/none");
    EXPECT_TRUE(FindMapsForIdentity(s, "VT-100").Found.empty());
}

// A map or a Device folder that cannot be read may be the one of the identity: it is named, not passed over
// in silence (get auto then cannot choose, and says why instead of "No device map").
TEST(MapLookup, WhatCannotBeReadIsNamed) {
    namespace fs = std::filesystem;
    TTempDir dir;
    TSession s;
    s.SetAppDir(dir.Path() + "/user");
    s.SharedDeviceDir = dir.Path() + "/shipped/Device/";
    WriteBytes(s.DeviceDir + "mine.map", MapOf("VT-100"));
    WriteBytes(s.DeviceDir + "closed.map", MapOf("VT-100"));
    WriteBytes(s.SharedDeviceDir + "shipped.map", MapOf("VT-100"));
    const auto open = fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec;
    for (const std::string& path :
         {dir.Path(), dir.Path() + "/user", s.DeviceDir, dir.Path() + "/shipped", s.SharedDeviceDir,
          s.DeviceDir + "mine.map", s.SharedDeviceDir + "shipped.map"})
        fs::permissions(path, open);
    fs::permissions(s.DeviceDir + "closed.map", fs::perms::owner_read | fs::perms::owner_write);
    const int mapClosed = testsupport::RunUnprivileged([&] {
        const TMapSearch found = FindMapsForIdentity(s, "VT-100");
        if (found.Found !=
            std::vector<std::string>{s.DeviceDir + "mine.map", s.SharedDeviceDir + "shipped.map"})
            return 1;
        return found.Unreadable == std::vector<std::string>{"Cannot open \"" + s.DeviceDir +
                                                            "closed.map\": Permission denied"}
                   ? 0
                   : 2;
    });
    EXPECT_EQ(mapClosed, 0) << "1: the readable maps were not found, 2: the unreadable one was not named";

    fs::permissions(s.DeviceDir, fs::perms::owner_all);
    const int folderClosed = testsupport::RunUnprivileged([&] {
        const TMapSearch found = FindMapsForIdentity(s, "VT-100");
        // The operator's folder may hold a map of any shipped name: nothing shipped is taken in its stead.
        if (!found.Found.empty())
            return 1;
        return found.Unreadable ==
                       std::vector<std::string>{"Cannot open \"" + s.DeviceDir + "\": Permission denied"}
                   ? 0
                   : 2;
    });
    fs::permissions(s.DeviceDir, open);
    EXPECT_EQ(folderClosed, 0) << "1: a shipped map was taken, 2: the unreadable folder was not named";
}

TEST(MapLookup, AMapFromElsewhereIsCopiedIntoTheDeviceFolderButNeverOverAnother) {
    TTempDir dir;
    TSession s;
    s.SetAppDir(dir.Path() + "/app");
    const std::string elsewhere = dir.Path() + "/usb/unit.map";
    const std::string bytes = MapOf("VT-100") + "\xFF odd bytes\r\n";
    WriteBytes(elsewhere, bytes);
    s.Device.MapFile = elsewhere;
    // The Device folder does not exist yet: it is made.
    EXPECT_EQ(MapHomeOf(s), TMapHome::Missing);
    EXPECT_EQ(CopyMapToDeviceDir(s), s.DeviceDir + "unit.map");
    EXPECT_EQ(test::ReadBytes(s.DeviceDir + "unit.map"), bytes);
    EXPECT_EQ(MapHomeOf(s), TMapHome::Found);
    s.Device.MapFile = s.DeviceDir + "unit.map";
    EXPECT_EQ(MapHomeOf(s), TMapHome::Found);

    // Another map of that name is there: it stays as it is.
    s.Device.MapFile = elsewhere;
    WriteBytes(s.DeviceDir + "unit.map", MapOf("VT-100 edited"));
    EXPECT_EQ(MapHomeOf(s), TMapHome::Other);
    EXPECT_THROW(CopyMapToDeviceDir(s), EFileError);
    EXPECT_EQ(test::ReadBytes(s.DeviceDir + "unit.map"), MapOf("VT-100 edited"));

    // Installed: a shipped map of that name is what Open finds.
    std::filesystem::remove(s.DeviceDir + "unit.map");
    s.SharedDeviceDir = dir.Path() + "/shipped/";
    WriteBytes(s.SharedDeviceDir + "unit.map", bytes);
    EXPECT_EQ(MapHomeOf(s), TMapHome::Found);
    WriteBytes(s.SharedDeviceDir + "unit.map", MapOf("VT-9"));
    EXPECT_EQ(MapHomeOf(s), TMapHome::Other);
}

} // namespace
} // namespace model
