// The viewer's captures: "Capture Image" from the menu or its key, saved where the save dialog
// says (it proposes the next capture name); "Capture Video", which records while the user walks,
// and its Stop, which asks for the file the same way and replays the recording into it with the
// sound heard meanwhile; and the shell commands "captureImage", "captureVideoStart" and
// "captureVideoStop", which do the same by path without asking anything (scripts, headless runs).
//
// Both run on the view thread (menu commands come to the view window; posted shell commands run
// in its frame) under the viewer lock, which holds the frame loop off while the tiles draw.
#include "viewer/qelt_viewer.h"

#include "core/log_manager.h"
#include "platform/message_box.h"
#include "platform/system.h"
#include "platform/user_folders.h"
#include "platform/window/save_dialog.h"
#include "platform/window/window.h"
#include "render/renderer.h"
#include "render/renderer_loader.h"
#include "scene/scene.h"
#include "shell/shell.h"
#include "sound/sound_output.h"
#include "sound/sound_system.h"
#include "viewer/capture_estimate.h"
#include "viewer/capture_image.h"
#include "viewer/capture_name.h"
#include "viewer/capture_video.h"
#include "viewer/video_writing_progress.h"
#include "viewer/view_commands.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace qelt
{

namespace
{

// Every picture is this many times the view's size in each direction.
constexpr int kPictureScale = 10;

// Videos go out at this rate.
constexpr int kVideoRate = 30;

// The save dialog of a capture: it proposes the next capture name, in the user's folder of that
// kind unless the name has a folder of its own. The path chosen becomes the capture name; none
// when the dialog was cancelled. Headless, the proposed path is taken without a dialog.
std::optional<std::string> chooseCapturePath(std::string& captureName, platform::UserFolder kind,
                                             const char* filterName, const char* extension,
                                             platform::WindowHandle owner)
{
    nextCaptureName(captureName);
    const std::filesystem::path name(captureName);
    platform::cSaveDialogRequest request;
    request.title = "Select output file";
    request.filterName = filterName;
    request.extension = extension;
    request.folder =
        name.has_parent_path() ? name.parent_path().string() : platform::userFolder(kind);
    request.name = platform::withDefaultExtension(name.filename().string(), extension);
    std::optional<std::string> chosen = platform::saveFileDialog(request, owner);
    if (chosen)
        captureName = *chosen;
    return chosen;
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

// captureVideoStart: records the scene from the next frame on, as "Capture Video" does.
void commandCaptureVideoStart(cShellCall& call)
{
    if (call.argumentCount() != 0)
    {
        call.reportf("expected no arguments");
        return;
    }
    qeltViewer().startVideoRecording();
}

// captureVideoStop PATH [, COMPRESSOR]: replays the recording into the AVI file at PATH at 30
// frames a second (COMPRESSOR an FFmpeg encoder, mpeg4 by default), without boxes.
void commandCaptureVideoStop(cShellCall& call)
{
    std::string path, compressor = "mpeg4";
    const int count = call.argumentCount();
    if ((count != 1 && count != 2) || call.argument(0).kind() != eValueString ||
        !call.argument(0).getString(path) || path.empty() ||
        (count == 2 && (call.argument(1).kind() != eValueString ||
                        !call.argument(1).getString(compressor) || compressor.empty())))
    {
        call.reportf("expected <avi file> [, <compressor>]");
        return;
    }
    qeltViewer().writeVideoTo(path, compressor, false);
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
    entries.push_back(std::make_unique<cShellFunction>(
        commandCaptureVideoStart, nullptr, "captureVideoStart",
        "Records the scene for a video from the next frame on", commands));
    entries.push_back(std::make_unique<cShellFunction>(
        commandCaptureVideoStop, nullptr, "captureVideoStop",
        "Writes the recording as a video: <avi file> [, <compressor>]", commands));
    return true;
}();

} // namespace

// ---- pictures ----------------------------------------------------------------------------------

void cQeltViewer::captureImageCommand()
{
    if (const std::optional<std::string> path =
            chooseCapturePath(captureName_, platform::UserFolder::Pictures, "Image files(*.png)",
                              "png", viewWindow_.load()))
        captureImageTo(*path, 0, 0, true);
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

// ---- videos ------------------------------------------------------------------------------------

bool cQeltViewer::videoRecording()
{
    lock();
    const bool recording = scene_ && scene_->recording;
    unlock();
    return recording;
}

// A second "Capture Video" while recording is the same as Stop.
void cQeltViewer::captureVideoCommand()
{
    if (videoRecording())
    {
        stopVideoCommand();
        return;
    }
    // Its Stop comes to the view window as the command 1260.
    captureDialog_ =
        platform::openCaptureDialog("Video Capture", viewWindow_.load(), eCommandCaptureStop);
    captureStart_ = std::chrono::steady_clock::now();
    startVideoRecording();
    if (!videoRecording())
        captureDialog_.reset();
    updateCaptureDialog();
}

void cQeltViewer::updateCaptureDialog()
{
    if (!captureDialog_)
        return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - captureStart_);
    const auto ms = static_cast<uint32_t>(std::min<int64_t>(elapsed.count(), UINT32_MAX));
    captureDialog_->setTexts(
        captureTimeText(ms),
        captureSizeText(ms, viewWidth_.load(), viewHeight_.load(), soundMode_ != 0));
}

void cQeltViewer::stopVideoCommand()
{
    captureDialog_.reset();
    if (!videoRecording())
        return;
    const std::optional<std::string> path = chooseCapturePath(
        captureName_, platform::UserFolder::Videos, "AVI Files", "avi", viewWindow_.load());
    if (path)
    {
        writeVideoTo(*path, "mpeg4", true);
        return;
    }
    // Cancelled: the recording goes, and the view may close again.
    lock();
    if (scene_)
        scene_->discardRecording();
    if (cRenderer* renderer = currentRenderer())
        renderer->capturing = false;
    unlock();
    debugf("video recording discarded\n");
}

void cQeltViewer::startVideoRecording()
{
    lock();
    if (scene_ && !scene_->recording)
    {
        scene_->beginRecording();
        // Set while the capture records and writes: the view then refuses to close.
        if (cRenderer* renderer = currentRenderer())
            renderer->capturing = true;
        debugf("video recording started\n");
    }
    unlock();
    if (const WindowHandle view = viewWindow_.load())
        platform::setFocus(view);
}

bool cQeltViewer::writeVideoTo(const std::string& path, const std::string& compressor,
                               bool interactive)
{
    captureDialog_.reset();
    lock();
    const cRef<cScene> scene = scene_;
    eCaptureResult result = eCaptureResult::Failed;
    if (scene && scene->recording)
    {
        videoWriting_ = true;
        cVideoCaptureParams params;
        params.width = viewWidth_.load();
        params.height = viewHeight_.load();
        params.framesPerSecond = kVideoRate;
        params.scene = scene.get();
        params.path = path;
        params.interactive = interactive;
        params.compressor = compressor;
        // Interactive writing shows how far it has come and can be stopped.
        cVideoWritingProgress writing;
        if (interactive)
            params.progress = &writing;
        // The sound track, when the view has sound: the replay is heard through the capture
        // output, one video frame's worth of sound a frame, and the view's own sound comes back
        // afterwards, whatever happens to the video.
        cOutputCapture soundTrack{float(kVideoRate)};
        soundTrack.setRestart([this](const cSoundSnapshot* kept)
                              { restartSoundAfterCapture(kept); });
        if (soundMode_ != 0 && soundSystem() != nullptr)
            params.audio = &soundTrack;
        result = captureVideo(params);
        videoWriting_ = false;
    }
    if (cRenderer* renderer = currentRenderer())
        renderer->capturing = false;
    unlock();
    debugf("%s %s\n", result == eCaptureResult::Saved ? "video saved to" : "no video saved to",
           path.c_str());
    return result == eCaptureResult::Saved;
}

bool cQeltViewer::refuseCloseWhileCapturing()
{
    lock();
    // The renderer's flag says so too, but a scene replaced while recording would leave it set.
    const bool busy = (scene_ && scene_->recording) || videoWriting_;
    unlock();
    if (busy)
        platform::messageBox("Qelt", "Cannot close the render window while capture is in "
                                     "progress.\nCancel capture, or wait for it to finish.");
    return busy;
}

} // namespace qelt
