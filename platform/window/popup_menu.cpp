// Pop-up menus: the description's helpers, the modal call, and the headless menu's line and
// scripted answer.
#include "platform/window/popup_menu.h"

#include "platform/message_box.h"
#include "platform/window/backend.h"
#include "platform/window/message_queue.h"
#include "platform/window/modal_wait.h"
#include "platform/window/window.h"

#include <cstdio>
#include <memory>

namespace qelt::platform
{

namespace
{

// Folds only ASCII A to Z, and other bytes pass unchanged, so a scripted word matches non-ASCII
// letters of an item's text only when they are exactly the same.
std::string lowerCase(std::string text)
{
    for (char& c : text)
    {
        if (c >= 'A' && c <= 'Z')
        {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// Recurses into sub-menus, so the items Open, a separator, checked Wrap and Edit{Cut, Copy} give
// "Open, -, Wrap [x], Edit{Cut, Copy}".
void appendItems(std::string& line, const std::vector<cPopupMenuItem>& items)
{
    bool first = true;
    for (const cPopupMenuItem& item : items)
    {
        if (!first)
        {
            line += ", ";
        }
        first = false;
        switch (item.kind)
        {
        case cPopupMenuItem::Kind::Separator:
            line += "-";
            // continue skips the marks below, so a separator never shows "[x]" or "(greyed)" even
            // when those flags are set.
            continue;
        case cPopupMenuItem::Kind::SubMenu:
            line += item.text + "{";
            appendItems(line, item.items);
            line += "}";
            // A sub-menu's own marks follow its closing brace, e.g. "View{Zoom} (greyed)".
            break;
        case cPopupMenuItem::Kind::Command:
            line += item.text;
            break;
        }
        if (item.checked)
        {
            line += " [x]";
        }
        if (item.greyed)
        {
            line += " (greyed)";
        }
    }
}

// A greyed sub-menu greys everything in it.
int commandFor(const std::vector<cPopupMenuItem>& items, const std::string& word)
{
    for (const cPopupMenuItem& item : items)
    {
        if (item.greyed)
        {
            continue;
        }
        // The search is depth-first in item order, so the first match wins, also over a later one
        // of the same text; separators match neither branch, and commands of 0 or below are never
        // answered because 0 means dismissed.
        if (item.kind == cPopupMenuItem::Kind::SubMenu)
        {
            if (const int command = commandFor(item.items, word))
            {
                return command;
            }
        }
        else if (item.kind == cPopupMenuItem::Kind::Command && item.command > 0 &&
                 (lowerCase(item.text) == word || std::to_string(item.command) == word))
        {
            // word arrives already lower-cased, so an item "Save" with command 7 is chosen by
            // "save", "SAVE" or "7".
            return item.command;
        }
    }
    return 0;
}

} // namespace

cPopupMenuItem popupCommand(const std::string& text, int command)
{
    cPopupMenuItem item;
    item.text = text;
    item.command = command;
    return item;
}

cPopupMenuItem popupSeparator()
{
    cPopupMenuItem item;
    item.kind = cPopupMenuItem::Kind::Separator;
    return item;
}

cPopupMenuItem popupSubMenu(const std::string& text, std::vector<cPopupMenuItem> items)
{
    cPopupMenuItem item;
    item.kind = cPopupMenuItem::Kind::SubMenu;
    item.text = text;
    item.items = std::move(items);
    return item;
}

// Unlike commandFor this also searches greyed items and greyed sub-menus; the pointer refers into
// the vector, so it is invalidated when that vector reallocates.
cPopupMenuItem* findPopupCommand(std::vector<cPopupMenuItem>& items, int command)
{
    for (cPopupMenuItem& item : items)
    {
        if (item.kind == cPopupMenuItem::Kind::Command && item.command == command)
        {
            return &item;
        }
        if (cPopupMenuItem* inner = findPopupCommand(item.items, command))
        {
            return inner;
        }
    }
    return nullptr;
}

std::string popupMenuLine(const cPopupMenu& menu)
{
    std::string line = menu.title + ": ";
    appendItems(line, menu.items);
    return line;
}

int popupCommandForAnswer(const cPopupMenu& menu, const std::string& word)
{
    // An empty word is a dismissal; any other word is lower-cased once here so that commandFor can
    // compare it with lower-cased item texts.
    return word.empty() ? 0 : commandFor(menu.items, lowerCase(word));
}

int answerPopupWithoutDisplay(const cPopupMenu& menu)
{
    std::fprintf(stderr, "%s\n", popupMenuLine(menu).c_str());
    std::fflush(stderr);
    // The line is flushed before the answer is taken, so it is out on stderr ahead of the menu
    // being answered.
    return popupCommandForAnswer(menu, nextScriptedAnswer());
}

int trackPopupMenu(const cPopupMenu& menu, WindowHandle owner, cPoint point)
{
    cPopupMenuRequest request;
    request.menu = menu;
    request.owner = nativeWindow(owner);
    request.point = point;
    // screenPoint starts as the client point and clientToScreen converts it in place, while point
    // keeps the owner's client coordinates.
    request.screenPoint = point;
    clientToScreen(owner, &request.screenPoint);

    // Shared with the answer, which arrives on any thread.
    auto chosen = std::make_shared<int>(0);
    runModal(
        [&](std::function<void()> arrived)
        {
            callBackend(
                [&](cWindowBackend& display)
                {
                    display.showPopupMenu(request,
                                          [chosen, arrived](int command)
                                          {
                                              *chosen = command;
                                              arrived();
                                          });
                });
        });
    // Posts only while owner still exists, since the window can be destroyed during the modal
    // pump; only the low 16 bits go in wParam, so command 70000 posts 4464 yet 70000 is returned.
    if (*chosen != 0 && isWindow(owner))
    {
        postMessage(owner, WM_COMMAND, static_cast<uintptr_t>(*chosen & 0xFFFF), 0);
    }
    return *chosen;
}

} // namespace qelt::platform
