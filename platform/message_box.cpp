// The window system's message boxes, modal for the calling thread: the backend shows the box while
// the caller's own queue keeps being pumped, so its windows go on painting and answering other
// threads. Installed as the module's presenter from a static initialiser.
#include "platform/message_box.h"

#include "platform/window/modal_wait.h"
#include "platform/window/backend.h"

#include <memory>

namespace qelt::platform
{

namespace
{

MessageBoxAnswer showWithWindowSystem(const std::string& caption, const std::string& text,
                                      MessageBoxButtons buttons, MessageBoxIcon icon)
{
    // Shared with the answer, which arrives on any thread.
    auto answer = std::make_shared<MessageBoxAnswer>(MessageBoxAnswer::Ok);
    runModal(
        [&](std::function<void()> arrived)
        {
            callBackend(
                [&](cWindowBackend& display)
                {
                    display.showMessageBox({caption, text, buttons, icon},
                                           [answer, arrived](MessageBoxAnswer given)
                                           {
                                               *answer = given;
                                               arrived();
                                           });
                });
        });
    return *answer;
}

// Every module that links the window system shows its boxes through it.
[[maybe_unused]] const bool g_presenterInstalled =
    (setMessageBoxPresenter(&showWithWindowSystem), true);

} // namespace

} // namespace qelt::platform
