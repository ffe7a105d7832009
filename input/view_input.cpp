// The view thread's entry points into the input system.
#include "input/view_input.h"

#include "input/control_reader.h"
#include "input/controller.h"
#include "input/input_manager.h"
#include "scene/scene.h"

namespace qelt
{

// Returns whatever the input manager's start reports.
bool startViewInput(platform::WindowHandle window)
{
    return inputManager().start(window);
}

void stopViewInput()
{
    inputManager().stop();
}

void feedControlReader(cControlReaderKeyMouse& reader, uint32_t message, uintptr_t wParam,
                       intptr_t lParam)
{
    using namespace platform;
    switch (message)
    {
    case WM_KEYDOWN:
    case WM_KEYUP:
    {
        const auto key = static_cast<uint32_t>(wParam);
        // A negative action means the key drives no navigation action; such a key is still checked
        // below for the reset and view-toggle requests.
        const int action = cControlReaderKeyMouse::actionForKey(key);
        if (action >= 0)
            reader.setActionState(action, message == WM_KEYDOWN);
        // A key held down repeats its key-down messages: only the first one asks.
        const bool repeat = (lParam & kKeyPreviouslyDown) != 0;
        if (message == WM_KEYDOWN && !repeat && (key == VK_HOME || key == VK_RETURN))
            reader.requestReset();
        if (message == WM_KEYDOWN && !repeat && key == kViewToggleKey)
            reader.requestViewToggle();
        break;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        // The left button sets the primary action, and both its press and its release pass their
        // point to dragStarts.
        reader.setActionState(eActionPrimary, message == WM_LBUTTONDOWN);
        reader.dragStarts(signedLowWord(lParam), signedHighWord(lParam));
        break;
    case WM_MBUTTONDOWN:
        // The middle button only marks a drag point; it sets no action, and its release is not
        // handled here.
        reader.dragStarts(signedLowWord(lParam), signedHighWord(lParam));
        break;
    case WM_MOUSEMOVE:
        reader.pointerMoved(signedLowWord(lParam), signedHighWord(lParam), wParam);
        break;
    case WM_MOUSEWHEEL:
        // The wheel delta sits signed in the high word of wParam, and 120 is one notch, so a delta
        // of -240 becomes -2.0.
        reader.wheelTurned(static_cast<float>(static_cast<int16_t>(wParam >> 16)) / 120.0f);
        break;
    case WM_RBUTTONDOWN:
        if (signedHighWord(lParam) >= 20)
            reader.setActionState(eActionLook, true);
        break;
    case WM_RBUTTONUP:
        // A release clears look wherever it happens, so a press that was refused in the top rows
        // leaves nothing to undo.
        reader.setActionState(eActionLook, false);
        break;
    case WM_SETFOCUS:
        reader.enable({});
        break;
    case WM_KILLFOCUS:
        reader.disable();
        break;
    default:
        break;
    }
}

void handReaderToScene(cScene* scene, cControlReader* reader)
{
    if (scene == nullptr)
        return;
    // A controller that is not a cController keeps its reader unchanged.
    if (auto* controller = dynamic_cast<cController*>(scene->controller()))
        controller->setReader(reader);
}

} // namespace qelt
