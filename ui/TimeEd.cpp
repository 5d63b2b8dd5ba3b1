#include "TimeEd.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>

namespace ui {

namespace {

// The date and time pickers as they are typed into:
// - Tab and Shift+Tab go on to the next control and back, as in every dialog, instead of walking the picker's
//   own parts (day, month and year; hour and minute); the typed separators and Ctrl with the arrow keys still
//   do that;
// - a part that is full moves on to the next by itself, so a separator typed right after it is taken as
//   the one already passed: "05/03/09" is 5 March 2009, as is "050309".
template <class TPicker>
class TTypedPicker : public TPicker {
public:
    explicit TTypedPicker(QWidget* parent) : TPicker(parent) {}

protected:
    bool event(QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return TPicker::event(event);
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            MovedOn_ = false;
            QAbstractSpinBox::focusNextPrevChild(key->key() == Qt::Key_Tab &&
                                                 !(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
        const QString text = key->text();
        const bool digit = text.size() == 1 && text[0].isDigit();
        const bool separator = text.size() == 1 && text[0].isPrint() && !text[0].isLetterOrNumber();
        if (separator && MovedOn_) {
            MovedOn_ = false;
            return true;
        }
        const int section = this->currentSectionIndex();
        const bool handled = TPicker::event(event);
        MovedOn_ = digit && this->currentSectionIndex() != section;
        return handled;
    }
    void focusInEvent(QFocusEvent* event) override {
        MovedOn_ = false;
        TPicker::focusInEvent(event);
    }

private:
    // The last key was a digit that filled its part and moved on to the next.
    bool MovedOn_ = false;
};

} // namespace

TForm3::TForm3(QWidget* parent) : QDialog(parent) {
    setWindowTitle("System time");
    setModal(true);

    auto* grid = new QGridLayout(this);
    Label1 = new QLabel("&Date:", this);
    Label2 = new QLabel("&Time:", this);
    DateTimePicker1 = new TTypedPicker<QDateEdit>(this);
    DateTimePicker1->setObjectName("DateTimePicker1");
    DateTimePicker1->setDisplayFormat("dd/MM/yy");
    DateTimePicker1->setCalendarPopup(true);
    // "yy" alone would read as 1900-1999; keep the two-digit years in this century's range.
    DateTimePicker1->setMinimumDate(QDate(2000, 1, 1));
    DateTimePicker1->setMaximumDate(QDate(2099, 12, 31));
    DateTimePicker2 = new TTypedPicker<QTimeEdit>(this);
    DateTimePicker2->setObjectName("DateTimePicker2");
    DateTimePicker2->setDisplayFormat("HH:mm");
    Button1 = new QPushButton("&Set", this);
    Button1->setObjectName("Button1");
    Button1->setDefault(true);

    Label1->setBuddy(DateTimePicker1);
    Label2->setBuddy(DateTimePicker2);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(DateTimePicker1, 0, 1);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(DateTimePicker2, 1, 1);
    grid->addWidget(Button1, 2, 1, Qt::AlignRight);

    connect(Button1, &QPushButton::clicked, this, &TForm3::Button1Click);
    // Wide enough for the caption in the title bar.
    setFixedSize(sizeHint().expandedTo(QSize(220, 0)));
}

void TForm3::SetPickers(const QDateTime& now) {
    DateTimePicker1->setDate(now.date());
    DateTimePicker2->setTime(QTime(now.time().hour(), now.time().minute()));
}

protocol::TClock TForm3::Clock() const {
    const QDate d = DateTimePicker1->date();
    const QTime t = DateTimePicker2->time();
    return protocol::TClock{d.year(), d.month(), d.day(), t.hour(), t.minute()};
}

void TForm3::Button1Click() {
    accept();
}

} // namespace ui
