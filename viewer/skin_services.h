// What the viewer gives the scene's control panel: the names of the current camera and of its
// parent for the camera buttons' rules, and whether a sound system exists.
#pragma once

namespace qelt
{

// Fills the process's skin services (scene/ui_skin.h) with the viewer's. View thread, under the
// viewer lock, before any frame runs.
void provideSkinServices();

} // namespace qelt
