#pragma once
// "Preferences" (Setup > Preferences): the device text encoding, the code page in which the device's texts
// are shown and typed, and the backup before every upload with the number of backups kept per device. The
// dialog only returns the choices; the window stores and applies them.

#include "model/TextCodec.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QSpinBox;

namespace ui {

class TPreferencesForm : public QDialog {
    Q_OBJECT
public:
    explicit TPreferencesForm(QWidget* parent = nullptr);

    void SetEncoding(model::TTextEncoding encoding);
    model::TTextEncoding Encoding() const;
    void SetBackup(bool backupBeforeUpload, int keepBackups);
    bool BackupBeforeUpload() const;
    int KeepBackups() const;

    // One entry per encoding offered, in the order of model::TextEncodings(), showing its caption.
    QComboBox* EncodingBox;
    // "Back up the device before every upload".
    QCheckBox* BackupBox;
    // The backups kept per device, model::kMinKeepBackups to model::kMaxKeepBackups.
    QSpinBox* KeepBox;
    QDialogButtonBox* Buttons;
};

} // namespace ui
