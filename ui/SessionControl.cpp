#include "SessionControl.h"

#include "CompareControl.h"
#include "PageTable.h"
#include "ParamPage.h"
#include "Progress.h"
#include "Prompts.h"
#include "Text.h"
#include "Title.h"
#include "ValueStep.h"
#include "WindowSide.h"
#include "model/AppFolders.h"
#include "model/Backup.h"
#include "model/DeviceMap.h"
#include "model/Image.h"
#include "model/Lines.h"
#include "model/MapLookup.h"
#include "model/MapNotes.h"
#include "model/Output.h"
#include "model/ValueEdit.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QUndoCommand>
#include <QUndoStack>
#include <algorithm>

namespace ui {

namespace {

// One undo step that replaces the whole set: File > Open with Another Map, Carry by name. The set it
// replaced and the one it made are kept whole, so undo and redo give back every byte, the map included.
class TSetStep : public QUndoCommand {
public:
    using TShow = std::function<void(const model::TSession& set)>;
    TSetStep(const QString& text, model::TSession before, model::TSession after, TShow show)
        : QUndoCommand(text), Before_(std::move(before)), After_(std::move(after)), Show_(std::move(show)) {}
    void undo() override { Show_(Before_); }
    void redo() override {
        // The push: the set is in place already.
        if (Pushed_)
            Show_(After_);
        Pushed_ = true;
    }

private:
    model::TSession Before_, After_;
    TShow Show_;
    bool Pushed_ = false;
};

// Rebuilds the grids from the session when it goes out of scope, on every path of a command that replaced
// the lists (New, Open, Get from Device).
struct TReloadOnExit {
    TWindowSide& Window;
    ~TReloadOnExit() { Window.ReloadPages(); }
};

void DropNoChanges(model::TValueChanges& changes) {
    changes.erase(std::remove_if(changes.begin(), changes.end(), model::IsNoChange), changes.end());
}

} // namespace

TSessionControl::TSessionControl(TWindowSide& window, model::TSession& session,
                                 const model::TTextCodec& codec, model::TLoadedValues& loaded)
    : Window_(window), Session_(session), Codec_(codec), Loaded_(loaded) {}

std::string TSessionControl::DialogPath(QFileDialog& dialog, const QString& chosen) {
    // The dialog starts with the name chosen at its last use.
    dialog.selectFile(chosen);
    return PathFromQt(QFileInfo(chosen).absoluteFilePath());
}

std::optional<std::string> TSessionControl::Choose(QFileDialog& dialog) {
    const std::optional<QString> chosen = Window_.Prompts().RunFileDialog(dialog);
    if (!chosen)
        return std::nullopt;
    return DialogPath(dialog, *chosen);
}

std::string TSessionControl::ChosenPath(TChooser chooser, const QString& chosen) {
    // As DialogPath, without making a chooser that was not used yet.
    Window_.Choosers().SelectFile(chooser, chosen);
    return PathFromQt(QFileInfo(chosen).absoluteFilePath());
}

// ---- Loading a set
// ------------------------------------------------------------------------------------------

std::optional<std::string> TSessionControl::AskForMap() {
    if (!CheckUnsavedChanges())
        return std::nullopt;
    return Choose(Window_.Choosers().Get(TChooser::Map));
}

void TSessionControl::New() {
    if (const auto map = AskForMap())
        NewFromMap(*map);
}

void TSessionControl::OpenFile(const QString& file) {
    if (!CheckUnsavedChanges())
        return;
    const QString full = QFileInfo(file).absoluteFilePath();
    if (model::IsMapPath(PathFromQt(file))) {
        NewFromMap(ChosenPath(TChooser::Map, full));
        return;
    }
    OpenImage(ChosenPath(TChooser::Image, full));
    SetTitleFromImage();
}

void TSessionControl::NewFromMap(const std::string& path) {
    TReloadOnExit reload{Window_};
    const auto r = model::ReadDeviceMap(Session_, path, model::TMapMode::New, Window_.Output().LogSink());
    if (r == model::TReadResult::Loaded) {
        SetLoaded();
        Window_.ShowSetLoaded();
    }
    SetTitle(kTitle);
}

void TSessionControl::Open() {
    if (!CheckUnsavedChanges())
        return;
    if (const auto chosen = Choose(Window_.Choosers().Get(TChooser::Image)))
        OpenImage(*chosen);
    SetTitleFromImage();
}

void TSessionControl::OpenImage(const std::string& path) {
    TReloadOnExit reload{Window_};
    std::string note;
    const auto r = model::ReadImage(Session_, path, Window_.Output().LogSink(),
                                    [&note](const std::string& line) { note = line; });
    if (r == model::TReadResult::Loaded) {
        SetLoaded();
        Window_.ShowImageNote(PathToQt(note), !note.empty() && CarryByNameOffered(Session_));
        Window_.ShowSetLoaded();
    }
}

void TSessionControl::OpenBackup() {
    if (!CheckUnsavedChanges())
        return;
    const std::string root = model::BackupRoot(Session_);
    model::CreateFolderOf(root + "."); // made at the first backup anyway; the chooser needs it now
    // The loaded set's device folder when it has backups, else the folder of every device's.
    const std::string device = root + model::BackupFolderName(Session_.Device.Name) + "/";
    const bool own = Session_.Loaded() && QDir(PathToQt(device)).exists();
    QFileDialog& backups = Window_.Choosers().Get(TChooser::Backup);
    backups.setDirectory(PathToQt(own ? device : root));
    if (const auto chosen = Choose(backups)) {
        const std::string& path = *chosen;
        OpenImage(path);
        // A restore: its first upload asks whether the values the notes keep are written too.
        FromBackup_ = Session_.ImageName == path;
    }
    SetTitleFromImage();
}

void TSessionControl::GetFromDevice(const std::function<protocol::TGetResult(const std::string& map)>& read) {
    const auto map = AskForMap();
    if (!map)
        return;
    TReloadOnExit reload{Window_};
    // The lists are rebuilt while the window handles its events: a cell editor left open would write its old
    // text into the new list when it loses the focus. Typed text is in the session already.
    Window_.DropEditors();
    const protocol::TGetResult r = read(*map);
    // A read that failed part way has replaced some of the lists already: their undo steps are gone too.
    if (r != protocol::TGetResult::BadHeader)
        SetLoaded();
    if (r == protocol::TGetResult::Failed)
        return;
    if (r == protocol::TGetResult::Loaded)
        Window_.ShowSetLoaded();
    SetTitle(QString(kTitle) + " - File from device [" + DeviceToQt(Codec_, Session_.Device.Name) + "]");
}

void TSessionControl::SetLoaded() {
    Window_.ShowImageNote({}, false);
    Window_.Steps()->clear();
    Window_.Steps()->setClean();
    Loaded_.Take(Session_);
    MapCopyOffered_ = false;
    FromBackup_ = false;
    WriteKept_.reset();
    ShowTitle();
}

// ---- Saving it
// ----------------------------------------------------------------------------------------------

bool TSessionControl::Modified() const {
    const QUndoStack* steps = Window_.Steps();
    return steps && !steps->isClean();
}

bool TSessionControl::CheckUnsavedChanges() {
    if (!Modified())
        return true;
    switch (Window_.Prompts().AskSaveChanges(kTitle, "Save changes to " + SetName() + "?")) {
    case TSaveAnswer::Cancel:
        return false;
    case TSaveAnswer::Discard:
        return true;
    case TSaveAnswer::Save:
        break;
    }
    return Save();
}

bool TSessionControl::Save() {
    model::CheckSetComplete(Session_);
    bool saved = false;
    if (model::HasImageFile(Session_)) {
        model::SaveImage(Session_, Window_.Output().LogSink());
        saved = true;
    } else {
        QFileDialog& save = Window_.Choosers().Get(TChooser::Save);
        save.setWindowTitle("Save file");
        if (const auto chosen = Choose(save)) {
            model::SaveImageAs(Session_, *chosen, Window_.Output().LogSink());
            saved = true;
        }
    }
    if (saved)
        Saved();
    SetTitleFromImage();
    return saved;
}

void TSessionControl::SaveAs() {
    QFileDialog& save = Window_.Choosers().Get(TChooser::Save);
    save.setWindowTitle("Save file as...");
    model::CheckSetComplete(Session_);
    const auto chosen = Choose(save);
    if (!chosen)
        return;
    model::SaveImageAs(Session_, *chosen, Window_.Output().LogSink());
    Saved();
    SetTitleFromImage();
}

void TSessionControl::Saved() {
    Window_.Steps()->setClean();
    if (MapCopyOffered_)
        return;
    // The image names only its map's file name, and Open looks for it in the Device folders.
    const model::TMapHome home = model::MapHomeOf(Session_);
    if (home == model::TMapHome::Found)
        return;
    MapCopyOffered_ = true;
    const QString map = PathToQt(model::FileNameOf(Session_.Device.MapFile));
    if (home == model::TMapHome::Other) {
        Window_.Prompts().ShowInfo(
            kTitle, "Your device maps hold a different " + map +
                        " already. It is not replaced: "
                        "the image opens with that map, not with the one this set was made from (" +
                        PathToQt(Session_.Device.MapFile) + ").");
        return;
    }
    if (!Window_.Prompts().AskYesNo(
            kTitle, "Copy " + map + " into your device maps so that the image can be opened again?"))
        return;
    Window_.Output().Log("Copied map file to: " + model::CopyMapToDeviceDir(Session_));
}

void TSessionControl::SaveCopyWithoutUnitValues() {
    if (!Session_.Loaded())
        return;
    model::CheckSetComplete(Session_);
    QFileDialog& save = Window_.Choosers().Get(TChooser::Save);
    save.setWindowTitle("Save a copy without unit values");
    const auto chosen = Choose(save);
    if (!chosen)
        return;
    model::TSession copy = Session_;
    model::BlankKeptValues(copy);
    // The set stays as it is: its image name, its unsaved edits.
    model::WriteImage(copy, *chosen, Window_.Output().LogSink());
}

// ---- The undo steps
// -----------------------------------------------------------------------------------------

void TSessionControl::Undo() {
    if (Window_.Steps()->canUndo())
        Window_.Steps()->undo();
}

void TSessionControl::Redo() {
    if (Window_.Steps()->canRedo())
        Window_.Steps()->redo();
}

void TSessionControl::PushValueStep(const QString& what, model::TValueChanges changes, unsigned long typing) {
    DropNoChanges(changes);
    if (changes.empty())
        return;
    Window_.Steps()->push(new TValueStep(
        what, std::move(changes),
        [this](const model::TValueChanges& c, bool redo) { ApplyValueChanges(c, redo); }, true, typing));
}

void TSessionControl::TakeValueChanges(const QString& what, model::TValueChanges changes) {
    DropNoChanges(changes);
    if (changes.empty())
        return;
    // Checked before anything is pushed: a step that cannot be made is no step.
    model::ApplyChanges(Session_, changes);
    Window_.Steps()->push(new TValueStep(
        what, std::move(changes),
        [this](const model::TValueChanges& c, bool redo) { ApplyValueChanges(c, redo); }, true));
    Window_.RedrawPages();
}

void TSessionControl::ApplyValueChanges(const model::TValueChanges& changes, bool redo) {
    if (redo)
        model::ApplyChanges(Session_, changes);
    else
        model::RevertChanges(Session_, changes);
    for (const model::TValueChange& c : changes)
        Window_.ParamPage(static_cast<int>(c.Page))
            .RowChanged(c.Row >= 0 ? c.Row : static_cast<long>(c.Entry));
}

void TSessionControl::TakeSet(const QString& what, model::TSession set) {
    model::TSession before = Session_;
    ShowSet(set);
    Window_.Steps()->push(new TSetStep(what, std::move(before), std::move(set),
                                       [this](const model::TSession& s) { ShowSet(s); }));
}

void TSessionControl::ShowSet(const model::TSession& set) {
    Window_.DropEditors();
    const std::string connected = Session_.ConnectedDevice;
    Session_ = set;
    Session_.ConnectedDevice = connected;
    Window_.ReloadPages();
    Window_.ShowSetLoaded();
    SetTitleFromImage();
}

bool TSessionControl::WriteKeptOnRestore(protocol::TUploadWhat what) {
    if (what == protocol::TUploadWhat::Files || !FromBackup_ || !Session_.Notes || !Session_.Notes->AnyKept())
        return false;
    if (!WriteKept_) {
        std::string names;
        for (const auto& [at, notes] : Session_.Notes->All())
            if (notes.Keep && at.first != model::TSetPart::Files) {
                const auto& list = at.first == model::TSetPart::Eeprom ? Session_.Eeprom : Session_.Flash;
                names += (names.empty() ? "" : ", ") + Codec_.Decode(list.at(at.second).Name);
            }
        WriteKept_ = Window_.Prompts().AskYesNo(kTitle, ToQt("This set was opened from a backup. Write the "
                                                             "values the map's notes keep on the unit (" +
                                                             names + ") to the unit as well?"));
    }
    return *WriteKept_;
}

// ---- The title
// ----------------------------------------------------------------------------------------------

void TSessionControl::SetTitle(const QString& title) {
    Title_ = title;
    ShowTitle();
}

void TSessionControl::ShowTitle() {
    Window_.ShowWindowTitle(Title_, Modified());
}

void TSessionControl::SetTitleFromImage() {
    SetTitle(QString(kTitle) + " - " + ToQt(model::FileNameOf(Session_.ImageName)));
}

QString TSessionControl::SetName() const {
    // A set read from the device (or made from a map) has no file yet: it is named as the title names it.
    if (Session_.ImageName == "new" && Title_.startsWith(QString(kTitle) + " - "))
        return Title_.mid(static_cast<int>(std::char_traits<char>::length(kTitle)) + 3);
    return PathToQt(model::FileNameOf(Session_.ImageName));
}

} // namespace ui
