#include "ParamPage.h"

#include "CommandGate.h"
#include "PageFilter.h"
#include "Text.h"
#include "model/RowFilter.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

namespace ui {

namespace {

// The value cell's editor: what is typed becomes the display text at once, and the page sees the editor's
// keys, double-clicks and context-menu requests as the grid's own, before the delegate's handling of Escape,
// Enter and the focus (which would close the editor) and before the line edit's own menu.
class TCellDelegate : public QStyledItemDelegate {
public:
    TCellDelegate(TParamPage* page, QObject* parent) : QStyledItemDelegate(parent), Page_(page) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        auto* editor = new QLineEdit(parent);
        editor->setFrame(false);
        // Keystrokes typed into one editor make one undo step.
        Page_->NextEditor();
        Page_->EditorOpened(Page_->ParamRow(index));
        connect(editor, &QLineEdit::textEdited, this,
                [this, editor] { const_cast<TCellDelegate*>(this)->commitData(editor); });
        (void)option;
        (void)index;
        return editor;
    }

    // Where the cursor of a closing editor was, so that the editor the page opens again in its place puts it
    // back there.
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            Page_->EditorClosed(index.row(), line->cursorPosition());
        Page_->EditEnded(Page_->ParamRow(index));
        QStyledItemDelegate::destroyEditor(editor, index);
    }

    // A text the model refuses (a character the device text encoding cannot hold) is taken back out of the
    // editor, so that the cell shows what the row holds.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        auto* line = static_cast<QLineEdit*>(editor);
        if (!model->setData(index, line->text(), Qt::EditRole) && line->isUndoAvailable())
            line->undo();
    }

protected:
    bool eventFilter(QObject* editor, QEvent* event) override {
        if (Page_->GridEvent(editor, event))
            return true;
        // The window losing the keyboard to another window leaves the editor open: it stays the window's
        // focus widget, so that it has the keys again when the window comes back (a bare X server gives them
        // to the window under the pointer without making it active again). So does the menu bar taking the
        // keyboard (Alt and a menu's letter): leaving the menu gives it back to the editor.
        if (event->type() == QEvent::FocusOut) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason == Qt::ActiveWindowFocusReason || reason == Qt::MenuBarFocusReason)
                return false;
        }
        return QStyledItemDelegate::eventFilter(editor, event);
    }

private:
    TParamPage* Page_;
};

} // namespace

QLabel* ValueLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QGridLayout* LabelledValues(QGroupBox* box, int margin, int spacing,
                            const std::array<TLabelledValue, 3>& first, const TLabelledValue& second) {
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(8, margin, 8, margin);
    grid->setVerticalSpacing(spacing);
    for (int k = 0; k < 3; ++k) {
        grid->addWidget(new QLabel(first[static_cast<std::size_t>(k)].Caption, box), 0, 2 * k);
        grid->addWidget(first[static_cast<std::size_t>(k)].Value, 0, 2 * k + 1);
    }
    grid->addWidget(new QLabel(second.Caption, box), 1, 0);
    grid->addWidget(second.Value, 1, 1, 1, 5);
    grid->setColumnStretch(1, 3);
    grid->setColumnStretch(3, 1);
    grid->setColumnStretch(5, 1);
    box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return grid;
}

TParamPage::TParamPage(const TPageRule& rule, const model::TSession& session, const model::TTextCodec& codec,
                       TCommandGate& gate, QWidget* parent)
    : QWidget(parent), Rule_(rule), Gate_(gate) {
    setObjectName(Rule_.PageName);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    BuildFindBar();

    Grid_ = new QTableView(this);
    Grid_->setObjectName(Rule_.GridName);
    // The page model writes into the session's page list; only its texts are read through `session`.
    model::TPageList& rows = const_cast<model::TPageList&>(PageRows(session, Rule_.Kind));
    Model_ = new TPageModel(rows, codec, Rule_, Grid_);
    Filter_ = new TPageFilter(session, Rule_, codec, Grid_);
    Filter_->setSourceModel(Model_);
    Grid_->setModel(Filter_);
    Grid_->setItemDelegate(new TCellDelegate(this, Grid_));
    Grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    // The value cell of the current row always shows its editor.
    Grid_->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked |
                           QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    Grid_->setTabKeyNavigation(false);
    Grid_->verticalHeader()->hide();
    Grid_->verticalHeader()->setDefaultSectionSize(Grid_->fontMetrics().height() + 6);
    Grid_->horizontalHeader()->setStretchLastSection(true);
    Grid_->horizontalHeader()->setHighlightSections(false);
    Grid_->setColumnWidth(0, 150);
    Grid_->setWordWrap(false);
    // Enough of the list stays visible when the window is made small.
    Grid_->setMinimumHeight(Grid_->horizontalHeader()->sizeHint().height() +
                            4 * Grid_->verticalHeader()->defaultSectionSize() + 2 * Grid_->frameWidth());
    if (Rule_.PopupMenu) // the pop-up menu comes from GridEvent, for the grid, its title row and the editor
        Grid_->setContextMenuPolicy(Qt::PreventContextMenu);
    if (*Rule_.ToolTip)
        Grid_->setToolTip(Rule_.ToolTip);
    Grid_->installEventFilter(this);
    Grid_->viewport()->installEventFilter(this);
    layout->addWidget(Grid_, 1);

    BuildInfoBox();
    Connect();
}

TParamPage::~TParamPage() {
    // The grid goes while the page is whole: its editor's events still reach GridEvent on the way out.
    QTableView* grid = Grid_;
    Grid_ = nullptr;
    delete grid;
}

void TParamPage::BuildFindBar() {
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(0, 0, 0, 0);
    Find_ = new QLineEdit(this);
    Find_->setObjectName("FindEdit");
    Find_->setPlaceholderText("Find: name, value or description");
    Find_->setClearButtonEnabled(true);
    Find_->installEventFilter(this);
    ChangedOnly_ = new QCheckBox("Changed only", this);
    ChangedOnly_->setObjectName("ChangedOnly");
    ChangedOnly_->setToolTip("Only the rows whose value differs from the set as it was loaded");
    DiffersFromDefault_ = new QCheckBox("Differs from default", this);
    DiffersFromDefault_->setObjectName("DiffersFromDefault");
    DiffersFromDefault_->setToolTip("Only the rows whose value differs from the default of the map's notes");
    DiffersFromDefault_->hide();
    Count_ = new QLabel(this);
    Count_->setObjectName("FindCount");
    bar->addWidget(Find_, 1);
    bar->addWidget(ChangedOnly_);
    bar->addWidget(DiffersFromDefault_);
    bar->addWidget(Count_);
    static_cast<QVBoxLayout*>(layout())->addLayout(bar);
}

void TParamPage::FocusFind() {
    Find_->setFocus(Qt::ShortcutFocusReason);
    Find_->selectAll();
}

void TParamPage::UpdateCount() {
    Count_->setText(ToQt(model::FilterCountText(static_cast<std::size_t>(Filter_->rowCount()),
                                                static_cast<std::size_t>(Model_->rowCount()))));
}

void TParamPage::KeepCurrentRow() {
    UpdateCount();
    if (Grid_->currentIndex().isValid() || Filter_->rowCount() == 0)
        return;
    // Without opening its editor: that would take the focus from the find field being typed into. The editor
    // comes back when the grid has the focus again.
    const QAbstractItemView::EditTriggers triggers = Grid_->editTriggers();
    Grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Reloading_ = true;
    Grid_->setCurrentIndex(Filter_->index(0, 1));
    Reloading_ = false;
    Grid_->setEditTriggers(triggers);
}

void TParamPage::Refilter() {
    Filter_->Refilter();
    KeepCurrentRow();
}

void TParamPage::BuildInfoBox() {
    auto* box = new QGroupBox("Param info", this);
    Info_.Name = ValueLabel(box, "InfoName");
    Info_.Type = ValueLabel(box, "InfoType");
    Info_.Length = ValueLabel(box, "InfoLength");
    Info_.Description = ValueLabel(box, "InfoDescription");
    QGridLayout* boxGrid = LabelledValues(
        box, 2, 1, {{{"Name:", Info_.Name}, {"Type:", Info_.Type}, {Rule_.LengthCaption, Info_.Length}}},
        {"Description:", Info_.Description});
    // What the map's notes say of the entry, shown only when they say it.
    Info_.Unit = ValueLabel(box, "InfoUnit");
    Info_.Range = ValueLabel(box, "InfoRange");
    Info_.Help = ValueLabel(box, "InfoHelp");
    Info_.Help->setWordWrap(true);
    // Texts of a file beside the map: shown as they are, never as markup.
    for (QLabel* label : {Info_.Unit, Info_.Range, Info_.Help})
        label->setTextFormat(Qt::PlainText);
    Info_.UnitCaption = new QLabel("Unit:", box);
    Info_.RangeCaption = new QLabel("Range:", box);
    Info_.HelpCaption = new QLabel("Help:", box);
    boxGrid->addWidget(Info_.UnitCaption, 2, 0);
    boxGrid->addWidget(Info_.Unit, 2, 1);
    boxGrid->addWidget(Info_.RangeCaption, 2, 2);
    boxGrid->addWidget(Info_.Range, 2, 3, 1, 3);
    boxGrid->addWidget(Info_.HelpCaption, 3, 0);
    boxGrid->addWidget(Info_.Help, 3, 1, 1, 5);
    for (QLabel* label :
         {Info_.Unit, Info_.Range, Info_.Help, Info_.UnitCaption, Info_.RangeCaption, Info_.HelpCaption})
        label->hide();
    layout()->addWidget(box);
}

void TParamPage::Connect() {
    // The operator's filter may move the current row to another parameter: the Param info box follows it.
    const auto showCurrent = [this] {
        if (Actions_.SelectCell && Grid_->currentIndex().isValid())
            Actions_.SelectCell(CurrentParam());
    };
    connect(Find_, &QLineEdit::textChanged, this, [this, showCurrent](const QString& text) {
        Filter_->SetText(text);
        KeepCurrentRow();
        showCurrent();
    });
    connect(ChangedOnly_, &QCheckBox::toggled, this, [this, showCurrent](bool on) {
        Filter_->SetChangedOnly(on && Actions_.ChangedOnly ? Actions_.ChangedOnly(true) : nullptr);
        KeepCurrentRow();
        showCurrent();
    });
    connect(DiffersFromDefault_, &QCheckBox::toggled, this, [this](bool on) {
        Filter_->SetDiffersFromDefault(on ? Actions_.DiffersFromDefault : nullptr);
        KeepCurrentRow();
    });
    connect(Filter_, &QAbstractItemModel::modelReset, this, [this] { UpdateCount(); });
    connect(Filter_, &QAbstractItemModel::layoutChanged, this, [this] { UpdateCount(); });
    connect(Filter_, &QAbstractItemModel::rowsInserted, this, [this] { UpdateCount(); });
    connect(Filter_, &QAbstractItemModel::rowsRemoved, this, [this] { UpdateCount(); });
    connect(Grid_, &QAbstractItemView::doubleClicked, this, [this] {
        if (Actions_.DblClick)
            Gate_.Later(Actions_.DblClick);
    });
    connect(Grid_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& i) {
                if (!Reloading_ && Actions_.SelectCell)
                    Actions_.SelectCell(ParamRow(i));
                // Only the value cell can be edited: a current name cell would leave the row without its
                // editor, and typing, F2 or Enter would do nothing.
                if (i.isValid() && i.column() != 1)
                    QTimer::singleShot(0, Grid_, [grid = Grid_, row = i.row()] {
                        const QModelIndex now = grid->currentIndex();
                        if (now.isValid() && now.row() == row && now.column() != 1)
                            grid->setCurrentIndex(now.siblingAtColumn(1));
                    });
            });
    // A click on the row that is current already selects it again: its Param info shows.
    connect(Grid_, &QAbstractItemView::pressed, this, [this](const QModelIndex& i) {
        if ((QApplication::mouseButtons() & Qt::LeftButton) && Actions_.SelectCell)
            Actions_.SelectCell(ParamRow(i));
    });
}

void TParamPage::SetActions(TActions actions) {
    Actions_ = std::move(actions);
}

int TParamPage::ParamRow(const QModelIndex& viewIndex) const {
    if (!viewIndex.isValid())
        return -1;
    const QModelIndex source = viewIndex.model() == Model_ ? viewIndex : Filter_->mapToSource(viewIndex);
    return source.isValid() ? source.row() : -1;
}

QModelIndex TParamPage::ViewIndex(int param, int column) const {
    if (param < 0 || param >= Model_->rowCount())
        return {};
    return Filter_->mapFromSource(Model_->index(param, column));
}

int TParamPage::CurrentParam() const {
    return ParamRow(Grid_->currentIndex());
}

void TParamPage::Reload() {
    EditParam_ = -1; // the lists were replaced: what the editor started from is gone
    Reloading_ = true;
    Model_->Reload();
    UpdateCount();
    QAbstractItemModel* shown = Grid_->model();
    if (shown->rowCount() > 0) {
        const QModelIndex first = shown->index(0, 1);
        Grid_->setCurrentIndex(first);
        // Making the cell current opens its editor already where the grid is shown.
        if (Grid_->isVisible() && !Grid_->indexWidget(first))
            Grid_->edit(first);
    }
    Reloading_ = false;
    for (QLabel* label : {Info_.Name, Info_.Type, Info_.Length, Info_.Description})
        label->clear();
    ShowNotesInfo({});
    InfoParam_ = -1;
}

void TParamPage::RowChanged(long param) {
    if (param >= 0)
        Model_->RowChanged(static_cast<std::size_t>(param));
}

void TParamPage::Redraw() {
    Model_->Redraw();
    Refilter();
}

void TParamPage::ShowInfo(int param) {
    if (param < 0 || !Actions_.Describe)
        return;
    const std::optional<TInfoTexts> texts = Actions_.Describe(param);
    if (!texts)
        return;
    InfoParam_ = param;
    Info_.Name->setText(texts->Name);
    Info_.Type->setText(texts->Type);
    Info_.Length->setText(texts->Length);
    Info_.Description->setText(texts->Description);
    ShowNotesInfo(*texts);
}

void TParamPage::ShowNotesInfo(const TInfoTexts& texts) {
    const std::pair<QLabel*, QLabel*> rows[] = {
        {Info_.UnitCaption, Info_.Unit}, {Info_.RangeCaption, Info_.Range}, {Info_.HelpCaption, Info_.Help}};
    const QString* values[] = {&texts.Unit, &texts.Range, &texts.Help};
    for (std::size_t k = 0; k < 3; ++k) {
        rows[k].second->setText(*values[k]);
        rows[k].first->setVisible(!values[k]->isEmpty());
        rows[k].second->setVisible(!values[k]->isEmpty());
    }
}

void TParamPage::ShowDefaultsFilter(bool shown) {
    if (!shown)
        DiffersFromDefault_->setChecked(false);
    DiffersFromDefault_->setVisible(shown);
}

bool TParamPage::KeyOpensValueEditor(int key) const {
    if (!Rule_.KeysOpenEditor || key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Up ||
        key == Qt::Key_Down)
        return false;
    return Actions_.OpensEditor && Actions_.OpensEditor();
}

void TParamPage::EditorClosed(int row, int cursor) {
    ClosedRow_ = row;
    ClosedCursor_ = cursor;
}

void TParamPage::EditorOpened(int param) {
    EditParam_ = param;
    EditStart_ = param >= 0 && param < Model_->rowCount() ? Model_->RowBytes(static_cast<std::size_t>(param))
                                                          : std::string();
}

void TParamPage::EditEnded(int param) {
    if (param < 0 || param != EditParam_ || param >= Model_->rowCount() || !Actions_.TypedProblem)
        return;
    EditParam_ = -1;
    const auto k = static_cast<std::size_t>(param);
    if (Model_->RowBytes(k) == EditStart_)
        return;
    const QString problem = Actions_.TypedProblem(param);
    if (problem.isEmpty())
        return;
    // Taken back within the editor's own undo step, which is then no step at all.
    Model_->SetRowBytes(k, EditStart_);
    emit Model_->EditRefused(problem);
}

void TParamPage::RestoreEditor() {
    if (!Grid_ || !Grid_->isVisible() || Grid_->model()->rowCount() == 0)
        return;
    QModelIndex current = Grid_->currentIndex();
    if (!current.isValid())
        return;
    // The operator is in the find bar: opening the editor would take the focus from it.
    if (QWidget* focus = window()->focusWidget();
        focus && focus != Grid_ && !Grid_->isAncestorOf(focus) && isAncestorOf(focus))
        return;
    if (current.column() != 1) {
        current = current.siblingAtColumn(1);
        Grid_->setCurrentIndex(current);
    }
    QWidget* editor = Grid_->indexWidget(current);
    if (!editor) {
        Grid_->edit(current);
        editor = Grid_->indexWidget(current);
        // The toolkit opens an editor with all its text marked, which the next key would replace: the row's
        // editor comes back as it went, its cursor where it was.
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (line && ClosedRow_ == current.row()) {
            line->deselect();
            line->setCursorPosition(ClosedCursor_);
        }
    }
    // The window's own focus widget (the keys go there, whether or not a window manager made it active):
    // none when the closed editor had it.
    QWidget* focus = window()->focusWidget();
    if (editor && (!focus || focus == Grid_ || Grid_->isAncestorOf(focus) || focus == window()))
        editor->setFocus(Qt::OtherFocusReason);
}

bool TParamPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Find_) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
            static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier && !Find_->text().isEmpty()) {
            Find_->clear();
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }
    if (GridEvent(watched, event))
        return true;
    return QWidget::eventFilter(watched, event);
}

bool TParamPage::GridEvent(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !Grid_) // being destroyed
        return false;
    // The view itself, its viewport, or a cell editor on the viewport.
    const bool isEditor = watched != Grid_ && watched != Grid_->viewport();
    if (isEditor && widget->parentWidget() != Grid_->viewport())
        return false;

    const QEvent::Type type = event->type();
    if (isEditor && (type == QEvent::ShortcutOverride || type == QEvent::KeyPress) &&
        Actions_.WindowShortcut) {
        // The line edit would take Undo, Redo and Find for its own text: the editor claims the key instead
        // (so that no shortcut fires twice) and hands it to the window when it arrives.
        const auto& key = *static_cast<QKeyEvent*>(event);
        if (Actions_.WindowShortcut(key, false)) {
            // The Ctrl or Shift held for it was not pressed alone, whichever key is let go first.
            BareModifier_ = 0;
            if (type == QEvent::ShortcutOverride)
                event->accept();
            else
                Actions_.WindowShortcut(key, true);
            return true;
        }
    }
    if (type == QEvent::FocusIn && watched == Grid_) {
        // The grid itself has the focus when its editor was closed (Escape, a dialog, a menu): the current
        // row gets it back, so that typing and F2 go on working.
        Gate_.RestoreLater();
    } else if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
               type == QEvent::MouseButtonDblClick) {
        // Only the left button moves the current row; a right-click opens the pop-up menu on the current row.
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton && watched == Grid_->viewport())
            return true;
        if (isEditor && mouse->button() == Qt::LeftButton) {
            if (type == QEvent::MouseButtonPress) {
                // A click into the editor selects its row again (Param info).
                if (Actions_.SelectCell)
                    Actions_.SelectCell(CurrentParam());
            } else if (type == QEvent::MouseButtonDblClick && Actions_.DblClick) {
                Gate_.Later(Actions_.DblClick);
            }
        }
    } else if (Rule_.PopupMenu &&
               (type == QEvent::ContextMenu ||
                (type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Menu))) {
        // Every part of the list gives the page's menu, the cell editor too (not the line edit's own); the
        // keyboard's menu key opens it below the current cell.
        QPoint at;
        if (type == QEvent::ContextMenu &&
            static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Mouse) {
            at = static_cast<QContextMenuEvent*>(event)->globalPos();
        } else {
            const QModelIndex current = Grid_->currentIndex();
            const QRect cell = current.isValid() ? Grid_->visualRect(current) : QRect();
            at = Grid_->viewport()->mapToGlobal(cell.isValid() ? cell.bottomLeft() : QPoint(0, 0));
        }
        if (Actions_.Popup)
            Actions_.Popup(at);
        return true;
    } else if ((type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride) &&
               watched != Grid_->viewport()) {
        return KeyEvent(type, static_cast<QKeyEvent*>(event));
    }
    return false;
}

bool TParamPage::KeyEvent(QEvent::Type type, QKeyEvent* key) {
    const int code = key->key();
    const bool modifier = code == Qt::Key_Shift || code == Qt::Key_Control || code == Qt::Key_Alt ||
                          code == Qt::Key_AltGr || code == Qt::Key_Meta || code == Qt::Key_Super_L ||
                          code == Qt::Key_Super_R;
    if (type == QEvent::ShortcutOverride) {
        // Another key is on its way, to the window's shortcuts or to this page: Shift or Ctrl held for it was
        // not pressed alone.
        if (!modifier)
            BareModifier_ = 0;
        return false;
    }
    if (type == QEvent::KeyRelease) {
        // Shift or Ctrl pressed alone counts as a key when it is let go with no other key in between, so that
        // it can still begin a shortcut (Ctrl+N) or a mnemonic of the window.
        const bool bare = !key->isAutoRepeat() && code == BareModifier_;
        BareModifier_ = 0;
        if (bare && KeyOpensValueEditor(code) && Actions_.DblClick)
            Gate_.Later(Actions_.DblClick);
        return false;
    }
    // Tab and Shift+Tab move the focus on to the next control and back, out of the grid.
    if ((code == Qt::Key_Tab || code == Qt::Key_Backtab) &&
        !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        BareModifier_ = 0;
        FocusNextControl(code == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
        return true;
    }
    if (modifier) {
        // Alt, AltGr and the others begin a mnemonic or a character; they open nothing by themselves.
        if (!key->isAutoRepeat())
            BareModifier_ = code == Qt::Key_Shift || code == Qt::Key_Control ? code : 0;
        return false;
    }
    BareModifier_ = 0;
    // The key that opens the value editor is not typed into the cell afterwards: it would overwrite the label
    // just chosen. A held key's repeats, and keys typed ahead while the dialog is on its way, open nothing
    // more. The window's shortcuts and mnemonics never get here: they are taken before the cell sees them.
    if (!Rule_.KeysOpenEditor || !KeyOpensValueEditor(code))
        return false;
    if (!key->isAutoRepeat() && Actions_.DblClick)
        Gate_.Later(Actions_.DblClick);
    return true;
}

void TParamPage::FocusNextControl(bool forward) {
    // The next control in the window's focus order that takes the focus by Tab, past the grid's own cell
    // editor; none (the grid alone) leaves the focus where it is.
    QWidget* w = Grid_;
    for (;;) {
        w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == Grid_)
            return;
        if (Grid_->isAncestorOf(w) || w->window() != Grid_->window() || !w->isVisible() || !w->isEnabled() ||
            !(w->focusPolicy() & Qt::TabFocus))
            continue;
        w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return;
    }
}

} // namespace ui
