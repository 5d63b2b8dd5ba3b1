#pragma once
// The window's file choosers of a set: the device map (New, Get from Device), the image (Open), the image to
// write (Save, Save As), a user file (Load file), a backup (Open Backup...), and those of the values by name
// (Export Values..., Import Values..., Open with Another Map..., Carry by name...).
//
// Each is made at its first use, not with the window: building them all at start cost a third of the first
// paint. Made after the operator's folders exist, a chooser starts in its folder; one made before would show
// the file system's top on a new user's first start. The window owns the dialogs (they are its children).

#include "model/AppFolders.h"

#include <QString>
#include <array>
#include <functional>

class QFileDialog;
class QWidget;

namespace ui {

enum class TChooser {
    Map,        // OpenDialog1: a device map
    Image,      // OpenDialog2: an image to open
    Save,       // SaveDialog1: the image to write
    UserFile,   // OpenDialog3: a user file
    Backup,     // OpenDialog4: a backup
    Export,     // ExportDialog1: the CSV file to write
    Import,     // ImportDialog1: a CSV file, a preset or another image
    AnotherMap, // AnotherMapDialog1: the map to carry the set to
    CarryFrom,  // CarrySourceDialog1: the map an image was written with
    Count_
};

class TFileChoosers {
public:
    explicit TFileChoosers(QWidget* window) : Window_(window) {}
    TFileChoosers(const TFileChoosers&) = delete;
    TFileChoosers& operator=(const TFileChoosers&) = delete;

    // The folders the choosers start in and list in their sidebars (the operator's first, then the shipped
    // ones, each under a name of its own). Given once at start, before any chooser is made.
    void SetFolders(const model::TAppFolders& folders) { Folders_ = folders; }

    // The chooser, made now at its first use.
    QFileDialog& Get(TChooser which);
    // The chooser when it has been made, else nullptr.
    QFileDialog* Made(TChooser which) const { return Dialogs_[Index(which)]; }

    // Selects `file` in the chooser (its folder too, for a full path): now when the chooser is made, else as
    // soon as it is (the last of these before then counts). The chooser opens next on that name.
    void SelectFile(TChooser which, const QString& file);
    // The chooser opens next in `folder`, showing `file` selected in it.
    void StartAt(TChooser which, const QString& folder, const QString& file);

private:
    static constexpr std::size_t Index(TChooser which) { return static_cast<std::size_t>(which); }
    // Runs `step` on the chooser now, or keeps it for when the chooser is made (in place of one kept before:
    // each step sets where the chooser opens).
    void Apply(TChooser which, std::function<void(QFileDialog&)> step);

    QWidget* Window_;
    model::TAppFolders Folders_;
    static constexpr std::size_t kChoosers = static_cast<std::size_t>(TChooser::Count_);
    std::array<QFileDialog*, kChoosers> Dialogs_{};
    std::array<std::function<void(QFileDialog&)>, kChoosers> Pending_;
};

} // namespace ui
