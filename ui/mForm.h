#pragma once
// TForm1, the tool's one window. It owns the session and the serial port ComPort1 for the whole run; every
// menu command and page event is one of its handlers. A handler asks through the prompts object when it needs
// the operator, calls one operation of protocol/ or model/, and then updates what the window shows. Each
// handler runs inside Guard (TCommandGate), so a failure that the operation does not catch itself ends in the
// error box and never crosses Qt's event loop.
//
// The device exchanges wait while the window handles its events (TCommandProgress), so that it repaints and
// shows a progress dialog with Cancel. The gate keeps that from starting anything else: while a handler runs,
// every handler reached from the events handled inside it (menus, keys, double-clicks, the pop-up menu)
// returns at once, and a close request is carried out after the running handler has ended.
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
//   Backup...);
// - Form2 is the "Value Editor" dialog (TForm2, ValEd), Form3 the "System time" dialog (TForm3, TimeEd);
// - DEBUG is the log pane, PLAYER the sound player of the preview, ComPort1 the serial port;
// - FormCreate runs at the window's creation (start banner, folders, settings), FormClose when it closes
//   (stores serial.ini).
// Construction lives in mFormBuild.cpp, the device texts in mFormText.cpp, the backups in mFormBackup.cpp,
// the handlers in mForm.cpp.

#include "ParamPage.h"
#include "Title.h"
#include "model/AppFolders.h"
#include "model/Output.h"
#include "model/Session.h"
#include "model/TextCodec.h"
#include "model/ValueChange.h"
#include "protocol/LineStack.h"
#include "protocol/Protocol.h"
#include "protocol/Verify.h"
#include "serial/CPort.h"
#include "serial/CPortSetup.h"
#include "serial/PortHints.h"
#include "serial/Preferences.h"
#include "serial/TraceLine.h"

#include <QMainWindow>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QAction;
class QAudioOutput;
class QCloseEvent;
class QResizeEvent;
class QShowEvent;
class QFileDialog;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QMediaPlayer;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QTabWidget;
class QTableView;
class QUndoStack;

namespace ui {

class TForm2;
class TForm3;
class TCommandGate;
class TCompareView;
class TCommandProgress;
class TPageModel;
class TPrompts;

// The window's output (model::TOutput): the lines go to the log pane (DEBUG), a box is the error box, and
// advice given while a command runs follows the command's last line.
class TForm1 : public QMainWindow, public model::TOutput {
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

    // File menu.
    void New1Click();
    void Open2Click();
    // The chooser in the backups folder (newest first); the chosen backup is opened as Open opens an image.
    void OpenBackup1Click();
    void GetfromDevice1Click();
    void Save2Click();
    void SaveAs1Click();
    // The production run: its setup dialog, then the station view until the run has ended.
    void ProductionRun1Click();
    // The same with the setup a plan or an image given alone starts with (`vantrel --production FILE`).
    void StartProduction(const QString& planOrImage);
    void Exit1Click();
    // The compare view of this set against an image (File menu) or the connected device (Vantrel menu).
    void CompareWithFile1Click();
    void CompareWithDevice1Click();
    // Setup menu.
    void Communication1Click();
    void Preferences1Click();
    // Vantrel menu.
    void DetectDevice1Click();
    void UploadEEPROM1Click();
    void UploadFLASH1Click();
    void UploadAUDIO1Click();
    void UploadALL1Click();
    void VerifywithDevice1Click();
    void Systemtime1Click();
    // Edit menu: undo and redo the last value change, find on the shown page.
    void Undo1Click();
    void Redo1Click();
    void Find1Click();
    // Help menu.
    void About1Click();
    // Lists the parts of a support bundle, asks, and saves it where the operator chooses (mFormBundle.cpp).
    void SaveSupportBundle1Click();
    // EEPROM and FLASH pages.
    void ValueListEditor1DblClick();
    void ValueListEditor2DblClick();
    // Returns true when the key opened the value editor (the key is then not passed on to the cell).
    bool ValueListEditor1KeyDown(int key);
    // Whether a key pressed now on the EEPROM page opens the value editor (it is then not typed into the
    // cell).
    bool KeyOpensValueEditor(int key) const;
    void ValueListEditor1SelectCell(int row);
    void ValueListEditor2SelectCell(int row);
    // USER FILES page.
    void Loadfile1Click();
    void Clearfile1Click();
    void ValueListEditor3DblClick();
    void ValueListEditor3SelectCell(int row);

    // Whether the set holds edits that are not saved (the title shows it the desktop's way).
    bool Modified() const;
    // Before a command that replaces the set (New, Open, Get from Device, Exit, opening a backup): when the
    // set holds unsaved edits, asks "Save changes to NAME?". Save saves as File > Save does (asking for a
    // name when the set has none); true when the command may go on: nothing to save, Discard, or a save that
    // succeeded. A failed save throws, as from the menu.
    bool CheckUnsavedChanges();
    // Changes of the set's values made as one step (a take of values from a comparison): they are put into
    // the set, the grids follow, and Edit > Undo takes them back as one. `what` names the step.
    void TakeValueChanges(const QString& what, model::TValueChanges changes);

    // The session and the port (private below), for the tests and the front end.
    model::TSession& Session() { return Session_; }
    const model::TSession& Session() const { return Session_; }
    serial::TComPort& ComPort1() { return *ComPort1_; }
    // The device text encoding: how the grids, the boxes and the value editor show the session's texts and
    // store what is typed. Read from serial.ini at start; Setup > Preferences changes it.
    const model::TTextCodec& Codec() const { return Codec_; }
    // Makes `encoding` the device text encoding and draws every grid, box and label again.
    void SetTextEncoding(model::TTextEncoding encoding);
    // The traffic trace chosen in the setup dialog, kept for this run only (never in serial.ini).
    serial::TTraceChoice& TraceChoice() { return TraceChoice_; }
    // Empty (the default): the device exchanges wait through the progress object, which handles the window's
    // events while it waits and ends a wait for input as soon as a byte is in. Set (tests in virtual time):
    // every wait of the device exchanges goes through it, the waits for input too.
    void SetSleep(protocol::TSleep sleep) { Sleep_ = std::move(sleep); }
    // Whether Upload EEPROM, FLASH and ALL back the device up first, and how many backups of a device are
    // kept. Read from serial.ini at start; Setup > Preferences changes and stores them.
    const serial::TBackupPreferences& BackupChoices() const { return Backups_; }
    // For this run only (tests): nothing is stored.
    void SetBackupChoices(const serial::TBackupPreferences& choices) { Backups_ = choices; }

    // The window's widgets by the names the operator's manual and the handlers use. Built once by the
    // constructor (mFormBuild.cpp); only PLAYER comes later, at the first preview.
    // Param info box values of a page: Name, Type, Length (MaxLen), Description.
    using TParamInfo = ui::TParamInfo;
    struct TWidgets {
        // Device info box values: the map's device name, hardware and software versions, description.
        QLabel* DeviceName = nullptr;
        QLabel* DeviceHW = nullptr;
        QLabel* DeviceSW = nullptr;
        QLabel* DeviceDescription = nullptr;
        // The tabbed area: EEPROM, FLASH, USER FILES.
        QTabWidget* PageControl1 = nullptr;
        // The three pages, and their grids (page lists), models and Param info boxes.
        TParamPage* Page1 = nullptr;
        TParamPage* Page2 = nullptr;
        TParamPage* Page3 = nullptr;
        QTableView* ValueListEditor1 = nullptr;
        QTableView* ValueListEditor2 = nullptr;
        QTableView* ValueListEditor3 = nullptr;
        TPageModel* Model1 = nullptr;
        TPageModel* Model2 = nullptr;
        TPageModel* Model3 = nullptr;
        TParamInfo Info1, Info2, Info3;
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
        // File choosers: OpenDialog1 the device map (New, Get from Device), OpenDialog2 the image (Open),
        // OpenDialog3 a user file (Load file), SaveDialog1 the image to write (Save, Save As).
        QFileDialog* OpenDialog1 = nullptr;
        QFileDialog* OpenDialog2 = nullptr;
        QFileDialog* OpenDialog3 = nullptr;
        QFileDialog* SaveDialog1 = nullptr;
        QFileDialog* OpenDialog4 = nullptr; // a backup (Open Backup...)
        // Form2 the "Value Editor" dialog of table parameters, Form3 the "System time" dialog of the device
        // clock.
        TForm2* Form2 = nullptr;
        TForm3* Form3 = nullptr;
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
        QAction *About1 = nullptr, *SaveSupportBundle1 = nullptr;
        // The value changes of the set, one step per edit; clean while the set is as loaded or last saved.
        QUndoStack* UndoStack = nullptr;
        // The compare view's menu items, its chooser of the image to compare with (made at its first use),
        // and the view itself.
        QAction *CompareWithFile1 = nullptr, *CompareWithDevice1 = nullptr;
        QFileDialog* CompareDialog1 = nullptr;
        TCompareView* CompareView1 = nullptr;
    };
    const TWidgets& Widgets() const { return Ui_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Construction (mFormBuild.cpp): the widgets and layout, the file choosers, the menus, and every
    // connection of the window in one place.
    void BuildWidgets();
    QWidget* BuildDeviceBox(QWidget* parent);
    TParamPage* BuildPage(const TParamPage::TConfig& config, model::TPageKind kind,
                          const model::TTextCodec& codec);
    void BuildDialogs();
    // The choosers' start folders and sidebar entries (the operator's folders and the shipped ones).
    void SetUpChoosers(const model::TAppFolders& folders);
    // The menu bar; each item with its handler, connected by ConnectAll.
    using TMenuHandlers = std::vector<std::pair<QAction*, void (TForm1::*)()>>;
    TMenuHandlers BuildMenus();
    void ConnectAll(const TMenuHandlers& menuHandlers);

    void FormCreate();
    // The size and the log's height stored in serial.ini, and the ones to store at close.
    void ApplyWindowLayout(const serial::TWindowLayout& layout);
    serial::TWindowLayout WindowLayout() const;
    void FormClose(QCloseEvent* event);
    // Runs one handler body through the gate; an escaping failure is shown in the error box.
    void Guard(const std::function<void()>& body);
    void RunProduction(const std::optional<std::string>& planOrImage);
    protocol::TExchange Exchange();
    // The line stack of the exchanges: ComPort1, watched for a slow USB adapter, and traced when the operator
    // chose a trace in the setup dialog. A trace that stopped at a write error is logged and ended here.
    protocol::TLineStack& Line();
    // The same stack, made at the first use, without that check.
    protocol::TLineStack& Stack();
    // Starts, keeps or ends the trace after the setup dialog; a file that cannot be written ends in the error
    // box with the trace off.
    void ApplyTraceChoice();
    // After a command that may have replaced the lists: every grid shows the session again.
    void ReloadPages();
    void ShowDeviceInfo();
    // The Param info box of page `page` (0 EEPROM, 1 FLASH, 2 USER FILES) for entry `row`; a row without an
    // entry leaves the box as it is.
    void FillParamInfo(int page, int row);
    // The Param info texts of entry `param` of page `page`; none for a row without an entry.
    std::optional<TParamPage::TInfoTexts> DescribeParam(int page, int param) const;
    void EnableSave();
    // The window title; while the set holds unsaved edits it is marked the desktop's way ("[*]").
    void SetTitle(const QString& title);
    void ShowTitle();
    void SetTitleFromImage();
    // A set was loaded (New, Open, Get from Device): no undo steps, nothing modified, "Changed only" compares
    // with it.
    void SetLoaded();
    // Save as File > Save does; false when the operator cancelled the file dialog.
    bool SaveCommand();
    // After a save: the set is clean, and a map from outside the Device folders is offered a copy there.
    void Saved();
    // Records a value change made by an edit as one undo step.
    void PushValueStep(const QString& what, model::TValueChanges changes, unsigned long typing = 0);
    // Puts changes into the set (redo) or takes them back, and brings the grids up to date.
    void ApplyValueChanges(const model::TValueChanges& changes, bool redo);
    // A key of a cell editor that is a shortcut of the Edit menu; runs it when `run`.
    bool EditShortcut(const QKeyEvent& key, bool run);
    std::string DialogPath(QFileDialog& dialog, const QString& chosen);
    void NewFromMap(const std::string& path);
    void OpenImage(const std::string& path);
    // Before an upload that writes parameters: the backup when it is chosen. True when the upload may go
    // on: the backup was saved, none is wanted, nothing is loaded, or it failed and the operator chose to
    // upload without one (the default answer is No; a cancel asks nothing).
    bool BackupBeforeUpload(protocol::TExchange& x);
    void LoadBackupChoices();
    // Takes and stores the choices of the Preferences dialog when they differ from the current ones.
    void StoreBackupChoices(const serial::TBackupPreferences& chosen);
    bool TableEdit(bool flashPage);
    // Load file (`path` the chosen file) or Clear file (`path` empty) on user file entry k, as one undo step.
    void SetUserFile(std::size_t k, const std::string& path, const QString& what);
    bool TableEditWanted(bool flashPage) const;
    TParamPage* Page(int page) const;
    // Every upload of the window goes this one way: the Upload commands (the whole list) and the compare
    // view's "Upload ticked" (`pick`: only the picked entries; a list with none picked is not uploaded).
    void RunUpload(protocol::TUploadWhat what, const protocol::TUploadPick* pick = nullptr);
    // The compare view (mFormCompare.cpp).
    TCompareView& CompareView();
    TParamPage* ShownPage() const;
    QString ExePath() const;

    TPrompts& Prompts_;
    QString AppDirOverride_;
    QString ExePath_;
    model::TSession Session_;
    model::TTextCodec Codec_;
    std::unique_ptr<serial::TComPort> ComPort1_;
    serial::TTraceChoice TraceChoice_;
    protocol::TSleep Sleep_;
    serial::TBackupPreferences Backups_;
    TWidgets Ui_;
    // Re-entry guard, queued page handlers and the editor's return; a child of the window.
    TCommandGate* Gate_ = nullptr;
    QAudioOutput* AudioOut_ = nullptr;
    // Set when storing serial.ini failed at the last close; a second close in a row then ends the program.
    bool CloseFailed_ = false;
    // The title without the modified mark.
    QString Title_;
    // The log height to give the splitter once the window is shown (0: the design's).
    int LogHeight_ = 0;
    // The size the window was first shown at, and whether the operator changed the size or the log's height
    // since (only then is the layout stored at close).
    QSize ShownSize_;
    bool LayoutChanged_ = false;
    // The set as it was loaded, for "Changed only".
    model::TLoadedValues Loaded_;
    // The copy of the set's map into the Device folder was offered (once per set).
    bool MapCopyOffered_ = false;
    // Declared after ComPort1_, which it wraps, so that it goes first.
    std::unique_ptr<protocol::TLineStack> Lines_;
    // Advice lines (the port a failed command used, the latency advice) given while a command runs: they go
    // to the log after the command's own last line, never between its lines (LogHeldAdvice).
    std::vector<std::string> HeldAdvice_;
    void Advise(const std::string& line) override;
    void LogHeldAdvice();
    // Rebuilds the grids from the session when it goes out of scope, on every path of a command that replaced
    // the lists (New, Open, Get from Device).
    struct TReloadOnExit {
        TForm1* Form;
        ~TReloadOnExit() { Form->ReloadPages(); }
    };
    // The window has been shown once.
    bool Shown_ = false;
};

} // namespace ui
