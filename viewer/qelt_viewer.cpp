// The viewer object: construction and end, the viewer lock, starting and ending views, the window
// mode and the viewer's threads. The view thread, the view window and the loader have files of
// their own (see qelt_viewer.h).
#include "viewer/qelt_viewer.h"

#include "core/event_dispatcher.h"
#include "core/event_sink.h"
#include "core/event_type.h"
#include "core/file_manager.h"
#include "core/log_manager.h"
#include "core/process_pointers.h"
#include "input/control_reader.h"
#include "platform/crash_handler.h"
#include "platform/system.h"
#include "platform/window/message_queue.h"
#include "platform/window/native_windows.h"
#include "platform/window/window.h"
#include "render/renderer.h"
#include "render/renderer_loader.h"
#include "scene/scene.h"
#include "scene/ui_skin.h"
#include "viewer/loading_progress.h"
#include "viewer/viewer_detail.h"

#include <chrono>
#include <filesystem>

namespace qelt
{

using namespace platform;
using viewer_detail::sleepMs;

namespace
{

// "Renderer.Load" and "Renderer.Unload" are listened to so the types stay subscribed; the viewer
// has nothing to do on either yet.
class cIgnoreEvent final : public cEventSink
{
  public:
    int handle(cEvent&) override { return eEventContinue; }
};
cIgnoreEvent g_ignoreEvent;

void subscribe(const char* name)
{
    if (cEventType* type = eventDispatcher().findType(name))
        type->addSink(&g_ignoreEvent);
}

void unsubscribe(const char* name)
{
    if (cEventType* type = eventDispatcher().findType(name))
        type->removeSink(&g_ignoreEvent);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction and end
// ---------------------------------------------------------------------------------------------

cQeltViewer::cQeltViewer()
{
    subscribe("Renderer.Unload");
    subscribe("Renderer.Load");
    // A plug-in reaches the windows it draws into only through this narrow interface.
    processPointers()->set(platform::kNativeWindowsName, &platform::nativeWindows());
    // A renderer always exists: the null one until a view starts another.
    cRendererParams params = viewer_detail::idleParams();
    setRenderer("", &params);
    // Files beside the engine library are found by name like the scene's own (renderer plug-ins
    // are looked for in the program's own folders only, by the renderer loader).
    const std::string library = modulePath(reinterpret_cast<const void*>(&qeltViewer));
    if (!library.empty())
        fileManager()->addPath(std::filesystem::path(library).parent_path().string());
}

cQeltViewer::~cQeltViewer()
{
    closing_ = true;
    viewStateChanged();
    // A running view ends on its own thread; its loop also watches closing_, for a view whose
    // window is not made yet.
    if (const WindowHandle view = viewWindow_.load())
        postMessage(view, WM_CLOSE, 0, 0);
    // The threads may send to windows of this thread (a view's window notifies the render window
    // when it is made and destroyed): those messages run here while we wait, so nobody waits for
    // the other.
    for (;;)
    {
        {
            std::lock_guard guard(threadLock_);
            joinFinishedWorkers();
            if (workers_.empty())
                break;
        }
        peekMessage(nullptr, nullptr, 0, 0, PM_NOREMOVE);
        sleepMs(2);
    }
    delete loadingProgress_.exchange(nullptr);
    unsubscribe("Renderer.Unload");
    unsubscribe("Renderer.Load");
}

cQeltViewer& qeltViewer()
{
    static cQeltViewer viewer;
    return viewer;
}

cQeltViewer::cWorker* cQeltViewer::startWorker(std::function<void()> body)
{
    std::lock_guard guard(threadLock_);
    joinFinishedWorkers();
    if (closing_)
        return nullptr;
    auto worker = std::make_unique<cWorker>();
    cWorker* started = worker.get();
    started->thread = std::thread(
        [started, run = std::move(body)]
        {
            // A stack overflow on this thread still reaches the crash handler.
            useCrashStackOnThisThread();
            run();
            started->finished = true;
        });
    workers_.push_back(std::move(worker));
    return started;
}

void cQeltViewer::joinFinishedWorkers()
{
    std::erase_if(workers_,
                  [](const std::unique_ptr<cWorker>& worker)
                  {
                      if (!worker->finished.load())
                          return false;
                      worker->thread.join();
                      return true;
                  });
}

void cQeltViewer::setDriverName(const DriverName& name)
{
    std::lock_guard guard(nameLock_);
    driverName_ = name;
}

cQeltViewer::DriverName cQeltViewer::driverName()
{
    std::lock_guard guard(nameLock_);
    return driverName_;
}

cQeltViewer::cWindowMode cQeltViewer::windowMode()
{
    std::lock_guard guard(modeLock_);
    return mode_;
}

void cQeltViewer::setMode(const cWindowMode& mode)
{
    std::lock_guard guard(modeLock_);
    mode_ = mode;
}

// ---------------------------------------------------------------------------------------------
// The viewer lock: the mutex, then the renderer's own lock, retried every 1 ms
// ---------------------------------------------------------------------------------------------

void cQeltViewer::lock()
{
    viewerLock_.lock();
    if (cRenderer* renderer = currentRenderer())
        while (!renderer->lock())
            sleepMs(1);
}

bool cQeltViewer::tryLock()
{
    if (!viewerLock_.try_lock())
        return false;
    if (cRenderer* renderer = currentRenderer())
        while (!renderer->lock())
            sleepMs(1);
    return true;
}

void cQeltViewer::lockPumping()
{
    while (!tryLock())
    {
        peekMessage(nullptr, nullptr, 0, 0, PM_NOREMOVE);
        sleepMs(1);
    }
}

void cQeltViewer::unlock()
{
    if (cRenderer* renderer = currentRenderer())
        renderer->unlock();
    viewerLock_.unlock();
}

// ---------------------------------------------------------------------------------------------
// Starting and ending views
// ---------------------------------------------------------------------------------------------

cQeltViewer::WindowHandle cQeltViewer::startView(WindowHandle parent, int x, int y, int width,
                                                 int height, const DriverName& driverName)
{
    if (closing_)
        return nullptr;
    if (!viewSlot_.try_acquire())
    {
        debugf("Trying to create view - one running\n");
        return nullptr;
    }
    setDriverName(driverName.value_or("gl"));
    parentWindow_ = parent;
    viewX_ = x;
    viewY_ = y;
    viewWidth_ = width;
    viewHeight_ = height;
    active_ = true;
    viewFailed_ = false;
    if (startWorker([this] { viewThread(); }) == nullptr)
        viewSlot_.release(); // the viewer closes meanwhile
    return viewWindow_.load();
}

void cQeltViewer::stopView()
{
    if (!viewSlot_.try_acquire())
    {
        postMessage(viewWindow_.load(), WM_CLOSE, 0, 0);
        debugf("Interface finished\n");
        return;
    }
    debugf("Trying to destroy view - none running\n");
    viewSlot_.release();
}

bool cQeltViewer::waitForViewEnd(std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;)
    {
        if (viewSlot_.try_acquire())
        {
            viewSlot_.release();
            return true;
        }
        if (std::chrono::steady_clock::now() >= end)
            return false;
        peekMessage(nullptr, nullptr, 0, 0, PM_NOREMOVE);
        sleepMs(1);
    }
}

void cQeltViewer::restartView(const std::string& driverName)
{
    if (viewWindow_.load() == nullptr)
    {
        stopView();
        startView(parentWindow_, viewX_, viewY_, viewWidth_, viewHeight_, driverName);
        return;
    }
    // The new view starts when the old one has told the host window that it ended.
    {
        std::lock_guard guard(nameLock_);
        pendingDriver_ = driverName;
    }
    switchPending_ = true;
    stopView();
}

bool cQeltViewer::viewEnded()
{
    if (!switchPending_)
        return false;
    switchPending_ = false;
    std::string driver;
    {
        // Should the new view fail, the old one's renderer comes back.
        std::lock_guard guard(nameLock_);
        driver = pendingDriver_;
        fallbackDriver_ = lastGoodDriver_;
    }
    startView(parentWindow_, viewX_, viewY_, viewWidth_, viewHeight_, driver);
    return true;
}

void cQeltViewer::cancelRendererSwitch()
{
    switchPending_ = false;
    std::lock_guard guard(nameLock_);
    fallbackDriver_.clear();
}

bool cQeltViewer::fallBackAfterFailedView()
{
    std::string fallback;
    {
        std::lock_guard guard(nameLock_);
        fallback.swap(fallbackDriver_);
        if (fallback.empty() || fallback == driverName_.value_or("gl"))
            return false;
    }
    if (closing_)
        return false;
    debugf("The view goes back to the renderer \"%s\"\n", fallback.c_str());
    startView(parentWindow_, viewX_, viewY_, viewWidth_, viewHeight_, fallback);
    return true;
}

void cQeltViewer::applyWindowMode()
{
    const WindowHandle parent = parentWindow_.load();
    if (!fullscreen_)
    {
        const cWindowMode mode = windowMode();
        setWindowStyle(parent,
                       WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_OVERLAPPEDWINDOW);
        moveWindow(parent, 0, 0, mode.width, mode.height, true);
        return;
    }
    cRect rect;
    if (getClientRect(viewWindow_.load(), &rect))
    {
        std::lock_guard guard(modeLock_);
        mode_.width = rect.width();
        mode_.height = rect.height();
    }
    setWindowStyle(parent, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
    const cPoint screen = screenSize();
    moveWindow(parent, 0, 0, screen.x, screen.y, true);
}

cRef<cScene> cQeltViewer::scene()
{
    lock();
    cRef<cScene> held = scene_;
    unlock();
    return held;
}

} // namespace qelt
