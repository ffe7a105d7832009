// The view thread's entry points into the input system.
#include "input/view_input.h"

#include "input/control_reader.h"
#include "input/controller.h"
#include "input/input_manager.h"
#include "scene/scene.h"

namespace qelt
{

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
        const int action = cControlReaderKeyMouse::actionForKey(static_cast<uint32_t>(wParam));
        if (action >= 0)
            reader.setActionState(action, message == WM_KEYDOWN);
        break;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        reader.setActionState(eActionPrimary, message == WM_LBUTTONDOWN);
        break;
    case WM_RBUTTONDOWN:
        if (signedHighWord(lParam) >= 20)
            reader.setActionState(eActionLook, true);
        break;
    case WM_RBUTTONUP:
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
    if (auto* controller = dynamic_cast<cController*>(scene->controller()))
        controller->setReader(reader);
}

} // namespace qelt
