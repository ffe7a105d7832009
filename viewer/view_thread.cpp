// The view thread: it takes the viewer lock, makes the "qelt-View" window and starts the renderer,
// then pumps the window's messages and renders frames until the view ends, and shuts down.
//
// Everything here runs on the view thread. It owns viewWindow_ (written here, read by others
// through the atomic), the frame statistics and focused_; it reads the window mode under
// modeLock_ and the scene and renderer under the viewer lock. running_ is written here and by the
// view window's close handling (same thread) and polled by the loader.
#include "viewer/qelt_viewer.h"

#include "core/event_dispatcher.h"
#include "core/frame_clock.h"
#include "core/log_manager.h"
#include "input/control_reader.h"
#include "input/input_manager.h"
#include "input/view_input.h"
#include "platform/message_box.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"
#include "render/renderer.h"
#include "render/renderer_callback.h"
#include "render/renderer_loader.h"
#include "render/texture_manager.h"
#include "scene/navigator.h"
#include "scene/scene.h"
#include "scene/scene_events.h"
#include "scene/segment_camera.h"
#include "scene/timeline.h"
#include "scene/ui_skin.h"
#include "sound/sound_system.h"
#include "viewer/exports.h"
#include "viewer/skin_services.h"
#include "viewer/viewer_detail.h"

#include <algorithm>
#include <cstdio>

namespace qelt
{

using namespace platform;
using viewer_detail::kMinimumSize;
using viewer_detail::sleepMs;

namespace
{

const char* const kViewClass = "qelt-View";
const char* const kViewTitle = "qelt View";
constexpr uint32_t kChildStyle = 0x50000000;      // child, visible
constexpr uint32_t kFullscreenStyle = 0x90080000; // popup, visible, system menu
constexpr uint32_t kWindowedStyle = 0x10CF0000;   // visible overlapped window
// Red 231, green 228, blue 207, as the background brush holds it.
constexpr uintptr_t kBackground = 0xCFE4E7;

} // namespace

// ---------------------------------------------------------------------------------------------
// Start and frame loop
// ---------------------------------------------------------------------------------------------

void cQeltViewer::viewThread()
{
    lock();
    provideSkinServices();
    cWindowClass windowClass;
    windowClass.name = kViewClass;
    windowClass.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    windowClass.procedure = &cQeltViewer::viewProcedure;
    windowClass.background = kBackground;
    registerWindowClass(windowClass); // a second view finds it registered

    const WindowHandle parent = parentWindow_.load();
    cCreateWindow create;
    create.className = kViewClass;
    create.title = kViewTitle;
    if (parent != nullptr)
        create.style = kChildStyle;
    else if (fullscreen_)
        create.style = kFullscreenStyle;
    else
    {
        create.style = kWindowedStyle;
        create.exStyle = topmost_ ? WS_EX_TOPMOST : 0;
    }
    setCursor(loadCursor(IDC_WAIT));
    cRect parentRect;
    if (parent != nullptr && getClientRect(parent, &parentRect))
    {
        viewX_ = 0;
        viewY_ = 0;
        viewWidth_ = parentRect.width();
        viewHeight_ = parentRect.height();
    }
    create.x = viewX_;
    create.y = viewY_;
    create.width = viewWidth_;
    create.height = viewHeight_;
    create.parent = parent;
    create.createParam = this;
    const WindowHandle window = createWindow(create);
    if (window == nullptr)
    {
        running_ = false;
        setCursor(loadCursor(IDC_ARROW));
        abandonView(false);
        return;
    }
    viewWindow_ = window;
    pointerKnown_ = false;
    startSound(window);

    cRendererParams params;
    params.window = window;
    if (parent == nullptr && fullscreen_)
    {
        params.right = 800;
        params.bottom = 600;
        params.fullScreen = 1;
    }
    else
    {
        params.right = std::max(viewWidth_.load(), kMinimumSize);
        params.bottom = std::max(viewHeight_.load(), kMinimumSize);
    }
    params.stereo = windowMode().stereo ? 1 : 0;
    const std::string driver = driverName().value_or("gl");
    debugf("Starting Renderer: %s\n", driver.c_str());
    if (!setRenderer(driver, &params))
    {
        messageBox("QELT", "Failed to load Renderer");
        stopSound();
        abandonView(true);
        return;
    }
    viewWidth_ = params.width();
    viewHeight_ = params.height();
    {
        std::lock_guard guard(nameLock_);
        lastGoodDriver_ = driver;
        fallbackDriver_.clear();
    }

    attachSink("Scene.RenderOverlay", overlaySink_);
    reader_ = std::make_unique<cControlReaderKeyMouse>();
    startViewInput(window);
    reader_->enable({});
    setCursor(loadCursor(IDC_ARROW));
    setFocus(window);
    debugf("Loaded renderer\n");
    unlock();
    running_ = true;
    viewStateChanged();

    // The loop also ends when the viewer itself goes.
    while (running_ && !closing_)
    {
        cMessage message;
        bool any = false;
        while (peekMessage(&message, nullptr, 0, 0, PM_REMOVE))
        {
            any = true;
            if (message.message == WM_QUIT)
            {
                running_ = false;
                break;
            }
            dispatchMessage(message);
        }
        if (any)
        {
            // Whatever came (input, a repaint, a scene handed over) may change the picture.
            drawUntil_ = std::chrono::steady_clock::now() + kDrawAfterChange;
            continue;
        }
        // While the progress shows, its repaints come as messages; the loader posts one when it
        // hands the scene over.
        if (!running_ || loadingProgress_.load() != nullptr)
            waitMessageFor(std::chrono::milliseconds(50));
        // The frame statistics (F4, I) count frames drawn one after the other.
        else if (sceneMoves_ || framesLeft_.load() > 0 || statistics_ ||
                 statisticsOverlay_.visible() || std::chrono::steady_clock::now() < drawUntil_)
            renderFrame();
        else
            idleTick();
    }
    running_ = false;
    viewStateChanged();
    shutdownView();
}

// One frame: advance the clock, poll input and pick under the pointer, deliver the due events
// (posted commands among them), then move, update, record, draw and hear the scene, and keep the
// statistics. Skipped while the progress shows or another thread holds the viewer lock.
void cQeltViewer::renderFrame()
{
    if (loadingProgress_.load() != nullptr || !tryLock())
    {
        sleepMs(100);
        return;
    }
    frameClock().tick();
    pollInput();
    if (const cRef<cScene> scene = scene_)
        trackPointer(*scene);
    eventDispatcher().process(frameClock().now());
    if (reader_)
        reader_->update(frameClock().now());

    int primitives = 0;
    cRenderer* renderer = currentRenderer();
    if (renderer != nullptr)
        renderer->resetStatistics();
    // Held for the whole frame: a command run by the update may replace the scene.
    if (const cRef<cScene> scene = scene_)
    {
        handReaderToScene(scene.get(), reader_.get());
        scene->moveController(static_cast<int32_t>(std::min<uint32_t>(frameClock().delta(), 200)));
        scene->update(0);
        scene->recordFrame(); // a snapshot while a video records
        updateCaptureDialog();
        // Only on the view's own frames: a capture's tiles show the scene alone.
        drawingViewFrame_ = true;
        scene->render(nullptr);
        drawingViewFrame_ = false;
        scene->updateAudio(nullptr);
        if (cSoundSystem* sound = soundSystem())
            sound->update();
        if (sceneJustHandedOver_)
        {
            sceneJustHandedOver_ = false;
            debugf("First frame of the scene drawn\n");
            postMessage(parentWindow_.load(), engine::kSceneShown, 0, 0);
        }
        countDownFrames();
    }
    sceneMoves_ = sceneMoves();
    if ((renderer = currentRenderer()) != nullptr)
    {
        std::pair<int, int> counts{0, 0};
        renderer->statistics(counts);
        primitives = counts.first;
        statisticsOverlay_.frameDrawn(counts.first, counts.second, renderer->driverName());
    }
    if (statistics_)
    {
        ++frames_;
        primitives_ += primitives;
        const uint32_t now = frameClock().now();
        const uint32_t elapsed = now - statisticsStart_;
        if (elapsed > 1000)
        {
            char title[96];
            std::snprintf(title, sizeof title, "f/s:%2.2f MT/s:%2.3f  %d",
                          frames_ * 1000.0 / elapsed, primitives_ * 0.001 / elapsed, primitives);
            setWindowText(parentWindow_.load(), title);
            frames_ = 0;
            primitives_ = 0;
            statisticsStart_ = now;
        }
    }
    unlock();
    sleepMs(focused_ ? 1 : 30);
}

// Nothing changes the picture while no key is held, no timeline or video runs and no video is
// recorded: the view then waits for messages, and runs the commands and events that come due
// without drawing. A command that ran may have changed the scene, so the next frames are drawn.
// The sound system goes on being updated for the voices that play.
void cQeltViewer::idleTick()
{
    waitMessageFor(kIdleWait);
    if (loadingProgress_.load() != nullptr || !tryLock())
        return;
    frameClock().tick();
    pollInput();
    if (eventDispatcher().process(frameClock().now()) > 0)
        drawUntil_ = std::chrono::steady_clock::now() + kDrawAfterChange;
    if (cSoundSystem* sound = soundSystem())
        sound->update();
    sceneMoves_ = sceneMoves();
    unlock();
}

namespace
{

// A running timeline changes the picture only through what listens to it (animators, other
// timelines) or the actions keyed to it; a scene's world timeline often runs for nothing.
bool drivesSomething(const cTimeline& timeline)
{
    for (int channel = 0; channel < timeline.channelCount(); ++channel)
        if (!timeline.listeners(channel).empty())
            return true;
    return std::any_of(timeline.actions.begin(), timeline.actions.end(),
                       [](const auto& keyed) { return !keyed.empty(); });
}

} // namespace

// Under the viewer lock.
bool cQeltViewer::sceneMoves()
{
    if (reader_ && reader_->anyActionHeld())
        return true;
    const cRef<cScene> scene = scene_;
    if (!scene)
        return false;
    if (sceneJustHandedOver_ || scene->recording || scene->capturing)
        return true;
    // A segment's running timeline moves it through the animators the segment holds; the world
    // timeline counts only when something listens to it.
    for (cTimeline* timeline : scene->timelines())
        if (timeline != nullptr && timeline->isEnabled() &&
            (timeline != scene->worldTimeline() || drivesSomething(*timeline)))
            return true;
    if (const cRenderer* renderer = currentRenderer(); renderer && renderer->textureManager())
        for (const cTextureEntry* entry : renderer->textureManager()->entries())
            if (entry != nullptr && (entry->flags & (cTextureEntry::FlagAviVideo |
                                                     cTextureEntry::FlagStreamedVideo)) != 0)
                return true;
    return false;
}

// "Scene.RenderOverlay": the view's overlays over its own frames.
void cQeltViewer::drawOverlays()
{
    if (drawingViewFrame_)
    {
        helpOverlay_.draw(viewWidth_, viewHeight_);
        statisticsOverlay_.draw(viewWidth_, viewHeight_);
    }
}

// "exitAfterFrames N": the view closes itself once N more frames of a scene are drawn.
void cQeltViewer::countDownFrames()
{
    const long left = framesLeft_.load();
    if (left <= 0)
        return;
    if (framesLeft_.fetch_sub(1) == 1)
    {
        debugf("The frames asked for are drawn; the view closes\n");
        postMessage(viewWindow_.load(), WM_CLOSE, 0, 0);
    }
}

// While the look button turns the view, the pointer neither hovers nor picks. Over the skin the
// camera is handed a point outside the view, so a pick under the panel loses its hover. The point
// is the one the view window's last WM_MOUSEMOVE brought: asking the window system every frame
// would cost a round trip to the display. The button counts as down for a frame when it went down
// since the last one, even if it is up again: a quick click on a slow frame is a click.
void cQeltViewer::trackPointer(cScene& scene)
{
    if (!reader_)
        return;
    // Taken every frame, so a click made while looking around is not run later.
    const bool primary = reader_->takeActionHeld(eActionPrimary);
    if (reader_->isActionHeld(eActionLook))
        return;
    const int width = viewWidth_;
    const int height = viewHeight_;
    if (width <= 0 || height <= 0 || !pointerKnown_)
        return;
    const float x = static_cast<float>(pointer_.x);
    const float y = static_cast<float>(pointer_.y);
    float deviceX = 2;
    float deviceY = 2;
    if (!skin_ || !skin_->pointerMove(x / static_cast<float>(width), y / static_cast<float>(height)))
    {
        deviceX = 2 * x / static_cast<float>(width) - 1;
        deviceY = 2 * y / static_cast<float>(height) - 1;
    }
    if (cSegmentCamera* camera = scene.currentCamera())
        camera->trackPointer(deviceX, deviceY, primary);
}

// ---------------------------------------------------------------------------------------------
// Ending
// ---------------------------------------------------------------------------------------------

void cQeltViewer::abandonView(bool destroy)
{
    // Nobody waits for this view any more: the lock and the slot go back. A waiting loader goes
    // on waiting: a renderer switch may start another view.
    if (destroy)
    {
        cRendererParams params = viewer_detail::idleParams();
        setRenderer("", &params);
    }
    viewFailed_ = true;
    unlock();
    const WindowHandle window = viewWindow_.exchange(nullptr);
    if (window != nullptr)
        destroyWindow(window);
    setCursor(loadCursor(IDC_ARROW));
    viewSlot_.release();
    if (!closing_)
        postMessage(parentWindow_.load(), engine::kViewFailed, 0, 0);
    // Told last, so a loader that reports the failure finds the view gone and the slot free.
    viewStateChanged();
}

void cQeltViewer::shutdownView()
{
    debugf("Message pump stopped\n");
    captureDialog_.reset();
    setCursor(loadCursor(IDC_WAIT));
    debugf("\tA\n");
    stopViewInput();
    debugf("\tB\n");
    lock();
    defaultRendererCallback().onInvalidate();
    // The overlays' textures and quads go with the renderer that made them.
    detachSink("Scene.RenderOverlay", overlaySink_);
    helpOverlay_.release();
    statisticsOverlay_.release();
    debugf("\tC\n");
    cRendererParams params = viewer_detail::idleParams();
    setRenderer("", &params);
    debugf("\tD\n");
    if (scene_)
        handReaderToScene(scene_.get(), nullptr);
    reader_.reset();
    focused_ = false;
    debugf("\tE\n");
    stopSound();
    debugf("\tF\n");
    unlock();
    debugf("\tG\n");
    const WindowHandle window = viewWindow_.load();
    destroyWindow(window);
    viewWindow_ = nullptr;
    setCursor(loadCursor(IDC_ARROW));
    debugf("\tReleasing\n");
    viewSlot_.release();
    postMessage(parentWindow_.load(), WM_USER + 1, 0, 0);
}

} // namespace qelt
