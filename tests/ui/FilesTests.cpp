#include "UiFixture.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMediaPlayer>
#include <QMenu>
#include <QTableView>
#include <QTest>
#include <QUrl>
#include <fstream>

namespace {

class TFilesTest : public uitest::TWindowTest {
protected:
    void SetUp() override {
        TWindowTest::SetUp();
        LoadMap(WriteTestMap());
        Grid = Parts().ValueListEditor3();
    }
    void Select(int row) { Grid->setCurrentIndex(Grid->model()->index(row, 1)); }
    QString Shown(int row) const { return Grid->model()->index(row, 1).data().toString(); }
    model::TUFile& File(int k) { return Form->Session().Files[static_cast<std::size_t>(k)]; }
    // A short, well-formed PCM sound file (8 kHz, 8 bit, mono, a tenth of a second of silence).
    QString WriteWave(const QString& name) {
        const QString path = Dir.path() + "/" + name;
        const std::uint32_t samples = 800;
        std::ofstream out(path.toStdString(), std::ios::binary);
        const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        out << "RIFF";
        u32(36 + samples);
        out << "WAVEfmt ";
        u32(16), u16(1), u16(1), u32(8000), u32(8000), u16(1), u16(8);
        out << "data";
        u32(samples);
        out << std::string(samples, '\x80');
        return path;
    }
    // Right-click over `row`, as the window system delivers it: a press of the right button, then the
    // context-menu event.
    void RightClick(int row) {
        const QPoint at = Grid->visualRect(Grid->model()->index(row, 0)).center();
        QTest::mousePress(Grid->viewport(), Qt::RightButton, {}, at);
        QTest::mouseRelease(Grid->viewport(), Qt::RightButton, {}, at);
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, Grid->viewport()->mapToGlobal(at));
        QApplication::sendEvent(Grid->viewport(), &menu);
    }

    QTableView* Grid = nullptr;
};

TEST_F(TFilesTest, LoadFileActsOnTheCurrentRowNotTheClickedOne) {
    Form->show();
    Select(0);
    RightClick(2);
    EXPECT_EQ(Grid->currentIndex().row(), 0);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_EQ(menu, Parts().PopupMenu1());
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "Load file");
    EXPECT_EQ(menu->actions()[1]->text(), "Clear file");

    const QString wave = WriteWave("greeting.wav");
    Prompts.Files.push_back(wave);
    menu->actions()[0]->trigger();
    menu->close();
    EXPECT_EQ(File(0).Path, wave.toStdString());
    EXPECT_EQ(Shown(0), wave);
    EXPECT_EQ(File(2).Path, "");
    EXPECT_EQ(Prompts.FileDialogs.size(), 2); // the map, then the user file
    EXPECT_EQ(LogLines().size(), 6);          // nothing logged
}

TEST_F(TFilesTest, LoadFileTakesTheUserFilesRowWhateverTheOtherGridsShow) {
    Form->show();
    for (QTableView* other : {Parts().ValueListEditor1(), Parts().ValueListEditor2()})
        other->setCurrentIndex(other->model()->index(0, 1));
    for (const int row : {2, 1}) {
        Select(row);
        const QString wave = WriteWave(QString("row%1.wav").arg(row));
        Prompts.Files.push_back(wave);
        Parts().Loadfile1()->trigger();
        EXPECT_EQ(File(row).Path, wave.toStdString()) << row;
        EXPECT_EQ(Shown(row), wave) << row;
        EXPECT_EQ(File(0).Path, "") << row;
        EXPECT_EQ(Shown(0), "") << row;
    }
}

TEST_F(TFilesTest, ClearFileEmptiesTheCurrentRow) {
    File(1).Path = "/x/a.wav";
    Form->Session().FilesPage.SetText("Other", "/x/a.wav");
    Select(1);
    Parts().Clearfile1()->trigger();
    EXPECT_EQ(File(1).Path, "");
    EXPECT_EQ(Shown(1), "");
    Parts().Clearfile1()->trigger(); // nothing assigned: no change, no question
    EXPECT_EQ(Shown(1), "");
    EXPECT_TRUE(Prompts.Errors.empty());
}

TEST_F(TFilesTest, LoadFileCancelledChangesNothing) {
    Select(0);
    Prompts.Files.push_back(std::nullopt);
    Parts().Loadfile1()->trigger();
    EXPECT_EQ(File(0).Path, "");
}

TEST_F(TFilesTest, ParamInfoShowsMaxLen) {
    Select(1);
    EXPECT_EQ(Parts().Info3().Name->text(), "Other");
    EXPECT_EQ(Parts().Info3().Type->text(), "wav");
    EXPECT_EQ(Parts().Info3().Length->text(), "100");
    EXPECT_EQ(Parts().Info3().Description->text(), "lower-case type");
}

TEST_F(TFilesTest, PreviewPlaysTheAssignedWaveAndRestarts) {
    const QString wave = WriteWave("greeting.wav");
    File(0).Path = wave.toStdString();
    // What is typed into the grid is not what is played.
    Grid->model()->setData(Grid->model()->index(0, 1), Dir.path() + "/typed.wav");
    Select(0);
    uitest::DoubleClickCurrentRow(Parts().ValueListEditor3());
    ASSERT_NE(Parts().PLAYER(), nullptr);
    EXPECT_EQ(Parts().PLAYER()->source(), QUrl::fromLocalFile(wave));
    QMediaPlayer* player = Parts().PLAYER();
    uitest::DoubleClickCurrentRow(Parts().ValueListEditor3());
    EXPECT_EQ(Parts().PLAYER(), player);
    EXPECT_EQ(Parts().PLAYER()->source(), QUrl::fromLocalFile(wave));
    EXPECT_TRUE(Prompts.Errors.empty());
}

// The error box is for a sound that cannot be opened for playing; a failure once it has been opened (to
// start playing: no sound device, say) is ignored.
TEST_F(TFilesTest, OnlyAFileThatCannotBeOpenedForPlayingShowsABox) {
    const QString wave = WriteWave("greeting.wav");
    const QString damaged = WriteFile("damaged.wav", {"RIFF1234WAVEjunkjunkjunkjunk"});
    const struct {
        QString Path;
        bool Box;
    } cases[] = {{damaged, true}, {wave, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path.toStdString());
        Prompts.Errors.clear();
        File(0).Path = c.Path.toStdString();
        Select(0);
        uitest::DoubleClickCurrentRow(Parts().ValueListEditor3());
        QMediaPlayer* player = Parts().PLAYER();
        ASSERT_NE(player, nullptr);
        const auto settled = [player] {
            const QMediaPlayer::MediaStatus status = player->mediaStatus();
            return status != QMediaPlayer::LoadingMedia && status != QMediaPlayer::NoMedia;
        };
        ASSERT_TRUE(QTest::qWaitFor(settled, 20000)) << player->mediaStatus();
        QTest::qWait(50); // the player's own error, if any, arrives with the status
        if (c.Box) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !Prompts.Errors.empty(); }, 20000));
            EXPECT_EQ(Prompts.Errors.size(), 1u);
            continue;
        }
        EXPECT_TRUE(Prompts.Errors.empty()) << Prompts.Errors[0].Text.toStdString();
        // The player fails to start playing after it opened the file: nothing is shown.
        emit player->errorOccurred(QMediaPlayer::ResourceError, "No sound device");
        QApplication::processEvents();
        EXPECT_TRUE(Prompts.Errors.empty());
    }
}

TEST_F(TFilesTest, PreviewOfADamagedWaveShowsTheErrorBox) {
    const QString bad = WriteFile("bad.wav", {"RIFX1234WAVEfmt "});
    File(0).Path = bad.toStdString();
    Select(0);
    uitest::DoubleClickCurrentRow(Parts().ValueListEditor3());
    ASSERT_EQ(Prompts.Errors.size(), 1u);
    EXPECT_EQ(Prompts.Errors[0].Caption, "TEQ Vantrel");
    EXPECT_TRUE(Prompts.Errors[0].Text.contains(bad));
    EXPECT_EQ(Parts().PLAYER(), nullptr);
    EXPECT_EQ(File(0).Path, bad.toStdString());
}

// A "sound" of the kernel's is refused before anything reads it (some such files block a read for ever).
TEST_F(TFilesTest, PreviewOfAKernelFileShowsTheErrorBox) {
    File(0).Path = "/proc/version";
    Select(0);
    uitest::DoubleClickCurrentRow(Parts().ValueListEditor3());
    ASSERT_EQ(Prompts.Errors.size(), 1u);
    EXPECT_EQ(Prompts.Errors[0].Text.toStdString(),
              "Cannot open \"/proc/version\": a file of the kernel's /proc file system, not a file to read.");
    EXPECT_EQ(Parts().PLAYER(), nullptr);
}

TEST_F(TFilesTest, ADamagedWaveStopsThePreviousSoundFirst) {
    const QString wave = WriteWave("greeting.wav");
    const QString bad = WriteFile("bad.wav", {"RIFX1234WAVEfmt "});
    File(0).Path = wave.toStdString();
    Select(0);
    uitest::DoubleClickCurrentRow(Parts().ValueListEditor3());
    ASSERT_NE(Parts().PLAYER(), nullptr);
    EXPECT_EQ(Parts().PLAYER()->source(), QUrl::fromLocalFile(wave));
    File(0).Path = bad.toStdString();
    uitest::DoubleClickCurrentRow(Parts().ValueListEditor3());
    ASSERT_EQ(Prompts.Errors.size(), 1u);
    // The old sound is not left playing behind the box.
    EXPECT_EQ(Parts().PLAYER()->source(), QUrl());
    EXPECT_EQ(Parts().PLAYER()->playbackState(), QMediaPlayer::StoppedState);
}

TEST_F(TFilesTest, PreviewDoesNothingForOtherTypesOrMissingFiles) {
    const QString wave = WriteWave("greeting.wav");
    const struct {
        int Row;
        std::string Path;
    } cases[] = {
        {1, wave.toStdString()},                       // type "wav"
        {2, wave.toStdString()},                       // type "BIN"
        {0, (Dir.path() + "/gone.wav").toStdString()}, // no such file
        {0, ""},                                       // nothing assigned
    };
    for (const auto& c : cases) {
        File(c.Row).Path = c.Path;
        Select(c.Row);
        uitest::DoubleClickCurrentRow(Parts().ValueListEditor3());
    }
    EXPECT_EQ(Parts().PLAYER(), nullptr);
    EXPECT_TRUE(Prompts.Errors.empty());
}

} // namespace
