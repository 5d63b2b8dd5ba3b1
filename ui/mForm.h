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
//   Backup...), each made at its first use (TFileChoosers);
// - Form2 is the "Value Editor" dialog (TForm2, ValEd), Form3 the "System time" dialog (TForm3, TimeEd);
// - DEBUG is the log pane, PLAYER the sound player of the preview, ComPort1 the serial port;
// - FormCreate runs at the window's creation (start banner, folders, settings), FormClose when it closes
//   (stores serial.ini).
// Construction lives in mFormBuild.cpp, the device texts in mFormText.cpp, the backups in mFormBackup.cpp,
// the handlers in mForm.cpp.

#include "FileChoosers.h"
#include "FirstUse.h"
#include "PageTable.h"
#include "ParamPage.h"
#include "Title.h"
#include "model/AppFolders.h"
#include "model/NamedValues.h"
#include "model/Output.h"
#include "model/Session.h"
#include "model/TextCodec.h"
#include "model/ValueChange.h"
#include "production/StationRun.h"
#include "protocol/LineStack.h"
#include "protocol/Protocol.h"
#include "protocol/Verify.h"
#include "serial/CPort.h"
#include "serial/CPortSetup.h"
#include "serial/PortHints.h"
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
    // A copy of the set with every value the map's notes keep on the unit empty (the set itself stays as it
    // is, and its image name too): an image to share or to start units from. Available when the notes keep
    // a value.
    void SaveCopyWithoutUnitValues1Click();
    // The production run: its setup dialog, then the station view until the run has ended.
    void ProductionRun1Click();
    // The same with the setup a plan or an image given alone starts with (`vantrel --production FILE`).
    void StartProduction(const QString& planOrImage);
    void Exit1Click();
    // The compare view of this set against an image (File menu) or the connected device (Vantrel menu).
    void CompareWithFile1Click();
    void CompareWithDevice1Click();
    // Values by name (mFormByName.cpp): the set as CSV; a CSV file, a preset or another image put on the set
    // through the compare view; the set carried to another version of its map.
    void ExportValues1Click();
    void ImportValues1Click();
    void OpenwithAnotherMap1Click();
    // For an image whose lines do not match its map: whether another map of the same device in the Device
    // folders may be the one it was written with (CarryByName1Click has something to offer), and the carry:
    // the image read with the chosen map, its values carried by name to this set's map (with its notes'
    // renames), shown in the compare view and taken as one undo step.
    bool CarryByNameOffered() const;
    void CarryByName1Click();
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
    // The current row of the shown page gets the Default of the map's notes, as one undo step. Available
    // when the notes give a Default.
    void ResetToDefault1Click();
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
    // Changes of the set's values made as one step: they are put into the set, the grids follow, the set is
    // marked modified, and Edit > Undo takes them back as one. `what` names the step. This is the one way a
    // take of values into the set goes (the compare view's "Take ticked", model::TakeChanges): never change
    // the session's values around it.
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
    // Whether Upload EEPROM, FLASH and ALL back the device up first (off unless the operator turned it on),
    // whether the compare view's Upload ticked does (on unless turned off), and how many backups of a device
    // are kept. Read from serial.ini at start; Setup > Preferences changes and stores them.
    const serial::TBackupPreferences& BackupChoices() const { return Backups_; }
    // For this run only (tests): nothing is stored.
    void SetBackupChoices(const serial::TBackupPreferences& choices) { Backups_ = choices; }

    // Param info box values of a page: Name, Type, Length (MaxLen), Description.
    using TParamInfo = ui::TParamInfo;

private:
    // The window's widgets by the names the operator's manual and the handlers use, each also its object
    // name (the tests find them by it). Built once by the constructor (mFormBuild.cpp); only PLAYER comes
    // later, at the first preview, and the file choosers at theirs (Choosers()).
    struct TWidgets {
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
        // clock.
        // Both are made at their first use, or after the window's first paint.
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

public:
    // The file choosers of a set (OpenDialog1 to OpenDialog4, SaveDialog1), each made at its first use.
    TFileChoosers& Choosers() { return Choosers_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Construction (mFormBuild.cpp): the widgets and layout, the menus, and every connection of the window
    // in one place.
    void BuildWidgets();
    QWidget* BuildDeviceBox(QWidget* parent);
    // Makes the page of `rule` in `holder`, its place on the page's tab.
    TParamPage* MakePage(const TPageRule& rule, QWidget* holder);
    // After the first paint: what it did not show (the icon, the pages behind their tabs, the dialogs).
    void AfterFirstPaint();
    // A page's gestures, edits and marks by its rule.
    void ConnectPage(const TPageRule& rule, TParamPage* page);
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
    // The compare view of set `a` (this set, or what stands for it) against `b`, the set of a file titled
    // `title`: nullopt when the operator closed it, else the differing rows ticked and those left unticked.
    struct TTicked {
        std::vector<model::TCompareRow> Ticked, Unticked;
    };
    std::optional<TTicked> RunSetCompare(const model::TSession& a, const model::TSession& b,
                                         const QString& title, bool again);
    // Logs what the carry did, shows the carried set against `shown` (what the window has, or would have, for
    // the same map) and, when the operator takes it, makes it the window's set as the undo step `what`, its
    // ImageName `imageName`; a row left unticked keeps what `shown` gives it. Taken, the image note goes.
    void OfferCarried(const model::TSession& old, const model::TCarryResult& carried,
                      const model::TSession& shown, const std::string& mapPath, const std::string& imageName,
                      const QString& what);
    // Makes `set` the window's set (another map's, as File > Open with Another Map makes it) as one undo
    // step, named `what`; the set is then marked modified.
    void TakeSet(const QString& what, model::TSession set);
    // Puts `set` in place of the session and shows it (also when that step is undone or redone).
    void ShowSet(const model::TSession& set);
    // Records a value change made by an edit as one undo step.
    void PushValueStep(const QString& what, model::TValueChanges changes, unsigned long typing = 0);
    // Puts changes into the set (redo) or takes them back, and brings the grids up to date.
    void ApplyValueChanges(const model::TValueChanges& changes, bool redo);
    // A key of a cell editor that is a shortcut of the Edit menu; runs it when `run`.
    bool EditShortcut(const QKeyEvent& key, bool run);
    std::string DialogPath(QFileDialog& dialog, const QString& chosen);
    // A file chosen without the chooser (a file given at start): the chooser opens on it next.
    std::string ChosenPath(TChooser chooser, const QString& chosen);
    void NewFromMap(const std::string& path);
    void OpenImage(const std::string& path);
    // Before an upload that writes parameters: the backup when it is chosen. True when the upload may go
    // on: the backup was saved, none is wanted, nothing is loaded, or it failed and the operator chose to
    // upload without one (the default answer is No; a cancel asks nothing).
    // `ticked`: the compare view's Upload ticked, which has its own choice (on by default). A device of
    // another model is not backed up: the upload's own check refuses it with its usual line, unasked.
    bool BackupBeforeUpload(protocol::TExchange& x, bool ticked);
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
    // The map's notes in the window (mFormNotes.cpp). After a load: the notes' commands, the pages' "Differs
    // from default" and the grids' marks follow the set's notes.
    void ShowNotes();
    // What the grid of page `page` marks on row `k` (kept, out of range).
    TPageModel::TRowMarks RowMarks(int page, std::size_t k) const;
    // Why the text typed into entry `param` of page `page` cannot stand; empty when it can.
    QString TypedRangeProblem(int page, int param) const;
    bool DiffersFromDefault(int page, std::size_t param) const;
    // The Unit, Range and Help texts of entry `param` for the Param info box.
    void DescribeNotes(int page, int param, TParamPage::TInfoTexts& texts) const;
    // The value editor's pick on a table parameter outside the notes' range: its refusal, else empty.
    std::string PickedRangeProblem(bool flashPage, std::size_t entry, const std::string& value) const;
    // Before an upload of a set opened from a backup whose notes keep values: asks once per set whether the
    // kept values are written as well (No the default). True to write them.
    bool WriteKeptOnRestore(protocol::TUploadWhat what);
    // The compare view (mFormCompare.cpp), and its title: this set and `other`.
    TCompareView& CompareView();
    QString CompareTitle(const QString& other) const;
    // The set's name as the title and the questions give it: the image's file name, or for a set without one
    // what the title calls it ("File from device [NAME]"); "new" for a set made from a map.
    QString SetName() const;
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
    TFileChoosers Choosers_{this};
    // Re-entry guard, queued page handlers and the editor's return; a child of the window.
    TCommandGate* Gate_ = nullptr;
    QAudioOutput* AudioOut_ = nullptr;
    // The player has opened the file of the running preview (later failures are ignored), and the one box
    // for a file it could not open has been shown.
    bool PreviewOpened_ = false;
    bool PreviewReported_ = false;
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
    // The set was opened from a backup (a restore), and the operator's answer whether its uploads write the
    // values the notes keep (asked at its first upload).
    bool FromBackup_ = false;
    std::optional<bool> WriteKept_;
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
    // The station view of the production run in progress, else null.
    QPointer<TStationView> Station_;
    // The production run's last setup: the next File > Production Run... starts with it.
    std::optional<production::TStationSetup> StationSetup_;
};

} // namespace ui
