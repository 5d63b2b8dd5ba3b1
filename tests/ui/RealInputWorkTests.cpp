// The operator's work under real input: unsaved edits and the question before they are lost, undo and redo
// from the keyboard, the find filter above the grids, the map chooser after Detect Device, and the copy of a
// map from elsewhere. Mouse and keys through the X server, the real dialogs, the Vantrel X2 sample.
#include "XFixture.h"
#include "XOperator.h"
#include "ui/PageFilter.h"
#include "ui/ValEd.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTableView>
#include <X11/keysym.h>
#include <fstream>
#include <sstream>

namespace {

using uitest::TOperator;
using uitest::TRealWindow;

constexpr int kVolume = 0;

std::string ReadAll(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Text(TOperator& op, ui::TForm1& form, const char* name) {
    return op.Gui([&] { return form.Session().EepromPage.GetText(name); });
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class TRealWork : public TRealWindow {
protected:
    // Clicks the value cell of view row `row` of page `tab` and types `text` at its end; waits until the
    // parameter `name` holds it.
    void TypeInto(TOperator& op, int tab, int row, const std::string& text, const char* name) {
        QTableView* grid = Grid(tab);
        op.Click(op.CellCenter(grid, row, 1));
        ASSERT_TRUE(EditorReady(op, grid));
        op.Key(XK_End);
        op.Type(text);
        ASSERT_TRUE(
            op.WaitFor([&] { return EndsWith(Form->Session().EepromPage.GetText(name), text); }, 20000))
            << Text(op, *Form, name);
    }
    // The box that is up, with its text.
    QMessageBox* WaitBox(TOperator& op) { return qobject_cast<QMessageBox*>(WaitModal(op, "QMessageBox")); }
};

TEST_F(TRealWork, CtrlQWithAnEditAsksCancelKeepsTheEditDiscardCloses) {
    uitest::Drive([&](TOperator& op) {
        // The keyboard's window, as a window manager makes it on a click: the shortcuts need an active one.
        op.Focus(Form.get());
        const std::string loaded = Text(op, *Form, "Volume");
        TypeInto(op, 0, kVolume, "7", "Volume");
        EXPECT_EQ(op.Gui([&] { return Form->windowTitle(); }), "TEQ Vantrel - vantrel-x2.bin[*]");
        op.Key(XK_q, "ctrl");
        QMessageBox* box = WaitBox(op);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(op.Gui([&] { return box->text(); }), "Save changes to vantrel-x2.bin?");
        EXPECT_EQ(op.Gui([&] { return box->windowTitle(); }), "TEQ Vantrel");
        Answer(op, box, "escape");
        ASSERT_TRUE(WaitNoModal(op));
        EXPECT_TRUE(op.Gui([&] { return Form->isVisible(); }));
        EXPECT_EQ(Text(op, *Form, "Volume"), loaded + "7");
        EXPECT_EQ(ReadAll(Image).find("\r\n" + loaded + "7\r\n"), std::string::npos);

        op.Focus(Form.get());
        op.Key(XK_q, "ctrl");
        box = WaitBox(op);
        ASSERT_NE(box, nullptr);
        Answer(op, box, "click", "Discard");
        ASSERT_TRUE(op.WaitFor([&] { return !Form->isVisible(); }));
    });
    EXPECT_EQ(ReadAll(Image).find("\r\n187\r\n"), std::string::npos);
}

// A set read from the device is named in the question as the title names it; Escape is Cancel, Alt+D
// Discard.
TEST_F(TRealWork, TheSaveQuestionNamesASetFromTheDeviceAndTakesItsKeys) {
    uitest::Drive([&](TOperator& op) {
        op.Focus(Form.get());
        op.Key(XK_f, "alt");
        ASSERT_TRUE(uitest::PopupReady(op));
        op.Key(XK_g); // File > Get from Device
        QWidget* chooser = WaitModal(op, "QFileDialog");
        ASSERT_NE(chooser, nullptr);
        op.Focus(chooser);
        op.Key(XK_a, "ctrl");
        op.Type(Map.toStdString());
        op.Key(XK_Return);
        ASSERT_TRUE(op.WaitFor(
            [&] { return Form->windowTitle() == "TEQ Vantrel - File from device [Vantrel X2]"; }, 120000))
            << op.Gui([&] { return Form->windowTitle().toStdString(); });
        ASSERT_TRUE(WaitNoModal(op));
        TypeInto(op, 0, kVolume, "1", "Volume");
        for (const char* answer : {"escape", "alt+d"}) {
            SCOPED_TRACE(answer);
            op.Focus(Form.get());
            op.Key(XK_q, "ctrl");
            QMessageBox* box = WaitBox(op);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(op.Gui([box] { return box->text(); }),
                      "Save changes to File from device [Vantrel X2]?");
            op.Focus(box);
            if (std::string(answer) == "escape")
                op.Key(XK_Escape);
            else
                op.Key(XK_d, "alt");
            ASSERT_TRUE(WaitNoModal(op));
        }
        ASSERT_TRUE(op.WaitFor([&] { return !Form->isVisible(); }));
    });
}

TEST_F(TRealWork, CtrlQWithAnEditAndSaveWritesTheImageThenCloses) {
    uitest::Drive([&](TOperator& op) {
        // The keyboard's window, as a window manager makes it on a click: the shortcuts need an active one.
        op.Focus(Form.get());
        const std::string loaded = Text(op, *Form, "Volume");
        TypeInto(op, 0, kVolume, "4", "Volume");
        op.Key(XK_q, "ctrl");
        QMessageBox* box = WaitBox(op);
        ASSERT_NE(box, nullptr);
        Answer(op, box, "enter"); // Save is the default
        ASSERT_TRUE(op.WaitFor([&] { return !Form->isVisible(); }));
        EXPECT_NE(ReadAll(Image).find("vantrel-x2.map\r\n" + loaded + "4\r\n"), std::string::npos);
    });
}

TEST_F(TRealWork, CtrlZAndCtrlShiftZAfterACellEditAndAValueEditorOk) {
    uitest::Drive([&](TOperator& op) {
        // The keyboard's window, as a window manager makes it on a click: the shortcuts need an active one.
        op.Focus(Form.get());
        const std::string loaded = Text(op, *Form, "Volume");
        TypeInto(op, 0, kVolume, "56", "Volume");
        // The keystrokes of one editor are one step.
        op.Key(XK_z, "ctrl");
        ASSERT_TRUE(op.WaitFor([&] { return Form->Session().EepromPage.GetText("Volume") == loaded; }, 20000))
            << Text(op, *Form, "Volume");
        EXPECT_FALSE(op.Gui([&] { return Form->Modified(); }));
        EXPECT_EQ(op.Gui([&] { return Form->windowTitle(); }), "TEQ Vantrel - vantrel-x2.bin");
        op.Key(XK_z, "ctrl+shift");
        ASSERT_TRUE(
            op.WaitFor([&] { return Form->Session().EepromPage.GetText("Volume") == loaded + "56"; }, 20000));
        op.Key(XK_z, "ctrl");
        ASSERT_TRUE(
            op.WaitFor([&] { return Form->Session().EepromPage.GetText("Volume") == loaded; }, 20000));
        op.Key(XK_y, "ctrl");
        ASSERT_TRUE(
            op.WaitFor([&] { return Form->Session().EepromPage.GetText("Volume") == loaded + "56"; }, 20000));
        // The cell shows what the row holds.
        EXPECT_EQ(op.Gui([&] {
            auto* editor = qobject_cast<QLineEdit*>(Grid(0)->indexWidget(Grid(0)->currentIndex()));
            return editor ? editor->text().toStdString() : std::string("no editor");
        }),
                  loaded + "56");

        // A value editor OK on the FLASH page (no key there opens the dialog): one step, label and value.
        ShowTab(op, 1);
        QTableView* flash = Grid(1);
        // On the window's thread (the waits run their conditions there).
        const auto shownNow = [&] {
            return Form->Session().FlashPage.Row(0).Text + "|" + Form->Session().Flash[0].Value;
        };
        const auto shown = [&] { return op.Gui(shownNow); };
        const std::string before = shown();
        op.DoubleClick(op.CellCenter(flash, 0, 1));
        QWidget* dialog = WaitModal(op, "ui::TForm2");
        ASSERT_NE(dialog, nullptr);
        op.Focus(dialog);
        const int count = op.Gui([&] { return static_cast<ui::TForm2*>(dialog)->ComboBox1->count(); });
        const int current =
            op.Gui([&] { return static_cast<ui::TForm2*>(dialog)->ComboBox1->currentIndex(); });
        op.Key(current + 1 < count ? XK_Down : XK_Up);
        Answer(op, dialog, "enter");
        ASSERT_TRUE(WaitNoModal(op));
        ASSERT_TRUE(op.WaitFor([&] { return shownNow() != before; }));
        const std::string after = shown();
        ASSERT_TRUE(EditorReady(op, flash));
        op.Key(XK_z, "ctrl");
        ASSERT_TRUE(op.WaitFor([&] { return shownNow() == before; })) << shown();
        op.Key(XK_z, "ctrl+shift");
        ASSERT_TRUE(op.WaitFor([&] { return shownNow() == after; })) << shown();
        // Undo again: the value editor's step, then the cell edit of the EEPROM page.
        op.Key(XK_z, "ctrl");
        op.Key(XK_z, "ctrl");
        ASSERT_TRUE(op.WaitFor([&] { return !Form->Modified(); }));
        EXPECT_EQ(Text(op, *Form, "Volume"), loaded);
    });
}

// A path typed into the USER FILES grid changes only the grid's text: the set is not modified, there is no
// undo step, and the entry's Path stays.
TEST_F(TRealWork, TypingAUserFilePathIsNoEditOfTheSet) {
    uitest::Drive([&](TOperator& op) {
        op.Focus(Form.get());
        ShowTab(op, 2);
        QTableView* files = Grid(2);
        const std::string path = op.Gui([&] { return Form->Session().Files[0].Path; });
        op.Click(op.CellCenter(files, 0, 1));
        ASSERT_TRUE(EditorReady(op, files));
        op.Key(XK_End);
        op.Type("typed");
        ASSERT_TRUE(op.WaitFor([&] { return EndsWith(Form->Session().FilesPage.Row(0).Text, "typed"); }));
        EXPECT_EQ(op.Gui([&] { return Form->Session().Files[0].Path; }), path);
        EXPECT_FALSE(op.Gui([&] { return Form->Modified(); }));
        EXPECT_FALSE(op.Gui([&] { return Form->isWindowModified(); }));
        EXPECT_FALSE(op.Gui([&] { return Parts().Undo1()->isEnabled(); }));
        // Ctrl+Z has nothing to take back: the grid keeps the typed text.
        op.Key(XK_z, "ctrl");
        op.Settle();
        EXPECT_TRUE(EndsWith(op.Gui([&] { return Form->Session().FilesPage.Row(0).Text; }), "typed"));
    });
}

// An image shorter or longer than its map opens with Open's own log lines and no box; a note above the grids
// says so, the status bar stays empty, and the next set that fits takes the note away.
TEST_F(TRealWork, AnImageThatDoesNotFitItsMapGetsANoteAboveTheGrids) {
    const std::string whole = ReadAll(Image);
    const struct {
        const char* Name;
        std::string Bytes;
        const char* Note; // the note's start after the image's path
    } cases[] = {
        {"short.bin", whole.substr(0, whole.find("\r\n", whole.find("\r\n") + 2) + 2), "\" ends "},
        {"long.bin", whole + "one more\r\n", "\" runs 1 lines past"},
        {"fits.bin", whole, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = WriteBytes(QString("Binimg/") + c.Name, c.Bytes);
        const int start = static_cast<int>(LogLines().size());
        uitest::Drive([&](TOperator& op) {
            op.Focus(Form.get());
            op.Key(XK_o, "ctrl");
            QWidget* chooser = WaitModal(op, "QFileDialog");
            ASSERT_NE(chooser, nullptr);
            op.Focus(chooser);
            op.Key(XK_a, "ctrl");
            op.Type(path.toStdString());
            op.Key(XK_Return);
            ASSERT_TRUE(WaitNoModal(op));
            ASSERT_TRUE(op.WaitFor(
                [&] { return Form->windowTitle().startsWith("TEQ Vantrel - " + QString(c.Name)); }));
        });
        const QStringList log = LogLines().mid(start);
        ASSERT_EQ(log.size(), 5) << log.join('\n').toStdString();
        EXPECT_EQ(log.last(), "2 USER FILES parameters loaded...");
        EXPECT_TRUE(Form->statusBar()->currentMessage().isEmpty());
        QLabel* note = Parts().ImageNote();
        if (c.Note) {
            EXPECT_TRUE(note->isVisible());
            EXPECT_TRUE(note->text().startsWith("The image \"" + path + c.Note))
                << note->text().toStdString();
        } else {
            EXPECT_FALSE(note->isVisible());
        }
    }
}

// The find filter moves the current row to another parameter: Param info shows that one.
TEST_F(TRealWork, ParamInfoFollowsTheRowTheFilterMakesCurrent) {
    uitest::Drive([&](TOperator& op) {
        op.Focus(Form.get());
        QTableView* grid = Grid(0);
        op.Click(op.CellCenter(grid, kVolume, 1));
        ASSERT_TRUE(EditorReady(op, grid));
        QLabel* name = Parts().Info1().Name;
        ASSERT_TRUE(op.WaitFor([&] { return name->text() == "Volume"; })) << name->text().toStdString();
        op.Key(XK_f, "ctrl");
        op.Type("MicGain");
        ASSERT_TRUE(op.WaitFor([&] { return grid->model()->rowCount() == 1; }));
        EXPECT_TRUE(op.WaitFor([&] { return name->text() == "MicGain"; })) << name->text().toStdString();
    });
}

TEST_F(TRealWork, TheFilterKeepsRowsByNameAndByACyrillicValueAndEditsReachTheirParameter) {
    uitest::Drive([&](TOperator& op) {
        // The keyboard's window, as a window manager makes it on a click: the shortcuts need an active one.
        op.Focus(Form.get());
        ui::TParamPage* page = op.Gui([&] { return Parts().Page1(); });
        QTableView* grid = Grid(0);
        const int total = op.Gui([&] { return Parts().Model1()->rowCount(); });
        op.Click(op.CellCenter(grid, kVolume, 1));
        ASSERT_TRUE(EditorReady(op, grid));
        op.Key(XK_f, "ctrl");
        ASSERT_TRUE(op.WaitFor([&] { return Form->focusWidget() == page->FindEdit(); }));
        op.Type("NIGHT");
        // NightStart, NightEnd and NightVolume (by name, and their descriptions say night too).
        ASSERT_TRUE(op.WaitFor([&] { return grid->model()->rowCount() == 3; }))
            << op.Gui([&] { return grid->model()->rowCount(); });
        EXPECT_EQ(op.Gui([&] { return page->CountLabel()->text(); }),
                  QString("3 of %1 parameters").arg(total));
        // The second row shown is NightEnd, not the list's second parameter.
        const std::string micGain = Text(op, *Form, "MicGain");
        TypeInto(op, 0, 1, "9", "NightEnd");
        EXPECT_EQ(Text(op, *Form, "MicGain"), micGain);
        EXPECT_EQ(op.Gui([&] { return Parts().Info1().Name->text(); }), "NightEnd");

        // Escape in the field brings every row back.
        op.Click(op.Center(page->FindEdit()));
        op.Key(XK_Escape);
        ASSERT_TRUE(op.WaitFor([&] { return grid->model()->rowCount() == total; }));
        EXPECT_EQ(op.Gui([&] { return page->FindEdit()->text(); }), "");

        // Under Windows-1251 a site name in Cyrillic ("Москва") is found by what the operator types of it, in
        // lower case, and typing into its row keeps its bytes.
        const std::string moscow = "\xCC\xEE\xF1\xEA\xE2\xE0";
        op.Gui([&] {
            Form->SetTextEncoding(model::TTextEncoding::Windows1251);
            Form->Session().EepromPage.SetText("SiteName", moscow);
            Parts().Page1()->RowChanged(Form->Session().EepromPage.Find("SiteName"));
        });
        op.Key(XK_f, "ctrl");
        ASSERT_TRUE(op.WaitFor([&] { return Form->focusWidget() == page->FindEdit(); }));
        op.TypeText(U"моск");
        ASSERT_TRUE(op.WaitFor([&] { return grid->model()->rowCount() == 1; }))
            << op.Gui([&] { return page->FindEdit()->text().toStdString(); });
        EXPECT_EQ(op.Gui([&] { return page->ParamRow(grid->model()->index(0, 1)); }),
                  op.Gui([&] { return static_cast<int>(Form->Session().EepromPage.Find("SiteName")); }));
        TypeInto(op, 0, 0, "1", "SiteName");
        EXPECT_EQ(Text(op, *Form, "SiteName"), moscow + "1");
    });
}

TEST_F(TRealWork, ChangedOnlyKeepsTheRowsThatDifferFromTheLoadedSet) {
    uitest::Drive([&](TOperator& op) {
        // The keyboard's window, as a window manager makes it on a click: the shortcuts need an active one.
        op.Focus(Form.get());
        ui::TParamPage* page = op.Gui([&] { return Parts().Page1(); });
        QTableView* grid = Grid(0);
        const int total = op.Gui([&] { return Parts().Model1()->rowCount(); });
        TypeInto(op, 0, 3, "1", "RingCount");
        op.Click(op.Center(page->ChangedOnlyBox()));
        ASSERT_TRUE(op.WaitFor([&] { return grid->model()->rowCount() == 1; }));
        EXPECT_EQ(op.Gui([&] { return page->CountLabel()->text(); }),
                  QString("1 of %1 parameters").arg(total));
        EXPECT_EQ(op.Gui([&] { return grid->model()->index(0, 0).data().toString(); }), "RingCount");
        op.Click(op.Center(page->ChangedOnlyBox()));
        ASSERT_TRUE(op.WaitFor([&] { return grid->model()->rowCount() == total; }));
    });
}

TEST_F(TRealWork, AfterDetectDeviceTheMapChooserOpensOnTheMapOfTheDevice) {
    // Another map beside the device's own, for another device.
    std::string other = ReadAll(Map);
    other.replace(other.find("Vantrel X2"), 10, "Vantrel X3");
    WriteBytes("Device/a-other.map", other);
    const auto chosen = [&](TOperator& op) {
        op.Key(XK_n, "ctrl");
        auto* chooser = qobject_cast<QFileDialog*>(WaitModal(op, "QFileDialog"));
        EXPECT_NE(chooser, nullptr);
        const QStringList files = op.Gui([&] { return chooser ? chooser->selectedFiles() : QStringList(); });
        Answer(op, chooser, "escape");
        EXPECT_TRUE(WaitNoModal(op));
        return files;
    };
    uitest::Drive([&](TOperator& op) {
        // The keyboard's window, as a window manager makes it on a click: the shortcuts need an active one.
        op.Focus(Form.get());
        op.Focus(Form.get());
        EXPECT_FALSE(chosen(op).contains(Map));
        op.Key(XK_v, "alt");
        ASSERT_TRUE(op.WaitFor([] { return QApplication::activePopupWidget() != nullptr; }));
        op.Key(XK_d);
        QMessageBox* box = qobject_cast<QMessageBox*>(WaitModal(op, "QMessageBox"));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(op.Gui([&] { return box->text(); }), "Detected: Vantrel X2");
        Answer(op, box, "enter");
        ASSERT_TRUE(WaitNoModal(op));
        op.Focus(Form.get());
        EXPECT_EQ(chosen(op), QStringList{Map});
    });
}

TEST_F(TRealWork, AMapFromElsewhereIsOfferedACopyIntoTheDeviceMaps) {
    QDir(AppDir()).mkpath("stick");
    const QString stick = AppDir() + "stick/x2-site.map";
    ASSERT_TRUE(QFile::copy(Map, stick));
    const QString saved = AppDir() + "Binimg/site.bin";
    uitest::Drive([&](TOperator& op) {
        // The keyboard's window, as a window manager makes it on a click: the shortcuts need an active one.
        op.Focus(Form.get());
        // As a file manager opens it: New from the map.
        op.Gui([&] { Form->OpenFile(stick); });
        op.Focus(Form.get());
        op.Key(XK_s, "ctrl+shift");
        QWidget* chooser = WaitModal(op, "QFileDialog");
        ASSERT_NE(chooser, nullptr);
        op.Focus(chooser);
        op.Type(saved.toStdString());
        op.Key(XK_Return);
        QMessageBox* box = qobject_cast<QMessageBox*>(WaitModal(op, "QMessageBox"));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(op.Gui([&] { return box->text(); }),
                  "Copy x2-site.map into your device maps so that the image can be opened again?");
        Answer(op, box, "click", "Yes");
        ASSERT_TRUE(WaitNoModal(op));
        ASSERT_TRUE(op.WaitFor([&] { return QFile::exists(AppDir() + "Device/x2-site.map"); }));
        EXPECT_EQ(ReadAll(AppDir() + "Device/x2-site.map"), ReadAll(stick));
        EXPECT_NE(ReadAll(saved).find("\r\nx2-site.map\r\n"), std::string::npos);
        // Asked once: the next save says nothing.
        op.Focus(Form.get());
        op.Key(XK_s, "ctrl");
        op.Settle();
        EXPECT_EQ(op.Gui([] { return QApplication::activeModalWidget(); }), nullptr);
    });
}

} // namespace
