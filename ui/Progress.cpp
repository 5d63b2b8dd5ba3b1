#include "Progress.h"

#include "Text.h"
#include "Title.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <optional>

namespace ui {

namespace {

// Between two reports the events wait at most this long; the waits handle them anyway.
constexpr qint64 kPumpEveryMs = 50;

bool IsInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

QString Count(long long k, long long n) {
    return n > 0 ? QString("%1 of %2").arg(k).arg(n) : QString::number(k);
}

} // namespace

QString DurationText(qint64 milliseconds) {
    const qint64 seconds = milliseconds < 0 ? 0 : milliseconds / 1000;
    const qint64 h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    if (h > 0)
        return QString("%1:%2:%3").arg(h).arg(m, 2, 10, QChar('0')).arg(s, 2, 10, QChar('0'));
    return QString("%1:%2").arg(m).arg(s, 2, 10, QChar('0'));
}

// ---- The dialog
// ---------------------------------------------------------------------------------------------

TProgressForm::TProgressForm(QWidget* parent) : QDialog(parent) {
    setObjectName("ProgressForm");
    setWindowTitle(kTitle);
    // Not modal in Qt's sense: the command's input filter keeps the operator's input from the main window
    // already, and a window that Qt counts as blocked by a modal dialog never gets the window system's close
    // request, which must wait for the command's end and then be carried out.
    setWindowModality(Qt::NonModal);
    // No help button, and the close box stays: it cancels.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto* column = new QVBoxLayout(this);
    const auto label = [this, column](const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(name);
        l->setTextFormat(Qt::PlainText);
        column->addWidget(l);
        return l;
    };
    Command = label("Command");
    QFont bold = Command->font();
    bold.setBold(true);
    Command->setFont(bold);
    Activity = label("Activity");
    Transfer = label("Transfer");
    Bar = new QProgressBar(this);
    Bar->setObjectName("Bar");
    Bar->setMinimumWidth(360);
    column->addWidget(Bar);
    Elapsed = label("Elapsed");
    TimeLeft = label("TimeLeft");
    Closing = label("Closing");

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    CancelButton = new QPushButton("Cancel", this);
    CancelButton->setObjectName("CancelButton");
    CancelButton->setAutoDefault(false);
    buttons->addWidget(CancelButton);
    column->addLayout(buttons);
    connect(CancelButton, &QPushButton::clicked, this, [this] { reject(); });
}

void TProgressForm::reject() {
    // The dialog stays until the command has ended; it only passes the request on.
    if (CancelButton->isEnabled() && OnCancel)
        OnCancel();
}

// ---- The command's progress
// ---------------------------------------------------------------------------------

TCommandProgress::TCommandProgress(QWidget* window) : QObject(window), Window_(window) {
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    Clock = [timer] { return timer->elapsed(); };
    Form_ = new TProgressForm(window);
    Form_->OnCancel = [this] { RequestCancel(); };
}

TCommandProgress::~TCommandProgress() {
    if (Running_)
        qApp->removeEventFilter(this);
}

void TCommandProgress::Begin() {
    Running_ = true;
    Timing_ = false;
    CancelRequested_ = false;
    FileIndex_ = 0;
    Form_->Command->clear();
    Form_->Activity->clear();
    Form_->Transfer->clear();
    Form_->TimeLeft->clear();
    Form_->Elapsed->clear();
    Form_->Closing->clear();
    Form_->Closing->hide();
    Form_->Bar->setRange(0, 0);
    Form_->CancelButton->setEnabled(true);
    qApp->installEventFilter(this);
}

void TCommandProgress::End() {
    if (!Running_)
        return;
    qApp->removeEventFilter(this);
    // The keyboard goes back to the main window when the dialog had it or was about to get it: with no window
    // manager nobody else gives it back.
    const QWidget* active = QApplication::activeWindow();
    const bool giveBack = Form_->isVisible() && (!active || active == Form_);
    Form_->hide();
    if (giveBack && Window_->isVisible())
        Window_->activateWindow();
    Running_ = false;
    Timing_ = false;
    CancelRequested_ = false;
}

void TCommandProgress::Suspend() {
    Form_->hide();
    Timing_ = false;
}

void TCommandProgress::StartTiming() {
    if (!Running_ || Timing_)
        return;
    Timing_ = true;
    Start_ = LastPump_ = Clock();
}

void TCommandProgress::NoteClose() {
    if (!Running_)
        return;
    Form_->Closing->setText("The window closes when the command has ended.");
    Form_->Closing->show();
    Form_->show();
}

void TCommandProgress::RequestCancel() {
    if (!Running_ || CancelRequested_)
        return;
    CancelRequested_ = true;
    Form_->CancelButton->setEnabled(false);
    // A wait in progress ends now; the check after it raises the cancel.
    if (Loop_)
        Loop_->quit();
}

void TCommandProgress::UpdateTimes() {
    Form_->Elapsed->setText("Elapsed time: " + DurationText(Clock() - Start_));
}

void TCommandProgress::ShowWhenDue() {
    if (Form_->isVisible() || Clock() - Start_ < DelayMs)
        return;
    Form_->show();
    // The dialog takes the keyboard, so that Escape reaches it wherever the pointer is (a bare X server
    // gives a window that is not modal in Qt's sense nothing by itself).
    Form_->raise();
    Form_->activateWindow();
}

void TCommandProgress::Check() {
    if (!Running_)
        return;
    if (CancelRequested_)
        throw protocol::ECancelled();
    StartTiming();
    UpdateTimes();
    ShowWhenDue();
}

void TCommandProgress::Report(const protocol::TProgress& p) {
    if (!Running_)
        return;
    StartTiming();
    using TStep = protocol::TProgress::TStep;
    switch (p.Step) {
    case TStep::Command:
        Form_->Command->setText(ToQt(p.Command));
        Form_->Activity->clear();
        Form_->Transfer->clear();
        Form_->TimeLeft->clear();
        Form_->Bar->setRange(0, 0);
        break;
    case TStep::Parameter:
        Form_->Activity->setText(ToQt(p.List) + " parameter " + Count(p.Index, p.Count) + ": " +
                                 ToQt(p.Name));
        Form_->Transfer->clear();
        Form_->TimeLeft->clear();
        if (p.Count > 0) {
            Form_->Bar->setRange(0, p.Count);
            Form_->Bar->setValue(p.Index - 1);
        } else {
            Form_->Bar->setRange(0, 0);
        }
        break;
    case TStep::File: {
        const qint64 now = Clock();
        if (p.Index != FileIndex_ || p.Sent == 0) {
            FileIndex_ = p.Index;
            FileStart_ = now;
        }
        Form_->Activity->setText("File " + Count(p.Index, p.Count) + ": " + ToQt(p.Name));
        Form_->Transfer->setText(
            QString("%1 of %2 bytes, packet %3 of %4").arg(p.Sent).arg(p.Total).arg(p.Packet).arg(p.Packets));
        // The bar counts in packets: a file of up to 2^24 bytes stays within an int either way.
        Form_->Bar->setRange(0, static_cast<int>(p.Packets));
        Form_->Bar->setValue(static_cast<int>(p.Packet));
        // From the rate of this file so far; its padding is too short to count.
        if (p.Sent > 0 && now > FileStart_) {
            const qint64 left = (p.Total - p.Sent) * (now - FileStart_) / p.Sent;
            Form_->TimeLeft->setText("Estimated time left: " + DurationText(left));
        } else {
            Form_->TimeLeft->setText("Estimated time left: ...");
        }
        break;
    }
    }
    UpdateTimes();
    ShowWhenDue();
    // A device that answers at once leaves the waits nothing to wait for; the window must stay alive anyway.
    if (Clock() - LastPump_ >= kPumpEveryMs) {
        LastPump_ = Clock();
        ++Pumping_;
        QCoreApplication::processEvents();
        --Pumping_;
    }
    if (CancelRequested_)
        throw protocol::ECancelled();
}

void TCommandProgress::Sleep(int milliseconds) {
    Wait(-1, milliseconds);
}

void TCommandProgress::WaitInput(int fd, int milliseconds) {
    if (fd >= 0)
        Wait(fd, milliseconds);
}

void TCommandProgress::Wait(int fd, int milliseconds) {
    if (milliseconds <= 0 || CancelRequested_)
        return;
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    std::optional<QSocketNotifier> input;
    if (fd >= 0) {
        input.emplace(fd, QSocketNotifier::Read);
        connect(&*input, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    }
    QEventLoop* outer = Loop_;
    Loop_ = &loop;
    timer.start(milliseconds);
    loop.exec();
    Loop_ = outer;
    LastPump_ = Clock();
}

int TCommandProgress::Depth() const {
    return QThread::currentThread()->loopLevel() + Pumping_;
}

bool TCommandProgress::eventFilter(QObject* watched, QEvent* event) {
    if (!Running_ || !watched->isWidgetType() || static_cast<QWidget*>(watched)->window() != Window_)
        return QObject::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    if (Form_->isVisible()) {
        // The dialog keeps the keyboard while it is up: a click on the main window (which a window manager,
        // or the toolkit on a bare X server, makes the active one) gives it straight back, and a key that
        // reaches the main window meanwhile goes to the dialog, so that Escape still cancels.
        if (type == QEvent::MouseButtonPress || type == QEvent::WindowActivate)
            QTimer::singleShot(0, Form_, [this] {
                if (Running_ && Form_->isVisible() && QApplication::activeWindow() != Form_) {
                    Form_->raise();
                    Form_->activateWindow();
                }
            });
        if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
            QWidget* target = Form_->focusWidget() ? Form_->focusWidget() : Form_;
            const auto* key = static_cast<QKeyEvent*>(event);
            QKeyEvent copy(type, key->key(), key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
                           key->nativeModifiers(), key->text(), key->isAutoRepeat(),
                           static_cast<quint16>(key->count()));
            QCoreApplication::sendEvent(target, &copy);
            return true;
        }
    }
    // The operator's input to the main window waits for no command: it is dropped, as a modal dialog would
    // have it, from the command's first moment on (the dialog itself comes only later).
    if (IsInput(type))
        return true;
    return QObject::eventFilter(watched, event);
}

} // namespace ui
