// The operator's work is kept: every value change is one undo step that restores the exact bytes, the
// modified state follows the steps and the saves, and nothing unsaved is dropped without a question.
#include "UiFixture.h"
#include "model/ValueChange.h"
#include "ui/PageFilter.h"
#include "ui/ValEd.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <QUndoStack>
#include <fstream>
#include <sstream>

namespace {

using model::TPageKind;

std::string ReadAll(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class TUndoTest : public uitest::TWindowTest {
protected:
    void SetUp() override {
        TWindowTest::SetUp();
        WriteTestMap();
        // An image whose texts are no valid UTF-8 and hold bytes of every kind: an undo must give them back
        // as they were, byte for byte.
        std::vector<std::string> lines{"TEQ DEVICE IMAGE FILE", "test.map", "\xFF\x01 vol", "Deutsch\xFC",
                                       std::string("\x00\x02", 2)};
        lines.resize(lines.size() + 5 + 8); // the other EEPROM lines, then FLASH
        lines.push_back("/snd/\xE9t\xE9.wav");
        lines.resize(lines.size() + 2);
        Image = WriteFile("Binimg/odd.bin", lines);
        Prompts.Files.push_back(Image);
        Parts().Open2()->trigger();
        ASSERT_TRUE(Form->Session().Loaded());
    }
    // Everything an edit may change, byte for byte.
    std::vector<std::string> Values() const {
        std::vector<std::string> v;
        const model::TSession& s = Form->Session();
        for (const model::TPageList* page : {&s.EepromPage, &s.FlashPage, &s.FilesPage})
            for (std::size_t k = 0; k < page->Count(); ++k)
                v.push_back(page->Row(k).Text);
        for (const auto* list : {&s.Eeprom, &s.Flash})
            for (const model::TParam& p : *list)
                v.push_back(p.Value);
        for (const model::TUFile& f : s.Files)
            v.push_back(f.Path);
        return v;
    }
    // Types `text` into the value cell of EEPROM row k, as the cell editor commits it.
    void Type(int k, const QString& text) {
        QAbstractItemModel* shown = Parts().ValueListEditor1()->model();
        ASSERT_TRUE(shown->setData(shown->index(k, 1), text));
    }
    QUndoStack& Stack() { return *Parts().UndoStack(); }
    QString Image;
};

TEST_F(TUndoTest, EveryEditKindIsOneStepThatRestoresTheExactBytes) {
    const std::vector<std::string> loaded = Values();
    EXPECT_FALSE(Form->Modified());
    EXPECT_EQ(Form->windowTitle(), "TEQ Vantrel - odd.bin");
    const struct {
        const char* What;
        std::function<void()> Edit;
    } edits[] = {
        {"typing into a cell (one step for the keystrokes of one editor)",
         [this] {
             Type(0, QString::fromLatin1("\xFF\x01 vol2"));
             Type(0, QString::fromLatin1("\xFF\x01 vol25"));
         }},
        {"value editor OK",
         [this] {
             Prompts.ValueEditor = [](ui::TForm2& f) {
                 f.ComboBox1->setCurrentIndex(1);
                 emit f.ComboBox1->activated(1);
                 return true;
             };
             Parts().ValueListEditor1()->setCurrentIndex(Parts().ValueListEditor1()->model()->index(1, 1));
             uitest::DoubleClickCurrentRow(Parts().ValueListEditor1());
         }},
        {"load file",
         [this] {
             Prompts.Files.push_back(WriteFile("new.wav", {"RIFF"}));
             Parts().ValueListEditor3()->setCurrentIndex(Parts().ValueListEditor3()->model()->index(0, 1));
             Parts().Loadfile1()->trigger();
         }},
        {"clear file",
         [this] {
             Parts().ValueListEditor3()->setCurrentIndex(Parts().ValueListEditor3()->model()->index(0, 1));
             Parts().Clearfile1()->trigger();
         }},
        {"a take of values from a comparison (two pages in one step)",
         [this] {
             const model::TSession& s = Form->Session();
             Form->TakeValueChanges("Take ticked",
                                    {model::MakeValueChange(s, TPageKind::Eeprom, 0, 0, "7", ""),
                                     model::MakeValueChange(s, TPageKind::Flash, 0, 0, "Chimes", "2")});
         }},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.What);
        const std::vector<std::string> before = Values();
        const int steps = Stack().count();
        e.Edit();
        const std::vector<std::string> after = Values();
        ASSERT_NE(after, before);
        EXPECT_EQ(Stack().count(), steps + 1);
        EXPECT_TRUE(Form->Modified());
        EXPECT_TRUE(Form->isWindowModified());
        EXPECT_EQ(Form->windowTitle(), "TEQ Vantrel - odd.bin[*]");
        Parts().Undo1()->trigger();
        EXPECT_EQ(Values(), before);
        Parts().Redo1()->trigger();
        EXPECT_EQ(Values(), after);
    }
    // Back to the start, step by step: the set is as loaded, and nothing is modified any more.
    while (Stack().canUndo())
        Parts().Undo1()->trigger();
    EXPECT_EQ(Values(), loaded);
    EXPECT_FALSE(Form->Modified());
    EXPECT_FALSE(Parts().Undo1()->isEnabled());
    EXPECT_TRUE(Parts().Redo1()->isEnabled());
    EXPECT_EQ(Form->windowTitle(), "TEQ Vantrel - odd.bin");
}

TEST_F(TUndoTest, SavingMakesTheSetCleanAndUndoingBackToTheSaveToo) {
    Type(0, "1");
    Parts().Save2()->trigger(); // to the image it came from
    EXPECT_FALSE(Form->Modified());
    EXPECT_EQ(Form->windowTitle(), "TEQ Vantrel - odd.bin");
    Parts().Page1()->NextEditor(); // another editor: another step
    Type(0, "12");
    EXPECT_TRUE(Form->Modified());
    Parts().Undo1()->trigger();
    EXPECT_FALSE(Form->Modified());
    Parts().Undo1()->trigger(); // before the save
    EXPECT_TRUE(Form->Modified());
    EXPECT_EQ(Form->Session().EepromPage.Row(0).Text, "\xFF\x01 vol");

    // Typed back to what it was, a typing step is no step.
    Parts().Redo1()->trigger();
    Parts().Page1()->NextEditor();
    Type(0, "13");
    Type(0, "1");
    EXPECT_FALSE(Form->Modified());

    // New, Open and Get from Device start with no steps.
    Type(0, "9");
    Prompts.Files.push_back(Image);
    Parts().Open2()->trigger();
    EXPECT_FALSE(Stack().canUndo());
    EXPECT_FALSE(Form->Modified());
}

TEST_F(TUndoTest, UnsavedEditsAreAskedAboutBeforeTheSetIsReplaced) {
    Prompts.FileDialogs.clear();
    Type(0, "5");
    // Cancel: nothing happens, the edit stays.
    Prompts.SaveAnswers = {ui::TSaveAnswer::Cancel, ui::TSaveAnswer::Cancel, ui::TSaveAnswer::Cancel};
    Parts().New1()->trigger();
    Parts().Open2()->trigger();
    Parts().GetfromDevice1()->trigger();
    EXPECT_EQ(Prompts.Questions,
              (QStringList{"TEQ Vantrel: Save changes to odd.bin?", "TEQ Vantrel: Save changes to odd.bin?",
                           "TEQ Vantrel: Save changes to odd.bin?"}));
    EXPECT_TRUE(Prompts.FileDialogs.isEmpty());
    EXPECT_EQ(Form->Session().EepromPage.Row(0).Text, "5");
    EXPECT_TRUE(Form->Modified());

    // Save: the image is written as File > Save writes it, then New goes on.
    Prompts.SaveAnswers = {ui::TSaveAnswer::Save};
    Prompts.Files.push_back(AppDir() + "Device/test.map");
    Parts().New1()->trigger();
    EXPECT_NE(ReadAll(Image).find("\r\n5\r\n"), std::string::npos);
    EXPECT_EQ(Form->Session().ImageName, "new");
    EXPECT_FALSE(Form->Modified());

    // A new set asks for a name; cancelling that dialog keeps the set and stops the command.
    Type(0, "6");
    Prompts.SaveAnswers = {ui::TSaveAnswer::Save};
    Prompts.Files.push_back(std::nullopt);
    Prompts.FileDialogs.clear();
    Parts().Open2()->trigger();
    EXPECT_EQ(Prompts.FileDialogs, QStringList{"Save file"});
    EXPECT_EQ(Form->Session().EepromPage.Row(0).Text, "6");
    EXPECT_EQ(Form->windowTitle(), "TEQ Vantrel - new[*]");

    // Closing: Cancel keeps the window and the edit, Discard closes.
    Form->show();
    Prompts.SaveAnswers = {ui::TSaveAnswer::Cancel};
    EXPECT_FALSE(Form->close());
    EXPECT_TRUE(Form->isVisible());
    EXPECT_EQ(Form->Session().EepromPage.Row(0).Text, "6");
    Prompts.SaveAnswers = {ui::TSaveAnswer::Discard};
    EXPECT_TRUE(Form->close());
    EXPECT_EQ(Prompts.Questions.size(), 7);
}

TEST_F(TUndoTest, AMapFromElsewhereIsOfferedACopyAtTheFirstSave) {
    // The map of a set made from a stick: the image would name a map that Open cannot find.
    QDir(AppDir()).mkpath("usb");
    QFile::copy(AppDir() + "Device/test.map", AppDir() + "usb/stick.map");
    LoadMap(AppDir() + "usb/stick.map");
    Prompts.YesNoAnswers = {true};
    Prompts.Files.push_back(AppDir() + "Binimg/stick.bin");
    Parts().SaveAs1()->trigger();
    EXPECT_EQ(
        Prompts.Questions,
        QStringList{
            "TEQ Vantrel: Copy stick.map into your device maps so that the image can be opened again?"});
    EXPECT_EQ(ReadAll(AppDir() + "Device/stick.map"), ReadAll(AppDir() + "usb/stick.map"));
    EXPECT_EQ(LogLines().last(), "Copied map file to: " + AppDir() + "Device/stick.map");
    // Asked once: later saves say nothing.
    Parts().Save2()->trigger();
    EXPECT_EQ(Prompts.Questions.size(), 1);

    // A different map of that name among the operator's maps is never replaced; the box says so.
    QFile::copy(AppDir() + "Device/test.map", AppDir() + "usb/test.map");
    { std::ofstream(QString(AppDir() + "usb/test.map").toStdString(), std::ios::app) << "<TABLE Extra>\r\n"; }
    const std::string mine = ReadAll(AppDir() + "Device/test.map");
    LoadMap(AppDir() + "usb/test.map");
    Prompts.Files.push_back(AppDir() + "Binimg/other.bin");
    Parts().SaveAs1()->trigger();
    EXPECT_EQ(Prompts.Questions.size(), 1);
    ASSERT_EQ(Prompts.Infos.size(), 1u);
    EXPECT_TRUE(
        Prompts.Infos[0].Text.startsWith("Your device maps hold a different test.map already. It is not "
                                         "replaced"))
        << Prompts.Infos[0].Text.toStdString();
    EXPECT_EQ(ReadAll(AppDir() + "Device/test.map"), mine);
}

TEST_F(TUndoTest, TheWindowSizeAndTheLogHeightAreKeptAcrossStarts) {
    Form->show();
    Form->resize(720, 520);
    QSplitter* splitter = Parts().Splitter1();
    const int total = splitter->sizes()[0] + splitter->sizes()[1];
    splitter->setSizes({total - 150, 150});
    const int log = splitter->sizes()[1];
    Prompts.SaveAnswers = {ui::TSaveAnswer::Discard};
    ASSERT_TRUE(Form->close());
    const std::string ini = ReadAll(AppDir() + "serial.ini");
    EXPECT_NE(
        ini.find("[Preferences]\r\nWindowWidth=720\r\nWindowHeight=520\r\nWindowMaximized=0\r\nLogHeight=" +
                 std::to_string(log) + "\r\n"),
        std::string::npos)
        << ini;

    CreateForm(AppDir());
    Form->show();
    EXPECT_EQ(Form->size(), QSize(720, 520));
    QTRY_COMPARE(Parts().Splitter1()->sizes().value(1), log);
    // A larger window gives the room to the pages; the log keeps its height.
    Form->resize(780, 590);
    QTRY_COMPARE(Parts().Splitter1()->sizes().value(1), log);
}

} // namespace
