// OpenGL on EGL: platform display, configuration, context, window surfaces and swapping.
#include "platform/gl/gl_display.h"

#include "platform/gl/gl_driver_pin.h"

#include <X11/Xlib.h>
#include <epoxy/egl.h>

#include <cstring>
#include <vector>

namespace qelt::platform
{

// Only the EGL handle, kept out of the header so the renderer never sees EGL types;
// createWindowSurface makes each one with new and destroySurface deletes it.
struct cGlSurface
{
    EGLSurface surface = EGL_NO_SURFACE;
};

namespace
{

// True when the blank-separated list holds the whole name (not a longer name that starts with it).
bool hasToken(const char* list, const char* name)
{
    // A null list (the query failed), a null name or an empty name is never a match.
    if (!list || !name || !*name)
        return false;
    const std::size_t length = std::strlen(name);
    // After a hit that is not a whole token, the search goes on from just past it. For example, in
    // "EGL_KHR_platform_x11x EGL_KHR_platform_x11" the first hit is followed by 'x' and is
    // rejected, and the second, followed by '\0', is accepted.
    for (const char* at = list; (at = std::strstr(at, name)) != nullptr; at += length)
    {
        const bool starts = at == list || at[-1] == ' ';
        const bool ends = at[length] == ' ' || at[length] == '\0';
        if (starts && ends)
            return true;
    }
    return false;
}

const char* eglErrorName(EGLint error)
{
    switch (error)
    {
    case EGL_SUCCESS: return "EGL_SUCCESS";
    case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
    case EGL_BAD_CURRENT_SURFACE: return "EGL_BAD_CURRENT_SURFACE";
    case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
    case EGL_BAD_NATIVE_PIXMAP: return "EGL_BAD_NATIVE_PIXMAP";
    case EGL_BAD_NATIVE_WINDOW: return "EGL_BAD_NATIVE_WINDOW";
    case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
    case EGL_BAD_SURFACE: return "EGL_BAD_SURFACE";
    case EGL_CONTEXT_LOST: return "EGL_CONTEXT_LOST";
    default: return "EGL error";
    }
}

std::string failure(const char* what)
{
    // eglGetError reports the last EGL call on this thread, so this must run right after the call
    // that failed, before any other EGL call.
    return std::string(what) + " (" + eglErrorName(eglGetError()) + ")";
}

// The visual id of a window; 0 when it cannot be asked.
EGLint windowVisual(Display* display, uintptr_t window)
{
    // A headless open passes a null display, so no visual is asked for and open keeps the first
    // configuration.
    if (!display || !window)
        return 0;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, static_cast<Window>(window), &attributes) ||
        !attributes.visual)
        return 0;
    return static_cast<EGLint>(XVisualIDFromVisual(attributes.visual));
}

} // namespace

cGlDisplay::~cGlDisplay()
{
    close();
}

bool cGlDisplay::open(void* nativeDisplay, uintptr_t visualWindow, std::string& error)
{
    // Reopening first gives up the old context, so one object never holds two.
    close();
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!hasToken(clientExtensions, "EGL_EXT_platform_base"))
    {
        error = "EGL has no platform displays (EGL_EXT_platform_base)";
        return false;
    }
    headless_ = nativeDisplay == nullptr;
    // The platform is always named: the core eglGetPlatformDisplay aborts in libepoxy, and the
    // default display needs DISPLAY.
    const EGLenum platform = headless_ ? EGL_PLATFORM_SURFACELESS_MESA : EGL_PLATFORM_X11_KHR;
    const char* platformExtension =
        headless_ ? "EGL_MESA_platform_surfaceless" : "EGL_KHR_platform_x11";
    // For X11, the EXT platform extension is also accepted; the surfaceless platform needs its
    // MESA extension.
    if (!hasToken(clientExtensions, platformExtension) &&
        !(headless_ ? false : hasToken(clientExtensions, "EGL_EXT_platform_x11")))
    {
        error = std::string("EGL lacks ") + platformExtension;
        return false;
    }
    EGLDisplay display = eglGetPlatformDisplayEXT(
        platform, headless_ ? EGL_DEFAULT_DISPLAY : nativeDisplay, nullptr);
    if (display == EGL_NO_DISPLAY)
    {
        error = failure("eglGetPlatformDisplayEXT failed");
        return false;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor))
    {
        error = failure("eglInitialize failed");
        return false;
    }
    // From here on, close() has a display to undo, so each later failure calls it. Failures above
    // this line have set nothing and return without it.
    display_ = display;
    // eglInitialize has loaded the driver by now, so pinning it here keeps a later close and
    // reopen from loading it again.
    pinLoadedGlDrivers();
    if (!eglBindAPI(EGL_OPENGL_API))
    {
        error = failure("eglBindAPI(EGL_OPENGL_API) failed");
        close();
        return false;
    }

    const EGLint attributes[] = {
        EGL_SURFACE_TYPE, headless_ ? EGL_PBUFFER_BIT : EGL_WINDOW_BIT,
        EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
        EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
        EGL_DEPTH_SIZE, 24, EGL_STENCIL_SIZE, 8,
        EGL_NONE};
    EGLint count = 0;
    // The first call only counts matches; the second fills the vector sized from that count.
    if (!eglChooseConfig(display, attributes, nullptr, 0, &count) || count <= 0)
    {
        error = failure("no EGL configuration with 8-bit channels, depth and stencil");
        close();
        return false;
    }
    std::vector<EGLConfig> configs(static_cast<std::size_t>(count));
    eglChooseConfig(display, attributes, configs.data(), count, &count);
    // Without a window visual, the first configuration EGL returns is used, since eglChooseConfig
    // sorts its results.
    EGLConfig chosen = configs[0];
    // With a window, only a configuration whose native visual id equals the window's visual is
    // accepted, and there is no fallback to the first one.
    if (const EGLint visual = windowVisual(static_cast<Display*>(nativeDisplay), visualWindow))
    {
        bool matched = false;
        for (EGLint i = 0; i < count && !matched; ++i)
        {
            EGLint id = 0;
            eglGetConfigAttrib(display, configs[static_cast<std::size_t>(i)],
                               EGL_NATIVE_VISUAL_ID, &id);
            if (id == visual)
            {
                chosen = configs[static_cast<std::size_t>(i)];
                matched = true;
            }
        }
        if (!matched)
        {
            error = "no EGL configuration matches the window's visual";
            close();
            return false;
        }
    }
    // Kept for createWindowSurface, which must make every surface with the context's
    // configuration.
    config_ = chosen;

    // No attributes: the newest compatibility-profile context the driver gives.
    EGLContext context = eglCreateContext(display, chosen, EGL_NO_CONTEXT, nullptr);
    if (context == EGL_NO_CONTEXT)
    {
        error = failure("eglCreateContext failed");
        close();
        return false;
    }
    context_ = context;
    return true;
}

void cGlDisplay::close()
{
    if (!display_)
        return;
    // Unbinding first lets the context be destroyed at once, not left pending while it is still
    // current on this thread.
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_)
        eglDestroyContext(display_, context_);
    context_ = nullptr;
    config_ = nullptr;
    // The display connection is shared by every EGL user of the process (one per native display),
    // so it stays initialised; terminating it would pull it from under another renderer.
    eglReleaseThread();
    display_ = nullptr;
}

cGlSurface* cGlDisplay::createWindowSurface(uintptr_t window, std::string& error)
{
    // Needs an open context, a non-headless display and a nonzero window handle.
    if (!context_ || headless_ || !window)
    {
        error = "no window surface without a display and a window";
        return nullptr;
    }
    EGLSurface surface = eglCreateWindowSurface(display_, config_,
                                                static_cast<EGLNativeWindowType>(window), nullptr);
    if (surface == EGL_NO_SURFACE)
    {
        error = failure("eglCreateWindowSurface failed");
        return nullptr;
    }
    // The caller owns the wrapper and must give it back to destroySurface on the same display.
    auto* made = new cGlSurface;
    made->surface = surface;
    return made;
}

void cGlDisplay::destroySurface(cGlSurface* surface)
{
    if (!surface)
        return;
    if (display_ && surface->surface != EGL_NO_SURFACE)
    {
        // If the surface is current on this thread, the context stays current without a surface,
        // so destroying the surface does not leave it bound.
        if (eglGetCurrentSurface(EGL_DRAW) == surface->surface)
            eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
        eglDestroySurface(display_, surface->surface);
    }
    delete surface;
}

bool cGlDisplay::surfaceSize(cGlSurface* surface, int& width, int& height)
{
    EGLint w = 0, h = 0;
    // Width and height are left unchanged whenever this returns false.
    if (!surface || !display_ || !eglQuerySurface(display_, surface->surface, EGL_WIDTH, &w) ||
        !eglQuerySurface(display_, surface->surface, EGL_HEIGHT, &h))
        return false;
    width = w;
    height = h;
    return true;
}

bool cGlDisplay::makeCurrent(cGlSurface* surface)
{
    if (!context_)
        return false;
    // A null surface makes the context current without a drawable, which is how headless drawing
    // into framebuffer objects works.
    EGLSurface drawable = surface ? surface->surface : EGL_NO_SURFACE;
    return eglMakeCurrent(display_, drawable, drawable, context_) == EGL_TRUE;
}

bool cGlDisplay::releaseCurrent()
{
    if (!display_)
        return false;
    return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT) == EGL_TRUE;
}

bool cGlDisplay::swapBuffers(cGlSurface* surface)
{
    if (!surface || !display_)
        return false;
    return eglSwapBuffers(display_, surface->surface) == EGL_TRUE;
}

bool cGlDisplay::setSwapInterval(int interval)
{
    // EGL applies the interval to the surface current on the calling thread, so a surface must be
    // current here.
    return display_ && eglSwapInterval(display_, interval) == EGL_TRUE;
}

const char* cGlDisplay::version() const
{
    // An empty string when closed, so callers may log the result without a null check.
    return display_ ? eglQueryString(display_, EGL_VERSION) : "";
}

const char* cGlDisplay::extensions() const
{
    return display_ ? eglQueryString(display_, EGL_EXTENSIONS) : "";
}

} // namespace qelt::platform
