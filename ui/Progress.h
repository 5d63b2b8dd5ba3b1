#pragma once
// The progress of a device command in the window: a modal dialog that appears once the command has run for
// about half a second, says what it is doing and offers "Cancel"; and the waits of the exchange, which handle
// the window's events while they wait, so that the window repaints and the log shows each line as it comes.
//
// Everything runs on the window's one thread. While a command runs, TCommandProgress also keeps the
// operator's input away from the main window (it reaches the dialog and the command's own prompts only), and
// tells the window's Guard whether a call comes from the events handled inside the command.

#include "protocol/Protocol.h"

#include <QDialog>
#include <QObject>
#include <QString>
#include <functional>

class QEventLoop;
class QLabel;
class QProgressBar;
class QPushButton;

namespace ui {

// How long a command runs before its progress dialog appears, in milliseconds.
inline constexpr int kProgressDelayMs = 500;

// The dialog, caption "TEQ Vantrel". "Cancel", Escape and the close box all ask to cancel; the dialog then
// stays up, its button disabled, until the command has ended.
class TProgressForm : public QDialog {
    Q_OBJECT
public:
    explicit TProgressForm(QWidget* parent = nullptr);

    QLabel* Command;  // the command's text, "Uploading FILES ..."
    QLabel* Activity; // "EEPROM parameter 3 of 12: Volume", "File 1 of 2: hello.wav"
    QLabel* Transfer; // "1024 of 8192 bytes, packet 16 of 129"; empty but for a file
    QProgressBar* Bar;
    QLabel* Elapsed;  // "Elapsed time: 0:03"
    QLabel* TimeLeft; // "Estimated time left: 0:05"; empty but for a file
    QLabel* Closing;  // after a close asked for while the command runs: that the window closes at its end
    QPushButton* CancelButton;

    // Called once per press of Cancel (Escape, the close box).
    std::function<void()> OnCancel;

    // Passes the request on; the dialog stays.
    void reject() override;
};

class TCommandProgress : public QObject {
    Q_OBJECT
public:
    // Monotonic milliseconds; tests put a virtual clock in its place.
    using TClock = std::function<qint64()>;

    // `window` is the main window whose input is held back while a command runs; the dialog is its child.
    explicit TCommandProgress(QWidget* window);
    ~TCommandProgress() override;

    // A command starts: its input filter goes up; nothing is shown yet, and its time does not run until its
    // first report or wait. End: the dialog closes, a cancel not yet acted on is dropped.
    void Begin();
    void End();
    bool Running() const { return Running_; }

    // The protocol's report (TExchange::Progress): updates the dialog, handles pending events now and then,
    // and raises ECancelled once the operator has cancelled.
    void Report(const protocol::TProgress& progress);
    // Before and after every wait: raises ECancelled once the operator has cancelled; shows the dialog when
    // the command has run for DelayMs; updates the times.
    void Check();
    // The command shows a prompt of its own: the dialog goes away, and the command's time starts again at its
    // next report or wait.
    void Suspend();

    // Waits `milliseconds` while the window handles its events. Cancel ends the wait at once.
    void Sleep(int milliseconds);
    // The same, ending as soon as the descriptor `fd` has input; a negative `fd` waits for nothing.
    void WaitInput(int fd, int milliseconds);

    // The window was asked to close while the command runs: the dialog shows now, saying that the window
    // closes when the command has ended.
    void NoteClose();
    // What Cancel does: the next report or wait raises ECancelled.
    void RequestCancel();
    bool CancelRequested() const { return CancelRequested_; }

    // How deep the thread is in event handling: nested event loops and the event handling of reports. A
    // handler reached at a depth greater than that of the running command's start comes from events handled
    // inside the command.
    int Depth() const;

    TProgressForm* Form() const { return Form_; }
    int DelayMs = kProgressDelayMs;
    TClock Clock;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Wait(int fd, int milliseconds);
    void StartTiming();
    void UpdateTimes();
    void ShowWhenDue();

    QWidget* Window_;
    TProgressForm* Form_;
    bool Running_ = false;
    bool Timing_ = false;
    bool CancelRequested_ = false;
    int Pumping_ = 0;
    qint64 Start_ = 0;
    qint64 LastPump_ = 0;
    // The file whose bytes are being sent: its report index and when its data began.
    int FileIndex_ = 0;
    qint64 FileStart_ = 0;
    QEventLoop* Loop_ = nullptr;
};

// "m:ss" for a time in milliseconds ("h:mm:ss" from one hour on).
QString DurationText(qint64 milliseconds);

} // namespace ui
