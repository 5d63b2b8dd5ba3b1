// "Verify with Device" in the window, against the simulated device on a pseudo-terminal.
#include "UiFixture.h"
#include "devsim/SimDevice.h"
#include "ui/Progress.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

namespace {

class TVerifyTest : public uitest::TWindowTest {
protected:
    void SetUp() override {
        TWindowTest::SetUp();
        Map = AppDir() + "Device/unit.map";
        Image = AppDir() + "Binimg/unit.bin";
        QFile::copy(VANTREL_SOURCE_DIR "/Device/unit.map", Map);
        QFile::copy(VANTREL_SOURCE_DIR "/Binimg/unit.bin", Image);
        // The device holds the image's set.
        Sim = std::make_unique<devsim::TSimDevice>(
            devsim::StateFromMap(Map.toStdString(), Image.toStdString()));
        Sim->Start();
        Form->ComPort1().SetPort(Sim->PortPath());
    }
    void TearDown() override {
        Form.reset();
        Sim.reset();
    }
    void OpenImage() {
        Prompts.Files.push_back(Image);
        Parts().Open2()->trigger();
        ASSERT_TRUE(Form->Session().Loaded());
    }
    QStringList LogAfter(int count) const { return LogLines().mid(count); }
    std::string Shown() const { return Parts().DEBUG()->toPlainText().toStdString(); }

    QString Map, Image;
    std::unique_ptr<devsim::TSimDevice> Sim;
};

TEST_F(TVerifyTest, TheItemStandsAfterUploadAllBeforeItsSeparator) {
    QMenu* device = nullptr;
    for (QAction* top : Form->menuBar()->actions())
        if (QString(top->text()).remove('&') == "Vantrel")
            device = top->menu();
    ASSERT_NE(device, nullptr);
    const QList<QAction*> items = device->actions();
    const auto all = items.indexOf(Parts().UploadALL1());
    ASSERT_GE(all, 0);
    ASSERT_LT(all + 2, items.size());
    QAction* verify = items[all + 1];
    EXPECT_EQ(verify, Parts().VerifywithDevice1());
    EXPECT_EQ(QString(verify->text()).remove('&'), "Verify with Device");
    EXPECT_EQ(verify->objectName(), "VerifywithDevice1");
    EXPECT_TRUE(items[all + 2]->isSeparator());
    EXPECT_EQ(verify->isEnabled(), Parts().UploadALL1()->isEnabled());

    // Nothing loaded: the command does nothing at all.
    const int before = LogLines().size();
    verify->trigger();
    EXPECT_EQ(LogLines().size(), before);
    EXPECT_EQ(Sim->Received(), "");
}

TEST_F(TVerifyTest, TheMenuItemComparesAndLeavesTheGridsAsTheyWere) {
    OpenImage();
    int start = LogLines().size();
    Parts().VerifywithDevice1()->trigger();
    EXPECT_EQ(LogAfter(start), (QStringList{"Verifying ...", "Verify: 5 parameters match, 0 differ."}))
        << Shown();

    devsim::TState state = Sim->State();
    state.EepromInts[16] = "3";
    state.EepromBytes[20] = 0;
    Sim->SetState(state);
    start = LogLines().size();
    Parts().VerifywithDevice1()->trigger();
    EXPECT_EQ(LogAfter(start), (QStringList{"Verifying ...", "Verify: Volume: device 3, set 20",
                                            "Verify: Language: device English, set German",
                                            "Verify: 3 parameters match, 2 differ."}))
        << Shown();
    // The grids and the values still show the set, not the device.
    QAbstractItemModel* eeprom = Parts().ValueListEditor1()->model();
    EXPECT_EQ(eeprom->index(0, 1).data().toString(), "20");
    EXPECT_EQ(eeprom->index(1, 1).data().toString(), "German");
    EXPECT_EQ(Form->Session().Eeprom[1].Value, "1");
    EXPECT_EQ(Form->Session().ImageName, Image.toStdString());
    EXPECT_TRUE(Prompts.Errors.empty());
    EXPECT_FALSE(Form->ComPort1().Connected());
}

TEST_F(TVerifyTest, TheProgressDialogNamesTheParameterAndCancelEndsTheVerify) {
    OpenImage();
    Parts().Progress()->DelayMs = 0; // the dialog is up from the first wait
    ui::TProgressForm& dialog = *Parts().Progress()->Form();
    QString command, activity;
    auto* ticks = new QTimer(Form.get());
    ticks->setInterval(10);
    QObject::connect(ticks, &QTimer::timeout, ticks, [&] {
        // The 16-byte text is read in 16 paced steps: there is time to see it and press Cancel.
        if (activity.isEmpty() && dialog.isVisible() && dialog.Activity->text().endsWith(": Greeting")) {
            command = dialog.Command->text();
            activity = dialog.Activity->text();
            QTest::mouseClick(dialog.CancelButton, Qt::LeftButton);
        }
    });
    ticks->start();
    const int start = LogLines().size();
    Parts().VerifywithDevice1()->trigger();
    delete ticks;

    EXPECT_EQ(command, "Verifying ...");
    EXPECT_EQ(activity, "EEPROM parameter 3 of 3: Greeting");
    EXPECT_EQ(LogAfter(start), (QStringList{"Verifying ...", "Cancelled by operator."})) << Shown();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(Prompts.Errors.empty());
    EXPECT_FALSE(Form->ComPort1().Connected());
    // No FLASH parameter was read.
    EXPECT_EQ(Sim->Received().find("AT+RD_STR_AT="), std::string::npos);
}

} // namespace
