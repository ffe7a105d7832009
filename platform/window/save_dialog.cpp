// The save dialog: the modal call, and the names it proposes and answers.
#include "platform/window/save_dialog.h"

#include "platform/window/backend.h"
#include "platform/window/modal_wait.h"
#include "platform/window/window.h"

#include <memory>

namespace qelt::platform
{

std::string withDefaultExtension(const std::string& name, const std::string& extension)
{
    const std::size_t slash = name.find_last_of('/');
    const std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
    // A name that is only a folder, or has an extension (a dot past its first character), keeps it.
    if (file.empty() || extension.empty() || file.find('.', 1) != std::string::npos)
        return name;
    return name + "." + extension;
}

std::string proposedPath(const cSaveDialogRequest& request)
{
    std::string path = request.folder;
    if (!path.empty() && path.back() != '/' && !request.name.empty() && request.name.front() != '/')
        path += '/';
    if (!request.name.empty() && request.name.front() == '/')
        path.clear();
    return withDefaultExtension(path + request.name, request.extension);
}

std::optional<std::string> saveFileDialog(const cSaveDialogRequest& asked, WindowHandle owner)
{
    cSaveDialogRequest request = asked;
    request.owner = owner ? nativeWindow(owner) : 0;
    // Shared with the answer, which arrives on any thread.
    auto chosen = std::make_shared<std::optional<std::string>>();
    runModal(
        [&](std::function<void()> arrived)
        {
            callBackend(
                [&](cWindowBackend& display)
                {
                    display.showSaveDialog(request,
                                           [chosen, arrived](std::optional<std::string> path)
                                           {
                                               *chosen = std::move(path);
                                               arrived();
                                           });
                });
        });
    return *chosen;
}

} // namespace qelt::platform
