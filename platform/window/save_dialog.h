// The save dialog: the user picks the file a capture is written to, starting in a folder with a
// proposed name; one kind of file is offered, its extension appended to a name without one, and a
// file that exists is replaced only when the user agrees.
#pragma once

#include "platform/window/messages.h"

#include <optional>
#include <string>

namespace qelt::platform
{

struct cSaveDialogRequest
{
    std::string title;      // "Select output file"
    std::string filterName; // "Image files(*.png)"
    std::string extension;  // "png": the filter's pattern is "*.png"
    std::string folder;     // where the dialog starts
    std::string name;       // the name it proposes (in folder)
    uintptr_t owner = 0;    // native id of the window the dialog belongs to; 0 for none
};

// name with "." and extension appended when its file part has no extension of its own.
std::string withDefaultExtension(const std::string& name, const std::string& extension);

// The path request proposes: folder and name joined, with the default extension.
std::string proposedPath(const cSaveDialogRequest& request);

// Shows the dialog and waits for the user, modal for the calling thread as message boxes are (the
// caller's queue keeps being pumped). The chosen path with the default extension, or none when
// the dialog was cancelled. On a display the dialog is a real one of GTK's. Without one (the
// headless window system) nobody can choose: the proposed path is the answer, asked nothing.
std::optional<std::string> saveFileDialog(const cSaveDialogRequest& request, WindowHandle owner);

} // namespace qelt::platform
