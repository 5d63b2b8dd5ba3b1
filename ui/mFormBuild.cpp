// The window's construction: the layout (WindowWidgets.h), the menus from their table (MenuTable.h), and
// every connection of the window in one place (ConnectAll). The file choosers are made at their first use
// (FileChoosers.cpp).
#include "AfterFirstPaint.h"
#include "CommandGate.h"
#include "FocusOrder.h"
#include "MenuTable.h"
#include "PageModel.h"
#include "PageTable.h"
#include "ParamPage.h"
#include "Progress.h"
#include "Text.h"
#include "TimeEd.h"
#include "ValEd.h"
#include "WindowWidgets.h"
#include "mForm.h"

#include <QIcon>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QUndoStack>
#include <functional>
#include <utility>

namespace ui {

TForm1::TForm1(TPrompts& prompts, const QString& appDir, const QString& exePath, QWidget* parent)
    : QMainWindow(parent), Prompts_(prompts), AppDirOverride_(appDir), ExePath_(exePath) {
    Files_.SetTitle(kTitle);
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

    BuildWindowWidgets(*this, Ui_,
                       [this](const TPageRule& rule, QWidget* holder) { return MakePage(rule, holder); });
    BuildMenus();
    ConnectAll();
    Guard([this] { FormCreate(); });
    CloseFailed_ = false;

    // What the first paint does not show is made after it (or at its first use, whichever comes first): the
    // window's icon, the pages behind their tabs, the dialogs.
    RunAfterFirstPaint(this, [this] {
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

TParamPage* TForm1::MakePage(const TPageRule& rule, QWidget* holder) {
    auto* page = new TParamPage(rule, Session_, rule.DeviceTexts ? Codec_ : ToolCodec(), *Gate_);
    holder->layout()->addWidget(page);
    PlaceInFocusOrder(this, holder, page);
    if (holder->isVisible())
        page->show();
    ConnectPage(rule, page);
    return page;
}

void TForm1::BuildMenus() {
    QMenu* menu = nullptr;
    int shown = -1;
    for (const TMenuItem& item : MenuItems()) {
        if (item.Menu != shown)
            menu = menuBar()->addMenu(kMenuTitles[static_cast<std::size_t>(shown = item.Menu)]);
        else if (item.SeparatorBefore)
            menu->addSeparator();
        QAction* action = Ui_.*item.Field = menu->addAction(item.Caption);
        action->setObjectName(item.Name);
        action->setEnabled(item.Handler && item.Enabled);
        if (!item.Shortcuts.isEmpty())
            action->setShortcuts(item.Shortcuts);
        if (item.Handler)
            connect(action, &QAction::triggered, this,
                    [this, handler = item.Handler] { (this->*handler)(); });
    }
}

void TForm1::ConnectAll() {
    connect(Ui_.Loadfile1, &QAction::triggered, this, [this] { Loadfile1Click(); });
    connect(Ui_.Clearfile1, &QAction::triggered, this, [this] { Clearfile1Click(); });
    connect(Ui_.CarryByName1, &QPushButton::clicked, this, [this] { CarryByName1Click(); });

    // The set is modified exactly when the undo stack is away from its clean state.
    Ui_.UndoStack = new QUndoStack(this);
    Ui_.UndoStack->setObjectName("UndoStack");
    connect(Ui_.UndoStack, &QUndoStack::cleanChanged, this, [this] { Files_.ShowTitle(); });
    connect(Ui_.UndoStack, &QUndoStack::canUndoChanged, Ui_.Undo1, &QAction::setEnabled);
    connect(Ui_.UndoStack, &QUndoStack::canRedoChanged, Ui_.Redo1, &QAction::setEnabled);
    // The first tab is the one the first paint shows; the others are made when first shown, if not before.
    Ui_.Pages[0].Get();
    connect(Ui_.PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        if (index >= 0)
            Page(index);
    });
}

void TForm1::ConnectPage(const TPageRule& rule, TParamPage* page) {
    const model::TPageKind kind = rule.Kind;
    const int index = PageIndex(kind);
    const TPageHandlers handlers = kPageHandlers[static_cast<std::size_t>(index)];
    if (rule.TypingIsStep) {
        // A typed text is in the session already: the step records it, merging the keystrokes of one editor.
        page->Model()->SetEdited([this, page, kind](std::size_t k, const std::string& before) {
            const model::TValueState after = model::ValueStateOf(Session_, kind, k, static_cast<long>(k));
            model::TValueChange change{kind, k, static_cast<long>(k), {before, after.Value}, after};
            Files_.PushValueStep("Typing", {change}, page->EditorSerial());
        });
    }
    TParamPage::TActions actions{
        .DblClick = [this, handlers] { (this->*handlers.DblClick)(); },
        .SelectCell = [this, handlers](int row) { (this->*handlers.SelectCell)(row); },
        .Describe = [this, index](int param) { return Edits_.DescribeParam(index, param); },
        .WindowShortcut = [this](const QKeyEvent& key, bool run) { return EditShortcut(key, run); },
        .ChangedOnly = [this](bool) { return &Loaded_; },
    };
    if (rule.KeysOpenEditor)
        actions.OpensEditor = [this, kind] {
            return Edits_.TableEditWanted(kind == model::TPageKind::Flash);
        };
    if (rule.PopupMenu)
        actions.Popup = [this](QPoint at) { Guard([&] { Ui_.PopupMenu1->popup(at); }); };
    if (rule.Notes) {
        actions.DiffersFromDefault = [this, index](std::size_t param) {
            return Edits_.DiffersFromDefault(index, param);
        };
        actions.TypedProblem = [this, index](int param) { return Edits_.TypedRangeProblem(index, param); };
        // The map's notes mark kept rows and values outside their range.
        page->Model()->SetMarks([this, index](std::size_t k) { return Edits_.RowMarks(index, k); });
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
