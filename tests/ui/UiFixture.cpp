#include "UiFixture.h"

#include "VantrelVersion.h"
#include "ui/TimeEd.h"
#include "ui/ValEd.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <fstream>

namespace uitest {

const char* const kTestMap[] = {
    "TEQ DEVICE MAP FILE",
    "Model A",
    "1.0",
    "2.3",
    "Example controller",
    "<EEPROM>",
    "Volume|16|i|31||Speaker volume, 0 to 31",
    "Language|20|b|1|T|Menu language",
    "Ring#2|21|b|1|M|Second ring, from the Ring table",
    "Lower|22|b|1|t|lower-case t: a plain parameter",
    "Missing|23|b|1|T|its table is not in the map",
    "</EEPROM>",
    "<FLASH>",
    "Melody#1|0|s|0|M|First melody",
    "Lost#1|1|s|0|M|its table is not in the map",
    "Gone|2|s|0|T|its table is not in the map",
    "Tune|3|s|0|T|its table has no end line",
    "</FLASH>",
    "<FILES>",
    "Welcome|4096|WAV|0|65536|Welcome message",
    "Other|8192|wav|0|100|lower-case type",
    "Raw|12288|BIN|0|100|not a sound",
    "</FILES>",
    "<TABLE Language>",
    "English|0",
    "German|1",
    "</TABLE>",
    "<TABLE Ring>",
    "A|1",
    "B|2",
    "A|3",
    "</TABLE>",
    "<TABLE Melody>",
    "Bells|1",
    "Chimes|2",
    "</TABLE>",
    "<TABLE Tune>",
    "X|9",
    nullptr,
};

std::string BuildVersionText() {
    return std::to_string(VANTREL_VERSION_MAJOR) + "." + std::to_string(VANTREL_VERSION_MINOR) + "." +
           std::to_string(VANTREL_VERSION_RELEASE) + " (Build: " + std::to_string(VANTREL_VERSION_BUILD) +
           ")";
}

std::optional<QString> TScriptPrompts::RunFileDialog(QFileDialog& dialog) {
    FileDialogs << dialog.windowTitle();
    if (Files.empty()) {
        ADD_FAILURE() << "unexpected file dialog " << dialog.windowTitle().toStdString();
        return std::nullopt;
    }
    const bool cancel = !Files.front().has_value();
    const QString answer = cancel ? QString() : *Files.front();
    Files.pop_front();
    if (cancel)
        return std::nullopt;
    return answer;
}

ui::TSaveAnswer TScriptPrompts::AskSaveChanges(const QString& caption, const QString& text) {
    Questions << caption + ": " + text;
    if (SaveAnswers.empty())
        return ui::TSaveAnswer::Discard;
    const ui::TSaveAnswer answer = SaveAnswers.front();
    SaveAnswers.pop_front();
    return answer;
}

bool TScriptPrompts::AskYesNo(const QString& caption, const QString& text) {
    Questions << caption + ": " + text;
    if (YesNoAnswers.empty())
        return false;
    const bool answer = YesNoAnswers.front();
    YesNoAnswers.pop_front();
    return answer;
}

bool TScriptPrompts::RunValueEditor(ui::TForm2& form) {
    ++ValueEditorShown;
    if (!ValueEditor) {
        ADD_FAILURE() << "unexpected value editor";
        return false;
    }
    return ValueEditor(form);
}

bool TScriptPrompts::RunPreferences(ui::TPreferencesForm& form) {
    if (!Preferences) {
        ADD_FAILURE() << "unexpected Preferences dialog";
        return false;
    }
    return Preferences(form);
}

bool TScriptPrompts::AskYesNo(const QString& caption, const QString& text, QWidget* parent) {
    (void)caption;
    (void)parent;
    Questions << text;
    if (Answers.empty())
        return false;
    const bool yes = Answers.front();
    Answers.pop_front();
    return yes;
}

bool TScriptPrompts::RunClock(ui::TForm3& form) {
    ++ClockShown;
    if (!Clock) {
        ADD_FAILURE() << "unexpected clock dialog";
        return false;
    }
    return Clock(form);
}

bool TScriptPrompts::RunPortSetup(serial::TCustomComPort& port, QWidget*) {
    if (!PortSetup) {
        ADD_FAILURE() << "unexpected setup dialog";
        return false;
    }
    return PortSetup(port);
}

void TWindowTest::SetUp() {
    ASSERT_TRUE(Dir.isValid());
    QDir(Dir.path()).mkpath("Device");
    QDir(Dir.path()).mkpath("Binimg");
    CreateForm(AppDir());
}

void TWindowTest::TearDown() {
    Form.reset();
    QApplication::processEvents();
}

QString TWindowTest::WriteFile(const QString& relative, const std::vector<std::string>& lines) {
    const QString path = Dir.path() + "/" + relative;
    std::ofstream out(path.toStdString(), std::ios::binary);
    for (const std::string& line : lines)
        out << line << "\r\n";
    return path;
}

QString TWindowTest::WriteTestMap(const QString& name) {
    std::vector<std::string> lines;
    for (const char* const* l = kTestMap; *l; ++l)
        lines.emplace_back(*l);
    return WriteFile("Device/" + name, lines);
}

void TWindowTest::CreateForm(const QString& appDir, const QString& exePath) {
    Form.reset();
    Form = std::make_unique<ui::TForm1>(Prompts, appDir, exePath);
}

void TWindowTest::LoadMap(const QString& path) {
    Prompts.Files.push_back(path);
    Parts().New1()->trigger();
    ASSERT_TRUE(Form->Session().Loaded());
}

namespace {

// The window is shown and the grid's page is the current tab, as the operator must have them to click it;
// returns the centre of the name cell of view row `row`.
QPoint ShownRow(QTableView* grid, int row) {
    QWidget* window = grid->window();
    if (!window->isVisible())
        window->show();
    for (QWidget* w = grid; w && w != window; w = w->parentWidget())
        if (auto* tabs =
                qobject_cast<QTabWidget*>(w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr);
            tabs && tabs->indexOf(w) >= 0)
            tabs->setCurrentWidget(w);
    return grid->visualRect(grid->model()->index(row, 0)).center();
}

} // namespace

void ClickRow(QTableView* grid, int row) {
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, ShownRow(grid, row));
    QCoreApplication::processEvents();
}

void DoubleClickCurrentRow(QTableView* grid) {
    const QPoint at = ShownRow(grid, grid->currentIndex().row());
    // An item view tells its double-click only after the whole click sequence.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
}

QStringList TWindowTest::LogLines() const {
    return Parts().DEBUG()->toPlainText().split('\n');
}

void WhenModal(QObject* owner, std::function<void(QWidget*)> action) {
    auto* timer = new QTimer(owner);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        timer->stop();
        timer->deleteLater();
        action(modal);
    });
    timer->start();
}

void TypeIntoFileDialog(QWidget* dialog, const QString& path) {
    auto* d = qobject_cast<QFileDialog*>(dialog);
    ASSERT_NE(d, nullptr);
    auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    edit->setText(path);
    static_cast<QDialog*>(d)->accept();
}

} // namespace uitest
