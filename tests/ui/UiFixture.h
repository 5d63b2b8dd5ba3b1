#pragma once
// Shared pieces of the window tests: a scripted prompts object, a window over a temporary program folder, and
// the small map every test writes for itself.

#include "WindowParts.h"
#include "ui/Prompts.h"
#include "ui/mForm.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTableView;

namespace uitest {

// Answers every question of the window from a script and records what was asked.
class TScriptPrompts : public ui::TPrompts {
public:
    struct TBox {
        QString Caption, Text;
    };
    // Answers of the file dialogs, in order (nullopt: cancel).
    std::deque<std::optional<QString>> Files;
    // Title of every file dialog shown, in order.
    QStringList FileDialogs;
    std::vector<TBox> Errors, Infos;
    std::function<bool(ui::TForm2&)> ValueEditor;
    int ValueEditorShown = 0;
    std::function<bool(ui::TForm3&)> Clock;
    int ClockShown = 0;
    std::function<bool(serial::TCustomComPort&)> PortSetup;
    std::function<bool(ui::TPreferencesForm&)> Preferences;
    // Answers of the station's yes/no questions (asked over a parent), in order (none left: "No").
    std::deque<bool> Answers;
    // Answers of "Save changes to ...?", in order; with none left, Discard (the set is dropped as before the
    // question existed). Every question asked, in order, as "caption: text".
    std::deque<ui::TSaveAnswer> SaveAnswers;
    // Answers of the yes-or-no questions, in order; with none left, No.
    std::deque<bool> YesNoAnswers;
    QStringList Questions;

    std::optional<QString> RunFileDialog(QFileDialog& dialog) override;
    void ShowError(const QString& caption, const QString& text) override {
        Errors.push_back({caption, text});
    }
    void ShowInfo(const QString& caption, const QString& text) override { Infos.push_back({caption, text}); }
    ui::TSaveAnswer AskSaveChanges(const QString& caption, const QString& text) override;
    bool AskYesNo(const QString& caption, const QString& text) override;
    bool RunValueEditor(ui::TForm2& form) override;
    bool RunClock(ui::TForm3& form) override;
    bool RunPortSetup(serial::TCustomComPort& port, QWidget* parent) override;
    bool RunPreferences(ui::TPreferencesForm& form) override;
    bool AskYesNo(const QString& caption, const QString& text, QWidget* parent) override;
};

// The map of the window tests: plain and table parameters on both pages, tables that are missing or
// unterminated, and user files of several types.
extern const char* const kTestMap[];

// The version text of this build, as the test executable carries it.
std::string BuildVersionText();

class TWindowTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The program folder (ends in '/'), with Device/ and Binimg/.
    QString AppDir() const { return Dir.path() + "/"; }
    // Writes `lines` joined by CR LF to `relative` below the program folder; returns the full path.
    QString WriteFile(const QString& relative, const std::vector<std::string>& lines);
    QString WriteTestMap(const QString& name = "test.map");
    // Creates the window (again) with the scripted prompts.
    void CreateForm(const QString& appDir, const QString& exePath = {});
    // Runs New with the given map (answers the map dialog).
    void LoadMap(const QString& path);
    QStringList LogLines() const;

    QTemporaryDir Dir;
    TScriptPrompts Prompts;
    std::unique_ptr<ui::TForm1> Form;
    // The window's parts by their object names.
    TWindowParts Parts() const { return TWindowParts(*Form); }
};

// The operator's double-click on the current row of a page's grid (on its name cell, so that the value
// cell's editor does not take the click): the window is shown and the grid's page made the current tab
// first, as the operator must have them to double-click, and what the double-click queued has run on
// return.
void DoubleClickCurrentRow(QTableView* grid);
// The operator's click on view row `row` of a page's grid (its name cell), with the window shown and the
// grid's page the current tab.
void ClickRow(QTableView* grid, int row);
// Runs `action` on the next modal widget as soon as it is shown (polled from the event loop; no time limit
// is asserted). The timer is parented to `owner`.
void WhenModal(QObject* owner, std::function<void(QWidget*)> action);
// Types `path` into a shown file dialog's name field, as the operator does, and accepts it.
void TypeIntoFileDialog(QWidget* dialog, const QString& path);

} // namespace uitest
