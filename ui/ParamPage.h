#pragma once
// TParamPage: one page of the window's tabbed area (EEPROM, FLASH, USER FILES): the grid over one page list
// of the session, its model, the "Param info" box below it, and the grid's key and mouse rules. The page
// decides which gesture asks for what; the window's handlers (given as TActions) do the work.
//
// Rows: every action names a parameter by its entry in the page list (ParamRow), never by the row the grid
// shows it in; the grid shows the list through the find filter above it (TPageFilter), so the two differ.
// ViewIndex is the way back. Escape in the find field clears it.
//
// Gestures: the current row's value cell always shows its editor. A double-click asks for DblClick, queued
// through the gate (a dialog must not destroy the editor still delivering the click). Only the left button
// moves the current row. On a page with KeysOpenEditor a key that OpensEditor() accepts asks for DblClick and
// is not typed into the cell; Shift or Ctrl alone does when it is let go with no other key in between, and
// the window's shortcuts and mnemonics reach the window. Tab and Shift+Tab move the focus out of the grid,
// on to the next control and back. On a page with PopupMenu a right-click anywhere on the grid, or the menu
// key, asks for Popup at the current row.

#include "PageModel.h"
#include "PageTable.h"
#include "model/Session.h"
#include "model/TextCodec.h"
#include "model/ValueChange.h"

#include <QEvent>
#include <QModelIndex>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QGridLayout;
class QGroupBox;
class QEvent;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QTableView;

namespace ui {

class TCommandGate;
class TPageFilter;

// The value labels of a "Param info" box: Name, Type, Length (MaxLen on the user files page), Description;
// Unit, Range and Help (with their captions) are shown only for an entry whose map notes give them.
struct TParamInfo {
    QLabel* Name = nullptr;
    QLabel* Type = nullptr;
    QLabel* Length = nullptr;
    QLabel* Description = nullptr;
    QLabel* Unit = nullptr;
    QLabel* Range = nullptr;
    QLabel* Help = nullptr;
    QLabel* UnitCaption = nullptr;
    QLabel* RangeCaption = nullptr;
    QLabel* HelpCaption = nullptr;
};

// A selectable value label of an info box, named for the tests.
QLabel* ValueLabel(QWidget* parent, const char* name);

// The layout of an info box (Device info, Param info): three captioned values on its first line, a long one
// across its second; `margin` and `spacing` are the grid's vertical ones. Further rows may follow below.
struct TLabelledValue {
    const char* Caption;
    QLabel* Value;
};
QGridLayout* LabelledValues(QGroupBox* box, int margin, int spacing,
                            const std::array<TLabelledValue, 3>& first, const TLabelledValue& second);

class TParamPage : public QWidget {
public:
    // The texts of the Param info box for one entry.
    struct TInfoTexts {
        QString Name, Type, Length, Description;
        QString Unit{}, Range{}, Help{}; // from the map's notes; empty: not shown
    };
    // The window's side. Each may be empty: the gesture then does nothing.
    struct TActions {
        // The double-click handler (run queued through the gate).
        std::function<void()> DblClick{};
        // The cell-selection handler, with the entry of the selected row.
        std::function<void(int param)> SelectCell{};
        // Whether a key pressed now opens the value editor (KeysOpenEditor pages).
        std::function<bool()> OpensEditor{};
        // Shows the pop-up menu at a global position (PopupMenu pages).
        std::function<void(QPoint global)> Popup{};
        // The Param info texts of an entry; none for a row without an entry.
        std::function<std::optional<TInfoTexts>(int param)> Describe{};
        // A key of the cell editor that the window's menus have as a shortcut (Undo, Redo, Find): the editor
        // does not take it for its own; true when the window ran it.
        std::function<bool(const QKeyEvent& key, bool run)> WindowShortcut{};
        // "Changed only" is switched: the set as loaded to compare with, nullptr for off.
        std::function<const model::TLoadedValues*(bool on)> ChangedOnly{};
        // Whether entry `param` differs from the Default of the map's notes ("Differs from default").
        std::function<bool(std::size_t param)> DiffersFromDefault{};
        // Why the text typed into entry `param` cannot stand (outside the notes' range); empty when it can.
        // Asked when the cell editor closes: a refused text is taken back, the reason shown in the error box.
        std::function<QString(int param)> TypedProblem{};
    };

    // `session`, `codec` and `gate` must outlive the page; `rule` is the page's row of kPages (its page
    // list of the session, its names, titles and gesture rules).
    TParamPage(const TPageRule& rule, const model::TSession& session, const model::TTextCodec& codec,
               TCommandGate& gate, QWidget* parent = nullptr);
    ~TParamPage() override;

    void SetActions(TActions actions);
    const TPageRule& Rule() const { return Rule_; }

    QTableView* Grid() const { return Grid_; }
    TPageModel* Model() const { return Model_; }
    const TParamInfo& Info() const { return Info_; }
    // The find field above the grid, its "Changed only" toggle and its count ("12 of 30 parameters").
    QLineEdit* FindEdit() const { return Find_; }
    QCheckBox* ChangedOnlyBox() const { return ChangedOnly_; }
    // "Differs from default", beside "Changed only": shown only while the map's notes give a Default on
    // this page (hidden, it is also switched off).
    QCheckBox* DiffersFromDefaultBox() const { return DiffersFromDefault_; }
    void ShowDefaultsFilter(bool shown);
    QLabel* CountLabel() const { return Count_; }
    TPageFilter* Filter() const { return Filter_; }
    // The find field takes the focus with its text selected.
    void FocusFind();
    // The number of the cell editor opened last; each new editor gets the next one.
    unsigned long EditorSerial() const { return EditorSerial_; }
    void NextEditor() { ++EditorSerial_; }

    // The entry of the page list that a grid index shows; -1 for an invalid index.
    int ParamRow(const QModelIndex& viewIndex) const;
    // The grid index that shows entry `param` in `column`; invalid when it is not shown.
    QModelIndex ViewIndex(int param, int column = 1) const;
    // The entry of the grid's current row; -1 when there is none.
    int CurrentParam() const;

    // After the session's lists were replaced: the grid shows the list again, its first row becomes current
    // (without selecting it as the operator does) and the Param info box is blank.
    void Reload();
    // After the display text of entry `param` was changed behind the grid's back.
    void RowChanged(long param);
    // After the codec changed: every cell is drawn again, and the rows are chosen again.
    void Redraw();
    // The rows are chosen again (after the set as loaded changed, for "Changed only").
    void Refilter();

    // Fills the Param info box with entry `param` (through Describe); a row without an entry leaves it as
    // it is.
    void ShowInfo(int param);
    // The entry the Param info box shows; -1: none since the last Reload.
    int InfoParam() const { return InfoParam_; }

    // Whether `key` pressed now opens the value editor (Tab, Backtab, Up and Down never do).
    bool KeyOpensValueEditor(int key) const;
    // The current row shows its value editor again (after a dialog closed it); it takes the focus when the
    // grid had it or nothing in the window has.
    void RestoreEditor();
    // The cell editor of `row` closed with its cursor at `cursor`.
    void EditorClosed(int row, int cursor);
    // A cell editor opened on entry `param`, and the one on `param` ended: a typed text that TypedProblem
    // refuses is taken back to what the row held when the editor opened.
    void EditorOpened(int param);
    void EditEnded(int param);

    // The events of the grid, its viewport and its cell editor (the editor's through its delegate, ahead of
    // the delegate's own handling); true when the event was consumed.
    bool GridEvent(QObject* watched, QEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildFindBar();
    void BuildInfoBox();
    void Connect();
    // A key pressed, let go, or about to be tried as a shortcut, on the grid or its cell editor; true when it
    // was consumed.
    bool KeyEvent(QEvent::Type type, QKeyEvent* key);
    // Tab out of the grid: the focus goes on to the next control of the window (back with `forward` false).
    void FocusNextControl(bool forward);
    void UpdateCount();
    // The Unit, Range and Help rows of the Param info box, each shown only with a text.
    void ShowNotesInfo(const TInfoTexts& texts);
    // After the rows were chosen again: a current row that is no longer shown gives way to the first shown.
    void KeepCurrentRow();

    const TPageRule& Rule_;
    TCommandGate& Gate_;
    TActions Actions_;
    QTableView* Grid_ = nullptr;
    TPageModel* Model_ = nullptr;
    TPageFilter* Filter_ = nullptr;
    QLineEdit* Find_ = nullptr;
    QCheckBox* ChangedOnly_ = nullptr;
    QCheckBox* DiffersFromDefault_ = nullptr;
    QLabel* Count_ = nullptr;
    // The entry whose cell editor is open and what its row held when it opened (-1: none).
    int EditParam_ = -1;
    std::string EditStart_;
    unsigned long EditorSerial_ = 1; // 0 is no editor's
    TParamInfo Info_;
    int InfoParam_ = -1;
    // The grid is being reloaded: the selection it makes is not the operator's.
    bool Reloading_ = false;
    // Shift or Ctrl (the key code) is held with no other key pressed since.
    int BareModifier_ = 0;
    // The row and cursor position of the cell editor that closed last.
    int ClosedRow_ = -1;
    int ClosedCursor_ = 0;
};

} // namespace ui
