#pragma once
// Every question the window asks the operator goes through one TPrompts object: file choosers, message boxes
// and the small modal dialogs. TQtPrompts shows the real dialogs; tests put a scripted TPrompts in its place.

#include <QString>
#include <optional>

class QFileDialog;
class QWidget;

namespace serial {
class TCustomComPort;
struct TTraceChoice;
} // namespace serial

namespace ui {

class TCompareView;
class TForm2;
class TForm3;
class TPreferencesForm;

class TPrompts {
public:
    virtual ~TPrompts() = default;

    // Shows one of the window's file dialogs modally, as configured by the window; the chosen full path, or
    // nullopt when the operator cancelled.
    virtual std::optional<QString> RunFileDialog(QFileDialog& dialog) = 0;
    // A modal error box (critical icon, one "OK" button).
    virtual void ShowError(const QString& caption, const QString& text) = 0;
    // A modal information box (information icon, one "OK" button).
    virtual void ShowInfo(const QString& caption, const QString& text) = 0;
    // A modal question box (warning icon, "Yes" and "No", No the default and the answer of Escape); true for
    // Yes. By default No: a scripted prompts object that does not answer it declines.
    virtual bool AskYesNo(const QString& caption, const QString& text);
    // Shows the prepared value editor modally; true when it ended with OK.
    virtual bool RunValueEditor(TForm2& form) = 0;
    // Shows the prepared clock dialog modally; true when it ended with "Set".
    virtual bool RunClock(TForm3& form) = 0;
    // Shows the prepared Preferences dialog modally; true when it ended with OK.
    virtual bool RunPreferences(TPreferencesForm& form);
    // A modal question box with "Yes" and "No" ("No" the default, as Escape answers); true for "Yes". By
    // default the real box over `parent`.
    virtual bool AskYesNo(const QString& caption, const QString& text, QWidget* parent);
    // Shows the prepared compare view modally; its result (TCompareView::kApplied when its apply button
    // ended it).
    virtual int RunCompare(TCompareView& view);
    // The port setup dialog on `port`; true when OK applied the settings.
    virtual bool RunPortSetup(serial::TCustomComPort& port, QWidget* parent) = 0;
    // The port setup dialog with the run's traffic trace choice; on OK `trace` holds the operator's choice.
    // By default the plain setup, which leaves `trace` as it is.
    virtual bool RunPortAndTraceSetup(serial::TCustomComPort& port, serial::TTraceChoice& trace,
                                      QWidget* parent) {
        (void)trace;
        return RunPortSetup(port, parent);
    }
};

class TQtPrompts : public TPrompts {
public:
    // `parent` is the window the boxes are centred over; it may be set after construction.
    explicit TQtPrompts(QWidget* parent = nullptr) : Parent(parent) {}

    std::optional<QString> RunFileDialog(QFileDialog& dialog) override;
    void ShowError(const QString& caption, const QString& text) override;
    void ShowInfo(const QString& caption, const QString& text) override;
    bool AskYesNo(const QString& caption, const QString& text) override;
    bool RunValueEditor(TForm2& form) override;
    bool RunClock(TForm3& form) override;
    bool RunPortSetup(serial::TCustomComPort& port, QWidget* parent) override;
    bool RunPortAndTraceSetup(serial::TCustomComPort& port, serial::TTraceChoice& trace,
                              QWidget* parent) override;

    QWidget* Parent;
};

} // namespace ui
