// Modal message boxes: a caption, a text, an icon and OK or Yes/No buttons.
#pragma once

#include <string>

namespace qelt::platform
{

enum class MessageBoxButtons
{
    Ok,
    YesNo,
};

enum class MessageBoxIcon
{
    None,
    Information,
    Warning,
    Error,
};

enum class MessageBoxAnswer
{
    Ok,
    Yes,
    No,
};

// Shows the box and waits for the answer, modal for the calling thread: while the box is up the
// caller's own message queue keeps being pumped (what is queued when the box comes up is handled
// before it returns), and a WM_QUIT taken meanwhile is queued again for the caller's own loop.
// On a display the box is a dialog of its own. Without a display (the headless window system)
// the box is one line "<caption>: <text>" on stderr, answered by the next word of the
// comma-separated list in QELT_MESSAGEBOX_ANSWERS ("ok", "yes", "no"), or by the default button:
// OK, or Yes.
// A module without the window system (a tool) shows every box as that line on stderr.
MessageBoxAnswer messageBox(const std::string& caption, const std::string& text,
                            MessageBoxButtons buttons = MessageBoxButtons::Ok,
                            MessageBoxIcon icon = MessageBoxIcon::None);

// Shows a box for messageBox. The window system installs its presenter from a static initialiser
// (platform/message_box.cpp), so code that only needs files and logs, the core among it, can
// raise boxes without linking a window system.
using MessageBoxPresenter = MessageBoxAnswer (*)(const std::string& caption,
                                                 const std::string& text, MessageBoxButtons buttons,
                                                 MessageBoxIcon icon);
// Replaces this module's presenter; null goes back to the line on stderr.
void setMessageBoxPresenter(MessageBoxPresenter presenter);

// The box where nobody can see it: one line "<caption>: <text>" on stderr, answered by the next
// word of QELT_MESSAGEBOX_ANSWERS (read at the first box) or by the default button.
MessageBoxAnswer answerWithoutDisplay(const std::string& caption, const std::string& text,
                                      MessageBoxButtons buttons);

// The next word of QELT_MESSAGEBOX_ANSWERS in lower case, empty when the list is used up; the
// list is read at the first word taken and shared by message boxes and headless pop-up menus.
std::string nextScriptedAnswer();

// The answer a box gets when nobody can answer it: OK, or Yes.
MessageBoxAnswer defaultAnswer(MessageBoxButtons buttons);

} // namespace qelt::platform
