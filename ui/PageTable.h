#pragma once
// The window's three pages as data: one row per page (EEPROM, FLASH, USER FILES) with everything that sets it
// apart from the others (its list, tab title, object names, column titles, the key and mouse rules, whether
// the map's notes apply). The window builds, connects and asks the pages through this table; a rule of a page
// is written here once, never as a test of the page's number.
//
// A page is named by its TPageKind wherever it can be; its index in the tabbed area (and in kPages) is the
// kind's value.

#include "model/Session.h"
#include "model/ValueChange.h"

#include <array>
#include <cstddef>
#include <vector>

namespace ui {

// What a double-click (and on a KeysOpenEditor page a key) on a page's row does.
enum class TPageDblClick {
    // The value editor of a table parameter (TableEdit); nothing on a plain parameter.
    ValueEditor,
    // The sound preview of the row's WAV file.
    Preview,
};

struct TPageRule {
    model::TPageKind Kind;
    // The part of the set the page shows, as the map's notes name it.
    model::TSetPart Part;
    // The tab's title.
    const char* Title;
    // The object names of the page and its grid (page list), and the window's number of both in the
    // handlers' names (ValueListEditor1DblClick).
    const char* PageName;
    const char* GridName;
    // The two column titles and the caption of the Param info box's third value.
    const char* NameTitle;
    const char* ValueTitle;
    const char* LengthCaption;
    // The rows show device texts through the device text encoding; false: the tool's own texts (paths).
    bool DeviceTexts;
    // A key pressed on a table parameter's row opens the value editor instead of being typed into the cell.
    bool KeysOpenEditor;
    TPageDblClick DblClick;
    // Right-click and the menu key give the page's pop-up menu (Load file, Clear file).
    bool PopupMenu;
    // Typing into a value cell is a change of the set and an undo step. Off: it changes the grid's text
    // alone (the USER FILES page, whose entries change by Load file, Clear file and Open).
    bool TypingIsStep;
    // The map's notes apply to the page's rows: the kept and out-of-range marks, "Differs from default" and
    // the range of a typed value.
    bool Notes;
    // The Param info box follows edits of the value it shows (its byte count against Length).
    bool InfoFollowsEdits;
    // The grid's tool tip; empty: none.
    const char* ToolTip;
};

inline constexpr std::array<TPageRule, 3> kPages = {{
    {.Kind = model::TPageKind::Eeprom,
     .Part = model::TSetPart::Eeprom,
     .Title = "EEPROM",
     .PageName = "Page1",
     .GridName = "ValueListEditor1",
     .NameTitle = "Parametr",
     .ValueTitle = "Value",
     .LengthCaption = "Length:",
     .DeviceTexts = true,
     .KeysOpenEditor = true,
     .DblClick = TPageDblClick::ValueEditor,
     .PopupMenu = false,
     .TypingIsStep = true,
     .Notes = true,
     .InfoFollowsEdits = true,
     .ToolTip = ""},
    {.Kind = model::TPageKind::Flash,
     .Part = model::TSetPart::Flash,
     .Title = "FLASH",
     .PageName = "Page2",
     .GridName = "ValueListEditor2",
     .NameTitle = "Parametr",
     .ValueTitle = "Value",
     .LengthCaption = "Length:",
     .DeviceTexts = true,
     .KeysOpenEditor = false,
     .DblClick = TPageDblClick::ValueEditor,
     .PopupMenu = false,
     .TypingIsStep = true,
     .Notes = true,
     .InfoFollowsEdits = true,
     .ToolTip = ""},
    // The user files page shows paths, not device texts. Nothing on it says that the files are assigned
    // through the pop-up menu.
    {.Kind = model::TPageKind::Files,
     .Part = model::TSetPart::Files,
     .Title = "USER FILES",
     .PageName = "Page3",
     .GridName = "ValueListEditor3",
     .NameTitle = "File parametr",
     .ValueTitle = "Path",
     .LengthCaption = "MaxLen:",
     .DeviceTexts = false,
     .KeysOpenEditor = false,
     .DblClick = TPageDblClick::Preview,
     .PopupMenu = true,
     .TypingIsStep = false,
     .Notes = false,
     .InfoFollowsEdits = false,
     .ToolTip = "Right-click: Load file or Clear file for the selected row.\n"
                "Double-click: listen to the row's WAV file."},
}};

// The page's index in the tabbed area and in kPages.
constexpr int PageIndex(model::TPageKind kind) {
    return static_cast<int>(kind);
}
constexpr const TPageRule& PageRule(model::TPageKind kind) {
    return kPages[static_cast<std::size_t>(kind)];
}
// The rule of the page at `index` of the tabbed area; an index past the last is the last page's.
constexpr const TPageRule& PageAt(int index) {
    return kPages[index < 0                                  ? 0
                  : index >= static_cast<int>(kPages.size()) ? kPages.size() - 1
                                                             : static_cast<std::size_t>(index)];
}

// The page list of the session that page `kind` shows.
inline model::TPageList& PageRows(model::TSession& session, model::TPageKind kind) {
    return kind == model::TPageKind::Eeprom  ? session.EepromPage
           : kind == model::TPageKind::Flash ? session.FlashPage
                                             : session.FilesPage;
}
inline const model::TPageList& PageRows(const model::TSession& session, model::TPageKind kind) {
    return PageRows(const_cast<model::TSession&>(session), kind);
}
// The parameters of a parameter page (EEPROM, FLASH); not for the USER FILES page, whose entries are the
// session's Files.
inline std::vector<model::TParam>& PageParams(model::TSession& session, model::TPageKind kind) {
    return kind == model::TPageKind::Flash ? session.Flash : session.Eeprom;
}
inline const std::vector<model::TParam>& PageParams(const model::TSession& session, model::TPageKind kind) {
    return kind == model::TPageKind::Flash ? session.Flash : session.Eeprom;
}
// The number of entries of page `kind` (its parameters, or its user files).
inline std::size_t PageEntries(const model::TSession& session, model::TPageKind kind) {
    return kind == model::TPageKind::Files ? session.Files.size() : PageParams(session, kind).size();
}

} // namespace ui
