#pragma once
// The station view: a production run on screen. One tile per jig (its port, what it does now, the unit's
// name and time; green when the unit is ok, red with the first failure line when it failed), the run's
// totals and its report, a "Scan" field that names the next unit from a barcode scanner, and "Stop".
//
// The view is a modal dialog over the main window, so the window's menus and pages are out of reach while
// the run lasts. It does no protocol work: it observes a production::TStationRun, whose events come from the
// run's threads and are handed to the window's thread. Stop, Escape and closing the view ask first; then
// each jig ends its unit at its next wait, and the view stays until the run has ended. Keys never get lost:
// whatever is typed while a tile or Stop has the focus goes to the Scan field, as a scanner's keys must.

#include "production/StationRun.h"

#include <QDialog>
#include <QFrame>
#include <QString>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace ui {

class TPrompts;

// One jig's tile. It takes the keyboard focus (Tab reaches it) but has no key of its own.
class TJigTile : public QFrame {
    Q_OBJECT
public:
    enum class TState { Waiting, Detected, Programming, Ok, Failed, Cancelled, Gone, Ended };

    TJigTile(const QString& port, QWidget* parent = nullptr);

    TState State() const { return State_; }
    QString PortText() const;
    QString StateText() const;
    QString UnitText() const;
    QString TimeText() const;
    // The line under the unit: its identity when detected, the step while programming, the first failure
    // line when it failed, why the jig takes no more units.
    QString DetailText() const;
    // The progress bar's value in percent; -1 when it is hidden.
    int Progress() const;

    void ShowWaiting();
    void ShowDetected(const QString& unit, const QString& identity, bool scanWanted);
    void ShowUnitName(const QString& unit);
    void ShowStep(const production::TUnitStep& step);
    void ShowDone(const production::TUnitDone& done);
    void ShowGone();
    void ShowEnded(const QString& reason);

private:
    void SetState(TState state, const QString& text);

    TState State_ = TState::Waiting;
    QString Last_; // the last unit's name, result and time
    QLabel* Port_;
    QLabel* StateLabel_;
    QLabel* Unit_;
    QLabel* Time_;
    QLabel* Detail_;
    QProgressBar* Bar_;
};

class TStationView : public QDialog {
    Q_OBJECT
public:
    // Takes the run (not started yet); `prompts` asks before Stop.
    TStationView(std::unique_ptr<production::TStationRun> run, TPrompts& prompts, QWidget* parent = nullptr);
    // Stops the run and waits for its jigs to end.
    ~TStationView() override;

    // Starts the run; its events show from then on.
    void Start();
    bool Running() const { return Running_; }
    // Stop was answered Yes: the jigs end their units.
    bool Stopping() const { return Stopping_; }

    // The parts, for the window's tests.
    std::size_t TileCount() const { return Tiles_.size(); }
    TJigTile* Tile(std::size_t jig) const { return Tiles_.at(jig); }
    QLineEdit* ScanField() const { return Scan_; }
    QPushButton* StopButton() const { return Stop_; }
    QString TotalsText() const;
    QString ReportText() const;
    QString ScanAnswerText() const;
    QString StatusText() const;
    QStringList LogLines() const;

    // Escape and the window's close button: as Stop while the run lasts.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class TObserver;

    void StopClicked();
    // Asks; true when the operator wants the run stopped (and it now stops).
    bool AskStop();
    void ScanEntered();
    void ShowTotals(const production::TRunTotals& totals);
    void AddLog(const QString& line);

    void OnWaiting(const production::TUnitWaiting& e);
    void OnDetected(const production::TUnitDetected& e);
    void OnStep(const production::TUnitStep& e);
    void OnDone(const production::TUnitDone& e);
    void OnGone(const production::TUnitGone& e);
    void OnJigEnded(const production::TJigEnded& e);
    void OnNote(std::size_t jig, const std::string& text);
    void OnRunEnded(const production::TRunEnded& e);

    // The observer outlives the run that calls it.
    std::unique_ptr<TObserver> Observer_;
    std::unique_ptr<production::TStationRun> Run_;
    TPrompts& Prompts_;
    std::vector<std::string> Jigs_;
    bool Started_ = false;
    bool Running_ = false;
    bool Stopping_ = false;
    bool CloseWhenEnded_ = false;
    bool Asking_ = false;

    std::vector<TJigTile*> Tiles_;
    QLineEdit* Scan_ = nullptr;
    QLabel* ScanAnswer_ = nullptr;
    QLabel* Totals_ = nullptr;
    QLabel* Report_ = nullptr;
    QLabel* Status_ = nullptr;
    QPlainTextEdit* Log_ = nullptr;
    void ForgetUnitElsewhere(std::size_t jig, const QString& unit);
    QPushButton* Stop_ = nullptr;
};

} // namespace ui
