#include "ValEd.h"

#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace ui {

TForm2::TForm2(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Value Editor");
    setModal(true);

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel("Parametr:", this), 0, 0);
    Label3 = new QLabel(this);
    Label3->setObjectName("Label3");
    grid->addWidget(Label3, 0, 1);
    auto* valueLabel = new QLabel("&Value:", this);
    grid->addWidget(valueLabel, 1, 0);
    ComboBox1 = new QComboBox(this);
    valueLabel->setBuddy(ComboBox1);
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    // Completion of its own (Complete): the toolkit's would also take over the list's selection.
    ComboBox1->setCompleter(nullptr);
    ComboBox1->setMaxVisibleItems(10);
    ComboBox1->setMinimumContentsLength(16);
    grid->addWidget(ComboBox1, 1, 1);
    Button1 = new QPushButton("OK", this);
    Button1->setObjectName("Button1");
    Button1->setDefault(true);
    Button1->setAutoDefault(true);
    grid->addWidget(Button1, 2, 1, Qt::AlignRight);
    grid->setColumnStretch(1, 1);

    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
    connect(ComboBox1, &QComboBox::activated, this, [this](int row) { SelectedRow_ = row; });
    connect(ComboBox1->lineEdit(), &QLineEdit::textEdited, this, &TForm2::Complete);
    // The keys reach the list box, which hands them to its field, or the field itself.
    ComboBox1->installEventFilter(this);
    ComboBox1->lineEdit()->installEventFilter(this);

    setFixedSize(sizeHint().expandedTo(QSize(233, 89)));
}

void TForm2::Prepare(const QString& name, const QStringList& labels, const QString& text) {
    ComboBox1->clear();
    ComboBox1->addItems(labels);
    Label3->setText(name);
    if (!text.isEmpty() || labels.isEmpty()) {
        ComboBox1->setCurrentIndex(-1);
        ComboBox1->setEditText(text);
        SelectedRow_ = -1;
    } else {
        ComboBox1->setCurrentIndex(0);
        SelectedRow_ = 0;
    }
    ComboBox1->setFocus();
    // A long label must stay readable; the dialog is fixed-size but follows its content.
    setFixedSize(sizeHint().expandedTo(QSize(233, 89)));
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == ComboBox1 || watched == ComboBox1->lineEdit()) && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        Deleting_ = key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete ||
                    key->matches(QKeySequence::Cut) || key->matches(QKeySequence::Undo) ||
                    key->matches(QKeySequence::DeleteStartOfWord) ||
                    key->matches(QKeySequence::DeleteEndOfWord);
    }
    return QDialog::eventFilter(watched, event);
}

void TForm2::Complete(const QString& typed) {
    QLineEdit* line = ComboBox1->lineEdit();
    const bool grew = !Deleting_ && line->cursorPosition() == typed.size();
    Deleting_ = false;
    SelectedRow_ = -1;
    if (typed.isEmpty())
        return;
    // Typing at the end completes the text to the first label that begins with it, whatever the letter case
    // (the field then shows the label; its rest marked, so that the next key replaces it) and selects that
    // row. Deleting completes nothing: a text that is a label selects the first row of that label; any other
    // text selects none and is stored as typed.
    for (int row = 0; row < ComboBox1->count(); ++row) {
        const QString label = ComboBox1->itemText(row);
        if (grew ? label.startsWith(typed, Qt::CaseInsensitive) : label == typed) {
            SelectedRow_ = row;
            if (grew && label != typed) {
                line->setText(label);
                line->setSelection(static_cast<int>(label.size()),
                                   static_cast<int>(typed.size() - label.size()));
            }
            return;
        }
    }
}

QString TForm2::Text() const {
    return ComboBox1->currentText();
}

void TForm2::Button1Click() {
    accept();
}

} // namespace ui
