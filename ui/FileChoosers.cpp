#include "FileChoosers.h"

#include "Text.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QListView>
#include <QScreen>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <utility>

namespace ui {

namespace {

QFileDialog* MakeDialog(QWidget* window, const char* name) {
    auto* d = new QFileDialog(window);
    d->setObjectName(name);
    d->setOption(QFileDialog::DontUseNativeDialog);
    d->setSizeGripEnabled(true);
    d->setViewMode(QFileDialog::Detail);
    // Large enough for the sidebar and the name, size, type and date columns side by side.
    QSize size(960, 600);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableSize() * 9 / 10);
    d->resize(size);
    return d;
}

// Gives the sidebar entries of a chooser their own names: two folders both called "Device" (the operator's
// and the shipped ones) could not be told apart. The sidebar model names an entry after its folder again
// whenever the file system model reports the folder changed, so the names are put back then.
void NameSidebarEntries(QFileDialog* dialog, const QList<std::pair<QUrl, QString>>& entries) {
    auto* sidebar = dialog->findChild<QListView*>("sidebar");
    auto* places = sidebar ? qobject_cast<QStandardItemModel*>(sidebar->model()) : nullptr;
    if (!places)
        return;
    const auto rename = [places, entries] {
        for (int row = 0; row < places->rowCount(); ++row) {
            QStandardItem* item = places->item(row);
            const QUrl url = item->data(Qt::UserRole + 1).toUrl();
            for (const auto& [place, name] : entries)
                if (url.matches(place, QUrl::StripTrailingSlash) && item->text() != name)
                    item->setText(name);
        }
    };
    rename();
    QObject::connect(places, &QAbstractItemModel::dataChanged, dialog, rename, Qt::QueuedConnection);
}

void AddSidebarEntries(QFileDialog* dialog, const QList<std::pair<QString, QString>>& folders) {
    QList<QUrl> places;
    QList<std::pair<QUrl, QString>> names;
    for (const auto& [folder, name] : folders) {
        if (folder.isEmpty())
            continue;
        const QUrl url = QUrl::fromLocalFile(QDir::cleanPath(folder));
        places << url;
        names << std::pair{url, name};
    }
    // The entries the toolkit kept from earlier runs follow, but only folders that are still there: a
    // folder that has gone (a removed stick, a test's temporary folder) would be an entry that leads nowhere.
    for (const QUrl& url : dialog->sidebarUrls())
        if (!places.contains(url) && (!url.isLocalFile() || QFileInfo(url.toLocalFile()).isDir()))
            places << url;
    dialog->setSidebarUrls(places);
    NameSidebarEntries(dialog, names);
}

void ImageChooser(QFileDialog* d, const model::TAppFolders& folders) {
    d->setNameFilter("TEQ Image File (*.bin)");
    d->setDefaultSuffix("bin");
    d->setDirectory(PathToQt(folders.ImageDir));
    AddSidebarEntries(
        d, {{PathToQt(folders.ImageDir), "My images"}, {PathToQt(folders.SharedImageDir), "Shipped images"}});
}

// A chooser of one kind of file in one folder, without sidebar entries of its own.
QFileDialog* PlainChooser(QWidget* window, const char* name, const QString& title,
                          QFileDialog::AcceptMode mode, const QStringList& filters,
                          const std::string& folder) {
    QFileDialog* d = MakeDialog(window, name);
    d->setWindowTitle(title);
    d->setAcceptMode(mode);
    d->setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    d->setNameFilters(filters);
    d->setDirectory(PathToQt(folder));
    return d;
}

QFileDialog* MakeChooser(TChooser which, QWidget* window, const model::TAppFolders& folders) {
    switch (which) {
    case TChooser::Map: {
        QFileDialog* d = MakeDialog(window, "OpenDialog1");
        d->setWindowTitle("Select TEQ Device");
        d->setAcceptMode(QFileDialog::AcceptOpen);
        d->setFileMode(QFileDialog::AnyFile);
        d->setNameFilter("TEQ Device Map File (*.map)");
        d->setDefaultSuffix("map");
        d->setDirectory(PathToQt(folders.DeviceDir));
        AddSidebarEntries(d, {{PathToQt(folders.DeviceDir), "My device maps"},
                              {PathToQt(folders.SharedDeviceDir), "Shipped device maps"}});
        return d;
    }
    case TChooser::Image: {
        QFileDialog* d = MakeDialog(window, "OpenDialog2");
        d->setWindowTitle("Open file");
        d->setAcceptMode(QFileDialog::AcceptOpen);
        d->setFileMode(QFileDialog::AnyFile);
        ImageChooser(d, folders);
        return d;
    }
    case TChooser::Save: {
        QFileDialog* d = MakeDialog(window, "SaveDialog1");
        d->setWindowTitle("Save file");
        d->setAcceptMode(QFileDialog::AcceptSave);
        d->setFileMode(QFileDialog::AnyFile);
        ImageChooser(d, folders);
        return d;
    }
    case TChooser::UserFile: {
        QFileDialog* d = MakeDialog(window, "OpenDialog3");
        d->setAcceptMode(QFileDialog::AcceptOpen);
        d->setFileMode(QFileDialog::ExistingFile);
        d->setNameFilters({"User Audio (*.wav)", "All files (*.*)"});
        d->selectNameFilter("User Audio (*.wav)");
        d->setDefaultSuffix("wav");
        // "*.*" would hide every name without a dot, and the default extension would turn a chosen "intro"
        // into "intro.wav": with "All files (*.*)" every file is listed and taken as it is named.
        QObject::connect(d, &QFileDialog::filterSelected, d, [d](const QString& filter) {
            const bool all = filter.startsWith("All files");
            d->setDefaultSuffix(all ? QString() : QString("wav"));
            QTimer::singleShot(0, d, [d, all] {
                if (auto* files = d->findChild<QFileSystemModel*>())
                    files->setNameFilters(all ? QStringList{"*"} : QStringList{"*.wav"});
            });
        });
        return d;
    }
    case TChooser::Backup: {
        QFileDialog* d = MakeDialog(window, "OpenDialog4");
        d->setWindowTitle("Open backup");
        d->setAcceptMode(QFileDialog::AcceptOpen);
        d->setFileMode(QFileDialog::ExistingFile);
        d->setNameFilter("TEQ Image File (*.bin)");
        // Newest first: a backup's name is the UTC time it was stored.
        if (auto* view = d->findChild<QTreeView*>("treeView")) {
            view->setSortingEnabled(true);
            view->sortByColumn(0, Qt::DescendingOrder);
        }
        return d;
    }
    case TChooser::Export: {
        QFileDialog* d = PlainChooser(window, "ExportDialog1", "Export values", QFileDialog::AcceptSave,
                                      {"Values by name (*.csv)"}, folders.ImageDir);
        d->setDefaultSuffix("csv");
        return d;
    }
    case TChooser::Import:
        return PlainChooser(window, "ImportDialog1", "Import values", QFileDialog::AcceptOpen,
                            {"Values by name (*.csv)", "TEQ Image File (*.bin)"}, folders.ImageDir);
    case TChooser::AnotherMap:
        return PlainChooser(window, "AnotherMapDialog1", "Open with another map", QFileDialog::AcceptOpen,
                            {"TEQ Device Map File (*.map)"}, folders.DeviceDir);
    case TChooser::CarryFrom:
        return PlainChooser(window, "CarrySourceDialog1", "Carry by name from map", QFileDialog::AcceptOpen,
                            {"TEQ Device Map File (*.map)"}, folders.DeviceDir);
    case TChooser::Count_:
        break;
    }
    return nullptr;
}

} // namespace

QFileDialog& TFileChoosers::Get(TChooser which) {
    QFileDialog*& dialog = Dialogs_[Index(which)];
    if (!dialog) {
        dialog = MakeChooser(which, Window_, Folders_);
        if (const auto step = std::exchange(Pending_[Index(which)], nullptr))
            step(*dialog);
    }
    return *dialog;
}

void TFileChoosers::Apply(TChooser which, std::function<void(QFileDialog&)> step) {
    if (QFileDialog* dialog = Made(which))
        step(*dialog);
    else
        Pending_[Index(which)] = std::move(step);
}

void TFileChoosers::SelectFile(TChooser which, const QString& file) {
    Apply(which, [file](QFileDialog& d) { d.selectFile(file); });
}

void TFileChoosers::StartAt(TChooser which, const QString& folder, const QString& file) {
    Apply(which, [folder, file](QFileDialog& d) {
        d.setDirectory(folder);
        d.selectFile(file);
    });
}

} // namespace ui
