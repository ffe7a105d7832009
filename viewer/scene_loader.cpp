// The scene loader: the loader thread and the loading sequence, from mounting the archive and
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
#include "platform/window/window.h"
#include "viewer/loading_progress.h"
#include "viewer/viewer_detail.h"

namespace qelt
{

using namespace platform;
using viewer_detail::sleepMs;

void* cQeltViewer::startLoader(std::unique_ptr<cFile> file)
{
    // The file goes into a shared holder: a std::function must be copyable.
    auto source = std::make_shared<std::unique_ptr<cFile>>(std::move(file));
    return startWorker([this, source] { loadScene(std::move(*source)); });
}

void cQeltViewer::replaceProgress(cLoadingProgress* progress)
{
    lock();
    // The archives mounted with the old one let go of it first.
    fileManager()->releaseProgress();
    delete loadingProgress_.exchange(progress);
    unlock();
}

void cQeltViewer::loadScene(std::unique_ptr<cFile> file)
{
    std::lock_guard loading(loadLock_);
    if (closing_)
        return;
    auto* progress = new cLoadingProgress([this] { return viewWindow_.load(); });
    replaceProgress(progress);
    if (!fileManager()->mountArchive(std::move(file), progress))
        debugf("Scene archive not mounted\n");

    if (std::unique_ptr<cFile> modeFile{fileManager()->openFile("mode.dat")})
    {
        try
        {
            cStreamLoad reader(*modeFile);
            int32_t width = 0, height = 0, dr = 0, snd = 0;
            bool fullscreen = false, stereo = false;
            reader.io(width).io(height).io(fullscreen).io(stereo).io(dr).io(snd);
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

    std::unique_ptr<cFile> core{fileManager()->openFile("core.dat")};
    if (!core)
    {
        // The progress screen stays.
        messagef("Cannot open file");
        return;
    }
    try
    {
        cStreamLoad reader(*core);
        char magic[4];
        for (char& c : magic)
        {
            uint8_t byte = 0;
            reader.io(byte);
            c = static_cast<char>(byte);
        }
        int32_t version = 0, width = 0, height = 0;
        bool flag1 = false, flag2 = false, playOnStart = false;
        reader.io(version).io(width).io(height).io(flag1).io(flag2).io(playOnStart);
        debugf("Scene header: version %d, %dx%d, play on start %d\n", version, width, height,
               playOnStart ? 1 : 0);
    }
    catch (const cFileException&)
    {
        messagef("Cannot read file");
        return;
    }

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
        sleepMs(50);
    }
    if (!running_)
        return;
    applyWindowMode();

    // Reading the scene stream itself comes here; until then the load ends with the header and
    // frames are rendered again.
    lock();
    fileManager()->releaseProgress();
    if (loadingProgress_.load() == progress)
    {
        loadingProgress_ = nullptr;
        delete progress;
    }
    unlock();
}

} // namespace qelt
