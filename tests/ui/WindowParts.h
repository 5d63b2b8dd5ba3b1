#pragma once
// The window's parts as a test reaches them: by the object names the operator's manual and the handlers use
// (ValueListEditor1, DEBUG, New1, ...), found below the window as any client of Qt finds a child, never
// through the window's own members. A part that is made at its first use (the sound player, the value
// editor, the file choosers) is null until then.
//
//     uitest::TWindowParts parts(*Form);
//     parts.ValueListEditor1()->setCurrentIndex(...);
//     parts.New1()->trigger();

#include "ui/PageModel.h"
#include "ui/PageTable.h"
#include "ui/ParamPage.h"
#include "ui/Progress.h"
#include "ui/TimeEd.h"
#include "ui/ValEd.h"

#include <QAction>
#include <QLabel>
#include <QMediaPlayer>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QUndoStack>
#include <QWidget>

namespace uitest {

class TWindowParts {
public:
    explicit TWindowParts(const QWidget& window) : Window_(window) {}

    // Any part by its object name and type; null when there is none (yet).
    template <class T>
    T* Find(const char* name) const {
        return Window_.findChild<T*>(QString::fromLatin1(name));
    }
    // A menu item by its object name (New1, Open2, UploadAUDIO1, Loadfile1, ...).
    QAction* Action(const char* name) const { return Find<QAction>(name); }

    // The pages (0 EEPROM, 1 FLASH, 2 USER FILES), their grids, models and Param info boxes.
    ui::TParamPage* Page(model::TPageKind kind) const {
        // TParamPage has no meta-object of its own: the name is the page's (PageTable.h).
        const char* name = ui::PageRule(kind).PageName;
        if (QWidget* page = Find<QWidget>(name))
            return static_cast<ui::TParamPage*>(page);
        // A page behind its tab is made when its tab is first shown (or after the window's first paint):
        // its tab is shown as the operator shows it, and then the tab that was current again.
        QTabWidget* tabs = PageControl1();
        const int current = tabs->currentIndex();
        tabs->setCurrentIndex(ui::PageIndex(kind));
        tabs->setCurrentIndex(current);
        return static_cast<ui::TParamPage*>(Find<QWidget>(name));
    }
    ui::TParamPage* Page1() const { return Page(model::TPageKind::Eeprom); }
    ui::TParamPage* Page2() const { return Page(model::TPageKind::Flash); }
    ui::TParamPage* Page3() const { return Page(model::TPageKind::Files); }
    QTableView* Grid(model::TPageKind kind) const {
        return Page(kind)->findChild<QTableView*>(QString::fromLatin1(ui::PageRule(kind).GridName));
    }
    QTableView* ValueListEditor1() const { return Grid(model::TPageKind::Eeprom); }
    QTableView* ValueListEditor2() const { return Grid(model::TPageKind::Flash); }
    QTableView* ValueListEditor3() const { return Grid(model::TPageKind::Files); }
    ui::TPageModel* Model1() const { return Page1()->Model(); }
    ui::TPageModel* Model2() const { return Page2()->Model(); }
    ui::TPageModel* Model3() const { return Page3()->Model(); }
    const ui::TParamInfo& Info1() const { return Page1()->Info(); }
    const ui::TParamInfo& Info2() const { return Page2()->Info(); }
    const ui::TParamInfo& Info3() const { return Page3()->Info(); }
    QTabWidget* PageControl1() const { return Find<QTabWidget>("PageControl1"); }

    // The Device info box, the image note and its button, the log pane and the splitter above it.
    QLabel* DeviceName() const { return Find<QLabel>("DeviceName"); }
    QLabel* DeviceHW() const { return Find<QLabel>("DeviceHW"); }
    QLabel* DeviceSW() const { return Find<QLabel>("DeviceSW"); }
    QLabel* DeviceDescription() const { return Find<QLabel>("DeviceDescription"); }
    QLabel* ImageNote() const { return Find<QLabel>("ImageNote"); }
    QPushButton* CarryByName1() const { return Find<QPushButton>("CarryByName1"); }
    QPlainTextEdit* DEBUG() const { return Find<QPlainTextEdit>("DEBUG"); }
    QSplitter* Splitter1() const { return Find<QSplitter>("Splitter1"); }

    // The USER FILES page's pop-up menu and its items.
    QMenu* PopupMenu1() const { return Find<QMenu>("PopupMenu1"); }
    QAction* Loadfile1() const { return Action("Loadfile1"); }
    QAction* Clearfile1() const { return Action("Clearfile1"); }

    // The value editor, the system time dialog, the progress of the running command, the undo stack, and
    // the sound preview's player (the window's only one).
    ui::TForm2* Form2() const { return Find<ui::TForm2>("Form2"); }
    ui::TForm3* Form3() const { return Find<ui::TForm3>("Form3"); }
    ui::TCommandProgress* Progress() const { return Find<ui::TCommandProgress>("Progress"); }
    QUndoStack* UndoStack() const { return Find<QUndoStack>("UndoStack"); }
    QMediaPlayer* PLAYER() const { return Window_.findChild<QMediaPlayer*>(); }

    // The menu items.
#define VANTREL_WINDOW_ACTION(name)                                                                          \
    QAction* name() const {                                                                                  \
        return Action(#name);                                                                                \
    }
    VANTREL_WINDOW_ACTION(New1)
    VANTREL_WINDOW_ACTION(Open2)
    VANTREL_WINDOW_ACTION(OpenBackup1)
    VANTREL_WINDOW_ACTION(Reopen1)
    VANTREL_WINDOW_ACTION(GetfromDevice1)
    VANTREL_WINDOW_ACTION(Save2)
    VANTREL_WINDOW_ACTION(SaveAs1)
    VANTREL_WINDOW_ACTION(SaveCopyWithoutUnitValues1)
    VANTREL_WINDOW_ACTION(Print1)
    VANTREL_WINDOW_ACTION(ProductionRun1)
    VANTREL_WINDOW_ACTION(CompareWithFile1)
    VANTREL_WINDOW_ACTION(ExportValues1)
    VANTREL_WINDOW_ACTION(ImportValues1)
    VANTREL_WINDOW_ACTION(OpenwithAnotherMap1)
    VANTREL_WINDOW_ACTION(Exit1)
    VANTREL_WINDOW_ACTION(Undo1)
    VANTREL_WINDOW_ACTION(Redo1)
    VANTREL_WINDOW_ACTION(Find1)
    VANTREL_WINDOW_ACTION(ResetToDefault1)
    VANTREL_WINDOW_ACTION(Communication1)
    VANTREL_WINDOW_ACTION(Preferences1)
    VANTREL_WINDOW_ACTION(DetectDevice1)
    VANTREL_WINDOW_ACTION(UploadEEPROM1)
    VANTREL_WINDOW_ACTION(UploadFLASH1)
    VANTREL_WINDOW_ACTION(UploadAUDIO1)
    VANTREL_WINDOW_ACTION(UploadALL1)
    VANTREL_WINDOW_ACTION(VerifywithDevice1)
    VANTREL_WINDOW_ACTION(Systemtime1)
    VANTREL_WINDOW_ACTION(CompareWithDevice1)
    VANTREL_WINDOW_ACTION(About1)
    VANTREL_WINDOW_ACTION(SaveSupportBundle1)
#undef VANTREL_WINDOW_ACTION

private:
    const QWidget& Window_;
};

} // namespace uitest
