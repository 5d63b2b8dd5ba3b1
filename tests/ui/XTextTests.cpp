// The device text encoding through real input: a private X server (Xvfb on a display of its own, found with
// -displayfd), the window on the xcb platform with its real dialogs, and xdotool's key and mouse events
// delivered by the X server to the widget under the pointer, also after a modal box has closed.
#include "VantrelVersion.h"
#include "WindowParts.h"
#include "tests/support/PrivateHome.h"
#include "ui/PageModel.h"
#include "ui/Preferences.h"
#include "ui/Prompts.h"
#include "ui/ValEd.h"
#include "ui/VersionBlock.h"
#include "ui/mForm.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

VANTREL_VERSION_RECORD(VANTREL_VERSION_MAJOR, VANTREL_VERSION_MINOR, VANTREL_VERSION_RELEASE,
                       VANTREL_VERSION_BUILD)

namespace {

// Xvfb on the first free display; DISPLAY names it while it runs.
class TXServer {
public:
    bool Start() {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        Pid_ = fork();
        if (Pid_ == 0) {
            // The server ends with the test, also when the test is killed.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
                   "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string display;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            display += c;
        close(fds[0]);
        if (Pid_ < 0 || display.empty())
            return false;
        setenv("DISPLAY", (":" + display).c_str(), 1);
        return true;
    }
    ~TXServer() {
        if (Pid_ > 0) {
            kill(Pid_, SIGTERM);
            waitpid(Pid_, nullptr, 0);
        }
    }

private:
    pid_t Pid_ = -1;
};

// Polls `done` while the window handles its events; the bound is wide and only ends a test that hangs.
bool WaitUntil(const std::function<bool()>& done, int seconds = 30) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

// Runs xdotool with `args` (commands may be chained) without waiting; input reaches whatever is under the
// pointer or has the focus when the X server delivers it.
void Xdo(const QStringList& args) {
    // Owned by the application, so one still running when the test ends is ended and freed with it.
    auto* p = new QProcess(qApp);
    QObject::connect(p, &QProcess::finished, p, &QObject::deleteLater);
    p->start("xdotool", args);
}

// Moves the pointer to the middle of `rect` of `widget` (widget coordinates).
QStringList MoveTo(QWidget* widget, const QRect& rect) {
    const QPoint at = widget->mapToGlobal(rect.center());
    return {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())};
}

// Runs `action` on the first modal dialog of type T, from inside its own event loop, once the window system
// has made it the active window. While it stays open, `again` runs every 2 s (it clicks the dialog's button
// with the mouse, which reaches the dialog whatever has the focus); after 30 s any modal widget still open is
// closed, so that lost input fails the test instead of hanging it.
template <class T>
void WhenModal(QObject* owner, std::function<void(T*)> action, std::function<void(T*)> again) {
    auto* timer = new QTimer(owner);
    const auto armed = std::chrono::steady_clock::now();
    auto last = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        const auto now = std::chrono::steady_clock::now();
        QWidget* open = QApplication::activeModalWidget();
        if (open && now - armed > std::chrono::seconds(30)) {
            ADD_FAILURE() << "a modal widget did not close: " << open->metaObject()->className();
            open->close();
            return;
        }
        auto* modal = qobject_cast<T*>(open);
        if (!modal || !modal->isVisible() || QApplication::activeWindow() != modal)
            return;
        if (!*last) {
            *last = now;
            QObject::connect(modal, &QDialog::finished, timer, [timer] {
                timer->stop();
                timer->deleteLater();
            });
            action(modal);
        } else if (now - **last > std::chrono::seconds(2)) {
            *last = now;
            again(modal);
        }
    });
    timer->start(20);
}

// A click on `button` with the mouse.
QStringList Click(QWidget* button) {
    return MoveTo(button, button->rect()) + QStringList{"click", "1"};
}

// The real dialogs, but the map chooser answers with a path of the test's.
class TRealPrompts : public ui::TQtPrompts {
public:
    QString Map;
    std::optional<QString> RunFileDialog(QFileDialog&) override { return Map; }
};

std::string ReadBytes(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class TXTextTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        QDir(Dir.path()).mkpath("Device");
        QDir(Dir.path()).mkpath("Binimg");
        Prompts.Map = Dir.path() + "/Device/text.map";
        std::ofstream(Prompts.Map.toStdString(), std::ios::binary)
            << "TEQ DEVICE MAP FILE\r\nModel A\r\n1.0\r\n2.3\r\n\xCF\xF3\xEB\xFC\xF2\r\n<EEPROM>\r\n"
               "Text|32|c|16||Free text\r\nLang|20|b|1|T|Language\r\n</EEPROM>\r\n<FLASH>\r\n</FLASH>\r\n"
               "<FILES>\r\n</FILES>\r\n<TABLE Lang>\r\nFran\xE7"
               "ais|0\r\nEnglish|1\r\n</TABLE>\r\n";
        Form = std::make_unique<ui::TForm1>(Prompts, Dir.path() + "/");
        Prompts.Parent = Form.get();
        Parts().New1()->trigger();
        ASSERT_TRUE(Form->Session().Loaded());
        Form->show();
        ASSERT_TRUE(WaitUntil([&] { return Form->windowHandle() && Form->windowHandle()->isExposed(); }));
    }
    void TearDown() override {
        Form.reset();
        QApplication::processEvents();
    }
    uitest::TWindowParts Parts() const { return uitest::TWindowParts(*Form); }
    QTableView* Grid() const { return Parts().ValueListEditor1(); }
    std::string Bytes(const char* name) const { return Form->Session().EepromPage.GetText(name); }
    void SetBytes(int row, const std::string& bytes) {
        Form->Session().EepromPage.SetRowText(static_cast<std::size_t>(row), bytes);
        Parts().Model1()->Reload();
    }
    // Clicks the value cell of `row` and waits until its editor has the keyboard focus (a click on the
    // current row opens the editor only after the double-click interval).
    bool ClickCell(int row) {
        Xdo(ToCell(row) + QStringList{"click", "1"});
        return WaitUntil([&] {
            QWidget* editor = Grid()->indexWidget(Grid()->model()->index(row, 1));
            return editor && QApplication::focusWidget() == editor;
        });
    }
    QStringList ToCell(int row) {
        return MoveTo(Grid()->viewport(), Grid()->visualRect(Grid()->model()->index(row, 1)));
    }

    static constexpr int kText = 0, kLang = 1;
    QTemporaryDir Dir;
    TRealPrompts Prompts;
    std::unique_ptr<ui::TForm1> Form;
};

TEST_F(TXTextTest, TypingIntoALatin1TextStaysLatin1) {
    SetBytes(kText, "Gr\xFC\xDF");
    ASSERT_TRUE(ClickCell(kText));
    Xdo({"key", "End", "type", "e"});
    EXPECT_TRUE(WaitUntil([&] { return Bytes("Text") == "Gr\374\337e"; })) << Bytes("Text");
}

TEST_F(TXTextTest, ARefusedCharacterShowsTheBoxAndTypingGoesOnAfterIt) {
    Form->SetTextEncoding(model::TTextEncoding::Windows1251);
    SetBytes(kText, "abc");
    QString boxText;
    const auto ok = [](QMessageBox* box) { Xdo(Click(box->button(QMessageBox::Ok))); };
    WhenModal<QMessageBox>(
        Form.get(),
        [&](QMessageBox* box) {
            boxText = box->text();
            Xdo(MoveTo(box, box->rect()) + QStringList{"key", "Return"});
        },
        ok);
    // The cursor goes between "b" and "c".
    const QStringList keys{"key", "End", "key", "Left", "key", "eacute"};
    ASSERT_TRUE(ClickCell(kText));
    Xdo(keys);
    // A key that reached nothing at all (a slow, sanitized or loaded run can deliver it before the cell's
    // editor has the keyboard) is typed once more; what counts is what a typed "é" does.
    if (!WaitUntil([&] { return !boxText.isEmpty() || QApplication::activeModalWidget(); }, 10) &&
        Bytes("Text") == "abc") {
        ASSERT_TRUE(ClickCell(kText));
        Xdo(keys);
    }
    ASSERT_TRUE(WaitUntil([&] { return !boxText.isEmpty() && !QApplication::activeModalWidget(); }))
        << Bytes("Text") << " / " << boxText.toStdString();
    EXPECT_NE(boxText.indexOf(QString::fromUtf8("\"é\"")), -1) << boxText.toStdString();
    EXPECT_NE(boxText.indexOf("Windows-1251"), -1) << boxText.toStdString();
    EXPECT_EQ(Bytes("Text"), "abc");
    // The operator goes on typing where the cursor was, with no click: the window takes the keyboard back
    // when the box has gone (there is no window manager on this server to give it), and the text in the cell
    // is not selected, so the next key does not replace it.
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == Form.get(); }));
    ASSERT_TRUE(WaitUntil(
        [&] { return QApplication::focusWidget() == Grid()->indexWidget(Grid()->currentIndex()); }));
    Xdo({"type", "d"});
    EXPECT_TRUE(WaitUntil([&] { return Bytes("Text") == "abdc"; })) << Bytes("Text");
}

TEST_F(TXTextTest, EnterOnThePreselectedLabelStoresTheTablesBytes) {
    // Enter presses OK on the preselected first row; should the key be lost, the mouse presses OK.
    WhenModal<ui::TForm2>(
        Form.get(),
        [](ui::TForm2* form) {
            Xdo(MoveTo(form, form->rect()) + QStringList{"key", "Return"});
        },
        [](ui::TForm2* form) { Xdo(Click(form->Button1)); });
    // On the EEPROM page a key on a table parameter's row opens the value editor; Shift alone is one.
    ASSERT_TRUE(ClickCell(kLang));
    Xdo({"key", "shift"});
    EXPECT_TRUE(WaitUntil([&] { return Bytes("Lang") == "Fran\347ais"; })) << Bytes("Lang");
    EXPECT_EQ(Form->Session().Eeprom[kLang].Value, "0");
    EXPECT_EQ(Grid()->model()->index(kLang, 1).data().toString(), QString::fromUtf8("Français"));
}

TEST_F(TXTextTest, PreferencesThroughTheMenuRedrawAndStoreTheChoice) {
    EXPECT_EQ(Parts().DeviceDescription()->text(), QString::fromUtf8("Ïóëüò"));
    // The cell editor that is open through the dialog shows the new reading too.
    SetBytes(kText, "\xCF\xF3\xEB\xFC\xF2");
    ASSERT_TRUE(ClickCell(kText));
    const auto editorText = [&] {
        auto* editor = qobject_cast<QLineEdit*>(Grid()->indexWidget(Grid()->model()->index(kText, 1)));
        return editor ? editor->text() : QString("(no editor)");
    };
    EXPECT_EQ(editorText(), QString::fromUtf8("Ïóëüò"));
    QMenu* setup = Parts().Preferences1()->associatedObjects().isEmpty()
                       ? nullptr
                       : qobject_cast<QMenu*>(Parts().Preferences1()->associatedObjects().first());
    ASSERT_NE(setup, nullptr);
    WhenModal<ui::TPreferencesForm>(
        Form.get(),
        [&](ui::TPreferencesForm* f) {
            // The list has the focus: three entries down is Windows-1251; Enter is OK.
            Xdo(MoveTo(f, f->rect()) +
                QStringList{"key", "Down", "key", "Down", "key", "Down", "sleep", "0.2", "key", "Return"});
        },
        [](ui::TPreferencesForm* f) { Xdo(Click(f->Buttons->button(QDialogButtonBox::Ok))); });
    Xdo(MoveTo(Form->menuBar(), Form->menuBar()->actionGeometry(setup->menuAction())) +
        QStringList{"click", "1"});
    ASSERT_TRUE(WaitUntil([&] { return setup->isVisible(); }));
    Xdo(MoveTo(setup, setup->actionGeometry(Parts().Preferences1())) + QStringList{"click", "1"});
    ASSERT_TRUE(WaitUntil([&] { return Form->Codec().Encoding() == model::TTextEncoding::Windows1251; }));
    EXPECT_EQ(Parts().DeviceDescription()->text(), "Пульт");
    EXPECT_TRUE(WaitUntil([&] { return editorText() == "Пульт"; })) << editorText().toStdString();
    EXPECT_NE(
        ReadBytes(Dir.path() + "/serial.ini").find("[Preferences]\r\nDeviceTextEncoding=Windows-1251\r\n"),
        std::string::npos);
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    TXServer x;
    if (!x.Start()) {
        std::fprintf(stderr, "Xvfb could not be started\n");
        return 1;
    }
    // A layout with "é" on a key of its own: typing it then needs no key remapped while the test runs.
    if (std::system("setxkbmap -layout fr") != 0)
        std::fprintf(stderr,
                     "setxkbmap failed: xdotool remaps a key for each character outside the layout\n");
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Not the user's home: the file choosers keep their sidebar and history there.
    const testsupport::TPrivateHome home;
    int status = 0;
    {
        QApplication app(argc, argv);
        status = RUN_ALL_TESTS();
    }
    return status;
}
