// The window's backups: the backup before an upload (with the question whether to upload without one when
// it fails), File > Open Backup..., and the backup choices of Setup > Preferences.
#include "Progress.h"
#include "Prompts.h"
#include "Text.h"
#include "Title.h"
#include "mForm.h"
#include "model/AppFolders.h"
#include "model/Backup.h"
#include "protocol/Backup.h"
#include "serial/Preferences.h"

#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QTreeView>

namespace ui {

bool TForm1::BackupBeforeUpload(protocol::TExchange& x) {
    if (!Session.Loaded() || !Backups.BackupBeforeUpload)
        return true; // nothing loaded: the upload does nothing either
    protocol::TBackupRequest request;
    request.Root = model::BackupRoot(Session);
    request.Keep = Backups.KeepBackups;
    const protocol::TBackupResult backup = protocol::BackupDevice(x, request);
    if (backup.Saved)
        return true;
    if (x.Cancelled || backup.Failure.empty())
        return false;
    // A unit that cannot be read is not overwritten blind: only an explicit second choice uploads.
    Progress->Suspend();
    if (!Prompts_.AskYesNo(kTitle, ToQt(std::string(kAskUploadWithoutBackup) + backup.Failure)))
        return false;
    Log(protocol::kLogUploadWithoutBackup);
    return true;
}

void TForm1::OpenBackup1Click() {
    Guard([this] {
        const std::string root = model::BackupRoot(Session);
        model::CreateFolderOf(root +
                              "."); // the chooser needs the folder; it is made at the first backup anyway
        if (!OpenDialog4) {
            OpenDialog4 = new QFileDialog(this);
            OpenDialog4->setObjectName("OpenDialog4");
            OpenDialog4->setOption(QFileDialog::DontUseNativeDialog);
            OpenDialog4->setWindowTitle("Open backup");
            OpenDialog4->setAcceptMode(QFileDialog::AcceptOpen);
            OpenDialog4->setFileMode(QFileDialog::ExistingFile);
            OpenDialog4->setNameFilter("TEQ Image File (*.bin)");
            OpenDialog4->setViewMode(QFileDialog::Detail);
            // Newest first: the names are the backups' UTC times.
            if (auto* view = OpenDialog4->findChild<QTreeView*>("treeView")) {
                view->setSortingEnabled(true);
                view->sortByColumn(0, Qt::DescendingOrder);
            }
        }
        // The loaded set's device folder when it has backups, else the folder of every device's.
        const std::string device = root + model::BackupFolderName(Session.Device.Name) + "/";
        OpenDialog4->setDirectory(
            PathToQt(Session.Loaded() && QDir(PathToQt(device)).exists() ? device : root));
        if (const auto chosen = Prompts_.RunFileDialog(*OpenDialog4))
            OpenImage(DialogPath(*OpenDialog4, *chosen));
        SetTitleFromImage();
    });
}

void TForm1::LoadBackupPreferences() {
    Backups =
        serial::LoadBackupPreferences(Session.SettingsFile, model::kMinKeepBackups, model::kMaxKeepBackups);
}

void TForm1::StoreBackupPreferences(const serial::TBackupPreferences& chosen) {
    if (chosen.BackupBeforeUpload == Backups.BackupBeforeUpload && chosen.KeepBackups == Backups.KeepBackups)
        return;
    Backups = chosen;
    model::CreateSettingsFolder(Session);
    serial::SaveBackupPreferences(Session.SettingsFile, chosen);
}

} // namespace ui
