#include "UiFixture.h"
#include "ui/ValEd.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

namespace {

class TEditTest : public uitest::TWindowTest {
protected:
    void SetUp() override {
        TWindowTest::SetUp();
        LoadMap(WriteTestMap());
    }
    void Select(QTableView* grid, int row) { grid->setCurrentIndex(grid->model()->index(row, 1)); }
    std::string Text(const char* name) const { return Form->Session().EepromPage.GetText(name); }
    model::TParam& Eeprom(int k) { return Form->Session().Eeprom[static_cast<std::size_t>(k)]; }
    // Edits EEPROM row k with the value editor answered by `script`.
    void EditEeprom(int k, std::function<bool(ui::TForm2&)> script) {
        Prompts.ValueEditor = std::move(script);
        Select(Parts().ValueListEditor1(), k);
        uitest::DoubleClickCurrentRow(Parts().ValueListEditor1());
    }
    // Picks row `row` of the list as the operator does.
    static void Pick(ui::TForm2& f, int row) {
        f.ComboBox1->setCurrentIndex(row);
        emit f.ComboBox1->activated(row);
    }
};

constexpr int kLanguage = 1, kRing = 2, kLower = 3, kVolume = 0;

TEST_F(TEditTest, EmptyTextPreselectsTheFirstRow) {
    QStringList items;
    EditEeprom(kLanguage, [&](ui::TForm2& f) {
        EXPECT_EQ(f.windowTitle(), "Value Editor");
        EXPECT_EQ(f.Label3->text(), "Language");
        for (int i = 0; i < f.ComboBox1->count(); ++i)
            items << f.ComboBox1->itemText(i);
        EXPECT_EQ(f.ComboBox1->currentText(), "English");
        return true;
    });
    EXPECT_EQ(items, (QStringList{"English", "German"}));
    EXPECT_EQ(Text("Language"), "English");
    EXPECT_EQ(Eeprom(kLanguage).Value, "0");
    EXPECT_EQ(Parts().ValueListEditor1()->model()->index(kLanguage, 1).data().toString(), "English");
}

TEST_F(TEditTest, PickedRowIsStoredByPosition) {
    // Ring has two rows labelled A (values 1 and 3): the value of the row picked is the one stored.
    EditEeprom(kRing, [](ui::TForm2& f) {
        Pick(f, 2);
        return true;
    });
    EXPECT_EQ(Form->Session().EepromPage.GetText("Ring#2"), "A");
    EXPECT_EQ(Eeprom(kRing).Value, "3");

    // Shown text A, OK without touching the field: no row is selected, the value stays.
    EditEeprom(kRing, [](ui::TForm2& f) {
        EXPECT_EQ(f.ComboBox1->currentText(), "A");
        EXPECT_EQ(f.SelectedRow(), -1);
        return true;
    });
    EXPECT_EQ(Form->Session().EepromPage.GetText("Ring#2"), "A");
    EXPECT_EQ(Eeprom(kRing).Value, "3");
}

TEST_F(TEditTest, TypedTextIsCompletedToALabelOrShownAndTheValueKept) {
    EditEeprom(kLanguage, [](ui::TForm2& f) {
        Pick(f, 1);
        return true;
    });
    ASSERT_EQ(Eeprom(kLanguage).Value, "1");
    // A text that begins no label is kept as typed, and so is one whose completion was taken back; one that
    // begins a label is completed to the first such label, whose row is then selected.
    const struct {
        const char* Typed;
        bool TakeBack; // Backspace after typing: the completed rest goes
        const char* Shown;
        const char* Value;
    } cases[] = {
        {"Z", false, "Z", "1"},
        {"", false, "", "1"},
        {"english", false, "English", "0"}, // letter case aside
        {"Englis", true, "Englis", "0"},
        {"Englis", false, "English", "0"},
        {"Ge", false, "German", "1"},
        {"Gx", false, "Gx", "1"},
    };
    for (const auto& c : cases) {
        EditEeprom(kLanguage, [&](ui::TForm2& f) {
            f.ComboBox1->lineEdit()->selectAll();
            QTest::keyClick(f.ComboBox1->lineEdit(), Qt::Key_Backspace);
            QTest::keyClicks(f.ComboBox1->lineEdit(), c.Typed);
            if (c.TakeBack)
                QTest::keyClick(f.ComboBox1->lineEdit(), Qt::Key_Backspace);
            return true;
        });
        EXPECT_EQ(Text("Language"), c.Shown) << c.Typed;
        EXPECT_EQ(Eeprom(kLanguage).Value, c.Value) << c.Typed;
    }
}

TEST_F(TEditTest, CloseBoxChangesNothing) {
    EditEeprom(kLanguage, [](ui::TForm2& f) {
        Pick(f, 1);
        return false;
    });
    EXPECT_EQ(Prompts.ValueEditorShown, 1);
    EXPECT_EQ(Text("Language"), "");
    EXPECT_EQ(Eeprom(kLanguage).Value, "");
}

TEST_F(TEditTest, PlainParametersOpenNoDialog) {
    for (int k : {kVolume, kLower}) {
        Select(Parts().ValueListEditor1(), k);
        uitest::DoubleClickCurrentRow(Parts().ValueListEditor1());
    }
    EXPECT_EQ(Prompts.ValueEditorShown, 0);
    EXPECT_TRUE(Prompts.Errors.empty());
}

TEST_F(TEditTest, TableProblemsAreShownPerPage) {
    const struct {
        bool Flash;
        int Row;
        const char* Text;
    } cases[] = {
        {false, 4, "MAP file invalid!"},                      // EEPROM "T", no table
        {true, 2, "MAP file invalid!"},                       // FLASH "T", no table
        {true, 1, "MAP file invalid: TABLE not found!"},      // FLASH "M", no table
        {true, 3, "MAP file invalid: Missing END OF TABLE!"}, // table without its end line
    };
    for (const auto& c : cases) {
        Prompts.Errors.clear();
        if (c.Flash) {
            Select(Parts().ValueListEditor2(), c.Row);
            uitest::DoubleClickCurrentRow(Parts().ValueListEditor2());
        } else {
            Select(Parts().ValueListEditor1(), c.Row);
            uitest::DoubleClickCurrentRow(Parts().ValueListEditor1());
        }
        ASSERT_EQ(Prompts.Errors.size(), 1u) << c.Text;
        EXPECT_EQ(Prompts.Errors[0].Caption, "TEQ Vantrel");
        EXPECT_EQ(Prompts.Errors[0].Text, c.Text);
    }
    EXPECT_EQ(Prompts.ValueEditorShown, 0);
}

TEST_F(TEditTest, FlashPageEditsOnDoubleClickOnly) {
    Prompts.ValueEditor = [](ui::TForm2& f) {
        Pick(f, 1);
        return true;
    };
    Select(Parts().ValueListEditor2(), 0);
    for (int key : {int(Qt::Key_A), int(Qt::Key_Return), int(Qt::Key_Shift)})
        QTest::keyClick(Parts().ValueListEditor2(), Qt::Key(key));
    EXPECT_EQ(Prompts.ValueEditorShown, 0);
    uitest::DoubleClickCurrentRow(Parts().ValueListEditor2());
    EXPECT_EQ(Prompts.ValueEditorShown, 1);
    EXPECT_EQ(Form->Session().FlashPage.GetText("Melody#1"), "Chimes");
    EXPECT_EQ(Form->Session().Flash[0].Value, "2");
}

TEST_F(TEditTest, EepromKeysOpenTheDialogExceptTabUpAndDown) {
    const struct {
        Qt::Key Key;
        bool Opens;
    } cases[] = {
        {Qt::Key_Tab, false},    {Qt::Key_Up, false},    {Qt::Key_Down, false}, {Qt::Key_Return, true},
        {Qt::Key_Left, true},    {Qt::Key_Right, true},  {Qt::Key_A, true},     {Qt::Key_Shift, true},
        {Qt::Key_Control, true}, {Qt::Key_Escape, true}, {Qt::Key_Enter, true},
    };
    Prompts.ValueEditor = [](ui::TForm2&) { return false; };
    Form->show();
    for (const auto& c : cases) {
        Select(Parts().ValueListEditor1(), kLanguage);
        const int before = Prompts.ValueEditorShown;
        // Keys reach the grid itself or, when its value cell is being edited, the cell editor.
        QWidget* target =
            Parts().ValueListEditor1()->indexWidget(Parts().ValueListEditor1()->model()->index(kLanguage, 1));
        if (!target)
            target = Parts().ValueListEditor1();
        QTest::keyPress(target, c.Key);
        QTest::keyRelease(target, c.Key);
        // The dialog opens once the key's event has been delivered.
        QCoreApplication::processEvents();
        EXPECT_EQ(Prompts.ValueEditorShown - before, c.Opens ? 1 : 0) << c.Key;
    }
    // With modifiers held, and sent to the grid itself.
    Select(Parts().ValueListEditor1(), kLanguage);
    const int before = Prompts.ValueEditorShown;
    QKeyEvent ctrlB(QEvent::KeyPress, Qt::Key_B, Qt::ControlModifier);
    QApplication::sendEvent(Parts().ValueListEditor1(), &ctrlB);
    QCoreApplication::processEvents();
    EXPECT_EQ(Prompts.ValueEditorShown - before, 1);
}

TEST_F(TEditTest, TypingIntoAPlainValueCellWritesTheSession) {
    Form->show();
    Select(Parts().ValueListEditor1(), kLanguage);
    Select(Parts().ValueListEditor1(), kVolume);
    auto* editor = qobject_cast<QLineEdit*>(
        Parts().ValueListEditor1()->indexWidget(Parts().ValueListEditor1()->model()->index(kVolume, 1)));
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, "25");
    EXPECT_EQ(Text("Volume"), "25");
    EXPECT_EQ(Prompts.ValueEditorShown, 0);
}

TEST_F(TEditTest, DoubleClickWithTheMouseOpensTheDialog) {
    Form->show();
    Prompts.ValueEditor = [](ui::TForm2& f) {
        Pick(f, 1);
        return true;
    };
    QTableView* grid = Parts().ValueListEditor1();
    const QPoint at = grid->visualRect(grid->model()->index(kLanguage, 0)).center();
    // An item view emits its double-click only after the whole click sequence.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, at);
    QTRY_COMPARE(Prompts.ValueEditorShown, 1);
    EXPECT_EQ(Text("Language"), "German");
}

TEST_F(TEditTest, ParamInfoFollowsTheSelection) {
    Select(Parts().ValueListEditor1(), kLanguage);
    EXPECT_EQ(Parts().Info1().Name->text(), "Language");
    EXPECT_EQ(Parts().Info1().Type->text(), "b");
    EXPECT_EQ(Parts().Info1().Length->text(), "1");
    EXPECT_EQ(Parts().Info1().Description->text(), "Menu language");
    Select(Parts().ValueListEditor2(), 1);
    EXPECT_EQ(Parts().Info2().Name->text(), "Lost#1");
    EXPECT_EQ(Parts().Info2().Type->text(), "s");
    EXPECT_EQ(Parts().Info2().Length->text(), "0");
    EXPECT_EQ(Parts().Info2().Description->text(), "its table is not in the map");
    // The EEPROM box keeps the last row it showed.
    EXPECT_EQ(Parts().Info1().Name->text(), "Language");
}

} // namespace

namespace {

using uitest::TWindowTest;

// About the page handlers as entry points: each is called as such, before a set is loaded.
TEST_F(TWindowTest, PagesIgnoreEventsBeforeASetIsLoaded) {
    Form->ValueListEditor1DblClick();
    Form->ValueListEditor2DblClick();
    EXPECT_FALSE(Form->ValueListEditor1KeyDown(Qt::Key_A));
    Form->ValueListEditor1SelectCell(0);
    Parts().Loadfile1()->trigger();
    Parts().Clearfile1()->trigger();
    Form->ValueListEditor3DblClick();
    EXPECT_EQ(Prompts.ValueEditorShown, 0);
    EXPECT_TRUE(Prompts.FileDialogs.isEmpty());
    EXPECT_TRUE(Prompts.Errors.empty());
    EXPECT_EQ(Parts().Info1().Name->text(), "");
}

} // namespace
