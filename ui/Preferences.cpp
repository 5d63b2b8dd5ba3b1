#include "Preferences.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace ui {

TPreferencesForm::TPreferencesForm(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Preferences");
    setObjectName("Preferences");
    setModal(true);

    auto* column = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    EncodingBox = new QComboBox(this);
    EncodingBox->setObjectName("EncodingBox");
    for (const model::TTextEncodingInfo& info : model::TextEncodings())
        EncodingBox->addItem(info.Caption, static_cast<int>(info.Encoding));
    auto* caption = new QLabel("Device text encoding:", this);
    caption->setBuddy(EncodingBox);
    form->addRow(caption, EncodingBox);
    column->addLayout(form);
    auto* note = new QLabel("How the device's texts are shown, and how typed text is stored.", this);
    note->setWordWrap(true);
    column->addWidget(note);

    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    column->addWidget(Buttons);
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setFixedSize(sizeHint());
}

void TPreferencesForm::SetEncoding(model::TTextEncoding encoding) {
    EncodingBox->setCurrentIndex(EncodingBox->findData(static_cast<int>(encoding)));
}

model::TTextEncoding TPreferencesForm::Encoding() const {
    return static_cast<model::TTextEncoding>(EncodingBox->currentData().toInt());
}

} // namespace ui
