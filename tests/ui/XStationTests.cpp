// The station view under real input, over the real main window: keys and clicks through the X server, the
// real question box, a scripted run behind the view (FakeStationRun.h) whose events come from other threads.
#include "FakeStationRun.h"
#include "XFixture.h"
#include "XOperator.h"
#include "ui/StationSetup.h"
#include "ui/StationView.h"

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QWindow>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <filesystem>

namespace {

using production::TRunObserver;
using production::TUnitResult;
using State = ui::TJigTile::TState;
using uitest::ShareOnScreen;
using uitest::TFakeStationRun;
using uitest::TOperator;
using uitest::TRealWindow;

const std::vector<std::string> kJigs = {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0",
                                        "/dev/serial/by-path/pci-0000:00:14.0-usb-0:3:1.0-port0"};

// Asks a top-level window to close as a window manager's close button does: WM_DELETE_WINDOW.
void AskToClose(WId window) {
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(window);
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, static_cast<Window>(window), False, NoEventMask, &event);
    XSync(x, False);
    XCloseDisplay(x);
}

class TXStation : public TRealWindow {
protected:
    // The view over the main window, modal, as File > Production Run shows it.
    void Open(TOperator& op) {
        op.Gui([this] {
            auto run = std::make_unique<TFakeStationRun>(kJigs, true);
            Run = run.get();
            Run->Before.Units = 4;
            View = new ui::TStationView(std::move(run), Prompts, Form.get());
            View->setAttribute(Qt::WA_DeleteOnClose);
            View->Start();
            // Below the main window, so that a click on the window's menu bar lands there.
            View->setGeometry(40, Form->frameGeometry().bottom() + 30, 800, 420);
            View->show();
        });
        ASSERT_NE(WaitModal(op, "ui::TStationView"), nullptr);
        ASSERT_TRUE(op.WaitFor([this] { return View->windowHandle() && View->windowHandle()->isExposed(); }));
        op.Focus(View);
    }
    bool ScanHasFocus(TOperator& op) {
        return op.WaitFor([this] { return View && QApplication::focusWidget() == View->ScanField(); });
    }

    TFakeStationRun* Run = nullptr;
    QPointer<ui::TStationView> View;
};

TEST_F(TXStation, ScannedKeysNameTheUnitTilesShowTheResultAndTheWindowStaysLocked) {
    uitest::Drive([&](TOperator& op) {
        Open(op);
        ASSERT_TRUE(ScanHasFocus(op));
        Run->FromJig([](TRunObserver& o) { o.UnitDetected({1, "Model A", ""}); });
        ASSERT_TRUE(op.WaitFor([this] { return View->Tile(1)->StateText() == "scan the unit"; }));

        // A scanner is a keyboard: its keys and its Enter.
        op.Gui([this] { Run->Answers = {{true, 1, ""}}; });
        op.Type("VX2-0418");
        op.Key(XK_Return);
        ASSERT_TRUE(op.WaitFor([this] { return Run->Names == std::vector<std::string>{"VX2-0418"}; }));
        EXPECT_EQ(op.Gui([this] { return View->Tile(1)->UnitText(); }), "VX2-0418");
        EXPECT_EQ(op.Gui([this] { return View->ScanField()->text(); }), "");

        // Tab goes to a tile; what is typed there still reaches the Scan field.
        op.Key(XK_Tab);
        ASSERT_TRUE(op.WaitFor([this] { return QApplication::focusWidget() == View->Tile(0); }));
        op.Type("VX2-0419");
        ASSERT_TRUE(op.WaitFor([this] { return View->ScanField()->text() == "VX2-0419"; }))
            << op.Gui([this] { return View->ScanField()->text().toStdString(); });
        EXPECT_TRUE(ScanHasFocus(op));
        op.Key(XK_Return);
        ASSERT_TRUE(op.WaitFor([this] { return Run->Names.size() == 2; }));
        EXPECT_EQ(op.Gui([this] { return View->ScanAnswerText(); }),
                  "Refused \"VX2-0419\": no jig waits for a unit name");
        EXPECT_EQ(op.Gui([this] { return Run->Stops; }), 0);

        // Green and red as the screen shows them.
        Run->FromJig([](TRunObserver& o) {
            production::TRunTotals totals;
            totals.Units = 4;
            totals.Programmed = 1;
            totals.Failed = 1;
            totals.ElapsedSeconds = 120;
            o.UnitDone(uitest::UnitDone(0, "VX2-0417", TUnitResult::Ok, totals));
            o.UnitDone(uitest::UnitDone(1, "VX2-0418", TUnitResult::Failed, totals,
                                        "Error writing EEPROM parameter Volume"));
        });
        ASSERT_TRUE(op.WaitFor([this] { return View->Tile(1)->State() == State::Failed; }));
        op.Settle();
        EXPECT_TRUE(
            op.WaitFor([this] { return ShareOnScreen(View->Tile(0), QColor(0x2e, 0x7d, 0x32)) > 0.5; }));
        EXPECT_TRUE(
            op.WaitFor([this] { return ShareOnScreen(View->Tile(1), QColor(0xc6, 0x28, 0x28)) > 0.5; }));
        EXPECT_EQ(op.Gui([this] { return View->TotalsText(); }),
                  "Programmed: 1    Failed: 1    Left: 2    Units per hour: 60");

        // The main window takes no input while the station runs: its menu does not open.
        const QPoint file = op.Gui([this] {
            QMenuBar* bar = Form->menuBar();
            return bar->mapToGlobal(bar->actionGeometry(bar->actions().front()).center());
        });
        ASSERT_EQ(op.Gui([file] { return QApplication::widgetAt(file); }), Form->menuBar());
        op.Click(file);
        op.Settle();
        EXPECT_EQ(op.Gui([] { return QApplication::activePopupWidget(); }), nullptr);
        EXPECT_EQ(op.Gui([] { return QApplication::activeModalWidget(); }), View.data());
        op.Focus(View);
        EXPECT_TRUE(ScanHasFocus(op)) << op.Gui([] {
            QWidget* f = QApplication::focusWidget();
            QWidget* a = QApplication::activeWindow();
            return std::string(f ? f->metaObject()->className() : "none") + " in " +
                   (a ? a->metaObject()->className() : "none");
        });
    });
    EXPECT_TRUE(View);
}

TEST_F(TXStation, StopByKeyAndByClickAsksAndTheViewClosesOnlyAfterTheRun) {
    uitest::Drive([&](TOperator& op) {
        Open(op);
        ASSERT_TRUE(ScanHasFocus(op));
        // The main window cannot be closed while the station runs; closing the station asks.
        AskToClose(op.Gui([this] { return Form->winId(); }));
        op.Settle();
        EXPECT_TRUE(op.Gui([this] { return Form->isVisible(); }));
        EXPECT_EQ(op.Gui([] { return QApplication::activeModalWidget(); }), View.data());
        AskToClose(op.Gui([this] { return View->winId(); }));
        QWidget* asked = WaitModal(op, "QMessageBox");
        ASSERT_NE(asked, nullptr);
        Answer(op, asked, "escape");
        ASSERT_TRUE(op.WaitFor([this] { return QApplication::activeModalWidget() == View.data(); }));
        op.Focus(View);
        ASSERT_TRUE(ScanHasFocus(op));

        // Tab through both tiles to Stop; Space presses it and the question comes; Escape answers "No".
        for (QWidget* next : {static_cast<QWidget*>(View->Tile(0)), static_cast<QWidget*>(View->Tile(1)),
                              static_cast<QWidget*>(View->StopButton())}) {
            op.Key(XK_Tab);
            ASSERT_TRUE(op.WaitFor([next] { return QApplication::focusWidget() == next; }));
        }
        op.Key(XK_space);
        QWidget* box = WaitModal(op, "QMessageBox");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(
            op.Gui([box] { return static_cast<QMessageBox*>(box)->text(); }),
            "Stop the production run?\nEach jig ends the unit it has at its next wait and takes no more.");
        Answer(op, box, "escape");
        ASSERT_TRUE(op.WaitFor([this] { return QApplication::activeModalWidget() == View.data(); }));
        EXPECT_EQ(op.Gui([this] { return Run->Stops; }), 0);
        EXPECT_TRUE(op.Gui([this] { return View->Running(); }));
        // The Scan field has the keys again.
        op.Focus(View);
        EXPECT_TRUE(ScanHasFocus(op));

        // Escape on the view asks the same; "Yes" stops each jig at its next wait, and the view stays.
        op.Key(XK_Escape);
        box = WaitModal(op, "QMessageBox");
        ASSERT_NE(box, nullptr);
        Answer(op, box, "click", "Yes");
        ASSERT_TRUE(op.WaitFor([this] { return Run->Stops == 1; }));
        EXPECT_TRUE(op.WaitFor([this] { return QApplication::activeModalWidget() == View.data(); }));
        EXPECT_FALSE(op.Gui([this] { return View->StopButton()->isEnabled(); }));

        // The jigs end their units; then the view goes by itself, as closing asked.
        Run->FromJig([](TRunObserver& o) {
            o.UnitDone(uitest::UnitDone(0, "VX2-0417", TUnitResult::Cancelled, {}, "Cancelled by operator."));
            o.RunEnded({{}, true, ""});
        });
        EXPECT_TRUE(op.WaitFor([this] { return View.isNull(); }));
        EXPECT_TRUE(WaitNoModal(op));
    });
    EXPECT_TRUE(View.isNull());
    EXPECT_TRUE(Form->isVisible());
}

// The setup dialog by keyboard and mouse: the image typed, the jigs ticked in the port list (the by-id and
// by-path names of one adapter, then one name), Enter on Start with the engine's checks behind it.
TEST_F(TXStation, TheSetupIsTypedAndTickedAndStartRunsTheChecks) {
    namespace fs = std::filesystem;
    const QString dev = Dir.path() + "/dev";
    fs::create_directories((dev + "/serial/by-id").toStdString());
    fs::create_directories((dev + "/serial/by-path").toStdString());
    fs::create_directories((Dir.path() + "/sys/class/tty").toStdString());
    // Links of one adapter; with no sysfs entry, what tells them apart is where they lead.
    fs::create_symlink("../../ttyUSB0", (dev + "/serial/by-id/usb-FTDI_X-if00-port0").toStdString());
    fs::create_symlink("../../ttyUSB0",
                       (dev + "/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0").toStdString());
    serial::TSystemRoots roots;
    roots.Sys = (Dir.path() + "/sys").toStdString();
    roots.Dev = dev.toStdString();
    std::vector<production::TRunSetup> checked;
    ui::TStationSetupForm* form = nullptr;

    uitest::Drive([&](TOperator& op) {
        op.Gui([&] {
            form = new ui::TStationSetupForm(
                Form->Session(), roots,
                [&checked](const production::TRunSetup& setup) {
                    checked.push_back(setup);
                    return std::vector<production::TRunProblem>{};
                },
                Prompts, Form.get());
            form->setAttribute(Qt::WA_DeleteOnClose);
            form->setGeometry(40, Form->frameGeometry().bottom() + 30, 700, 420);
            form->open();
        });
        ASSERT_NE(WaitModal(op, "ui::TStationSetupForm"), nullptr);
        op.Focus(form);
        const ui::TStationSetupForm::TWidgets& w = form->Widgets();
        op.Click(op.Center(w.Image));
        ASSERT_TRUE(op.WaitFor([&] { return w.Image->hasFocus(); }));
        op.Type(Image.toStdString());
        op.Key(XK_Tab); // leaves the field: the map is looked up
        ASSERT_TRUE(op.WaitFor([&] { return form->MapText() == Map; }))
            << op.Gui([&] { return form->MapText().toStdString(); });
        op.Click(op.Center(w.ByCount));
        ASSERT_TRUE(op.WaitFor([&] { return w.Count->isEnabled(); }));

        // Both names of the adapter ticked with the keyboard: Space on the current entry.
        op.Click(op.Gui([&] {
            return w.Ports->viewport()->mapToGlobal(w.Ports->visualItemRect(w.Ports->item(0)).center());
        }));
        ASSERT_TRUE(op.WaitFor([&] { return w.Ports->hasFocus() && w.Ports->currentRow() == 0; }));
        op.Key(XK_space);
        op.Key(XK_Down);
        op.Key(XK_space);
        ASSERT_TRUE(op.WaitFor([&] {
            return w.Ports->item(0)->checkState() == Qt::Checked &&
                   w.Ports->item(1)->checkState() == Qt::Checked;
        }));
        op.Key(XK_Return); // the default button, Start
        ASSERT_TRUE(op.WaitFor([&] { return !form->Problems().isEmpty(); }));
        EXPECT_TRUE(
            form->Problems().front().endsWith("are the same device (" + dev + "/ttyUSB0): one jig each"))
            << form->Problems().front().toStdString();
        EXPECT_TRUE(op.Gui([&] { return form->isVisible(); }));
        EXPECT_TRUE(checked.empty());

        op.Key(XK_space); // the by-path entry is current: untick it
        ASSERT_TRUE(op.WaitFor([&] { return w.Ports->item(1)->checkState() == Qt::Unchecked; }));
        // "Program again" by its mnemonic, and the hook typed into its field, reached by its label's.
        op.Key(XK_g, "alt");
        ASSERT_TRUE(op.WaitFor([&] { return w.Redo->isChecked(); }));
        op.Key(XK_h, "alt");
        ASSERT_TRUE(op.WaitFor([&] { return w.OnUnit->hasFocus(); }));
        op.Type("/usr/bin/logger -t line7");
        // The file rows' labels take their mnemonics too (they showed a literal "&" and typed the letter).
        op.Key(XK_o, "alt");
        ASSERT_TRUE(op.WaitFor([&] { return w.Report->hasFocus(); }));
        op.Type("line7.jsonl");
        op.Key(XK_i, "alt");
        ASSERT_TRUE(op.WaitFor([&] { return w.Image->hasFocus(); }));
        EXPECT_EQ(op.Gui([&] { return w.Image->text(); }), Image);
        EXPECT_EQ(op.Gui([&] { return w.OnUnit->text(); }), "/usr/bin/logger -t line7");
        op.Key(XK_Return);
        ASSERT_TRUE(op.WaitFor([&] { return checked.size() == 1; }));
        EXPECT_TRUE(WaitNoModal(op));
    });
    ASSERT_EQ(checked.size(), 1u);
    EXPECT_EQ(checked[0].Image, Image.toStdString());
    EXPECT_EQ(checked[0].Count, 1);
    EXPECT_EQ(checked[0].Jigs,
              std::vector<std::string>{(dev + "/serial/by-id/usb-FTDI_X-if00-port0").toStdString()});
    EXPECT_TRUE(checked[0].Redo);
    EXPECT_EQ(checked[0].OnUnit, "/usr/bin/logger -t line7");
    EXPECT_EQ(checked[0].Report, "line7.jsonl");
}

} // namespace
