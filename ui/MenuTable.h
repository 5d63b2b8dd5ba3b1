#pragma once
// The window's menu bar as a table: each item's menu, caption, object name, handler, field of the widgets,
// whether it is enabled at start, its shortcuts and whether a separator comes before it. TForm1 builds and
// connects it in one loop. Beside it the handlers of the pages' gestures.

#include "WindowWidgets.h"

#include <QKeySequence>
#include <QList>
#include <array>
#include <vector>

class QAction;

namespace ui {

class TForm1;

// The menus of the bar, in their order.
inline constexpr std::array<const char*, 5> kMenuTitles{"&File", "&Edit", "&Setup", "&Vantrel", "&Help"};

struct TMenuItem {
    // The menu, an index into kMenuTitles.
    int Menu = 0;
    // The caption; "&" marks its mnemonic (Alt+letter on the menu bar, the letter in a menu).
    const char* Caption = "";
    // The object name, also the widgets' field name.
    const char* Name = "";
    QAction* TWindowWidgets::*Field = nullptr;
    // The entry point it runs; none: the item is shown disabled.
    void (TForm1::*Handler)() = nullptr;
    bool Enabled = true;
    bool SeparatorBefore = false;
    // The shortcuts run the same handlers under the same guard as the menu items.
    QList<QKeySequence> Shortcuts{};
};

// The items in their order on the bar; made when asked (the standard shortcuts need the application).
std::vector<TMenuItem> MenuItems();

// The handlers each page's gestures reach, by the page's number in their names.
struct TPageHandlers {
    void (TForm1::*DblClick)();
    void (TForm1::*SelectCell)(int row);
};
extern const std::array<TPageHandlers, kPages.size()> kPageHandlers;

} // namespace ui
