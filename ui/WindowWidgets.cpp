// The window's layout (TWindowWidgets).
#include "WindowWidgets.h"

#include "PageTable.h"
#include "ParamPage.h"
#include "Text.h"
#include "TimeEd.h"
#include "ValEd.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace ui {

namespace {

QWidget* BuildDeviceBox(TWindowWidgets& ui, QWidget* parent) {
    // Two lines of labelled values.
    auto* box = new QGroupBox("Device info", parent);
    ui.DeviceName = ValueLabel(box, "DeviceName");
    ui.DeviceHW = ValueLabel(box, "DeviceHW");
    ui.DeviceSW = ValueLabel(box, "DeviceSW");
    ui.DeviceDescription = ValueLabel(box, "DeviceDescription");
    ui.DeviceHW->setText("n/a");
    ui.DeviceSW->setText("n/a");
    LabelledValues(box, 4, 2, {{{"Device:", ui.DeviceName}, {"HW:", ui.DeviceHW}, {"SW:", ui.DeviceSW}}},
                   {"Description:", ui.DeviceDescription});
    return box;
}

} // namespace

void BuildWindowWidgets(QMainWindow& window, TWindowWidgets& ui,
                        const std::function<TParamPage*(const TPageRule&, QWidget*)>& makePage) {
    auto* central = new QWidget(&window);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(4, 4, 4, 0);
    column->addWidget(BuildDeviceBox(ui, central));
    ui.ImageNote = new QLabel(central);
    ui.ImageNote->setObjectName("ImageNote");
    ui.ImageNote->setTextFormat(Qt::PlainText);
    ui.ImageNote->setWordWrap(true);
    ui.ImageNote->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ui.ImageNote->setFrameShape(QFrame::StyledPanel);
    ui.ImageNote->setAutoFillBackground(true);
    QPalette notePalette = ui.ImageNote->palette();
    notePalette.setColor(QPalette::Window, QColor(0xFF, 0xF4, 0xC8));
    notePalette.setColor(QPalette::WindowText, Qt::black);
    ui.ImageNote->setPalette(notePalette);
    ui.ImageNote->hide();
    ui.CarryByName1 = new QPushButton("Carry by &name...", central);
    ui.CarryByName1->setObjectName("CarryByName1");
    ui.CarryByName1->hide();
    auto* noteRow = new QHBoxLayout;
    noteRow->addWidget(ui.ImageNote, 1);
    noteRow->addWidget(ui.CarryByName1, 0, Qt::AlignTop);
    column->addLayout(noteRow);

    ui.PageControl1 = new QTabWidget(central);
    ui.PageControl1->setObjectName("PageControl1");
    // Each page sits in a holder of its own on its tab, so that a page behind its tab is made in its place at
    // its first use (MakePage): the first time its tab is shown, the first command that reaches it, or after
    // the window's first paint.
    for (const TPageRule& rule : kPages) {
        auto* holder = new QWidget;
        auto* holderLayout = new QVBoxLayout(holder);
        holderLayout->setContentsMargins(0, 0, 0, 0);
        ui.PageControl1->addTab(holder, rule.Title);
        ui.Pages[static_cast<std::size_t>(PageIndex(rule.Kind))].SetMaker(
            [makePage, &rule, holder] { return makePage(rule, holder); });
    }
    ui.PageControl1->setCurrentIndex(0);

    auto* logBox = new QGroupBox("DEBUG", central);
    auto* logLayout = new QVBoxLayout(logBox);
    logLayout->setContentsMargins(4, 4, 4, 4);
    QPlainTextEdit* log = ui.DEBUG = new QPlainTextEdit(logBox);
    log->setObjectName("DEBUG");
    log->setReadOnly(true);
    log->setUndoRedoEnabled(false);
    log->setLineWrapMode(QPlainTextEdit::NoWrap);
    log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette grey = log->palette();
    grey.setColor(QPalette::Base, QColor(0xE0, 0xE0, 0xE0));
    grey.setColor(QPalette::Text, Qt::black);
    log->setPalette(grey);
    log->setMinimumHeight(4 * log->fontMetrics().lineSpacing());
    logLayout->addWidget(log);

    // A larger window gives the pages the room (the grids show more rows); the log keeps its height unless
    // the operator drags the border. Its height is remembered across starts (ApplyWindowLayout).
    QSplitter* splitter = ui.Splitter1 = new QSplitter(Qt::Vertical, central);
    splitter->setObjectName("Splitter1");
    splitter->setChildrenCollapsible(false);
    splitter->setHandleWidth(4);
    splitter->addWidget(ui.PageControl1);
    splitter->addWidget(logBox);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    splitter->setSizes({272, 120});
    column->addWidget(splitter, 1);
    window.setCentralWidget(central);
    window.statusBar()->setSizeGripEnabled(true);

    // The dialogs are made at their first use, or after the window's first paint.
    ui.Form2.SetMaker([&window] {
        auto* form = new TForm2(&window);
        form->setObjectName("Form2");
        return form;
    });
    ui.Form3.SetMaker([&window] {
        auto* form = new TForm3(&window);
        form->setObjectName("Form3");
        return form;
    });

    ui.PopupMenu1 = new QMenu(&window);
    ui.PopupMenu1->setObjectName("PopupMenu1");
    ui.Loadfile1 = ui.PopupMenu1->addAction("Load file");
    ui.Loadfile1->setObjectName("Loadfile1");
    ui.Clearfile1 = ui.PopupMenu1->addAction("Clear file");
    ui.Clearfile1->setObjectName("Clearfile1");
}

} // namespace ui
