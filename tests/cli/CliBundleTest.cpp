// vantrel-cli bundle: the support bundle read back with tar as the person receiving it would, its manifest,
// the secrets of serial.ini blanked, the tail of a batch report, and a target that must not be replaced.

#include "CliProcess.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using clitest::ReadFile;
using clitest::RunCli;
using clitest::TAppDir;
using clitest::WriteFile;

// The archive unpacked into `to` with the system's tar (which checks the ustar headers and the gzip stream).
void Unpack(const fs::path& archive, const fs::path& to) {
    fs::create_directories(to);
    const std::string command = "tar -xzf '" + archive.string() + "' -C '" + to.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(CliBundle, HoldsWhatTheToolSawAndNamesWhatItCouldNotHave) {
    TAppDir app;
    WriteFile(app.Path() / "serial.ini",
              "[Port]\r\nPort=/dev/ttyUSB0\r\nBaudRate=115200\r\nDbPassword=hunter2\r\napi_token = abc\r\n"
              "SecretKey=s3\r\n; Password=kept in a comment\r\n");
    std::string report;
    for (int k = 1; k <= 60; ++k)
        report += "{\"unit\":\"U" + std::to_string(k) + "\"}\n";
    WriteFile(app.Path() / "line7.report.jsonl", report);
    const fs::path out = app.Path() / "support.tar.gz";

    const auto r = RunCli({"--app-dir", app.Path().string(), "bundle", out.string(), "--report",
                           (app.Path() / "line7.report.jsonl").string(), "--json"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    const auto printed = nlohmann::ordered_json::parse(r.Out);
    EXPECT_EQ(printed.begin().key(), "format");
    EXPECT_EQ(printed["format"], 1);
    EXPECT_EQ(printed["command"], "bundle");

    const fs::path unpacked = app.Path() / "unpacked";
    Unpack(out, unpacked);
    const fs::path dir = unpacked / "vantrel-bundle";
    const auto manifest = nlohmann::json::parse(ReadFile(dir / "manifest.json"));
    EXPECT_EQ(manifest["parts"], nlohmann::json(printed["parts"]));
    // Every part included is in the archive; every other one says why.
    for (const auto& part : manifest["parts"]) {
        if (part["included"]) {
            EXPECT_TRUE(fs::is_regular_file(unpacked / part["file"].get<std::string>())) << part.dump();
        } else {
            EXPECT_TRUE(part["file"].is_null()) << part.dump();
            EXPECT_FALSE(part["why"].get<std::string>().empty()) << part.dump();
        }
    }
    const auto part = [&](const std::string& name) {
        for (const auto& p : manifest["parts"])
            if (p["part"] == name)
                return p;
        ADD_FAILURE() << "no part " << name;
        return nlohmann::json();
    };
    for (const char* name : {"versions", "system", "serial.ini", "ports", "backups list", "batch report"})
        EXPECT_TRUE(part(name)["included"]) << name;
    for (const char* name : {"log pane", "current set", "traces"})
        EXPECT_FALSE(part(name)["included"]) << name;

    // serial.ini: a secret's value never goes into the bundle; every other line byte for byte.
    EXPECT_EQ(ReadFile(dir / "serial.ini"),
              "[Port]\r\nPort=/dev/ttyUSB0\r\nBaudRate=115200\r\nDbPassword=\r\n"
              "api_token =\r\nSecretKey=\r\n; Password=kept in a comment\r\n");
    const std::string all = ReadFile(dir / "serial.ini") + ReadFile(dir / "manifest.json");
    for (const char* secret : {"hunter2", "abc", "s3"})
        EXPECT_EQ(all.find(std::string("=") + secret), std::string::npos) << secret;

    // The last 50 lines of the report.
    const std::string tail = ReadFile(dir / "batch-report.txt");
    EXPECT_EQ(tail.rfind("{\"unit\":\"U11\"}\n", 0), 0u) << tail.substr(0, 40);
    EXPECT_EQ(tail.size(), report.size() - report.find("{\"unit\":\"U11\"}"));
    EXPECT_NE(ReadFile(dir / "versions.txt").find("vantrel-cli "), std::string::npos);
    EXPECT_NE(ReadFile(dir / "system.txt").find("kernel: Linux "), std::string::npos);
    const auto ports = nlohmann::json::parse(ReadFile(dir / "ports.json"));
    EXPECT_TRUE(ports["ports"].is_array());
    EXPECT_TRUE(ports["user"]["groups"].is_array());
}

// An old bundle is replaced; a map, an image or serial.ini never is, and the file stays as it was.
TEST(CliBundle, NeverReplacesTheOperatorsFiles) {
    TAppDir app;
    const fs::path image = app.CopySample("Binimg", "unit.bin");
    WriteFile(app.Path() / "serial.ini", "[Port]\r\nPort=/dev/ttyUSB0\r\n");
    const struct {
        const char* Name;
        fs::path Target;
        bool Replaced;
    } cases[] = {
        {"an old bundle", app.Path() / "old.tar.gz", true},
        {"an image", image, false},
        {"serial.ini", app.Path() / "serial.ini", false},
    };
    WriteFile(app.Path() / "old.tar.gz", "old");
    for (const auto& c : cases) {
        const std::string before = ReadFile(c.Target);
        const auto r = RunCli({"--app-dir", app.Path().string(), "bundle", c.Target.string()});
        EXPECT_EQ(r.Status, c.Replaced ? 0 : 1) << c.Name << r.Err;
        EXPECT_EQ(ReadFile(c.Target) != before, c.Replaced) << c.Name;
    }
}

} // namespace
