// The compare view under real input: opened through the menus' mnemonics, rows unticked with Space, applied
// with Enter or a mnemonic, closed with Escape, against the simulated device and against another image.
#include "XFixture.h"
#include "XOperator.h"
#include "ui/CompareView.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QWindow>
#include <X11/keysym.h>
#include <fstream>
#include <sstream>

namespace {

using uitest::PopupReady;
using uitest::TOperator;
using uitest::TRealWindow;

// The sample's first two EEPROM rows, plain integers.
constexpr int kVolume = 0, kMicGain = 1;

// Alt + the menu's letter, then the item's letter; the menu's pop-up is waited for (once more when the key
// reached nothing on a loaded machine).
void MenuPick(TOperator& op, unsigned long menu, unsigned long item) {
    op.Settle();
    op.Key(menu, "alt");
    if (!PopupReady(op)) {
        op.Settle();
        op.Key(menu, "alt");
        ASSERT_TRUE(PopupReady(op));
    }
    op.Key(item);
}

class TCompareWindow : public TRealWindow {
protected:
    // The compare view, shown and exposed, with its keys handled so far.
    ui::TCompareView* WaitView(TOperator& op) {
        ui::TCompareView* view = nullptr;
        op.WaitFor([&] {
            view = qobject_cast<ui::TCompareView*>(QApplication::activeModalWidget());
            return view && view->isVisible() && view->windowHandle() && view->windowHandle()->isExposed();
        });
        if (view) {
            op.Focus(view);
            op.Settle();
        }
        return view;
    }
    static QString Count(TOperator& op, ui::TCompareView* view) {
        return op.Gui([view] { return view->Count->text(); });
    }
    // Types `text` over the value of plain row `row` of the EEPROM page.
    void TypeValue(TOperator& op, int row, const std::string& text) {
        QTableView* grid = Parts().ValueListEditor1();
        op.Click(op.CellCenter(grid, row, 1));
        ASSERT_TRUE(EditorReady(op, grid));
        op.Key(XK_End);
        for (int k = 0; k < 4; ++k)
            op.Key(XK_BackSpace);
        op.Type(text);
        const std::string name = Form->Session().EepromPage.Row(static_cast<std::size_t>(row)).Name;
        ASSERT_TRUE(op.WaitFor([&] { return Form->Session().EepromPage.GetText(name) == text; }, 20000));
    }
};

TEST_F(TCompareWindow, TheDeviceGetsOnlyTheTickedChange) {
    uitest::Drive([&](TOperator& op) {
        TypeValue(op, kVolume, "25");
        TypeValue(op, kMicGain, "12");

        MenuPick(op, XK_v, XK_c); // Vantrel > Compare with Device
        ui::TCompareView* view = WaitView(op);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(Count(op, view), "2 differ, 45 equal");
        EXPECT_EQ(op.Gui([view] { return view->ApplyButton->text(); }), "&Upload ticked");
        ui::TCompareModel* model = view->Model();
        EXPECT_EQ(op.Gui([model] { return model->TickedLines(); }),
                  (std::vector<std::size_t>{kVolume, kMicGain}));
        // The first row is current: Space unticks Volume; Enter uploads the rest.
        op.Key(XK_space);
        ASSERT_TRUE(
            op.WaitFor([model] { return model->TickedLines() == std::vector<std::size_t>{kMicGain}; }));
        op.Key(XK_Return);

        // The view comes back with the device as it is now.
        ASSERT_TRUE(op.WaitFor([&] {
            auto* shown = qobject_cast<ui::TCompareView*>(QApplication::activeModalWidget());
            return shown && shown->isVisible() && shown->Count->text() == "1 differ, 46 equal";
        }));
        view = WaitView(op);
        ASSERT_NE(view, nullptr);
        // Volume, left unticked, is still unticked: a second Enter would send nothing.
        EXPECT_EQ(op.Gui([model] { return model->TickedLines(); }), std::vector<std::size_t>{});
        EXPECT_FALSE(op.Gui([view] { return view->ApplyButton->isEnabled(); }));
        // Alt+S: the filter; Down: the different rows only.
        op.Key(XK_s, "alt");
        ASSERT_TRUE(op.WaitFor([view] { return view->FilterBox->hasFocus(); }));
        op.Key(XK_Down);
        ASSERT_TRUE(op.WaitFor([model] { return model->rowCount() == 1; }));
        EXPECT_EQ(op.Gui([model] { return model->data(model->index(0, 1)).toString(); }), "Volume");
        op.Key(XK_Escape);
        ASSERT_TRUE(WaitNoModal(op));
    });
    const devsim::TState state = Sim->State();
    EXPECT_EQ(state.EepromInts.at(18), "12"); // MicGain, ticked
    EXPECT_EQ(state.EepromInts.at(16), "18"); // Volume, unticked: as the image has it
    // Closing the view changed nothing of the set.
    EXPECT_EQ(Form->Session().EepromPage.GetText("Volume"), "25");
    const QStringList log = LogLines();
    EXPECT_EQ(log.count("Comparing with device ..."), 2);
    EXPECT_TRUE(log.contains("Uploading EEPROM ..."));
    EXPECT_FALSE(log.contains("Uploading FLASH ...")); // nothing of FLASH was ticked
}

TEST_F(TCompareWindow, ARowTakenFromAFileIsSavedWithTheSet) {
    // Another image: Volume 20 and MicGain 3 where the set has 18 and 9.
    std::ifstream in(Image.toStdString(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string other = text.str();
    other.replace(other.find("\r\n18\r\n9\r\n"), 9, "\r\n20\r\n3\r\n");
    const QString otherPath = WriteBytes("other.bin", other);

    uitest::Drive([&](TOperator& op) {
        op.Click(op.CellCenter(Parts().ValueListEditor1(), kVolume, 1));
        ASSERT_TRUE(EditorReady(op, Parts().ValueListEditor1()));
        MenuPick(op, XK_f, XK_c); // File > Compare with File...
        QWidget* chooser = WaitModal(op, "QFileDialog");
        ASSERT_NE(chooser, nullptr);
        EXPECT_EQ(op.Gui([chooser] { return chooser->windowTitle(); }), "Compare with file");
        op.Focus(chooser);
        op.Key(XK_a, "ctrl");
        op.Type(otherPath.toStdString());
        op.Key(XK_Return);

        ui::TCompareView* view = WaitView(op);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(Count(op, view), "2 differ, 47 equal");
        op.Key(XK_space); // Volume stays as it is
        ui::TCompareModel* model = view->Model();
        ASSERT_TRUE(
            op.WaitFor([model] { return model->TickedLines() == std::vector<std::size_t>{kMicGain}; }));
        op.Key(XK_t, "alt"); // Take ticked into this set
        ASSERT_TRUE(op.WaitFor([&] {
            auto* shown = qobject_cast<ui::TCompareView*>(QApplication::activeModalWidget());
            return shown && shown->isVisible() && shown->Count->text() == "1 differ, 48 equal";
        }));
        view = WaitView(op);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(op.Gui([model] { return model->TickedLines(); }), std::vector<std::size_t>{});
        op.Key(XK_Escape);
        ASSERT_TRUE(WaitNoModal(op));
        // The grid shows the taken value.
        QTableView* grid = Parts().ValueListEditor1();
        EXPECT_EQ(op.Gui([grid] { return grid->model()->index(kMicGain, 1).data().toString(); }), "3");
        ASSERT_TRUE(EditorReady(op, grid));
        op.Key(XK_s, "ctrl"); // Save, to the image it was opened from
        ASSERT_TRUE(op.WaitFor([&] { return LogLines().contains("Save file " + Image + "..."); }));
    });
    std::ifstream saved(Image.toStdString(), std::ios::binary);
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(saved, line))
        lines.push_back(line);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[2], "18\r"); // Volume, unticked
    EXPECT_EQ(lines[3], "3\r");  // MicGain, taken
}

// Take ticked is an edit of the set like any other: one undo step, the set marked modified, Exit asking.
// Against the map every row differs (the map holds no values), so one Enter takes an empty value into every
// row; Ctrl+Z must bring back every byte.
TEST_F(TCompareWindow, ATakeIsOneUndoStepAndMarksTheSetModified) {
    const auto values = [this] {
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
    };
    const std::vector<std::string> loaded = values();

    uitest::Drive([&](TOperator& op) {
        MenuPick(op, XK_f, XK_c); // File > Compare with File...
        QWidget* chooser = WaitModal(op, "QFileDialog");
        ASSERT_NE(chooser, nullptr);
        op.Focus(chooser);
        op.Key(XK_a, "ctrl");
        op.Type(Map.toStdString());
        op.Key(XK_Return);
        ui::TCompareView* view = WaitView(op);
        ASSERT_NE(view, nullptr);
        // The view names both sides; reading the map told nothing of a new set.
        EXPECT_EQ(op.Gui([view] { return view->windowTitle(); }),
                  "TEQ Vantrel - vantrel-x2.bin compared with vantrel-x2.map");
        EXPECT_FALSE(op.Gui([this] { return LogLines().contains("Creating new file..."); }));
        op.Key(XK_Return); // every row ticked: Take ticked into this set
        ASSERT_TRUE(op.WaitFor([&] { return values() != loaded; }));
        view = WaitView(op);
        ASSERT_NE(view, nullptr);
        op.Key(XK_Escape);
        ASSERT_TRUE(WaitNoModal(op));
        EXPECT_TRUE(op.Gui([this] { return Form->isWindowModified(); }));
        EXPECT_EQ(op.Gui([this] { return Form->windowTitle(); }), "TEQ Vantrel - vantrel-x2.bin[*]");

        // Exit asks; Cancel keeps the window and the taken values.
        op.Focus(Form.get());
        op.Key(XK_q, "ctrl");
        QWidget* ask = WaitModal(op, "QMessageBox");
        ASSERT_NE(ask, nullptr);
        EXPECT_EQ(op.Gui([ask] { return static_cast<QMessageBox*>(ask)->text(); }),
                  "Save changes to vantrel-x2.bin?");
        Answer(op, ask, "click", "Cancel");
        ASSERT_TRUE(WaitNoModal(op));
        EXPECT_TRUE(op.Gui([this] { return Form->isVisible(); }));

        // One Ctrl+Z takes the whole take back, byte for byte, and the set is as loaded again.
        op.Focus(Form.get());
        op.Key(XK_z, "ctrl");
        ASSERT_TRUE(op.WaitFor([&] { return values() == loaded; }));
        EXPECT_FALSE(op.Gui([this] { return Form->isWindowModified(); }));
        EXPECT_FALSE(op.Gui([this] { return Parts().Undo1()->isEnabled(); }));
    });
    EXPECT_EQ(values(), loaded);
}

} // namespace
