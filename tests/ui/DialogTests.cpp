// A few tests that drive the real dialogs and boxes, to prove the wiring that the scripted prompts stand in
// for.
#include "UiFixture.h"
#include "serial/CPort.h"
#include "serial/CPortSetup.h"
#include "ui/TimeEd.h"
#include "ui/ValEd.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <fstream>

namespace {

using uitest::WhenModal;

class TRealDialogTest : public uitest::TWindowTest {
protected:
    void SetUp() override {
        TWindowTest::SetUp();
        Real = std::make_unique<ui::TQtPrompts>();
        Form.reset();
        Form = std::make_unique<ui::TForm1>(*Real, AppDir());
        Real->Parent = Form.get();
    }
    void TearDown() override {
        Form.reset();
        Real.reset();
    }
    std::unique_ptr<ui::TQtPrompts> Real;
};

TEST_F(TRealDialogTest, NewThroughTheMapDialog) {
    const QString map = WriteTestMap();
    QString title, filter, suffix, folder;
    WhenModal(Form.get(), [&](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(d, nullptr);
        title = d->windowTitle();
        filter = d->nameFilters().join(";");
        suffix = d->defaultSuffix();
        folder = d->directory().absolutePath();
        uitest::TypeIntoFileDialog(d, map);
    });
    Parts().New1()->trigger();
    EXPECT_EQ(title, "Select TEQ Device");
    EXPECT_EQ(filter, "TEQ Device Map File (*.map)");
    EXPECT_EQ(suffix, "map");
    EXPECT_EQ(folder + "/", AppDir() + "Device/");
    EXPECT_EQ(Form->Session().ImageName, "new");
    EXPECT_EQ(Parts().DeviceName()->text(), "Model A");

    // The dialog is reused and starts with the last chosen name; cancelling it changes nothing.
    QStringList again;
    WhenModal(Form.get(), [&](QWidget* w) {
        again = static_cast<QFileDialog*>(w)->selectedFiles();
        static_cast<QFileDialog*>(w)->reject();
    });
    Parts().New1()->trigger();
    EXPECT_EQ(again, QStringList{map});
    EXPECT_EQ(Form->windowTitle(), "TEQ Vantrel");
}

TEST_F(TRealDialogTest, FileDialogsAreConfiguredAsTheWindowNeedsThem) {
    using ui::TChooser;
    QFileDialog& maps = Form->Choosers().Get(TChooser::Map);
    QFileDialog& images = Form->Choosers().Get(TChooser::Image);
    QFileDialog& save = Form->Choosers().Get(TChooser::Save);
    QFileDialog& userFiles = Form->Choosers().Get(TChooser::UserFile);
    EXPECT_EQ(images.windowTitle(), "Open file");
    EXPECT_EQ(images.nameFilters(), QStringList{"TEQ Image File (*.bin)"});
    EXPECT_EQ(images.defaultSuffix(), "bin");
    EXPECT_EQ(maps.fileMode(), QFileDialog::AnyFile);
    EXPECT_EQ(images.fileMode(), QFileDialog::AnyFile);
    EXPECT_EQ(save.acceptMode(), QFileDialog::AcceptSave);
    EXPECT_FALSE(save.testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(save.nameFilters(), QStringList{"TEQ Image File (*.bin)"});
    EXPECT_EQ(save.defaultSuffix(), "bin");
    EXPECT_EQ(userFiles.fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(userFiles.nameFilters(), (QStringList{"User Audio (*.wav)", "All files (*.*)"}));
    EXPECT_EQ(userFiles.selectedNameFilter(), "User Audio (*.wav)");
    EXPECT_EQ(userFiles.defaultSuffix(), "wav");
    // A file given at start is where its chooser opens, though the chooser is made only later.
    const QString map = WriteTestMap();
    Form.reset();
    Form = std::make_unique<ui::TForm1>(*Real, AppDir());
    Form->OpenFile(map);
    ASSERT_TRUE(Form->Session().Loaded());
    EXPECT_EQ(Form->Choosers().Made(TChooser::Map), nullptr);
    EXPECT_EQ(Form->Choosers().Get(TChooser::Map).selectedFiles(), QStringList{map});
}

TEST_F(TRealDialogTest, SaveAsWritesTheChosenFileWithDefaultSuffix) {
    WriteTestMap();
    WhenModal(Form.get(), [&](QWidget* w) { uitest::TypeIntoFileDialog(w, AppDir() + "Device/test.map"); });
    Parts().New1()->trigger();
    QString title;
    WhenModal(Form.get(), [&](QWidget* w) {
        auto* d = static_cast<QFileDialog*>(w);
        title = d->windowTitle();
        uitest::TypeIntoFileDialog(d, AppDir() + "Binimg/typed");
    });
    Parts().SaveAs1()->trigger();
    EXPECT_EQ(title, "Save file as...");
    EXPECT_EQ(Form->windowTitle(), "TEQ Vantrel - typed.bin");
    EXPECT_TRUE(QFile::exists(AppDir() + "Binimg/typed.bin"));
}

TEST_F(TRealDialogTest, ErrorAndInformationBoxes) {
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    const auto answer = [&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        caption = box->windowTitle();
        text = box->text();
        icon = box->icon();
        ASSERT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->buttons()[0]->text(), "OK");
        box->buttons()[0]->click();
    };
    const QString missing = AppDir() + "Device/none.map";
    WhenModal(Form.get(), [&](QWidget* w) {
        uitest::TypeIntoFileDialog(w, missing);
        WhenModal(Form.get(), answer);
    });
    Parts().New1()->trigger();
    EXPECT_EQ(caption, "TEQ Vantrel");
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_TRUE(text.contains(missing));

    WhenModal(Form.get(), answer);
    Parts().About1()->trigger();
    EXPECT_EQ(caption, "Information");
    EXPECT_EQ(icon, QMessageBox::Information);
    EXPECT_EQ(text, QString::fromStdString("TEQ VANTREL Ver.: " + uitest::BuildVersionText()));
}

TEST(ValueEditorDialog, PickAndOkAndTheCloseBox) {
    ui::TForm2 form;
    ui::TQtPrompts prompts;
    form.Prepare("Language", {"English", "German"}, "");
    WhenModal(&form, [&](QWidget*) {
        QTest::keyClick(form.ComboBox1, Qt::Key_Down);
        QTest::mouseClick(form.Button1, Qt::LeftButton);
    });
    EXPECT_TRUE(prompts.RunValueEditor(form));
    EXPECT_EQ(form.Text(), "German");
    EXPECT_EQ(form.SelectedRow(), 1);

    form.Prepare("Language", {"English", "German"}, "German");
    EXPECT_EQ(form.SelectedRow(), -1);
    WhenModal(&form, [&](QWidget*) { form.reject(); });
    EXPECT_FALSE(prompts.RunValueEditor(form));

    form.Prepare("Empty", {}, "");
    EXPECT_EQ(form.Text(), "");
    EXPECT_EQ(form.SelectedRow(), -1);
    EXPECT_EQ(form.ComboBox1->maxVisibleItems(), 10);
}

TEST(ClockDialog, PickersAndSet) {
    ui::TForm3 form;
    ui::TQtPrompts prompts;
    EXPECT_EQ(form.windowTitle(), "System time");
    EXPECT_EQ(form.DateTimePicker1->displayFormat(), "dd/MM/yy");
    EXPECT_EQ(form.DateTimePicker2->displayFormat(), "HH:mm");
    form.SetPickers(QDateTime(QDate(2010, 1, 1), QTime(9, 5, 42)));
    EXPECT_EQ(form.DateTimePicker1->text(), "01/01/10");
    EXPECT_EQ(form.DateTimePicker2->text(), "09:05");
    const protocol::TClock c = form.Clock();
    EXPECT_EQ((std::vector<int>{c.Year, c.Month, c.Day, c.Hour, c.Minute}),
              (std::vector<int>{2010, 1, 1, 9, 5}));
    WhenModal(&form, [&](QWidget*) { QTest::mouseClick(form.Button1, Qt::LeftButton); });
    EXPECT_TRUE(prompts.RunClock(form));
    WhenModal(&form, [&](QWidget*) { form.reject(); });
    EXPECT_FALSE(prompts.RunClock(form));
}

TEST(SetupDialog, OkAppliesThePicksAndKeepsATypedPath) {
    serial::TComPort port;
    serial::InitComPort1(port);
    port.SetPort("/dev/pts/77"); // never listed: it must still be offered and kept
    QString shownPort;
    WhenModal(nullptr, [&](QWidget* w) {
        auto* d = qobject_cast<serial::TComSetupFrm*>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->windowTitle(), "Setup");
        shownPort = d->Combo1->currentText();
        EXPECT_EQ(d->Combo2->currentText(), "115200");
        EXPECT_EQ(d->Combo6->currentText(), "None");
        d->Combo2->setCurrentIndex(d->Combo2->findText("9600"));
        emit d->Combo2->textActivated("9600");
        d->Combo5->setCurrentIndex(d->Combo5->findText("Even"));
        emit d->Combo5->textActivated("Even");
        d->Combo6->setCurrentIndex(d->Combo6->findText("Hardware"));
        emit d->Combo6->textActivated("Hardware");
        QTest::mouseClick(d->OkButton, Qt::LeftButton);
    });
    EXPECT_TRUE(serial::EditPortSettings(port, nullptr));
    EXPECT_EQ(shownPort, "/dev/pts/77");
    EXPECT_EQ(port.Port(), "/dev/pts/77");
    EXPECT_EQ(port.BaudRate(), serial::br9600);
    EXPECT_EQ(port.Parity().Bits(), serial::prEven);
    EXPECT_EQ(port.GetFlowControl(), serial::fcHardware);

    // A path typed into the port list.
    WhenModal(nullptr, [&](QWidget* w) {
        auto* d = static_cast<serial::TComSetupFrm*>(w);
        d->Combo1->lineEdit()->selectAll();
        QTest::keyClicks(d->Combo1->lineEdit(), "/tmp/link");
        QTest::mouseClick(d->OkButton, Qt::LeftButton);
    });
    EXPECT_TRUE(serial::EditPortSettings(port, nullptr));
    EXPECT_EQ(port.Port(), "/tmp/link");
}

TEST(SetupDialog, CancelChangesNothing) {
    serial::TComPort port;
    serial::InitComPort1(port);
    WhenModal(nullptr, [&](QWidget* w) {
        auto* d = static_cast<serial::TComSetupFrm*>(w);
        d->Combo2->setCurrentIndex(d->Combo2->findText("300"));
        emit d->Combo2->textActivated("300");
        d->Combo1->lineEdit()->selectAll();
        QTest::keyClicks(d->Combo1->lineEdit(), "/tmp/other");
        QTest::mouseClick(d->CancelButton, Qt::LeftButton);
    });
    EXPECT_FALSE(serial::EditPortSettings(port, nullptr));
    EXPECT_EQ(port.Port(), "COM1");
    EXPECT_EQ(port.BaudRate(), serial::br115200);
}

TEST_F(TRealDialogTest, CommunicationRunsTheSetupDialogOnComPort1) {
    WhenModal(Form.get(), [&](QWidget* w) {
        auto* d = qobject_cast<serial::TComSetupFrm*>(w);
        ASSERT_NE(d, nullptr);
        d->Combo3->setCurrentIndex(d->Combo3->findText("7"));
        emit d->Combo3->textActivated("7");
        QTest::mouseClick(d->OkButton, Qt::LeftButton);
    });
    Parts().Communication1()->trigger();
    EXPECT_EQ(Form->ComPort1().DataBits(), serial::dbSeven);
    Form->show();
    EXPECT_TRUE(Form->close());
    std::ifstream ini((AppDir() + "serial.ini").toStdString());
    std::string all((std::istreambuf_iterator<char>(ini)), {});
    EXPECT_NE(all.find("DataBits=7"), std::string::npos);
}

TEST(PortSetupDialog, ALongPortNameIsShownWhole) {
    const QString name = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    serial::TComPort port;
    port.SetPort(name.toStdString());
    serial::TComSetupFrm dialog;
    dialog.Bind(port);
    dialog.show();
    QApplication::processEvents();
    EXPECT_EQ(dialog.Combo1->currentText(), name);
    EXPECT_EQ(dialog.Combo1->toolTip(), name);
    EXPECT_GE(dialog.Combo1->lineEdit()->width(), dialog.Combo1->fontMetrics().horizontalAdvance(name));
    // A longer name typed in widens the field again.
    const QString typed = name + "-and-some-more";
    QTest::keyClicks(dialog.Combo1->lineEdit(), "-and-some-more");
    QApplication::processEvents();
    EXPECT_EQ(dialog.Combo1->toolTip(), typed);
    EXPECT_GE(dialog.Combo1->lineEdit()->width(), dialog.Combo1->fontMetrics().horizontalAdvance(typed));
}

} // namespace
