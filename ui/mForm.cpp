#include "mForm.h"

#include "BundleCommand.h"
#include "CommandGate.h"
#include "CompareControl.h"
#include "DeviceControl.h"
#include "PageEdits.h"
#include "PageModel.h"
#include "Progress.h"
#include "Prompts.h"
#include "StationView.h"
#include "Text.h"
#include "TimeEd.h"
#include "ValEd.h"
#include "Version.h"
#include "WindowLayout.h"
#include "model/AppFolders.h"
#include "model/TextCodec.h"
#include "protocol/RunSettings.h"
#include "serial/Preferences.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QUndoStack>
#include <algorithm>
#include <exception>
#include <optional>

namespace ui {

// ---- The entry points
// ---------------------------------------------------------------------------------------

void TForm1::OpenFile(const QString& file) {
    Guard([&] { Files_.OpenFile(file); });
}

void TForm1::GetfromDevice1Click() {
    Guard([this] { Files_.GetFromDevice([this](const std::string& map) { return Device().Get(map); }); });
}

void TForm1::ProductionRun1Click() {
    Guard([this] { Station_.Run(std::nullopt, ComPort1_->Port()); });
}

void TForm1::StartProduction(const QString& planOrImage) {
    Guard([&] { Station_.Run(PathFromQt(planOrImage), ComPort1_->Port()); });
}

void TForm1::Find1Click() {
    Guard([this] {
        if (TParamPage* page = ShownPage())
            page->FocusFind();
    });
}

void TForm1::ResetToDefault1Click() {
    Guard([this] { Edits_.ResetToDefault(Ui_.PageControl1->currentIndex()); });
}

void TForm1::About1Click() {
    Guard([this] {
        const std::string version = FileVersionText(PathFromQt(ExePath()));
        Prompts_.ShowInfo("Information", ToQt("TEQ VANTREL Ver.: " + version));
    });
}

bool TForm1::ValueListEditor1KeyDown(int key) {
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Up || key == Qt::Key_Down)
        return false;
    bool shown = false;
    Guard([&] { shown = Edits_.TableEdit(false); });
    return shown;
}

void TForm1::Preferences1Click() {
    Guard([this] {
        Device().Preferences([this](model::TTextEncoding encoding) { SetTextEncoding(encoding); });
    });
}

void TForm1::SaveSupportBundle1Click() {
    Guard([this] {
        SaveSupportBundle(*this, Session_, "TEQ Vantrel " + FileVersionText(PathFromQt(ExePath())),
                          FromQt(Ui_.DEBUG->toPlainText()) + "\n");
    });
}

void TForm1::SetTextEncoding(model::TTextEncoding encoding) {
    Codec_ = model::TTextCodec(encoding);
    Page(0)->Redraw();
    Page(1)->Redraw();
    ShowDeviceInfo();
    for (int page = 0; page < 3; ++page)
        if (Page(page)->InfoParam() >= 0)
            FillParamInfo(page, Page(page)->InfoParam());
}

// ---- The controllers and the window's side of them
// -------------------------------------------------------------------------

TDeviceControl& TForm1::Device() {
    if (!Device_)
        Device_ = std::make_unique<TDeviceControl>(
            static_cast<TWindowSide&>(*this), Session_, Codec_, *ComPort1_,
            [this](protocol::TUploadWhat what) { return Files_.WriteKeptOnRestore(what); });
    return *Device_;
}

TCompareControl& TForm1::Compare() {
    if (!Compare_)
        Compare_ = std::make_unique<TCompareControl>(static_cast<TWindowSide&>(*this), Files_, Device(),
                                                     Session_, Codec_);
    return *Compare_;
}

void TForm1::DropEditors() {
    for (int page = 0; page < 3; ++page)
        Page(page)->Model()->Reload();
}

void TForm1::ReloadPages() {
    // The first row becomes current, but nothing is selected yet: the Param info boxes stay blank, as at
    // start, until the operator selects a row.
    for (int page = 0; page < 3; ++page)
        Page(page)->Reload();
    // The notes' commands, the pages' "Differs from default" and the grids' marks follow the set's notes.
    const TPageEdits::TNotesOffer notes = Edits_.NotesOffer();
    Ui_.SaveCopyWithoutUnitValues1->setEnabled(Session_.Loaded() && notes.Kept);
    Ui_.ResetToDefault1->setEnabled(Session_.Loaded() && (notes.Defaults[0] || notes.Defaults[1]));
    for (int page = 0; page < 2; ++page)
        Page(page)->ShowDefaultsFilter(notes.Defaults[page]);
}

void TForm1::RedrawPages() {
    for (int page = 0; page < 3; ++page)
        Page(page)->Model()->Redraw();
}

void TForm1::ShowSetLoaded() {
    ShowDeviceInfo();
    Ui_.Save2->setEnabled(true);
    Ui_.SaveAs1->setEnabled(true);
    Ui_.CompareWithFile1->setEnabled(true);
}

void TForm1::ShowDeviceInfo() {
    Ui_.DeviceName->setText(DeviceToQt(Codec_, Session_.Device.Name));
    Ui_.DeviceHW->setText(DeviceToQt(Codec_, Session_.Device.HW));
    Ui_.DeviceSW->setText(DeviceToQt(Codec_, Session_.Device.SW));
    Ui_.DeviceDescription->setText(DeviceToQt(Codec_, Session_.Device.Description));
}

void TForm1::ShowImageNote(const QString& note, bool carry) {
    Ui_.ImageNote->setText(note);
    Ui_.ImageNote->setVisible(!note.isEmpty());
    Ui_.CarryByName1->setVisible(carry);
}

void TForm1::ShowWindowTitle(const QString& title, bool modified) {
    // With no unsaved edit the title is exactly the command's; "[*]" is where the desktop marks the edits.
    setWindowTitle(modified ? title + "[*]" : title);
    setWindowModified(modified);
}

QString TForm1::ExePath() const {
    return ExePath_.isEmpty() ? QCoreApplication::applicationFilePath() : ExePath_;
}

void TForm1::FormCreate() {
    Layout_ = new TWindowLayoutKeeper(*this, *Ui_.Splitter1);
    // Beside the executable when its folder holds Device/ (or a folder given by the caller), else the XDG
    // folders.
    const model::TAppFolders folders =
        AppDirOverride_.isEmpty() ? model::AppFoldersFor(PathFromQt(QCoreApplication::applicationDirPath()))
                                  : model::PortableFolders(PathFromQt(AppDirOverride_));
    // The close stores serial.ini in its place even when the start ends early (no version record); installed,
    // it makes the config folder for it (CreateSettingsFolder goes by SharedDeviceDir).
    Session_.SettingsFile = folders.SettingsFile;
    Session_.SharedDeviceDir = folders.SharedDeviceDir;
    const std::string version = FileVersionText(PathFromQt(ExePath()));
    Log("TEQ VANTREL " + version + " started...");
    model::ApplyAppFolders(Session_, folders);
    Session_.ImageName.clear();
    // The folders exist before the choosers are pointed at them: a chooser given a missing folder starts
    // somewhere else, and its sidebar leaves the entry out. A data folder that cannot be made is reported,
    // after the settings are in: skipping them would let the close store the defaults over the operator's
    // port.
    std::exception_ptr folderFailure;
    try {
        model::CreateUserFolders(folders);
    } catch (const std::exception&) {
        folderFailure = std::current_exception();
    }
    Choosers_.SetFolders(folders);
    // The encoding and the port as every run has them: ComPort1's settings, then serial.ini.
    Codec_ = protocol::RunTextCodec(std::nullopt, Session_.SettingsFile);
    Device().LoadBackupChoices();
    Layout_->Apply(serial::LoadWindowLayout(Session_.SettingsFile));
    protocol::OpenRunSettings(*ComPort1_, Session_.SettingsFile, std::nullopt, {});
    if (folderFailure)
        std::rethrow_exception(folderFailure);
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (TStationView* station = Station_.Station(); station && station->isVisible() && station->Running()) {
        // A production run: the close asks as Stop does. Yes stops it; the window closes once the run has
        // ended and its view has closed. No: the run goes on and nothing closes.
        event->ignore();
        station->reject();
        if ((station = Station_.Station()) != nullptr && (station->Stopping() || !station->isVisible()))
            Gate_->DeferClose();
        return;
    }
    if (Gate_->DeferClose()) {
        // Closing now would pull the window from under the running handler; the gate closes it afterwards.
        Ui_.Progress->NoteClose();
        event->ignore();
        return;
    }
    // Unsaved edits are saved, dropped or kept with the window open, as the operator answers.
    if (Modified()) {
        // The question is no command of its own: a close that failed to store serial.ini before still counts.
        const bool failedBefore = CloseFailed_;
        bool close = false;
        Guard([&] { close = Files_.CheckUnsavedChanges(); });
        CloseFailed_ = failedBefore;
        if (!close) {
            event->ignore();
            return;
        }
    }
    FormClose(event);
}

void TForm1::FormClose(QCloseEvent* event) {
    const bool failedBefore = CloseFailed_;
    bool stored = false;
    Guard([&] {
        model::CreateSettingsFolder(Session_);
        ComPort1_->SavePortSettings(Session_.SettingsFile);
        stored = true;
        // The window's size and the log's height are a convenience: a failure to keep them is no reason to
        // hold the window open (the port settings above went to the same file).
        // Only a layout the operator changed is stored: the file keeps its lines otherwise.
        try {
            if (Layout_ && Layout_->Changed())
                serial::SaveWindowLayout(Session_.SettingsFile, Layout_->Current());
        } catch (const std::exception&) {
        }
    });
    // A folder that cannot be written must not trap the operator: the second close in a row ends the program.
    if (stored || failedBefore) {
        CloseFailed_ = false;
        event->accept();
    } else {
        CloseFailed_ = true;
        event->ignore();
    }
}

void TForm1::Guard(const std::function<void()>& body) {
    Gate_->Run([&] {
        CloseFailed_ = false;
        body();
    });
}

void TForm1::Box(const std::string& text) {
    Prompts_.ShowError(kTitle, ToQt(text));
}

void TForm1::Log(const std::string& line) {
    Ui_.DEBUG->appendPlainText(ToQt(line));
    Ui_.DEBUG->verticalScrollBar()->setValue(Ui_.DEBUG->verticalScrollBar()->maximum());
}

void TForm1::Advise(const std::string& line) {
    if (Gate_->Running())
        HeldAdvice_.push_back(line);
    else
        Log(line);
}

void TForm1::LogHeldAdvice() {
    std::vector<std::string> lines;
    lines.swap(HeldAdvice_);
    for (const std::string& line : lines)
        Log(line);
}

TParamPage* TForm1::Page(int page) const {
    return Ui_.Pages[static_cast<std::size_t>(PageAt(page).Kind)].Get();
}

TParamPage* TForm1::ShownPage() const {
    return Ui_.PageControl1 ? Page(std::min(Ui_.PageControl1->currentIndex(), 2)) : nullptr;
}

bool TForm1::EditShortcut(const QKeyEvent& key, bool run) {
    const QKeySequence pressed(key.keyCombination());
    for (QAction* action : {Ui_.Undo1, Ui_.Redo1, Ui_.Find1})
        for (const QKeySequence& shortcut : action->shortcuts())
            if (shortcut == pressed) {
                if (run && action->isEnabled())
                    action->trigger();
                return true;
            }
    return false;
}

bool TForm1::event(QEvent* event) {
    // A dialog has closed: the grid that had the focus gets its editor back (the dialog's taking the focus
    // closed it). Queued, so that the dialog is gone and the deferred deletions are done.
    if (event->type() == QEvent::WindowUnblocked)
        QTimer::singleShot(0, this, [this] {
            // With no window manager nobody gives the window the keyboard back when a dialog closes.
            if (!QApplication::activeWindow() && isVisible() && !QApplication::activeModalWidget())
                activateWindow();
            Gate_->RestoreNow();
        });
    else if (event->type() == QEvent::WindowActivate)
        Gate_->RestoreLater();
    else if (event->type() == QEvent::Show && !Shown_) {
        // The window takes the keyboard when it first appears: with no window manager nobody gives it to a
        // new window, and its shortcuts and mnemonics work only in the active window.
        Shown_ = true;
        activateWindow();
    }
    return QMainWindow::event(event);
}

} // namespace ui
