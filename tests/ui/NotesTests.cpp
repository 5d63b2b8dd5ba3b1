// The map's notes in the window: the Param info box's Unit, Range and Help, the grids' marks, "Differs from
// default", Save a Copy without Unit Values, and the one question before a restore writes the kept values.
#include "UiFixture.h"
#include "devsim/SimDevice.h"
#include "ui/PageFilter.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTableView>
#include <fstream>
#include <sstream>

namespace {

std::string ReadAll(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class TNotesTest : public uitest::TWindowTest {
protected:
    void WriteNotes(const std::string& text) {
        std::ofstream(AppDir().toStdString() + "Device/test.notes", std::ios::binary) << text;
    }
    uitest::TWindowParts W() const { return Parts(); }
    QStringList InfoShown(const ui::TParamInfo& info) const {
        QStringList shown;
        for (QLabel* label : {info.Unit, info.Range, info.Help})
            shown << (label->isHidden() ? QString("-") : label->text());
        return shown;
    }
};

TEST_F(TNotesTest, WithoutNotesTheWindowIsAsBefore) {
    LoadMap(WriteTestMap());
    EXPECT_FALSE(W().ResetToDefault1()->isEnabled());
    EXPECT_FALSE(W().SaveCopyWithoutUnitValues1()->isEnabled());
    EXPECT_TRUE(W().Page1()->DiffersFromDefaultBox()->isHidden());
    uitest::ClickRow(W().ValueListEditor1(), 0);
    EXPECT_EQ(InfoShown(W().Info1()), (QStringList{"-", "-", "-"}));
    EXPECT_FALSE(W().Model1()->data(W().Model1()->index(0, 0), Qt::DecorationRole).isValid());
    EXPECT_FALSE(W().Model1()->data(W().Model1()->index(0, 1), Qt::ToolTipRole).isValid());
}

TEST_F(TNotesTest, InfoMarksFilterAndACopyWithoutUnitValues) {
    WriteNotes("[Volume]\nMin=0\nMax=31\nDefault=20\nUnit=steps\nHelp=Loudness of the speaker\n"
               "[Language]\nKeep=yes\nDefault=English\n[FILES:Welcome]\nHelp=Played at start\n");
    LoadMap(WriteTestMap());
    EXPECT_TRUE(LogLines().contains("Reading notes file: " + AppDir() + "Device/test.notes"));
    EXPECT_TRUE(W().ResetToDefault1()->isEnabled());
    EXPECT_TRUE(W().SaveCopyWithoutUnitValues1()->isEnabled());
    EXPECT_FALSE(W().Page1()->DiffersFromDefaultBox()->isHidden());
    EXPECT_TRUE(W().Page2()->DiffersFromDefaultBox()->isHidden()); // no Default on the FLASH page

    uitest::ClickRow(W().ValueListEditor1(), 0);
    EXPECT_EQ(InfoShown(W().Info1()), (QStringList{"steps", "0 to 31", "Loudness of the speaker"}));
    uitest::ClickRow(W().ValueListEditor1(), 1);
    EXPECT_EQ(InfoShown(W().Info1()), (QStringList{"-", "-", "Kept on the unit"}));
    uitest::ClickRow(W().ValueListEditor3(), 0);
    EXPECT_EQ(InfoShown(W().Info3()), (QStringList{"-", "-", "Played at start"}));

    // The kept row has its lock, a value outside the range its red and the range in its tool tip.
    ui::TPageModel* model = W().Model1();
    EXPECT_TRUE(model->data(model->index(1, 0), Qt::DecorationRole).isValid());
    EXPECT_FALSE(model->data(model->index(0, 0), Qt::DecorationRole).isValid());
    model->setData(model->index(0, 1), "40");
    EXPECT_TRUE(model->data(model->index(0, 1), Qt::ForegroundRole).isValid());
    EXPECT_EQ(model->data(model->index(0, 1), Qt::ToolTipRole).toString(),
              "<p>Volume takes 0 to 31, got 40</p>");
    model->setData(model->index(0, 1), "20");
    EXPECT_FALSE(model->data(model->index(0, 1), Qt::ForegroundRole).isValid());

    // Differs from default: Volume holds its default now, Language (empty) does not.
    W().Page1()->DiffersFromDefaultBox()->setChecked(true);
    QAbstractItemModel* shown = W().ValueListEditor1()->model();
    ASSERT_EQ(shown->rowCount(), 1);
    EXPECT_EQ(shown->index(0, 0).data().toString(), "Language");
    W().Page1()->DiffersFromDefaultBox()->setChecked(false);
    EXPECT_EQ(shown->rowCount(), 5);

    // The copy leaves the kept value's two lines empty; the set keeps its values and stays unsaved.
    Form->Session().EepromPage.SetText("Language", "German");
    Form->Session().Eeprom[1].Value = "1";
    const QString copy = AppDir() + "Binimg/template.bin";
    Prompts.Files.push_back(copy);
    W().SaveCopyWithoutUnitValues1()->trigger();
    EXPECT_TRUE(Prompts.Errors.empty()) << Prompts.Errors.front().Text.toStdString();
    const std::string text = ReadAll(copy);
    EXPECT_EQ(text.substr(0, text.find("\r\n\r\n\r\n")), "TEQ DEVICE IMAGE FILE\r\ntest.map\r\n20");
    EXPECT_EQ(text.find("German"), std::string::npos);
    EXPECT_EQ(Form->Session().ImageName, "new");
    EXPECT_EQ(Form->Session().EepromPage.GetText("Language"), "German");
}

// An upload of a set opened from a backup asks once whether the kept values go out too; No, the default,
// leaves them on the unit.
class TRestoreTest : public uitest::TWindowTest {
protected:
    void SetUp() override {
        TWindowTest::SetUp();
        const QString map = AppDir() + "Device/unit.map";
        QFile::copy(VANTREL_SOURCE_DIR "/Device/unit.map", map);
        std::ofstream(AppDir().toStdString() + "Device/unit.notes") << "[Greeting]\nKeep=yes\n";
        Backup = AppDir() + "Backups/Model%20A/2026-12-26T10-41-07Z.bin";
        QDir().mkpath(AppDir() + "Backups/Model%20A");
        std::ofstream(Backup.toStdString(), std::ios::binary)
            << "TEQ DEVICE IMAGE FILE\r\nunit.map\r\n21\r\nGerman\r\n1\r\nFrom "
               "backup\r\nChimes\r\n2\r\nBells\r\n1\r\n"
               "\r\n";
        Sim = std::make_unique<devsim::TSimDevice>(UnitState());
        Sim->Start();
        Form->ComPort1().SetPort(Sim->PortPath());
        Form->SetBackupChoices({false, 100});
    }
    void TearDown() override {
        Form.reset();
        Sim.reset();
    }
    static devsim::TState UnitState() {
        devsim::TState state;
        state.Identity = "Model A";
        for (std::size_t k = 0; k < 8; ++k)
            state.EepromBytes[32 + static_cast<long>(k)] = static_cast<unsigned char>("Unit own"[k]);
        return state;
    }
    // The line before "EEPROM uploaded.".
    QString BeforeUploaded() const {
        const QStringList log = LogLines();
        return log.size() >= 2 && log.last() == "EEPROM uploaded." ? log[log.size() - 2] : QString("?");
    }
    std::string Greeting() const {
        const devsim::TState state = Sim->State();
        std::string text;
        for (long a = 32; a < 48 && state.EepromBytes.count(a) && state.EepromBytes.at(a); ++a)
            text.push_back(static_cast<char>(state.EepromBytes.at(a)));
        return text;
    }
    QString Backup;
    std::unique_ptr<devsim::TSimDevice> Sim;
};

TEST_F(TRestoreTest, TheQuestionComesOnceAndNoKeepsTheUnitsValue) {
    for (const bool yes : {false, true}) {
        Prompts.Questions.clear();
        Prompts.YesNoAnswers = {yes};
        Prompts.Files.push_back(Backup);
        Parts().OpenBackup1()->trigger();
        ASSERT_EQ(Form->Session().ImageName, Backup.toStdString());
        Parts().UploadEEPROM1()->trigger();
        Parts().UploadEEPROM1()->trigger();
        ASSERT_EQ(Prompts.Questions.size(), 1) << yes;
        EXPECT_EQ(Prompts.Questions[0],
                  "TEQ Vantrel: This set was opened from a backup. Write the values the map's "
                  "notes keep on the unit (Greeting) to the unit as well?");
        EXPECT_EQ(Greeting(), yes ? "From backup" : "Unit own");
        EXPECT_EQ(Sim->State().EepromInts.at(16), "21");
        EXPECT_EQ(BeforeUploaded(), yes ? "Uploading EEPROM ..." : "Kept on the unit: Greeting.");
        Sim->SetState(UnitState());
    }
    // A set opened as an image is no restore: nothing is asked, the kept value stays.
    Prompts.Questions.clear();
    Form->OpenFile(Backup);
    Parts().UploadEEPROM1()->trigger();
    EXPECT_TRUE(Prompts.Questions.isEmpty());
    EXPECT_EQ(Greeting(), "Unit own");
    EXPECT_EQ(BeforeUploaded(), "Kept on the unit: Greeting.");
}

} // namespace
