// Pop-up menus without a display: the line they write and the item a scripted answer chooses;
// and the modal call answered from the list, its choice posted to the owner as WM_COMMAND.
#include "platform/window/popup_menu.h"

#include "platform/system.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qelt::platform
{
namespace
{

cPopupMenu sampleMenu()
{
    cPopupMenu menu;
    menu.title = "Menu";
    cPopupMenuItem greyedOne = popupCommand("Pencil", 40034);
    greyedOne.greyed = true;
    cPopupMenuItem checkedOne = popupCommand("Cartoon", 40033);
    checkedOne.checked = true;
    cPopupMenuItem greyedSub = popupSubMenu("Edge Style", {popupCommand("Sketch", 40032)});
    greyedSub.greyed = true;
    menu.items = {popupSeparator(),
                  popupSubMenu("Fill Style", {popupCommand("Shaded", 152), checkedOne, greyedOne,
                                              popupSeparator()}),
                  greyedSub};
    return menu;
}

TEST(PopupMenu, LineShowsTheItemsWithTheirChecksAndGreys)
{
    EXPECT_EQ(popupMenuLine(sampleMenu()),
              "Menu: -, Fill Style{Shaded, Cartoon [x], Pencil (greyed), -}, "
              "Edge Style{Sketch} (greyed)");
}

TEST(PopupMenu, ScriptedAnswerChoosesOnlyAnEnabledCommand)
{
    const struct
    {
        const char* word;
        int command;
    } cases[] = {
        {"shaded", 152},    // by text, ignoring case
        {"CARTOON", 40033}, // a checked item may be chosen again
        {"152", 152},       // by number
        {"pencil", 0},      // greyed
        {"40034", 0},       // greyed, by number
        {"sketch", 0},      // inside a greyed sub-menu
        {"fill style", 0},  // a sub-menu is no command
        {"", 0},            // the list is used up
        {"shade", 0},       // whole texts only
        {"0", 0},
    };
    const cPopupMenu menu = sampleMenu();
    for (const auto& c : cases)
        EXPECT_EQ(popupCommandForAnswer(menu, c.word), c.command) << '"' << c.word << '"';
}

int g_commandSeen = 0;

intptr_t ownerProcedure(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (message == WM_COMMAND)
        g_commandSeen = static_cast<int>(wParam & 0xFFFF);
    return defaultWindowProcedure(window, message, wParam, lParam);
}

// The answers come from the list message boxes use, word by word; a process of its own reads the
// list fresh.
TEST(PopupMenu, HeadlessMenuIsAnsweredFromTheScriptedListAndPostsTheChoice)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setEnvironment("QELT_WINDOW_SYSTEM", "headless");
    setEnvironment("QELT_MESSAGEBOX_ANSWERS", "Cartoon,pencil");
    EXPECT_EXIT(
        {
            cWindowClass windowClass;
            windowClass.name = "qelt Test Menu Owner";
            windowClass.procedure = ownerProcedure;
            registerWindowClass(windowClass);
            cCreateWindow create;
            create.className = windowClass.name;
            create.width = 200;
            create.height = 100;
            const WindowHandle owner = createWindow(create);
            int code = owner == nullptr ? 64 : 0;
            if (trackPopupMenu(sampleMenu(), owner, {5, 5}) != 40033)
                code |= 1;
            cMessage message;
            while (peekMessage(&message, nullptr, 0, 0, PM_REMOVE))
                dispatchMessage(message);
            if (g_commandSeen != 40033)
                code |= 2;
            // "pencil" is greyed: dismissed, nothing posted.
            g_commandSeen = 0;
            if (trackPopupMenu(sampleMenu(), owner, {5, 5}) != 0)
                code |= 4;
            while (peekMessage(&message, nullptr, 0, 0, PM_REMOVE))
                dispatchMessage(message);
            if (g_commandSeen != 0)
                code |= 8;
            std::exit(code);
        },
        ::testing::ExitedWithCode(0), "Menu: -, Fill Style\\{Shaded, Cartoon \\[x\\]");
    setEnvironment("QELT_MESSAGEBOX_ANSWERS", std::nullopt);
}

} // namespace
} // namespace qelt::platform
