// The station under real input with the real batch engine behind it and three simulated devices on
// pseudo-terminals: a run to its end, a device that fails, Stop in the middle, and names typed into the
// Scan field by the X server after the setup was typed and ticked through File > Production Run...
#include "XFixture.h"
#include "XOperator.h"
#include "devsim/SimDevice.h"
#include "production/BatchStation.h"
#include "tests/support/TestFiles.h"
#include "ui/StationSetup.h"
#include "ui/StationView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSpinBox>
#include <QWindow>
#include <X11/keysym.h>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using State = ui::TJigTile::TState;
using uitest::PopupReady;
using uitest::ShareOnScreen;
using uitest::TOperator;
using uitest::TRealWindow;

constexpr long kSerialNo = 48; // the sample map's SerialNo, "c" of 12 bytes
constexpr int kSerialNoLength = 12;
const QColor kGreen(0x2e, 0x7d, 0x32), kRed(0xc6, 0x28, 0x28);

std::string SerialNoOf(const devsim::TState& state) {
    std::string text;
    for (long a = kSerialNo; a < kSerialNo + kSerialNoLength; ++a) {
        const auto it = state.EepromBytes.find(a);
        text.push_back(it == state.EepromBytes.end() ? '\0' : static_cast<char>(it->second));
    }
    return text.substr(0, text.find('\0'));
}

std::vector<json> Records(const QString& report) {
    std::vector<json> records;
    std::istringstream in(testsupport::ReadFile(report.toStdString()));
    for (std::string line; std::getline(in, line);)
        records.push_back(json::parse(line));
    return records;
}

// How many of this process's descriptors are open on `path`.
int OpenOn(const std::string& path) {
    int open = 0;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        open += fs::read_symlink(fd.path(), error) == path ? 1 : 0;
    }
    return open;
}

class TXStationEngine : public TRealWindow {
protected:
    void SetUp() override {
        TRealWindow::SetUp();
        for (auto& jig : Jigs) {
            jig = std::make_unique<devsim::TSimDevice>(
                devsim::StateFromMap(Map.toStdString(), Image.toStdString()));
            jig->Start();
        }
        Report = AppDir() + "line7.report.jsonl";
    }
    void TearDown() override {
        TRealWindow::TearDown();
        for (auto& jig : Jigs)
            jig.reset();
    }

    std::vector<std::string> Ports() const {
        std::vector<std::string> ports;
        for (const auto& jig : Jigs)
            ports.push_back(jig->PortPath());
        return ports;
    }
    void Pace(long baud) {
        devsim::TFaults paced;
        paced.BaudRate = baud;
        for (auto& jig : Jigs)
            jig->SetFaults(paced);
    }

    // A count of units over the three jigs, at once, EEPROM only, with the real engine; the view over the
    // main window, modal, as File > Production Run shows it.
    production::TRunSetup Setup(long count) const {
        production::TRunSetup setup;
        setup.Image = Image.toStdString();
        setup.Count = count;
        setup.Edits = {{"SerialNo", "VX2-26-00501+"}};
        setup.Jigs = Ports();
        setup.Upload = production::TUploadPart::Eeprom;
        setup.NextWait = false;
        setup.Report = Report.toStdString();
        return setup;
    }
    void Open(TOperator& op, const production::TRunSetup& setup) {
        const std::vector<production::TRunProblem> problems = op.Gui([&] {
            const model::TSession& s = Form->Session();
            model::TAppFolders folders;
            folders.AppDir = s.AppDir;
            folders.DeviceDir = s.DeviceDir;
            folders.ImageDir = s.ImageDir;
            folders.SettingsFile = s.SettingsFile;
            folders.SharedDeviceDir = s.SharedDeviceDir;
            folders.Portable = s.SharedDeviceDir.empty();
            production::TBatchStation engine(folders, serial::TSystemRoots{});
            std::vector<production::TRunProblem> found = engine.Check(setup);
            if (!found.empty())
                return found;
            View = new ui::TStationView(engine.Prepare(setup), Prompts, Form.get());
            View->setAttribute(Qt::WA_DeleteOnClose);
            View->setGeometry(200, 80, 900, 560);
            View->Start();
            View->show();
            return found;
        });
        ASSERT_EQ(problems, std::vector<production::TRunProblem>{});
        ASSERT_NE(WaitModal(op, "ui::TStationView"), nullptr);
        ASSERT_TRUE(op.WaitFor([this] { return View->windowHandle() && View->windowHandle()->isExposed(); }));
        op.Focus(View);
    }
    bool Ended(TOperator& op, int ms = 240000) {
        return op.WaitFor([this] { return View && !View->Running(); }, ms);
    }
    // The view's Close, clicked.
    void Close(TOperator& op) {
        ASSERT_EQ(op.Gui([this] { return View->StopButton()->text(); }), "Close");
        op.Click(op.Center(View->StopButton()));
        EXPECT_TRUE(op.WaitFor([this] { return View.isNull(); }));
        EXPECT_TRUE(WaitNoModal(op));
    }
    std::string Tiles(TOperator& op) {
        return op.Gui([this] {
            std::string text;
            for (std::size_t k = 0; View && k < View->TileCount(); ++k)
                text += View->Tile(k)->StateText().toStdString() + " / " +
                        View->Tile(k)->UnitText().toStdString() + " / " +
                        View->Tile(k)->DetailText().toStdString() + "\n";
            return text + (View ? View->LogLines().join('\n').toStdString() : std::string());
        });
    }

    std::unique_ptr<devsim::TSimDevice> Jigs[3];
    QString Report;
    QPointer<ui::TStationView> View;
};

TEST_F(TXStationEngine, ARunToItsEndShowsEachUnitsStepsThenGreenTilesTotalsAndTheReport) {
    Pace(115200); // a jig's line, so that each step stays on screen a while
    uitest::Drive([&](TOperator& op) {
        Open(op, Setup(3));
        // While a unit is programmed its tile shows the parameter it is at and how far the unit is.
        bool stepSeen = false;
        EXPECT_TRUE(op.WaitFor([&] {
            for (std::size_t k = 0; k < View->TileCount(); ++k) {
                const ui::TJigTile* tile = View->Tile(k);
                stepSeen = stepSeen || (tile->State() == State::Programming &&
                                        tile->DetailText().startsWith("EEPROM parameter ") &&
                                        tile->DetailText().contains(" of 30: ") && tile->Progress() >= 0);
            }
            return stepSeen || !View->Running();
        }));
        EXPECT_TRUE(stepSeen) << Tiles(op);
        ASSERT_TRUE(Ended(op)) << Tiles(op);
        op.Settle();
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(op.Gui([&] { return View->Tile(k)->State(); }), State::Ok) << Tiles(op);
            EXPECT_TRUE(op.WaitFor([&] { return ShareOnScreen(View->Tile(k), kGreen) > 0.5; })) << k;
        }
        EXPECT_TRUE(op.Gui([this] {
                          return View->TotalsText();
                      }).startsWith("Programmed: 3    Failed: 0    Left: 0    Units per hour: "));
        EXPECT_EQ(op.Gui([this] { return View->StatusText(); }), "The run has ended");
        EXPECT_EQ(op.Gui([this] { return View->ReportText(); }), "Report: " + Report);
        // The messages name each unit once and end with the run's line, once.
        const QStringList messages = op.Gui([this] { return View->LogLines(); });
        EXPECT_EQ(messages.filter(QRegularExpression("^unit .* on .*: ok in ")).size(), 3)
            << messages.join('\n').toStdString();
        EXPECT_TRUE(messages.filter("Batch: ").isEmpty()) << messages.join('\n').toStdString();
        EXPECT_EQ(messages.filter("The run has ended").size(), 1);
        Close(op);
    });
    const std::vector<json> records = Records(Report);
    ASSERT_EQ(records.size(), 3u);
    std::set<std::string> ports;
    for (const json& record : records) {
        EXPECT_EQ(record["result"], "ok") << record.dump();
        ports.insert(record["port"].get<std::string>());
    }
    const std::vector<std::string> jigs = Ports();
    EXPECT_EQ(ports, std::set<std::string>(jigs.begin(), jigs.end()));
    // Each device holds the serial number of the unit its jig took.
    for (const json& record : records)
        for (const auto& jig : Jigs) {
            if (jig->PortPath() == record["port"]) {
                EXPECT_EQ(SerialNoOf(jig->State()), "VX2-26-0050" + std::to_string(record["row"].get<int>()));
            }
        }
}

TEST_F(TXStationEngine, AFailingDeviceTurnsItsTileRedAndTheOtherUnitsGoOn) {
    devsim::TFaults noEcho;
    noEcho.NoEcho = true; // its "c" parameters get no echo: the upload fails
    Jigs[1]->SetFaults(noEcho);
    uitest::Drive([&](TOperator& op) {
        Open(op, Setup(4));
        ASSERT_TRUE(Ended(op)) << Tiles(op);
        op.Settle();
        EXPECT_EQ(op.Gui([&] { return View->Tile(1)->State(); }), State::Failed) << Tiles(op);
        EXPECT_EQ(op.Gui([&] { return View->Tile(1)->DetailText(); }), "Device communication error!");
        EXPECT_TRUE(op.WaitFor([&] { return ShareOnScreen(View->Tile(1), kRed) > 0.5; }));
        for (std::size_t k : {0u, 2u})
            EXPECT_EQ(op.Gui([&] { return View->Tile(k)->State(); }), State::Ok) << Tiles(op);
        Close(op);
    });
    const std::vector<json> records = Records(Report);
    ASSERT_EQ(records.size(), 4u);
    long failed = 0;
    for (const json& record : records) {
        const bool failing = record["port"] == Jigs[1]->PortPath();
        EXPECT_EQ(record["result"], failing ? "failed" : "ok") << record.dump();
        failed += failing ? 1 : 0;
    }
    EXPECT_GE(failed, 1);
}

TEST_F(TXStationEngine, StopInTheMiddleCancelsEachUnitAtItsNextWaitAndClosesThePorts) {
    Pace(9600);
    std::vector<int> before;
    for (const std::string& port : Ports())
        before.push_back(OpenOn(port));
    uitest::Drive([&](TOperator& op) {
        Open(op, Setup(9));
        // Every jig is at a parameter of its unit.
        ASSERT_TRUE(op.WaitFor([&] {
            for (std::size_t k = 0; k < View->TileCount(); ++k)
                if (!View->Tile(k)->DetailText().startsWith("EEPROM parameter "))
                    return false;
            return true;
        })) << Tiles(op);
        op.Click(op.Center(View->StopButton()));
        QWidget* box = WaitModal(op, "QMessageBox");
        ASSERT_NE(box, nullptr);
        Answer(op, box, "click", "Yes");
        ASSERT_TRUE(Ended(op)) << Tiles(op);
        EXPECT_EQ(op.Gui([this] { return View->StatusText(); }), "Stopped by the operator");
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_EQ(op.Gui([&] { return View->Tile(k)->State(); }), State::Cancelled) << Tiles(op);
        EXPECT_TRUE(op.Gui([this] {
                          return View->TotalsText();
                      }).startsWith("Programmed: 0    Failed: 0    Left: 9    "));
        Close(op);
    });
    const std::vector<json> records = Records(Report);
    ASSERT_EQ(records.size(), 3u);
    for (const json& record : records) {
        EXPECT_EQ(record["result"], "cancelled");
        EXPECT_EQ(record["log"].back(), "Cancelled by operator.");
    }
    // No port of the run is left open: only the simulated devices hold their own ends.
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_EQ(OpenOn(Jigs[k]->PortPath()), before[k]) << Jigs[k]->PortPath();
}

// The whole way an operator goes: File > Production Run..., the setup typed and ticked (scanner, its
// parameter, backup), Start; then each label typed into the Scan field and Enter, as a barcode scanner
// sends it.
TEST_F(TXStationEngine, ScannedNamesTypedIntoTheScanFieldAreWrittenAsTheSerialNumber) {
    const QString backups = AppDir() + "Backups/Vantrel%20X2";
    std::map<std::string, std::string> onJig; // serial number -> port
    uitest::Drive([&](TOperator& op) {
        op.Focus(Form.get());
        op.Settle();
        op.Key(XK_f, "alt");
        if (!PopupReady(op, 15000)) {
            op.Settle();
            op.Key(XK_f, "alt");
            ASSERT_TRUE(PopupReady(op));
        }
        op.Key(XK_d); // Pro&duction Run...
        auto* form = static_cast<ui::TStationSetupForm*>(WaitModal(op, "ui::TStationSetupForm"));
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(op.WaitFor([form] { return form->windowHandle() && form->windowHandle()->isExposed(); }));
        op.Focus(form);
        const ui::TStationSetupForm::TWidgets& w = form->Widgets();
        // A check box or radio button is pressed on its box, not on the empty rest of its row.
        const auto press = [&](QWidget* button) {
            op.Click(op.Gui([button] { return button->mapToGlobal(QPoint(8, button->height() / 2)); }));
        };
        const auto typeInto = [&](QWidget* field, const std::string& text) {
            op.Click(op.Center(field));
            ASSERT_TRUE(op.WaitFor([field] { return field->hasFocus(); }));
            op.Type(text);
        };
        typeInto(w.Image, Image.toStdString());
        // Leaving the field shows the image's map, and the rows below it move.
        op.Key(XK_Tab);
        ASSERT_TRUE(op.WaitFor([&] { return form->MapText() == Map; }));
        press(w.ByCount);
        ASSERT_TRUE(op.WaitFor([&] { return w.Count->isEnabled(); }));
        for (const std::string& port : Ports()) {
            typeInto(w.OtherPort, port);
            op.Key(XK_Return); // adds the port, ticked
        }
        ASSERT_TRUE(op.WaitFor([&] { return w.Ports->count() >= 3; }));
        // A drop-down list: its popup opens, Down and Enter pick the second entry.
        const auto pickSecond = [&](QComboBox* box) {
            op.Click(op.Center(box));
            ASSERT_TRUE(PopupReady(op));
            op.Key(XK_Down);
            op.Key(XK_Return);
            ASSERT_TRUE(
                op.WaitFor([box] { return box->currentIndex() == 1 && !QApplication::activePopupWidget(); }));
        };
        pickSecond(w.Upload); // EEPROM
        press(w.Backup);
        pickSecond(w.Next); // at once
        typeInto(w.Report, Report.toStdString());
        press(w.AskUnit);
        ASSERT_TRUE(op.WaitFor([&] { return w.UnitParam->isEnabled(); }));
        // The count box reads "as scanned" and holds it: the run lasts as long as names come.
        ASSERT_TRUE(op.WaitFor([&] { return w.Count->value() == 0 && w.Count->text() == "as scanned"; }));
        typeInto(w.UnitParam, "SerialNo");
        const production::TRunSetup setup = op.Gui([form] { return form->Setup(); });
        EXPECT_EQ(setup.Jigs, Ports());
        EXPECT_EQ(setup.Upload, production::TUploadPart::Eeprom);
        EXPECT_TRUE(setup.Backup);
        EXPECT_FALSE(setup.NextWait);
        EXPECT_TRUE(setup.AskUnit);
        EXPECT_EQ(setup.UnitParam, "SerialNo");
        EXPECT_FALSE(setup.Count.has_value()); // as scanned: no count
        op.Click(op.Center(w.StartButton));

        View = static_cast<ui::TStationView*>(WaitModal(op, "ui::TStationView"));
        ASSERT_NE(View.data(), nullptr)
            << op.Gui([form] { return form->Problems().join('\n').toStdString(); });
        ASSERT_TRUE(op.WaitFor([this] { return View->windowHandle() && View->windowHandle()->isExposed(); }));
        op.Focus(View);
        ASSERT_TRUE(op.WaitFor([this] { return QApplication::focusWidget() == View->ScanField(); }));
        // Each label goes to a jig that waits for one; a refused one says why, and the next is taken.
        const struct {
            std::string Label;
            QString Answer; // its start
        } scans[] = {
            {"VX2-26-00901", "VX2-26-00901 \u2192 "},
            {"VX2-26-009011", "Refused \"VX2-26-009011\": SerialNo holds 12 bytes, got 13"},
            {"VX2-26-00902", "VX2-26-00902 \u2192 "},
        };
        const auto scanned = [&](const std::string& label, const QString& answer) {
            // A name scanned before a jig asks for one is refused; the operator scans it again.
            for (int tries = 0; tries < 100; ++tries) {
                EXPECT_TRUE(op.WaitFor([&] {
                    for (std::size_t k = 0; k < View->TileCount(); ++k)
                        if (View->Tile(k)->StateText() == "scan the unit")
                            return true;
                    return false;
                })) << Tiles(op);
                op.Type(label);
                op.Key(XK_Return);
                const QString was =
                    QString::fromStdString("Refused \"" + label + "\": no jig waits for a unit name");
                if (!op.WaitFor([&] {
                        return View->ScanAnswerText().startsWith(answer) || View->ScanAnswerText() == was;
                    }))
                    break;
                if (op.Gui([&] { return View->ScanAnswerText() != was; }))
                    return true;
                op.Gui([this] { View->ScanField()->clear(); });
            }
            ADD_FAILURE() << label << ": " << op.Gui([this] { return View->ScanAnswerText().toStdString(); });
            return false;
        };
        for (const auto& scan : scans) {
            // Every jig waits for a name from the start; the names go to them in turn.
            ASSERT_TRUE(scanned(scan.Label, scan.Answer));
            if (scan.Answer.startsWith("Refused"))
                continue;
            const QString port = op.Gui([this] { return View->ScanAnswerText().section(" \u2192 ", 1); });
            onJig[scan.Label] = port.toStdString();
        }
        ASSERT_TRUE(op.WaitFor([&] { return Records(Report).size() == 2; }, 240000)) << Tiles(op);
        // The unit reported ok is not taken again.
        EXPECT_TRUE(scanned("VX2-26-00901",
                            "Refused \"VX2-26-00901\": unit \"VX2-26-00901\" is reported ok already"));
        // Escape asks; Yes lets the jigs still waiting for a name go, and the view closes when the run has
        // ended.
        op.Key(XK_Escape);
        QWidget* box = WaitModal(op, "QMessageBox");
        ASSERT_NE(box, nullptr);
        Answer(op, box, "click", "Yes");
        EXPECT_TRUE(op.WaitFor([this] { return View.isNull(); }));
        EXPECT_TRUE(WaitNoModal(op));
    });
    ASSERT_EQ(onJig.size(), 2u);
    EXPECT_NE(onJig["VX2-26-00901"], onJig["VX2-26-00902"]);
    for (const auto& [serial, port] : onJig) {
        for (const auto& jig : Jigs) {
            if (jig->PortPath() == port) {
                EXPECT_EQ(SerialNoOf(jig->State()), serial);
            }
        }
        // Backed up before it was written, named with the unit.
        EXPECT_EQ(
            QDir(backups).entryList({QString::fromStdString("*-" + serial + ".bin")}, QDir::Files).size(), 1)
            << serial;
    }
    const std::vector<json> records = Records(Report);
    ASSERT_EQ(records.size(), 2u);
    for (const json& record : records) {
        EXPECT_EQ(record["result"], "ok");
        EXPECT_TRUE(record["backup"].is_string());
        EXPECT_EQ(record["values"].back()["name"], "SerialNo");
        EXPECT_EQ(record["values"].back()["text"], record["unit"]);
    }
}

} // namespace
