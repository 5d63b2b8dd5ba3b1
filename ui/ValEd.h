#pragma once
// TForm2, "Value Editor": picks a table parameter's label from its value table, or takes a typed text.
// Created once by the main window and reused for every edit; the caller fills it with Prepare before each
// show.

#include <QDialog>
#include <QStringList>

class QComboBox;
class QLabel;
class QPushButton;

namespace ui {

class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);

    // Empties the list and its text, adds `labels` in order, shows `name` in Label3. A non-empty `text`
    // becomes the field's text with no row selected; an empty one selects the first row (if any).
    void Prepare(const QString& name, const QStringList& labels, const QString& text);
    // The field's text at this moment.
    QString Text() const;
    // The list row that is selected at this moment: picked, preselected and the text not changed since, or
    // the row whose label a typed text was completed to (or is); -1 when none.
    int SelectedRow() const { return SelectedRow_; }

    QLabel* Label3;
    QComboBox* ComboBox1;
    QPushButton* Button1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Button1Click();
    // After the operator changed the field's text to `typed`.
    void Complete(const QString& typed);
    int SelectedRow_ = -1;
    // The key being handled in the field deletes or takes back text: it completes nothing.
    bool Deleting_ = false;
};

} // namespace ui
