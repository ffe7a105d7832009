// The scene load thread: the loader thread and the loading sequence, from mounting the archive and
// reading "mode.dat" to starting the view and reading the scene.
//
// A load runs on its loader thread (or on the thread of the shell command that loads a scene)
// and holds loadLock_ from start to end, so a second load waits for the first on its own thread,
// never on the host's. The loader owns the loading progress it made: it sets and deletes it
// under the viewer lock. It writes the window mode under modeLock_ and fullscreen_ (atomic),
// starts the view through startView and waits for running_ without any lock held.
#include "viewer/qelt_viewer.h"

#include "core/file.h"
#include "core/file_manager.h"
#include "core/log_manager.h"
#include "core/stream_load.h"
#include "input/control_reader.h"
#include "input/view_input.h"
#include "platform/text_compare.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"
#include "render/ffmpeg_library.h"
#include "render/renderer_loader.h"
#include "scene/scene.h"
#include "scene/scene_loader.h"
#include "scene/segment_camera.h"
#include "scene/ui_skin.h"
#include "sound/sound_system.h"
#include "viewer/loading_progress.h"
#include "viewer/exports.h"
#include "viewer/viewer_detail.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qelt
{

using namespace platform;

namespace
{

bool holdsVideo(const std::vector<std::string>& names)
{
    for (const std::string& name : names)
        if (name.size() > 4 && lowerCase(name.substr(name.size() - 4)) == ".avi")
            return true;
    return false;
}

} // namespace

void* cQeltViewer::startLoader(std::unique_ptr<cFile> file, std::string key)
{
    // The file goes into a shared holder: a std::function must be copyable.
    auto source = std::make_shared<std::unique_ptr<cFile>>(std::move(file));
    return startWorker(
        [this, source, key]
        {
            // The host learns of a failed load through its window (see kSceneLoadFailed).
            if (!loadScene(std::move(*source), key) && !closing_)
                postMessage(parentWindow_.load(), engine::kSceneLoadFailed, 0, 0);
        });
}

void cQeltViewer::viewStateChanged()
{
    std::lock_guard announcing(viewStateLock_);
    viewStateCondition_.notify_all();
}

void cQeltViewer::replaceProgress(cLoadingProgress* progress)
{
    lock();
    // The archives mounted with the old one let go of it first.
    fileManager()->releaseProgress();
    delete loadingProgress_.exchange(progress);
    unlock();
}

bool cQeltViewer::loadScene(std::unique_ptr<cFile> file, const std::string& key)
{
    std::lock_guard loading(loadLock_);
    if (closing_)
        return false;
    auto* progress = new cLoadingProgress([this] { return viewWindow_.load(); });
    // A renderer that already runs sends no "Renderer.Restore": the screen is made here.
    lock();
    progress->restore();
    unlock();
    replaceProgress(progress);
    // "mode.dat" and "core.dat" come from this archive alone: every archive mounted before holds
    // its own.
    int archive = -1;
    if (!fileManager()->mountArchive(std::move(file), progress, key, &archive))
        debugf("Scene archive not mounted\n");
    const auto openEntry = [archive](const char* name)
    { return std::unique_ptr<cFile>(fileManager()->openMountedEntry(archive, name)); };

    if (std::unique_ptr<cFile> modeFile = openEntry("mode.dat"))
    {
        try
        {
            cStreamLoad reader(*modeFile);
            int32_t width = 0, height = 0, dr = 0, snd = 0;
            bool fullscreen = false, stereo = false;
            reader.io(width).io(height).io(fullscreen).io(stereo).io(dr).io(snd);
            // A size outside what any display offers keeps the mode size as it was.
            if (!(width >= 1 && width <= 16384 && height >= 1 && height <= 16384))
            {
                width = windowMode().width;
                height = windowMode().height;
            }
            setMode({width, height, stereo, dr});
            fullscreen_ = fullscreen;
            debugf("Mode: %dx%d fs:%d st:%d dr:%d snd:%d\n", width, height, fullscreen ? 1 : 0,
                   stereo ? 1 : 0, dr, soundMode_);
        }
        catch (const cFileException&)
        {
            messagef("Cannot read mode.dat");
        }
    }

    const WindowHandle parent = parentWindow_.load();
    cRect rect;
    getClientRect(parent, &rect);
    // A refusal because a view runs is not an error: loading goes on with the running view.
    startView(parent, rect.left, rect.top, rect.width(), rect.height(), driverName());

    std::unique_ptr<cFile> core = openEntry("core.dat");
    if (!core)
    {
        // The progress screen stays.
        messagef("Cannot open file");
        return false;
    }
    // The reader keeps every object it met counted until it goes; once the scene is handed over
    // those counts are shared with the view thread, so it goes under the viewer lock.
    auto reader = std::make_unique<cStreamLoad>(*core);
    cSceneFileHeader header;
    std::string error;
    const bool headerRead = readSceneHeader(*reader, header, error);
    debugf("Scene header: version %d, %dx%d, play on start %d\n", header.version, header.width,
           header.height, header.playOnStart ? 1 : 0);

    // The renderer is up when a view runs. A view that could not start does not end the wait: a
    // renderer switch ('u', 'v', 'w') may start one that can; only the viewer's end does.
    bool reported = false;
    while (!running_ && !closing_)
    {
        if (viewFailed_ && !reported)
        {
            messagef("The view could not be started");
            reported = true;
        }
        // Woken when the view runs or fails, or the viewer goes; the time limit only guards
        // against a change nobody announced.
        std::unique_lock waiting(viewStateLock_);
        viewStateCondition_.wait_for(waiting, std::chrono::milliseconds(50),
                                     [this, reported]
                                     { return running_ || closing_ || (viewFailed_ && !reported); });
    }
    if (!running_)
        return false;
    applyWindowMode();

    debugf("Loading scene\n");
    // A video's decoder libraries load beside the reading of the scene rather than after it.
    std::jthread videoLibraries;
    if (holdsVideo(fileManager()->mountedEntryNames(archive)))
        videoLibraries = loadFFmpegAhead();
    cRef<cScene> scene = headerRead ? readScene(*reader, error) : cRef<cScene>();
    if (!scene)
    {
        debugf("Scene not loaded: %s\n", error.c_str());
        messagef("Could not load scene");
    }
    else
    {
        // The view thread may be switching or ending its renderer: it is read under the lock.
        lock();
        const bool drawing = currentRenderer() != nullptr;
        unlock();
        if (drawing)
            realiseSceneMaterials(*scene,
                                  [this](const std::function<void()>& realise)
                                  {
                                      lock();
                                      realise();
                                      unlock();
                                  });
    }

    // The hand-over: frames are drawn again from the next frame on.
    const bool loaded = scene != nullptr;
    lock();
    fileManager()->releaseProgress();
    if (loadingProgress_.load() == progress)
    {
        loadingProgress_ = nullptr;
        delete progress;
    }
    if (scene)
    {
        // Commands meet the new scene from here on; until now they met the old one (or none).
        scene->makeCurrent();
        if (header.playOnStart)
            scene->restartWorld();
        else
            scene->stopTimelines();
        // The new scene's panel takes the pointer from the next frame on; a scene without one
        // leaves none behind (the old scene's panel would claim the pointer over the new view).
        skin_.reset(sceneSkin(*scene));
        // The reader is the view thread's; it is replaced only under the viewer lock held here.
        handReaderToScene(scene.get(), reader_.get());
        if (cSoundSystem* sound = soundSystem())
            sound->setDistanceScale(scene->soundScale());
        const int viewHeight = viewHeight_;
        if (cSegmentCamera* camera = scene->currentCamera(); camera && viewHeight > 0)
            camera->setAspect(static_cast<float>(viewWidth_) / static_cast<float>(viewHeight));
        debugf("Scene handed over: %zu segments, %zu materials\n", scene->segments().size(),
               scene->materials().size());
        sceneJustHandedOver_ = true;
        std::swap(scene_, scene); // the old scene goes below, still under the lock
    }
    scene.reset();
    reader.reset();
    unlock();
    // The view thread waits for messages while the progress shows: this one lets it draw now.
    if (const WindowHandle view = viewWindow_.load())
        postMessage(view, WM_NULL, 0, 0);
    return loaded;
}

} // namespace qelt
