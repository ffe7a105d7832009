// The procedure of the "qelt-View" window. It runs on the view thread, which owns the window;
// the viewer is found through the window's user data, stored at creation.
//
// Fields it touches: the view rectangle (atomics, written here on resizes), active_, focused_ and
// statistics_ (atomics), the last pointer position and progressDrawn_ (view thread only),
// fullscreen_ and the window mode (F2, through applyWindowMode and modeLock_), and the renderer's
// first target and the help and statistics overlays (H, F1, I) under the viewer lock. Everything
// it tells the host window goes by posted messages.
#include "viewer/qelt_viewer.h"

#include "viewer/loading_progress.h"
#include "viewer/view_commands.h"
#include "input/control_reader.h"
#include "input/view_input.h"

#include "core/log_manager.h"
#include "platform/window/message_queue.h"
#include "platform/window/popup_menu.h"
#include "platform/window/window.h"
#include "render/renderer.h"
#include "render/renderer_handle.h"
#include "render/renderer_loader.h"
#include "scene/scene.h"
#include "scene/ui_skin.h"
#include "viewer/viewer_detail.h"

#include <algorithm>

namespace qelt
{

using namespace platform;
using viewer_detail::kMinimumSize;

intptr_t cQeltViewer::viewProcedure(WindowHandle window, uint32_t message, uintptr_t wParam,
                                    intptr_t lParam)
{
    if (message == WM_CREATE)
    {
        const auto* create = reinterpret_cast<const cCreateStruct*>(lParam);
        setUserData(window, reinterpret_cast<intptr_t>(create->createParam));
    }
    auto* viewer = reinterpret_cast<cQeltViewer*>(getUserData(window));
    if (viewer == nullptr)
        return defaultWindowProcedure(window, message, wParam, lParam);
    return viewer->handleViewMessage(window, message, wParam, lParam);
}

intptr_t cQeltViewer::handleViewMessage(WindowHandle window, uint32_t message, uintptr_t wParam,
                                        intptr_t lParam)
{
    const WindowHandle parent = parentWindow_.load();
    // The left button reaches navigation only when the skin does not take it (leftButton).
    if (reader_ && message != WM_LBUTTONDOWN && message != WM_LBUTTONUP)
        feedControlReader(*reader_, message, wParam, lParam);
    switch (message)
    {
    case WM_DESTROY:
        debugf("interfaceWnd WM_DESTROY\n");
        postQuitMessage(0);
        return 0;
    case WM_SIZE:
    {
        lock();
        cRect rect;
        getClientRect(window, &rect);
        viewWidth_ = rect.width();
        viewHeight_ = rect.height();
        cRendererParams params;
        params.window = window;
        params.right = std::max(viewWidth_.load(), kMinimumSize);
        params.bottom = std::max(viewHeight_.load(), kMinimumSize);
        params.stereo = windowMode().stereo ? 1 : 0;
        debugf("WM_SIZE : %d %d %s\n", viewWidth_.load(), viewHeight_.load(),
               fullscreen_ ? "fullscreen" : "windowed");
        cRenderer* renderer = currentRenderer();
        if (renderer != nullptr && renderer->targetCount() > 0)
            if (cRendererTargetHandle* target = renderer->target(0))
                target->reconfigure(params);
        unlock();
        return 0;
    }
    case WM_ACTIVATE:
        debugf("viewer ACTIVATE %d\n", wParam != WA_INACTIVE ? 1 : 0);
        active_ = wParam != WA_INACTIVE;
        return 0;
    case WM_SETFOCUS:
        focused_ = true;
        return 0;
    case WM_KILLFOCUS:
        focused_ = false;
        return 0;
    case WM_PAINT:
    {
        validateWindow(window);
        // While a scene loads, paints show the progress screen; a busy lock skips one, and so
        // does one that comes sooner than kProgressInterval after the last screen drawn: on a
        // software renderer a screen for every repaint request takes the cores the loader needs.
        const auto now = std::chrono::steady_clock::now();
        if (cLoadingProgress* progress = loadingProgress_.load();
            progress && now - progressDrawn_ >= kProgressInterval && tryLock())
        {
            if (loadingProgress_.load() == progress)
            {
                progress->draw();
                progressDrawn_ = now;
            }
            unlock();
        }
        return 0;
    }
    case WM_CLOSE:
        debugf("interfaceWnd WM_CLOSE\n");
        if (refuseCloseWhileCapturing())
            return 0;
        running_ = false;
        return 0;
    case WM_SETCURSOR:
        setCursor(loadCursor(IDC_ARROW));
        return 1;
    case WM_KEYDOWN:
        switch (wParam)
        {
        case VK_ESCAPE:
        case VK_F12:
            postMessage(parent, WM_CLOSE, 0, 0);
            break;
        case VK_F2:
            fullscreen_ = !fullscreen_;
            applyWindowMode();
            break;
        case VK_F1 + 2: // F3
            runViewCommand(eCommandConsole);
            break;
        case VK_F4:
            statistics_ = !statistics_;
            break;
        case VK_F1:
        case 'H':
            // Shown from the next frame on; the lock keeps it off a frame being drawn.
            lock();
            helpOverlay_.toggle();
            unlock();
            break;
        case 'I':
            lock();
            statisticsOverlay_.toggle();
            unlock();
            break;
        case VK_F1 + 8: // F9
            captureImageCommand();
            break;
        case VK_F1 + 9: // F10
            captureVideoCommand();
            break;
        case VK_F5:
        case VK_F5 + 1:
        case VK_F5 + 2:
        case VK_F8:
            // The hook takes them as 't', 'u', 'v' and 'w', which are these codes.
            postMessage(parent, WM_CHAR, wParam, lParam);
            break;
        default:
            break;
        }
        return 0;
    case WM_LBUTTONDOWN:
        if (getFocus() != window)
        {
            postMessage(parent, WM_COMMAND, 101, 0);
            setFocus(window);
        }
        leftButton(message, wParam, lParam);
        return 0;
    case WM_LBUTTONUP:
        leftButton(message, wParam, lParam);
        return 0;
    case WM_RBUTTONDOWN:
        if (getFocus() != window)
        {
            postMessage(parent, WM_COMMAND, 101, 0);
            setFocus(window);
        }
        // The right button in the top 20 rows opens the context menu; lower down it looks around.
        if (message == WM_RBUTTONDOWN && signedHighWord(lParam) < 20)
            showContextMenu(window, {signedLowWord(lParam), signedHighWord(lParam)});
        return 0;
    case WM_COMMAND:
    {
        switch (wParam & 0xFFFF)
        {
        case eCommandCaptureImage:
            captureImageCommand();
            return 0;
        case eCommandCaptureVideo:
            captureVideoCommand();
            return 0;
        case eCommandCaptureStop:
            stopVideoCommand();
            return 0;
        default:
            break;
        }
        // Menu choices run at once on the view thread, under the viewer lock.
        lock();
        const bool handled = runViewCommand(static_cast<int>(wParam & 0xFFFF));
        unlock();
        return handled ? 0 : defaultWindowProcedure(window, message, wParam, lParam);
    }
    case WM_MOUSEMOVE:
        // Kept for the frames' hover and pick (trackPointer).
        pointer_ = {signedLowWord(lParam), signedHighWord(lParam)};
        pointerKnown_ = true;
        return defaultWindowProcedure(window, message, wParam, lParam);
    case WM_ERASEBKGND:
        return 1;
    default:
        return defaultWindowProcedure(window, message, wParam, lParam);
    }
}

// Paints once, sets the items' checks and greys from the scene and the renderer under the viewer
// lock, and shows the menu at the point; a choice comes back as WM_COMMAND to this window.
void cQeltViewer::showContextMenu(WindowHandle window, cPoint point)
{
    invalidateWindow(window, false);
    updateWindow(window);
    lock();
    const platform::cPopupMenu menu =
        viewContextMenu(viewMenuState(currentScene(), currentRenderer()));
    unlock();
    trackPopupMenu(menu, window, point);
}

void cQeltViewer::leftButton(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    bool consumed = false;
    lock();
    {
        // Held for the call: the button's command may replace the scene and its skin.
        const cRef<cUISkin> skin = skin_;
        const int width = viewWidth_;
        const int height = viewHeight_;
        if (skin && width > 0 && height > 0)
        {
            const float x = static_cast<float>(signedLowWord(lParam)) / static_cast<float>(width);
            const float y = static_cast<float>(signedHighWord(lParam)) / static_cast<float>(height);
            consumed = message == WM_LBUTTONDOWN ? skin->pointerPress(x, y)
                                                 : skin->pointerRelease(x, y);
        }
    }
    unlock();
    if (!consumed && reader_)
        feedControlReader(*reader_, message, wParam, lParam);
}

} // namespace qelt
