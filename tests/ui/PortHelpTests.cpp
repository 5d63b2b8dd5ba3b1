// Finding and using the right port in the window: the port entries' descriptions and the trace row of the
// setup dialog, the trace of an exchange, and the advice after a port that would not open.
#include "UiFixture.h"
#include "devsim/SimDevice.h"
#include "serial/CPortSetup.h"
#include "serial/PortList.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

using uitest::WhenModal;

TEST(SetupTrace, TheRowShowsTheChoiceAndOkReturnsIt) {
    serial::TComPort port;
    serial::InitComPort1(port);
    serial::TTraceChoice trace;
    bool rowShown = false;
    WhenModal(nullptr, [&](QWidget* w) {
        auto* d = qobject_cast<serial::TComSetupFrm*>(w);
        ASSERT_NE(d, nullptr);
        rowShown = !d->TraceRow->isHidden();
        EXPECT_EQ(d->TraceCheck->text(), "Trace to file");
        EXPECT_FALSE(d->TraceCheck->isChecked());
        EXPECT_EQ(d->TraceFile->text(), "");
        QTest::keyClicks(d->TraceFile, "/tmp/run.trace");
        QTest::mouseClick(d->TraceCheck, Qt::LeftButton);
        QTest::mouseClick(d->OkButton, Qt::LeftButton);
    });
    EXPECT_TRUE(serial::EditPortSettings(port, trace, nullptr));
    EXPECT_TRUE(rowShown);
    EXPECT_TRUE(trace.On);
    EXPECT_EQ(trace.Path, "/tmp/run.trace");

    // The dialog shows the choice again; Cancel keeps it although the box was unticked.
    WhenModal(nullptr, [&](QWidget* w) {
        auto* d = static_cast<serial::TComSetupFrm*>(w);
        EXPECT_TRUE(d->TraceCheck->isChecked());
        EXPECT_EQ(d->TraceFile->text(), "/tmp/run.trace");
        QTest::mouseClick(d->TraceCheck, Qt::LeftButton);
        QTest::mouseClick(d->CancelButton, Qt::LeftButton);
    });
    EXPECT_FALSE(serial::EditPortSettings(port, trace, nullptr));
    EXPECT_TRUE(trace.On);
    EXPECT_EQ(trace.Path, "/tmp/run.trace");

    // Ticked without a file is no trace.
    WhenModal(nullptr, [&](QWidget* w) {
        auto* d = static_cast<serial::TComSetupFrm*>(w);
        d->TraceFile->clear();
        QTest::mouseClick(d->OkButton, Qt::LeftButton);
    });
    EXPECT_TRUE(serial::EditPortSettings(port, trace, nullptr));
    EXPECT_FALSE(trace.On);

    // The plain setup has no trace row.
    bool plainRowShown = true;
    WhenModal(nullptr, [&](QWidget* w) {
        auto* d = static_cast<serial::TComSetupFrm*>(w);
        plainRowShown = !d->TraceRow->isHidden();
        QTest::mouseClick(d->CancelButton, Qt::LeftButton);
    });
    EXPECT_FALSE(serial::EditPortSettings(port, nullptr));
    EXPECT_FALSE(plainRowShown);
}

TEST(SetupPorts, EachPortEntryKeepsItsNameAndTellsWhatIsKnownOfIt) {
    const serial::TComSetupFrm dialog;
    const std::vector<serial::TPortDescription> ports = serial::DescribeSerialPorts();
    ASSERT_EQ(dialog.Combo1->count(), static_cast<int>(ports.size()));
    for (int k = 0; k < dialog.Combo1->count(); ++k) {
        const serial::TPortDescription& p = ports[static_cast<std::size_t>(k)];
        EXPECT_EQ(dialog.Combo1->itemText(k).toStdString(), p.Name);
        EXPECT_EQ(dialog.Combo1->itemData(k, Qt::ToolTipRole).toString().toStdString(), p.Text()) << p.Name;
    }
}

// The window over the real prompts, against the simulated device.
class TWindowTrace : public uitest::TWindowTest {
protected:
    void SetUp() override {
        TWindowTest::SetUp();
        Real = std::make_unique<ui::TQtPrompts>();
        Form.reset();
        Form = std::make_unique<ui::TForm1>(*Real, AppDir());
        Real->Parent = Form.get();
        devsim::TState state;
        state.Identity = "Model A";
        Sim = std::make_unique<devsim::TSimDevice>(state);
        Sim->Start();
        Form->ComPort1().SetPort(Sim->PortPath());
    }
    void TearDown() override {
        Form.reset();
        Real.reset();
        Sim.reset();
    }
    // Runs Communication with the trace box ticked or not and `path` in the file field.
    void ChooseTrace(bool on, const QString& path) {
        WhenModal(Form.get(), [on, path](QWidget* w) {
            auto* d = qobject_cast<serial::TComSetupFrm*>(w);
            ASSERT_NE(d, nullptr);
            EXPECT_FALSE(d->TraceRow->isHidden());
            d->TraceFile->setText(path);
            d->TraceCheck->setChecked(on);
            QTest::mouseClick(d->OkButton, Qt::LeftButton);
        });
        Parts().Communication1()->trigger();
    }
    void Detect() {
        WhenModal(Form.get(), [](QWidget* w) { static_cast<QDialog*>(w)->accept(); }); // the information box
        Parts().DetectDevice1()->trigger();
    }
    static QByteArray ReadAll(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    std::unique_ptr<ui::TQtPrompts> Real;
    std::unique_ptr<devsim::TSimDevice> Sim;
};

TEST_F(TWindowTrace, ATraceChosenInTheSetupDialogRecordsTheExchangesOfTheRun) {
    const QString path = Dir.path() + "/window.trace";
    ChooseTrace(true, path);
    EXPECT_TRUE(Form->TraceChoice().On);
    Detect();
    EXPECT_EQ(LogLines().last(), "Detected: Model A");

    const QList<QByteArray> lines = ReadAll(path).split('\n');
    ASSERT_GE(lines.size(), 5);
    EXPECT_TRUE(lines[0].startsWith("# TEQ Vantrel traffic trace started ")) << lines[0].toStdString();
    QByteArray received;
    bool sent = false, opened = false, closed = false;
    for (const QByteArray& line : lines.mid(1)) {
        const QByteArray rest = line.mid(10);
        opened = opened || rest == "open " + QByteArray::fromStdString(Sim->PortPath());
        closed = closed || rest == "close";
        sent = sent || rest == "> 41 54 49 0D 0A | ATI..";
        if (rest.startsWith("< "))
            received += rest.mid(rest.indexOf(" | ") + 3);
    }
    EXPECT_TRUE(opened && sent && closed) << ReadAll(path).toStdString();
    EXPECT_EQ(received.toStdString(), "ATI..Model A..OK..");

    // A second exchange goes to the same file; after the box is unticked nothing more is written.
    Detect();
    const QByteArray twice = ReadAll(path);
    EXPECT_EQ(twice.count("> 41 54 49 0D 0A | ATI.."), 2);
    ChooseTrace(false, path);
    EXPECT_FALSE(Form->TraceChoice().On);
    Detect();
    EXPECT_EQ(ReadAll(path), twice);
}

using TWindowAdvice = uitest::TWindowTest;

TEST_F(TWindowAdvice, APortThatWouldNotOpenIsFollowedByAdvice) {
    const std::string missing = (Dir.path() + "/ttyNONE").toStdString();
    Form->ComPort1().SetPort(missing);
    Parts().DetectDevice1()->trigger();
    const QStringList log = LogLines();
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log[log.size() - 2], "Detected: Unable to open com port (win error code: 2)");
    EXPECT_TRUE(log.last().startsWith(QString::fromStdString("Hint: there is no " + missing)))
        << log.last().toStdString();
    EXPECT_TRUE(Prompts.Errors.empty());
}

TEST_F(TWindowAdvice, APortThatIsNoSerialPortOrNoneIsNamedInTheLog) {
    const struct {
        std::string Port;
        QString Message, Hint;
    } cases[] = {
        {"/dev/null", "Detected: Unable to open com port (win error code: 25)",
         "Hint: /dev/null is a character device that is no terminal, not a serial port"},
        {"", "Detected: Unable to open com port (win error code: 2)",
         "Hint: no port is set: choose one in Setup > Communication of the window, set Port in section "
         "[ComPort1] of serial.ini, or give vantrel-cli --port NAME"},
    };
    for (const auto& c : cases) {
        Form->ComPort1().SetPort(c.Port);
        Parts().DetectDevice1()->trigger();
        const QStringList log = LogLines();
        ASSERT_GE(log.size(), 2);
        EXPECT_EQ(log[log.size() - 2], c.Message) << c.Port;
        EXPECT_EQ(log.last(), c.Hint) << c.Port;
    }
    EXPECT_TRUE(Prompts.Errors.empty());
}

TEST_F(TWindowAdvice, ATraceFileThatCannotBeWrittenIsRefusedWithTheTraceOff) {
    const std::string path = (Dir.path() + "/no-such-folder/x.trace").toStdString();
    Prompts.PortSetup = [&](serial::TCustomComPort&) {
        Form->TraceChoice() = {true, path}; // what the operator picked in the dialog
        return true;
    };
    Parts().Communication1()->trigger();
    ASSERT_EQ(Prompts.Errors.size(), 1u);
    EXPECT_EQ(Prompts.Errors[0].Caption, "TEQ Vantrel");
    EXPECT_EQ(Prompts.Errors[0].Text,
              QString::fromStdString("Cannot open \"" + path + "\": No such file or directory."));
    EXPECT_FALSE(Form->TraceChoice().On);
}

// The trace never goes over a file the window works with, nor over a map or an image: refused with the trace
// off and the file as it was.
TEST_F(TWindowAdvice, ATraceOverTheWindowsOwnFilesIsRefusedAndTheFileKept) {
    const QString map = WriteTestMap();
    LoadMap(map);
    // The open image: its first line is no exact header (a trailing blank), so only being the window's own
    // file keeps the trace off it.
    const QString image =
        WriteFile("Binimg/open.bin", {"TEQ DEVICE IMAGE FILE ", QFileInfo(map).fileName().toStdString()});
    Prompts.Files.push_back(image);
    Parts().Open2()->trigger();
    ASSERT_EQ(Form->Session().ImageName, image.toStdString());
    const QString ini = WriteFile("serial.ini", {"[ComPort1]", "BaudRate=115200"});
    const QString other = WriteFile("Binimg/other.bin", {"TEQ DEVICE IMAGE FILE", "test.map"});
    const struct {
        QString Path;
        const char* Reason;
    } cases[] = {
        {map, "the command reads or writes that file"},
        {image, "the command reads or writes that file"},
        {ini, "the command reads or writes that file"},
        {other, "its first line is \"TEQ DEVICE IMAGE FILE\": a trace never replaces a map or an image"},
    };
    for (const auto& c : cases) {
        QFile file(c.Path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        Prompts.Errors.clear();
        Prompts.PortSetup = [&](serial::TCustomComPort&) {
            Form->TraceChoice() = {true, c.Path.toStdString()};
            return true;
        };
        Parts().Communication1()->trigger();
        ASSERT_EQ(Prompts.Errors.size(), 1u) << c.Path.toStdString();
        EXPECT_EQ(Prompts.Errors[0].Text,
                  "Cannot write the trace to \"" + c.Path + "\": " + QString::fromUtf8(c.Reason) + ".");
        EXPECT_FALSE(Form->TraceChoice().On);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before) << c.Path.toStdString();
    }
}

} // namespace
