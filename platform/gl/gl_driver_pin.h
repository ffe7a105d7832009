// Keeps the GL driver that EGL loaded in the process until it ends.
//
// EGL unloads its driver (Mesa's swrast_dri.so with LLVM behind it) when the last display is
// terminated and loads it again with the next one: every renderer switch paid for relocating
// the driver anew, and whatever the driver kept for the life of the process became memory of a
// library that is no longer there, so a leak check at exit could not tell whose it was.
#pragma once

namespace qelt::platform
{

// Marks every GL driver now loaded (the DRI drivers EGL opened) as never to be unloaded.
// Cheap and safe to call after each eglInitialize; returns how many drivers were pinned now.
int pinLoadedGlDrivers();

} // namespace qelt::platform
