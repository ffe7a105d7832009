// The viewer's captures: "Capture Image" from the menu or its key, saved under the next capture
// name, and the shell command "captureImage", which saves a picture by path without asking
// anything (for scripts and headless runs).
//
// Both run on the view thread (menu commands come to the view window; posted shell commands run
// in its frame) under the viewer lock, which holds the frame loop off while the tiles draw.
#include "viewer/qelt_viewer.h"

#include "core/log_manager.h"
#include "platform/system.h"
#include "scene/scene.h"
#include "shell/shell.h"
#include "viewer/capture_image.h"
#include "viewer/capture_name.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace qelt
{

namespace
{

// Every picture is this many times the view's size in each direction.
constexpr int kPictureScale = 10;

// Where pictures go without a save dialog: the user's Pictures folder, else the home folder,
// else the current one.
std::string picturesFolder()
{
    const std::optional<std::string> home = platform::getEnvironment("HOME");
    if (!home || home->empty())
        return {};
    std::error_code error;
    const std::filesystem::path pictures = std::filesystem::path(*home) / "Pictures";
    if (std::filesystem::is_directory(pictures, error))
        return pictures.string() + "/";
    return *home + "/";
}

// captureImage PATH [, WIDTH, HEIGHT]: the view as a PNG of WIDTH x HEIGHT pixels (default ten
// times the view's size), without boxes; the result goes to the command's output.
void commandCaptureImage(cShellCall& call)
{
    std::string path;
    int32_t width = 0, height = 0;
    const int count = call.argumentCount();
    if ((count != 1 && count != 3) || call.argument(0).kind() != eValueString ||
        !call.argument(0).getString(path) || path.empty() ||
        (count == 3 && (!call.argument(1).getInt(width) || !call.argument(2).getInt(height) ||
                        width < 1 || height < 1)))
    {
        call.reportf("expected <png file> [, <width>, <height>]");
        return;
    }
    qeltViewer().captureImageTo(path, width, height, false);
}

[[maybe_unused]] const bool registered = []
{
    cShell* commands = shell();
    if (commands == nullptr)
        return false;
    static std::vector<std::unique_ptr<cShellName>> entries;
    entries.push_back(std::make_unique<cShellFunction>(
        commandCaptureImage, nullptr, "captureImage",
        "Saves the view as a large PNG picture: <png file> [, <width>, <height>]", commands));
    return true;
}();

} // namespace

void cQeltViewer::captureImageCommand()
{
    nextCaptureName(captureName_);
    const std::filesystem::path name(captureName_);
    const std::string path =
        name.has_parent_path() ? captureName_ + ".png" : picturesFolder() + captureName_ + ".png";
    captureName_ = path;
    captureImageTo(path, 0, 0, true);
}

bool cQeltViewer::captureImageTo(const std::string& path, int width, int height, bool interactive)
{
    lock();
    const cRef<cScene> scene = scene_;
    if (width == 0 || height == 0)
    {
        width = kPictureScale * viewWidth_.load();
        height = kPictureScale * viewHeight_.load();
    }
    const eCaptureResult result =
        scene ? captureImage(width, height, *scene, path, nullptr, interactive)
              : eCaptureResult::Failed;
    unlock();
    if (result == eCaptureResult::Saved)
        debugf("picture saved to %s\n", path.c_str());
    else
        debugf("no picture saved to %s\n", path.c_str());
    return result == eCaptureResult::Saved;
}

} // namespace qelt
