#pragma once
// "Preferences" (Setup > Preferences): the device text encoding, the code page in which the device's texts
// are shown and typed, and the backups before an upload (the menu's uploads, the compare view's Upload
// ticked) with the number of backups kept per device. The
// dialog only returns the choices; the window stores and applies them.

#include "model/TextCodec.h"
#include "serial/Preferences.h"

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
    void SetBackup(const serial::TBackupPreferences& backup);
    serial::TBackupPreferences Backup() const;

    // One entry per encoding offered, in the order of model::TextEncodings(), showing its caption.
    QComboBox* EncodingBox;
    // "Back up the device before every upload" (Upload EEPROM, FLASH and ALL).
    QCheckBox* BackupBox;
    // The backup before the compare view's Upload ticked.
    QCheckBox* TickedBox;
    // The backups kept per device, model::kMinKeepBackups to model::kMaxKeepBackups.
    QSpinBox* KeepBox;
    QDialogButtonBox* Buttons;
};

} // namespace ui
