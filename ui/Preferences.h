#pragma once
// "Preferences" (Setup > Preferences): the device text encoding, the code page in which the device's texts
// are shown and typed. The dialog only returns the choice; the window stores and applies it.

#include "model/TextCodec.h"

#include <QDialog>

class QComboBox;
class QDialogButtonBox;

namespace ui {

class TPreferencesForm : public QDialog {
    Q_OBJECT
public:
    explicit TPreferencesForm(QWidget* parent = nullptr);

    void SetEncoding(model::TTextEncoding encoding);
    model::TTextEncoding Encoding() const;

    // One entry per encoding offered, in the order of model::TextEncodings(), showing its caption.
    QComboBox* EncodingBox;
    QDialogButtonBox* Buttons;
};

} // namespace ui
