// A whole session at the bench by the keyboard alone, under a bare X server and under a window manager: no
// click, and no help of the test's to give a window the keyboard. Every step waits for what the window
// shows, never for a time.
#include "XFixture.h"
#include "XOperator.h"
#include "XServer.h"
#include "ui/Progress.h"

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <X11/keysym.h>
#include <memory>
#include <string>

namespace {

using uitest::TOperator;

// EEPROM rows of the sample: a number, a table parameter, a text; on FLASH a text; the USER FILES entry.
constexpr int kVolume = 0, kLanguage = 2, kGreeting = 11, kBanner = 7, kWelcome = 0;

class TKeyboardDay : public uitest::TRealWindow, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        if (GetParam()) {
            Manager = std::make_unique<uitest::TWindowManager>();
            ASSERT_TRUE(Manager->Start()) << Manager->Error();
        }
        TRealWindow::SetUp();
    }
    void TearDown() override {
        TRealWindow::TearDown();
        Manager.reset();
    }

    // The main window has the keyboard, with nothing up over it.
    bool Ready(TOperator& op) {
        const bool ready = op.WaitFor([this] {
            return QApplication::activeWindow() == Form.get() && !QApplication::activeModalWidget() &&
                   !QApplication::activePopupWidget();
        });
        if (!ready)
            ADD_FAILURE() << "the window is not ready for keys: " << op.Gui([] {
                QWidget* a = QApplication::activeWindow();
                QWidget* m = QApplication::activeModalWidget();
                return std::string("active ") + (a ? a->metaObject()->className() : "none") + ", modal " +
                       (m ? m->metaObject()->className() : "none");
            });
        return ready;
    }
    // A dialog of class `className` is up and has the keyboard (no one gives it to it but the window system
    // and the program).
    QWidget* Dialog(TOperator& op, const char* className) {
        QWidget* dialog = WaitModal(op, className);
        if (dialog && !op.WaitFor([dialog] { return QApplication::activeWindow() == dialog; }))
            ADD_FAILURE() << className << " is up without the keyboard";
        return dialog;
    }
    // Types `path` into the file chooser that is up (captioned `title`, unless null), replacing its name
    // field's text, and takes it.
    void Choose(TOperator& op, const char* title, const QString& path) {
        QWidget* chooser = Dialog(op, "QFileDialog");
        ASSERT_NE(chooser, nullptr) << (title ? title : "user file");
        if (title) {
            EXPECT_EQ(op.Gui([chooser] { return chooser->windowTitle(); }), title);
        }
        op.Key(XK_a, "ctrl");
        op.Type(path.toStdString());
        op.Key(XK_Return);
        ASSERT_TRUE(WaitNoModal(op)) << (title ? title : "user file");
    }
    // A menu command through its mnemonics.
    void Menu(TOperator& op, unsigned long menu, unsigned long item) {
        op.Key(menu, "alt");
        ASSERT_TRUE(op.WaitFor([] { return QApplication::activePopupWidget() != nullptr; }));
        op.Key(item);
    }
    // From the shown page's grid, by Tab to the log, on to the page tabs, Right to the next page, and Tab
    // through its find field and "Changed only" into its grid.
    void NextPage(TOperator& op) {
        const int tab = op.Gui([this] { return Parts().PageControl1()->currentIndex(); });
        op.Key(XK_Tab);
        ASSERT_TRUE(op.WaitFor([this] { return QApplication::focusWidget() == Parts().DEBUG(); }));
        op.Key(XK_Tab);
        ASSERT_TRUE(
            op.WaitFor([this] { return QApplication::focusWidget() == Parts().PageControl1()->tabBar(); }));
        op.Key(XK_Right);
        ASSERT_TRUE(op.WaitFor([this, tab] { return Parts().PageControl1()->currentIndex() == tab + 1; }));
        for (const char* next : {"FindEdit", "ChangedOnly"}) {
            op.Key(XK_Tab);
            ASSERT_TRUE(op.WaitFor([this, next] {
                QWidget* focus = QApplication::focusWidget();
                return focus && focus->objectName() == next &&
                       Parts().PageControl1()->currentWidget()->isAncestorOf(focus);
            }));
        }
        op.Key(XK_Tab);
        ASSERT_TRUE(EditorReady(op, Grid(tab + 1)));
    }
    // Moves the current row of the shown grid down to `row` with the arrow key.
    void Down(TOperator& op, QTableView* grid, int row) {
        while (op.Gui([grid] { return grid->currentIndex().row(); }) < row) {
            const int now = op.Gui([grid] { return grid->currentIndex().row(); });
            op.Key(XK_Down);
            ASSERT_TRUE(op.WaitFor([grid, now] { return grid->currentIndex().row() == now + 1; }));
        }
        ASSERT_TRUE(EditorReady(op, grid));
    }
    // Replaces the text of the current plain row by `text`.
    void Retype(TOperator& op, const std::string& text) {
        op.Key(XK_a, "ctrl");
        op.Type(text);
    }
    std::string Shown(const model::TPageList& page, int row) {
        return page.Row(static_cast<std::size_t>(row)).Text;
    }

    std::unique_ptr<uitest::TWindowManager> Manager;
};

TEST_P(TKeyboardDay, FromStartToExitByTheKeyboardAlone) {
    const QString wave = WriteWave("Binimg/hello.wav", 40000); // over 10 s at 38400 bit/s
    const QString saved = AppDir() + "Binimg/day.bin";
    // A line as slow as a real one, so that the upload is still running when Escape comes.
    devsim::TFaults pace;
    pace.BaudRate = 38400;
    Sim->SetFaults(pace);
    model::TSession& session = Form->Session();
    const auto line = [this](const QString& text) { return LogLines().filter(text).size(); };
    uitest::Drive([&](TOperator& op) {
        // The window has the keyboard from its start: the first Ctrl+N counts.
        ASSERT_TRUE(Ready(op));
        op.Key(XK_n, "ctrl");
        Choose(op, "Select TEQ Device", Map);
        ASSERT_TRUE(Ready(op));
        EXPECT_EQ(op.Gui([&] { return session.ImageName; }), "new");

        // EEPROM: a number, a table parameter through the value editor (Enter opens it, the typed text is
        // completed to a label), a text.
        QTableView* eeprom = Grid(0);
        ASSERT_TRUE(EditorReady(op, eeprom));
        Retype(op, "20");
        ASSERT_TRUE(op.WaitFor([&] { return Shown(session.EepromPage, kVolume) == "20"; }));
        Down(op, eeprom, kLanguage);
        op.Key(XK_Return);
        ASSERT_NE(Dialog(op, "ui::TForm2"), nullptr);
        op.Key(XK_a, "ctrl");
        op.Type("Fre");
        op.Key(XK_Return);
        ASSERT_TRUE(Ready(op));
        EXPECT_EQ(op.Gui([&] { return Shown(session.EepromPage, kLanguage); }), "French");
        EXPECT_EQ(op.Gui([&] { return session.Eeprom[kLanguage].Value; }), "2");
        ASSERT_TRUE(EditorReady(op, eeprom));
        Down(op, eeprom, kGreeting);
        Retype(op, "Hello");
        ASSERT_TRUE(op.WaitFor([&] { return Shown(session.EepromPage, kGreeting) == "Hello"; }));

        // FLASH: a text typed into its cell.
        NextPage(op);
        Down(op, Grid(1), kBanner);
        Retype(op, "Front door");
        ASSERT_TRUE(op.WaitFor([&] { return Shown(session.FlashPage, kBanner) == "Front door"; }));

        // USER FILES: the menu key, "Load file", a path typed into the chooser.
        NextPage(op);
        op.Key(XK_Menu);
        ASSERT_TRUE(op.WaitFor([this] { return QApplication::activePopupWidget() == Parts().PopupMenu1(); }));
        op.Key(XK_Down);
        op.Key(XK_Return);
        Choose(op, nullptr, wave); // the toolkit's own caption
        ASSERT_TRUE(Ready(op));
        EXPECT_EQ(op.Gui([&] { return session.Files[kWelcome].Path; }), wave.toStdString());

        // Save As, with Ctrl+Shift+S.
        op.Key(XK_s, "ctrl+shift");
        Choose(op, "Save file as...", saved);
        ASSERT_TRUE(Ready(op));
        EXPECT_TRUE(QFile::exists(saved));
        EXPECT_EQ(op.Gui([&] { return session.ImageName; }), saved.toStdString());

        // Detect Device: its box, Enter.
        Menu(op, XK_v, XK_d);
        ASSERT_NE(Dialog(op, "QMessageBox"), nullptr);
        op.Key(XK_Return);
        ASSERT_TRUE(Ready(op));
        EXPECT_TRUE(op.WaitFor([&] { return line("Detected: ") == 1; }));

        // System Time: a date, Tab, a time, Tab, and Space on "Set".
        Menu(op, XK_v, XK_t);
        ASSERT_NE(Dialog(op, "ui::TForm3"), nullptr);
        op.Type("05/03/09");
        op.Key(XK_Tab);
        op.Type("14:07");
        op.Key(XK_Tab);
        op.Key(XK_space);
        ASSERT_TRUE(Ready(op));
        EXPECT_TRUE(op.WaitFor([&] { return line("New [SysTime]: AT+TIME=09/03/05,14:07") == 1; }))
            << Parts().DEBUG()->toPlainText().toStdString();

        // Get from Device: the map chooser, then the device's values replace the set.
        Menu(op, XK_f, XK_g);
        Choose(op, "Select TEQ Device", Map);
        ASSERT_TRUE(op.WaitFor([this] { return !Parts().Progress()->Running(); }));
        ASSERT_TRUE(Ready(op));
        EXPECT_EQ(op.Gui([&] { return session.ImageName; }), "new");

        // USER FILES again (a read of the device leaves no file assigned): the file for the upload.
        ASSERT_TRUE(EditorReady(op, Grid(2)));
        op.Key(XK_Menu);
        ASSERT_TRUE(op.WaitFor([this] { return QApplication::activePopupWidget() == Parts().PopupMenu1(); }));
        op.Key(XK_Down);
        op.Key(XK_Return);
        Choose(op, nullptr, wave);
        ASSERT_TRUE(Ready(op));

        // Upload FILES, cancelled with Escape in its progress dialog, which has the keyboard. (Last of the
        // device commands: the device is left inside the cancelled transfer.)
        Menu(op, XK_v, XK_i);
        ASSERT_TRUE(op.WaitFor([this] {
            QWidget* progress = Parts().Progress()->Form();
            return progress->isVisible() && QApplication::activeWindow() == progress;
        }));
        op.Key(XK_Escape);
        ASSERT_TRUE(op.WaitFor([this] { return !Parts().Progress()->Running(); }));
        EXPECT_EQ(line("Cancelled by operator."), 1) << Parts().DEBUG()->toPlainText().toStdString();
        ASSERT_TRUE(Ready(op));

        // Setup > Communication, left with Escape; Help > About, closed with Enter.
        Menu(op, XK_s, XK_c);
        ASSERT_NE(Dialog(op, "QDialog"), nullptr);
        op.Key(XK_Escape);
        ASSERT_TRUE(Ready(op));
        op.Key(XK_F1);
        ASSERT_NE(Dialog(op, "QMessageBox"), nullptr);
        op.Key(XK_Return);
        ASSERT_TRUE(Ready(op));

        // Exit, with Ctrl+Q: the set read from the device has a user file since, so the window asks; Enter
        // is Save, and a set without a file asks for one.
        op.Key(XK_q, "ctrl");
        QWidget* box = Dialog(op, "QMessageBox");
        ASSERT_NE(box, nullptr);
        // The set is named as the title names it.
        EXPECT_EQ(op.Gui([box] { return qobject_cast<QMessageBox*>(box)->text(); }),
                  "Save changes to File from device [Vantrel X2]?");
        op.Key(XK_Return);
        Choose(op, "Save file", AppDir() + "Binimg/read.bin");
        EXPECT_TRUE(op.WaitFor([this] { return !Form->isVisible(); }));
    });
    EXPECT_FALSE(Form->isVisible());
    EXPECT_TRUE(QFile::exists(AppDir() + "Binimg/read.bin"));
    EXPECT_TRUE(QFile::exists(AppDir() + "serial.ini"));
}

INSTANTIATE_TEST_SUITE_P(WindowSystem, TKeyboardDay, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "UnderAWindowManager" : "OnABareServer";
                         });

} // namespace
