// The backup before an upload under real input: mouse and keys through the X server, the real dialogs, the
// Vantrel X2 sample against the simulated device.
#include "XFixture.h"
#include "XOperator.h"
#include "devsim/SimDevice.h"
#include "ui/Preferences.h"
#include "ui/Progress.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTest>
#include <QTreeView>
#include <QUrl>
#include <QWindow>
#include <X11/keysym.h>
#include <fstream>
#include <sstream>

namespace {

using uitest::PopupReady;
using uitest::TOperator;
using uitest::TRealWindow;

// Alt+menu, then the item's letter; the menu key is pressed once more when no menu opened (a key the server
// delivered while the window was still settling).
void PickMenu(TOperator& op, QWidget* window, unsigned long menu, unsigned long item) {
    op.Focus(window);
    op.Settle();
    op.Key(menu, "alt");
    if (!PopupReady(op, 15000)) {
        op.Settle();
        op.Key(menu, "alt");
        ASSERT_TRUE(PopupReady(op));
    }
    op.Key(item);
}

std::string ReadBytes(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

QStringList Files(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// With a fresh serial.ini Upload EEPROM sends what it always sent: no backup, no read of the device. Turned
// on (Setup > Preferences), the backup comes first.
TEST_F(TRealWindow, UploadEepromBacksTheDeviceUpFirstOnlyWhenTurnedOn) {
    const std::string before = Sim->DumpState();
    const QString folder = AppDir() + "Backups/Vantrel%20X2";
    ASSERT_FALSE(Form->BackupChoices().BackupBeforeUpload);
    int start = static_cast<int>(LogLines().size());
    uitest::Drive([&](TOperator& op) {
        PickMenu(op, Form.get(), XK_v, XK_e); // Vantrel > Upload EEPROM
        ASSERT_TRUE(op.WaitFor([&] { return LogLines().contains("EEPROM uploaded."); }, 180000));
    });
    EXPECT_EQ(LogLines().mid(start), (QStringList{"Uploading EEPROM ...", "EEPROM uploaded."}));
    EXPECT_EQ(Sim->Received().find("AT+RD_"), std::string::npos);
    EXPECT_FALSE(QDir(folder).exists());

    Form->SetBackupChoices({true, 100, true});
    uitest::Drive([&](TOperator& op) {
        PickMenu(op, Form.get(), XK_v, XK_e);
        ASSERT_TRUE(op.WaitFor([&] { return LogLines().count("EEPROM uploaded.") == 2; }, 180000))
            << op.Gui([&] { return Parts().DEBUG()->toPlainText().toStdString(); });
    });
    const QStringList files = Files(folder);
    ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
    const QString backup = folder + "/" + files[0];
    const QStringList log = LogLines();
    const int at = static_cast<int>(log.indexOf("Backing up the device ..."));
    ASSERT_GE(at, 0) << log.join('\n').toStdString();
    ASSERT_LT(at + 2, log.size());
    EXPECT_EQ(log[at + 1], "Backup saved: " + backup +
                               " (EEPROM and FLASH; user files cannot be read back from the device)");
    EXPECT_EQ(log[at + 2], "Uploading EEPROM ...");
    // The backup holds what the device held before the upload (the same set: the first upload sent it).
    devsim::TState state = devsim::StateFromMap(Map.toStdString(), backup.toStdString());
    EXPECT_EQ(devsim::StateToJson(state), before);
}

// With the backup on, a device of another model is refused as the upload refuses it, with no backup and no
// question; a map that lacks a value table is backed up with the values read.
TEST_F(TRealWindow, TheBackupLeavesTheUploadsOwnRefusalAndTablesTheMapLacks) {
    Form->SetBackupChoices({true, 100, true});
    devsim::TFaults other;
    other.Identity = "Model B";
    Sim->SetFaults(other);
    int start = static_cast<int>(LogLines().size());
    uitest::Drive([&](TOperator& op) {
        PickMenu(op, Form.get(), XK_v, XK_a); // Vantrel > Upload ALL
        ASSERT_TRUE(op.WaitFor([&] { return LogLines().size() >= start + 6; }, 180000));
        ASSERT_TRUE(op.WaitFor([&] { return !Parts().Progress()->Running(); }));
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    });
    const QString refused = "Connexted device: Model B. Incompatible MAP file!";
    EXPECT_EQ(LogLines().mid(start), (QStringList{"Uploading EEPROM ...", refused, "Uploading FLASH ...",
                                                  refused, "Uploading FILES ...", refused}));
    EXPECT_FALSE(QDir(AppDir() + "Backups").exists());

    // The map loses its RingTone table after the set was opened: the backup keeps the value read.
    Sim->SetFaults({});
    std::string map = ReadBytes(Map);
    const std::size_t table = map.find("<TABLE RingTone>");
    ASSERT_NE(table, std::string::npos);
    map.erase(table, map.find("</TABLE>", table) + 10 - table);
    WriteBytes("Device/vantrel-x2.map", map);
    start = static_cast<int>(LogLines().size());
    uitest::Drive([&](TOperator& op) {
        PickMenu(op, Form.get(), XK_v, XK_e); // Vantrel > Upload EEPROM
        ASSERT_TRUE(op.WaitFor([&] { return LogLines().contains("EEPROM uploaded."); }, 180000))
            << op.Gui([&] { return Parts().DEBUG()->toPlainText().toStdString(); });
    });
    const QStringList files = Files(AppDir() + "Backups/Vantrel%20X2");
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(LogLines().mid(start, 2),
              (QStringList{"Backing up the device ...",
                           "Backup saved: " + AppDir() + "Backups/Vantrel%20X2/" + files[0] +
                               " (EEPROM and FLASH; user files cannot be read back from the device)"}));
}

TEST_F(TRealWindow, AFailedBackupUploadsOnlyWhenTheOperatorChoosesSo) {
    Form->SetBackupChoices({true, 100, true});
    devsim::TFaults shortRead;
    shortRead.ShortCommand = "AT+RD_INT_EEP="; // the first parameter's read goes silent
    Sim->SetFaults(shortRead);
    const QString failed = "Backup failed: Device communication error!; nothing was uploaded.";
    uitest::Drive([&](TOperator& op) {
        // The box's default, Enter, is No: nothing is written.
        PickMenu(op, Form.get(), XK_v, XK_e);
        QWidget* box = WaitModal(op, "QMessageBox");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(op.Gui([&] {
            return static_cast<QMessageBox*>(box)->defaultButton() ==
                   static_cast<QMessageBox*>(box)->button(QMessageBox::No);
        }),
                  true);
        Answer(op, box, "enter");
        ASSERT_TRUE(WaitNoModal(op));
        ASSERT_TRUE(op.WaitFor([&] { return !Parts().Progress()->Running(); }));
    });
    EXPECT_TRUE(LogLines().contains(failed)) << LogLines().join('\n').toStdString();
    EXPECT_FALSE(LogLines().contains("Uploading EEPROM ..."));
    EXPECT_EQ(Sim->Received().find("AT+WR_"), std::string::npos);

    // Yes, the explicit second choice, uploads without one.
    uitest::Drive([&](TOperator& op) {
        PickMenu(op, Form.get(), XK_v, XK_e);
        QWidget* box = WaitModal(op, "QMessageBox");
        ASSERT_NE(box, nullptr);
        Answer(op, box, "click", "Yes");
        ASSERT_TRUE(op.WaitFor([&] { return LogLines().contains("EEPROM uploaded."); }, 180000));
    });
    const QStringList log = LogLines();
    const int at = static_cast<int>(log.lastIndexOf(failed));
    ASSERT_GE(at, 0);
    // After the failure (and its advice on the port), the choice, then the upload.
    const int without = static_cast<int>(log.indexOf("Uploading without a backup.", at));
    ASSERT_GT(without, at) << log.join('\n').toStdString();
    for (int k = at + 1; k < without; ++k)
        EXPECT_TRUE(log[k].startsWith("Hint: ")) << log[k].toStdString();
    ASSERT_LT(without + 1, log.size());
    EXPECT_EQ(log[without + 1], "Uploading EEPROM ...");
    EXPECT_NE(Sim->Received().find("AT+WR_INT_EEP=16,"), std::string::npos);
    EXPECT_TRUE(Files(AppDir() + "Backups/Vantrel%20X2").isEmpty());
}

TEST_F(TRealWindow, BackupPreferencesAreStoredAndReadBackAfterARestart) {
    const QString ini = AppDir() + "serial.ini";
    const std::string kept = "; the operator's note\r\n[ComPort1]\r\nPort=" + Sim->PortPath() + "\r\n";
    {
        std::ofstream out(ini.toStdString(), std::ios::binary);
        out << kept;
    }
    ASSERT_FALSE(Form->BackupChoices().BackupBeforeUpload);
    ASSERT_TRUE(Form->BackupChoices().BackupBeforeTicked);
    uitest::Drive([&](TOperator& op) {
        PickMenu(op, Form.get(), XK_s, XK_p); // Setup > Preferences
        QWidget* dialog = WaitModal(op, "ui::TPreferencesForm");
        ASSERT_NE(dialog, nullptr);
        auto* form = static_cast<ui::TPreferencesForm*>(dialog);
        op.Focus(dialog);
        op.Click(op.Center(form->BackupBox));
        ASSERT_TRUE(op.WaitFor([&] { return form->BackupBox->isChecked(); }));
        op.Click(op.Center(form->KeepBox));
        op.Key(XK_a, "ctrl");
        op.Type("7");
        ASSERT_TRUE(op.WaitFor([&] { return form->KeepBox->value() == 7; }));
        op.Click(op.Center(form->Buttons->button(QDialogButtonBox::Ok)));
        ASSERT_TRUE(WaitNoModal(op));
    });
    EXPECT_TRUE(Form->BackupChoices().BackupBeforeUpload);
    EXPECT_EQ(Form->BackupChoices().KeepBackups, 7);
    EXPECT_EQ(ReadBytes(ini), kept + "\r\n[Preferences]\r\nBackupBeforeUpload=1\r\nKeepBackups=7\r\n");

    // A new window reads them back, and the dialog shows them.
    Form.reset();
    Form = std::make_unique<ui::TForm1>(Prompts, AppDir());
    Prompts.Parent = Form.get();
    Form->move(40, 40);
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get(), 30000));
    EXPECT_TRUE(Form->BackupChoices().BackupBeforeUpload);
    EXPECT_EQ(Form->BackupChoices().KeepBackups, 7);
    uitest::Drive([&](TOperator& op) {
        PickMenu(op, Form.get(), XK_s, XK_p);
        QWidget* dialog = WaitModal(op, "ui::TPreferencesForm");
        ASSERT_NE(dialog, nullptr);
        auto* form = static_cast<ui::TPreferencesForm*>(dialog);
        EXPECT_TRUE(op.Gui([&] { return form->BackupBox->isChecked(); }));
        EXPECT_EQ(op.Gui([&] { return form->KeepBox->value(); }), 7);
        Answer(op, dialog, "escape");
        ASSERT_TRUE(WaitNoModal(op));
    });
    EXPECT_EQ(ReadBytes(ini), kept + "\r\n[Preferences]\r\nBackupBeforeUpload=1\r\nKeepBackups=7\r\n");
}

// The choosers' sidebar entries kept from earlier runs are merged only where their folder still exists.
TEST_F(TRealWindow, StoredSidebarFoldersThatAreGoneAreNotMerged) {
    ASSERT_TRUE(QDir().mkpath(AppDir() + "kept"));
    const QUrl kept = QUrl::fromLocalFile(AppDir() + "kept");
    const QUrl gone = QUrl::fromLocalFile(AppDir() + "gone");
    Form.reset();
    {
        // A chooser of an earlier run stored its state (the toolkit restores the sidebar only with it).
        QFileDialog earlier;
        earlier.setOption(QFileDialog::DontUseNativeDialog);
    }
    {
        QSettings settings(QSettings::UserScope, "QtProject");
        settings.setValue("FileDialog/shortcuts", QStringList{gone.toString(), kept.toString()});
        settings.setValue("FileDialog/qtVersion", QString(qVersion()));
    }
    Form = std::make_unique<ui::TForm1>(Prompts, AppDir());
    Prompts.Parent = Form.get();
    for (const ui::TChooser which : {ui::TChooser::Map, ui::TChooser::Image, ui::TChooser::Save}) {
        QFileDialog* chooser = &Form->Choosers().Get(which);
        SCOPED_TRACE(chooser->objectName().toStdString());
        const QList<QUrl> urls = chooser->sidebarUrls();
        EXPECT_TRUE(urls.contains(kept)) << QUrl::toStringList(urls).join(' ').toStdString();
        EXPECT_FALSE(urls.contains(gone));
    }
}

TEST_F(TRealWindow, OpenBackupStartsAtTheDevicesNewestAndOpensItAsOpenDoes) {
    const QString folder = AppDir() + "Backups/Vantrel%20X2/";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QStringList names{"2026-12-24T08-00-00Z.bin", "2026-12-26T10-41-07Z.bin",
                            "2026-12-25T23-59-59Z.bin"};
    for (const QString& name : names)
        ASSERT_TRUE(QFile::copy(Image, folder + name));
    const QString newest = folder + names[1];
    uitest::Drive([&](TOperator& op) {
        PickMenu(op, Form.get(), XK_f, XK_b); // File > Open Backup...
        QWidget* dialog = WaitModal(op, "QFileDialog");
        ASSERT_NE(dialog, nullptr);
        auto* chooser = static_cast<QFileDialog*>(dialog);
        EXPECT_EQ(op.Gui([&] { return chooser->directory().absolutePath() + "/"; }), folder);
        QTreeView* view = op.Gui([&] { return chooser->findChild<QTreeView*>("treeView"); });
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(op.WaitFor([&] { return view->model()->rowCount(view->rootIndex()) == 3; }));
        // Newest first; a double-click on it opens it.
        const auto first = [&] { return view->model()->index(0, 0, view->rootIndex()); };
        EXPECT_EQ(op.Gui([&] { return first().data().toString(); }), names[1]);
        const QPoint at =
            op.Gui([&] { return view->viewport()->mapToGlobal(view->visualRect(first()).center()); });
        op.DoubleClick(at);
        ASSERT_TRUE(WaitNoModal(op));
    });
    EXPECT_EQ(Form->windowTitle(), "TEQ Vantrel - " + names[1]);
    EXPECT_EQ(Form->Session().ImageName, newest.toStdString());
    const QStringList log = LogLines();
    ASSERT_GE(log.size(), 5);
    EXPECT_EQ(log.mid(log.size() - 5),
              (QStringList{"Loading file " + newest + "...", "Reading map file: " + Map,
                           "30 EEPROM parameters loaded...", "17 FLASH parameters loaded...",
                           "2 USER FILES parameters loaded..."}));
}

} // namespace
