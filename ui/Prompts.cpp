#include "Prompts.h"

#include "CompareView.h"
#include "Preferences.h"
#include "TimeEd.h"
#include "ValEd.h"
#include "serial/CPortSetup.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace ui {

std::optional<QString> TQtPrompts::RunFileDialog(QFileDialog& dialog) {
    const int result = dialog.exec();
    // The name field's completion list can outlive the dialog that Enter closed; left open, it would take
    // every key typed into the window afterwards.
    for (QCompleter* completer : dialog.findChildren<QCompleter*>())
        if (completer->popup() && completer->popup()->isVisible())
            completer->popup()->hide();
    if (result != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return std::nullopt;
    return files.front();
}

void TQtPrompts::ShowError(const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, Parent);
    box.exec();
}

void TQtPrompts::ShowInfo(const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Ok, Parent);
    box.exec();
}

TSaveAnswer TQtPrompts::AskSaveChanges(const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Warning, caption, text,
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, Parent);
    // Alt+S saves, Alt+D discards; Enter is Save, Escape is Cancel.
    box.button(QMessageBox::Save)->setText("&Save");
    box.button(QMessageBox::Discard)->setText("&Discard");
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Save:
        return TSaveAnswer::Save;
    case QMessageBox::Discard:
        return TSaveAnswer::Discard;
    default:
        return TSaveAnswer::Cancel;
    }
}

bool TPrompts::AskYesNo(const QString&, const QString&) {
    return false;
}

bool TQtPrompts::AskYesNo(const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Yes | QMessageBox::No, Parent);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

bool TQtPrompts::RunValueEditor(TForm2& form) {
    return form.exec() == QDialog::Accepted;
}

int TPrompts::RunCompare(TCompareView& view) {
    return view.exec();
}

bool TPrompts::RunPreferences(TPreferencesForm& form) {
    return form.exec() == QDialog::Accepted;
}

bool TPrompts::AskYesNo(const QString& caption, const QString& text, QWidget* parent) {
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

bool TQtPrompts::RunClock(TForm3& form) {
    return form.exec() == QDialog::Accepted;
}

bool TQtPrompts::RunPortSetup(serial::TCustomComPort& port, QWidget* parent) {
    return serial::EditPortSettings(port, parent);
}

bool TQtPrompts::RunPortAndTraceSetup(serial::TCustomComPort& port, serial::TTraceChoice& trace,
                                      QWidget* parent) {
    return serial::EditPortSettings(port, trace, parent);
}

} // namespace ui
