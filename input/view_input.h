// What the view thread asks of the input system: start and stop the input manager on the view
// window, poll it once per frame, and hand the control reader to a scene's controller.
#pragma once

#include "platform/window/messages.h"

namespace qelt
{

class cControlReader;
class cControlReaderKeyMouse;
class cScene;

// Starts the input manager on the view window (view thread); false when it runs already.
bool startViewInput(platform::WindowHandle window);
// Stops it: mappings detached, window procedure given back.
void stopViewInput();
// The key that switches between walking and the object view ('O').
inline constexpr uint32_t kViewToggleKey = 0x4F;

// Tells the reader what a view window message means for navigation: navigation keys and the
// primary and look buttons held or released (the look button not in the top 20 rows, where it
// opens the context menu), drags and the wheel for the object view, Home and Enter asking for
// the start again, 'O' for the other view, focus enabling and disabling it.
void feedControlReader(cControlReaderKeyMouse& reader, uint32_t message, uintptr_t wParam,
                       intptr_t lParam);
// Hands reader (not owned; null takes it away) to the scene's navigation controller, if the
// scene has one.
void handReaderToScene(cScene* scene, cControlReader* reader);

} // namespace qelt
