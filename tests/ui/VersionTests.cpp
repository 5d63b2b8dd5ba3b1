#include "UiFixture.h"
#include "ui/Version.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

TEST(VersionText, JoinsTheFourNumbers) {
    const struct {
        std::uint32_t Ms, Ls;
        const char* Text;
    } cases[] = {
        {1u << 16 | 1, 0u << 16 | 55, "1.1.0 (Build: 55)"},
        {1u << 16 | 0, 0u << 16 | 1, "1.0.0 (Build: 1)"},
        {0, 0, "0.0.0 (Build: 0)"},
        {0xFFFFu << 16 | 0xFFFF, 0xFFFFu << 16 | 0xFFFF, "65535.65535.65535 (Build: 65535)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::VersionText(c.Ms, c.Ls), c.Text);
}

TEST(FileVersionText, ReadsTheRecordFromTheFile) {
    EXPECT_EQ(ui::FileVersionText(UI_VERSION_PROBE), "1.1.0 (Build: 55)");
    EXPECT_EQ(ui::FileVersionText(QCoreApplication::applicationFilePath().toStdString()),
              uitest::BuildVersionText());
}

TEST(FileVersionText, FailsOnAFileWithoutRecord) {
    QTemporaryDir dir;
    const std::string text = dir.path().toStdString() + "/plain.txt";
    std::ofstream(text) << "not a program\n";
    const std::string truncated = dir.path().toStdString() + "/truncated";
    {
        // The first bytes of a real program, cut off before its section table.
        std::ifstream in(UI_VERSION_PROBE, std::ios::binary);
        std::string head(200, '\0');
        in.read(head.data(), 200);
        std::ofstream(truncated, std::ios::binary) << head;
    }
    for (const std::string& path :
         {text, truncated, dir.path().toStdString() + "/missing", std::string("/bin/sh")}) {
        try {
            ui::FileVersionText(path);
            ADD_FAILURE() << path;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Can't get file version information for " + path);
        }
    }
}

} // namespace
