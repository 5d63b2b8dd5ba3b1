#include "CPortCtl.h"

#include "serial/PortList.h"

#include <QLineEdit>

namespace serial {

TComComboBox::TComComboBox(QWidget* parent) : QComboBox(parent) {
    setInsertPolicy(QComboBox::NoInsert);
    connect(this, &QComboBox::textActivated, this, &TComComboBox::Picked);
}

void TComComboBox::SetComProperty(TComProperty property) {
    Binding_.SetComProperty(property);
    const bool typed = property == TComProperty::cpPort;
    setEditable(typed);
    if (typed) {
        setCompleter(nullptr);
        connect(lineEdit(), &QLineEdit::textEdited, this, &TComComboBox::Picked);
    }
    Refill();
}

void TComComboBox::SetComPort(TCustomComPort* port) {
    if (port && ComProperty() == TComProperty::cpPort && !port->Port().empty()) {
        std::vector<std::string> entries = Binding_.Entries();
        bool listed = false;
        for (const std::string& e : entries)
            listed = listed || SameText(e, port->Port());
        if (!listed) {
            entries.push_back(port->Port());
            Binding_.SetEntries(std::move(entries));
            Refill();
        }
    }
    Binding_.SetComPort(nullptr);
    if (port) {
        Binding_.SetComPort(port);
        ShowValue(*port);
    }
}

int TComComboBox::ShowValue(const TCustomComPort& port) {
    const int k = Binding_.Show(port);
    Filling_ = true;
    setCurrentIndex(k);
    if (k < 0 && isEditable())
        setEditText(QString());
    Filling_ = false;
    return k;
}

void TComComboBox::Refill() {
    Filling_ = true;
    clear();
    for (const std::string& e : Binding_.Entries()) {
        addItem(QString::fromLocal8Bit(e.data(), static_cast<qsizetype>(e.size())));
        // The entry's text stays the name (it is what the port takes); what sysfs tells is its tooltip.
        if (ComProperty() == TComProperty::cpPort) {
            const std::string about = DescribeSerialPort(e, "/sys", "/dev").Text();
            if (!about.empty())
                setItemData(count() - 1,
                            QString::fromUtf8(about.data(), static_cast<qsizetype>(about.size())),
                            Qt::ToolTipRole);
        }
    }
    setCurrentIndex(-1);
    Filling_ = false;
}

void TComComboBox::Picked(const QString& text) {
    if (Filling_)
        return;
    const QByteArray bytes = text.toLocal8Bit();
    Binding_.Pick(bytes.toStdString());
}

} // namespace serial
