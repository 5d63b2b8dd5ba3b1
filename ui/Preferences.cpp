#include "Preferences.h"

#include "model/Backup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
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

    BackupBox = new QCheckBox("&Back up the device before every upload", this);
    BackupBox->setObjectName("BackupBox");
    column->addWidget(BackupBox);
    auto* recommend = new QLabel("Recommended. Off at first, so that Upload EEPROM, FLASH and ALL send only "
                                 "their own commands; when on, each first reads the device's EEPROM and "
                                 "FLASH, which takes as long again.",
                                 this);
    recommend->setWordWrap(true);
    column->addWidget(recommend);
    TickedBox = new QCheckBox("Back up before the compare view's Upload &ticked", this);
    TickedBox->setObjectName("TickedBox");
    column->addWidget(TickedBox);
    auto* keepForm = new QFormLayout;
    KeepBox = new QSpinBox(this);
    KeepBox->setObjectName("KeepBox");
    KeepBox->setRange(model::kMinKeepBackups, model::kMaxKeepBackups);
    auto* keepCaption = new QLabel("Backups &kept per device:", this);
    keepCaption->setBuddy(KeepBox);
    keepForm->addRow(keepCaption, KeepBox);
    column->addLayout(keepForm);
    auto* backupNote = new QLabel("The newest backups are kept; older ones are removed after a new one is "
                                  "stored. User files cannot be read back from the device.",
                                  this);
    backupNote->setWordWrap(true);
    column->addWidget(backupNote);
    SetBackup({});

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

void TPreferencesForm::SetBackup(const serial::TBackupPreferences& backup) {
    BackupBox->setChecked(backup.BackupBeforeUpload);
    TickedBox->setChecked(backup.BackupBeforeTicked);
    KeepBox->setValue(backup.KeepBackups);
}

serial::TBackupPreferences TPreferencesForm::Backup() const {
    serial::TBackupPreferences backup;
    backup.BackupBeforeUpload = BackupBox->isChecked();
    backup.BackupBeforeTicked = TickedBox->isChecked();
    backup.KeepBackups = KeepBox->value();
    return backup;
}

} // namespace ui
