#include "TimeEd.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>

namespace ui {

TForm3::TForm3(QWidget* parent) : QDialog(parent) {
    setWindowTitle("System time");
    setModal(true);

    auto* grid = new QGridLayout(this);
    Label1 = new QLabel("&Date:", this);
    Label2 = new QLabel("&Time:", this);
    DateTimePicker1 = new QDateEdit(this);
    DateTimePicker1->setObjectName("DateTimePicker1");
    DateTimePicker1->setDisplayFormat("dd/MM/yy");
    DateTimePicker1->setCalendarPopup(true);
    // "yy" alone would read as 1900-1999; keep the two-digit years in this century's range.
    DateTimePicker1->setMinimumDate(QDate(2000, 1, 1));
    DateTimePicker1->setMaximumDate(QDate(2099, 12, 31));
    DateTimePicker2 = new QTimeEdit(this);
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
