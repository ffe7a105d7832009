// The one viewer object of the engine library: the view slot, the viewer lock, the view thread
// with its window and frame loop, and the scene loader.
//
// The class is written in four files, one per role:
//   qelt_viewer.cpp        construction, the viewer lock, starting and ending views, the threads
//   view_thread.cpp        the view thread: start, frame loop, shutdown (view thread)
//   view_window.cpp        the view window's procedure (view thread)
//   scene_load_thread.cpp  the loader thread and the loading sequence (loader thread)
//
// Threads and what they own:
// - host thread: the exports and the hook on the render window. It never blocks on a lock that a
//   view or loader may hold while they send to the render window: the viewer lock is taken with
//   lockPumping there, and no thread is joined before it has finished.
// - view thread (at most one, guarded by the view slot): the view window, the frame statistics,
//   the renderer while it runs frames.
// - loader threads (one at a time, serialised by loadLock_): the loading progress while a scene
//   loads.
// Locks: the viewer lock (re-entrant, combined with the renderer's own lock) guards the scene and
// the current renderer; modeLock_ guards the window mode; nameLock_ the driver names; threadLock_
// the thread list. Flags and handles read across threads are atomic.
#pragma once

#include "core/event_sink.h"
#include "core/ref_count.h"
#include "platform/window/capture_dialog.h"
#include "platform/window/messages.h"
#include "viewer/help_overlay.h"
#include "viewer/statistics_overlay.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

namespace qelt
{

class cFile;
class cLoadingProgress;
class cControlReaderKeyMouse;
class cScene;
class cUISkin;
struct cSoundSnapshot;

class cQeltViewer
{
  public:
    using WindowHandle = platform::WindowHandle;
    // A driver name; empty optional when none was given (which means "gl").
    using DriverName = std::optional<std::string>;

    // The window mode of "mode.dat", changed by F2 (guarded by modeLock_).
    struct cWindowMode
    {
        int width = 0;
        int height = 0;
        bool stereo = false;
        int dr = 0;
    };

    cQeltViewer();
    // Ends the view and waits for every thread, running the messages they send to the calling
    // thread's windows meanwhile.
    ~cQeltViewer();
    cQeltViewer(const cQeltViewer&) = delete;
    cQeltViewer& operator=(const cQeltViewer&) = delete;

    // ---- the view (any thread) -----------------------------------------------------------------
    // Starts the view thread unless a view runs or the viewer closes; returns the view window
    // field (not yet made). A driver name never given becomes "gl"; "" selects the null renderer.
    WindowHandle startView(WindowHandle parent, int x, int y, int width, int height,
                           const DriverName& driverName);
    // Asks the running view to end; only logs when none runs.
    void stopView();
    // Waits until no view runs, at most limit, running the messages other threads send to the
    // calling thread's windows meanwhile. True when no view runs.
    bool waitForViewEnd(std::chrono::milliseconds limit);
    // Ends the running view and starts one on the named driver in the same window once the old
    // one has ended (see viewEnded). Host thread.
    void restartView(const std::string& driverName);
    // Called by the hook when the ending view told the host window (WM_USER+1): true when a
    // renderer switch was waiting for it and the new view is started, so the window stays open.
    // Host thread.
    bool viewEnded();
    // Called by the hook when a view could not start: when it was a switch away from a renderer
    // that drew, a view on that renderer starts again (once) and true comes back. Host thread.
    bool fallBackAfterFailedView();
    // Forgets a renderer switch not yet done: the window is closing. Host thread.
    void cancelRendererSwitch();
    // The host window goes: the next one starts without the frame statistics in its title.
    void stopStatistics() { statistics_ = false; }
    // Closes the view once count more frames of a scene are drawn; 0 or less forgets an earlier
    // count.
    void exitAfterFrames(long count) { framesLeft_ = count > 0 ? count : 0; }
    // Gives the host window the windowed style and mode size, or makes it cover the screen.
    void applyWindowMode();

    // ---- the viewer lock -----------------------------------------------------------------------
    void lock();
    bool tryLock();
    // lock for a thread that owns windows (the host thread): while it waits, the messages other
    // threads send to its windows run, so a starting view that holds the lock is not blocked.
    void lockPumping();
    void unlock();

    // ---- loading -------------------------------------------------------------------------------
    // Starts a loader thread on the file (owned from now on); returns its handle, or null when
    // the viewer closes. Never waits for an earlier loader. A load that ends without a scene
    // posts engine::kSceneLoadFailed to the render window.
    void* startLoader(std::unique_ptr<cFile> file, std::string key = {});
    // The loading sequence, on the calling thread; waits for an earlier load to end first. True
    // when a scene was read and handed over to the view.
    bool loadScene(std::unique_ptr<cFile> file, const std::string& key = {});

    // ---- state the exports and the hook read ---------------------------------------------------
    WindowHandle viewWindow() const { return viewWindow_.load(); }
    bool running() const { return running_.load(); }
    void setParentWindow(WindowHandle window) { parentWindow_ = window; }
    WindowHandle parentWindow() const { return parentWindow_.load(); }
    // The host's message window, told with WM_USER when a load started by a shell command ends;
    // none until the host names one.
    void setMessageWindow(WindowHandle window) { messageWindow_ = window; }
    WindowHandle messageWindow() const { return messageWindow_.load(); }
    void setDriverName(const DriverName& name);
    DriverName driverName();
    cWindowMode windowMode();
    // The scene the frames show; taken and replaced under the viewer lock.
    cRef<cScene> scene();

    // ---- captures (view_capture.cpp, view thread) ----------------------------------------------
    // "Capture Image": the view at ten times its size under the next capture name.
    void captureImageCommand();
    // The view as a width x height PNG at path (0 x 0: ten times the view's size), taken under
    // the viewer lock; interactive shows failures in boxes. True when the file was written.
    bool captureImageTo(const std::string& path, int width, int height, bool interactive);
    // "Capture Video": starts recording with the capture dialog up, or while recording stops as
    // "Stop" does.
    void captureVideoCommand();
    // "Stop" (1260): the capture dialog goes; the recording is replayed into the AVI file the save
    // dialog names.
    void stopVideoCommand();
    // The capture dialog's time and size, every frame while it is up.
    void updateCaptureDialog();
    // Records the scene from the next frame on; nothing while it records already.
    void startVideoRecording();
    // The recording replayed at 30 frames a second into an AVI file at path through the FFmpeg
    // encoder named; interactive shows the size messages and questions. True when written.
    bool writeVideoTo(const std::string& path, const std::string& compressor, bool interactive);
    bool videoRecording();
    // True, after saying so in a box, while a video records or writes: the view stays open.
    bool refuseCloseWhileCapturing();

  private:
    // A thread of the viewer; finished is set as its body's last step, so joining it after that
    // never waits.
    struct cWorker
    {
        std::thread thread;
        std::atomic<bool> finished{false};
    };

    // ---- view_thread.cpp -----------------------------------------------------------------------
    void viewThread();
    void renderFrame();
    // Frame step: the skin may claim the pointer; otherwise the current camera picks under it.
    void trackPointer(cScene& scene);
    void countDownFrames();
    void idleTick();
    void drawOverlays();
    bool sceneMoves();
    void shutdownView();
    // The view could not start: lock and slot go back; the loader keeps waiting for a view that a
    // renderer switch may start.
    void abandonView(bool destroy);

    // ---- view_sound.cpp ------------------------------------------------------------------------
    // Starts the sound system for the view in the sound mode and fires "Soundsystem.Load"; with
    // no sound device the view goes on silent.
    void startSound(WindowHandle window);
    // Stops the sound system, which fires "Soundsystem.Unload" first.
    void stopSound();
    // After a video's sound track: the view's own sound again with what was kept before the
    // capture; nothing when no sound ran then.
    void restartSoundAfterCapture(const cSoundSnapshot* kept);

    // ---- view_window.cpp -----------------------------------------------------------------------
    static intptr_t viewProcedure(WindowHandle window, uint32_t message, uintptr_t wParam,
                                  intptr_t lParam);
    intptr_t handleViewMessage(WindowHandle window, uint32_t message, uintptr_t wParam,
                               intptr_t lParam);
    void showContextMenu(WindowHandle window, platform::cPoint point);
    // The left button goes to the skin first; what it does not consume goes to navigation.
    void leftButton(uint32_t message, uintptr_t wParam, intptr_t lParam);

    // ---- scene_load_thread.cpp -----------------------------------------------------------------
    // Makes progress the loading progress (null: none), deleting the one it replaces, under the
    // viewer lock so that frames and paints never see a deleted one.
    // Wakes a loader waiting for the view after running_, viewFailed_ or closing_ changed.
    void viewStateChanged();
    void replaceProgress(cLoadingProgress* progress);

    // ---- qelt_viewer.cpp -----------------------------------------------------------------------
    // Starts body on a thread of its own with its alternate signal stack; null when closing.
    cWorker* startWorker(std::function<void()> body);
    // Joins the finished threads; the caller holds threadLock_.
    void joinFinishedWorkers();
    void setMode(const cWindowMode& mode);

    std::counting_semaphore<1> viewSlot_{1};
    std::recursive_mutex viewerLock_;

    std::mutex nameLock_;        // guards driverName_ and pendingDriver_
    DriverName driverName_{""};  // of the view to start; "" until _Run@12
    std::string pendingDriver_;  // of a renderer switch waiting for the old view
    bool switchPending_ = false; // host thread only

    std::mutex modeLock_; // guards mode_
    cWindowMode mode_;

    std::atomic<WindowHandle> parentWindow_{nullptr}; // set by the host thread
    std::atomic<WindowHandle> messageWindow_{nullptr}; // set by the host thread
    std::atomic<WindowHandle> viewWindow_{nullptr};   // written by the view thread
    // Written by the view thread on resizes, read by the host thread for a renderer switch.
    std::atomic<int> viewX_{0}, viewY_{0}, viewWidth_{0}, viewHeight_{0};
    std::atomic<bool> active_{false};
    std::atomic<bool> fullscreen_{false}; // from "mode.dat" (loader), toggled by F2 (view thread)
    const bool topmost_ = true;
    const int soundMode_ = 1;
    std::atomic<bool> running_{false};    // the view thread's loop runs
    std::atomic<bool> viewFailed_{false}; // the last view could not start
    std::atomic<bool> focused_{false};    // stands for the control reader's enabled state
    std::atomic<bool> statistics_{false};
    // Guarded by nameLock_: the last driver a view started with, and the one a renderer switch
    // goes back to when its new view cannot start (empty when none).
    std::string lastGoodDriver_;
    std::string fallbackDriver_;
    std::atomic<long> framesLeft_{0}; // frames until the view closes itself; 0 for never
    std::atomic<bool> closing_{false}; // the viewer goes: no new threads, loaders stop waiting
    // A waiting loader sleeps on this until running_, viewFailed_ or closing_ changes (each
    // change is announced by viewStateChanged); the mutex guards nothing else.
    std::mutex viewStateLock_;
    std::condition_variable viewStateCondition_;
    // Set at a scene's hand-over, cleared when its first frame is drawn; guarded by the viewer
    // lock.
    bool sceneJustHandedOver_ = false;
    // Set and deleted under the viewer lock by the loader; read by the view thread.
    std::atomic<cLoadingProgress*> loadingProgress_{nullptr};

    cRef<cScene> scene_;    // counted; guarded by the viewer lock
    // The scene's segment "Skin" when it is a UI skin (counted); guarded by the viewer lock and
    // used by the view thread only.
    cRef<cUISkin> skin_;
    std::unique_ptr<cControlReaderKeyMouse> reader_; // the view thread's, while a view runs
    cHelpOverlay helpOverlay_;                       // view thread, under the viewer lock
    cStatisticsOverlay statisticsOverlay_;           // view thread, under the viewer lock
    bool drawingViewFrame_ = false; // the scene draws the view's frame (view thread only)
    cEventSinkMember<cQeltViewer> overlaySink_{*this, &cQeltViewer::drawOverlays};
    std::mutex loadLock_;   // held by a loader for its whole load: one load at a time
    std::mutex threadLock_; // guards workers_
    std::vector<std::unique_ptr<cWorker>> workers_;

    // The pointer in the view window's client area as its last WM_MOUSEMOVE said (view thread
    // only: the view window's procedure writes it, the frame reads it). Unknown until the first
    // move over a view; each new view starts without one.
    platform::cPoint pointer_{};
    bool pointerKnown_ = false;

    // The name the last capture was saved under, advanced for the next (view thread only).
    std::string captureName_ = "capture";
    bool videoWriting_ = false; // a recording is being written (view thread, under the lock)
    // Up while a video records from "Capture Video" (view thread); when that recording began.
    std::unique_ptr<platform::cCaptureDialog> captureDialog_;
    std::chrono::steady_clock::time_point captureStart_{};

    // Drawing only while something changes (view thread only): a change keeps the frames
    // coming for kDrawAfterChange (a walk's last steps, a double-buffered window's both
    // buffers); a view without one looks for due commands every kIdleWait.
    static constexpr std::chrono::milliseconds kDrawAfterChange{500};
    static constexpr std::chrono::milliseconds kIdleWait{50};
    std::chrono::steady_clock::time_point drawUntil_{};
    bool sceneMoves_ = false;
    // The progress screen is drawn at most every kProgressInterval (view thread only).
    static constexpr std::chrono::milliseconds kProgressInterval{40};
    std::chrono::steady_clock::time_point progressDrawn_{};

    // Frame statistics (view thread only).
    int frames_ = 0;
    int64_t primitives_ = 0;
    uint32_t statisticsStart_ = 0;
};

// The library's viewer, made on first use.
cQeltViewer& qeltViewer();

} // namespace qelt
