// The window system's answer to a renderer plug-in: native display, native window, client size.
#include "platform/window/native_windows.h"

#include "platform/window/window.h"

namespace qelt::platform
{

namespace
{
// Forwards each slot to the window system's free functions and keeps no state of its own, so the
// single instance can serve callers on any thread.
class cNativeWindowsOfWindowSystem final : public cNativeWindows
{
  public:
    void* display() override { return nativeDisplay(); }
    uintptr_t window(void* handle) override
    {
        return handle ? nativeWindow(static_cast<WindowHandle>(handle)) : 0;
    }
    bool clientSize(void* handle, int* width, int* height) override
    {
        cRect rect;
        // A null handle, or one getClientRect rejects, answers false and leaves both outputs
        // untouched; either pointer may be null to skip that value.
        if (!handle || !getClientRect(static_cast<WindowHandle>(handle), &rect))
            return false;
        if (width)
            *width = rect.width();
        if (height)
            *height = rect.height();
        return true;
    }
};
} // namespace

cNativeWindows& nativeWindows()
{
    static cNativeWindowsOfWindowSystem instance;
    return instance;
}

} // namespace qelt::platform
