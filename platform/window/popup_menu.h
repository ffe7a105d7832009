// Pop-up menus: a small description of items and sub-menus that any module fills, shown at a
// point of a window, modal for the calling thread; the chosen item's command number comes back
// and is posted to the owner window as WM_COMMAND.
#pragma once

#include "platform/window/messages.h"

#include <string>
#include <vector>

namespace qelt::platform
{

struct cPopupMenuItem
{
    enum class Kind
    {
        Command,
        Separator,
        SubMenu,
    };

    Kind kind = Kind::Command;
    std::string text;
    int command = 0; // what choosing the item answers; commands are numbers above 0
    bool checked = false;
    bool greyed = false;               // shown, never chosen
    std::vector<cPopupMenuItem> items; // of a sub-menu
};

struct cPopupMenu
{
    std::string title; // names the menu in the line a headless menu writes
    std::vector<cPopupMenuItem> items;
};

cPopupMenuItem popupCommand(const std::string& text, int command);
cPopupMenuItem popupSeparator();
cPopupMenuItem popupSubMenu(const std::string& text, std::vector<cPopupMenuItem> items);

// The item of that command anywhere in the menu, or null.
cPopupMenuItem* findPopupCommand(std::vector<cPopupMenuItem>& items, int command);

// Shows the menu with its top-left corner at point (client coordinates of owner) and waits for a
// choice, modal for the calling thread as message boxes are: the caller's queue keeps being
// pumped. Answers the chosen command, or 0 when the menu was dismissed; a choice is also posted
// to owner as WM_COMMAND with the command in the low word. On a display the menu is a real
// pop-up, worked with the pointer or the keyboard. Without one (the headless window system) the
// menu is written as one line on stderr (see popupMenuLine) and answered by the next word of
// QELT_MESSAGEBOX_ANSWERS, the list message boxes take theirs from: an enabled item's text
// (ignoring case) or its command number; any other word, or none, dismisses it.
int trackPopupMenu(const cPopupMenu& menu, WindowHandle owner, cPoint point);

// The line a headless menu writes: "<title>: " and the items, sub-menus as "Name{...}", checked
// items marked "[x]", greyed items marked "(greyed)", separators as "-", separated by ", ".
std::string popupMenuLine(const cPopupMenu& menu);

// The command a scripted answer chooses: the enabled command item whose text equals word
// ignoring case, or whose number word is; 0 for none.
int popupCommandForAnswer(const cPopupMenu& menu, const std::string& word);

// The headless menu: the line on stderr and the scripted answer (see trackPopupMenu).
int answerPopupWithoutDisplay(const cPopupMenu& menu);

} // namespace qelt::platform
