// The station view and its setup dialog, offscreen: tiles that follow each jig's units, the totals, Stop and
// closing that ask first, names from the Scan field; the setup's ports, map, checks and fields. The run
// behind the view is scripted (FakeStationRun.h); its events come from threads of their own.
#include "FakeStationRun.h"
#include "UiFixture.h"
#include "devsim/SimDevice.h"
#include "production/BatchStation.h"
#include "tests/support/TestFiles.h"
#include "ui/StationSetup.h"
#include "ui/StationView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using production::TRunObserver;
using production::TRunTotals;
using production::TUnitResult;
using State = ui::TJigTile::TState;
using uitest::TFakeStationRun;
using uitest::TScriptPrompts;

const std::vector<std::string> kJigs = {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0",
                                        "/dev/serial/by-path/pci-0000:00:14.0-usb-0:3:1.0-port0",
                                        "/dev/ttyUSB2"};

// The events the fake's threads posted, handled here.
void Deliver() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

struct TStation {
    explicit TStation(bool asks = false, std::vector<std::string> jigs = kJigs) {
        auto run = std::make_unique<TFakeStationRun>(std::move(jigs), asks);
        Run = run.get();
        Run->Before.Units = 10;
        Run->Before.Skipped = 2;
        View = std::make_unique<ui::TStationView>(std::move(run), Prompts);
        View->Start();
        View->show();
    }
    ~TStation() { View.reset(); }

    TScriptPrompts Prompts;
    TFakeStationRun* Run;
    std::unique_ptr<ui::TStationView> View;
};

TRunTotals Totals(long programmed, long failed, double elapsed) {
    TRunTotals t;
    t.Units = 10;
    t.Skipped = 2;
    t.Programmed = programmed;
    t.Failed = failed;
    t.ElapsedSeconds = elapsed;
    return t;
}

TEST(StationView, TilesFollowEachJigsUnitsAndTheTotalsCount) {
    TStation s;
    ui::TStationView& v = *s.View;
    ASSERT_EQ(s.Run->Starts, 1);
    ASSERT_EQ(v.TileCount(), 3u);
    EXPECT_EQ(v.Tile(0)->PortText().toStdString(), kJigs[0]);
    EXPECT_EQ(v.ReportText(), "Report: /var/lib/line7/line7.report.jsonl");
    EXPECT_EQ(v.TotalsText(),
              "Programmed: 0    Failed: 0    Left: 8    Units per hour: -    Skipped (ok before): 2");
    EXPECT_FALSE(v.ScanField()->isVisible()); // the plan names the units

    const QColor neutral = v.Tile(0)->palette().color(QPalette::Window);
    s.Run->FromJig([](TRunObserver& o) {
        for (std::size_t jig = 0; jig < 3; ++jig)
            o.UnitWaiting({jig});
        o.UnitDetected({0, "Model A", "VX2-0418"});
        o.UnitStep({0, "VX2-0418", "Uploading EEPROM ...", 3, 12, 1});
        o.UnitDetected({1, "Model A", "VX2-0419"});
        o.UnitStep({1, "VX2-0419", "Uploading FILES ...", 0, 0, 2});
    });
    Deliver();
    EXPECT_EQ(v.Tile(0)->State(), State::Programming);
    EXPECT_EQ(v.Tile(0)->UnitText(), "VX2-0418");
    EXPECT_EQ(v.Tile(0)->DetailText(), "Uploading EEPROM ...");
    EXPECT_EQ(v.Tile(0)->Progress(), 25);
    EXPECT_EQ(v.Tile(1)->DetailText(), "Uploading FILES ... (attempt 2)");
    EXPECT_EQ(v.Tile(1)->Progress(), 0);
    EXPECT_EQ(v.Tile(2)->State(), State::Waiting);
    EXPECT_EQ(v.Tile(2)->StateText(), "waiting for a unit");
    EXPECT_EQ(v.Tile(2)->DetailText(), "");
    EXPECT_EQ(v.Tile(2)->Progress(), -1);

    s.Run->FromJig([](TRunObserver& o) {
        o.UnitDone(uitest::UnitDone(0, "VX2-0418", TUnitResult::Ok, Totals(1, 0, 60)));
        o.UnitDone(uitest::UnitDone(1, "VX2-0419", TUnitResult::Failed, Totals(1, 1, 120),
                                    "Verify: SerialNo: device VX2-26-00418, set VX2-26-00419"));
    });
    Deliver();
    EXPECT_EQ(v.Tile(0)->State(), State::Ok);
    EXPECT_EQ(v.Tile(0)->StateText(), "ok");
    EXPECT_EQ(v.Tile(0)->TimeText(), "7.4 s, 05:31:02 UTC");
    EXPECT_EQ(v.Tile(0)->Progress(), -1);
    EXPECT_EQ(v.Tile(0)->palette().color(QPalette::Window), QColor(0x2e, 0x7d, 0x32));
    EXPECT_EQ(v.Tile(1)->State(), State::Failed);
    EXPECT_EQ(v.Tile(1)->StateText(), "failed");
    EXPECT_EQ(v.Tile(1)->DetailText(), "Verify: SerialNo: device VX2-26-00418, set VX2-26-00419");
    EXPECT_EQ(v.Tile(1)->palette().color(QPalette::Window), QColor(0xc6, 0x28, 0x28));
    EXPECT_EQ(v.TotalsText(),
              "Programmed: 1    Failed: 1    Left: 6    Units per hour: 60    Skipped (ok before): 2");
    EXPECT_EQ(v.LogLines(),
              (QStringList{"unit VX2-0418 on " + QString::fromStdString(kJigs[0]) + ": ok in 7.4 s",
                           "unit VX2-0419 on " + QString::fromStdString(kJigs[1]) + ": failed in 7.4 s",
                           "  Verify: SerialNo: device VX2-26-00418, set VX2-26-00419"}));

    // At once: the next unit's steps come right after the last one's end; its time is not that unit's. A
    // name that a waiting tile showed and another jig took is no longer shown on the first.
    s.Run->FromJig([](TRunObserver& o) {
        o.UnitDetected({2, "Model A", "VX2-0421"});
        o.UnitStep({1, "VX2-0420", "Uploading EEPROM ...", 1, 12, 1});
        o.UnitStep({1, "VX2-0421", "Uploading EEPROM ...", 1, 12, 1});
    });
    Deliver();
    EXPECT_EQ(v.Tile(1)->TimeText(), "");
    EXPECT_EQ(v.Tile(1)->UnitText(), "VX2-0421");
    EXPECT_EQ(v.Tile(2)->UnitText(), "");
    s.Run->FromJig([](TRunObserver& o) {
        o.UnitDone(uitest::UnitDone(1, "VX2-0421", TUnitResult::Failed, Totals(1, 2, 120), "Error"));
        o.UnitWaiting({2});
    });
    Deliver();

    // The unit leaves: the tile says so and keeps what the unit was; waiting again it goes back to its
    // neutral colour and shows the unit as the last one.
    s.Run->FromJig([](TRunObserver& o) { o.UnitGone({0}); });
    Deliver();
    EXPECT_EQ(v.Tile(0)->State(), State::Gone);
    EXPECT_EQ(v.Tile(0)->UnitText(), "VX2-0418");
    s.Run->FromJig([](TRunObserver& o) {
        o.UnitWaiting({0});
        o.JigEnded({2, "no unit answers (Device communication error!); this port takes no further units"});
        o.Note(3, "2 units already reported ok: skipped");
    });
    Deliver();
    EXPECT_EQ(v.Tile(0)->State(), State::Waiting);
    EXPECT_EQ(v.Tile(0)->palette().color(QPalette::Window), neutral);
    EXPECT_EQ(v.Tile(0)->UnitText(), "");
    EXPECT_EQ(v.Tile(0)->TimeText(), "");
    EXPECT_EQ(v.Tile(0)->DetailText(), "last: VX2-0418 ok in 7.4 s");
    EXPECT_EQ(v.Tile(2)->State(), State::Ended);
    EXPECT_EQ(v.Tile(2)->DetailText(),
              "no unit answers (Device communication error!); this port takes no further units");
    EXPECT_EQ(v.LogLines().mid(5), // after the three lines above and the at-once unit's two
              (QStringList{QString::fromStdString(kJigs[2]) +
                               ": no unit answers (Device communication error!); this port takes no further "
                               "units",
                           "2 units already reported ok: skipped"}));

    // The run ends by itself: nothing is asked, Stop becomes Close and closes.
    s.Run->FromJig([](TRunObserver& o) { o.RunEnded({Totals(8, 0, 3600), false, ""}); });
    Deliver();
    EXPECT_FALSE(v.Running());
    EXPECT_EQ(v.StatusText(), "The run has ended");
    EXPECT_EQ(v.TotalsText(),
              "Programmed: 8    Failed: 0    Left: 0    Units per hour: 8.0    Skipped (ok before): 2");
    EXPECT_EQ(v.StopButton()->text(), "Close");
    QTest::mouseClick(v.StopButton(), Qt::LeftButton);
    EXPECT_FALSE(v.isVisible());
    EXPECT_TRUE(s.Prompts.Questions.isEmpty());
    EXPECT_EQ(s.Run->Stops, 0);
}

TEST(StationView, StopEscapeAndClosingAskFirstThenEachJigEndsItsUnit) {
    const QString question =
        "Stop the production run?\nEach jig ends the unit it has at its next wait and takes no more.";
    TStation s;
    ui::TStationView& v = *s.View;

    // "No" to every way of stopping: the run goes on and the view stays.
    s.Prompts.Answers = {false, false, false};
    QTest::mouseClick(v.StopButton(), Qt::LeftButton);
    QTest::keyClick(&v, Qt::Key_Escape);
    EXPECT_FALSE(v.close());
    EXPECT_EQ(s.Prompts.Questions, (QStringList{question, question, question}));
    EXPECT_EQ(s.Run->Stops, 0);
    EXPECT_TRUE(v.isVisible());
    EXPECT_TRUE(v.Running());

    // "Yes" to Stop: the jigs are told once, the view waits for them.
    s.Prompts.Answers = {true};
    QTest::mouseClick(v.StopButton(), Qt::LeftButton);
    EXPECT_EQ(s.Run->Stops, 1);
    EXPECT_TRUE(v.isVisible());
    EXPECT_FALSE(v.StopButton()->isEnabled());
    EXPECT_EQ(v.StatusText(), "Stopping: each jig ends its unit at its next wait");
    // Closing while the jigs end their units asks nothing more and closes when the run has ended.
    EXPECT_FALSE(v.close());
    EXPECT_EQ(s.Prompts.Questions.size(), 4);
    EXPECT_TRUE(v.isVisible());
    s.Run->FromJig([](TRunObserver& o) {
        o.UnitDone(uitest::UnitDone(0, "VX2-0418", TUnitResult::Cancelled, Totals(0, 0, 30),
                                    "Cancelled by operator."));
        o.RunEnded({Totals(0, 0, 30), true, ""});
    });
    Deliver();
    EXPECT_EQ(v.Tile(0)->State(), State::Cancelled);
    EXPECT_FALSE(v.isVisible());
    EXPECT_EQ(s.Run->Stops, 1);
    EXPECT_EQ(v.StatusText(), "Stopped by the operator");
}

TEST(StationView, ClosingWithYesStopsAndTheViewGoesWhenTheRunHasEnded) {
    TStation s;
    ui::TStationView& v = *s.View;
    s.Prompts.Answers = {true};
    QTest::keyClick(&v, Qt::Key_Escape);
    EXPECT_EQ(s.Run->Stops, 1);
    EXPECT_TRUE(v.isVisible());
    s.Run->FromJig([](TRunObserver& o) { o.RunEnded({Totals(0, 0, 5), true, ""}); });
    Deliver();
    EXPECT_FALSE(v.isVisible());
}

TEST(StationView, TheScanFieldNamesTheNextUnitAndTakesEveryKeyTyped) {
    TStation s(true);
    ui::TStationView& v = *s.View;
    QApplication::setActiveWindow(&v);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&v));
    QLineEdit* scan = v.ScanField();
    ASSERT_TRUE(scan->isVisible());
    EXPECT_TRUE(scan->hasFocus());

    s.Run->FromJig([](TRunObserver& o) { o.UnitDetected({1, "Model A", ""}); });
    Deliver();
    EXPECT_EQ(v.Tile(1)->StateText(), "scan the unit");
    s.Run->Answers = {{true, 1, ""}, {false, 0, "unit \"VX2-0418\" is planned twice"}};
    QTest::keyClicks(scan, "VX2-0418");
    QTest::keyClick(scan, Qt::Key_Return);
    EXPECT_EQ(s.Run->Names, (std::vector<std::string>{"VX2-0418"}));
    EXPECT_EQ(v.Tile(1)->UnitText(), "VX2-0418");
    EXPECT_EQ(v.Tile(1)->StateText(), "unit detected");
    EXPECT_EQ(v.ScanAnswerText(), "VX2-0418 \u2192 " + QString::fromStdString(kJigs[1]));
    EXPECT_EQ(scan->text(), "");
    // The Enter that ends a scan presses nothing: no question, no stop.
    EXPECT_TRUE(s.Prompts.Questions.isEmpty());

    // A refused name says why; the field is ready for the next scan.
    QTest::keyClicks(scan, "VX2-0418");
    QTest::keyClick(scan, Qt::Key_Enter);
    EXPECT_EQ(v.ScanAnswerText(), "Refused \"VX2-0418\": unit \"VX2-0418\" is planned twice");
    EXPECT_EQ(scan->text(), "");

    // Keys typed while a tile or Stop has the focus go to the Scan field, the Enter with them.
    v.Tile(2)->setFocus();
    ASSERT_TRUE(v.Tile(2)->hasFocus());
    QTest::keyClicks(v.Tile(2), "VX2-04");
    EXPECT_TRUE(scan->hasFocus());
    QTest::keyClicks(scan, "20");
    EXPECT_EQ(scan->text(), "VX2-0420");
    v.StopButton()->setFocus();
    QTest::keyClick(v.StopButton(), Qt::Key_Return);
    EXPECT_EQ(s.Run->Names, (std::vector<std::string>{"VX2-0418", "VX2-0418", "VX2-0420"}));
    EXPECT_EQ(v.ScanAnswerText(), "Refused \"VX2-0420\": no jig waits for a unit name");
    EXPECT_TRUE(s.Prompts.Questions.isEmpty());
    EXPECT_EQ(s.Run->Stops, 0);
    // An empty Enter gives nothing.
    QTest::keyClick(scan, Qt::Key_Return);
    EXPECT_EQ(s.Run->Names.size(), 3u);
}

TEST(StationView, TabReachesEveryTileAndStop) {
    TStation s(true);
    ui::TStationView& v = *s.View;
    QApplication::setActiveWindow(&v);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&v));
    std::vector<QWidget*> reached;
    for (int k = 0; k < 5; ++k) {
        reached.push_back(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(reached,
              (std::vector<QWidget*>{v.ScanField(), v.Tile(0), v.Tile(1), v.Tile(2), v.StopButton()}));
    EXPECT_EQ(QApplication::focusWidget(), v.ScanField());
}

// ---- The setup dialog

// A sysfs and /dev tree of one FTDI adapter with its by-id and by-path names, and a built-in port.
struct TFakePorts {
    TFakePorts() {
        Roots.Sys = Dir.File("sys");
        Roots.Dev = Dir.File("dev");
        const fs::path sys = Roots.Sys;
        const fs::path usb = sys / "devices/usb1/1-2";
        fs::create_directories(usb / "1-2:1.0/ttyUSB0");
        std::ofstream(usb / "idVendor") << "0403\n";
        std::ofstream(usb / "idProduct") << "6001\n";
        AddTty("ttyUSB0", usb / "1-2:1.0/ttyUSB0", "usb-serial");
        AddTty("ttyS0", sys / "devices/pnp0/00:01", "pnp");
        fs::create_directories(Roots.Dev + "/serial/by-id");
        fs::create_directories(Roots.Dev + "/serial/by-path");
        fs::create_symlink("../../ttyUSB0", ById());
        fs::create_symlink("../../ttyUSB0", ByPath());
    }
    void AddTty(const std::string& name, const fs::path& device, const std::string& bus) {
        const fs::path entry = fs::path(Roots.Sys) / "class/tty" / name;
        fs::create_directories(entry);
        fs::create_directories(device);
        fs::create_directory_symlink(device, entry / "device");
        fs::create_directory_symlink(fs::path(Roots.Sys) / "bus" / bus, device / "subsystem");
    }
    std::string ById() const { return Roots.Dev + "/serial/by-id/usb-FTDI_X-if00-port0"; }
    std::string ByPath() const { return Roots.Dev + "/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"; }

    testsupport::TTempDir Dir{"vantrel-station"};
    serial::TSystemRoots Roots;
};

class TStationSetupTest : public uitest::TWindowTest {
protected:
    std::unique_ptr<ui::TStationSetupForm> MakeForm() {
        auto form = std::make_unique<ui::TStationSetupForm>(
            Form->Session(), Ports.Roots,
            [this](const production::TRunSetup& setup) {
                Checked.push_back(setup);
                return CheckAnswer;
            },
            Prompts);
        form->show();
        return form;
    }
    QListWidgetItem* Entry(ui::TStationSetupForm& form, const std::string& name) {
        QListWidget* list = form.Widgets().Ports;
        for (int k = 0; k < list->count(); ++k)
            if (list->item(k)->text().toStdString() == name)
                return list->item(k);
        return nullptr;
    }

    TFakePorts Ports;
    std::vector<production::TRunSetup> Checked;
    std::vector<production::TRunProblem> CheckAnswer;
};

TEST_F(TStationSetupTest, ThePortsAreListedWithTheirNamesAndOneDeviceIsRefusedTwice) {
    auto form = MakeForm();
    const ui::TStationSetupForm::TWidgets& w = form->Widgets();
    QStringList names;
    for (int k = 0; k < w.Ports->count(); ++k)
        names << w.Ports->item(k)->text();
    const QString d = QString::fromStdString(Ports.Roots.Dev);
    EXPECT_EQ(names, (QStringList{QString::fromStdString(Ports.ById()),
                                  QString::fromStdString(Ports.ByPath()), d + "/ttyS0", d + "/ttyUSB0"}));
    EXPECT_EQ(Entry(*form, Ports.ByPath())->toolTip(), "USB 0403:6001, path name of " + d +
                                                           "/ttyUSB0, stable name " +
                                                           QString::fromStdString(Ports.ById()));

    w.Image->setText(AppDir() + "Binimg/x.bin");
    w.Plan->setText(AppDir() + "line7.csv");
    Entry(*form, Ports.ById())->setCheckState(Qt::Checked);
    Entry(*form, Ports.ByPath())->setCheckState(Qt::Checked);
    QTest::mouseClick(w.StartButton, Qt::LeftButton);
    EXPECT_EQ(form->Problems(), (QStringList{QString::fromStdString(Ports.ById()) + " and " +
                                             QString::fromStdString(Ports.ByPath()) +
                                             " are the same device (" + d + "/ttyUSB0): one jig each"}));
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(Checked.empty()); // the engine is asked only about a setup the dialog takes

    // One name per device: the engine's own checks come next, and keep the dialog open while they fail.
    Entry(*form, Ports.ById())->setCheckState(Qt::Unchecked);
    Entry(*form, d.toStdString() + "/ttyS0")->setCheckState(Qt::Checked);
    const QString row = "line7.csv:3:2 (SerialNo): a \"c\" value longer than its field";
    CheckAnswer = {{production::TRunProblemKind::PlanRow, "line7.csv", row.toStdString(), {}}};
    QTest::mouseClick(w.StartButton, Qt::LeftButton);
    ASSERT_EQ(Checked.size(), 1u);
    EXPECT_EQ(Checked[0].Jigs, (std::vector<std::string>{Ports.ByPath(), d.toStdString() + "/ttyS0"}));
    EXPECT_EQ(form->Problems(), (QStringList{row, "The plan was refused"}));
    EXPECT_EQ(w.Problems->text(), row + "\nThe plan was refused");
    EXPECT_TRUE(form->isVisible());
    CheckAnswer.clear();
    QTest::mouseClick(w.StartButton, Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Accepted);
}

TEST_F(TStationSetupTest, EnterInThePortFieldAddsThePortAndStartsNothing) {
    auto form = MakeForm();
    QApplication::setActiveWindow(form.get());
    QLineEdit* other = form->Widgets().OtherPort;
    other->setFocus();
    QTest::keyClicks(other, "ttyUSB7");
    QTest::keyClick(other, Qt::Key_Return);
    EXPECT_EQ(form->Setup().Jigs, std::vector<std::string>{"/dev/ttyUSB7"}); // a bare name is a /dev path
    EXPECT_EQ(other->text(), "");
    EXPECT_TRUE(form->Problems().isEmpty());
    EXPECT_TRUE(form->isVisible());
    // The same name again keeps one entry.
    QTest::keyClicks(other, "/dev/ttyUSB7");
    QTest::keyClick(other, Qt::Key_Enter);
    EXPECT_EQ(form->Setup().Jigs, std::vector<std::string>{"/dev/ttyUSB7"});
}

TEST_F(TStationSetupTest, AnIncompleteSetupSaysWhatIsMissing) {
    auto form = MakeForm();
    QTest::mouseClick(form->Widgets().StartButton, Qt::LeftButton);
    EXPECT_EQ(form->Problems(), (QStringList{"Choose the image every unit gets",
                                             "Choose a plan, or a count of units", "Tick at least one jig"}));
    EXPECT_TRUE(Checked.empty());
    // A counter not of its form is said so, and no engine is asked either.
    QTest::mouseClick(form->Widgets().ByCount, Qt::LeftButton);
    QTest::keyClicks(form->Widgets().Counter, "SerialNo");
    QTest::mouseClick(form->Widgets().StartButton, Qt::LeftButton);
    EXPECT_TRUE(form->Problems().contains("The counter needs NAME=TEXT, got \"SerialNo\""))
        << form->Problems().join('\n').toStdString();
    EXPECT_TRUE(Checked.empty());
    // Cancel returns nothing and asks no engine.
    QTest::mouseClick(form->Widgets().CancelButton, Qt::LeftButton);
    EXPECT_EQ(form->result(), QDialog::Rejected);
}

TEST_F(TStationSetupTest, TheImagesMapIsFoundAsOpenFindsIt) {
    const QString map = WriteTestMap("unit.map");
    const QString image = WriteFile("Binimg/golden.bin", {"TEQ DEVICE IMAGE FILE", "unit.map"});
    const QString orphan = WriteFile("Binimg/orphan.bin", {"TEQ DEVICE IMAGE FILE", "gone.map"});
    auto form = MakeForm();
    QLineEdit* field = form->Widgets().Image;
    field->setText(image);
    emit field->editingFinished();
    EXPECT_EQ(form->MapText(), map);
    field->setText(orphan);
    emit field->editingFinished();
    EXPECT_TRUE(form->MapText().contains(AppDir() + "Device/gone.map")) << form->MapText().toStdString();
    EXPECT_TRUE(form->MapText().contains("No such file or directory")) << form->MapText().toStdString();
    // The window's own set is not touched by the look.
    EXPECT_FALSE(Form->Session().Loaded());
}

TEST_F(TStationSetupTest, FillShowsASetupAndTheFieldsGiveItBack) {
    production::TRunSetup setup;
    setup.Image = (AppDir() + "Binimg/golden.bin").toStdString();
    setup.Count = 25;
    setup.Edits = {{"SerialNo", "VX2-26-00418+"}};
    setup.Jigs = {Ports.ByPath(), "/tmp/jig1"}; // the second is not listed: it is added, ticked
    setup.Upload = production::TUploadPart::Eeprom;
    setup.Verify = true;
    setup.Backup = true;
    setup.Retries = 2;
    setup.NextWait = false;
    setup.Report = "/var/lib/line7/line7.report.jsonl";
    setup.Redo = true;
    setup.Operator = "J\xc3\xb6rg";
    setup.Station = "line7-a";
    setup.AskUnit = true;
    setup.UnitParam = "SerialNo";
    setup.OnUnit = "/usr/local/bin/print-label --printer line7";
    auto form = MakeForm();
    form->Fill(setup);
    const production::TRunSetup back = form->Setup();
    EXPECT_EQ(back.Image, setup.Image);
    EXPECT_EQ(back.Plan, "");
    EXPECT_EQ(back.Count, 25);
    ASSERT_EQ(back.Edits.size(), 1u);
    EXPECT_EQ(back.Edits[0].Name, "SerialNo");
    EXPECT_EQ(back.Edits[0].Text, "VX2-26-00418+");
    EXPECT_EQ(back.Jigs, setup.Jigs);
    EXPECT_EQ(back.Upload, setup.Upload);
    EXPECT_TRUE(back.Verify);
    EXPECT_TRUE(back.Backup);
    EXPECT_EQ(back.Retries, 2);
    EXPECT_FALSE(back.NextWait);
    EXPECT_EQ(back.Report, setup.Report);
    EXPECT_TRUE(back.Redo);
    EXPECT_EQ(back.Operator, setup.Operator);
    EXPECT_EQ(back.Station, setup.Station);
    EXPECT_TRUE(back.AskUnit);
    EXPECT_EQ(back.UnitParam, "SerialNo");
    EXPECT_EQ(back.OnUnit, setup.OnUnit);
    EXPECT_FALSE(form->Widgets().Plan->isEnabled());

    // A plan given alone (vantrel --production line7.csv) starts with the plan and nothing else.
    auto second = MakeForm();
    second->Fill(production::SetupForFile((AppDir() + "line7.csv").toStdString()));
    EXPECT_TRUE(second->Widgets().ByPlan->isChecked());
    EXPECT_EQ(second->Setup().Plan, (AppDir() + "line7.csv").toStdString());
    EXPECT_TRUE(second->Setup().Jigs.empty());

    // An image given alone (vantrel --production vantrel-x2.bin) starts a count of one unit of it.
    auto third = MakeForm();
    third->Fill(production::SetupForFile((AppDir() + "Binimg/vantrel-x2.bin").toStdString()));
    EXPECT_TRUE(third->Widgets().ByCount->isChecked());
    EXPECT_FALSE(third->Widgets().Plan->isEnabled());
    EXPECT_EQ(third->Setup().Plan, "");
    EXPECT_EQ(third->Setup().Count, 1);
    EXPECT_EQ(third->Setup().Image, (AppDir() + "Binimg/vantrel-x2.bin").toStdString());
}

} // namespace

namespace {

// File > Production Run... with the batch engine behind it: the setup filled in, one unit programmed on the
// simulated device, the tile green, the record in the report, the view closed after the run.
TEST_F(TStationSetupTest, ProductionRunProgramsAUnitThroughTheBatchEngine) {
    const QString map = AppDir() + "Device/vantrel-x2.map";
    const QString image = AppDir() + "Binimg/vantrel-x2.bin";
    ASSERT_TRUE(QFile::copy(VANTREL_SOURCE_DIR "/Device/vantrel-x2.map", map));
    ASSERT_TRUE(QFile::copy(VANTREL_SOURCE_DIR "/Binimg/vantrel-x2.bin", image));
    devsim::TSimDevice sim(devsim::StateFromMap(map.toStdString(), image.toStdString()));
    sim.Start();
    const QString report = AppDir() + "station.report.jsonl";
    const QString port = QString::fromStdString(sim.PortPath());
    ui::TStationView* seen = nullptr;
    State tileState = State::Waiting;
    QString status;

    // The window's own port (a pseudo-terminal, which the system's list leaves out) is offered, not ticked.
    const std::string windowPort = (AppDir() + "window-port").toStdString();
    Form->ComPort1().SetPort(windowPort);
    bool offered = false;
    uitest::WhenModal(Form.get(), [&](QWidget* w) {
        auto* form = qobject_cast<ui::TStationSetupForm*>(w);
        ASSERT_NE(form, nullptr);
        const ui::TStationSetupForm::TWidgets& f = form->Widgets();
        for (int k = 0; k < f.Ports->count(); ++k)
            offered = offered || (f.Ports->item(k)->text().startsWith(QString::fromStdString(windowPort)) &&
                                  f.Ports->item(k)->checkState() == Qt::Unchecked);
        f.Image->setText(image);
        f.ByCount->setChecked(true);
        f.Count->setValue(1);
        f.OtherPort->setText(port);
        QTest::keyClick(f.OtherPort, Qt::Key_Return);
        f.Upload->setCurrentIndex(1); // EEPROM: the sample's user files are not on this machine
        f.Next->setCurrentIndex(1);   // at once
        f.Report->setText(report);
        uitest::WhenModal(Form.get(), [&](QWidget* v) {
            seen = qobject_cast<ui::TStationView*>(v);
            ASSERT_NE(seen, nullptr);
            auto* poll = new QTimer(seen);
            poll->setInterval(20);
            QObject::connect(poll, &QTimer::timeout, seen, [&, poll] {
                if (seen->Running())
                    return;
                poll->stop();
                tileState = seen->Tile(0)->State();
                status = seen->StatusText();
                QTest::mouseClick(seen->StopButton(), Qt::LeftButton); // "Close"
            });
            poll->start();
        });
        QTest::mouseClick(f.StartButton, Qt::LeftButton);
    });
    Parts().ProductionRun1()->trigger();
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(tileState, State::Ok) << status.toStdString();
    EXPECT_EQ(status, "The run has ended");
    const std::string records = testsupport::ReadFile(report.toStdString());
    EXPECT_NE(records.find("\"result\":\"ok\""), std::string::npos) << records;
    EXPECT_NE(records.find("\"port\":\"" + port.toStdString() + "\""), std::string::npos) << records;
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(offered);

    // The next run starts with this setup, in this window and, from serial.ini, in a new one.
    for (const bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "after a restart" : "the same window");
        if (restarted)
            CreateForm(AppDir());
        production::TRunSetup shown;
        uitest::WhenModal(Form.get(), [&](QWidget* w) {
            auto* form = qobject_cast<ui::TStationSetupForm*>(w);
            ASSERT_NE(form, nullptr);
            shown = form->Setup();
            QTest::keyClick(form, Qt::Key_Escape);
        });
        Parts().ProductionRun1()->trigger();
        EXPECT_EQ(shown.Image, image.toStdString());
        EXPECT_EQ(shown.Count, 1);
        EXPECT_EQ(shown.Jigs, std::vector<std::string>{port.toStdString()});
        EXPECT_EQ(shown.Upload, production::TUploadPart::Eeprom);
        EXPECT_FALSE(shown.NextWait);
        EXPECT_EQ(shown.Report, report.toStdString());
    }
}

// Closing the main window during a run asks as Stop does: No keeps the run and the window, Yes stops the run
// and the window closes once the run has ended.
TEST_F(TStationSetupTest, ClosingTheWindowDuringARunAsksAsStopDoes) {
    const QString map = AppDir() + "Device/vantrel-x2.map";
    const QString image = AppDir() + "Binimg/vantrel-x2.bin";
    ASSERT_TRUE(QFile::copy(VANTREL_SOURCE_DIR "/Device/vantrel-x2.map", map));
    ASSERT_TRUE(QFile::copy(VANTREL_SOURCE_DIR "/Binimg/vantrel-x2.bin", image));
    devsim::TSimDevice sim(devsim::StateFromMap(map.toStdString(), image.toStdString()));
    sim.Start();
    const QString question =
        "Stop the production run?\nEach jig ends the unit it has at its next wait and takes no more.";
    Form->show();
    bool stillRunning = false, stopping = false;
    uitest::WhenModal(Form.get(), [&](QWidget* w) {
        auto* form = qobject_cast<ui::TStationSetupForm*>(w);
        ASSERT_NE(form, nullptr);
        const ui::TStationSetupForm::TWidgets& f = form->Widgets();
        f.Image->setText(image);
        f.ByCount->setChecked(true);
        f.Count->setValue(2);
        f.OtherPort->setText(QString::fromStdString(sim.PortPath()));
        QTest::keyClick(f.OtherPort, Qt::Key_Return);
        f.Upload->setCurrentIndex(1);
        f.Next->setCurrentIndex(0); // wait: the first unit never goes, so the run goes on
        f.Report->setText(AppDir() + "close.report.jsonl");
        uitest::WhenModal(Form.get(), [&](QWidget* v) {
            auto* view = qobject_cast<ui::TStationView*>(v);
            ASSERT_NE(view, nullptr);
            auto* poll = new QTimer(view);
            poll->setInterval(20);
            QObject::connect(poll, &QTimer::timeout, view, [&, view, poll] {
                if (view->Tile(0)->State() != ui::TJigTile::TState::Ok)
                    return;
                poll->stop();
                Prompts.Answers = {false};
                Form->close();
                stillRunning = view->isVisible() && view->Running() && Form->isVisible();
                Prompts.Answers = {true};
                Form->close();
                stopping = view->Stopping();
            });
            poll->start();
        });
        QTest::mouseClick(f.StartButton, Qt::LeftButton);
    });
    Parts().ProductionRun1()->trigger();
    EXPECT_TRUE(stillRunning);
    EXPECT_TRUE(stopping);
    EXPECT_EQ(Prompts.Questions.count(question), 2);
    // The deferred close is carried out once the run's view has closed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Form->isVisible(); }, 20000));
}

// The view over the real engine on three jigs at once, offscreen: each jig's thread hands its events to the
// window's thread while the others run (the ThreadSanitizer build runs this test to check that hand-off).
TEST_F(TStationSetupTest, ThreeJigsAtOnceHandTheirUnitsToTheView) {
    const QString map = AppDir() + "Device/vantrel-x2.map";
    const QString image = AppDir() + "Binimg/vantrel-x2.bin";
    ASSERT_TRUE(QFile::copy(VANTREL_SOURCE_DIR "/Device/vantrel-x2.map", map));
    ASSERT_TRUE(QFile::copy(VANTREL_SOURCE_DIR "/Binimg/vantrel-x2.bin", image));
    std::vector<std::unique_ptr<devsim::TSimDevice>> jigs;
    production::TRunSetup setup;
    for (int k = 0; k < 3; ++k) {
        jigs.push_back(std::make_unique<devsim::TSimDevice>(
            devsim::StateFromMap(map.toStdString(), image.toStdString())));
        jigs.back()->Start();
        setup.Jigs.push_back(jigs.back()->PortPath());
    }
    setup.Image = image.toStdString();
    setup.Count = 6;
    setup.Edits = {{"SerialNo", "VX2-26-00501+"}};
    setup.Upload = production::TUploadPart::Eeprom;
    setup.NextWait = false;
    setup.Report = (AppDir() + "station.report.jsonl").toStdString();
    const model::TSession& s = Form->Session();
    model::TAppFolders folders;
    folders.AppDir = s.AppDir;
    folders.DeviceDir = s.DeviceDir;
    folders.ImageDir = s.ImageDir;
    folders.SettingsFile = s.SettingsFile;
    production::TBatchStation engine(folders, serial::TSystemRoots{});
    ASSERT_EQ(engine.Check(setup), std::vector<production::TRunProblem>{});
    {
        ui::TStationView view(engine.Prepare(setup), Prompts, Form.get());
        view.show();
        view.Start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view.Running(); }, 240000))
            << view.StatusText().toStdString();
        for (std::size_t k = 0; k < view.TileCount(); ++k)
            EXPECT_EQ(view.Tile(k)->State(), State::Ok)
                << k << " " << view.LogLines().join('\n').toStdString();
        EXPECT_TRUE(view.TotalsText().startsWith("Programmed: 6    Failed: 0    Left: 0"))
            << view.TotalsText().toStdString();
    }
    const std::string records = testsupport::ReadFile(setup.Report);
    for (const auto& jig : setup.Jigs)
        EXPECT_NE(records.find("\"port\":\"" + jig + "\""), std::string::npos) << records;
}

} // namespace
