#include "mForm.h"

#include "CommandGate.h"
#include "PageModel.h"
#include "Progress.h"
#include "Prompts.h"
#include "StationSetup.h"
#include "StationView.h"
#include "Text.h"
#include "TimeEd.h"
#include "ValEd.h"
#include "Version.h"
#include "model/AppFolders.h"
#include "model/DeviceMap.h"
#include "model/Image.h"
#include "model/Lines.h"
#include "model/Messages.h"
#include "model/TraceTarget.h"
#include "model/ValueEdit.h"
#include "model/ValueTable.h"
#include "production/BatchStation.h"
#include "protocol/LineStack.h"
#include "protocol/Verify.h"
#include "serial/CPort.h"
#include "serial/Preferences.h"

#include <QApplication>
#include <QAudioOutput>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMediaPlayer>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <optional>
#include <stdexcept>

namespace ui {

QString ErrorBoxText(const std::string& message) {
    return ToQt(model::BoxText(message));
}

namespace {

// Reads the first 12 bytes of a sound file: "RIFF", a size, "WAVE".
void CheckWaveHeader(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error(model::FileErrorText("Cannot open", path, errno));
    char head[12] = {};
    file.read(head, sizeof head);
    if (file.gcount() != sizeof head || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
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
    Ui_.OpenDialog1->setDirectory(PathToQt(Session_.DeviceDir));
    Ui_.OpenDialog2->setDirectory(PathToQt(Session_.ImageDir));
    Ui_.SaveDialog1->setDirectory(PathToQt(Session_.ImageDir));
    if (!folders.Portable) {
        // The shipped samples are read-only; the chooser lists them beside the operator's own maps.
        QList<QUrl> places = Ui_.OpenDialog1->sidebarUrls();
        places.prepend(QUrl::fromLocalFile(PathToQt(folders.SharedDeviceDir)));
        places.prepend(QUrl::fromLocalFile(PathToQt(folders.DeviceDir)));
        Ui_.OpenDialog1->setSidebarUrls(places);
    }
    Session_.ImageName.clear();
    // A data folder that cannot be made is reported, after the settings are in: skipping them would let the
    // close store the defaults over the operator's port.
    std::exception_ptr folderFailure;
    try {
        model::CreateUserFolders(folders);
    } catch (const std::exception&) {
        folderFailure = std::current_exception();
    }
    Codec_ = model::TTextCodec(model::FindTextEncoding(serial::LoadDeviceTextEncoding(Session_.SettingsFile))
                                   .value_or(model::TTextEncoding::Utf8OrLatin1));
    LoadBackupChoices();
    ComPort1_->LoadPortSettings(Session_.SettingsFile);
    if (folderFailure)
        std::rethrow_exception(folderFailure);
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (Gate_->DeferClose()) {
        // Closing now would pull the window from under the running handler; the gate closes it afterwards.
        Ui_.Progress->NoteClose();
        event->ignore();
        return;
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

void TForm1::ShowFailure(const std::string& message) {
    Prompts_.ShowError(kTitle, ErrorBoxText(message));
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
        Lines_ = std::make_unique<protocol::TLineStack>(*ComPort1_,
                                                        [this](const std::string& line) { Advise(line); });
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
}

TParamPage* TForm1::Page(int page) const {
    return page == 0 ? Ui_.Page1 : page == 1 ? Ui_.Page2 : Ui_.Page3;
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
}

void TForm1::SetTitleFromImage() {
    setWindowTitle(QString(kTitle) + " - " + ToQt(model::FileNameOf(Session_.ImageName)));
}

std::string TForm1::DialogPath(QFileDialog& dialog, const QString& chosen) {
    // The dialog starts with the name chosen at its last use.
    dialog.selectFile(chosen);
    return PathFromQt(QFileInfo(chosen).absoluteFilePath());
}

// ---- File menu
// ----------------------------------------------------------------------------------------------

void TForm1::New1Click() {
    Guard([this] {
        const auto chosen = Prompts_.RunFileDialog(*Ui_.OpenDialog1);
        if (!chosen)
            return;
        NewFromMap(DialogPath(*Ui_.OpenDialog1, *chosen));
    });
}

void TForm1::OpenFile(const QString& file) {
    const QString full = QFileInfo(file).absoluteFilePath();
    if (file.endsWith(".map", Qt::CaseInsensitive))
        Guard([&] { NewFromMap(DialogPath(*Ui_.OpenDialog1, full)); });
    else
        Guard([&] {
            OpenImage(DialogPath(*Ui_.OpenDialog2, full));
            SetTitleFromImage();
        });
}

void TForm1::NewFromMap(const std::string& path) {
    {
        TReloadOnExit reload{this};
        const auto r = model::ReadDeviceMap(Session_, path, model::TMapMode::New, LogSink());
        if (r == model::TReadResult::Loaded) {
            ShowDeviceInfo();
            EnableSave();
        }
        setWindowTitle(kTitle);
    }
}

void TForm1::Open2Click() {
    Guard([this] {
        if (const auto chosen = Prompts_.RunFileDialog(*Ui_.OpenDialog2))
            OpenImage(DialogPath(*Ui_.OpenDialog2, *chosen));
        SetTitleFromImage();
    });
}

void TForm1::OpenImage(const std::string& path) {
    TReloadOnExit reload{this};
    const auto r = model::ReadImage(Session_, path, LogSink());
    if (r == model::TReadResult::Loaded) {
        ShowDeviceInfo();
        EnableSave();
    }
}

void TForm1::GetfromDevice1Click() {
    Guard([this] {
        const auto chosen = Prompts_.RunFileDialog(*Ui_.OpenDialog1);
        if (!chosen)
            return;
        const std::string path = DialogPath(*Ui_.OpenDialog1, *chosen);
        TReloadOnExit reload{this};
        // The lists are rebuilt while the window handles its events: a cell editor left open would write its
        // old text into the new list when it loses the focus. Typed text is in the session already.
        for (int page = 0; page < 3; ++page)
            Page(page)->Model()->Reload();
        auto x = Exchange();
        const auto r = protocol::GetFromDevice(x, path);
        if (r == protocol::TGetResult::Failed)
            return;
        if (r == protocol::TGetResult::Loaded) {
            ShowDeviceInfo();
            EnableSave();
        }
        setWindowTitle(QString(kTitle) + " - File from device [" + DeviceToQt(Codec_, Session_.Device.Name) +
                       "]");
    });
}

void TForm1::Save2Click() {
    Guard([this] {
        Ui_.SaveDialog1->setWindowTitle("Save file");
        model::CheckSetComplete(Session_);
        if (model::HasImageFile(Session_)) {
            model::SaveImage(Session_, LogSink());
        } else if (const auto chosen = Prompts_.RunFileDialog(*Ui_.SaveDialog1)) {
            model::SaveImageAs(Session_, DialogPath(*Ui_.SaveDialog1, *chosen), LogSink());
        }
        SetTitleFromImage();
    });
}

void TForm1::SaveAs1Click() {
    Guard([this] {
        Ui_.SaveDialog1->setWindowTitle("Save file as...");
        model::CheckSetComplete(Session_);
        const auto chosen = Prompts_.RunFileDialog(*Ui_.SaveDialog1);
        if (!chosen)
            return;
        model::SaveImageAs(Session_, DialogPath(*Ui_.SaveDialog1, *chosen), LogSink());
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
        protocol::DetectDeviceCommand(x, [this](const std::string& text) {
            Ui_.Progress->Suspend();
            Prompts_.ShowInfo("Information", ToQt(text));
        });
    });
}

void TForm1::RunUpload(protocol::TUploadWhat what, const protocol::TUploadPick* pick) {
    auto x = Exchange();
    // User files cannot be read back, so only what writes parameters is backed up first.
    if (what != protocol::TUploadWhat::Files && !BackupBeforeUpload(x))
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
        if (planOrImage)
            form.Fill(production::SetupForFile(*planOrImage));
        if (form.exec() != QDialog::Accepted)
            return;
        // The station locks the window: it is modal until the run has ended and the operator closes it.
        TStationView view(engine.Prepare(form.Setup()), Prompts_, this);
        view.Start();
        view.exec();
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
    std::string typed;
    if (!picked) {
        try {
            typed = DeviceFromQt(Codec_, before, Ui_.Form2->Text());
        } catch (const model::ETextEncoding& refused) {
            ShowFailure(model::RefusedTextMessage(refused, Codec_.Decode(name)));
            return true;
        }
    }
    model::CommitTableEdit(page, list[static_cast<std::size_t>(k)], picked, typed);
    shown->RowChanged(page.Find(name));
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
    return Ui_.Page1->KeyOpensValueEditor(key);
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
        const int k = Ui_.Page3->CurrentParam();
        if (!Session_.Loaded() || k < 0 || static_cast<std::size_t>(k) >= Session_.Files.size())
            return;
        const auto chosen = Prompts_.RunFileDialog(*Ui_.OpenDialog3);
        if (!chosen)
            return;
        Ui_.Page3->RowChanged(model::SetUserFilePath(Session_, static_cast<std::size_t>(k),
                                                     DialogPath(*Ui_.OpenDialog3, *chosen)));
    });
}

void TForm1::Clearfile1Click() {
    Guard([this] {
        const int k = Ui_.Page3->CurrentParam();
        if (!Session_.Loaded() || k < 0 || static_cast<std::size_t>(k) >= Session_.Files.size())
            return;
        Ui_.Page3->RowChanged(model::SetUserFilePath(Session_, static_cast<std::size_t>(k), ""));
    });
}

void TForm1::ValueListEditor3DblClick() {
    Guard([this] {
        const int k = Ui_.Page3->CurrentParam();
        if (!Session_.Loaded() || k < 0 || static_cast<std::size_t>(k) >= Session_.Files.size())
            return;
        const model::TUFile& f = Session_.Files[static_cast<std::size_t>(k)];
        if (f.TypeCode != "WAV" || f.Path.empty() || !QFileInfo(PathToQt(f.Path)).isFile())
            return;
        // The previous sound stops first, also when the new file turns out not to be playable.
        if (Ui_.PLAYER) {
            Ui_.PLAYER->stop();
            Ui_.PLAYER->setSource(QUrl());
        }
        // No Qt call says at once that a file cannot be played, so the header is checked here first.
        CheckWaveHeader(f.Path);
        if (!Ui_.PLAYER) {
            Ui_.PLAYER = new QMediaPlayer(this);
            Ui_.PLAYER->setObjectName("PLAYER");
            AudioOut_ = new QAudioOutput(this);
            Ui_.PLAYER->setAudioOutput(AudioOut_);
            connect(Ui_.PLAYER, &QMediaPlayer::errorOccurred, this,
                    [this](QMediaPlayer::Error, const QString& text) {
                        Guard(
                            [&] { ShowFailure(FromQt(text.isEmpty() ? QString("Playback failed") : text)); });
                    });
        }
        // Closing first makes a second preview of the same file start again from the beginning.
        Ui_.PLAYER->stop();
        Ui_.PLAYER->setSource(QUrl());
        Ui_.PLAYER->setSource(QUrl::fromLocalFile(PathToQt(f.Path)));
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
