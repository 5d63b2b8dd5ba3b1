#include "CPortSetup.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QVBoxLayout>
#include <algorithm>

namespace serial {

TComSetupFrm::TComSetupFrm(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Setup");
    auto* column = new QVBoxLayout(this);
    auto* box = new QGroupBox(" Settings ", this);
    auto* grid = new QGridLayout(box);
    const struct {
        const char* Caption;
        const char* Name;
        TComProperty Property;
        TComComboBox** Combo;
    } lists[] = {
        {"&Port", "Combo1", TComProperty::cpPort, &Combo1},
        {"&Baud rate", "Combo2", TComProperty::cpBaudRate, &Combo2},
        {"&Data bits", "Combo3", TComProperty::cpDataBits, &Combo3},
        {"&Stop bits", "Combo4", TComProperty::cpStopBits, &Combo4},
        {"P&arity", "Combo5", TComProperty::cpParity, &Combo5},
        {"&Flow control", "Combo6", TComProperty::cpFlowControl, &Combo6},
    };
    int row = 0;
    for (const auto& l : lists) {
        auto* combo = new TComComboBox(box);
        combo->setObjectName(l.Name);
        combo->SetComProperty(l.Property);
        combo->setMinimumContentsLength(l.Property == TComProperty::cpPort ? 24 : 10);
        *l.Combo = combo;
        auto* label = new QLabel(l.Caption, box);
        label->setBuddy(combo);
        grid->addWidget(label, row, 0);
        grid->addWidget(combo, row, 1);
        ++row;
    }
    column->addWidget(box);
    // A long port name (/dev/serial/by-id/usb-...) is shown whole: the field is as wide as the longest entry
    // or the typed name, up to most of the screen, and its tooltip holds the whole name in any case.
    Combo1->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(Combo1, &QComboBox::currentTextChanged, this, [this](const QString& text) { FitPortName(text); });

    TraceRow = new QWidget(this);
    auto* traceLine = new QHBoxLayout(TraceRow);
    traceLine->setContentsMargins(0, 0, 0, 0);
    TraceCheck = new QCheckBox("Trace to file", TraceRow);
    TraceCheck->setObjectName("TraceCheck");
    TraceFile = new QLineEdit(TraceRow);
    TraceFile->setObjectName("TraceFile");
    TraceBrowse = new QPushButton("...", TraceRow);
    TraceBrowse->setObjectName("TraceBrowse");
    TraceBrowse->setFixedWidth(TraceBrowse->fontMetrics().horizontalAdvance("...") + 16);
    traceLine->addWidget(TraceCheck);
    traceLine->addWidget(TraceFile, 1);
    traceLine->addWidget(TraceBrowse);
    column->addWidget(TraceRow);
    TraceRow->hide();
    connect(TraceBrowse, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, "Trace to file", TraceFile->text());
        if (!path.isEmpty()) {
            TraceFile->setText(path);
            TraceCheck->setChecked(true);
        }
    });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    OkButton = new QPushButton("OK", this);
    OkButton->setObjectName("OkButton");
    OkButton->setDefault(true);
    CancelButton = new QPushButton("Cancel", this);
    CancelButton->setObjectName("CancelButton");
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    column->addLayout(buttons);
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    setFixedSize(sizeHint());
}

void TComSetupFrm::Bind(TCustomComPort& port) {
    for (TComComboBox* combo : {Combo1, Combo2, Combo3, Combo4, Combo5, Combo6})
        combo->SetComPort(&port);
    FitPortName(Combo1->currentText());
}

void TComSetupFrm::FitPortName(const QString& text) {
    Combo1->setToolTip(text);
    QStyleOptionComboBox option;
    option.initFrom(Combo1);
    option.editable = true;
    const int textWidth = Combo1->fontMetrics().horizontalAdvance(text + "  ");
    int wanted = style()->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(textWidth, 0), Combo1).width();
    if (const QScreen* screen = this->screen())
        wanted = std::min(wanted, screen->availableGeometry().width() * 8 / 10);
    if (wanted > Combo1->minimumWidth())
        Combo1->setMinimumWidth(wanted);
    setFixedSize(sizeHint());
}

void TComSetupFrm::ApplyTo(TCustomComPort& port) const {
    port.BeginSettingsUpdate();
    try {
        for (const TComComboBox* combo : {Combo1, Combo2, Combo3, Combo4, Combo5, Combo6})
            combo->Apply(port);
    } catch (...) {
        port.EndSettingsUpdate();
        throw;
    }
    port.EndSettingsUpdate();
}

void TComSetupFrm::ShowTrace(const TTraceChoice& trace) {
    TraceCheck->setChecked(trace.On);
    TraceFile->setText(QFile::decodeName(QByteArray::fromStdString(trace.Path)));
    TraceRow->show();
    setFixedSize(sizeHint());
}

TTraceChoice TComSetupFrm::Trace() const {
    TTraceChoice trace;
    trace.Path = QFile::encodeName(TraceFile->text()).toStdString();
    trace.On = TraceCheck->isChecked() && !trace.Path.empty();
    return trace;
}

bool EditPortSettings(TCustomComPort& port, TTraceChoice& trace, QWidget* parent) {
    TComSetupFrm dialog(parent);
    dialog.Bind(port);
    dialog.ShowTrace(trace);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    dialog.ApplyTo(port);
    trace = dialog.Trace();
    return true;
}

bool EditPortSettings(TCustomComPort& port, QWidget* parent) {
    TComSetupFrm dialog(parent);
    dialog.Bind(port);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    dialog.ApplyTo(port);
    return true;
}

} // namespace serial
