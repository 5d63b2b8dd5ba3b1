// The window's device texts: the device text encoding shown and typed, edits that keep the bytes nobody
// changed, the Length warning, and Setup > Preferences with its storage in serial.ini.
#include "UiFixture.h"
#include "devsim/SimDevice.h"
#include "ui/PageModel.h"
#include "ui/Preferences.h"
#include "ui/ValEd.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <fstream>
#include <sstream>

namespace {

using model::TTextEncoding;

// Windows-1251 bytes.
const std::string kPult = "\xCF\xF3\xEB\xFC\xF2"; // Пульт

std::string ReadBytes(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Types any text into `widget` as key events (QTest's key clicks take ASCII only).
void TypeText(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

class TTextTest : public uitest::TWindowTest {
protected:
    void SetUp() override {
        TWindowTest::SetUp();
        Map = WriteFile("Device/text.map",
                        {"TEQ DEVICE MAP FILE", "Model A", "1.0", "2.3", kPult, "<EEPROM>",
                         "Text|32|c|16||" + kPult, "Lang|20|b|1|T|Language", "</EEPROM>", "<FLASH>",
                         "Name|0|s|0||Flash text", "</FLASH>", "<FILES>", "</FILES>", "<TABLE Lang>",
                         "Fran\xE7"
                         "ais|0",
                         "English|1", "</TABLE>"});
        LoadMap(Map);
    }
    QTableView* Grid() const { return Parts().ValueListEditor1(); }
    std::string Bytes(const char* name) const { return Form->Session().EepromPage.GetText(name); }
    void SetBytes(int row, const std::string& bytes) {
        Form->Session().EepromPage.SetRowText(static_cast<std::size_t>(row), bytes);
        Parts().Model1()->Reload();
    }
    void Select(int row) { Grid()->setCurrentIndex(Grid()->model()->index(row, 1)); }
    // The open editor of the Text row, its cursor at the end.
    QLineEdit* TextEditor() {
        Form->show();
        Select(kLang);
        Select(kText);
        auto* editor = qobject_cast<QLineEdit*>(Grid()->indexWidget(Grid()->model()->index(kText, 1)));
        if (editor)
            editor->end(false);
        return editor;
    }
    std::string Shown(int row) const {
        return Grid()->model()->index(row, 1).data().toString().toStdString();
    }

    static constexpr int kText = 0, kLang = 1;
    QString Map;
};

TEST_F(TTextTest, UntouchedCellsAndAnUntouchedValueEditorKeepTheBytesInEveryEncoding) {
    // Bytes that are no text in some encodings: invalid UTF-8, undefined in Windows-1251 (0x98), C1 codes.
    const std::string bytes = "a\x80\x98\xC0\xE7\xFC\xFF\xC3\xA9z";
    for (const model::TTextEncodingInfo& info : model::TextEncodings()) {
        Form->SetTextEncoding(info.Encoding);
        SetBytes(kText, bytes);
        SetBytes(kLang, bytes);
        Form->Session().Eeprom[kLang].Value = "7";
        QLineEdit* editor = TextEditor();
        ASSERT_NE(editor, nullptr) << info.Name;
        Select(kLang); // the editor closes and commits what it shows
        EXPECT_EQ(Bytes("Text"), bytes) << info.Name;
        const QModelIndex cell = Grid()->model()->index(kText, 1);
        EXPECT_TRUE(Grid()->model()->setData(cell, cell.data(), Qt::EditRole)) << info.Name;
        EXPECT_EQ(Bytes("Text"), bytes) << info.Name;

        Prompts.ValueEditor = [](ui::TForm2&) { return true; };
        uitest::DoubleClickCurrentRow(Parts().ValueListEditor1());
        EXPECT_EQ(Bytes("Lang"), bytes) << info.Name;
        EXPECT_EQ(Form->Session().Eeprom[kLang].Value, "7") << info.Name;
    }
    EXPECT_TRUE(Prompts.Errors.empty());
}

TEST_F(TTextTest, APickedLabelStoresTheTablesBytes) {
    for (TTextEncoding encoding :
         {TTextEncoding::Utf8OrLatin1, TTextEncoding::Windows1252, TTextEncoding::Utf8}) {
        Form->SetTextEncoding(encoding);
        SetBytes(kLang, "");
        Select(kLang);
        // An empty text preselects the first row; OK stores it as the table holds it.
        QString offered;
        Prompts.ValueEditor = [&](ui::TForm2& f) {
            offered = f.ComboBox1->currentText();
            return true;
        };
        uitest::DoubleClickCurrentRow(Parts().ValueListEditor1());
        EXPECT_EQ(Bytes("Lang"), "Fran\xE7"
                                 "ais");
        EXPECT_EQ(Form->Session().Eeprom[kLang].Value, "0");
        if (encoding != TTextEncoding::Utf8) {
            EXPECT_EQ(offered, QString::fromUtf8("Français"));
        }

        // Picked by the operator after another label.
        SetBytes(kLang, "English");
        Select(kLang);
        Prompts.ValueEditor = [](ui::TForm2& f) {
            f.ComboBox1->setCurrentIndex(0);
            emit f.ComboBox1->activated(0);
            return true;
        };
        uitest::DoubleClickCurrentRow(Parts().ValueListEditor1());
        EXPECT_EQ(Bytes("Lang"), "Fran\xE7"
                                 "ais");
    }
}

TEST_F(TTextTest, TypingIntoALatin1TextUnderTheDefaultStaysLatin1) {
    SetBytes(kText, "Gr\xFC\xDF");
    QLineEdit* editor = TextEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QString::fromUtf8("Grüß"));
    QTest::keyClicks(editor, "e");
    EXPECT_EQ(Bytes("Text"), "Gr\xFC\xDF"
                             "e");
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClick(editor, Qt::Key_Backspace);
    EXPECT_EQ(Bytes("Text"), "Gr\xFC");
}

TEST_F(TTextTest, ACharacterTheEncodingCannotHoldIsRefusedAndTheValueKept) {
    Form->SetTextEncoding(TTextEncoding::Windows1251);
    SetBytes(kText, "abc");
    QLineEdit* editor = TextEditor();
    ASSERT_NE(editor, nullptr);
    TypeText(editor, QString::fromUtf8("é"));
    EXPECT_EQ(Bytes("Text"), "abc");
    EXPECT_EQ(editor->text(), "abc");
    QTRY_COMPARE(Prompts.Errors.size(), std::size_t(1));
    EXPECT_EQ(Prompts.Errors[0].Text,
              QString::fromUtf8(
                  "The character \"é\" (U+00E9) has no code in Windows-1251: \"Text\" keeps its value."));

    // The same in the value editor: nothing changes.
    SetBytes(kLang, "English");
    Form->Session().Eeprom[kLang].Value = "1";
    Select(kLang);
    Prompts.ValueEditor = [](ui::TForm2& f) {
        f.ComboBox1->lineEdit()->selectAll();
        TypeText(f.ComboBox1->lineEdit(), QString::fromUtf8("Café"));
        return true;
    };
    uitest::DoubleClickCurrentRow(Parts().ValueListEditor1());
    ASSERT_EQ(Prompts.Errors.size(), 2u);
    EXPECT_NE(Prompts.Errors[1].Text.indexOf("\"Lang\""), -1) << Prompts.Errors[1].Text.toStdString();
    EXPECT_EQ(Bytes("Lang"), "English");
    EXPECT_EQ(Form->Session().Eeprom[kLang].Value, "1");
}

// The box would take the focus from the cell editor still committing the value: it opens only after the
// commit has returned.
TEST_F(TTextTest, TheRefusalBoxOpensAfterTheCommitHasReturned) {
    Form->SetTextEncoding(TTextEncoding::Windows1251);
    SetBytes(kText, "abc");
    QAbstractItemModel* model = Grid()->model();
    model->setData(model->index(kText, 1), QString::fromUtf8("é"));
    EXPECT_TRUE(Prompts.Errors.empty()) << "a box opened inside the commit";
    EXPECT_EQ(Bytes("Text"), "abc");
    QTRY_COMPARE(Prompts.Errors.size(), std::size_t(1));
}

TEST_F(TTextTest, ACyrillicValueTakesOneBytePerLetterAndTheInfoBoxWarnsOfTheCut) {
    Form->SetTextEncoding(TTextEncoding::Windows1251);
    SetBytes(kText, "");
    QLineEdit* editor = TextEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(Parts().Info1().Length->text(), "16 (0 bytes)");
    TypeText(editor, QString::fromUtf8("Привет"));
    EXPECT_EQ(Bytes("Text"), "\xCF\xF0\xE8\xE2\xE5\xF2");
    EXPECT_EQ(Parts().Info1().Length->text(), "16 (6 bytes)");
    TypeText(editor, QString::fromUtf8(", мир! Ура"));
    EXPECT_EQ(Bytes("Text").size(), 16u);
    EXPECT_EQ(Parts().Info1().Length->text(), "16 (16 bytes)");
    TypeText(editor, QString::fromUtf8("!!"));
    EXPECT_EQ(Parts().Info1().Length->text(), "16 (18 bytes: only the first 16 are sent)");
    EXPECT_EQ(Bytes("Text").size(), 18u); // a warning: the set keeps what was typed

    // The upload sends exactly those bytes, cut at Length.
    devsim::TState state;
    state.Identity = "Model A";
    devsim::TSimDevice sim(state);
    sim.Start();
    Form->ComPort1().SetPort(sim.PortPath());
    Form->Session().Eeprom[kLang].Value = "1";
    Parts().UploadEEPROM1()->trigger();
    ASSERT_EQ(LogLines().last(), "EEPROM uploaded.");
    const devsim::TState after = sim.State();
    std::string sent;
    for (long a = 32; a < 48; ++a)
        sent.push_back(static_cast<char>(after.EepromBytes.at(a)));
    EXPECT_EQ(sent, Bytes("Text").substr(0, 16));
    EXPECT_EQ(sent.substr(0, 6), "\xCF\xF0\xE8\xE2\xE5\xF2");
}

TEST_F(TTextTest, PreferencesRedrawAtOnceAndTheChoiceSurvivesARestart) {
    const std::string ini = "; the operator's note\r\n[ComPort1]\r\nPort=/dev/ttyUSB7\r\nBaudRate=9600\r\n";
    {
        std::ofstream out((AppDir() + "serial.ini").toStdString(), std::ios::binary);
        out << ini;
    }
    // After a load nothing is selected yet (row 0 is current already): another row first, then this one.
    Select(kLang);
    Select(kText);
    EXPECT_EQ(Parts().DeviceDescription()->text(),
              QString::fromUtf8("Ïóëüò")); // the default shows Latin-1
    ASSERT_TRUE(Parts().Preferences1()->isEnabled());

    Prompts.Preferences = [](ui::TPreferencesForm& f) {
        EXPECT_EQ(f.windowTitle(), "Preferences");
        EXPECT_EQ(f.Encoding(), TTextEncoding::Utf8OrLatin1);
        EXPECT_EQ(f.EncodingBox->currentText(), "UTF-8 (Latin-1 where not valid)");
        EXPECT_EQ(f.EncodingBox->count(), 12);
        f.SetEncoding(TTextEncoding::Windows1251);
        return true;
    };
    Parts().Preferences1()->trigger();
    EXPECT_EQ(Form->Codec().Encoding(), TTextEncoding::Windows1251);
    EXPECT_EQ(Parts().DeviceDescription()->text(), "Пульт");
    EXPECT_EQ(Parts().Info1().Description->text(), "Пульт");
    // Stored at once in a section of its own; every other line stays byte for byte.
    const std::string stored = ReadBytes(AppDir() + "serial.ini");
    EXPECT_EQ(stored.substr(0, ini.size()), ini);
    EXPECT_NE(stored.find("[Preferences]\r\nDeviceTextEncoding=Windows-1251\r\n"), std::string::npos)
        << stored;

    // Cancel changes nothing.
    Prompts.Preferences = [](ui::TPreferencesForm& f) {
        f.SetEncoding(TTextEncoding::Koi8R);
        return false;
    };
    Parts().Preferences1()->trigger();
    EXPECT_EQ(Form->Codec().Encoding(), TTextEncoding::Windows1251);
    EXPECT_EQ(ReadBytes(AppDir() + "serial.ini"), stored);

    CreateForm(AppDir());
    EXPECT_EQ(Form->Codec().Encoding(), TTextEncoding::Windows1251);
    LoadMap(Map);
    EXPECT_EQ(Parts().DeviceDescription()->text(), "Пульт");
    EXPECT_TRUE(Prompts.Errors.empty());
}

} // namespace
