// The window's backups: the backup before an upload (with the question whether to upload without one when
// it fails), File > Open Backup..., and the backup choices of Setup > Preferences.
#include "Progress.h"
#include "Prompts.h"
#include "Text.h"
#include "mForm.h"
#include "model/AppFolders.h"
#include "model/Backup.h"
#include "protocol/Backup.h"

#include <QDir>
#include <QFileDialog>

namespace ui {

bool TForm1::BackupBeforeUpload(protocol::TExchange& x, bool ticked) {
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
    Ui_.Progress->Suspend();
    if (!Prompts_.AskYesNo(kTitle, ToQt(std::string(protocol::kAskUploadWithoutBackup) + backup.Failure)))
        return false;
    Log(protocol::kLogUploadWithoutBackup);
    return true;
}

void TForm1::OpenBackup1Click() {
    Guard([this] {
        if (!CheckUnsavedChanges())
            return;
        const std::string root = model::BackupRoot(Session_);
        model::CreateFolderOf(root + "."); // made at the first backup anyway; the chooser needs it now
        // The loaded set's device folder when it has backups, else the folder of every device's.
        const std::string device = root + model::BackupFolderName(Session_.Device.Name) + "/";
        const bool own = Session_.Loaded() && QDir(PathToQt(device)).exists();
        QFileDialog& backups = Choosers_.Get(TChooser::Backup);
        backups.setDirectory(PathToQt(own ? device : root));
        if (const auto chosen = Prompts_.RunFileDialog(backups)) {
            const std::string path = DialogPath(backups, *chosen);
            OpenImage(path);
            // A restore: its first upload asks whether the values the notes keep are written too.
            FromBackup_ = Session_.ImageName == path;
        }
        SetTitleFromImage();
    });
}

void TForm1::LoadBackupChoices() {
    Backups_ =
        serial::LoadBackupPreferences(Session_.SettingsFile, model::kMinKeepBackups, model::kMaxKeepBackups);
}

void TForm1::StoreBackupChoices(const serial::TBackupPreferences& chosen) {
    if (chosen == Backups_)
        return;
    Backups_ = chosen;
    model::CreateSettingsFolder(Session_);
    serial::SaveBackupPreferences(Session_.SettingsFile, chosen);
}

} // namespace ui
