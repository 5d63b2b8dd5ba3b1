#include "ValEd.h"

#include <QComboBox>
#include <QGridLayout>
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
    // No completion: a typed text stays exactly what was typed, and only a picked row counts as selected.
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
    connect(ComboBox1->lineEdit(), &QLineEdit::textEdited, this, [this] { SelectedRow_ = -1; });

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

QString TForm2::Text() const {
    return ComboBox1->currentText();
}

void TForm2::Button1Click() {
    accept();
}

} // namespace ui
