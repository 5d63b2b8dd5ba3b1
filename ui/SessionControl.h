#pragma once
// TSessionControl: the window's set and its files. New, Open, Open Backup, the set side of Get from Device,
// Save, Save As and Save a Copy without Unit Values; the question before a command replaces a set with
// unsaved edits; the undo steps of the set's values; the window's title. The device exchange of Get from
// Device is the device controller's: this side asks, chooses the map, and takes what the read left in the
// session.
//
// It works on the window's session, codec and loaded values (the pages show the same ones) and reaches the
// window only through TWindowSide. Its commands run inside the window's gate; a failure throws.

#include "FileChoosers.h"
#include "model/Session.h"
#include "model/TextCodec.h"
#include "model/ValueChange.h"
#include "protocol/Protocol.h"
#include "protocol/Verify.h"

#include <QString>
#include <functional>
#include <optional>
#include <string>

class QFileDialog;

namespace ui {

class TWindowSide;

class TSessionControl {
public:
    TSessionControl(TWindowSide& window, model::TSession& session, const model::TTextCodec& codec,
                    model::TLoadedValues& loaded);

    // File menu. New and Open ask first when the set holds unsaved edits.
    void New();
    void Open();
    // A file given without the chooser (a file manager, the command line): a map starts New from it,
    // anything else is opened as an image; the chooser opens on it next.
    void OpenFile(const QString& file);
    // The chooser in the backups folder (the set's device's when it has some); the chosen backup opens as an
    // image, and its uploads ask whether the values the notes keep are written too (WriteKeptOnRestore).
    void OpenBackup();
    // Get from Device: the question, the map, then `read` (the device's exchange into the session with that
    // map); a read that replaced lists loads the set, and the title names the device.
    void GetFromDevice(const std::function<protocol::TGetResult(const std::string& map)>& read);
    // Save as File > Save does (asking for a name when the set has none); false when the operator cancelled.
    bool Save();
    void SaveAs();
    // A copy of the set with every value the notes keep on the unit empty; the set stays as it is.
    void SaveCopyWithoutUnitValues();

    // Whether the set holds edits that are not saved.
    bool Modified() const;
    // "Save changes to NAME?" when the set holds unsaved edits; true when the command may go on.
    bool CheckUnsavedChanges();

    // Edit menu.
    void Undo();
    void Redo();
    // A value change made by an edit (already in the session) as one undo step; `typing` merges the
    // keystrokes of one cell editor.
    void PushValueStep(const QString& what, model::TValueChanges changes, unsigned long typing = 0);
    // Changes put into the set as one undo step named `what` (checked before anything is pushed).
    void TakeValueChanges(const QString& what, model::TValueChanges changes);
    // `set` (another map's) as the window's set, as one undo step; the set is then modified.
    void TakeSet(const QString& what, model::TSession set);

    // Before an upload of a set opened from a backup whose notes keep values: asks once per set whether the
    // kept values are written as well (No the default). True to write them.
    bool WriteKeptOnRestore(protocol::TUploadWhat what);

    // The title without the modified mark, and the title shown again (the mark follows the undo steps).
    void SetTitle(const QString& title);
    void ShowTitle();
    // The set's name as the title and the questions give it: the image's file name, or for a set without one
    // what the title calls it ("File from device [NAME]").
    QString SetName() const;
    // Runs a file chooser of the set: the chosen file's full path (the chooser starts with it at its next
    // use), or nullopt when the operator cancelled.
    std::optional<std::string> Choose(QFileDialog& dialog);

private:
    // The unsaved question and the map chooser of New and Get from Device: the map's path, or nullopt when
    // the operator stopped at either.
    std::optional<std::string> AskForMap();
    // The path `chosen` in `dialog`, which starts with it at its next use; ChosenPath the same without
    // making a chooser that was not used yet.
    static std::string DialogPath(QFileDialog& dialog, const QString& chosen);
    std::string ChosenPath(TChooser chooser, const QString& chosen);
    void NewFromMap(const std::string& path);
    void OpenImage(const std::string& path);
    void SetTitleFromImage();
    // A set was loaded: no undo steps, nothing modified, "Changed only" compares with it.
    void SetLoaded();
    // After a save: the set is clean, and a map from outside the Device folders is offered a copy there.
    void Saved();
    void ShowSet(const model::TSession& set);
    void ApplyValueChanges(const model::TValueChanges& changes, bool redo);

    TWindowSide& Window_;
    model::TSession& Session_;
    const model::TTextCodec& Codec_;
    model::TLoadedValues& Loaded_;
    QString Title_;
    // The copy of the set's map into the Device folder was offered (once per set).
    bool MapCopyOffered_ = false;
    // The set was opened from a backup (a restore), and the operator's answer whether its uploads write the
    // values the notes keep (asked at its first upload).
    bool FromBackup_ = false;
    std::optional<bool> WriteKept_;
};

} // namespace ui
