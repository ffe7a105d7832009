// The narrow view of the window system a renderer plug-in is given: the native display and window
// behind a window handle of the renderer parameters, and the window's client size.
//
// The plug-in links no window system. The engine publishes its implementation in the process
// pointers under kNativeWindowsName; the plug-in calls it only through these fixed virtual slots,
// so the code that runs is always the engine's. Every operation may be called from any thread.
#pragma once

#include <cstdint>

namespace qelt::platform
{

class cNativeWindows
{
  public:
    // The connection to the display (an Xlib Display*); null when windows are virtual.
    virtual void* display() = 0;
    // The native window (an X Window id) behind a window handle; 0 when the window is virtual or
    // the handle names no window.
    virtual uintptr_t window(void* handle) = 0;
    // The client size of the window; false when the handle names no window.
    virtual bool clientSize(void* handle, int* width, int* height) = 0;

  protected:
    cNativeWindows() = default;
    // Not virtual: the object belongs to the module that published it.
    ~cNativeWindows() = default;
};

// The name under which the engine publishes its cNativeWindows.
inline constexpr const char* kNativeWindowsName = "NativeWindows";

// This module's implementation over its window system; lives as long as the module.
cNativeWindows& nativeWindows();

} // namespace qelt::platform
