// Values by name in the window under real input: File > Import Values... with a preset, taken in the compare
// view and undone with Ctrl+Z; File > Export Values...; File > Open with Another Map... taken as one undo
// step.
#include "XFixture.h"
#include "XOperator.h"
#include "model/NamedValues.h"
#include "ui/CompareView.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>
#include <X11/keysym.h>
#include <fstream>
#include <sstream>

namespace {

using uitest::PopupReady;
using uitest::TOperator;
using uitest::TRealWindow;

std::string ReadAll(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class TByNameWindow : public TRealWindow {
protected:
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
    // Types `path` into the chooser that the menu item opened and accepts it.
    void Choose(TOperator& op, const QString& title, const QString& path) {
        QWidget* chooser = WaitModal(op, "QFileDialog");
        ASSERT_NE(chooser, nullptr);
        EXPECT_EQ(op.Gui([chooser] { return chooser->windowTitle(); }), title);
        op.Focus(chooser);
        op.Key(XK_a, "ctrl");
        op.Type(path.toStdString());
        op.Key(XK_Return);
    }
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
    // Every byte of the window's set.
    std::vector<std::string> Values() const {
        std::vector<std::string> v;
        const model::TSession& s = Form->Session();
        v.push_back(s.Device.MapFile);
        for (const model::TPageList* page : {&s.EepromPage, &s.FlashPage, &s.FilesPage})
            for (std::size_t k = 0; k < page->Count(); ++k)
                v.push_back(page->Row(k).Name + "=" + page->Row(k).Text);
        for (const auto* list : {&s.Eeprom, &s.Flash})
            for (const model::TParam& p : *list)
                v.push_back(p.Value);
        return v;
    }
};

TEST_F(TByNameWindow, APresetIsTakenThroughTheCompareViewAndUndoneWithCtrlZ) {
    const QString preset =
        WriteBytes("quiet.csv", "# name: quiet site\r\n# map: Vantrel X2\r\nlist,name,value\r\n"
                                "EEPROM,Volume,5\r\nEEPROM,Language,English\r\n"
                                "EEPROM,MicGain,9\r\n");
    const std::vector<std::string> loaded = Values();
    uitest::Drive([&](TOperator& op) {
        MenuPick(op, XK_f, XK_i); // File > Import Values...
        Choose(op, "Import values", preset);
        ui::TCompareView* view = WaitView(op);
        ASSERT_NE(view, nullptr);
        // MicGain is 9 already: only two rows differ, and both are ticked.
        EXPECT_EQ(op.Gui([view] { return view->Count->text(); }), "2 differ, 47 equal");
        ui::TCompareModel* model = view->Model();
        EXPECT_EQ(op.Gui([model] { return model->TickedLines().size(); }), 2u);
        // The other side is the preset, by its name.
        EXPECT_EQ(op.Gui([model] { return model->headerData(3, Qt::Horizontal).toString(); }),
                  "quiet site (quiet.csv)");
        op.Key(XK_Return); // Take ticked into this set
        ASSERT_TRUE(op.WaitFor([&] {
            auto* shown = qobject_cast<ui::TCompareView*>(QApplication::activeModalWidget());
            return shown && shown->isVisible() && shown->Count->text() == "0 differ, 49 equal";
        }));
        view = WaitView(op);
        ASSERT_NE(view, nullptr);
        op.Key(XK_Escape);
        ASSERT_TRUE(WaitNoModal(op));
        const model::TSession& s = Form->Session();
        EXPECT_EQ(s.EepromPage.GetText("Volume"), "5");
        EXPECT_EQ(s.EepromPage.GetText("Language"), "English");
        EXPECT_EQ(s.Eeprom.at(2).Value, "0");
        EXPECT_EQ(op.Gui([this] { return Form->windowTitle(); }), "TEQ Vantrel - vantrel-x2.bin[*]");

        // One Ctrl+Z takes the whole preset back.
        op.Focus(Form.get());
        op.Key(XK_z, "ctrl");
        ASSERT_TRUE(op.WaitFor([&] { return Values() == loaded; }));
        EXPECT_EQ(op.Gui([this] { return Form->windowTitle(); }), "TEQ Vantrel - vantrel-x2.bin");
    });
}

TEST_F(TByNameWindow, ABadPresetIsRefusedWholeAndChangesNothing) {
    const QString preset = WriteBytes("bad.csv", "list,name,value\nEEPROM,Volume,5\nEEPROM,Volume,32\n");
    const std::vector<std::string> loaded = Values();
    uitest::Drive([&](TOperator& op) {
        MenuPick(op, XK_f, XK_i);
        Choose(op, "Import values", preset);
        QWidget* box = WaitModal(op, "QMessageBox");
        ASSERT_NE(box, nullptr);
        const QString text = op.Gui([box] { return static_cast<QMessageBox*>(box)->text(); });
        EXPECT_TRUE(
            text.contains("line 3, column 2: EEPROM \"Volume\" is given a second time (first on line 2)"))
            << text.toStdString();
        Answer(op, box, "enter");
        ASSERT_TRUE(WaitNoModal(op));
    });
    EXPECT_EQ(Values(), loaded);
}

TEST_F(TByNameWindow, ExportWritesTheSetByName) {
    EXPECT_FALSE(Parts().CarryByName1()->isVisible()); // the sample fits its map: nothing to offer
    const QString out = AppDir() + "set.csv";
    uitest::Drive([&](TOperator& op) {
        MenuPick(op, XK_f, XK_e); // File > Export Values...
        Choose(op, "Export values", out);
        ASSERT_TRUE(op.WaitFor([&] { return LogLines().contains("Export values " + out + "..."); }));
    });
    EXPECT_EQ(ReadAll(out), model::NamedValuesCsv(Form->Session(), Form->Codec()));
    EXPECT_EQ(ReadAll(out).substr(0, 34), "list,name,value\r\nEEPROM,Volume,18\r");
}

// The sample carried to a version of its map that renamed Volume (its notes say so) and gained a parameter
// before it: every value after the change lands where its name is, and Ctrl+Z brings the old map back.
TEST_F(TByNameWindow, AnotherMapIsOneUndoStep) {
    std::string map = ReadAll(Map);
    map.replace(map.find("Volume|16|"), 10, "Bass|15|i|9||Bass\r\nLoudness|16|");
    const QString newMap = WriteBytes("Device/vantrel-x2-v2.map", map);
    WriteBytes("Device/vantrel-x2-v2.notes", "[Loudness]\nRenamedFrom=Volume\n[Bass]\nDefault=4\n");
    const std::vector<std::string> loaded = Values();
    uitest::Drive([&](TOperator& op) {
        MenuPick(op, XK_f, XK_m); // File > Open with Another Map...
        Choose(op, "Open with another map", newMap);
        ui::TCompareView* view = WaitView(op);
        ASSERT_NE(view, nullptr);
        op.Key(XK_Return); // take the carried set
        ASSERT_TRUE(WaitNoModal(op));
        const model::TSession& s = Form->Session();
        ASSERT_EQ(s.Device.MapFile, newMap.toStdString());
        EXPECT_EQ(s.EepromPage.GetText("Bass"), "4");
        EXPECT_EQ(s.EepromPage.GetText("Loudness"), "18");
        EXPECT_EQ(s.EepromPage.GetText("MicGain"), "9");
        EXPECT_EQ(op.Gui([this] { return Form->windowTitle(); }), "TEQ Vantrel - new[*]");
        EXPECT_TRUE(LogLines().contains("renamed EEPROM Loudness (was Volume): 18"));
        EXPECT_TRUE(LogLines().contains("added EEPROM Bass: 4 (its default)"));

        op.Focus(Form.get());
        op.Key(XK_z, "ctrl");
        ASSERT_TRUE(op.WaitFor([&] { return Values() == loaded; }));
        EXPECT_EQ(op.Gui([this] { return Form->windowTitle(); }), "TEQ Vantrel - vantrel-x2.bin");
    });
}

// An image whose map gained a parameter since it was written reads one line late from there on; the window
// offers to carry it by name from the map of the same device it was written with, and takes that as one undo
// step.
TEST_F(TByNameWindow, AnImageOfAnOlderMapIsCarriedByName) {
    std::string map = ReadAll(Map);
    map.replace(map.find("Volume|16|"), 10, "Bass|15|i|9||Bass\r\nLoudness|16|");
    WriteBytes("Device/vx2.map", map);
    WriteBytes("Device/vx2.notes", "[Loudness]\nRenamedFrom=Volume\n[Bass]\nDefault=4\n");
    std::string image = ReadAll(Image);
    image.replace(image.find("vantrel-x2.map"), 14, "vx2.map");
    const QString unit = WriteBytes("Binimg/unit7.bin", image);
    Form->OpenFile(unit);
    ASSERT_EQ(Form->Session().EepromPage.GetText("Loudness"), "9"); // MicGain's value, one line late
    const std::vector<std::string> opened = Values();
    uitest::Drive([&](TOperator& op) {
        // The note above the grids says the image does not fit its map, and offers the carry beside it.
        QPushButton* offer = Parts().CarryByName1();
        ASSERT_TRUE(op.WaitFor([&] { return offer->isVisible() && Parts().ImageNote()->isVisible(); }));
        EXPECT_EQ(op.Gui([offer] { return offer->text(); }), "Carry by &name...");
        op.Click(op.Center(offer));
        QWidget* chooser = WaitModal(op, "QFileDialog");
        ASSERT_NE(chooser, nullptr);
        EXPECT_EQ(op.Gui([chooser] { return chooser->windowTitle(); }), "Carry by name from map");
        op.Focus(chooser);
        op.Key(XK_Return); // the map the image fits, chosen already
        ui::TCompareView* view = WaitView(op);
        ASSERT_NE(view, nullptr);
        op.Key(XK_Return);
        ASSERT_TRUE(WaitNoModal(op));
        const model::TSession& s = Form->Session();
        EXPECT_EQ(s.EepromPage.GetText("Bass"), "4");
        EXPECT_EQ(s.EepromPage.GetText("Loudness"), "18");
        EXPECT_EQ(s.EepromPage.GetText("MicGain"), "9");
        EXPECT_EQ(s.ImageName, unit.toStdString());
        EXPECT_EQ(op.Gui([this] { return Form->windowTitle(); }), "TEQ Vantrel - unit7.bin[*]");
        EXPECT_FALSE(op.Gui([offer] { return offer->isVisible(); }));

        op.Focus(Form.get());
        op.Key(XK_z, "ctrl");
        ASSERT_TRUE(op.WaitFor([&] { return Values() == opened; }));
    });
}

} // namespace
