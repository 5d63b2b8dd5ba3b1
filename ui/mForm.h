#pragma once
// TForm1, the tool's one window. It owns the session and the serial port ComPort1 for the whole run; every
// menu command and page event is one of its handlers. A handler asks through the prompts object when it needs
// the operator, calls one operation of protocol/ or model/, and then updates what the window shows. Each
// handler runs inside Guard, so a failure that the operation does not catch itself ends in the error box and
// never crosses Qt's event loop.
//
// The device exchanges wait while the window handles its events (TCommandProgress), so that it repaints and
// shows a progress dialog with Cancel. Guard keeps that from starting anything else: while a handler runs,
// every handler reached from the events handled inside it (menus, keys, double-clicks, the pop-up menu)
// returns at once, and a close request is carried out after the running handler has ended.

#include "Title.h"
#include "model/Session.h"
#include "model/TextCodec.h"
#include "protocol/LineStack.h"
#include "protocol/Protocol.h"
#include "serial/CPort.h"
#include "serial/CPortSetup.h"
#include "serial/PortHints.h"
#include "serial/TraceLine.h"

#include <QMainWindow>
#include <QString>
#include <functional>
#include <memory>

class QAction;
class QAudioOutput;
class QCloseEvent;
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

namespace ui {

class TForm2;
class TForm3;
class TCommandProgress;
class TPageModel;
class TPrompts;

// The text of the error box for a failure message: a "." is added when the last character sorts after ".".
QString ErrorBoxText(const std::string& message);

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    // `prompts` must outlive the window. `appDir` stands in for the executable's folder (tests), `exePath`
    // for the executable whose version record is read; empty: the running executable's.
    explicit TForm1(TPrompts& prompts, const QString& appDir = {}, const QString& exePath = {},
                    QWidget* parent = nullptr);
    ~TForm1() override;

    // Appends one line to the log pane and scrolls it into view.
    void Log(const std::string& line);
    // Log as a sink, for the readers and the exchanges.
    model::TLogSink LogSink() {
        return [this](const std::string& line) { Log(line); };
    }
    // What a file manager passes: a map (name ending in ".map") starts New from it, anything else is opened
    // as an image. A file that cannot be read ends in the error box, as from the menu.
    void OpenFile(const QString& file);

    // File menu.
    void New1Click();
    void Open2Click();
    void GetfromDevice1Click();
    void Save2Click();
    void SaveAs1Click();
    void Exit1Click();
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
    // Help menu.
    void About1Click();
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

    model::TSession Session;
    // The device text encoding: how the grids, the boxes and the value editor show the session's texts and
    // store what is typed. Read from serial.ini at start; Setup > Preferences changes it.
    model::TTextCodec Codec;
    // Makes `encoding` the device text encoding and draws every grid, box and label again.
    void SetTextEncoding(model::TTextEncoding encoding);
    std::unique_ptr<serial::TComPort> ComPort1;
    // The traffic trace chosen in the setup dialog, kept for this run only (never in serial.ini).
    serial::TTraceChoice TraceChoice;
    // Empty (the default): the device exchanges wait through Progress, which handles the window's events
    // while it waits and ends a wait for input as soon as a byte is in. Set (tests in virtual time): every
    // wait of the device exchanges goes through it, the waits for input too.
    protocol::TSleep Sleep;
    // The running command's progress dialog, its cancel and its waits.
    TCommandProgress* Progress = nullptr;

    // Device info box values.
    QLabel* DeviceName;
    QLabel* DeviceHW;
    QLabel* DeviceSW;
    QLabel* DeviceDescription;
    QTabWidget* PageControl1;
    QTableView* ValueListEditor1 = nullptr;
    QTableView* ValueListEditor2 = nullptr;
    QTableView* ValueListEditor3 = nullptr;
    TPageModel* Model1;
    TPageModel* Model2;
    TPageModel* Model3;
    // Param info box values of the three pages: Name, Type, Length (MaxLen), Description.
    struct TParamInfo {
        QLabel* Name;
        QLabel* Type;
        QLabel* Length;
        QLabel* Description;
    };
    TParamInfo Info1{}, Info2{}, Info3{};
    QSplitter* Splitter1;
    QPlainTextEdit* DEBUG;
    QMenu* PopupMenu1;
    QAction* Loadfile1;
    QAction* Clearfile1;
    // Created at the first preview.
    QMediaPlayer* PLAYER = nullptr;
    QFileDialog* OpenDialog1;
    QFileDialog* OpenDialog2;
    QFileDialog* OpenDialog3;
    QFileDialog* SaveDialog1;
    TForm2* Form2 = nullptr;
    TForm3* Form3 = nullptr;

    QAction *New1, *Open2, *Reopen1, *GetfromDevice1, *Save2, *SaveAs1, *Print1, *Exit1;
    QAction *Communication1, *Preferences1;
    QAction *DetectDevice1, *UploadEEPROM1, *UploadFLASH1, *UploadAUDIO1, *UploadALL1, *VerifywithDevice1;
    QAction* Systemtime1;
    QAction* About1;

    // The events of a grid, its viewport and its cell editor (the cell editor's through its delegate, ahead
    // of the delegate's own handling); true when the event was consumed.
    bool GridEvent(QObject* watched, QEvent* event);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormClose(QCloseEvent* event);
    void BuildMenus();
    QWidget* BuildPage(QTableView*& grid, TPageModel*& model, model::TPageList& page,
                       const QStringList& titles, TParamInfo& info, const QString& lengthCaption);
    // Runs one handler body; an escaping failure is shown in the error box.
    void Guard(const std::function<void()>& body);
    void ShowFailure(const std::string& message);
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
    void EnableSave();
    void SetTitleFromImage();
    std::string DialogPath(QFileDialog& dialog, const QString& chosen);
    void NewFromMap(const std::string& path);
    void OpenImage(const std::string& path);
    bool TableEdit(bool flashPage);
    bool TableEditWanted(bool flashPage) const;
    // Runs a page handler that may show a modal dialog once the event that asked for it has been delivered:
    // the dialog takes the focus, which closes and destroys the cell editor, and that editor must not be the
    // widget still delivering the event. While one is pending, further requests are dropped (a double-click
    // or keys typed ahead do not open a second dialog by themselves).
    void Later(void (TForm1::*handler)());
    // The current row of the shown page shows its value editor again (after a dialog closed it); it takes the
    // focus when the grid had it or nothing has.
    void RestoreEditor();
    QTableView* ShownGrid() const;
    int CurrentRow(QTableView* grid) const;
    QString ExePath() const;

    TPrompts& Prompts_;
    QString AppDirOverride_;
    QString ExePath_;
    QAudioOutput* AudioOut_ = nullptr;
    // Set when storing serial.ini failed at the last close; a second close in a row then ends the program.
    bool CloseFailed_ = false;
    // Declared after ComPort1, which it wraps, so that it goes first.
    std::unique_ptr<protocol::TLineStack> Lines_;
    // The entry each Param info box shows (-1: none yet), so that it follows edits of that value.
    int InfoRow_[3] = {-1, -1, -1};
    // Rebuilds the grids from the session when it goes out of scope, on every path of a command that replaced
    // the lists (New, Open, Get from Device).
    struct TReloadOnExit {
        TForm1* Form;
        ~TReloadOnExit() { Form->ReloadPages(); }
    };
    // A handler is running (Guard), entered at this event depth (TCommandProgress::Depth).
    bool Running_ = false;
    int RunDepth_ = 0;
    // The window was asked to close while a handler ran.
    bool CloseRequested_ = false;
    // A page handler is queued by Later.
    bool Pending_ = false;
    // The grids are being reloaded: the selection they make is not the operator's.
    bool Reloading_ = false;
    // The window has been shown once.
    bool Shown_ = false;
};

} // namespace ui
