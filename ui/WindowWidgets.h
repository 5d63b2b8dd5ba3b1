#pragma once
// The window's widgets (TForm1's) and the free builder of its layout: the Device info box, the image note
// row, the tabbed area with a holder per page, the log box, the splitter between them and the USER FILES
// page's pop-up menu, and the makers of the two dialogs. The menus are built from the menu table
// (MenuTable.h).

#include "FirstUse.h"
#include "PageTable.h"
#include "ParamPage.h"

#include <array>
#include <functional>

class QAction;
class QFileDialog;
class QLabel;
class QMainWindow;
class QMediaPlayer;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTabWidget;
class QUndoStack;
class QWidget;

namespace ui {

class TForm2;
class TForm3;
class TCompareView;
class TCommandProgress;

// The window's widgets by the names the operator's manual and the handlers use, each also its object
// name (the tests find them by it). Built once by BuildWindowWidgets and the menu table (MenuTable.h);
// only PLAYER comes later, at the first preview, and the file choosers at theirs (Choosers()).
struct TWindowWidgets {
    // Device info box values: the map's device name, hardware and software versions, description.
    QLabel* DeviceName = nullptr;
    QLabel* DeviceHW = nullptr;
    QLabel* DeviceSW = nullptr;
    QLabel* DeviceDescription = nullptr;
    // The tabbed area: EEPROM, FLASH, USER FILES.
    QTabWidget* PageControl1 = nullptr;
    // The three pages (Page1 to Page3, by kPages), each with its grid (ValueListEditor1 to 3), model and
    // Param info box. The first is made with the window, the others at their first use (Page).
    std::array<TFirstUse<TParamPage>, kPages.size()> Pages{};
    // Above the tabbed area, hidden but after an Open of an image that ends before its map's entries do
    // or runs on past them: says so (the log holds Open's own lines only, the status bar stays empty).
    QLabel* ImageNote = nullptr;
    // Beside the note, when another map of the same device in the Device folders fits the image (see
    // CarryByNameOffered): "Carry by name...", which runs CarryByName1Click.
    QPushButton* CarryByName1 = nullptr;
    // Between the tabbed area and the log.
    QSplitter* Splitter1 = nullptr;
    // The log pane ("DEBUG" box): one line per append, never cleared.
    QPlainTextEdit* DEBUG = nullptr;
    // The USER FILES page's pop-up menu and its two items.
    QMenu* PopupMenu1 = nullptr;
    QAction* Loadfile1 = nullptr;
    QAction* Clearfile1 = nullptr;
    // The sound preview's player; created at the first preview.
    QMediaPlayer* PLAYER = nullptr;
    // Form2 the "Value Editor" dialog of table parameters, Form3 the "System time" dialog of the device
    // clock; both are made at their first use, or after the window's first paint.
    TFirstUse<TForm2> Form2;
    TFirstUse<TForm3> Form3;
    // The running command's progress dialog, its cancel and its waits.
    TCommandProgress* Progress = nullptr;
    // Menu items, named after their captions (Reopen1 and Print1 are shown disabled).
    QAction* OpenBackup1 = nullptr;
    QAction *New1 = nullptr, *Open2 = nullptr, *Reopen1 = nullptr, *GetfromDevice1 = nullptr,
            *Save2 = nullptr, *SaveAs1 = nullptr, *Print1 = nullptr, *ProductionRun1 = nullptr,
            *Exit1 = nullptr;
    QAction *Communication1 = nullptr, *Preferences1 = nullptr;
    QAction *DetectDevice1 = nullptr, *UploadEEPROM1 = nullptr, *UploadFLASH1 = nullptr,
            *UploadAUDIO1 = nullptr, *UploadALL1 = nullptr, *VerifywithDevice1 = nullptr;
    QAction* Systemtime1 = nullptr;
    QAction *Undo1 = nullptr, *Redo1 = nullptr, *Find1 = nullptr;
    // The commands of the map's notes (mFormNotes.cpp).
    QAction *ResetToDefault1 = nullptr, *SaveCopyWithoutUnitValues1 = nullptr;
    QAction *About1 = nullptr, *SaveSupportBundle1 = nullptr;
    // The value changes of the set, one step per edit; clean while the set is as loaded or last saved.
    QUndoStack* UndoStack = nullptr;
    // The compare view's menu items, its chooser of the image to compare with (made at its first use),
    // and the view itself.
    QAction *CompareWithFile1 = nullptr, *CompareWithDevice1 = nullptr;
    QFileDialog* CompareDialog1 = nullptr;
    TCompareView* CompareView1 = nullptr;
    // Values by name: the menu items (their choosers are among the file choosers).
    QAction *ExportValues1 = nullptr, *ImportValues1 = nullptr, *OpenwithAnotherMap1 = nullptr;
};

// Builds the layout of `window` into `ui` and makes `window`'s central widget and status bar. Each page's
// holder on its tab gets the maker `makePage(rule, holder)` (made at its first use).
void BuildWindowWidgets(QMainWindow& window, TWindowWidgets& ui,
                        const std::function<TParamPage*(const TPageRule&, QWidget*)>& makePage);

} // namespace ui
