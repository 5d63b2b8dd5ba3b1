#pragma once
// TComComboBox: a drop-down list bound to one setting of a port (Qt widget over TComPropertyBinding). Picking
// an entry only sets the pending value; Apply hands it to the port. The port list is editable so that a path
// that is not listed (a pseudo-terminal, say) can be typed; the other lists accept only their entries. Each
// port entry has what is known of the port (DescribeSerialPort: USB ids and strings, the stable by-id name,
// the socket's by-path name) as its tooltip.

#include "serial/ComProperty.h"

#include <QComboBox>

namespace serial {

class TComComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TComComboBox(QWidget* parent = nullptr);

    TComProperty ComProperty() const { return Binding_.ComProperty(); }
    // Fills the entries for `property` (cpPort: the ports present; raises EComPort 23 when they cannot be
    // listed). The pending value restarts.
    void SetComProperty(TComProperty property);
    // Binds the list to `port` (not owned) and shows its current value. For cpPort the port's current name is
    // added to the entries when it is not listed, so that it survives OK.
    void SetComPort(TCustomComPort* port);
    TCustomComPort* ComPort() const { return Binding_.ComPort(); }

    // Selects the entry of the port's current value and makes it pending; -1 when none matches.
    int ShowValue(const TCustomComPort& port);
    // Applies the pending value to `port`.
    void Apply(TCustomComPort& port) const { Binding_.Apply(port); }
    std::string PendingText() const { return Binding_.PendingText(); }

    bool AutoApply() const { return Binding_.AutoApply(); }
    void SetAutoApply(bool value) { Binding_.SetAutoApply(value); }

private:
    void Refill();
    void Picked(const QString& text);

    TComPropertyBinding Binding_;
    bool Filling_ = false;
};

} // namespace serial
