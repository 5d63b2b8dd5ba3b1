// Help > Save Support Bundle... through its menu item: the parts are listed and asked about before anything
// is written, a "No" writes nothing, and the saved bundle holds the log pane, the open set and the versions.
#include "UiFixture.h"

#include <QAction>
#include <QFile>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using uitest::TWindowTest;

TEST_F(TWindowTest, SaveSupportBundleListsThePartsAsksAndSaves) {
    // Volume belongs to the unit: the bundle's set has it blank.
    std::ofstream(AppDir().toStdString() + "Device/test.notes", std::ios::binary) << "[Volume]\nKeep=yes\n";
    LoadMap(WriteTestMap());
    Form->Session().EepromPage.SetText("Volume", "17");
    Prompts.FileDialogs.clear();
    QAction* item = Parts().SaveSupportBundle1();
    ASSERT_NE(item, nullptr);
    const QString out = AppDir() + "support.tar.gz";

    // No: nothing asked for a file, nothing written.
    Prompts.YesNoAnswers = {false};
    item->trigger();
    ASSERT_EQ(Prompts.Questions.size(), 1);
    const QString& asked = Prompts.Questions[0];
    for (const char* part :
         {"vantrel-bundle/versions.txt", "vantrel-bundle/log.txt", "vantrel-bundle/set.txt",
          "vantrel-bundle/ports.json", "Nothing is sent anywhere."})
        EXPECT_TRUE(asked.contains(part)) << part << " in " << asked.toStdString();
    EXPECT_TRUE(Prompts.FileDialogs.isEmpty());
    EXPECT_FALSE(QFile::exists(out));

    // Yes, and a file chosen: the bundle is there, and the log says so.
    Prompts.YesNoAnswers = {true};
    Prompts.Files = {out};
    const QStringList logBefore = LogLines();
    item->trigger();
    EXPECT_EQ(Prompts.FileDialogs, QStringList{"Save Support Bundle"});
    ASSERT_TRUE(QFile::exists(out));
    EXPECT_EQ(LogLines().last(), "Support bundle written: " + out);
    EXPECT_TRUE(Prompts.Errors.empty());

    const QString unpacked = AppDir() + "unpacked";
    const std::string command = "mkdir -p '" + unpacked.toStdString() + "' && tar -xzf '" +
                                out.toStdString() + "' -C '" + unpacked.toStdString() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    QFile log(unpacked + "/vantrel-bundle/log.txt");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(log.readAll()), logBefore.join('\n') + "\n");
    QFile set(unpacked + "/vantrel-bundle/set.txt");
    ASSERT_TRUE(set.open(QIODevice::ReadOnly));
    const QByteArray image = set.readAll();
    EXPECT_TRUE(image.startsWith("TEQ DEVICE IMAGE FILE\r\ntest.map\r\n\r\n"))
        << image.left(60).toStdString();
    QFile versions(unpacked + "/vantrel-bundle/versions.txt");
    ASSERT_TRUE(versions.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(versions.readAll()),
              QString::fromStdString("TEQ Vantrel " + uitest::BuildVersionText() + "\nQt: ") + qVersion() +
                  "\n");
}

} // namespace
