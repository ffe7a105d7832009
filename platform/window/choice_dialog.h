// The choice dialog: the user picks one of a few named options (the compressor of a video), or
// cancels.
#pragma once

#include "platform/window/messages.h"

#include <optional>
#include <string>
#include <vector>

namespace qelt::platform
{

struct cChoiceDialogRequest
{
    std::string title;                // "Video Compression"
    std::string label;                // what is chosen: "Compressor:"
    std::vector<std::string> choices; // as shown
    int chosen = 0;                   // the one offered
    uintptr_t owner = 0;              // native id of the window the dialog belongs to; 0 for none
};

// Shows the dialog and waits for the user, modal for the calling thread as message boxes are.
// The index of the choice taken, or none when the dialog was cancelled or offered nothing. On a
// display the dialog is a real one of GTK's; without one nobody can choose, and the choice
// offered is the answer.
std::optional<int> choiceDialog(const cChoiceDialogRequest& request, WindowHandle owner);

} // namespace qelt::platform
