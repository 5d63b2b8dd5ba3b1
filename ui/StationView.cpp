#include "StationView.h"

#include "Prompts.h"
#include "QueuedCall.h"
#include "Text.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace ui {

namespace {

using production::TRunTotals;

QString SecondsText(double seconds) {
    return QString::number(seconds, 'f', 1) + " s";
}

// "2026-12-26T05:31:02.123Z" shows as "05:31:02 UTC"; another text as it is.
QString ClockOf(const std::string& utc) {
    const QString text = ToQt(utc);
    const qsizetype t = text.indexOf('T');
    if (t < 0 || text.size() < t + 9)
        return text;
    return text.mid(t + 1, 8) + " UTC";
}

QString RateText(double perHour) {
    if (perHour <= 0)
        return "-";
    return QString::number(perHour, 'f', perHour >= 10 ? 0 : 1);
}

} // namespace

// ---- The tile

TJigTile::TJigTile(const QString& port, QWidget* parent) : QFrame(parent) {
    setObjectName("JigTile");
    setFrameShape(QFrame::Box);
    setLineWidth(1);
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    setToolTip(port);

    Port_ = new QLabel(port, this);
    Port_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont bold = Port_->font();
    bold.setBold(true);
    Port_->setFont(bold);
    StateLabel_ = new QLabel(this);
    QFont big = StateLabel_->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.6);
    StateLabel_->setFont(big);
    Unit_ = new QLabel(this);
    Time_ = new QLabel(this);
    Detail_ = new QLabel(this);
    Detail_->setWordWrap(true);
    Bar_ = new QProgressBar(this);
    Bar_->setRange(0, 100);
    Bar_->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{Port_, StateLabel_, Unit_, Time_, Detail_, Bar_})
        w->setFocusPolicy(Qt::NoFocus);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Port_);
    layout->addWidget(StateLabel_);
    layout->addWidget(Unit_);
    layout->addWidget(Bar_);
    layout->addWidget(Detail_);
    layout->addWidget(Time_);
    layout->addStretch(1);
    setMinimumSize(220, 150);
    ShowWaiting();
}

QString TJigTile::PortText() const {
    return Port_->text();
}
QString TJigTile::StateText() const {
    return StateLabel_->text();
}
QString TJigTile::UnitText() const {
    return Unit_->text();
}
QString TJigTile::TimeText() const {
    return Time_->text();
}
QString TJigTile::DetailText() const {
    return Detail_->text();
}
int TJigTile::Progress() const {
    return Bar_->isHidden() ? -1 : Bar_->value();
}

void TJigTile::SetState(TState state, const QString& text) {
    State_ = state;
    StateLabel_->setText(text);
    // Green and red are what the operator sees from a distance; the text says the same for everyone else.
    QPalette palette = QApplication::palette(this);
    QColor background, foreground;
    switch (state) {
    case TState::Ok:
        background = QColor(0x2e, 0x7d, 0x32);
        foreground = Qt::white;
        break;
    case TState::Failed:
        background = QColor(0xc6, 0x28, 0x28);
        foreground = Qt::white;
        break;
    case TState::Cancelled:
        background = QColor(0xf9, 0xa8, 0x25);
        foreground = Qt::black;
        break;
    case TState::Ended:
        background = palette.color(QPalette::Disabled, QPalette::Window);
        foreground = palette.color(QPalette::Disabled, QPalette::WindowText);
        break;
    default:
        break;
    }
    if (background.isValid()) {
        palette.setColor(QPalette::Window, background);
        palette.setColor(QPalette::WindowText, foreground);
    }
    setPalette(palette);
}

void TJigTile::ShowWaiting() {
    SetState(TState::Waiting, tr("waiting for a unit"));
    Bar_->hide();
    // What the last unit was stays in view, marked as the last one, so it is not taken for the next.
    Unit_->clear();
    Time_->clear();
    Detail_->setText(Last_);
}

void TJigTile::ShowDetected(const QString& unit, const QString& identity, bool scanWanted) {
    SetState(TState::Detected, scanWanted && unit.isEmpty() ? tr("scan the unit") : tr("unit detected"));
    Unit_->setText(unit);
    Time_->clear();
    // A jig that goes on at once names no identity: the last unit stays in view until the next is named.
    Detail_->setText(identity.isEmpty() ? Last_ : identity);
    Bar_->hide();
}

void TJigTile::ShowUnitName(const QString& unit) {
    Unit_->setText(unit);
    if (State_ == TState::Detected)
        StateLabel_->setText(tr("unit detected"));
}

void TJigTile::ShowStep(const production::TUnitStep& step) {
    QString text = ToQt(step.Step);
    if (step.Attempt > 1)
        text += " " + tr("(attempt %1)").arg(step.Attempt);
    SetState(TState::Programming, tr("programming"));
    Detail_->setText(text);
    // The time is a finished unit's; this one has none yet (at once, no waiting between them cleared it).
    Time_->clear();
    if (!step.Unit.empty())
        Unit_->setText(ToQt(step.Unit));
    if (step.Total > 0) {
        const long done = std::clamp(step.Done, 0L, step.Total);
        Bar_->setValue(static_cast<int>(done * 100 / step.Total));
    } else {
        Bar_->setValue(0);
    }
    Bar_->show();
}

void TJigTile::ShowDone(const production::TUnitDone& done) {
    const QString result = production::ResultText(done.Result);
    const TState state = done.Result == production::TUnitResult::Ok       ? TState::Ok
                         : done.Result == production::TUnitResult::Failed ? TState::Failed
                                                                          : TState::Cancelled;
    SetState(state, result);
    Unit_->setText(ToQt(done.Unit));
    Detail_->setText(ToQt(done.FirstFailure));
    QString time = SecondsText(done.Seconds);
    if (!done.Time.empty())
        time += ", " + ClockOf(done.Time);
    Time_->setText(time);
    Bar_->hide();
    Last_ = tr("last: %1 %2 in %3").arg(ToQt(done.Unit), result, SecondsText(done.Seconds));
}

void TJigTile::ShowGone() {
    // The last unit's name, result line and time stay until the next unit comes.
    SetState(TState::Gone, tr("unit gone"));
    Bar_->hide();
}

void TJigTile::ShowEnded(const QString& reason) {
    SetState(TState::Ended, tr("no more units"));
    Detail_->setText(reason);
    Bar_->hide();
}

// ---- The observer: every event is copied and handled on the window's thread

class TStationView::TObserver : public production::TRunObserver {
public:
    explicit TObserver(TStationView* view) : View_(view) {}

    void UnitWaiting(const production::TUnitWaiting& e) override {
        Post([e](TStationView* v) { v->OnWaiting(e); });
    }
    void UnitDetected(const production::TUnitDetected& e) override {
        Post([e](TStationView* v) { v->OnDetected(e); });
    }
    void UnitStep(const production::TUnitStep& e) override {
        Post([e](TStationView* v) { v->OnStep(e); });
    }
    void UnitDone(const production::TUnitDone& e) override {
        Post([e](TStationView* v) { v->OnDone(e); });
    }
    void UnitGone(const production::TUnitGone& e) override {
        Post([e](TStationView* v) { v->OnGone(e); });
    }
    void JigEnded(const production::TJigEnded& e) override {
        Post([e](TStationView* v) { v->OnJigEnded(e); });
    }
    void Note(std::size_t jig, const std::string& text) override {
        Post([jig, text](TStationView* v) { v->OnNote(jig, text); });
    }
    void RunStarted(const production::TRunTotals& totals) override {
        Post([totals](TStationView* v) { v->ShowTotals(totals); });
    }
    void RunEnded(const production::TRunEnded& e) override {
        Post([e](TStationView* v) { v->OnRunEnded(e); });
    }

private:
    // Queued to the view's thread; a call still queued when the view goes is dropped with it (the run has
    // ended by then: the view waits for it first).
    template <class F>
    void Post(F call) {
        TStationView* view = View_;
        QueueCall(view, [view, call] { call(view); });
    }

    TStationView* View_;
};

// ---- The view

TStationView::TStationView(std::unique_ptr<production::TStationRun> run, TPrompts& prompts, QWidget* parent)
    : QDialog(parent), Observer_(std::make_unique<TObserver>(this)), Run_(std::move(run)), Prompts_(prompts) {
    setWindowTitle(tr("Production Run"));
    setModal(true);
    Jigs_ = Run_->Jigs();

    auto* layout = new QVBoxLayout(this);

    auto* scanRow = new QHBoxLayout;
    auto* scanLabel = new QLabel(tr("&Scan"), this);
    Scan_ = new QLineEdit(this);
    Scan_->setObjectName("Scan");
    Scan_->setPlaceholderText(tr("scan the next unit"));
    scanLabel->setBuddy(Scan_);
    ScanAnswer_ = new QLabel(this);
    scanRow->addWidget(scanLabel);
    scanRow->addWidget(Scan_, 2);
    scanRow->addWidget(ScanAnswer_, 3);
    layout->addLayout(scanRow);
    const bool scanning = Run_->AsksUnitNames();
    scanLabel->setVisible(scanning);
    Scan_->setVisible(scanning);
    ScanAnswer_->setVisible(scanning);
    connect(Scan_, &QLineEdit::returnPressed, this, &TStationView::ScanEntered);

    auto* grid = new QGridLayout;
    const int columns =
        std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(Jigs_.size())))));
    for (std::size_t k = 0; k < Jigs_.size(); ++k) {
        auto* tile = new TJigTile(PathToQt(Jigs_[k]), this);
        tile->installEventFilter(this);
        grid->addWidget(tile, static_cast<int>(k) / columns, static_cast<int>(k) % columns);
        Tiles_.push_back(tile);
    }
    layout->addLayout(grid, 1);

    Totals_ = new QLabel(this);
    QFont bold = Totals_->font();
    bold.setBold(true);
    Totals_->setFont(bold);
    Report_ = new QLabel(tr("Report: %1").arg(PathToQt(Run_->ReportPath())), this);
    Report_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Status_ = new QLabel(tr("Ready"), this);
    Log_ = new QPlainTextEdit(this);
    Log_->setReadOnly(true);
    Log_->setFocusPolicy(Qt::NoFocus);
    Log_->setMaximumBlockCount(10000);
    Log_->setFixedHeight(Log_->fontMetrics().lineSpacing() * 6 + 12);
    layout->addWidget(Totals_);
    layout->addWidget(Report_);
    layout->addWidget(Status_);
    layout->addWidget(Log_);

    auto* buttons = new QHBoxLayout;
    Stop_ = new QPushButton(tr("Stop"), this);
    // No default button: the Enter that ends a scan must never press Stop.
    Stop_->setAutoDefault(false);
    Stop_->setDefault(false);
    Stop_->installEventFilter(this);
    connect(Stop_, &QPushButton::clicked, this, &TStationView::StopClicked);
    buttons->addStretch(1);
    buttons->addWidget(Stop_);
    layout->addLayout(buttons);

    // Tab goes from the Scan field through the tiles to Stop.
    QWidget* previous = scanning ? static_cast<QWidget*>(Scan_) : nullptr;
    for (TJigTile* tile : Tiles_) {
        if (previous)
            setTabOrder(previous, tile);
        previous = tile;
    }
    if (previous)
        setTabOrder(previous, Stop_);

    ShowTotals(Run_->Totals());
    resize(900, 600);
}

TStationView::~TStationView() {
    // The run's threads post to this view: they end before it goes.
    if (Run_ && Running_)
        Run_->Stop();
    Run_.reset();
}

void TStationView::Start() {
    if (Started_)
        return;
    Started_ = true;
    Running_ = true;
    Status_->setText(tr("Running"));
    Run_->Start(*Observer_);
}

QString TStationView::TotalsText() const {
    return Totals_->text();
}
QString TStationView::ReportText() const {
    return Report_->text();
}
QString TStationView::ScanAnswerText() const {
    return ScanAnswer_->text();
}
QString TStationView::StatusText() const {
    return Status_->text();
}
QStringList TStationView::LogLines() const {
    return Log_->toPlainText().split('\n', Qt::SkipEmptyParts);
}

void TStationView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (Scan_->isVisibleTo(this))
        Scan_->setFocus(Qt::OtherFocusReason);
    else if (!Tiles_.empty())
        Tiles_.front()->setFocus(Qt::OtherFocusReason);
}

bool TStationView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && Scan_->isVisibleTo(this)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        const bool chord =
            (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;
        const bool printable = !chord && !text.isEmpty() && text.at(0).isPrint();
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Space on Stop presses it; any other character typed on a tile or on Stop belongs to a scan.
        const bool stopKey = watched == Stop_ && key->key() == Qt::Key_Space;
        if ((printable || enter) && !stopKey) {
            Scan_->setFocus(Qt::OtherFocusReason);
            QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->nativeScanCode(),
                           key->nativeVirtualKey(), key->nativeModifiers(), text, key->isAutoRepeat(),
                           static_cast<quint16>(key->count()));
            QCoreApplication::sendEvent(Scan_, &copy);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TStationView::ScanEntered() {
    const QString text = Scan_->text().trimmed();
    Scan_->clear();
    if (text.isEmpty())
        return;
    if (!Running_ || Stopping_) {
        ScanAnswer_->setStyleSheet("color: #c62828;");
        ScanAnswer_->setText(tr("Not taken \"%1\": the run has ended").arg(text));
        return;
    }
    const production::TScanAnswer answer = Run_->GiveUnitName(text.toUtf8().toStdString());
    if (answer.Taken && answer.Jig < Tiles_.size()) {
        ScanAnswer_->setStyleSheet(QString());
        ScanAnswer_->setText(tr("%1 \u2192 %2").arg(text, Tiles_[answer.Jig]->PortText()));
        Tiles_[answer.Jig]->ShowUnitName(text);
        ForgetUnitElsewhere(answer.Jig, text);
    } else {
        ScanAnswer_->setStyleSheet("color: #c62828;");
        ScanAnswer_->setText(tr("Refused \"%1\": %2").arg(text, ToQt(answer.Problem)));
    }
}

bool TStationView::AskStop() {
    if (Asking_)
        return false;
    Asking_ = true;
    const bool yes = Prompts_.AskYesNo(tr("TEQ Vantrel"),
                                       tr("Stop the production run?\nEach jig ends the unit it has at its "
                                          "next wait and takes no more."),
                                       this);
    Asking_ = false;
    if (Scan_->isVisibleTo(this))
        Scan_->setFocus(Qt::OtherFocusReason);
    if (!yes)
        return false;
    if (Running_ && !Stopping_) {
        Stopping_ = true;
        Run_->Stop();
        Status_->setText(tr("Stopping: each jig ends its unit at its next wait"));
        Stop_->setText(tr("Stopping..."));
        Stop_->setEnabled(false);
    }
    return true;
}

void TStationView::StopClicked() {
    if (!Running_) {
        accept();
        return;
    }
    AskStop();
    if (!Running_ && CloseWhenEnded_)
        QDialog::reject();
}

void TStationView::reject() {
    if (!Running_) {
        if (!Asking_)
            QDialog::reject();
        return;
    }
    if (Stopping_) {
        CloseWhenEnded_ = true;
        return;
    }
    if (!AskStop())
        return;
    if (Running_)
        CloseWhenEnded_ = true;
    else
        QDialog::reject(); // the run ended while the question was up
}

void TStationView::ShowTotals(const TRunTotals& totals) {
    QString text = tr("Programmed: %1    Failed: %2    Left: %3    Units per hour: %4")
                       .arg(totals.Programmed)
                       .arg(totals.Failed)
                       .arg(totals.Left())
                       .arg(RateText(totals.UnitsPerHour()));
    if (totals.Skipped > 0)
        text += tr("    Skipped (ok before): %1").arg(totals.Skipped);
    Totals_->setText(text);
}

void TStationView::AddLog(const QString& line) {
    Log_->appendPlainText(line);
}

void TStationView::OnWaiting(const production::TUnitWaiting& e) {
    if (e.Jig < Tiles_.size())
        Tiles_[e.Jig]->ShowWaiting();
}

void TStationView::OnDetected(const production::TUnitDetected& e) {
    if (e.Jig < Tiles_.size())
        Tiles_[e.Jig]->ShowDetected(ToQt(e.Unit), ToQt(e.Identity), Scan_->isVisibleTo(this));
}

void TStationView::OnStep(const production::TUnitStep& e) {
    if (e.Jig >= Tiles_.size())
        return;
    Tiles_[e.Jig]->ShowStep(e);
    ForgetUnitElsewhere(e.Jig, ToQt(e.Unit));
}

void TStationView::ForgetUnitElsewhere(std::size_t jig, const QString& unit) {
    // A unit is on one jig: a tile still waiting with its name (the name went to another jig) lets it go.
    if (unit.isEmpty())
        return;
    for (std::size_t k = 0; k < Tiles_.size(); ++k)
        if (k != jig && Tiles_[k]->State() == TJigTile::TState::Detected && Tiles_[k]->UnitText() == unit)
            Tiles_[k]->ShowUnitName({});
}

void TStationView::OnDone(const production::TUnitDone& e) {
    if (e.Jig >= Tiles_.size())
        return;
    Tiles_[e.Jig]->ShowDone(e);
    ShowTotals(e.Totals);
    AddLog(tr("unit %1 on %2: %3 in %4")
               .arg(ToQt(e.Unit), Tiles_[e.Jig]->PortText(), production::ResultText(e.Result),
                    SecondsText(e.Seconds)));
    if (!e.FirstFailure.empty())
        AddLog("  " + ToQt(e.FirstFailure));
}

void TStationView::OnGone(const production::TUnitGone& e) {
    if (e.Jig < Tiles_.size())
        Tiles_[e.Jig]->ShowGone();
}

void TStationView::OnJigEnded(const production::TJigEnded& e) {
    if (e.Jig >= Tiles_.size())
        return;
    // A jig that simply has no more to do keeps its last unit's colour in view.
    const TJigTile::TState state = Tiles_[e.Jig]->State();
    const bool result = state == TJigTile::TState::Ok || state == TJigTile::TState::Failed ||
                        state == TJigTile::TState::Cancelled;
    if (!e.Reason.empty() || !result)
        Tiles_[e.Jig]->ShowEnded(ToQt(e.Reason));
    if (!e.Reason.empty())
        AddLog(Tiles_[e.Jig]->PortText() + ": " + ToQt(e.Reason));
}

void TStationView::OnNote(std::size_t jig, const std::string& text) {
    AddLog(jig < Tiles_.size() ? Tiles_[jig]->PortText() + ": " + ToQt(text) : ToQt(text));
}

void TStationView::OnRunEnded(const production::TRunEnded& e) {
    Running_ = false;
    ShowTotals(e.Totals);
    QString status = e.Stopped ? tr("Stopped by the operator") : tr("The run has ended");
    if (!e.Problem.empty())
        status = tr("The run has ended: %1").arg(ToQt(e.Problem));
    Status_->setText(status);
    AddLog(status + ": " + Totals_->text().simplified());
    Stop_->setText(tr("Close"));
    Stop_->setEnabled(true);
    if (CloseWhenEnded_ && !Asking_)
        QDialog::reject();
}

} // namespace ui
