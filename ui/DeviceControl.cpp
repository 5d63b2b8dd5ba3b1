#include "DeviceControl.h"

#include "FileChoosers.h"
#include "Preferences.h"
#include "Progress.h"
#include "Prompts.h"
#include "Text.h"
#include "TimeEd.h"
#include "Title.h"
#include "WindowSide.h"
#include "model/AppFolders.h"
#include "model/Backup.h"
#include "model/DeviceMap.h"
#include "model/MapLookup.h"
#include "model/MapNotes.h"
#include "model/Output.h"
#include "model/TraceTarget.h"
#include "protocol/Backup.h"

#include <QDateTime>
#include <QFileInfo>
#include <stdexcept>

namespace ui {

TDeviceControl::TDeviceControl(TWindowSide& window, model::TSession& session, const model::TTextCodec& codec,
                               serial::TComPort& port, std::function<bool(protocol::TUploadWhat)> writeKept)
    : Window_(window), Session_(session), Codec_(codec), Port_(port), WriteKept_(std::move(writeKept)) {}

// ---- The line and its exchanges
// ----------------------------------------------------------------------------

protocol::TExchange TDeviceControl::Exchange() {
    TCommandProgress& progress = Window_.Progress();
    // Every wait checks for Cancel before and after; a wait for input ends as soon as a byte is in.
    const auto wait = [this, &progress](int ms, bool input) {
        progress.Check();
        if (Sleep_)
            Sleep_(ms);
        else if (input)
            progress.WaitInput(Port_.Handle(), ms);
        else
            progress.Sleep(ms);
        progress.Check();
    };
    protocol::TExchange x = protocol::MakeExchange({
        .Session = Session_,
        .Stack = Line(),
        .Log = Window_.Output().LogSink(),
        .Sleep = [wait](int ms) { wait(ms, false); },
        .WaitInput = [wait](int ms) { wait(ms, true); },
        .Progress = [&progress](const protocol::TProgress& p) { progress.Report(p); },
    });
    x.TextCodec = Codec_;
    return x;
}

protocol::TLineStack& TDeviceControl::Stack() {
    if (!Lines_)
        Lines_ = std::make_unique<protocol::TLineStack>(Port_, Window_.Output().AdviseSink());
    return *Lines_;
}

protocol::TLineStack& TDeviceControl::Line() {
    Stack();
    if (const serial::TTraceLine* trace = Lines_->Trace(); trace != nullptr && !trace->Error().empty()) {
        Window_.Output().Log(
            trace->Error()); // the trace stopped at that error; the exchanges go on without it
        Lines_->StopTrace();
        TraceChoice_.On = false;
    }
    return *Lines_;
}

void TDeviceControl::Communication() {
    if (Window_.Prompts().RunPortAndTraceSetup(Port_, TraceChoice_, &Window_.Window()))
        ApplyTraceChoice();
}

void TDeviceControl::Preferences(const std::function<void(model::TTextEncoding)>& setEncoding) {
    TPreferencesForm form(&Window_.Window());
    form.SetEncoding(Codec_.Encoding());
    form.SetBackup(Backups_);
    if (!Window_.Prompts().RunPreferences(form))
        return;
    // Stored at once, beside the port settings; a failure leaves the choice for this run and says so.
    const bool newEncoding = form.Encoding() != Codec_.Encoding();
    if (newEncoding)
        setEncoding(form.Encoding());
    StoreBackupChoices(form.Backup());
    if (!newEncoding)
        return;
    model::CreateSettingsFolder(Session_);
    serial::SaveDeviceTextEncoding(Session_.SettingsFile, model::TextEncodingInfo(form.Encoding()).Name);
}

void TDeviceControl::ApplyTraceChoice() {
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
            model::TraceTargetProblem(Session_, TraceChoice_.Path, {Port_.DevicePath()});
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

// ---- The commands
// -------------------------------------------------------------------------------------------

void TDeviceControl::Detect() {
    auto x = Exchange();
    if (!protocol::DetectDeviceCommand(x, [this](const std::string& text) {
            Window_.Progress().Suspend();
            Window_.Prompts().ShowInfo("Information", ToQt(text));
        }))
        return;
    // The map chooser of New and Get from Device opens on the map of the device found, when exactly one map
    // of the Device folders is for it; the operator still chooses.
    const model::TMapSearch maps = model::FindMapsForIdentity(Session_, Session_.ConnectedDevice);
    if (maps.Found.size() == 1) {
        const QFileInfo map(PathToQt(maps.Found.front()));
        Window_.Choosers().StartAt(TChooser::Map, map.absolutePath(), map.absoluteFilePath());
    }
}

protocol::TGetResult TDeviceControl::Get(const std::string& map) {
    auto x = Exchange();
    return protocol::GetFromDevice(x, map);
}

void TDeviceControl::Upload(protocol::TUploadWhat what, const protocol::TUploadPick* pick) {
    // A restore may write the values the notes keep on the unit, when the operator says so; the set keeps its
    // notes.
    struct TNotesBack {
        model::TSession& Session;
        std::shared_ptr<const model::TMapNotes> Notes;
        ~TNotesBack() { Session.Notes = Notes; }
    } back{Session_, Session_.Notes};
    if (WriteKept_ && WriteKept_(what))
        model::ReleaseAllKept(Session_);
    auto x = Exchange();
    // User files cannot be read back, so only what writes parameters is backed up first.
    if (what != protocol::TUploadWhat::Files && !BackupBeforeUpload(x, pick != nullptr))
        return;
    protocol::UploadAndVerify(x, what, false, pick);
}

void TDeviceControl::Verify() {
    auto x = Exchange();
    protocol::VerifyWithDevice(x);
}

void TDeviceControl::SystemTime() {
    auto x = Exchange();
    if (!protocol::ReadDeviceClock(x))
        return;
    TForm3& clock = Window_.ClockDialog();
    clock.SetPickers(QDateTime::currentDateTime());
    Window_.Progress().Suspend();
    if (!Window_.Prompts().RunClock(clock))
        return;
    protocol::SetDeviceClock(x, clock.Clock());
}

// ---- The backups
// --------------------------------------------------------------------------------------------

bool TDeviceControl::BackupBeforeUpload(protocol::TExchange& x, bool ticked) {
    if (!Session_.Loaded() || !(ticked ? Backups_.BackupBeforeTicked : Backups_.BackupBeforeUpload))
        return true; // nothing loaded: the upload does nothing either
    protocol::TBackupRequest request;
    request.Root = model::BackupRoot(Session_);
    request.Keep = Backups_.KeepBackups;
    // A device the upload refuses anyway needs no backup and no question: the upload logs its refusal.
    request.LeaveWrongDevice = true;
    const protocol::TBackupResult backup = protocol::BackupDevice(x, request);
    if (backup.Saved || backup.WrongDevice)
        return true;
    if (x.Cancelled)
        return false;
    // A unit that cannot be read is not overwritten blind: only an explicit second choice uploads.
    Window_.Progress().Suspend();
    if (!Window_.Prompts().AskYesNo(kTitle,
                                    ToQt(std::string(protocol::kAskUploadWithoutBackup) + backup.Failure)))
        return false;
    Window_.Output().Log(protocol::kLogUploadWithoutBackup);
    return true;
}

void TDeviceControl::LoadBackupChoices() {
    Backups_ =
        serial::LoadBackupPreferences(Session_.SettingsFile, model::kMinKeepBackups, model::kMaxKeepBackups);
}

void TDeviceControl::StoreBackupChoices(const serial::TBackupPreferences& chosen) {
    if (chosen == Backups_)
        return;
    Backups_ = chosen;
    model::CreateSettingsFolder(Session_);
    serial::SaveBackupPreferences(Session_.SettingsFile, chosen);
}

} // namespace ui
