// The window's construction: widgets and layout, the menus, and every connection of the window in one place
// (ConnectAll). The file choosers are made at their first use (FileChoosers.cpp).
#include "CommandGate.h"
#include "PageModel.h"
#include "PageTable.h"
#include "ParamPage.h"
#include "Progress.h"
#include "Text.h"
#include "TimeEd.h"
#include "ValEd.h"
#include "mForm.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QUndoStack>
#include <QVBoxLayout>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

namespace ui {

TForm1::TForm1(TPrompts& prompts, const QString& appDir, const QString& exePath, QWidget* parent)
    : QMainWindow(parent), Prompts_(prompts), AppDirOverride_(appDir), ExePath_(exePath) {
    SetTitle(kTitle);
    resize(696, 494);
    Ui_.Progress = new TCommandProgress(this);
    Ui_.Progress->setObjectName("Progress");
    Gate_ = new TCommandGate({
                                 .Depth = [this] { return Ui_.Progress->Depth(); },
                                 .Begin = [this] { Ui_.Progress->Begin(); },
                                 .End =
                                     [this] {
                                         Ui_.Progress->End();
                                         LogHeldAdvice();
                                     },
                                 .Failure = [this](const std::string& message) { Failure(message); },
                                 .RestoreEditor =
                                     [this] {
                                         if (TParamPage* page = ShownPage())
                                             page->RestoreEditor();
                                     },
                                 .Close = [this] { close(); },
                             },
                             this);
    ComPort1_ = std::make_unique<serial::TComPort>();
    serial::InitComPort1(*ComPort1_);

    BuildWidgets();
    ConnectAll(BuildMenus());
    Guard([this] { FormCreate(); });
    CloseFailed_ = false;

    Ui_.Form2.SetMaker([this] {
        auto* form = new TForm2(this);
        form->setObjectName("Form2");
        return form;
    });
    Ui_.Form3.SetMaker([this] {
        auto* form = new TForm3(this);
        form->setObjectName("Form3");
        return form;
    });
    AfterFirstPaint();
}

namespace {

// Runs `work` once, as soon as the first paint of `window` is done.
class TAfterFirstPaint : public QObject {
public:
    TAfterFirstPaint(QWidget* window, std::function<void()> work)
        : QObject(window), Window_(window), Work_(std::move(work)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == Window_ && event->type() == QEvent::Paint) {
            Window_->removeEventFilter(this);
            // Queued twice: the rest of this paint pass and its flush come first, and then what they queued
            // (the keyboard focus, the current row's editor).
            QTimer::singleShot(0, Window_, [window = Window_, work = std::move(Work_)]() mutable {
                QTimer::singleShot(0, window, std::move(work));
            });
            deleteLater();
        }
        return false;
    }

private:
    QWidget* Window_;
    std::function<void()> Work_;
};

} // namespace

void TForm1::AfterFirstPaint() {
    // What the first paint does not show is made after it (or at its first use, whichever comes first): the
    // window's icon, the pages behind their tabs, the dialogs.
    new TAfterFirstPaint(this, [this] {
        QIcon icon;
        icon.addFile(":/vantrel/vantrel-48.png", QSize(48, 48));
        icon.addFile(":/vantrel/vantrel-256.png", QSize(256, 256));
        setWindowIcon(icon);
        for (const TFirstUse<TParamPage>& page : Ui_.Pages)
            page.Get();
        Ui_.Form2.Get();
        Ui_.Form3.Get();
    });
}

TForm1::~TForm1() {
    // The undo stack tells the window that it is clean again as it empties itself: it goes while the window
    // is whole, without telling it.
    if (QUndoStack* steps = std::exchange(Ui_.UndoStack, nullptr)) {
        steps->disconnect(this);
        delete steps;
    }
    // The grids read the session until they are gone; they must go before the session does.
    for (TFirstUse<TParamPage>& page : Ui_.Pages)
        page.Forget();
    delete takeCentralWidget();
}

void TForm1::BuildWidgets() {
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(4, 4, 4, 0);
    column->addWidget(BuildDeviceBox(central));
    Ui_.ImageNote = new QLabel(central);
    Ui_.ImageNote->setObjectName("ImageNote");
    Ui_.ImageNote->setTextFormat(Qt::PlainText);
    Ui_.ImageNote->setWordWrap(true);
    Ui_.ImageNote->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Ui_.ImageNote->setFrameShape(QFrame::StyledPanel);
    Ui_.ImageNote->setAutoFillBackground(true);
    QPalette notePalette = Ui_.ImageNote->palette();
    notePalette.setColor(QPalette::Window, QColor(0xFF, 0xF4, 0xC8));
    notePalette.setColor(QPalette::WindowText, Qt::black);
    Ui_.ImageNote->setPalette(notePalette);
    Ui_.ImageNote->hide();
    Ui_.CarryByName1 = new QPushButton("Carry by &name...", central);
    Ui_.CarryByName1->setObjectName("CarryByName1");
    Ui_.CarryByName1->hide();
    auto* noteRow = new QHBoxLayout;
    noteRow->addWidget(Ui_.ImageNote, 1);
    noteRow->addWidget(Ui_.CarryByName1, 0, Qt::AlignTop);
    column->addLayout(noteRow);

    Ui_.PageControl1 = new QTabWidget(central);
    Ui_.PageControl1->setObjectName("PageControl1");
    // Each page sits in a holder of its own on its tab, so that a page behind its tab is made in its place at
    // its first use (MakePage): the first time its tab is shown, the first command that reaches it, or after
    // the window's first paint.
    for (const TPageRule& rule : kPages) {
        auto* holder = new QWidget;
        auto* holderLayout = new QVBoxLayout(holder);
        holderLayout->setContentsMargins(0, 0, 0, 0);
        Ui_.PageControl1->addTab(holder, rule.Title);
        Ui_.Pages[static_cast<std::size_t>(PageIndex(rule.Kind))].SetMaker(
            [this, &rule, holder] { return MakePage(rule, holder); });
    }
    Ui_.PageControl1->setCurrentIndex(0);

    auto* logBox = new QGroupBox("DEBUG", central);
    auto* logLayout = new QVBoxLayout(logBox);
    logLayout->setContentsMargins(4, 4, 4, 4);
    QPlainTextEdit* log = Ui_.DEBUG = new QPlainTextEdit(logBox);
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
    QSplitter* splitter = Ui_.Splitter1 = new QSplitter(Qt::Vertical, central);
    splitter->setObjectName("Splitter1");
    splitter->setChildrenCollapsible(false);
    splitter->setHandleWidth(4);
    splitter->addWidget(Ui_.PageControl1);
    splitter->addWidget(logBox);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    splitter->setSizes({272, 120});
    column->addWidget(splitter, 1);
    setCentralWidget(central);
    statusBar()->setSizeGripEnabled(true);

    Ui_.PopupMenu1 = new QMenu(this);
    Ui_.PopupMenu1->setObjectName("PopupMenu1");
    Ui_.Loadfile1 = Ui_.PopupMenu1->addAction("Load file");
    Ui_.Loadfile1->setObjectName("Loadfile1");
    Ui_.Clearfile1 = Ui_.PopupMenu1->addAction("Clear file");
    Ui_.Clearfile1->setObjectName("Clearfile1");
}

QWidget* TForm1::BuildDeviceBox(QWidget* parent) {
    // Two lines of labelled values.
    auto* box = new QGroupBox("Device info", parent);
    Ui_.DeviceName = ValueLabel(box, "DeviceName");
    Ui_.DeviceHW = ValueLabel(box, "DeviceHW");
    Ui_.DeviceSW = ValueLabel(box, "DeviceSW");
    Ui_.DeviceDescription = ValueLabel(box, "DeviceDescription");
    Ui_.DeviceHW->setText("n/a");
    Ui_.DeviceSW->setText("n/a");
    LabelledValues(box, 4, 2, {{{"Device:", Ui_.DeviceName}, {"HW:", Ui_.DeviceHW}, {"SW:", Ui_.DeviceSW}}},
                   {"Description:", Ui_.DeviceDescription});
    return box;
}

TParamPage* TForm1::MakePage(const TPageRule& rule, QWidget* holder) {
    auto* page = new TParamPage(rule, Session_, rule.DeviceTexts ? Codec_ : ToolCodec(), *Gate_);
    holder->layout()->addWidget(page);
    // The page's controls take their place in the window's focus order as if they had been made with the
    // window: after the controls before the holder, not after the last control of the window.
    QWidget* before = holder;
    do
        before = before->previousInFocusChain();
    while (before != this && (before->focusPolicy() == Qt::NoFocus || holder->isAncestorOf(before)));
    std::vector<QWidget*> controls;
    for (QWidget* w = page->nextInFocusChain(); w != page && page->isAncestorOf(w); w = w->nextInFocusChain())
        if (w->focusPolicy() != Qt::NoFocus)
            controls.push_back(w);
    if (before != this)
        for (QWidget* control : controls) {
            QWidget::setTabOrder(before, control);
            before = control;
        }
    if (holder->isVisible())
        page->show();
    ConnectPage(rule, page);
    return page;
}

TForm1::TMenuHandlers TForm1::BuildMenus() {
    TMenuHandlers handlers;
    const auto item = [&](QMenu* menu, const char* text, const char* name, void (TForm1::*handler)()) {
        QAction* a = menu->addAction(text);
        a->setObjectName(name);
        if (handler)
            handlers.emplace_back(a, handler);
        else
            a->setEnabled(false);
        return a;
    };
    // Each caption keeps its text; "&" marks its mnemonic (Alt+letter on the menu bar, the letter in a menu).
    QMenu* file = menuBar()->addMenu("&File");
    Ui_.New1 = item(file, "&New", "New1", &TForm1::New1Click);
    Ui_.Open2 = item(file, "&Open", "Open2", &TForm1::Open2Click);
    Ui_.OpenBackup1 = item(file, "Open &Backup...", "OpenBackup1", &TForm1::OpenBackup1Click);
    Ui_.Reopen1 = item(file, "&Reopen", "Reopen1", nullptr);
    file->addSeparator();
    Ui_.GetfromDevice1 = item(file, "&Get from Device", "GetfromDevice1", &TForm1::GetfromDevice1Click);
    file->addSeparator();
    Ui_.Save2 = item(file, "&Save", "Save2", &TForm1::Save2Click);
    Ui_.SaveAs1 = item(file, "Save &As...", "SaveAs1", &TForm1::SaveAs1Click);
    Ui_.SaveCopyWithoutUnitValues1 =
        item(file, "Save a Cop&y without Unit Values...", "SaveCopyWithoutUnitValues1",
             &TForm1::SaveCopyWithoutUnitValues1Click);
    Ui_.Save2->setEnabled(false);
    Ui_.SaveAs1->setEnabled(false);
    Ui_.SaveCopyWithoutUnitValues1->setEnabled(false);
    file->addSeparator();
    Ui_.Print1 = item(file, "&Print", "Print1", nullptr);
    file->addSeparator();
    Ui_.ProductionRun1 = item(file, "Pro&duction Run...", "ProductionRun1", &TForm1::ProductionRun1Click);
    file->addSeparator();
    // Exit stays the last item; the compare needs a set, as Save does.
    Ui_.CompareWithFile1 =
        item(file, "&Compare with File...", "CompareWithFile1", &TForm1::CompareWithFile1Click);
    Ui_.CompareWithFile1->setEnabled(false);
    file->addSeparator();
    Ui_.ExportValues1 = item(file, "&Export Values...", "ExportValues1", &TForm1::ExportValues1Click);
    Ui_.ImportValues1 = item(file, "&Import Values...", "ImportValues1", &TForm1::ImportValues1Click);
    Ui_.OpenwithAnotherMap1 =
        item(file, "Open with Another &Map...", "OpenwithAnotherMap1", &TForm1::OpenwithAnotherMap1Click);
    file->addSeparator();
    Ui_.Exit1 = item(file, "E&xit", "Exit1", &TForm1::Exit1Click);

    // Edit: the value changes of the set step by step, and the find field of the shown page. The actions
    // run under the guard as every menu item does, so nothing is undone in the middle of a command.
    QMenu* edit = menuBar()->addMenu("&Edit");
    Ui_.Undo1 = item(edit, "&Undo", "Undo1", &TForm1::Undo1Click);
    Ui_.Redo1 = item(edit, "&Redo", "Redo1", &TForm1::Redo1Click);
    edit->addSeparator();
    Ui_.Find1 = item(edit, "&Find", "Find1", &TForm1::Find1Click);
    edit->addSeparator();
    Ui_.ResetToDefault1 = item(edit, "Reset to &Default", "ResetToDefault1", &TForm1::ResetToDefault1Click);
    Ui_.ResetToDefault1->setEnabled(false);
    Ui_.Undo1->setEnabled(false);
    Ui_.Redo1->setEnabled(false);

    QMenu* setup = menuBar()->addMenu("&Setup");
    Ui_.Communication1 = item(setup, "&Communication", "Communication1", &TForm1::Communication1Click);
    Ui_.Preferences1 = item(setup, "&Preferences", "Preferences1", &TForm1::Preferences1Click);

    QMenu* device = menuBar()->addMenu("&Vantrel");
    Ui_.DetectDevice1 = item(device, "&Detect Device", "DetectDevice1", &TForm1::DetectDevice1Click);
    device->addSeparator();
    Ui_.UploadEEPROM1 = item(device, "Upload &EEPROM", "UploadEEPROM1", &TForm1::UploadEEPROM1Click);
    Ui_.UploadFLASH1 = item(device, "Upload &FLASH", "UploadFLASH1", &TForm1::UploadFLASH1Click);
    Ui_.UploadAUDIO1 = item(device, "Upload F&ILES", "UploadAUDIO1", &TForm1::UploadAUDIO1Click);
    device->addSeparator();
    Ui_.UploadALL1 = item(device, "Upload &ALL", "UploadALL1", &TForm1::UploadALL1Click);
    Ui_.VerifywithDevice1 =
        item(device, "&Verify with Device", "VerifywithDevice1", &TForm1::VerifywithDevice1Click);
    device->addSeparator();
    Ui_.Systemtime1 = item(device, "System &Time", "Systemtime1", &TForm1::Systemtime1Click);
    device->addSeparator();
    Ui_.CompareWithDevice1 =
        item(device, "&Compare with Device", "CompareWithDevice1", &TForm1::CompareWithDevice1Click);

    QMenu* help = menuBar()->addMenu("&Help");
    Ui_.About1 = item(help, "&About...", "About1", &TForm1::About1Click);
    Ui_.SaveSupportBundle1 =
        item(help, "Save Support &Bundle...", "SaveSupportBundle1", &TForm1::SaveSupportBundle1Click);

    // The shortcuts run the same handlers under the same guard as the menu items.
    Ui_.New1->setShortcut(QKeySequence::New);
    Ui_.Open2->setShortcut(QKeySequence::Open);
    Ui_.Save2->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    Ui_.SaveAs1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    Ui_.Exit1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    Ui_.About1->setShortcut(QKeySequence(Qt::Key_F1));
    Ui_.Undo1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    Ui_.Redo1->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    Ui_.Find1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    return handlers;
}

void TForm1::ConnectAll(const TMenuHandlers& menuHandlers) {
    for (const auto& [action, handler] : menuHandlers)
        connect(action, &QAction::triggered, this, [this, handler = handler] { (this->*handler)(); });
    connect(Ui_.Loadfile1, &QAction::triggered, this, [this] { Loadfile1Click(); });
    connect(Ui_.Clearfile1, &QAction::triggered, this, [this] { Clearfile1Click(); });
    connect(Ui_.CarryByName1, &QPushButton::clicked, this, [this] { CarryByName1Click(); });

    // The set is modified exactly when the undo stack is away from its clean state.
    Ui_.UndoStack = new QUndoStack(this);
    Ui_.UndoStack->setObjectName("UndoStack");
    connect(Ui_.UndoStack, &QUndoStack::cleanChanged, this, [this] { ShowTitle(); });
    connect(Ui_.UndoStack, &QUndoStack::canUndoChanged, Ui_.Undo1, &QAction::setEnabled);
    connect(Ui_.UndoStack, &QUndoStack::canRedoChanged, Ui_.Redo1, &QAction::setEnabled);
    // The first tab is the one the first paint shows; the others are made when first shown, if not before.
    Ui_.Pages[0].Get();
    connect(Ui_.PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        if (index >= 0)
            Page(index);
    });
}

namespace {

// The handlers each page's gestures reach, by the page's number in their names.
struct TPageHandlers {
    void (TForm1::*DblClick)();
    void (TForm1::*SelectCell)(int row);
};
constexpr TPageHandlers kPageHandlers[] = {
    {&TForm1::ValueListEditor1DblClick, &TForm1::ValueListEditor1SelectCell},
    {&TForm1::ValueListEditor2DblClick, &TForm1::ValueListEditor2SelectCell},
    {&TForm1::ValueListEditor3DblClick, &TForm1::ValueListEditor3SelectCell},
};
static_assert(std::size(kPageHandlers) == kPages.size());

} // namespace

void TForm1::ConnectPage(const TPageRule& rule, TParamPage* page) {
    const model::TPageKind kind = rule.Kind;
    const int index = PageIndex(kind);
    const TPageHandlers handlers = kPageHandlers[static_cast<std::size_t>(index)];
    if (rule.TypingIsStep) {
        // A typed text is in the session already: the step records it, merging the keystrokes of one editor.
        page->Model()->SetEdited([this, page, kind](std::size_t k, const std::string& before) {
            const model::TValueState after = model::ValueStateOf(Session_, kind, k, static_cast<long>(k));
            model::TValueChange change{kind, k, static_cast<long>(k), {before, after.Value}, after};
            PushValueStep("Typing", {change}, page->EditorSerial());
        });
    }
    TParamPage::TActions actions{
        .DblClick = [this, handlers] { (this->*handlers.DblClick)(); },
        .SelectCell = [this, handlers](int row) { (this->*handlers.SelectCell)(row); },
        .Describe = [this, index](int param) { return DescribeParam(index, param); },
        .WindowShortcut = [this](const QKeyEvent& key, bool run) { return EditShortcut(key, run); },
        .ChangedOnly = [this](bool) { return &Loaded_; },
    };
    if (rule.KeysOpenEditor)
        actions.OpensEditor = [this, kind] { return TableEditWanted(kind == model::TPageKind::Flash); };
    if (rule.PopupMenu)
        actions.Popup = [this](QPoint at) { Guard([&] { Ui_.PopupMenu1->popup(at); }); };
    if (rule.Notes) {
        actions.DiffersFromDefault = [this, index](std::size_t param) {
            return DiffersFromDefault(index, param);
        };
        actions.TypedProblem = [this, index](int param) { return TypedRangeProblem(index, param); };
        // The map's notes mark kept rows and values outside their range.
        page->Model()->SetMarks([this, index](std::size_t k) { return RowMarks(index, k); });
    }
    page->SetActions(std::move(actions));
    // The error box opens after the keystroke that caused it has been handled, not from inside the editor.
    connect(
        page->Model(), &TPageModel::EditRefused, this,
        [this](const QString& message) { Guard([&] { Failure(FromQt(message)); }); }, Qt::QueuedConnection);
    if (rule.InfoFollowsEdits) {
        // The Param info box follows edits of the value it shows (its byte count against Length).
        connect(page->Model(), &QAbstractItemModel::dataChanged, this,
                [this, index](const QModelIndex& first, const QModelIndex& last) {
                    const int shown = Page(index)->InfoParam();
                    if (shown >= first.row() && shown <= last.row())
                        Guard([&] { FillParamInfo(index, shown); });
                });
    }
}

} // namespace ui
