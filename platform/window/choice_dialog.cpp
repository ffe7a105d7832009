// The choice dialog's modal call.
#include "platform/window/choice_dialog.h"

#include "platform/window/backend.h"
#include "platform/window/modal_wait.h"
#include "platform/window/window.h"

#include <memory>

namespace qelt::platform
{

// Copies the request, sets the owner's native id and a valid offered index, then waits in runModal
// until the backend's callback stores the answer.
std::optional<int> choiceDialog(const cChoiceDialogRequest& asked, WindowHandle owner)
{
    // With no choices nothing can be picked, so the answer is none and no dialog is shown.
    if (asked.choices.empty())
        return std::nullopt;
    cChoiceDialogRequest request = asked;
    request.owner = owner ? nativeWindow(owner) : 0;
    // An offered index out of range, such as 5 with three choices, falls back to the first choice.
    if (request.chosen < 0 || request.chosen >= int(request.choices.size()))
        request.chosen = 0;
    // Shared with the answer, which arrives on any thread.
    auto chosen = std::make_shared<std::optional<int>>();
    runModal(
        [&](std::function<void()> arrived)
        {
            callBackend(
                [&](cWindowBackend& display)
                {
                    // The callback holds its own reference to the shared answer, so storing into
                    // it does not depend on this frame.
                    display.showChoiceDialog(request,
                                             [chosen, arrived](std::optional<int> index)
                                             {
                                                 *chosen = index;
                                                 // The answer is stored before arrival is signalled,
                                                 // so the waiting thread reads it already set.
                                                 arrived();
                                             });
                });
        });
    return *chosen;
}

} // namespace qelt::platform
