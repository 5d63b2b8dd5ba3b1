#pragma once
// TForm1, the tool's one window. It owns the session, the serial port ComPort1 and the widgets for the whole
// run, and is composed of controllers that do the work of its commands:
// - TSessionControl (SessionControl.h): the set and its files (New, Open, Open Backup, the set side of Get
//   from Device, Save, Save As, the unsaved question, the undo steps, the title);
// - TDeviceControl (DeviceControl.h): the device commands (Detect, Get from Device's exchange, the uploads
//   and the backups before them, Verify, the clock, the port and trace setup);
// - TCompareControl (CompareControl.h): the compare view's commands and the values by name;
// - TPageEdits (PageEdits.h): the value editor, the user files, the sound preview and the notes on the pages;
// - TStationControl (StationControl.h): the production run's setup and station view;
// beside them the support bundle (BundleCommand.h) and the remembered layout (TWindowLayoutKeeper). A
// controller reaches the window only through TWindowSide (WindowSide.h), which the window implements.
//
// Every menu command and page event is one of the window's handlers, a thin entry point: it runs inside Guard
// (TCommandGate), so a failure that the operation does not catch itself ends in the error box and never
// crosses Qt's event loop, and calls one controller. The device exchanges wait while the window handles its
// events (TCommandProgress), so that it repaints and shows a progress dialog with Cancel. The gate keeps that
// from starting anything else: while a handler runs, every handler reached from the events handled inside it
// (menus, keys, double-clicks, the pop-up menu) returns at once, and a close request is carried out after the
// running handler has ended.
//
// The names are the tool's own, after the control and its event:
// - menu items are named after their captions with a number (New1 "New", Open2 "Open", Save2 "Save",
//   UploadAUDIO1 "Upload FILES", Systemtime1 "System Time", ...), their handlers add Click (New1Click);
// - ValueListEditor1, 2 and 3 are the grids (page lists) of the EEPROM, FLASH and USER FILES pages, each on a
//   TParamPage; their handlers are ValueListEditor1DblClick, ValueListEditor1KeyDown,
//   ValueListEditor1SelectCell and so on; PageControl1 is the tabbed area holding the three pages;
// - PopupMenu1 is the USER FILES page's pop-up menu with Loadfile1 "Load file" and Clearfile1 "Clear file";
// - OpenDialog1 chooses a device map (New, Get from Device), OpenDialog2 an image file (Open), OpenDialog3 a
//   user file (Load file), SaveDialog1 the image file to write (Save, Save As), OpenDialog4 a backup (Open
//   Backup...), each made at its first use (TFileChoosers);
// - Form2 is the "Value Editor" dialog (TForm2, ValEd), Form3 the "System time" dialog (TForm3, TimeEd);
// - DEBUG is the log pane, PLAYER the sound player of the preview, ComPort1 the serial port;
// - FormCreate runs at the window's creation (start banner, folders, settings), FormClose when it closes
//   (stores serial.ini).
// Construction lives in mFormBuild.cpp, over the layout's builder (WindowWidgets.h) and the menu table
// (MenuTable.h); the entry points of one call are in this header, the others, the
// window's own events and its side of the controllers in mForm.cpp.

#include "CompareControl.h"
#include "DeviceControl.h"
#include "FileChoosers.h"
#include "FirstUse.h"
#include "PageEdits.h"
#include "PageTable.h"
#include "ParamPage.h"
#include "SessionControl.h"
#include "StationControl.h"
#include "Title.h"
#include "WindowSide.h"
#include "WindowWidgets.h"
#include "model/Output.h"
#include "model/Session.h"
#include "model/TextCodec.h"
#include "model/ValueChange.h"
#include "protocol/Protocol.h"
#include "serial/CPort.h"
#include "serial/CPortSetup.h"
#include "serial/Preferences.h"
#include "serial/TraceLine.h"

#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QAction;
class QCloseEvent;
class QFileDialog;
class QKeyEvent;
class QLabel;
class QMediaPlayer;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTableView;
class QUndoStack;

namespace ui {

class TForm2;
class TForm3;
class TCommandGate;
class TCompareView;
class TStationView;
class TWindowLayoutKeeper;
class TCommandProgress;
class TPageModel;
class TPrompts;

// The window's output (model::TOutput): the lines go to the log pane (DEBUG), a box is the error box, and
// advice given while a command runs follows the command's last line.
class TForm1 : public QMainWindow, public model::TOutput, private TWindowSide {
    Q_OBJECT
public:
    // `prompts` must outlive the window. `appDir` stands in for the executable's folder (tests), `exePath`
    // for the executable whose version record is read; empty: the running executable's.
    explicit TForm1(TPrompts& prompts, const QString& appDir = {}, const QString& exePath = {},
                    QWidget* parent = nullptr);
    ~TForm1() override;

    // Appends one line to the log pane and scrolls it into view.
    void Log(const std::string& line) override;
    // The error box, captioned with the window's title.
    void Box(const std::string& text) override;
    // What a file manager passes: a map (name ending in ".map") starts New from it, anything else is opened
    // as an image. A file that cannot be read ends in the error box, as from the menu.
    void OpenFile(const QString& file);
    // The production run with the setup a plan or an image given alone starts with (`vantrel --production
    // FILE`).
    void StartProduction(const QString& planOrImage);

    // The entry points of the menus and the pages: the gate and one controller call each.
    // File menu.
    void New1Click() {
        Guard([this] { Files_.New(); });
    }
    void Open2Click() {
        Guard([this] { Files_.Open(); });
    }
    void OpenBackup1Click() {
        Guard([this] { Files_.OpenBackup(); });
    }
    void GetfromDevice1Click();
    void Save2Click() {
        Guard([this] { Files_.Save(); });
    }
    void SaveAs1Click() {
        Guard([this] { Files_.SaveAs(); });
    }
    void SaveCopyWithoutUnitValues1Click() {
        Guard([this] { Files_.SaveCopyWithoutUnitValues(); });
    }
    void ProductionRun1Click();
    // Not guarded: FormClose reports its own failure, and a failed close must stay the last thing that ran.
    void Exit1Click() { close(); }
    void CompareWithFile1Click() {
        Guard([this] { Compare().CompareWithFile(); });
    }
    void CompareWithDevice1Click() {
        Guard([this] { Compare().CompareWithDevice(); });
    }
    void ExportValues1Click() {
        Guard([this] { Compare().ExportValues(); });
    }
    void ImportValues1Click() {
        Guard([this] { Compare().ImportValues(); });
    }
    void OpenwithAnotherMap1Click() {
        Guard([this] { Compare().OpenWithAnotherMap(); });
    }
    void CarryByName1Click() {
        Guard([this] { Compare().CarryByName(); });
    }
    // Setup menu.
    void Communication1Click() {
        Guard([this] { Device().Communication(); });
    }
    void Preferences1Click();
    // Vantrel menu.
    void DetectDevice1Click() {
        Guard([this] { Device().Detect(); });
    }
    void UploadEEPROM1Click() {
        Guard([this] { Device().Upload(protocol::TUploadWhat::Eeprom); });
    }
    void UploadFLASH1Click() {
        Guard([this] { Device().Upload(protocol::TUploadWhat::Flash); });
    }
    void UploadAUDIO1Click() {
        Guard([this] { Device().Upload(protocol::TUploadWhat::Files); });
    }
    void UploadALL1Click() {
        Guard([this] { Device().Upload(protocol::TUploadWhat::All); });
    }
    void VerifywithDevice1Click() {
        Guard([this] { Device().Verify(); });
    }
    void Systemtime1Click() {
        Guard([this] { Device().SystemTime(); });
    }
    // Edit menu.
    void Undo1Click() {
        Guard([this] { Files_.Undo(); });
    }
    void Redo1Click() {
        Guard([this] { Files_.Redo(); });
    }
    void Find1Click();
    void ResetToDefault1Click();
    // Help menu.
    void About1Click();
    void SaveSupportBundle1Click();
    // EEPROM and FLASH pages.
    void ValueListEditor1DblClick() {
        Guard([this] { Edits_.TableEdit(false); });
    }
    void ValueListEditor2DblClick() {
        Guard([this] { Edits_.TableEdit(true); });
    }
    // Returns true when the key opened the value editor (the key is then not passed on to the cell).
    bool ValueListEditor1KeyDown(int key);
    void ValueListEditor1SelectCell(int row) {
        Guard([&] { FillParamInfo(0, row); });
    }
    void ValueListEditor2SelectCell(int row) {
        Guard([&] { FillParamInfo(1, row); });
    }
    // USER FILES page.
    void Loadfile1Click() {
        Guard([this] { Edits_.LoadFile(); });
    }
    void Clearfile1Click() {
        Guard([this] { Edits_.ClearFile(); });
    }
    void ValueListEditor3DblClick() {
        Guard([this] { Edits_.Preview(); });
    }
    void ValueListEditor3SelectCell(int row) {
        Guard([&] { FillParamInfo(2, row); });
    }

    // Whether the set holds edits that are not saved (the title shows it the desktop's way).
    bool Modified() const { return Files_.Modified(); }
    // Changes of the set's values made as one undo step named `what` (TSessionControl::TakeValueChanges).
    void TakeValueChanges(const QString& what, model::TValueChanges changes) {
        Files_.TakeValueChanges(what, std::move(changes));
    }

    // The session and the port (private below), for the tests and the front end.
    model::TSession& Session() { return Session_; }
    const model::TSession& Session() const { return Session_; }
    serial::TComPort& ComPort1() { return *ComPort1_; }
    // The device text encoding: how the grids, the boxes and the value editor show the session's texts and
    // store what is typed. Read from serial.ini at start; Setup > Preferences changes it.
    const model::TTextCodec& Codec() const { return Codec_; }
    // Makes `encoding` the device text encoding and draws every grid, box and label again.
    void SetTextEncoding(model::TTextEncoding encoding);
    // The device controller's traffic trace (for this run only), the sleep of its exchanges (tests in virtual
    // time) and the backup choices (SetBackupChoices for this run only, tests).
    serial::TTraceChoice& TraceChoice() { return Device().TraceChoice(); }
    void SetSleep(protocol::TSleep sleep) { Device().SetSleep(std::move(sleep)); }
    const serial::TBackupPreferences& BackupChoices() { return Device().BackupChoices(); }
    void SetBackupChoices(const serial::TBackupPreferences& choices) { Device().SetBackupChoices(choices); }

    // Param info box values of a page: Name, Type, Length (MaxLen), Description.
    using TParamInfo = ui::TParamInfo;

public:
    // The file choosers of a set (OpenDialog1 to OpenDialog4, SaveDialog1), each made at its first use.
    TFileChoosers& Choosers() override { return Choosers_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Construction (mFormBuild.cpp): the layout by BuildWindowWidgets, the menus from MenuItems, and every
    // connection of the window in one place.
    // Makes the page of `rule` in `holder`, its place on the page's tab.
    TParamPage* MakePage(const TPageRule& rule, QWidget* holder);
    // A page's gestures, edits and marks by its rule.
    void ConnectPage(const TPageRule& rule, TParamPage* page);
    // The menu bar, each item connected to its handler.
    void BuildMenus();
    void ConnectAll();

    void FormCreate();
    void FormClose(QCloseEvent* event);
    // Runs one handler body through the gate; an escaping failure is shown in the error box.
    void Guard(const std::function<void()>& body);
    QString ExePath() const;
    // A key of a cell editor that is a shortcut of the Edit menu; runs it when `run`.
    bool EditShortcut(const QKeyEvent& key, bool run);
    TParamPage* Page(int page) const;
    TParamPage* ShownPage() const;

    // The controllers of the device and the compare view, made at their first use (after the port).
    TDeviceControl& Device();
    TCompareControl& Compare();

    // The Param info box of a page's row (the SelectCell entry points).
    void FillParamInfo(int page, int row) { Edits_.FillParamInfo(page, row); }

    // TWindowSide: what the controllers need of the window.
    model::TOutput& Output() override { return *this; }
    TPrompts& Prompts() override { return Prompts_; }
    TCommandProgress& Progress() override { return *Ui_.Progress; }
    QWidget& Window() override { return *this; }
    QUndoStack* Steps() override { return Ui_.UndoStack; }
    TParamPage& ParamPage(int page) override { return *Page(page); }
    TForm2& ValueEditor() override { return *Ui_.Form2; }
    TForm3& ClockDialog() override { return *Ui_.Form3; }
    void DropEditors() override;
    void ReloadPages() override;
    void RedrawPages() override;
    void ShowSetLoaded() override;
    void ShowImageNote(const QString& note, bool carry) override;
    void ShowWindowTitle(const QString& title, bool modified) override;
    void ShowDeviceInfo();

    TPrompts& Prompts_;
    QString AppDirOverride_;
    QString ExePath_;
    model::TSession Session_;
    model::TTextCodec Codec_;
    // The set as it was loaded, for "Changed only".
    model::TLoadedValues Loaded_;
    std::unique_ptr<serial::TComPort> ComPort1_;
    TWindowWidgets Ui_;
    TFileChoosers Choosers_{this};
    // Re-entry guard, queued page handlers and the editor's return; a child of the window.
    TCommandGate* Gate_ = nullptr;
    // Set when storing serial.ini failed at the last close; a second close in a row then ends the program.
    bool CloseFailed_ = false;
    // The window's size and the log's height across starts; a child of the window, made at FormCreate.
    TWindowLayoutKeeper* Layout_ = nullptr;
    // Advice lines (the port a failed command used, the latency advice) given while a command runs: they go
    // to the log after the command's own last line, never between its lines (LogHeldAdvice).
    std::vector<std::string> HeldAdvice_;
    void Advise(const std::string& line) override;
    void LogHeldAdvice();
    // The window has been shown once.
    bool Shown_ = false;
    // The controllers; declared after the port and the session they work on, so that they go first.
    TSessionControl Files_{*this, Session_, Codec_, Loaded_};
    TPageEdits Edits_{*this, Files_, Session_, Codec_,
                      [this](const std::string& message) { Guard([&] { Failure(message); }); }};
    TStationControl Station_{*this, Session_};
    std::unique_ptr<TDeviceControl> Device_;
    std::unique_ptr<TCompareControl> Compare_;
};

} // namespace ui
