#pragma once
// TPageEdits: what the window does on its pages beyond the grids' own typing. The value editor of a table
// parameter (EEPROM and FLASH), Load file, Clear file and the sound preview (USER FILES), Reset to Default,
// the Param info box's texts, and what the map's notes say of a row (kept, out of range, differs from its
// default). Each edit goes into the set through the session controller as one undo step.
//
// It works on the window's session and codec and reaches the pages and dialogs through TWindowSide; its
// commands run inside the window's gate, and a failure throws or goes to the error box as the handlers'.

#include "PageModel.h"
#include "ParamPage.h"
#include "model/Session.h"
#include "model/TextCodec.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <string>

class QAudioOutput;
class QMediaPlayer;

namespace ui {

class TSessionControl;
class TWindowSide;

class TPageEdits {
public:
    // `playerFailure` shows a failure the sound player reports after the preview started (through the gate).
    TPageEdits(TWindowSide& window, TSessionControl& set, model::TSession& session,
               const model::TTextCodec& codec, std::function<void(const std::string&)> playerFailure);
    // The player outlives the controller (a child of the window): its reports no longer reach it.
    ~TPageEdits();
    TPageEdits(const TPageEdits&) = delete;
    TPageEdits& operator=(const TPageEdits&) = delete;

    // The value editor on the current row of the EEPROM (`flashPage` false) or FLASH page; true when it was
    // shown. TableEditWanted: whether that row is a table parameter (a key then opens the editor).
    bool TableEdit(bool flashPage);
    bool TableEditWanted(bool flashPage) const;
    // USER FILES page: the current entry's file chosen, cleared, or its WAV file played.
    void LoadFile();
    void ClearFile();
    void Preview();
    // The sound preview's player, made at the first preview (null before).
    QMediaPlayer* Player() const { return Player_; }
    // The current row of the shown EEPROM or FLASH page gets the Default of the map's notes, as one step.
    void ResetToDefault(int page);

    // The Param info box of page `page` (0 EEPROM, 1 FLASH, 2 USER FILES) for entry `row`; a row without an
    // entry leaves the box as it is. DescribeParam: its texts, none for a row without an entry.
    void FillParamInfo(int page, int row);
    std::optional<TParamPage::TInfoTexts> DescribeParam(int page, int param) const;

    // The map's notes: whether they keep a value (Save a Copy without Unit Values, with a set loaded) and
    // give a Default on the EEPROM and FLASH pages (Reset to Default, the pages' "Differs from default").
    struct TNotesOffer {
        bool Kept = false;
        bool Defaults[2] = {false, false};
    };
    TNotesOffer NotesOffer() const;
    // What the grid of page `page` marks on row `k` (kept, out of range).
    TPageModel::TRowMarks RowMarks(int page, std::size_t k) const;
    // Why the text typed into entry `param` of page `page` cannot stand; empty when it can.
    QString TypedRangeProblem(int page, int param) const;
    bool DiffersFromDefault(int page, std::size_t param) const;

private:
    // Load file (`path` the chosen file) or Clear file (`path` empty) on user file entry k, as one undo step.
    void SetUserFile(std::size_t k, const std::string& path, const QString& what);
    // The current entry of the USER FILES page, none when no set is loaded or the row has no entry.
    std::optional<std::size_t> CurrentFile() const;
    // The Unit, Range and Help texts of entry `param` for the Param info box.
    void DescribeNotes(int page, int param, TParamPage::TInfoTexts& texts) const;
    // The value editor's pick on a table parameter outside the notes' range: its refusal, else empty.
    std::string PickedRangeProblem(bool flashPage, std::size_t entry, const std::string& value) const;

    TWindowSide& Window_;
    TSessionControl& Set_;
    model::TSession& Session_;
    const model::TTextCodec& Codec_;
    // The sound preview; children of the window.
    QMediaPlayer* Player_ = nullptr;
    QAudioOutput* AudioOut_ = nullptr;
    std::function<void(const std::string&)> PlayerFailure_;
    QMetaObject::Connection StatusLink_, ErrorLink_;
    // The player has opened the file of the running preview (later failures are ignored), and the one box
    // for a file it could not open has been shown.
    bool PreviewOpened_ = false;
    bool PreviewReported_ = false;
};

} // namespace ui
