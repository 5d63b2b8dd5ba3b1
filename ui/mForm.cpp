#include "mForm.h"

#include "CommandGate.h"
#include "PageModel.h"
#include "Progress.h"
#include "Prompts.h"
#include "StationSetup.h"
#include "StationSetupStore.h"
#include "StationView.h"
#include "Text.h"
#include "TimeEd.h"
#include "ValEd.h"
#include "ValueStep.h"
#include "Version.h"
#include "fileio/FileIo.h"
#include "model/AppFolders.h"
#include "model/DeviceMap.h"
#include "model/Image.h"
#include "model/Lines.h"
#include "model/MapLookup.h"
#include "model/MapNotes.h"
#include "model/Messages.h"
#include "model/TraceTarget.h"
#include "model/ValueEdit.h"
#include "model/ValueTable.h"
#include "production/BatchStation.h"
#include "protocol/LineStack.h"
#include "protocol/RunSettings.h"
#include "protocol/Verify.h"
#include "serial/CPort.h"
#include "serial/Preferences.h"

#include <QApplication>
#include <QAudioOutput>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMediaPlayer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QUndoStack>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <unistd.h>

namespace ui {

namespace {

// Reads the first 12 bytes of a sound file: "RIFF", a size, "WAVE".
void CheckWaveHeader(const std::string& path) {
    // Through the input reader as every operator's file: a file of the kernel's, a FIFO or a device node is
    // refused at once; whatever its size, only the first bytes are read.
    const int fd = fileio::OpenInputFile(path, UINT64_MAX);
    char head[12] = {};
    std::size_t got = 0;
    while (got < sizeof head) {
        const ssize_t n = ::read(fd, head + got, sizeof head - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            throw std::runtime_error(model::FileErrorText("Cannot read", path, err));
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got != sizeof head || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        throw std::runtime_error("Cannot play \"" + path + "\": not a RIFF/WAVE sound file");
}

} // namespace

QString TForm1::ExePath() const {
    return ExePath_.isEmpty() ? QCoreApplication::applicationFilePath() : ExePath_;
}

void TForm1::FormCreate() {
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
    LoadBackupChoices();
    ApplyWindowLayout(serial::LoadWindowLayout(Session_.SettingsFile));
    protocol::OpenRunSettings(*ComPort1_, Session_.SettingsFile, std::nullopt, {});
    if (folderFailure)
        std::rethrow_exception(folderFailure);
}

void TForm1::ApplyWindowLayout(const serial::TWindowLayout& layout) {
    if (layout.Width > 0 && layout.Height > 0) {
        QSize size(layout.Width, layout.Height);
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            size = size.boundedTo(screen->availableSize());
        resize(size.expandedTo(minimumSizeHint()));
    }
    if (layout.Maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    LogHeight_ = layout.LogHeight;
    // The log's border dragged by the operator.
    connect(Ui_.Splitter1, &QSplitter::splitterMoved, this, [this] { LayoutChanged_ = true; });
}

serial::TWindowLayout TForm1::WindowLayout() const {
    serial::TWindowLayout layout;
    const QSize size = isMaximized() || isFullScreen() ? normalGeometry().size() : this->size();
    layout.Width = size.width();
    layout.Height = size.height();
    layout.Maximized = isMaximized();
    const QList<int> sizes = Ui_.Splitter1->sizes();
    layout.LogHeight = sizes.size() == 2 ? sizes[1] : 0;
    return layout;
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (ShownSize_.isValid() && size() != ShownSize_)
        LayoutChanged_ = true;
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!ShownSize_.isValid())
        ShownSize_ = size();
    if (LogHeight_ <= 0)
        return;
    // The remembered height of the log, once the window has its size; the pages take the rest.
    const int log = LogHeight_;
    LogHeight_ = 0;
    QTimer::singleShot(0, this, [this, log] {
        const QList<int> sizes = Ui_.Splitter1->sizes();
        if (sizes.size() != 2)
            return;
        const int total = sizes[0] + sizes[1];
        Ui_.Splitter1->setSizes({std::max(total - log, 0), std::min(log, total)});
    });
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (Station_ && Station_->isVisible() && Station_->Running()) {
        // A production run: the close asks as Stop does. Yes stops it; the window closes once the run has
        // ended and its view has closed. No: the run goes on and nothing closes.
        event->ignore();
        Station_->reject();
        if (Station_ && (Station_->Stopping() || !Station_->isVisible()))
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
        Guard([&] { close = CheckUnsavedChanges(); });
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
            if (LayoutChanged_)
                serial::SaveWindowLayout(Session_.SettingsFile, WindowLayout());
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

protocol::TExchange TForm1::Exchange() {
    protocol::TExchange x = protocol::MakeExchange({
        .Session = Session_,
        .Stack = Line(),
        .Log = LogSink(),
        .Sleep =
            [this](int ms) {
                Ui_.Progress->Check();
                if (Sleep_)
                    Sleep_(ms);
                else
                    Ui_.Progress->Sleep(ms);
                Ui_.Progress->Check();
            },
        .WaitInput =
            [this](int ms) {
                Ui_.Progress->Check();
                if (Sleep_)
                    Sleep_(ms);
                else
                    Ui_.Progress->WaitInput(ComPort1_->Handle(), ms);
                Ui_.Progress->Check();
            },
        .Progress = [this](const protocol::TProgress& p) { Ui_.Progress->Report(p); },
    });
    x.TextCodec = Codec_;
    return x;
}

protocol::TLineStack& TForm1::Stack() {
    if (!Lines_)
        Lines_ = std::make_unique<protocol::TLineStack>(*ComPort1_, AdviseSink());
    return *Lines_;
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

protocol::TLineStack& TForm1::Line() {
    Stack();
    if (const serial::TTraceLine* trace = Lines_->Trace(); trace != nullptr && !trace->Error().empty()) {
        Log(trace->Error()); // the trace stopped at that error; the exchanges go on without it
        Lines_->StopTrace();
        TraceChoice_.On = false;
    }
    return *Lines_;
}

void TForm1::ApplyTraceChoice() {
    protocol::TLineStack& lines = Stack();
    if (!TraceChoice_.On) {
        lines.StopTrace();
        return;
    }
    if (lines.Trace() != nullptr && lines.Trace()->Path() == TraceChoice_.Path)
        return;
    // Never over a file the window works with (serial.ini, the image, its map, a user file, the port), nor
    // over any map or image.
    if (TraceChoice_.Path != serial::kTraceToStderr) {
        const std::string problem =
            model::TraceTargetProblem(Session_, TraceChoice_.Path, {ComPort1_->DevicePath()});
        if (!problem.empty()) {
            lines.StopTrace();
            TraceChoice_.On = false;
            throw std::runtime_error(problem);
        }
    }
    try {
        lines.StartTrace(TraceChoice_.Path);
    } catch (...) {
        TraceChoice_.On = false;
        throw;
    }
}

void TForm1::ReloadPages() {
    // The first row becomes current, but nothing is selected yet: the Param info boxes stay blank, as at
    // start, until the operator selects a row.
    for (int page = 0; page < 3; ++page)
        Page(page)->Reload();
    ShowNotes();
}

TParamPage* TForm1::Page(int page) const {
    return Ui_.Pages[static_cast<std::size_t>(PageAt(page).Kind)].Get();
}

TParamPage* TForm1::ShownPage() const {
    return Ui_.PageControl1 ? Page(std::min(Ui_.PageControl1->currentIndex(), 2)) : nullptr;
}

void TForm1::ShowDeviceInfo() {
    Ui_.DeviceName->setText(DeviceToQt(Codec_, Session_.Device.Name));
    Ui_.DeviceHW->setText(DeviceToQt(Codec_, Session_.Device.HW));
    Ui_.DeviceSW->setText(DeviceToQt(Codec_, Session_.Device.SW));
    Ui_.DeviceDescription->setText(DeviceToQt(Codec_, Session_.Device.Description));
}

void TForm1::EnableSave() {
    Ui_.Save2->setEnabled(true);
    Ui_.SaveAs1->setEnabled(true);
    Ui_.CompareWithFile1->setEnabled(true);
}

void TForm1::SetTitle(const QString& title) {
    Title_ = title;
    ShowTitle();
}

void TForm1::ShowTitle() {
    // With no unsaved edit the title is exactly the command's; "[*]" is where the desktop marks the edits.
    const bool modified = Modified();
    setWindowTitle(modified ? Title_ + "[*]" : Title_);
    setWindowModified(modified);
}

void TForm1::SetTitleFromImage() {
    SetTitle(QString(kTitle) + " - " + ToQt(model::FileNameOf(Session_.ImageName)));
}

bool TForm1::Modified() const {
    return Ui_.UndoStack && !Ui_.UndoStack->isClean();
}

void TForm1::SetLoaded() {
    Ui_.ImageNote->clear();
    Ui_.ImageNote->hide();
    Ui_.CarryByName1->hide();
    Ui_.UndoStack->clear();
    Ui_.UndoStack->setClean();
    Loaded_.Take(Session_);
    MapCopyOffered_ = false;
    FromBackup_ = false;
    WriteKept_.reset();
    ShowTitle();
}

bool TForm1::CheckUnsavedChanges() {
    if (!Modified())
        return true;
    switch (Prompts_.AskSaveChanges(kTitle, "Save changes to " + SetName() + "?")) {
    case TSaveAnswer::Cancel:
        return false;
    case TSaveAnswer::Discard:
        return true;
    case TSaveAnswer::Save:
        break;
    }
    return SaveCommand();
}

void TForm1::PushValueStep(const QString& what, model::TValueChanges changes, unsigned long typing) {
    changes.erase(std::remove_if(changes.begin(), changes.end(), model::IsNoChange), changes.end());
    if (changes.empty())
        return;
    Ui_.UndoStack->push(new TValueStep(
        what, std::move(changes),
        [this](const model::TValueChanges& c, bool redo) { ApplyValueChanges(c, redo); }, true, typing));
}

void TForm1::TakeValueChanges(const QString& what, model::TValueChanges changes) {
    changes.erase(std::remove_if(changes.begin(), changes.end(), model::IsNoChange), changes.end());
    if (changes.empty())
        return;
    // Checked before anything is pushed: a step that cannot be made is no step.
    model::ApplyChanges(Session_, changes);
    Ui_.UndoStack->push(new TValueStep(
        what, std::move(changes),
        [this](const model::TValueChanges& c, bool redo) { ApplyValueChanges(c, redo); }, true));
    for (int page = 0; page < 3; ++page)
        Page(page)->Model()->Redraw();
}

void TForm1::ApplyValueChanges(const model::TValueChanges& changes, bool redo) {
    if (redo)
        model::ApplyChanges(Session_, changes);
    else
        model::RevertChanges(Session_, changes);
    for (const model::TValueChange& c : changes)
        Page(static_cast<int>(c.Page))->RowChanged(c.Row >= 0 ? c.Row : static_cast<long>(c.Entry));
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

void TForm1::Undo1Click() {
    Guard([this] {
        if (Ui_.UndoStack->canUndo())
            Ui_.UndoStack->undo();
    });
}

void TForm1::Redo1Click() {
    Guard([this] {
        if (Ui_.UndoStack->canRedo())
            Ui_.UndoStack->redo();
    });
}

void TForm1::Find1Click() {
    Guard([this] {
        if (TParamPage* page = ShownPage())
            page->FocusFind();
    });
}

std::string TForm1::DialogPath(QFileDialog& dialog, const QString& chosen) {
    // The dialog starts with the name chosen at its last use.
    dialog.selectFile(chosen);
    return PathFromQt(QFileInfo(chosen).absoluteFilePath());
}

std::string TForm1::ChosenPath(TChooser chooser, const QString& chosen) {
    // As DialogPath, without making a chooser that was not used yet.
    Choosers_.SelectFile(chooser, chosen);
    return PathFromQt(QFileInfo(chosen).absoluteFilePath());
}

// ---- File menu
// ----------------------------------------------------------------------------------------------

void TForm1::New1Click() {
    Guard([this] {
        if (!CheckUnsavedChanges())
            return;
        QFileDialog& maps = Choosers_.Get(TChooser::Map);
        const auto chosen = Prompts_.RunFileDialog(maps);
        if (!chosen)
            return;
        NewFromMap(DialogPath(maps, *chosen));
    });
}

void TForm1::OpenFile(const QString& file) {
    const QString full = QFileInfo(file).absoluteFilePath();
    if (model::IsMapPath(PathFromQt(file)))
        Guard([&] {
            if (CheckUnsavedChanges())
                NewFromMap(ChosenPath(TChooser::Map, full));
        });
    else
        Guard([&] {
            if (!CheckUnsavedChanges())
                return;
            OpenImage(ChosenPath(TChooser::Image, full));
            SetTitleFromImage();
        });
}

void TForm1::NewFromMap(const std::string& path) {
    {
        TReloadOnExit reload{this};
        const auto r = model::ReadDeviceMap(Session_, path, model::TMapMode::New, LogSink());
        if (r == model::TReadResult::Loaded) {
            SetLoaded();
            ShowDeviceInfo();
            EnableSave();
        }
        SetTitle(kTitle);
    }
}

void TForm1::Open2Click() {
    Guard([this] {
        if (!CheckUnsavedChanges())
            return;
        QFileDialog& images = Choosers_.Get(TChooser::Image);
        if (const auto chosen = Prompts_.RunFileDialog(images))
            OpenImage(DialogPath(images, *chosen));
        SetTitleFromImage();
    });
}

void TForm1::OpenImage(const std::string& path) {
    TReloadOnExit reload{this};
    std::string note;
    const auto r =
        model::ReadImage(Session_, path, LogSink(), [&note](const std::string& line) { note = line; });
    if (r == model::TReadResult::Loaded) {
        SetLoaded();
        Ui_.ImageNote->setText(PathToQt(note));
        Ui_.ImageNote->setVisible(!note.empty());
        Ui_.CarryByName1->setVisible(!note.empty() && CarryByNameOffered());
        ShowDeviceInfo();
        EnableSave();
    }
}

void TForm1::GetfromDevice1Click() {
    Guard([this] {
        if (!CheckUnsavedChanges())
            return;
        QFileDialog& maps = Choosers_.Get(TChooser::Map);
        const auto chosen = Prompts_.RunFileDialog(maps);
        if (!chosen)
            return;
        const std::string path = DialogPath(maps, *chosen);
        TReloadOnExit reload{this};
        // The lists are rebuilt while the window handles its events: a cell editor left open would write its
        // old text into the new list when it loses the focus. Typed text is in the session already.
        for (int page = 0; page < 3; ++page)
            Page(page)->Model()->Reload();
        auto x = Exchange();
        const auto r = protocol::GetFromDevice(x, path);
        // A read that failed part way has replaced some of the lists already: their undo steps are gone too.
        if (r != protocol::TGetResult::BadHeader)
            SetLoaded();
        if (r == protocol::TGetResult::Failed)
            return;
        if (r == protocol::TGetResult::Loaded) {
            ShowDeviceInfo();
            EnableSave();
        }
        SetTitle(QString(kTitle) + " - File from device [" + DeviceToQt(Codec_, Session_.Device.Name) + "]");
    });
}

void TForm1::Save2Click() {
    Guard([this] { SaveCommand(); });
}

bool TForm1::SaveCommand() {
    model::CheckSetComplete(Session_);
    bool saved = false;
    if (model::HasImageFile(Session_)) {
        model::SaveImage(Session_, LogSink());
        saved = true;
    } else {
        QFileDialog& save = Choosers_.Get(TChooser::Save);
        save.setWindowTitle("Save file");
        if (const auto chosen = Prompts_.RunFileDialog(save)) {
            model::SaveImageAs(Session_, DialogPath(save, *chosen), LogSink());
            saved = true;
        }
    }
    if (saved)
        Saved();
    SetTitleFromImage();
    return saved;
}

void TForm1::Saved() {
    Ui_.UndoStack->setClean();
    if (MapCopyOffered_)
        return;
    // The image names only its map's file name, and Open looks for it in the Device folders.
    const model::TMapHome home = model::MapHomeOf(Session_);
    if (home == model::TMapHome::Found)
        return;
    MapCopyOffered_ = true;
    const QString map = PathToQt(model::FileNameOf(Session_.Device.MapFile));
    if (home == model::TMapHome::Other) {
        Prompts_.ShowInfo(kTitle,
                          "Your device maps hold a different " + map +
                              " already. It is not replaced: "
                              "the image opens with that map, not with the one this set was made from (" +
                              PathToQt(Session_.Device.MapFile) + ").");
        return;
    }
    if (!Prompts_.AskYesNo(kTitle,
                           "Copy " + map + " into your device maps so that the image can be opened again?"))
        return;
    Log("Copied map file to: " + model::CopyMapToDeviceDir(Session_));
}

void TForm1::SaveAs1Click() {
    Guard([this] {
        QFileDialog& save = Choosers_.Get(TChooser::Save);
        save.setWindowTitle("Save file as...");
        model::CheckSetComplete(Session_);
        const auto chosen = Prompts_.RunFileDialog(save);
        if (!chosen)
            return;
        model::SaveImageAs(Session_, DialogPath(save, *chosen), LogSink());
        Saved();
        SetTitleFromImage();
    });
}

void TForm1::Exit1Click() {
    // Not guarded: FormClose reports its own failure, and a failed close must stay the last thing that ran.
    close();
}

// ---- Setup and Vantrel menus
// --------------------------------------------------------------------------------

void TForm1::Communication1Click() {
    Guard([this] {
        if (Prompts_.RunPortAndTraceSetup(*ComPort1_, TraceChoice_, this))
            ApplyTraceChoice();
    });
}

void TForm1::DetectDevice1Click() {
    Guard([this] {
        auto x = Exchange();
        if (!protocol::DetectDeviceCommand(x, [this](const std::string& text) {
                Ui_.Progress->Suspend();
                Prompts_.ShowInfo("Information", ToQt(text));
            }))
            return;
        // The map chooser of New and Get from Device opens on the map of the device found, when exactly one
        // map of the Device folders is for it; the operator still chooses.
        const model::TMapSearch maps = model::FindMapsForIdentity(Session_, Session_.ConnectedDevice);
        if (maps.Found.size() == 1) {
            const QFileInfo map(PathToQt(maps.Found.front()));
            Choosers_.StartAt(TChooser::Map, map.absolutePath(), map.absoluteFilePath());
        }
    });
}

void TForm1::RunUpload(protocol::TUploadWhat what, const protocol::TUploadPick* pick) {
    // A restore may write the values the notes keep on the unit, when the operator says so; the set keeps
    // its notes.
    const std::shared_ptr<const model::TMapNotes> notes = Session_.Notes;
    struct TNotesBack {
        model::TSession& Session;
        std::shared_ptr<const model::TMapNotes> Notes;
        ~TNotesBack() { Session.Notes = Notes; }
    } back{Session_, notes};
    if (WriteKeptOnRestore(what))
        model::ReleaseAllKept(Session_);
    auto x = Exchange();
    // User files cannot be read back, so only what writes parameters is backed up first.
    if (what != protocol::TUploadWhat::Files && !BackupBeforeUpload(x, pick != nullptr))
        return;
    protocol::UploadAndVerify(x, what, false, pick);
}

void TForm1::UploadEEPROM1Click() {
    Guard([this] { RunUpload(protocol::TUploadWhat::Eeprom); });
}

void TForm1::UploadFLASH1Click() {
    Guard([this] { RunUpload(protocol::TUploadWhat::Flash); });
}

void TForm1::UploadAUDIO1Click() {
    Guard([this] { RunUpload(protocol::TUploadWhat::Files); });
}

void TForm1::UploadALL1Click() {
    Guard([this] { RunUpload(protocol::TUploadWhat::All); });
}

void TForm1::VerifywithDevice1Click() {
    Guard([this] {
        auto x = Exchange();
        protocol::VerifyWithDevice(x);
    });
}

void TForm1::Systemtime1Click() {
    Guard([this] {
        auto x = Exchange();
        if (!protocol::ReadDeviceClock(x))
            return;
        Ui_.Form3->SetPickers(QDateTime::currentDateTime());
        Ui_.Progress->Suspend();
        if (!Prompts_.RunClock(*Ui_.Form3))
            return;
        protocol::SetDeviceClock(x, Ui_.Form3->Clock());
    });
}

void TForm1::ProductionRun1Click() {
    RunProduction(std::nullopt);
}

void TForm1::StartProduction(const QString& planOrImage) {
    RunProduction(PathFromQt(planOrImage));
}

void TForm1::RunProduction(const std::optional<std::string>& planOrImage) {
    Guard([this, planOrImage] {
        model::TAppFolders folders;
        folders.AppDir = Session_.AppDir;
        folders.DeviceDir = Session_.DeviceDir;
        folders.ImageDir = Session_.ImageDir;
        folders.SettingsFile = Session_.SettingsFile;
        folders.SharedDeviceDir = Session_.SharedDeviceDir;
        folders.Portable = Session_.SharedDeviceDir.empty();
        const serial::TSystemRoots roots;
        production::TBatchStation engine(folders, roots);
        TStationSetupForm form(
            Session_, roots, [&engine](const production::TStationSetup& s) { return engine.Check(s); },
            Prompts_, this);
        // The setup of the run before (of this window, else the one stored), or what the file given starts.
        if (!StationSetup_)
            StationSetup_ = LoadStationSetup(Session_.SettingsFile);
        if (planOrImage)
            form.Fill(production::SetupForFile(*planOrImage));
        else if (StationSetup_)
            form.Fill(*StationSetup_);
        form.OfferPort(ComPort1_->Port());
        if (form.exec() != QDialog::Accepted)
            return;
        StationSetup_ = form.Setup();
        try {
            model::CreateSettingsFolder(Session_);
            SaveStationSetup(Session_.SettingsFile, *StationSetup_);
        } catch (const std::exception& e) {
            // The run goes on; the setup is kept for this window.
            Log(e.what());
        }
        // The station locks the window: it is modal until the run has ended and the operator closes it.
        TStationView view(engine.Prepare(form.Setup()), Prompts_, this);
        Station_ = &view;
        view.Start();
        view.exec();
        Station_ = nullptr;
    });
}

void TForm1::About1Click() {
    Guard([this] {
        const std::string version = FileVersionText(PathFromQt(ExePath()));
        Prompts_.ShowInfo("Information", ToQt("TEQ VANTREL Ver.: " + version));
    });
}

// ---- EEPROM and FLASH pages
// ---------------------------------------------------------------------------------

bool TForm1::TableEdit(bool flashPage) {
    if (!Session_.Loaded())
        return false;
    TParamPage* shown = Page(flashPage ? 1 : 0);
    std::vector<model::TParam>& list = flashPage ? Session_.Flash : Session_.Eeprom;
    model::TPageList& page = flashPage ? Session_.FlashPage : Session_.EepromPage;
    const int k = shown->CurrentParam();
    if (k < 0 || static_cast<std::size_t>(k) >= list.size())
        return false;
    const model::TParam& p = list[static_cast<std::size_t>(k)];
    if (!model::IsTableParam(p))
        return false;
    const std::vector<model::TParTable> rows = model::LoadEditTable(Session_, flashPage, p);

    QStringList labels;
    for (const model::TParTable& row : rows)
        labels << DeviceToQt(Codec_, row.Label);
    const std::string name = p.Name;
    const std::string before = page.GetText(name);
    Ui_.Form2->Prepare(DeviceToQt(Codec_, name), labels, DeviceToQt(Codec_, before));
    if (!Prompts_.RunValueEditor(*Ui_.Form2))
        return true;

    // A picked row stores the table's own bytes; a typed text is encoded, keeping what was not changed.
    const int selected = Ui_.Form2->SelectedRow();
    const model::TParTable* picked = selected >= 0 && static_cast<std::size_t>(selected) < rows.size()
                                         ? &rows[static_cast<std::size_t>(selected)]
                                         : nullptr;
    if (picked) {
        const std::string problem = PickedRangeProblem(flashPage, static_cast<std::size_t>(k), picked->Value);
        if (!problem.empty()) {
            Failure(problem);
            return true;
        }
    }
    std::string typed;
    if (!picked) {
        try {
            typed = DeviceFromQt(Codec_, before, Ui_.Form2->Text());
        } catch (const model::ETextEncoding& refused) {
            Failure(model::RefusedTextMessage(refused, Codec_.Decode(name)));
            return true;
        }
    }
    const auto kind = flashPage ? model::TPageKind::Flash : model::TPageKind::Eeprom;
    const auto entry = static_cast<std::size_t>(k);
    const long row = page.Find(name);
    model::TValueChange change{kind, entry, row, model::ValueStateOf(Session_, kind, entry, row), {}};
    model::CommitTableEdit(page, list[entry], picked, typed);
    change.After = model::ValueStateOf(Session_, kind, entry, row);
    shown->RowChanged(row);
    PushValueStep("Value Editor", {change});
    return true;
}

void TForm1::ValueListEditor1DblClick() {
    Guard([this] { TableEdit(false); });
}

void TForm1::ValueListEditor2DblClick() {
    Guard([this] { TableEdit(true); });
}

bool TForm1::ValueListEditor1KeyDown(int key) {
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Up || key == Qt::Key_Down)
        return false;
    bool shown = false;
    Guard([&] { shown = TableEdit(false); });
    return shown;
}

bool TForm1::KeyOpensValueEditor(int key) const {
    return Ui_.Pages[0]->KeyOpensValueEditor(key);
}

bool TForm1::TableEditWanted(bool flashPage) const {
    if (!Session_.Loaded())
        return false;
    const std::vector<model::TParam>& list = flashPage ? Session_.Flash : Session_.Eeprom;
    const int k = Page(flashPage ? 1 : 0)->CurrentParam();
    return k >= 0 && static_cast<std::size_t>(k) < list.size() &&
           model::IsTableParam(list[static_cast<std::size_t>(k)]);
}

void TForm1::ValueListEditor1SelectCell(int row) {
    Guard([&] { FillParamInfo(0, row); });
}

void TForm1::ValueListEditor2SelectCell(int row) {
    Guard([&] { FillParamInfo(1, row); });
}

// ---- USER FILES page
// ----------------------------------------------------------------------------------------

void TForm1::ValueListEditor3SelectCell(int row) {
    Guard([&] { FillParamInfo(2, row); });
}

void TForm1::Loadfile1Click() {
    Guard([this] {
        const int k = Ui_.Pages[2]->CurrentParam();
        if (!Session_.Loaded() || k < 0 || static_cast<std::size_t>(k) >= Session_.Files.size())
            return;
        QFileDialog& userFiles = Choosers_.Get(TChooser::UserFile);
        const auto chosen = Prompts_.RunFileDialog(userFiles);
        if (!chosen)
            return;
        SetUserFile(static_cast<std::size_t>(k), DialogPath(userFiles, *chosen), "Load file");
    });
}

void TForm1::Clearfile1Click() {
    Guard([this] {
        const int k = Ui_.Pages[2]->CurrentParam();
        if (!Session_.Loaded() || k < 0 || static_cast<std::size_t>(k) >= Session_.Files.size())
            return;
        SetUserFile(static_cast<std::size_t>(k), "", "Clear file");
    });
}

void TForm1::SetUserFile(std::size_t k, const std::string& path, const QString& what) {
    const long row = model::RowByName(Session_, model::TPageKind::Files, k);
    model::TValueChange change{
        model::TPageKind::Files, k, row, model::ValueStateOf(Session_, model::TPageKind::Files, k, row), {}};
    Ui_.Pages[2]->RowChanged(model::SetUserFilePath(Session_, k, path));
    change.After = model::ValueStateOf(Session_, model::TPageKind::Files, k, row);
    PushValueStep(what, {change});
}

void TForm1::ValueListEditor3DblClick() {
    Guard([this] {
        const int k = Ui_.Pages[2]->CurrentParam();
        if (!Session_.Loaded() || k < 0 || static_cast<std::size_t>(k) >= Session_.Files.size())
            return;
        const model::TUFile& f = Session_.Files[static_cast<std::size_t>(k)];
        const std::string path = model::UserFilePath(Session_, f);
        if (f.TypeCode != "WAV" || path.empty() || !QFileInfo(PathToQt(path)).isFile())
            return;
        // The previous sound stops first, also when the new file turns out not to be playable.
        if (Ui_.PLAYER) {
            Ui_.PLAYER->stop();
            Ui_.PLAYER->setSource(QUrl());
        }
        // No Qt call says at once that a file cannot be played, so the header is checked here first.
        CheckWaveHeader(path);
        if (!Ui_.PLAYER) {
            Ui_.PLAYER = new QMediaPlayer(this);
            Ui_.PLAYER->setObjectName("PLAYER");
            AudioOut_ = new QAudioOutput(this);
            Ui_.PLAYER->setAudioOutput(AudioOut_);
            // The box is for a file the player cannot open; once it has opened the file, a failure to start
            // playing (no sound device, a device that is busy) is ignored, as is every later report.
            connect(Ui_.PLAYER, &QMediaPlayer::mediaStatusChanged, this,
                    [this](QMediaPlayer::MediaStatus status) {
                        if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferingMedia ||
                            status == QMediaPlayer::BufferedMedia || status == QMediaPlayer::EndOfMedia)
                            PreviewOpened_ = true;
                    });
            connect(Ui_.PLAYER, &QMediaPlayer::errorOccurred, this,
                    [this](QMediaPlayer::Error, const QString& text) {
                        if (PreviewOpened_ || PreviewReported_)
                            return;
                        PreviewReported_ = true;
                        Guard([&] { Failure(FromQt(text.isEmpty() ? QString("Playback failed") : text)); });
                    });
        }
        // Closing first makes a second preview of the same file start again from the beginning.
        Ui_.PLAYER->stop();
        Ui_.PLAYER->setSource(QUrl());
        PreviewOpened_ = PreviewReported_ = false;
        Ui_.PLAYER->setSource(QUrl::fromLocalFile(PathToQt(path)));
        Ui_.PLAYER->play();
    });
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
