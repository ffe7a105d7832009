// OpenGL contexts and surfaces on EGL for the OpenGL renderer: one display with one context, a
// window surface per native window, or no surface at all when there is no display (the renderer
// then draws into framebuffer objects only).
//
// The renderer never includes an EGL or window-system header: it sees this class and opaque
// surfaces. A cGlDisplay is made and closed by one thread; makeCurrent, releaseCurrent and
// swapBuffers may be called from any thread, EGL itself keeping the context current on one
// thread at a time.
#pragma once

#include <cstdint>
#include <string>

namespace qelt::platform
{

// A window surface; owned by the cGlDisplay that made it.
struct cGlSurface;

class cGlDisplay
{
  public:
    cGlDisplay() = default;
    ~cGlDisplay();
    cGlDisplay(const cGlDisplay&) = delete;
    cGlDisplay& operator=(const cGlDisplay&) = delete;

    // Opens EGL on an Xlib display, or on the surfaceless platform when nativeDisplay is null,
    // and makes the one desktop OpenGL context (compatibility profile, 8 bits per channel, 24-bit
    // depth, 8-bit stencil). With visualWindow the configuration matches that window's visual.
    // False with the reason in error.
    bool open(void* nativeDisplay, uintptr_t visualWindow, std::string& error);
    // Destroys every surface and the context and lets go of EGL.
    void close();

    bool isOpen() const { return context_ != nullptr; }
    // True when there is no display: nothing can be shown, only framebuffer objects drawn.
    bool headless() const { return headless_; }

    // A surface on a native window; null (reason in error) when it cannot be made or headless.
    cGlSurface* createWindowSurface(uintptr_t window, std::string& error);
    // Destroys a surface of this display (made no longer current first).
    void destroySurface(cGlSurface* surface);
    // The drawable size of a surface; false for none.
    bool surfaceSize(cGlSurface* surface, int& width, int& height);

    // Makes the context current on the calling thread with the surface as its window buffer, or
    // with no surface. False when EGL refuses (the context is current on another thread).
    bool makeCurrent(cGlSurface* surface);
    // Makes no context current on the calling thread.
    bool releaseCurrent();
    // Shows the surface's back buffer.
    bool swapBuffers(cGlSurface* surface);
    // Frames between swaps; 0 does not wait for the display's retrace.
    bool setSwapInterval(int interval);

    // The EGL version and extension strings, for the renderer's information log.
    const char* version() const;
    const char* extensions() const;

  private:
    void* display_ = nullptr; // EGLDisplay
    void* config_ = nullptr;  // EGLConfig
    void* context_ = nullptr; // EGLContext
    bool headless_ = true;
};

} // namespace qelt::platform
