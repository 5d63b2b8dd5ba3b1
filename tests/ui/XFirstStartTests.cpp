// A new user's first start of the installed window, under real input: a HOME that holds nothing yet, and a
// program folder without Device/ beside it (this executable is built into a folder of its own for that), so
// the operator's folders are made below HOME by the start itself. The choosers of New, Open and Save As show
// those folders and the files in them, not the file system's top.
#include "VantrelVersion.h"
#include "XFixture.h"
#include "XOperator.h"
#include "devsim/SimDevice.h"
#include "tests/support/TestFiles.h"
#include "ui/Progress.h"
#include "ui/Prompts.h"
#include "ui/mForm.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTest>
#include <X11/keysym.h>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace {

using uitest::TOperator;

// Sets an environment variable for the test's time, and puts the old value back afterwards.
class TEnvSetting {
public:
    TEnvSetting(const char* name, const char* value) : Name_(name) {
        if (const char* old = std::getenv(name))
            Old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~TEnvSetting() {
        if (Old_)
            setenv(Name_, Old_->c_str(), 1);
        else
            unsetenv(Name_);
    }
    TEnvSetting(const TEnvSetting&) = delete;
    TEnvSetting& operator=(const TEnvSetting&) = delete;

private:
    const char* Name_;
    std::optional<std::string> Old_;
};

class TFirstStart : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(QDir(QCoreApplication::applicationDirPath() + "/Device").exists())
            << "this test must run from a folder without Device/";
        // As a desktop starts a program: in HOME.
        ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(Home.Path())));
        Form = std::make_unique<ui::TForm1>(Prompts);
        Prompts.Parent = Form.get();
        Form->move(40, 40);
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get(), 30000));
    }
    void TearDown() override {
        Form.reset();
        QApplication::processEvents();
        QDir::setCurrent(StartFolder);
    }

    QString UserFolder(const char* name) const {
        return QString::fromStdString(Home.Path()) + "/.local/share/vantrel/" + name;
    }

    // The names the chooser up now lists in its file view, once its folder has been read.
    static QStringList Listed(QFileDialog* chooser) {
        auto* view = chooser->findChild<QListView*>("listView");
        QStringList names;
        if (!view)
            return names;
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < view->model()->rowCount(root); ++row)
            names << view->model()->index(row, 0, root).data().toString();
        names.sort();
        return names;
    }

    const QString StartFolder = QDir::currentPath();
    testsupport::TTempDir Home{"vantrel-home"};
    TEnvSetting HomeSetting{"HOME", Home.Path().c_str()};
    TEnvSetting DataSetting{"XDG_DATA_HOME", nullptr};
    TEnvSetting ConfigSetting{"XDG_CONFIG_HOME", nullptr};
    ui::TQtPrompts Prompts;
    std::unique_ptr<ui::TForm1> Form;
    uitest::TWindowParts Parts() const { return uitest::TWindowParts(*Form); }
};

TEST_F(TFirstStart, NewOpenAndSaveAsShowTheUsersFoldersAndTheirFiles) {
    const QString devices = UserFolder("Device");
    const QString images = UserFolder("Binimg");
    ASSERT_TRUE(QDir(devices).exists());
    ASSERT_TRUE(QDir(images).exists());
    // Files put there after the start, as a user copies them in: the choosers list what is there when they
    // open.
    ASSERT_TRUE(QFile::copy(VANTREL_SOURCE_DIR "/Device/vantrel-x2.map", devices + "/vantrel-x2.map"));
    ASSERT_TRUE(QFile::copy(VANTREL_SOURCE_DIR "/Binimg/vantrel-x2.bin", images + "/vantrel-x2.bin"));

    struct TCase {
        const char* Gesture;
        unsigned long Key;
        const char* Modifiers;
        QString Title, Folder;
        QStringList Names;
    };
    const TCase cases[] = {
        {"New", XK_n, "ctrl", "Select TEQ Device", devices, {"vantrel-x2.map"}},
        {"Open", XK_o, "ctrl", "Open file", images, {"vantrel-x2.bin"}},
        {"Save As", XK_s, "ctrl+shift", "Save file as...", images, {"vantrel-x2.bin"}},
    };
    uitest::Drive([&](TOperator& op) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Gesture);
            if (std::string(c.Gesture) == "Save As") {
                // Save As wants a set: the image, as `vantrel FILE` opens it.
                op.Gui([&] { Form->OpenFile(images + "/vantrel-x2.bin"); });
                ASSERT_TRUE(op.Gui([&] { return Form->Session().Loaded(); }));
            }
            op.Focus(Form.get());
            op.Key(c.Key, c.Modifiers);
            QFileDialog* chooser = nullptr;
            ASSERT_TRUE(op.WaitFor([&] {
                chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                return chooser && chooser->isVisible();
            }));
            EXPECT_EQ(op.Gui([&] { return chooser->windowTitle(); }), c.Title);
            EXPECT_EQ(op.Gui([&] { return chooser->directory().absolutePath(); }), c.Folder);
            EXPECT_TRUE(op.WaitFor([&] { return Listed(chooser) == c.Names; }))
                << "listed: " << op.Gui([&] { return Listed(chooser).join(", "); }).toStdString();
            op.Focus(chooser);
            op.Key(XK_Escape);
            ASSERT_TRUE(op.WaitFor([] { return QApplication::activeModalWidget() == nullptr; }));
        }
    });
}

std::string ReadBytes(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteBytes(const QString& path, const std::string& bytes) {
    std::ofstream out(path.toStdString(), std::ios::binary);
    out << bytes;
}

// The chooser that is up: the file name typed into its name field, then Enter.
void ChooseInDialog(TOperator& op, const std::string& name) {
    QFileDialog* chooser = nullptr;
    ASSERT_TRUE(op.WaitFor([&] {
        chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        return chooser && chooser->isVisible();
    }));
    QLineEdit* field = op.Gui([&] { return chooser->findChild<QLineEdit*>("fileNameEdit"); });
    ASSERT_NE(field, nullptr);
    op.Focus(chooser);
    op.Click(op.Center(field));
    op.Key(XK_a, "ctrl");
    op.Type(name);
    ASSERT_TRUE(op.WaitFor([&] { return field->text() == QString::fromStdString(name); }));
    op.Key(XK_Return);
    ASSERT_TRUE(op.WaitFor([] { return QApplication::activeModalWidget() == nullptr; }));
}

// Alt+menu, then the item's letter.
void PickMenu(TOperator& op, QWidget* window, unsigned long menu, unsigned long item) {
    op.Focus(window);
    op.Settle();
    op.Key(menu, "alt");
    if (!uitest::PopupReady(op, 15000)) {
        op.Settle();
        op.Key(menu, "alt");
        ASSERT_TRUE(uitest::PopupReady(op));
    }
    op.Key(item);
}

// A new user's first session from start to close, with no serial.ini and no notes beside the map: every log
// line, box, title and byte on the line is the tool's plain one, and the close writes the port section only.
TEST_F(TFirstStart, NewOpenSaveDetectAndUploadAllLogAndSendTheirPlainSequence) {
    const QString devices = UserFolder("Device");
    const QString images = UserFolder("Binimg");
    const QString map = devices + "/unit.map";
    const QString image = images + "/set1.bin";
    const QString wave = images + "/hello.wav";
    ASSERT_TRUE(QFile::copy(VANTREL_SOURCE_DIR "/Device/unit.map", map));
    std::string sound;
    for (int k = 0; k < 100; ++k)
        sound += static_cast<char>(k * 7 + 1);
    WriteBytes(wave, sound);
    const std::string imageBytes =
        "TEQ DEVICE IMAGE FILE\r\nunit.map\r\n20\r\nGerman\r\n1\r\nHello\r\nChimes\r\n2\r\n"
        "Bells\r\n1\r\n" +
        wave.toStdString() + "\r\n";
    WriteBytes(image, imageBytes);
    devsim::TSimDevice sim(devsim::StateFromMap(map.toStdString()));
    sim.Start();
    Form->ComPort1().SetPort(sim.PortPath());
    const QString settings = QString::fromStdString(Home.Path()) + "/.config/vantrel/serial.ini";
    ASSERT_FALSE(QFile::exists(settings));

    const QString version = QString("%1.%2.%3 (Build: %4)")
                                .arg(VANTREL_VERSION_MAJOR)
                                .arg(VANTREL_VERSION_MINOR)
                                .arg(VANTREL_VERSION_RELEASE)
                                .arg(VANTREL_VERSION_BUILD);
    const auto log = [this] { return Parts().DEBUG()->toPlainText().split('\n'); };
    QStringList expected{"TEQ VANTREL " + version + " started..."};
    EXPECT_EQ(log(), expected);
    EXPECT_EQ(Form->windowTitle(), "TEQ Vantrel");
    EXPECT_FALSE(Parts().Save2()->isEnabled());
    EXPECT_FALSE(Parts().SaveAs1()->isEnabled());

    std::string wire;
    uitest::Drive([&](TOperator& op) {
        op.Focus(Form.get());
        op.Key(XK_n, "ctrl");
        ChooseInDialog(op, "unit.map");
        expected << "Creating new file..."
                 << "Reading map file: " + map << "3 EEPROM parameters created..."
                 << "2 FLASH parameters created..."
                 << "1 USER FILES parameters created...";
        ASSERT_TRUE(op.WaitFor([&] { return log().size() >= expected.size(); }));
        EXPECT_EQ(op.Gui(log), expected);
        EXPECT_EQ(op.Gui([&] { return Form->windowTitle(); }), "TEQ Vantrel");
        EXPECT_TRUE(op.Gui([&] { return Parts().Save2()->isEnabled(); }));

        // Save of a new set asks for a name; cancelled, it writes nothing and the title ends in new.
        op.Focus(Form.get());
        op.Key(XK_s, "ctrl");
        QFileDialog* save = nullptr;
        ASSERT_TRUE(op.WaitFor([&] {
            save = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            return save && save->isVisible();
        }));
        EXPECT_EQ(op.Gui([&] { return save->windowTitle(); }), "Save file");
        op.Focus(save);
        op.Key(XK_Escape);
        ASSERT_TRUE(op.WaitFor([] { return QApplication::activeModalWidget() == nullptr; }));
        EXPECT_EQ(op.Gui([&] { return Form->windowTitle(); }), "TEQ Vantrel - new");
        EXPECT_EQ(op.Gui(log), expected);

        op.Focus(Form.get());
        op.Key(XK_o, "ctrl");
        ChooseInDialog(op, "set1.bin");
        expected << "Loading file " + image + "..."
                 << "Reading map file: " + map << "3 EEPROM parameters loaded..."
                 << "2 FLASH parameters loaded..."
                 << "1 USER FILES parameters loaded...";
        ASSERT_TRUE(op.WaitFor([&] { return log().size() >= expected.size(); }));
        EXPECT_EQ(op.Gui(log), expected);
        EXPECT_EQ(op.Gui([&] { return Form->windowTitle(); }), "TEQ Vantrel - set1.bin");

        // Save of an opened image writes it again without asking, byte for byte as it was.
        op.Focus(Form.get());
        op.Key(XK_s, "ctrl");
        expected << "Save file " + image + "...";
        ASSERT_TRUE(op.WaitFor([&] { return log().size() >= expected.size(); }));
        EXPECT_EQ(op.Gui(log), expected);
        EXPECT_EQ(op.Gui([&] { return Form->windowTitle(); }), "TEQ Vantrel - set1.bin");
        EXPECT_EQ(ReadBytes(image), imageBytes);

        // Save As always asks, and the set goes on under the new name.
        op.Focus(Form.get());
        op.Key(XK_s, "ctrl+shift");
        ChooseInDialog(op, "set2.bin");
        expected << "Save file " + images + "/set2.bin...";
        ASSERT_TRUE(op.WaitFor([&] { return log().size() >= expected.size(); }));
        EXPECT_EQ(op.Gui(log), expected);
        EXPECT_EQ(op.Gui([&] { return Form->windowTitle(); }), "TEQ Vantrel - set2.bin");
        EXPECT_EQ(ReadBytes(images + "/set2.bin"), imageBytes);

        PickMenu(op, Form.get(), XK_v, XK_d); // Vantrel > Detect Device
        QMessageBox* box = nullptr;
        ASSERT_TRUE(op.WaitFor([&] {
            box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            return box && box->isVisible();
        }));
        EXPECT_EQ(op.Gui([&] { return box->windowTitle(); }), "Information");
        EXPECT_EQ(op.Gui([&] { return box->text(); }), "Detected: Model A");
        op.Focus(box);
        op.Key(XK_Return);
        ASSERT_TRUE(op.WaitFor([] { return QApplication::activeModalWidget() == nullptr; }));
        expected << "Detected: Model A";
        ASSERT_TRUE(op.WaitFor([&] { return log().size() >= expected.size(); }));
        EXPECT_EQ(op.Gui(log), expected);

        op.Gui([&] { sim.ClearReceived(); });
        PickMenu(op, Form.get(), XK_v, XK_a); // Vantrel > Upload ALL
        expected << "Uploading EEPROM ..."
                 << "EEPROM uploaded."
                 << "Uploading FLASH ..."
                 << "FLASH uploaded."
                 << "Uploading FILES ..."
                 << "Uploading " + wave + " ..."
                 << "File [hello.wav] uploaded.";
        ASSERT_TRUE(op.WaitFor([&] { return log().size() >= expected.size(); }, 180000));
        EXPECT_EQ(op.Gui(log), expected);
        wire = sim.Received();

        op.Focus(Form.get());
        op.Key(XK_q, "ctrl");
        ASSERT_TRUE(op.WaitFor([&] { return !Form->isVisible(); }));
    });
    EXPECT_EQ(wire, "ATI\r\n"
                    "AT+WR_INT_EEP=16,20\r\n"
                    "AT+WR_EEP=20,1\r\n\x01"
                    "AT+WR_EEP=32,16\r\nHello" +
                        std::string(11, '\0') +
                        "ATI\r\n"
                        "AT+WR_STR_AT=0,2\r\n"
                        "AT+WR_STR_AT=1,1\r\n"
                        "ATI\r\n"
                        "AT+ADR=4096\r\n"
                        "AT+WRPAKET=100\r\n" +
                        sound + std::string(28, '\0'));
    EXPECT_EQ(ReadBytes(settings), "[ComPort1]\r\nPort=" + sim.PortPath() +
                                       "\r\nBaudRate=115200\r\nStopBits=1\r\nDataBits=8\r\nParity=None\r\n"
                                       "FlowControl=None\r\n");
    EXPECT_EQ(ReadBytes(image), imageBytes);
}

// Get from Device, an image shorter than its map, values the upload refuses and another model on the line,
// with no serial.ini and no notes: the plain lines, no box, the titles by their rule.
TEST_F(TFirstStart, GetFromDeviceAShortImageAndTheUploadsRefusalsLogTheirPlainLines) {
    const QString devices = UserFolder("Device");
    const QString images = UserFolder("Binimg");
    const QString map = devices + "/unit.map";
    ASSERT_TRUE(QFile::copy(VANTREL_SOURCE_DIR "/Device/unit.map", map));
    const QString shortImage = images + "/short.bin";
    const QString rangeImage = images + "/range.bin";
    WriteBytes(shortImage, "TEQ DEVICE IMAGE FILE\r\nunit.map\r\n20\r\n");
    WriteBytes(rangeImage,
               "TEQ DEVICE IMAGE "
               "FILE\r\nunit.map\r\n32\r\nGerman\r\n1\r\nHello\r\nChimes\r\n2\r\nBells\r\n1\r\n\r\n");
    devsim::TSimDevice sim(devsim::StateFromMap(map.toStdString()));
    sim.Start();
    Form->ComPort1().SetPort(sim.PortPath());
    const auto log = [this] { return Parts().DEBUG()->toPlainText().split('\n'); };
    QStringList expected = log();

    // Each step: what the operator does, then the lines, the title and the bytes on the line it gives.
    struct TStep {
        const char* What;
        std::function<void(TOperator&)> Gesture;
        QStringList Lines;
        QString Title;
        std::string Wire; // empty: not compared
    };
    const auto menu = [this](unsigned long m, unsigned long i) {
        return [this, m, i](TOperator& op) { PickMenu(op, Form.get(), m, i); };
    };
    const auto chooseMap = [menu](TOperator& op) {
        menu(XK_f, XK_g)(op); // File > Get from Device
        ChooseInDialog(op, "unit.map");
    };
    const auto open = [this](const char* name) {
        return [this, name](TOperator& op) {
            op.Focus(Form.get());
            op.Key(XK_o, "ctrl");
            ChooseInDialog(op, name);
        };
    };
    const QString clock = QString::fromStdString(sim.State().Clock);
    const QString incompatible = "Connexted device: Model B. Incompatible MAP file!";
    const TStep steps[] = {
        {"get from device",
         chooseMap,
         {"Creating new file...", "Reading map file: " + map, "3 EEPROM parameters created...",
          "2 FLASH parameters created..."},
         "TEQ Vantrel - File from device [Model A]",
         {}},
        {"open a short image",
         open("short.bin"),
         {"Loading file " + shortImage + "...", "Reading map file: " + map, "3 EEPROM parameters loaded...",
          "2 FLASH parameters loaded...", "1 USER FILES parameters loaded..."},
         "TEQ Vantrel - short.bin",
         {}},
        {"upload an empty byte value",
         menu(XK_v, XK_e),
         {"Uploading EEPROM ...", "'' is not a valid integer value",
          "Hint: this failure came from the EEPROM parameter \"Language\""},
         "TEQ Vantrel - short.bin",
         "ATI\r\nAT+WR_INT_EEP=16,20\r\n"},
        {"open an image with a value out of range",
         open("range.bin"),
         {"Loading file " + rangeImage + "...", "Reading map file: " + map, "3 EEPROM parameters loaded...",
          "2 FLASH parameters loaded...", "1 USER FILES parameters loaded..."},
         "TEQ Vantrel - range.bin",
         {}},
        {"upload a value out of range",
         menu(XK_v, XK_e),
         {"Uploading EEPROM ...", "Value out of range!",
          "Hint: this failure came from the EEPROM parameter \"Volume\""},
         "TEQ Vantrel - range.bin",
         "ATI\r\n"},
        {"system time",
         [&](TOperator& op) {
             menu(XK_v, XK_t)(op); // Vantrel > System Time
             QWidget* dialog = nullptr;
             ASSERT_TRUE(op.WaitFor([&] {
                 dialog = QApplication::activeModalWidget();
                 return dialog && dialog->isVisible() && dialog->windowTitle() == "System time";
             }));
             op.Focus(dialog);
             const auto focused = [&](const char* name) {
                 return op.WaitFor([name] {
                     QWidget* focus = QApplication::focusWidget();
                     return focus && focus->objectName() == name;
                 });
             };
             ASSERT_TRUE(focused("DateTimePicker1"));
             op.Type("05/03/09");
             op.Key(XK_Tab);
             ASSERT_TRUE(focused("DateTimePicker2"));
             op.Type("14:07");
             op.Key(XK_Tab);
             ASSERT_TRUE(focused("Button1"));
             op.Key(XK_space); // "Set"
             ASSERT_TRUE(op.WaitFor([] { return QApplication::activeModalWidget() == nullptr; }));
         },
         {"Device: Model A. Curent [SysTime]: " + clock, "New [SysTime]: AT+TIME=09/03/05,14:07", ""},
         "TEQ Vantrel - range.bin",
         "ATI\r\nAT+TIME?\r\nATI\r\nAT+TIME=09/03/05,14:07\r\n"},
        {"upload all to another model",
         [&](TOperator& op) {
             devsim::TFaults other;
             other.Identity = "Model B";
             sim.SetFaults(other);
             menu(XK_v, XK_a)(op);
         },
         {"Uploading EEPROM ...", incompatible, "Uploading FLASH ...", incompatible, "Uploading FILES ...",
          incompatible},
         "TEQ Vantrel - range.bin",
         "ATI\r\nATI\r\nATI\r\n"},
        {"get from another model",
         chooseMap,
         {"Creating new file...", "Reading map file: " + map,
          "Connected device: Model B. Incompatible MAP file!"},
         "TEQ Vantrel - range.bin",
         "ATI\r\n"},
    };
    uitest::Drive([&](TOperator& op) {
        for (const TStep& step : steps) {
            SCOPED_TRACE(step.What);
            op.Gui([&] { sim.ClearReceived(); });
            step.Gesture(op);
            expected << step.Lines;
            ASSERT_TRUE(op.WaitFor([&] { return log().size() >= expected.size(); }, 180000))
                << op.Gui(log).join('\n').toStdString();
            // Whatever is still to come of the command has come once no command runs.
            ASSERT_TRUE(op.WaitFor([&] { return !Parts().Progress()->Running(); }));
            op.Settle();
            EXPECT_EQ(op.Gui(log), expected);
            EXPECT_EQ(op.Gui([&] { return QApplication::activeModalWidget(); }), nullptr) << "no box";
            EXPECT_EQ(op.Gui([&] { return Form->windowTitle(); }), step.Title);
            EXPECT_EQ(op.Gui([&] { return Form->statusBar()->currentMessage(); }), QString());
            if (!step.Wire.empty()) {
                EXPECT_EQ(sim.Received(), step.Wire);
            }
        }
    });
}

} // namespace
