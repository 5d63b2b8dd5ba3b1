#pragma once
// The window as the program runs it, for the real-input tests: the real dialogs (TQtPrompts), a program
// folder of its own holding the Vantrel X2 sample, and the simulated device on a pseudo-terminal.

#include "WindowParts.h"
#include "XOperator.h"
#include "devsim/SimDevice.h"
#include "ui/Prompts.h"
#include "ui/mForm.h"

#include <QColor>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace uitest {

// A pop-up menu is shown, mapped and exposed on the X server, and what the server sent so far is handled:
// keys typed now reach it (on a loaded machine the widget exists a while before the server has mapped it).
// False after `ms`.
bool PopupReady(TOperator& op, int ms = 60000);
// The share of a widget's pixels on the X server's screen that have exactly `colour` (0 when the screen
// cannot be read).
double ShareOnScreen(QWidget* widget, const QColor& colour);

class TRealWindow : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString AppDir() const { return Dir.path() + "/"; }
    // A file of `bytes` below the program folder; its full path.
    QString WriteBytes(const QString& relative, const std::string& bytes);
    // A playable 8 kHz 8-bit mono WAV file of `samples` samples.
    QString WriteWave(const QString& relative, std::size_t samples = 800);
    // The page grid of a tab (0 EEPROM, 1 FLASH, 2 USER FILES).
    QTableView* Grid(int tab) const;

    // Real input: click the tab, and answer the dialog that is up.
    void ShowTab(TOperator& op, int tab);
    // Waits for a modal widget (of class `T` when given); nullptr after the wait.
    QWidget* WaitModal(TOperator& op, const char* className = nullptr);
    bool WaitNoModal(TOperator& op);
    // "enter", "escape", or "click" (on the button with `button`'s text, default the default button).
    void Answer(TOperator& op, QWidget* dialog, const std::string& how, const QString& button = {});
    // The current row's value editor is open and has the focus.
    bool EditorReady(TOperator& op, QTableView* grid);
    QStringList LogLines() const;

    QTemporaryDir Dir;
    QString Map, Image;
    ui::TQtPrompts Prompts;
    std::unique_ptr<devsim::TSimDevice> Sim;
    std::unique_ptr<ui::TForm1> Form;
    // The window's parts by their object names.
    TWindowParts Parts() const { return TWindowParts(*Form); }
};

} // namespace uitest
