// The map's notes under real input: a value outside its range refused in the grid and in the value editor,
// Reset to Default from the Edit menu undone with Ctrl+Z, and Upload EEPROM from the menu leaving the kept
// values on the unit. Mouse and keys through the X server, the real dialogs, the Vantrel X2 sample with notes
// beside its map.
#include "XFixture.h"
#include "XOperator.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTableView>
#include <X11/keysym.h>
#include <fstream>

namespace {

using uitest::TOperator;

constexpr int kVolume = 0, kLanguage = 2;

class TRealNotes : public uitest::TRealWindow {
protected:
    void SetUp() override {
        TRealWindow::SetUp();
        std::ofstream(AppDir().toStdString() + "Device/vantrel-x2.notes")
            << "[SerialNo]\nKeep=yes\n[DeviceId]\nKeep=yes\nMin=1\nMax=999\n[SiteName]\nKeep=yes\n"
               "[PostCode]\nKeep=yes\n[Volume]\nMin=0\nMax=31\nDefault=20\n[Language]\nMin=0\nMax=4\n"
               "Default=English\n";
        Form->SetBackupChoices({false, 100});
        Form->OpenFile(Image);
        ASSERT_TRUE(Form->Session().Notes);
    }
    std::string Row(TOperator& op, int row) {
        return op.Gui([&] { return Form->Session().EepromPage.Row(static_cast<std::size_t>(row)).Text; });
    }
    std::string Value(TOperator& op, int row) {
        return op.Gui([&] { return Form->Session().Eeprom[static_cast<std::size_t>(row)].Value; });
    }
    // The error box that is up: its text, then it is answered with Enter.
    QString TakeBox(TOperator& op) {
        auto* box = qobject_cast<QMessageBox*>(WaitModal(op, "QMessageBox"));
        if (!box)
            return "no box";
        const QString text = op.Gui([box] { return box->text(); });
        Answer(op, box, "enter");
        EXPECT_TRUE(WaitNoModal(op));
        return text;
    }
    void Menu(TOperator& op, unsigned long menu, unsigned long item) {
        op.Key(menu, "alt");
        ASSERT_TRUE(uitest::PopupReady(op));
        op.Key(item);
    }
};

TEST_F(TRealNotes, AValueOutsideItsRangeIsRefusedInTheGridAndInTheValueEditor) {
    uitest::Drive([&](TOperator& op) {
        QTableView* grid = Grid(0);
        const std::string volume = Row(op, kVolume);
        op.Click(op.CellCenter(grid, kVolume, 1));
        ASSERT_TRUE(EditorReady(op, grid));
        op.Key(XK_End);
        op.Type("5");
        ASSERT_TRUE(op.WaitFor([&] { return Form->Session().EepromPage.Row(kVolume).Text == volume + "5"; }));
        // Leaving the row ends the edit: the value is refused and taken back, and no step is left.
        op.Key(XK_Down);
        EXPECT_EQ(TakeBox(op).toStdString(), "Volume takes 0 to 31, got " + volume + "5.");
        EXPECT_EQ(Row(op, kVolume), volume);
        EXPECT_FALSE(op.Gui([&] { return Form->Modified(); }));

        // A row of the table whose value lies outside the range is refused when the value editor's OK takes
        // it; German (1) stays.
        const std::string language = Row(op, kLanguage);
        op.DoubleClick(op.CellCenter(grid, kLanguage, 1));
        QWidget* dialog = WaitModal(op, "ui::TForm2");
        ASSERT_NE(dialog, nullptr);
        op.Focus(dialog);
        op.Key(XK_a, "ctrl");
        op.Type("Cz");
        op.Key(XK_Return);
        EXPECT_EQ(TakeBox(op), "Language takes 0 to 4, got 6.");
        EXPECT_EQ(Row(op, kLanguage), language);
        EXPECT_EQ(Value(op, kLanguage), "1");
        EXPECT_FALSE(op.Gui([&] { return Form->Modified(); }));
    });
}

TEST_F(TRealNotes, ResetToDefaultIsOneStepThatCtrlZTakesBack) {
    uitest::Drive([&](TOperator& op) {
        op.Focus(Form.get());
        QTableView* grid = Grid(0);
        const std::string volume = Row(op, kVolume);
        ASSERT_NE(volume, "20");
        op.Click(op.CellCenter(grid, kVolume, 1));
        ASSERT_TRUE(EditorReady(op, grid));
        Menu(op, XK_e, XK_d);
        ASSERT_TRUE(op.WaitFor([&] { return Form->Session().EepromPage.Row(kVolume).Text == "20"; }))
            << Row(op, kVolume);
        ASSERT_TRUE(EditorReady(op, grid));
        // The cell shows what the row holds.
        EXPECT_EQ(op.Gui([&] {
            auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(grid->currentIndex()));
            return editor ? editor->text().toStdString() : std::string("no editor");
        }),
                  "20");
        op.Key(XK_z, "ctrl");
        ASSERT_TRUE(op.WaitFor([&] { return Form->Session().EepromPage.Row(kVolume).Text == volume; }))
            << Row(op, kVolume);
        EXPECT_FALSE(op.Gui([&] { return Form->Modified(); }));

        // A table parameter takes the label and the value of its default's row.
        op.Click(op.CellCenter(grid, kLanguage, 1));
        ASSERT_TRUE(op.WaitFor([&] { return grid->currentIndex().row() == kLanguage; }));
        Menu(op, XK_e, XK_d);
        ASSERT_TRUE(op.WaitFor([&] { return Form->Session().EepromPage.Row(kLanguage).Text == "English"; }));
        EXPECT_EQ(Value(op, kLanguage), "0");
        op.Key(XK_z, "ctrl");
        ASSERT_TRUE(op.WaitFor([&] { return Form->Session().EepromPage.Row(kLanguage).Text == "German"; }));
        EXPECT_EQ(Value(op, kLanguage), "1");
    });
}

TEST_F(TRealNotes, UploadEepromFromTheMenuLeavesTheKeptValuesOnTheUnit) {
    devsim::TState unit = Sim->State();
    const std::string serial = "VX2-26-09999";
    for (std::size_t k = 0; k < serial.size(); ++k)
        unit.EepromBytes[48 + static_cast<long>(k)] = static_cast<unsigned char>(serial[k]);
    unit.EepromInts[108] = "3";
    unit.EepromInts[16] = "7";
    Sim->SetState(unit);
    uitest::Drive([&](TOperator& op) {
        op.Focus(Form.get());
        Menu(op, XK_v, XK_e);
        ASSERT_TRUE(op.WaitFor([&] { return LogLines().contains("EEPROM uploaded."); }, 120000))
            << LogLines().join('\n').toStdString();
    });
    const QStringList log = LogLines();
    const auto at = log.indexOf("Uploading EEPROM ...");
    ASSERT_GE(at, 0);
    EXPECT_EQ(log.mid(at),
              (QStringList{"Uploading EEPROM ...",
                           "Kept on the unit: SerialNo, SiteName, DeviceId, PostCode.", "EEPROM uploaded."}));
    const devsim::TState after = Sim->State();
    std::string written;
    for (std::size_t k = 0; k < serial.size(); ++k)
        written.push_back(static_cast<char>(after.EepromBytes.at(48 + static_cast<long>(k))));
    EXPECT_EQ(written, serial);
    EXPECT_EQ(after.EepromInts.at(108), "3");
    EXPECT_EQ(after.EepromInts.at(16), "18"); // the product's values went out
}

} // namespace
