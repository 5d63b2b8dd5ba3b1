#pragma once
// TForm3, "System time": the date and time to set into the device clock. Created once, reused; the pickers
// are set anew before every showing.

#include "protocol/Protocol.h"

#include <QDateTime>
#include <QDialog>

class QDateEdit;
class QLabel;
class QPushButton;
class QTimeEdit;

namespace ui {

class TForm3 : public QDialog {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);

    // Sets the date picker to the date and the time picker to the time of day of `now`.
    void SetPickers(const QDateTime& now);
    // The picked date and time (minutes; seconds are not kept).
    protocol::TClock Clock() const;

    QLabel* Label1;
    QLabel* Label2;
    QDateEdit* DateTimePicker1;
    QTimeEdit* DateTimePicker2;
    QPushButton* Button1;

private:
    void Button1Click();
};

} // namespace ui
