#include "UiFixture.h"
#include "model/Lines.h"
#include "ui/PageModel.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QUrl>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

using uitest::TWindowTest;

// The caption as shown: the text without its mnemonic mark.
QString Caption(const QAction* a) {
    return QString(a->text()).remove('&');
}

// "File": "New", ..., with "-" for a separator and "(off)" after a disabled item.
QStringList MenuLayout(QMainWindow& window) {
    QStringList out;
    for (QAction* top : window.menuBar()->actions()) {
        out << "[" + Caption(top) + "]";
        for (QAction* a : top->menu()->actions())
            out << (a->isSeparator() ? QString("-") : Caption(a) + (a->isEnabled() ? "" : " (off)"));
    }
    return out;
}

// The mnemonic letter of a caption ("E&xit": 'X').
QChar Mnemonic(const QAction* a) {
    const QString t = a->text();
    const auto i = t.indexOf('&');
    return i >= 0 && i + 1 < t.size() ? t[i + 1].toUpper() : QChar();
}

TEST_F(TWindowTest, EveryMenuAndItemHasItsOwnMnemonicAndTheUsualShortcuts) {
    QString bar;
    for (QAction* top : Form->menuBar()->actions()) {
        bar += Mnemonic(top);
        QString letters;
        for (QAction* a : top->menu()->actions()) {
            if (a->isSeparator())
                continue;
            ASSERT_FALSE(Mnemonic(a).isNull()) << Caption(a).toStdString();
            EXPECT_FALSE(letters.contains(Mnemonic(a))) << Caption(a).toStdString();
            letters += Mnemonic(a);
        }
    }
    EXPECT_EQ(bar, "FESVH");
    const struct {
        QAction* Action;
        QKeySequence Keys;
    } cases[] = {
        {Parts().New1(), QKeySequence("Ctrl+N")},  {Parts().Open2(), QKeySequence("Ctrl+O")},
        {Parts().Save2(), QKeySequence("Ctrl+S")}, {Parts().SaveAs1(), QKeySequence("Ctrl+Shift+S")},
        {Parts().Exit1(), QKeySequence("Ctrl+Q")}, {Parts().About1(), QKeySequence("F1")},
        {Parts().Undo1(), QKeySequence("Ctrl+Z")}, {Parts().Redo1(), QKeySequence("Ctrl+Shift+Z")},
        {Parts().Find1(), QKeySequence("Ctrl+F")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.Action->shortcut(), c.Keys) << Caption(c.Action).toStdString();
    EXPECT_EQ(Parts().Redo1()->shortcuts(),
              (QList<QKeySequence>{QKeySequence("Ctrl+Shift+Z"), QKeySequence("Ctrl+Y")}));
}

std::string ReadAll(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(TWindowTest, StartsWithBannerTitleAndGreyedSave) {
    EXPECT_EQ(LogLines(), QStringList{QString::fromStdString("TEQ VANTREL " + uitest::BuildVersionText() +
                                                             " started...")});
    EXPECT_EQ(Form->windowTitle(), "TEQ Vantrel");
    EXPECT_EQ(Parts().DeviceName()->text(), "");
    EXPECT_EQ(Parts().DeviceHW()->text(), "n/a");
    EXPECT_EQ(Parts().DeviceSW()->text(), "n/a");
    EXPECT_EQ(Parts().DeviceDescription()->text(), "");
    EXPECT_EQ(MenuLayout(*Form), (QStringList{"[File]",
                                              "New",
                                              "Open",
                                              "Open Backup...",
                                              "Reopen (off)",
                                              "-",
                                              "Get from Device",
                                              "-",
                                              "Save (off)",
                                              "Save As... (off)",
                                              "Save a Copy without Unit Values... (off)",
                                              "-",
                                              "Print (off)",
                                              "-",
                                              "Production Run...",
                                              "-",
                                              "Compare with File... (off)",
                                              "-",
                                              "Export Values...",
                                              "Import Values...",
                                              "Open with Another Map...",
                                              "-",
                                              "Exit",
                                              "[Edit]",
                                              "Undo (off)",
                                              "Redo (off)",
                                              "-",
                                              "Find",
                                              "-",
                                              "Reset to Default (off)",
                                              "[Setup]",
                                              "Communication",
                                              "Preferences",
                                              "[Vantrel]",
                                              "Detect Device",
                                              "-",
                                              "Upload EEPROM",
                                              "Upload FLASH",
                                              "Upload FILES",
                                              "-",
                                              "Upload ALL",
                                              "Verify with Device",
                                              "-",
                                              "System Time",
                                              "-",
                                              "Compare with Device",
                                              "[Help]",
                                              "About...",
                                              "Save Support Bundle..."}));
    EXPECT_EQ(Parts().PageControl1()->count(), 3);
    EXPECT_EQ(Parts().PageControl1()->tabText(0), "EEPROM");
    EXPECT_EQ(Parts().PageControl1()->tabText(1), "FLASH");
    EXPECT_EQ(Parts().PageControl1()->tabText(2), "USER FILES");
    EXPECT_EQ(Parts().PageControl1()->currentIndex(), 0);
    const auto title = [](QTableView* grid, int column) {
        return grid->model()->headerData(column, Qt::Horizontal).toString();
    };
    EXPECT_EQ(title(Parts().ValueListEditor1(), 0), "Parametr");
    EXPECT_EQ(title(Parts().ValueListEditor2(), 1), "Value");
    EXPECT_EQ(title(Parts().ValueListEditor3(), 0), "File parametr");
    EXPECT_EQ(title(Parts().ValueListEditor3(), 1), "Path");
    EXPECT_EQ(Parts().ValueListEditor1()->columnWidth(0), 150);
    EXPECT_TRUE(Parts().DEBUG()->isReadOnly());
    EXPECT_TRUE(Form->statusBar()->currentMessage().isEmpty());
    EXPECT_EQ(Form->Session().AppDir, AppDir().toStdString());
    EXPECT_EQ(Form->Session().DeviceDir, AppDir().toStdString() + "Device/");
    EXPECT_EQ(Form->Session().ImageDir, AppDir().toStdString() + "Binimg/");
    EXPECT_TRUE(Form->Session().ImageName.empty());
    // The choosers wait for their first use, and then start in the operator's folders.
    using ui::TChooser;
    for (const TChooser c :
         {TChooser::Map, TChooser::Image, TChooser::Save, TChooser::UserFile, TChooser::Backup})
        EXPECT_EQ(Form->Choosers().Made(c), nullptr) << static_cast<int>(c);
    for (const auto& [chooser, folder] :
         {std::pair{TChooser::Map, "Device/"}, {TChooser::Image, "Binimg/"}, {TChooser::Save, "Binimg/"}})
        EXPECT_EQ(Form->Choosers().Get(chooser).directory().absolutePath() + "/", AppDir() + folder);
    // A set loaded: there is something to compare.
    LoadMap(WriteTestMap());
    EXPECT_TRUE(Parts().CompareWithFile1()->isEnabled());
}

// The tests run in a home of their own, never the user's: the file choosers keep their sidebar and history
// in its configuration folder.
TEST_F(TWindowTest, TheTestsRunInAHomeOfTheirOwn) {
    EXPECT_NE(QDir::homePath().indexOf("/vantrel-home-"), -1) << QDir::homePath().toStdString();
    EXPECT_TRUE(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                    .startsWith(QDir::homePath() + "/"));
}

TEST_F(TWindowTest, StartLoadsSerialIni) {
    WriteFile("serial.ini", {"[ComPort1]", "Port=/dev/ttyUSB7", "BaudRate=9600"});
    CreateForm(AppDir());
    EXPECT_EQ(Form->ComPort1().Port(), "/dev/ttyUSB7");
    EXPECT_EQ(Form->ComPort1().BaudRate(), serial::br9600);
    EXPECT_TRUE(Prompts.Errors.empty());
}

// Saved by an editor that puts a UTF-8 byte order mark in front: the port is still found, and the close
// keeps the mark.
TEST_F(TWindowTest, ASerialIniWithAByteOrderMarkLoadsAndKeepsIt) {
    const std::string stored =
        "\xEF\xBB\xBF[ComPort1]\r\nPort=/dev/ttyUSB7\r\nBaudRate=9600\r\nStopBits=1\r\n"
        "DataBits=8\r\nParity=None\r\nFlowControl=None\r\n";
    {
        std::ofstream out((AppDir() + "serial.ini").toStdString(), std::ios::binary);
        out << stored;
    }
    CreateForm(AppDir());
    EXPECT_EQ(Form->ComPort1().Port(), "/dev/ttyUSB7");
    EXPECT_EQ(Form->ComPort1().BaudRate(), serial::br9600);
    Form->show();
    EXPECT_TRUE(Form->close());
    EXPECT_EQ(ReadAll(AppDir() + "serial.ini"), stored);
    EXPECT_TRUE(Prompts.Errors.empty());
}

TEST_F(TWindowTest, StartWithoutVersionRecordShowsTheErrorAndSkipsTheRest) {
    const QString plain = WriteFile("plain", {"no program"});
    CreateForm(AppDir(), plain);
    ASSERT_EQ(Prompts.Errors.size(), 1u);
    EXPECT_EQ(Prompts.Errors[0].Caption, "TEQ Vantrel");
    EXPECT_EQ(Prompts.Errors[0].Text, "Can't get file version information for " + plain + ".");
    EXPECT_TRUE(Parts().DEBUG()->toPlainText().isEmpty());
    EXPECT_TRUE(Form->Session().AppDir.empty());
    EXPECT_EQ(Form->windowTitle(), "TEQ Vantrel");

    // serial.ini is still the program folder's: the close stores the designed-in settings there.
    Form->show();
    EXPECT_TRUE(Form->close());
    EXPECT_EQ(Prompts.Errors.size(), 1u);
    EXPECT_EQ(ReadAll(AppDir() + "serial.ini"), "[ComPort1]\r\nPort=COM1\r\nBaudRate=115200\r\nStopBits=1\r\n"
                                                "DataBits=8\r\nParity=None\r\nFlowControl=None\r\n");
}

TEST_F(TWindowTest, NewCancelledChangesNothing) {
    Prompts.Files.push_back(std::nullopt);
    Parts().New1()->trigger();
    EXPECT_EQ(Prompts.FileDialogs, QStringList{"Select TEQ Device"});
    EXPECT_EQ(LogLines().size(), 1);
    EXPECT_EQ(Form->windowTitle(), "TEQ Vantrel");
    EXPECT_FALSE(Parts().Save2()->isEnabled());
}

TEST_F(TWindowTest, NewLoadsTheMapIntoTheWindow) {
    const QString map = WriteTestMap();
    Form->setWindowTitle("something else");
    LoadMap(map);
    EXPECT_EQ(
        LogLines().mid(1),
        (QStringList{"Creating new file...", "Reading map file: " + map, "5 EEPROM parameters created...",
                     "4 FLASH parameters created...", "3 USER FILES parameters created..."}));
    EXPECT_EQ(Form->windowTitle(), "TEQ Vantrel");
    EXPECT_EQ(Parts().DeviceName()->text(), "Model A");
    EXPECT_EQ(Parts().DeviceHW()->text(), "1.0");
    EXPECT_EQ(Parts().DeviceSW()->text(), "2.3");
    EXPECT_EQ(Parts().DeviceDescription()->text(), "Example controller");
    EXPECT_TRUE(Parts().Save2()->isEnabled());
    EXPECT_TRUE(Parts().SaveAs1()->isEnabled());
    EXPECT_EQ(Parts().ValueListEditor1()->model()->rowCount(), 5);
    EXPECT_EQ(Parts().ValueListEditor2()->model()->rowCount(), 4);
    EXPECT_EQ(Parts().ValueListEditor3()->model()->rowCount(), 3);
    EXPECT_EQ(Parts().ValueListEditor1()->model()->index(1, 0).data().toString(), "Language");
    // Names cannot be edited; values can.
    EXPECT_FALSE(
        Parts().ValueListEditor1()->model()->flags(Parts().ValueListEditor1()->model()->index(0, 0)) &
        Qt::ItemIsEditable);
    EXPECT_TRUE(Parts().ValueListEditor1()->model()->flags(Parts().ValueListEditor1()->model()->index(0, 1)) &
                Qt::ItemIsEditable);
}

TEST_F(TWindowTest, NewWithBadHeaderKeepsTheSetAndSetsTheTitle) {
    LoadMap(WriteTestMap());
    const QString bad = WriteFile("Device/bad.map", {"TEQ DEVICE MAP FILE ", "Other"});
    Form->setWindowTitle("TEQ Vantrel - x");
    Prompts.Files.push_back(bad);
    Parts().New1()->trigger();
    EXPECT_EQ(LogLines().last(), "Bad header!");
    EXPECT_EQ(Form->windowTitle(), "TEQ Vantrel");
    EXPECT_TRUE(Parts().Save2()->isEnabled());
    EXPECT_EQ(Parts().DeviceName()->text(), "Model A");
    EXPECT_EQ(Parts().ValueListEditor1()->model()->rowCount(), 5);
}

TEST_F(TWindowTest, FailureShowsTheErrorBoxAndKeepsTheTitle) {
    const QString missing = AppDir() + "Device/none.map";
    Prompts.Files.push_back(missing);
    Parts().New1()->trigger();
    ASSERT_EQ(Prompts.Errors.size(), 1u);
    EXPECT_EQ(Prompts.Errors[0].Caption, "TEQ Vantrel");
    EXPECT_TRUE(Prompts.Errors[0].Text.contains(missing)) << Prompts.Errors[0].Text.toStdString();
    EXPECT_TRUE(Prompts.Errors[0].Text.endsWith('.'));
    EXPECT_EQ(Form->windowTitle(), "TEQ Vantrel");
    EXPECT_FALSE(Parts().Save2()->isEnabled());
}

TEST_F(TWindowTest, AFailuresBoxGetsAFullStopAfterCharactersThatSortAfterIt) {
    const struct {
        const char* Message;
        const char* Shown;
    } cases[] = {
        {"Communication error!", "Communication error!"},
        {"File not found", "File not found."},
        {"Ends with a stop.", "Ends with a stop."},
        {"comma,", "comma,"},  // ',' sorts before '.'
        {"slash/", "slash/."}, // '/' sorts right after '.'
        {"digit 1", "digit 1."},
        {"", ""},
        {"\xE4", "\xC3\xA4."}, // a Latin-1 byte sorts after '.' too
    };
    for (const auto& c : cases) {
        Form->Failure(c.Message);
        ASSERT_FALSE(Prompts.Errors.empty());
        EXPECT_EQ(Prompts.Errors.back().Text, QString::fromUtf8(c.Shown)) << c.Message;
        EXPECT_EQ(Prompts.Errors.back().Caption, "TEQ Vantrel");
    }
}

TEST_F(TWindowTest, OpenSetsTheTitleInEveryCase) {
    // Cancel right after start: nothing after the dash.
    Prompts.Files.push_back(std::nullopt);
    Parts().Open2()->trigger();
    EXPECT_EQ(Form->windowTitle(), "TEQ Vantrel - ");
    EXPECT_EQ(Prompts.FileDialogs, QStringList{"Open file"});

    LoadMap(WriteTestMap());
    Prompts.Files.push_back(std::nullopt);
    Parts().Open2()->trigger();
    EXPECT_EQ(Form->windowTitle(), "TEQ Vantrel - new");

    const QString image =
        WriteFile("Binimg/set1.bin",
                  {"anything", "test.map", "20", "German", "1", "B", "2", "x",        "", "", "Bells",
                   "1",        "",         "",   "",       "",  "",  "",  "/x/a.wav", "", ""});
    Prompts.Files.push_back(image);
    Parts().Open2()->trigger();
    EXPECT_EQ(Form->windowTitle(), "TEQ Vantrel - set1.bin");
    EXPECT_EQ(
        LogLines().mid(LogLines().size() - 5),
        (QStringList{"Loading file " + image + "...", "Reading map file: " + AppDir() + "Device/test.map",
                     "5 EEPROM parameters loaded...", "4 FLASH parameters loaded...",
                     "3 USER FILES parameters loaded..."}));
    EXPECT_EQ(Form->Session().EepromPage.GetText("Language"), "German");
    EXPECT_EQ(Form->Session().Files[0].Path, "/x/a.wav");
    EXPECT_EQ(Parts().ValueListEditor3()->model()->index(0, 1).data().toString(), "/x/a.wav");

    // A rejected map header still refreshes the title from the unchanged image name.
    WriteFile("Device/bad.map", {"NOT A MAP"});
    const QString other = WriteFile("Binimg/other.bin", {"TEQ DEVICE IMAGE FILE", "bad.map"});
    Prompts.Files.push_back(other);
    Parts().Open2()->trigger();
    EXPECT_EQ(LogLines().last(), "Bad header!");
    EXPECT_EQ(Form->windowTitle(), "TEQ Vantrel - set1.bin");
}

TEST_F(TWindowTest, SaveAfterNewAsksOnceThenWritesWithoutAsking) {
    LoadMap(WriteTestMap());
    const QString path = AppDir() + "Binimg/set1.bin";
    Prompts.Files.push_back(path);
    Parts().Save2()->trigger();
    EXPECT_EQ(Prompts.FileDialogs.last(), "Save file");
    EXPECT_EQ(Form->windowTitle(), "TEQ Vantrel - set1.bin");
    EXPECT_EQ(Form->Session().ImageName, path.toStdString());
    EXPECT_EQ(LogLines().last(), "Save file " + path + "...");
    ASSERT_TRUE(QFile::exists(path));

    const int asked = Prompts.FileDialogs.size();
    Form->Session().EepromPage.SetText("Volume", "25");
    Parts().Save2()->trigger();
    EXPECT_EQ(Prompts.FileDialogs.size(), asked);
    EXPECT_EQ(LogLines().last(), "Save file " + path + "...");
    EXPECT_EQ(ReadAll(path).rfind("TEQ DEVICE IMAGE FILE\r\ntest.map\r\n25\r\n", 0), 0u);
}

TEST_F(TWindowTest, SaveCancelledStillSetsTheTitle) {
    LoadMap(WriteTestMap());
    Prompts.Files.push_back(std::nullopt);
    Parts().Save2()->trigger();
    EXPECT_EQ(Form->windowTitle(), "TEQ Vantrel - new");
    EXPECT_EQ(Form->Session().ImageName, "new");
}

TEST_F(TWindowTest, SaveAsAlwaysAsksAndSaveFollowsTheNewName) {
    LoadMap(WriteTestMap());
    const QString first = AppDir() + "Binimg/a.bin";
    const QString second = AppDir() + "b.bin";
    Prompts.Files = {first, std::nullopt, second};
    Parts().SaveAs1()->trigger();
    EXPECT_EQ(Form->windowTitle(), "TEQ Vantrel - a.bin");
    Form->setWindowTitle("unchanged");
    Parts().SaveAs1()->trigger(); // cancelled
    EXPECT_EQ(Form->windowTitle(), "unchanged");
    Parts().SaveAs1()->trigger();
    EXPECT_EQ(Prompts.FileDialogs,
              (QStringList{"Select TEQ Device", "Save file as...", "Save file as...", "Save file as..."}));
    EXPECT_EQ(Form->windowTitle(), "TEQ Vantrel - b.bin");
    const int asked = Prompts.FileDialogs.size();
    Parts().Save2()->trigger();
    EXPECT_EQ(Prompts.FileDialogs.size(), asked);
    EXPECT_EQ(LogLines().last(), "Save file " + second + "...");
    EXPECT_TRUE(QFile::exists(first));
}

TEST_F(TWindowTest, LogAppendsLinesUnchangedAndShowsTheLast) {
    Form->show();
    for (int i = 0; i < 200; ++i)
        Form->Log("line " + std::to_string(i));
    Form->Log("  spaced  \xE9"); // not UTF-8: shown as Latin-1
    const QStringList lines = LogLines();
    EXPECT_EQ(lines.size(), 202);
    EXPECT_EQ(lines[1], "line 0");
    EXPECT_EQ(lines.last(), QString::fromUtf8("  spaced  \xC3\xA9"));
    QScrollBar* bar = Parts().DEBUG()->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(TWindowTest, AboutShowsTheVersion) {
    Parts().About1()->trigger();
    ASSERT_EQ(Prompts.Infos.size(), 1u);
    EXPECT_EQ(Prompts.Infos[0].Caption, "Information");
    EXPECT_EQ(Prompts.Infos[0].Text,
              QString::fromStdString("TEQ VANTREL Ver.: " + uitest::BuildVersionText()));
    EXPECT_EQ(LogLines().size(), 1);

    CreateForm(AppDir(), UI_VERSION_PROBE);
    Parts().About1()->trigger();
    EXPECT_EQ(Prompts.Infos.back().Text, "TEQ VANTREL Ver.: 1.1.0 (Build: 55)");
    EXPECT_EQ(LogLines(), QStringList{"TEQ VANTREL 1.1.0 (Build: 55) started..."});
}

// A FIFO as serial.ini (no writer: a blocking open would never return) does not keep the window from
// showing: the error names the file and what it is.
TEST_F(TWindowTest, StartWithAFifoSerialIniShowsTheWindowAndTheError) {
    const QString ini = AppDir() + "serial.ini";
    ASSERT_EQ(mkfifo(ini.toLocal8Bit().constData(), 0644), 0);
    Prompts.Errors.clear();
    CreateForm(AppDir());
    Form->show();
    EXPECT_TRUE(Form->isVisible());
    ASSERT_EQ(Prompts.Errors.size(), 1u);
    EXPECT_EQ(Prompts.Errors[0].Caption, "TEQ Vantrel");
    EXPECT_EQ(Prompts.Errors[0].Text, "Failed to load settings.\nCannot open \"" + ini +
                                          "\": a named pipe (FIFO), not a regular file.");
    EXPECT_EQ(LogLines().size(), 1);
}

TEST_F(TWindowTest, ClosingStoresSerialIni) {
    Form->ComPort1().SetPort("/dev/ttyUSB3");
    Form->show();
    EXPECT_TRUE(Form->close());
    const std::string ini = ReadAll(AppDir() + "serial.ini");
    EXPECT_NE(ini.find("[ComPort1]"), std::string::npos);
    EXPECT_NE(ini.find("Port=/dev/ttyUSB3"), std::string::npos);
    EXPECT_NE(ini.find("BaudRate=115200"), std::string::npos);
    EXPECT_TRUE(Prompts.Errors.empty());
}

TEST_F(TWindowTest, ClosingWhenSerialIniCannotBeWrittenAsksForASecondClose) {
    // A program folder that does not exist: serial.ini cannot be written there.
    CreateForm(AppDir() + "gone/");
    Form->show();
    EXPECT_FALSE(Form->close());
    ASSERT_EQ(Prompts.Errors.size(), 1u);
    // The fixed text, then the file error behind it in a line of its own.
    EXPECT_EQ(Prompts.Errors[0].Text, "Failed to store settings.\nCannot create \"" + AppDir() +
                                          "gone/serial.ini\": No such file or directory.");
    EXPECT_TRUE(Form->isVisible());

    // Another command in between: the next close is a first one again.
    Parts().About1()->trigger();
    EXPECT_FALSE(Form->close());
    EXPECT_EQ(Prompts.Errors.size(), 2u);

    // The second close in a row ends the program.
    EXPECT_TRUE(Form->close());
    EXPECT_EQ(Prompts.Errors.size(), 3u);
}

TEST_F(TWindowTest, ParamInfoIsBlankAfterEachLoadUntilARowIsSelected) {
    const QString map = WriteTestMap();
    Form->show();
    const auto blank = [this] {
        for (const ui::TForm1::TParamInfo* info : {&Parts().Info1(), &Parts().Info2(), &Parts().Info3()})
            for (const QLabel* l : {info->Name, info->Type, info->Length, info->Description})
                if (!l->text().isEmpty())
                    return false;
        return true;
    };
    LoadMap(map);
    EXPECT_TRUE(blank());
    Parts().ValueListEditor1()->setCurrentIndex(Parts().ValueListEditor1()->model()->index(1, 1));
    EXPECT_EQ(Parts().Info1().Name->text(), "Language");
    LoadMap(map);
    EXPECT_TRUE(blank());
    // A click on the first row, current already, selects it.
    QTableView* grid = Parts().ValueListEditor1();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(0, 0)).center());
    EXPECT_EQ(Parts().Info1().Name->text(), "Volume");
}

TEST_F(TWindowTest, OpenFileTakesAMapAsNewAndAnythingElseAsAnImage) {
    const QString map = WriteTestMap();
    Form->OpenFile(map);
    EXPECT_TRUE(Form->Session().Loaded());
    EXPECT_EQ(Form->Session().ImageName, "new");
    EXPECT_EQ(Form->windowTitle(), "TEQ Vantrel");
    // A file that cannot be read: the error box of the menu command, nothing loaded anew.
    Form->OpenFile(AppDir() + "Binimg/missing.bin");
    ASSERT_EQ(Prompts.Errors.size(), 1u);
    EXPECT_EQ(Prompts.Errors[0].Caption, "TEQ Vantrel");
    EXPECT_TRUE(Prompts.Errors[0].Text.contains("missing.bin")) << Prompts.Errors[0].Text.toStdString();
}

// Without a display the window cannot open: one line says so and names the tool that works without one.
TEST(VantrelCommandLine, NoDisplayEndsWithOneLineAndStatusOne) {
    const struct {
        const char* Name;
        const char* Platform; // QT_QPA_PLATFORM; nullptr: unset
        const char* Display;  // DISPLAY; nullptr: unset
    } cases[] = {
        {"no display set", nullptr, nullptr},
        {"a display that is not there", "xcb", ":987654"},
    };
    for (const auto& c : cases) {
        QProcess vantrel;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        if (c.Platform)
            env.insert("QT_QPA_PLATFORM", c.Platform);
        if (c.Display)
            env.insert("DISPLAY", c.Display);
        vantrel.setProcessEnvironment(env);
        vantrel.start(VANTREL_EXE, {});
        ASSERT_TRUE(vantrel.waitForFinished(60000)) << c.Name;
        EXPECT_EQ(vantrel.exitStatus(), QProcess::NormalExit) << c.Name;
        EXPECT_EQ(vantrel.exitCode(), 1) << c.Name;
        EXPECT_EQ(QString::fromLocal8Bit(vantrel.readAllStandardError()).toStdString(),
                  "vantrel: no display was found (DISPLAY or WAYLAND_DISPLAY unset, or the display cannot be "
                  "reached); vantrel-cli does the same work without one\n")
            << c.Name;
    }
}

TEST(VantrelCommandLine, VersionAndHelpPrintWithoutADisplay) {
    const struct {
        const char* Option;
        QString Starts;
    } cases[] = {
        {"--version", QString::fromStdString("TEQ Vantrel " + uitest::BuildVersionText() + "\n")},
        {"--help", "Usage: vantrel [FILE]\n"},
    };
    for (const auto& c : cases) {
        QProcess vantrel;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        vantrel.setProcessEnvironment(env);
        vantrel.start(VANTREL_EXE, {c.Option});
        ASSERT_TRUE(vantrel.waitForFinished(60000)) << c.Option;
        EXPECT_EQ(vantrel.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(vantrel.exitCode(), 0) << c.Option;
        EXPECT_TRUE(QString::fromLocal8Bit(vantrel.readAllStandardOutput()).startsWith(c.Starts)) << c.Option;
    }
}

} // namespace
