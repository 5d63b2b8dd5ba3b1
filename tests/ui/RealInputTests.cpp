// The window under real input: mouse and keys through the X server, the real dialogs, the Vantrel X2 sample.
#include "XFixture.h"
#include "XOperator.h"
#include "ui/Progress.h"
#include "ui/ValEd.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QWindow>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <functional>

namespace {

using uitest::PopupReady;
using uitest::TOperator;
using uitest::TRealWindow;

// Sample rows.
constexpr int kLanguage = 2, kRingCount = 3, kRingTone = 4, kMelody1 = 0;

// Makes `gesture` and waits for the pop-up it opens. A gesture that opened nothing at all (on a slow or
// loaded run the server may deliver it while the window is still settling after the gesture before) is made
// once more; what a case checks is which menu opens, and a wrong one still fails it.
bool GesturePopup(TOperator& op, const std::function<void()>& gesture) {
    op.Settle();
    gesture();
    if (PopupReady(op, 15000))
        return true;
    op.Settle();
    gesture();
    return PopupReady(op);
}

std::string Shown(const model::TPageList& page, const char* name) {
    return page.GetText(name);
}

TEST_F(TRealWindow, DoubleClicksOnEveryColumnOpenTheDialogAndTypingGoesOnAfterIt) {
    // A double-click whose dialog destroyed the cell editor still delivering it killed the window; and after
    // the dialog the row had no editor, so typing went nowhere.
    const struct {
        int Tab, Row, Column;
        const char* How; // how the dialog is answered
        int Key;         // then a key that moves to a plain row (0: stay), and typed text
        int PlainRow;
    } cases[] = {
        {0, kLanguage, 1, "enter", XK_Down, kRingCount},  {0, kLanguage, 1, "click", XK_Down, kRingCount},
        {0, kLanguage, 1, "escape", XK_Down, kRingCount}, {0, kRingTone, 1, "enter", XK_Up, kRingCount},
        {0, kRingTone, 0, "click", XK_Up, kRingCount},    {0, kLanguage, 0, "escape", XK_Down, kRingCount},
        {1, kMelody1, 1, "enter", 0, kMelody1},           {1, kMelody1, 0, "escape", 0, kMelody1},
        {1, kMelody1, 1, "click", 0, kMelody1},
    };
    uitest::Drive([&](TOperator& op) {
        int round = 0;
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "tab " << c.Tab << " row " << c.Row << " column " << c.Column
                                            << " answered by " << c.How);
            ShowTab(op, c.Tab);
            QTableView* grid = Grid(c.Tab);
            op.DoubleClick(op.CellCenter(grid, c.Row, c.Column));
            QWidget* dialog = WaitModal(op, "ui::TForm2");
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(op.Gui([&] { return QApplication::activeModalWidget()->windowTitle(); }),
                      "Value Editor");
            Answer(op, dialog, c.How);
            ASSERT_TRUE(WaitNoModal(op));
            ASSERT_TRUE(EditorReady(op, grid));
            EXPECT_EQ(op.Gui([&] { return grid->currentIndex().row(); }), c.Row);
            if (c.Key)
                op.Key(static_cast<unsigned long>(c.Key));
            ASSERT_TRUE(EditorReady(op, grid));
            const std::string typed = std::to_string(++round);
            op.Type(typed);
            model::TPageList& page = c.Tab == 0 ? Form->Session().EepromPage : Form->Session().FlashPage;
            const std::string name =
                op.Gui([&] { return page.Row(static_cast<std::size_t>(c.PlainRow)).Name; });
            EXPECT_TRUE(op.WaitFor(
                [&] {
                    const std::string t = Shown(page, name.c_str());
                    return t.size() >= typed.size() &&
                           t.compare(t.size() - typed.size(), typed.size(), typed) == 0;
                },
                20000))
                << op.Gui([&] { return Shown(page, name.c_str()); });
            // Nothing opens by itself afterwards.
            EXPECT_EQ(op.Gui([] { return QApplication::activeModalWidget(); }), nullptr);
        }
    });
    EXPECT_TRUE(Form->isVisible());
}

TEST_F(TRealWindow, KeysOnTheEepromPageOpenTheValueEditorOnceAndTheKeyIsNotTyped) {
    // Enter, Escape, Right and a letter on a table row open the dialog; Up and Down only move.
    uitest::Drive([&](TOperator& op) {
        QTableView* grid = Parts().ValueListEditor1();
        op.Click(op.CellCenter(grid, kLanguage, 1));
        ASSERT_TRUE(EditorReady(op, grid));
        const std::string before = op.Gui([&] { return Form->Session().EepromPage.Row(kLanguage).Text; });
        for (unsigned long key : {XK_Return, XK_Escape, XK_Right, XK_g, XK_F2}) {
            SCOPED_TRACE(testing::Message() << "key " << key);
            op.Key(key);
            QWidget* dialog = WaitModal(op, "ui::TForm2");
            ASSERT_NE(dialog, nullptr);
            Answer(op, dialog, "escape");
            ASSERT_TRUE(WaitNoModal(op));
            ASSERT_TRUE(EditorReady(op, grid));
            EXPECT_EQ(op.Gui([&] { return Form->Session().EepromPage.Row(kLanguage).Text; }), before);
        }
        op.Key(XK_Down);
        ASSERT_TRUE(op.WaitFor([&] { return grid->currentIndex().row() == kRingCount; }));
        op.Key(XK_Up);
        ASSERT_TRUE(op.WaitFor([&] { return grid->currentIndex().row() == kLanguage; }));
        op.Settle();
        EXPECT_EQ(op.Gui([] { return QApplication::activeModalWidget(); }), nullptr);
    });
}

// The class of the widget that has the keyboard, and its name.
std::string FocusName(TOperator& op) {
    return op.Gui([] {
        QWidget* focus = QApplication::focusWidget();
        return focus ? focus->metaObject()->className() + std::string(" ") + focus->objectName().toStdString()
                     : std::string("nothing");
    });
}

TEST_F(TRealWindow, OnATableRowTheWindowsShortcutsReachItAndTabLeavesTheGrid) {
    // Ctrl or Alt pressed on a table row opened the value editor at once, so the shortcut's letter was typed
    // into it; and Tab only moved the row, so no other control could be reached by the keyboard.
    const struct {
        unsigned long Key;
        const char* Modifiers;
        const char* Opens; // the class of the dialog, "menu" for a pop-up, "menu bar" for the bar's keyboard
    } cases[] = {
        {XK_o, "ctrl", "QFileDialog"},    {XK_f, "alt", "menu"},
        {XK_F1, "", "QMessageBox"},       {XK_Shift_L, "", "ui::TForm2"},
        {XK_Control_L, "", "ui::TForm2"}, {XK_Alt_L, "", "menu bar"},
        {XK_End, "ctrl", "ui::TForm2"},   {XK_s, "alt", "menu"},
    };
    uitest::Drive([&](TOperator& op) {
        QTableView* grid = Parts().ValueListEditor1();
        op.Click(op.CellCenter(grid, kLanguage, 1));
        ASSERT_TRUE(EditorReady(op, grid));
        const auto text = [&] { return Form->Session().EepromPage.Row(kLanguage).Text; };
        const std::string before = op.Gui(text);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "key " << c.Key << " with " << c.Modifiers);
            op.Key(c.Key, c.Modifiers);
            const std::string opens = c.Opens;
            if (opens == "menu") {
                ASSERT_TRUE(PopupReady(op));
                op.Key(XK_Escape);
                ASSERT_TRUE(op.WaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
            }
            if (opens == "menu" || opens == "menu bar") {
                // The menu bar has the keyboard, a menu title marked; Escape leaves it for the cell again.
                ASSERT_TRUE(op.WaitFor([&] { return QApplication::focusWidget() == Form->menuBar(); }))
                    << FocusName(op);
                EXPECT_EQ(op.Gui([] { return QApplication::activeModalWidget(); }), nullptr);
                op.Key(XK_Escape);
            } else {
                QWidget* dialog = WaitModal(op, c.Opens);
                ASSERT_NE(dialog, nullptr) << op.Gui([] {
                    QWidget* m = QApplication::activeModalWidget();
                    return std::string(m ? m->metaObject()->className() : "nothing");
                });
                Answer(op, dialog, "escape");
                ASSERT_TRUE(WaitNoModal(op));
            }
            ASSERT_TRUE(EditorReady(op, grid));
            EXPECT_EQ(op.Gui(text), before);
        }
        // Tab goes on to the log, Shift+Tab back into the grid's cell; Tab twice more reaches the page tabs,
        // where Right shows the FLASH page, and Tab goes on through its find field and "Changed only" into
        // its grid.
        op.Key(XK_Tab);
        ASSERT_TRUE(op.WaitFor([&] { return QApplication::focusWidget() == Parts().DEBUG(); }))
            << FocusName(op);
        EXPECT_EQ(op.Gui([&] { return grid->currentIndex().row(); }), kLanguage);
        op.Key(XK_Tab, "shift");
        ASSERT_TRUE(EditorReady(op, grid));
        EXPECT_EQ(op.Gui([&] { return grid->currentIndex().row(); }), kLanguage);
        op.Key(XK_Tab);
        op.Key(XK_Tab);
        ASSERT_TRUE(op.WaitFor([&] {
            return QApplication::focusWidget() == Parts().PageControl1()->tabBar();
        })) << FocusName(op);
        op.Key(XK_Right);
        ASSERT_TRUE(op.WaitFor([&] { return Parts().PageControl1()->currentIndex() == 1; }));
        for (const char* next : {"FindEdit", "ChangedOnly"}) {
            op.Key(XK_Tab);
            ASSERT_TRUE(op.WaitFor([&] {
                QWidget* focus = QApplication::focusWidget();
                return focus && focus->objectName() == next &&
                       Parts().PageControl1()->currentWidget()->isAncestorOf(focus);
            })) << FocusName(op);
        }
        op.Key(XK_Tab);
        ASSERT_TRUE(EditorReady(op, Parts().ValueListEditor2()));
        EXPECT_EQ(op.Gui([] { return QApplication::activeModalWidget(); }), nullptr);
    });
}

// After an undo or a redo of a value editor OK on a table row, the window's shortcuts still reach the window:
// Ctrl+F goes to the find field, and what is typed there is the find text, not a value.
TEST_F(TRealWindow, AfterAnUndoOrRedoOnATableRowCtrlFFinds) {
    uitest::Drive([&](TOperator& op) {
        QTableView* grid = Parts().ValueListEditor1();
        const auto text = [&] { return Form->Session().EepromPage.Row(kLanguage).Text; };
        const std::string loaded = op.Gui(text);
        op.Click(op.CellCenter(grid, kLanguage, 1));
        ASSERT_TRUE(EditorReady(op, grid));
        op.Key(XK_Return);
        QWidget* dialog = WaitModal(op, "ui::TForm2");
        ASSERT_NE(dialog, nullptr);
        op.Focus(dialog);
        op.Key(XK_Down);
        Answer(op, dialog, "enter");
        ASSERT_TRUE(WaitNoModal(op));
        ASSERT_TRUE(op.WaitFor([&] { return text() != loaded; }));
        const std::string picked = op.Gui(text);
        const struct {
            unsigned long Key;
            const char* Modifiers;
            const char* Find;
        } steps[] = {{XK_z, "ctrl", "Vol"}, {XK_z, "ctrl+shift", "Mic"}, {XK_u, "menu", "Ring"}};
        for (const auto& step : steps) {
            SCOPED_TRACE(step.Modifiers);
            ASSERT_TRUE(EditorReady(op, grid));
            const std::string want = std::string(step.Modifiers) == "ctrl+shift" ? picked : loaded;
            if (std::string(step.Modifiers) == "menu") { // Edit > Undo
                op.Key(XK_e, "alt");
                ASSERT_TRUE(PopupReady(op));
                op.Key(step.Key);
            } else {
                // Ctrl let go before the letter: the shortcut was the key, Ctrl was not pressed alone.
                op.Key(step.Key, step.Modifiers, true);
            }
            op.Key(XK_f, "ctrl", true);
            QLineEdit* find = nullptr;
            ASSERT_TRUE(op.WaitFor([&] {
                find = qobject_cast<QLineEdit*>(QApplication::focusWidget());
                return find && find->objectName() == "FindEdit";
            })) << FocusName(op);
            op.Type(step.Find);
            ASSERT_TRUE(op.WaitFor([&] { return find->text() == step.Find; }));
            EXPECT_EQ(op.Gui([] { return QApplication::activeModalWidget(); }), nullptr);
            EXPECT_EQ(op.Gui(text), want);
            // Escape empties the find field; the grid's cell takes the keys again.
            op.Key(XK_Escape);
            ASSERT_TRUE(op.WaitFor([&] { return find->text().isEmpty(); }));
            op.Click(op.CellCenter(grid, kLanguage, 1));
        }
    });
}

TEST_F(TRealWindow, TextTypedIntoTheValueEditorIsCompletedToALabel) {
    // "Fre" stayed "Fre" with the old stored value: no row was selected.
    const struct {
        const char* Typed;
        bool TakeBack; // Backspace after typing: the completed rest goes, the text stays as typed
        const char* Shown;
        const char* Value;
    } cases[] = {{"Fre", false, "French", "2"}, {"Ger", true, "Ger", "2"},   {"Po", false, "Polish", "5"},
                 {"sp", false, "Spanish", "4"}, {"cZ", false, "Czech", "6"}, {"zz", false, "zz", "6"}};
    uitest::Drive([&](TOperator& op) {
        QTableView* grid = Parts().ValueListEditor1();
        for (const auto& c : cases) {
            SCOPED_TRACE(c.Typed);
            op.DoubleClick(op.CellCenter(grid, kLanguage, 1));
            QWidget* dialog = WaitModal(op, "ui::TForm2");
            ASSERT_NE(dialog, nullptr);
            op.Focus(dialog);
            op.Key(XK_a, "ctrl");
            op.Type(c.Typed);
            if (c.TakeBack)
                op.Key(XK_BackSpace);
            op.Key(XK_Return);
            ASSERT_TRUE(WaitNoModal(op));
            EXPECT_TRUE(op.WaitFor([&] { return Form->Session().EepromPage.Row(kLanguage).Text == c.Shown; }))
                << op.Gui([&] { return Form->Session().EepromPage.Row(kLanguage).Text; });
            EXPECT_EQ(op.Gui([&] { return Form->Session().Eeprom[kLanguage].Value; }), c.Value);
            ASSERT_TRUE(EditorReady(op, grid));
        }
    });
}

TEST_F(TRealWindow, EveryPartOfTheUserFilesListGivesThePagesMenu) {
    // A right-click on the current row's path, where the cell editor sits, showed the line edit's own menu.
    const QString wave = WriteWave("greeting.wav");
    uitest::Drive([&](TOperator& op) {
        ShowTab(op, 2);
        QTableView* grid = Parts().ValueListEditor3();
        op.Click(op.CellCenter(grid, 0, 1));
        ASSERT_TRUE(EditorReady(op, grid));
        const struct {
            int Row, Column;
            bool MenuKey;
        } cases[] = {{0, 1, true}, {0, 0, false}, {0, 1, false}, {1, 0, false}, {1, 1, false}, {0, 1, true}};
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "row " << c.Row << " column " << c.Column << " menu key " << c.MenuKey);
            ASSERT_TRUE(GesturePopup(op, [&] {
                if (c.MenuKey)
                    op.Key(XK_Menu);
                else
                    op.RightClick(op.CellCenter(grid, c.Row, c.Column));
            })) << op.Gui([] {
                QWidget* m = QApplication::activeModalWidget();
                return std::string("modal: ") + (m ? m->metaObject()->className() : "none");
            });
            EXPECT_EQ(op.Gui([] { return QApplication::activePopupWidget(); }), Parts().PopupMenu1());
            EXPECT_EQ(op.Gui([&] { return grid->currentIndex().row(); }), 0);
            op.Key(XK_Escape);
            ASSERT_TRUE(op.WaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
        }
        // "Load file" from the menu, a file typed into the chooser: it goes to the current row, and typing
        // afterwards reaches that row's editor (the grid text only); the other row keeps its file.
        const std::string firstRow = op.Gui([&] { return Form->Session().Files[0].Path; });
        op.Click(op.CellCenter(grid, 1, 0));
        ASSERT_TRUE(GesturePopup(op, [&] { op.RightClick(op.CellCenter(grid, 0, 0)); }));
        op.Click(op.Gui([&] {
            return Parts().PopupMenu1()->mapToGlobal(
                Parts().PopupMenu1()->actionGeometry(Parts().Loadfile1()).center());
        }));
        QWidget* chooser = WaitModal(op, "QFileDialog");
        ASSERT_NE(chooser, nullptr);
        op.Focus(chooser);
        op.Type(wave.toStdString());
        op.Key(XK_Return);
        ASSERT_TRUE(WaitNoModal(op));
        ASSERT_TRUE(op.WaitFor([&] { return Form->Session().Files[1].Path == wave.toStdString(); }));
        EXPECT_EQ(op.Gui([&] { return Form->Session().Files[0].Path; }), firstRow);
        ASSERT_TRUE(EditorReady(op, grid));
        op.Key(XK_End);
        op.Type("x");
        EXPECT_TRUE(
            op.WaitFor([&] { return Form->Session().FilesPage.Row(1).Text == wave.toStdString() + "x"; }));
        EXPECT_EQ(op.Gui([&] { return Form->Session().Files[1].Path; }), wave.toStdString());
    });
}

TEST_F(TRealWindow, TheCellEditorOutlivesTheWindowLosingTheKeyboard) {
    // With no window manager the keyboard goes to the window under the pointer without making it active: an
    // editor closed when the window lost the keyboard left a click or a key nothing to type into.
    uitest::Drive([&](TOperator& op) {
        for (const int tab : {2, 0}) {
            SCOPED_TRACE(testing::Message() << "tab " << tab);
            ShowTab(op, tab);
            QTableView* grid = Grid(tab);
            const int row = tab == 2 ? 0 : kRingCount;
            model::TPageList& page = tab == 2 ? Form->Session().FilesPage : Form->Session().EepromPage;
            const auto text = [&] { return page.Row(static_cast<std::size_t>(row)).Text; };
            op.Click(op.CellCenter(grid, row, 1));
            ASSERT_TRUE(EditorReady(op, grid));
            op.LoseKeyboard();
            ASSERT_TRUE(op.WaitFor([] { return QApplication::activeWindow() == nullptr; }));
            ASSERT_TRUE(EditorReady(op, grid));
            op.MoveTo(op.CellCenter(grid, row, 1));
            const std::string before = op.Gui(text);
            op.Key(XK_End);
            op.Type("7");
            EXPECT_TRUE(op.WaitFor([&] { return text() == before + "7"; })) << op.Gui(text);
            op.Focus(Form.get());
        }
    });
}

TEST_F(TRealWindow, APreviewThatFailsShowsItsBoxAndTheWindowLives) {
    // A double-click on the path of a file that is not a sound: the error box, then the editor again.
    const QString text = WriteBytes("notes.wav", "not a sound\n");
    uitest::Drive([&](TOperator& op) {
        ShowTab(op, 2);
        QTableView* grid = Parts().ValueListEditor3();
        op.Gui([&] {
            Form->Session().Files[1].Path = text.toStdString();
            Form->Session().FilesPage.SetText(Form->Session().Files[1].Name, text.toStdString());
        });
        for (const char* how : {"enter", "click", "escape"}) {
            SCOPED_TRACE(how);
            op.DoubleClick(op.CellCenter(grid, 1, 1));
            QWidget* box = WaitModal(op, "QMessageBox");
            ASSERT_NE(box, nullptr);
            EXPECT_TRUE(
                op.Gui([box] { return static_cast<QMessageBox*>(box)->text().contains("notes.wav"); }));
            Answer(op, box, how);
            ASSERT_TRUE(WaitNoModal(op));
            ASSERT_TRUE(EditorReady(op, grid));
        }
    });
    EXPECT_TRUE(Form->isVisible());
}

TEST_F(TRealWindow, TypingGoesOnAfterTheAboutBoxAndTheMenuShortcuts) {
    uitest::Drive([&](TOperator& op) {
        QTableView* grid = Parts().ValueListEditor1();
        op.Click(op.CellCenter(grid, 0, 1));
        ASSERT_TRUE(EditorReady(op, grid));
        for (const char* how : {"enter", "escape"}) {
            op.Key(XK_F1);
            QWidget* box = WaitModal(op, "QMessageBox");
            ASSERT_NE(box, nullptr);
            Answer(op, box, how);
            ASSERT_TRUE(WaitNoModal(op));
            ASSERT_TRUE(EditorReady(op, grid));
        }
        op.Key(XK_End);
        op.Type("9");
        EXPECT_TRUE(op.WaitFor([&] { return Form->Session().EepromPage.Row(0).Text.back() == '9'; }));
        // Ctrl+O: the image chooser; Escape; the editor again. Alt+F, O: the same through the mnemonics. The
        // set holds the edit: the question before it would be dropped comes first (Discard).
        for (const auto& [key, mods] : {std::pair<unsigned long, std::string>{XK_o, "ctrl"}, {XK_f, "alt"}}) {
            op.Key(key, mods);
            if (mods == "alt") {
                ASSERT_TRUE(PopupReady(op));
                op.Key(XK_o);
            }
            QWidget* question = WaitModal(op, "QMessageBox");
            ASSERT_NE(question, nullptr);
            Answer(op, question, "click", "Discard");
            QWidget* chooser = WaitModal(op, "QFileDialog");
            ASSERT_NE(chooser, nullptr);
            EXPECT_EQ(op.Gui([chooser] { return chooser->windowTitle(); }), "Open file");
            Answer(op, chooser, "escape");
            ASSERT_TRUE(WaitNoModal(op));
            ASSERT_TRUE(EditorReady(op, grid));
        }
    });
}

TEST_F(TRealWindow, AllFilesListsNamesWithoutADotAndTakesThemAsNamed) {
    const QString intro = WriteWave("intro");
    uitest::Drive([&](TOperator& op) {
        ShowTab(op, 2);
        QTableView* grid = Parts().ValueListEditor3();
        op.Click(op.CellCenter(grid, 0, 1));
        ASSERT_TRUE(GesturePopup(op, [&] { op.RightClick(op.CellCenter(grid, 0, 0)); }));
        op.Key(XK_Down); // the first item, "Load file"
        op.Key(XK_Return);
        QWidget* chooser = WaitModal(op, "QFileDialog");
        ASSERT_NE(chooser, nullptr);
        auto* dialog = static_cast<QFileDialog*>(chooser);
        op.Gui([&] { dialog->setDirectory(AppDir()); });
        // The filter list, by mouse: the second entry.
        QComboBox* filters = op.Gui([dialog] { return dialog->findChild<QComboBox*>("fileTypeCombo"); });
        ASSERT_NE(filters, nullptr);
        EXPECT_EQ(op.Gui([filters] { return filters->itemText(1); }), "All files (*.*)");
        op.Focus(chooser);
        ASSERT_TRUE(GesturePopup(op, [&] { op.Click(op.Center(filters)); }));
        op.Key(XK_Down);
        op.Key(XK_Return);
        ASSERT_TRUE(op.WaitFor([filters] { return filters->currentIndex() == 1; }));
        const auto listed = [&] {
            auto* files = dialog->findChild<QFileSystemModel*>();
            const QModelIndex i = files->index(AppDir() + "intro");
            return i.isValid() && !files->filePath(i).isEmpty() &&
                   dialog->findChild<QListView*>("listView")
                           ->model()
                           ->rowCount(dialog->findChild<QListView*>("listView")->rootIndex()) >= 3 &&
                   files->nameFilters() == QStringList{"*"};
        };
        EXPECT_TRUE(op.WaitFor(listed, 20000));
        QLineEdit* name = op.Gui([dialog] { return dialog->findChild<QLineEdit*>("fileNameEdit"); });
        op.Click(op.Center(name));
        op.Type("intro");
        op.Key(XK_Return);
        ASSERT_TRUE(WaitNoModal(op));
        EXPECT_TRUE(op.WaitFor([&] { return Form->Session().Files[0].Path == intro.toStdString(); }))
            << op.Gui([&] { return Form->Session().Files[0].Path; });
    });
}

TEST_F(TRealWindow, TheWindowAndTheProgressDialogTakeTheKeyboardWhenTheyOpen) {
    // With no window manager the first shortcut was lost until a click, and Escape never reached the progress
    // dialog: the upload ran on. Here no click and no help of the test's gives either of them the keyboard.
    const QString wave = WriteWave("long.wav", 40000); // over 10 s at 38400 bit/s
    Form->Session().Files[0].Path = wave.toStdString();
    devsim::TFaults pace;
    pace.BaudRate = 38400;
    Sim->SetFaults(pace);
    uitest::Drive([&](TOperator& op) {
        ASSERT_TRUE(op.WaitFor([&] { return QApplication::activeWindow() == Form.get(); }));
        // The pointer rests over the main window's log, away from the dialog.
        op.MoveTo(op.Center(Parts().DEBUG()));
        op.Key(XK_o, "ctrl");
        QWidget* chooser = WaitModal(op, "QFileDialog");
        ASSERT_NE(chooser, nullptr);
        op.Key(XK_Escape);
        ASSERT_TRUE(WaitNoModal(op));
        // The third time the operator clicks the main window while the dialog is up: Escape still cancels.
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(testing::Message() << "upload " << round);
            ASSERT_TRUE(op.WaitFor([&] { return QApplication::activeWindow() == Form.get(); }));
            op.Key(XK_v, "alt");
            ASSERT_TRUE(PopupReady(op));
            op.Key(XK_i); // Upload FILES
            ASSERT_TRUE(op.WaitFor([&] {
                return Parts().Progress()->Form()->isVisible() &&
                       QApplication::activeWindow() == Parts().Progress()->Form();
            }));
            if (round == 2) {
                op.Click(op.Center(Parts().DEBUG()));
                op.Settle();
            }
            op.Key(XK_Escape);
            ASSERT_TRUE(op.WaitFor([&] { return !Parts().Progress()->Running(); }, 60000));
            EXPECT_EQ(LogLines().filter("Cancelled").size(), static_cast<qsizetype>(round + 1))
                << Parts().DEBUG()->toPlainText().toStdString();
        }
        // The keyboard is the main window's again.
        ASSERT_TRUE(op.WaitFor([&] { return QApplication::activeWindow() == Form.get(); }));
        op.Key(XK_F1);
        QWidget* box = WaitModal(op, "QMessageBox");
        ASSERT_NE(box, nullptr);
        op.Key(XK_Return);
        ASSERT_TRUE(WaitNoModal(op));
    });
}

TEST_F(TRealWindow, TabInTheClockDialogGoesFromTheDateToTheTimeToTheButton) {
    // Tab walked the date's day, month and year, so the time typed after it landed in the date; and a "/"
    // typed after a full day or month skipped the next part ("05/03/09" set 5 December 2003).
    uitest::Drive([&](TOperator& op) {
        op.Focus(Form.get());
        op.Key(XK_v, "alt");
        ASSERT_TRUE(PopupReady(op));
        op.Key(XK_t); // System Time
        QWidget* dialog = WaitModal(op, "ui::TForm3");
        ASSERT_NE(dialog, nullptr);
        // The control that has the keyboard, by its name (Button1 is one of X's own macros).
        const auto focused = [&](const char* name) {
            const bool there = op.WaitFor(
                [name] {
                    QWidget* focus = QApplication::focusWidget();
                    return focus && focus->objectName() == name;
                },
                30000);
            if (!there)
                ADD_FAILURE() << "the focus is on " << op.Gui([] {
                    QWidget* focus = QApplication::focusWidget();
                    return focus ? focus->metaObject()->className() + std::string(" ") +
                                       focus->objectName().toStdString()
                                 : std::string("nothing");
                });
            return there;
        };
        ASSERT_TRUE(focused("DateTimePicker1"));
        op.Type("05/03/09");
        op.Key(XK_Tab);
        ASSERT_TRUE(focused("DateTimePicker2"));
        op.Type("14:07");
        op.Key(XK_Tab);
        ASSERT_TRUE(focused("Button1"));
        // Shift+Tab goes back through the time to the date, and Tab on again.
        op.Key(XK_Tab, "shift");
        op.Key(XK_Tab, "shift");
        ASSERT_TRUE(focused("DateTimePicker1"));
        op.Key(XK_Tab);
        op.Key(XK_Tab);
        ASSERT_TRUE(focused("Button1"));
        op.Key(XK_space); // presses the button that has the focus
        ASSERT_TRUE(WaitNoModal(op));
        EXPECT_TRUE(op.WaitFor([&] { return Sim->State().Clock == "09/03/05,14:07"; }))
            << op.Gui([&] { return Sim->State().Clock; });
    });
    EXPECT_EQ(LogLines().filter("New [SysTime]: AT+TIME=09/03/05,14:07").size(), 1);
}

TEST_F(TRealWindow, ACloseDuringACommandWaitsForItsEndAndIsCarriedOut) {
    // A close request from the window system 2 s into Upload FILES left the window open for good.
    const QString wave = WriteWave("long.wav", 12000); // over 3 s at 38400 bit/s
    Form->Session().Files[0].Path = wave.toStdString();
    devsim::TFaults pace;
    pace.BaudRate = 38400;
    Sim->SetFaults(pace);
    uitest::Drive([&](TOperator& op) {
        op.Focus(Form.get());
        op.Key(XK_v, "alt");
        ASSERT_TRUE(PopupReady(op));
        op.Key(XK_i); // Upload FILES
        ASSERT_TRUE(op.WaitFor([&] { return Parts().Progress()->Form()->isVisible(); }));
        const unsigned long id = op.Gui([&] { return static_cast<unsigned long>(Form->winId()); });
        // What a window manager sends for the close box.
        Display* x = XOpenDisplay(nullptr);
        ASSERT_NE(x, nullptr);
        XEvent close{};
        close.xclient.type = ClientMessage;
        close.xclient.window = id;
        close.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
        close.xclient.format = 32;
        close.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
        close.xclient.data.l[1] = CurrentTime;
        XSendEvent(x, id, False, NoEventMask, &close);
        XSync(x, False);
        XCloseDisplay(x);
        op.Settle();
        EXPECT_TRUE(op.Gui([&] { return Form->isVisible() && Parts().Progress()->Running(); }));
        // The progress dialog says why the window stays.
        EXPECT_TRUE(op.WaitFor([&] {
            return Parts().Progress()->Form()->Closing->text() ==
                   "The window closes when the command has ended.";
        }));
        EXPECT_TRUE(op.WaitFor([&] { return !Form->isVisible(); }, 120000));
    });
    EXPECT_TRUE(LogLines().filter("uploaded").size() >= 1) << Parts().DEBUG()->toPlainText().toStdString();
    EXPECT_FALSE(Parts().Progress()->Running());
}

} // namespace
