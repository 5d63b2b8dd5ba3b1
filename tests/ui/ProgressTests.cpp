// The progress dialog, Cancel, and the window's refusal to start a second command: the dialog's logic in
// virtual time, and the window against the simulated device paced at a real line rate (a paced exchange
// lasts at least as long as its bytes take on the line, so the dialog surely appears).
#include "UiFixture.h"
#include "devsim/SimDevice.h"
#include "protocol/PortWait.h"
#include "protocol/Protocol.h"
#include "serial/CPort.h"
#include "ui/Progress.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <thread>

namespace {

using protocol::TProgress;

// ---- The dialog in virtual time
// ---------------------------------------------------------------------------------

class TProgressLogic : public testing::Test {
protected:
    void SetUp() override {
        Progress.Clock = [this] { return Now; };
        Progress.Begin();
    }
    void TearDown() override { Progress.End(); }
    ui::TProgressForm& Dialog() { return *Progress.Form(); }
    static TProgress Command(const char* text) {
        TProgress p;
        p.Command = text;
        return p;
    }
    static TProgress File(int index, int count, long long sent, long long total) {
        TProgress p;
        p.Step = TProgress::TStep::File;
        p.Name = "a.wav";
        p.Index = index;
        p.Count = count;
        p.Sent = sent;
        p.Total = total;
        p.Packet = sent / 64;
        p.Packets = total / 64 + 1;
        return p;
    }
    bool RaisesCancel(const std::function<void()>& run) {
        try {
            run();
        } catch (const protocol::ECancelled& e) {
            EXPECT_STREQ(e.what(), "Cancelled by operator.");
            return true;
        }
        return false;
    }

    QWidget Window;
    ui::TCommandProgress Progress{&Window};
    qint64 Now = 1000;
};

TEST_F(TProgressLogic, AppearsAfterHalfASecondOfTheCommandAndAgainAfterAPrompt) {
    Now = 5000; // the time before the first report does not count
    Progress.Report(Command("Uploading FILES ..."));
    EXPECT_FALSE(Dialog().isVisible());
    Now += 499;
    Progress.Check();
    EXPECT_FALSE(Dialog().isVisible());
    Now += 1;
    Progress.Check();
    EXPECT_TRUE(Dialog().isVisible());
    EXPECT_EQ(Dialog().Command->text(), "Uploading FILES ...");
    EXPECT_EQ(Dialog().Elapsed->text(), "Elapsed time: 0:00");

    // The command asks the operator something: the dialog goes, and its half second starts again.
    Progress.Suspend();
    EXPECT_FALSE(Dialog().isVisible());
    Now += 10000;
    Progress.Check();
    EXPECT_FALSE(Dialog().isVisible());
    Now += 500;
    Progress.Report(Command("System Time ..."));
    EXPECT_TRUE(Dialog().isVisible());

    Progress.End();
    EXPECT_FALSE(Dialog().isVisible());
    EXPECT_FALSE(Progress.Running());
}

TEST_F(TProgressLogic, SaysWhatTheCommandIsDoing) {
    const auto parameter = [](const char* list, int index, int count, const char* name) {
        TProgress p;
        p.Step = TProgress::TStep::Parameter;
        p.List = list;
        p.Index = index;
        p.Count = count;
        p.Name = name;
        return p;
    };
    Progress.Report(Command("Get from Device ..."));
    Progress.Report(parameter("EEPROM", 3, 12, "Volume"));
    EXPECT_EQ(Dialog().Activity->text(), "EEPROM parameter 3 of 12: Volume");
    EXPECT_EQ(Dialog().Bar->maximum(), 12);
    EXPECT_EQ(Dialog().Bar->value(), 2);
    EXPECT_EQ(Dialog().Transfer->text(), "");
    Progress.Report(parameter("FLASH", 2, 0, "Melody#1")); // a count not known
    EXPECT_EQ(Dialog().Activity->text(), "FLASH parameter 2: Melody#1");
    EXPECT_EQ(Dialog().Bar->maximum(), 0);

    // A file's data start at 1000 and 128 bytes are out 200 ms later: 872 bytes left at that rate.
    Progress.Report(Command("Uploading FILES ..."));
    EXPECT_EQ(Dialog().Activity->text(), "");
    Progress.Report(File(1, 2, 0, 1000));
    EXPECT_EQ(Dialog().TimeLeft->text(), "Estimated time left: ...");
    Now += 200;
    Progress.Report(File(1, 2, 128, 1000));
    EXPECT_EQ(Dialog().Activity->text(), "File 1 of 2: a.wav");
    EXPECT_EQ(Dialog().Transfer->text(), "128 of 1000 bytes, packet 2 of 16");
    EXPECT_EQ(Dialog().Bar->maximum(), 16);
    EXPECT_EQ(Dialog().Bar->value(), 2);
    EXPECT_EQ(Dialog().TimeLeft->text(), "Estimated time left: 0:01"); // 1362 ms
    // The next file has a rate of its own.
    Now += 60000;
    Progress.Report(File(2, 2, 0, 100000));
    Now += 1000;
    Progress.Report(File(2, 2, 1000, 100000));
    EXPECT_EQ(Dialog().TimeLeft->text(), "Estimated time left: 1:39");
    EXPECT_EQ(Dialog().Elapsed->text(), "Elapsed time: 1:01");
}

TEST_F(TProgressLogic, CancelIsRaisedAtTheNextWaitOrReportUntilTheCommandEnds) {
    Progress.Report(Command("Uploading EEPROM ..."));
    Now += 600;
    Progress.Check();
    ASSERT_TRUE(Dialog().isVisible());
    QTest::mouseClick(Dialog().CancelButton, Qt::LeftButton);
    EXPECT_TRUE(Progress.CancelRequested());
    EXPECT_FALSE(Dialog().CancelButton->isEnabled());
    EXPECT_TRUE(Dialog().isVisible()) << "the dialog stays until the command has ended";
    EXPECT_TRUE(RaisesCancel([&] { Progress.Check(); }));
    EXPECT_TRUE(RaisesCancel([&] { Progress.Report(File(1, 1, 64, 100)); }));
    EXPECT_TRUE(RaisesCancel([&] { Progress.Check(); })) << "every later wait raises it again";
    Progress.End();
    EXPECT_FALSE(RaisesCancel([&] { Progress.Check(); }));

    // Escape and the close box ask the same; a wait in progress ends at once.
    Progress.Begin();
    Progress.Report(Command("Uploading EEPROM ..."));
    QTimer::singleShot(0, &Dialog(), [this] { Dialog().reject(); });
    Progress.Sleep(60 * 1000);
    EXPECT_TRUE(Progress.CancelRequested());
    EXPECT_TRUE(RaisesCancel([&] { Progress.Check(); }));
}

TEST(ProgressDuration, Texts) {
    const struct {
        qint64 ms;
        const char* text;
    } cases[] = {{-5, "0:00"},      {0, "0:00"},        {59999, "0:59"},      {60000, "1:00"},
                 {605000, "10:05"}, {3599999, "59:59"}, {3600000, "1:00:00"}, {36125000, "10:02:05"}};
    for (const auto& c : cases)
        EXPECT_EQ(ui::DurationText(c.ms), c.text) << c.ms;
}

// ---- The window against the paced simulated device
// --------------------------------------------------------------

class TProgressWindow : public uitest::TWindowTest {
protected:
    void SetUp() override {
        TWindowTest::SetUp();
        Map = AppDir() + "Device/unit.map";
        const QString image = AppDir() + "Binimg/unit.bin";
        QFile::copy(VANTREL_SOURCE_DIR "/Device/unit.map", Map);
        QFile::copy(VANTREL_SOURCE_DIR "/Binimg/unit.bin", image);
        Initial = devsim::StateFromMap(Map.toStdString(), image.toStdString());
        Sim = std::make_unique<devsim::TSimDevice>(Initial);
        Sim->Start();
        Form->ComPort1().SetPort(Sim->PortPath());
        Prompts.Files.push_back(image);
        Parts().Open2()->trigger();
        ASSERT_TRUE(Form->Session().Loaded());
    }
    void TearDown() override {
        Form.reset();
        Sim.reset();
    }
    // 3840 bytes per second, both ways.
    void Pace() {
        devsim::TFaults faults;
        faults.BaudRate = 38400;
        Sim->SetFaults(faults);
    }
    // A user file of `size` counting bytes assigned to the map's one entry (address 4096).
    std::string AssignFile(std::size_t size) {
        std::string bytes(size, '\0');
        for (std::size_t k = 0; k < size; ++k)
            bytes[k] = static_cast<char>(k * 7 + 1);
        FilePath = Dir.path() + "/big.wav";
        std::ofstream(FilePath.toStdString(), std::ios::binary) << bytes;
        Form->Session().Files[0].Path = FilePath.toStdString();
        return bytes;
    }
    // Runs `tick` every 10 ms from the events the command's waits handle, until the command has ended.
    void EveryTick(std::function<void()> tick) {
        auto* timer = new QTimer(Form.get());
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, timer, std::move(tick));
        timer->start();
        Ticker = timer;
    }
    void StopTicks() {
        delete Ticker;
        Ticker = nullptr;
    }
    ui::TProgressForm& Dialog() { return *Parts().Progress()->Form(); }
    // The bytes sent so far, as the dialog shows them.
    long long ShownBytes() {
        static const QRegularExpression bytes("^(\\d+) of (\\d+) bytes");
        const auto m = bytes.match(Dialog().Transfer->text());
        return m.hasMatch() ? m.captured(1).toLongLong() : -1;
    }
    int Logged(const QString& line) const { return static_cast<int>(LogLines().count(line)); }
    static std::string FileWire(const std::string& bytes) {
        const std::size_t pad = 64 - bytes.size() % 64;
        return "AT+ADR=4096\r\nAT+WRPAKET=" + std::to_string(bytes.size()) + "\r\n" + bytes +
               std::string(pad, '\0');
    }

    QString Map, FilePath;
    devsim::TState Initial;
    std::unique_ptr<devsim::TSimDevice> Sim;
    QTimer* Ticker = nullptr;
};

TEST_F(TProgressWindow, APacedFileUploadShowsTheDialogWithGrowingByteCounts) {
    const std::string bytes = AssignFile(6000); // over 1.5 s on the line
    Pace();
    std::vector<long long> shown;
    QString command, activity;
    EveryTick([&] {
        if (!Dialog().isVisible())
            return;
        command = Dialog().Command->text();
        activity = Dialog().Activity->text();
        const long long n = ShownBytes();
        if (n >= 0 && (shown.empty() || shown.back() != n))
            shown.push_back(n);
    });
    Parts().UploadAUDIO1()->trigger();
    StopTicks();

    EXPECT_EQ(command, "Uploading FILES ...");
    EXPECT_EQ(activity, "File 1 of 1: big.wav");
    ASSERT_GE(shown.size(), 2u) << "the dialog appeared and its count moved";
    for (std::size_t k = 1; k < shown.size(); ++k)
        EXPECT_LT(shown[k - 1], shown[k]);
    EXPECT_LE(shown.back(), 6000);
    EXPECT_FALSE(Dialog().isVisible()) << "closed when the command ended";
    EXPECT_EQ(Logged("File [big.wav] uploaded."), 1) << Parts().DEBUG()->toPlainText().toStdString();
    EXPECT_EQ(Sim->State().Files[4096], bytes);
    EXPECT_FALSE(Form->ComPort1().Connected());
}

TEST_F(TProgressWindow, CancelInTheMiddleOfAFile) {
    const std::string bytes = AssignFile(6000);
    Pace();
    long long cancelledAt = -1;
    EveryTick([&] {
        if (cancelledAt < 0 && Dialog().isVisible() && ShownBytes() >= 1024) {
            cancelledAt = ShownBytes();
            QTest::mouseClick(Dialog().CancelButton, Qt::LeftButton);
        }
    });
    Parts().UploadAUDIO1()->trigger();
    StopTicks();

    ASSERT_GE(cancelledAt, 1024);
    const QStringList log = LogLines();
    EXPECT_EQ(log.count("Cancelled by operator."), 1);
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log.last(), "Cancelled by operator.") << Parts().DEBUG()->toPlainText().toStdString();
    EXPECT_EQ(log[log.size() - 2], "Uploading " + FilePath + " ...");
    EXPECT_FALSE(Dialog().isVisible());
    EXPECT_TRUE(Prompts.Errors.empty());

    // The port is closed: the next exclusive open succeeds.
    EXPECT_FALSE(Form->ComPort1().Connected());
    serial::TComPort other;
    serial::InitComPort1(other);
    other.SetPort(Sim->PortPath());
    EXPECT_NO_THROW(other.OpenLine());
    other.CloseLine();

    // The device got the upload's own bytes up to the packet at which it stopped, and nothing else.
    const std::string full = "ATI\r\n" + FileWire(bytes);
    const std::string received = Sim->Received();
    const std::size_t head = full.size() - bytes.size() - (64 - bytes.size() % 64);
    ASSERT_GT(received.size(), head + 1024);
    ASSERT_LT(received.size(), head + bytes.size());
    EXPECT_EQ(received, full.substr(0, received.size()));
    EXPECT_EQ((received.size() - head) % 64, 0u) << "it stops after a whole packet";
    EXPECT_EQ(Sim->State().Files.count(4096), 0u) << "an unfinished file is not stored";
}

TEST_F(TProgressWindow, CancelledGetFromDeviceStopsWithoutAnError) {
    Pace();
    // The 16-byte text parameter alone takes 16 pacing steps of 50 ms.
    EveryTick([&] {
        if (Dialog().isVisible() && Dialog().CancelButton->isEnabled())
            QTest::mouseClick(Dialog().CancelButton, Qt::LeftButton);
    });
    const QString title = Form->windowTitle();
    Prompts.Files.push_back(Map);
    Parts().GetfromDevice1()->trigger();
    StopTicks();

    const QStringList log = LogLines();
    ASSERT_GE(log.size(), 4);
    EXPECT_EQ(log.mid(log.size() - 4, 3),
              (QStringList{"Creating new file...", "Reading map file: " + Map, "Cancelled by operator."}));
    EXPECT_TRUE(log.back().startsWith("The parameter set is incomplete")) << log.back().toStdString();
    EXPECT_EQ(log.count("Error"), 0);
    EXPECT_EQ(Form->windowTitle(), title);
    EXPECT_FALSE(Form->ComPort1().Connected());
    EXPECT_TRUE(Prompts.Errors.empty());
}

TEST_F(TProgressWindow, AnOpenCellEditorDoesNotWriteIntoTheSetBeingRead) {
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    QTableView* grid = Parts().ValueListEditor1();
    grid->setCurrentIndex(grid->model()->index(1, 1));
    grid->setCurrentIndex(grid->model()->index(0, 1));
    auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(grid->model()->index(0, 1)));
    ASSERT_NE(editor, nullptr);
    editor->setFocus();
    editor->selectAll();
    QTest::keyClicks(editor, "99");
    ASSERT_EQ(Form->Session().EepromPage.GetText("Volume"), "99");

    Pace();
    bool seen = false;
    EveryTick([&] { seen = seen || Dialog().isVisible(); });
    Prompts.Files.push_back(Map);
    Parts().GetfromDevice1()->trigger();
    StopTicks();
    ASSERT_TRUE(seen);
    EXPECT_EQ(Form->Session().EepromPage.GetText("Volume"), "20") << "the value read from the device";
    EXPECT_EQ(grid->model()->index(0, 1).data().toString(), "20");
}

TEST_F(TProgressWindow, TheWireIsTheSameWithAndWithoutTheDialog) {
    // The upload alone: the backup before it is an exchange of its own, compared with the device in the
    // protocol's tests.
    Form->SetBackupChoices({false, 100});
    AssignFile(1500);
    Pace();
    bool seen = false;
    EveryTick([&] { seen = seen || Dialog().isVisible(); });
    Parts().UploadALL1()->trigger();
    StopTicks();
    ASSERT_TRUE(seen);
    const std::string withDialog = Sim->Received();
    const QStringList log = LogLines();

    // The same upload without the window: plain sleeps, no progress report, no event handling.
    Sim->SetState(Initial);
    Sim->ClearReceived();
    std::vector<std::string> plainLog;
    protocol::TExchange x{Form->Session(), Form->ComPort1(),
                          [&](const std::string& line) { plainLog.push_back(line); },
                          [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }};
    x.WaitInput = protocol::PortInputWait(Form->ComPort1());
    protocol::UploadALL(x);
    EXPECT_EQ(Sim->Received(), withDialog);
    QStringList plain;
    for (const std::string& line : plainLog)
        plain << QString::fromStdString(line);
    EXPECT_EQ(log.mid(log.size() - static_cast<int>(plain.size())), plain);
    EXPECT_EQ(Logged("File [big.wav] uploaded."), 1);
}

TEST_F(TProgressWindow, NoOtherCommandRunsDuringAnExchangeAndACloseWaitsForItsEnd) {
    AssignFile(6000); // over 1.5 s on the line: the dialog surely shows for a while
    Pace();
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    const QString ini = AppDir() + "serial.ini";
    QFile::remove(ini);
    // Everything the operator or a script can reach, tried once at the first tick (before the dialog is
    // up, on a machine of usual speed) and once more while the dialog shows.
    const auto tryEverything = [this] {
        for (QAction* a :
             {Parts().DetectDevice1(), Parts().UploadALL1(), Parts().UploadEEPROM1(),
              Parts().GetfromDevice1(), Parts().New1(), Parts().Open2(), Parts().Systemtime1(),
              Parts().About1(), Parts().Loadfile1(), Parts().Clearfile1(), Parts().Communication1()})
            a->trigger();
        Parts().ValueListEditor1()->setFocus();
        QTest::keyClick(Parts().ValueListEditor1(), Qt::Key_A);
        // The page handlers as entry points too (a script's way in), besides the double-click below.
        Form->ValueListEditor1DblClick();
        Form->ValueListEditor3DblClick();
        QTest::mouseDClick(Parts().ValueListEditor1()->viewport(), Qt::LeftButton);
        Form->close();
    };
    int tries = 0;
    bool closedInside = false;
    EveryTick([&] {
        closedInside = closedInside || !Form->isVisible();
        if (tries == 0 || (tries == 1 && Dialog().isVisible())) {
            ++tries;
            tryEverything();
        }
    });
    const QString before = QString::fromStdString(Form->Session().EepromPage.Row(0).Text);
    Prompts.FileDialogs.clear();
    Parts().UploadAUDIO1()->trigger();
    StopTicks();

    EXPECT_EQ(tries, 2);
    EXPECT_FALSE(closedInside);
    EXPECT_TRUE(Form->isVisible()) << "the close comes after the command";
    EXPECT_EQ(LogLines().filter("Detected").size(), 0);
    EXPECT_EQ(LogLines().filter("Uploading").size(), 2) << Parts().DEBUG()->toPlainText().toStdString();
    EXPECT_EQ(Logged("File [big.wav] uploaded."), 1);
    EXPECT_TRUE(Prompts.FileDialogs.isEmpty());
    EXPECT_EQ(Prompts.ValueEditorShown, 0);
    EXPECT_EQ(Prompts.ClockShown, 0);
    EXPECT_TRUE(Prompts.Infos.empty());
    EXPECT_TRUE(Prompts.Errors.empty());
    EXPECT_EQ(QString::fromStdString(Form->Session().EepromPage.Row(0).Text), before)
        << "no key reached a cell";
    const std::string received = Sim->Received();
    EXPECT_EQ(received.find("ATI"), received.rfind("ATI")) << "one identification only";

    EXPECT_TRUE(QTest::qWaitFor([&] { return !Form->isVisible(); }, 10000));
    EXPECT_TRUE(QFile::exists(ini)) << "the close ran as usual, storing the settings";
}

} // namespace
