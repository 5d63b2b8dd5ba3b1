#pragma once
// TComSetupFrm, "Setup": the port name and five line settings of a port, each in a bound list. The dialog
// only collects pending values; EditPortSettings applies them on OK. It never opens the port and writes no
// file.

#include "serial/CPortCtl.h"

#include <QDialog>
#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QWidget;

namespace serial {

// The traffic trace the window keeps for its run; never stored in serial.ini.
struct TTraceChoice {
    bool On = false;
    std::string Path; // the trace file, as local 8-bit bytes
};

class TComSetupFrm : public QDialog {
    Q_OBJECT
public:
    // Fills the six lists (the port list by ListSerialPorts: raises EComPort 23 when the ports cannot be
    // listed).
    explicit TComSetupFrm(QWidget* parent = nullptr);

    // Binds every list to `port` and shows its current values.
    void Bind(TCustomComPort& port);
    // Applies the pending values in the order port, baud rate, data bits, stop bits, parity, flow control,
    // inside one settings-update bracket.
    void ApplyTo(TCustomComPort& port) const;
    // Shows the trace row ("Trace to file" and the file choice) with `trace`; the row is hidden until then.
    void ShowTrace(const TTraceChoice& trace);
    // The trace as the operator left it; On only with a file named.
    TTraceChoice Trace() const;

    TComComboBox* Combo1; // Port
    TComComboBox* Combo2; // Baud rate
    TComComboBox* Combo3; // Data bits
    TComComboBox* Combo4; // Stop bits
    TComComboBox* Combo5; // Parity
    TComComboBox* Combo6; // Flow control
    QPushButton* OkButton;
    QPushButton* CancelButton;
    QWidget* TraceRow;
    QCheckBox* TraceCheck;    // "Trace to file"
    QLineEdit* TraceFile;     // the file, typed or chosen
    QPushButton* TraceBrowse; // "..." opens a file chooser

private:
    // Widens the port field (and the dialog) to show `text` whole, and makes it the field's tooltip.
    void FitPortName(const QString& text);
};

// Runs the setup dialog modally on `port`; on OK applies the picked settings and returns true, on Cancel (or
// the close box) changes nothing and returns false. The dialog is created for this call and destroyed after
// it.
bool EditPortSettings(TCustomComPort& port, QWidget* parent);
// The same with the trace row shown from `trace`; on OK `trace` gets the operator's choice too, on Cancel it
// stays as it was.
bool EditPortSettings(TCustomComPort& port, TTraceChoice& trace, QWidget* parent);

} // namespace serial
