#pragma once
// TWindowSide: what the window's controllers (TSessionControl, TDeviceControl, TCompareControl, TPageEdits)
// need of the window, and nothing more: the output (log pane and error box), the operator's prompts and file
// choosers, the running command's progress, the pages and dialogs they work on, and the refreshes of what the
// window shows after a controller changed the set. TForm1 is the one implementation; a controller never
// reaches a widget of the window other than through it.

#include <QString>

class QUndoStack;
class QWidget;

namespace model {
class TOutput;
}

namespace ui {

class TCommandProgress;
class TFileChoosers;
class TForm2;
class TForm3;
class TParamPage;
class TPrompts;

class TWindowSide {
public:
    virtual ~TWindowSide() = default;

    // The log pane and the error box.
    virtual model::TOutput& Output() = 0;
    virtual TPrompts& Prompts() = 0;
    // The file choosers of a set, each made at its first use.
    virtual TFileChoosers& Choosers() = 0;
    // The running command's progress dialog, its cancel and its waits.
    virtual TCommandProgress& Progress() = 0;
    // The window, as the parent of the dialogs a controller makes.
    virtual QWidget& Window() = 0;
    // The value changes of the set, one step per edit; clean while the set is as loaded or last saved. Null
    // while the window is being built or taken down.
    virtual QUndoStack* Steps() = 0;
    // Page `page` (0 EEPROM, 1 FLASH, 2 USER FILES), the "Value Editor" and the "System time" dialogs.
    virtual TParamPage& ParamPage(int page) = 0;
    virtual TForm2& ValueEditor() = 0;
    virtual TForm3& ClockDialog() = 0;

    // Before the lists are replaced: no cell editor may write its old text into the new lists.
    virtual void DropEditors() = 0;
    // The lists were replaced: every grid shows the session again, and the notes' commands follow it.
    virtual void ReloadPages() = 0;
    // Values changed in place: every grid draws its rows again.
    virtual void RedrawPages() = 0;
    // A set is loaded: the Device info box shows its device, and the commands that need a set are enabled.
    virtual void ShowSetLoaded() = 0;
    // The note above the pages (empty: hidden) and, beside it, whether Carry by name is offered.
    virtual void ShowImageNote(const QString& note, bool carry) = 0;
    // The window's title; `modified` marks it the desktop's way.
    virtual void ShowWindowTitle(const QString& title, bool modified) = 0;
};

} // namespace ui
