// A surfaceless EGL context on Mesa for tests that need a device: desktop OpenGL, compatibility
// profile, current on the creating thread while the object lives.
#pragma once

#include "platform/gl/gl_driver_pin.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstring>
#include <string>

namespace qelt::testing
{

// Each constructor step that fails stores a reason in why_ and returns with ready() false, so a
// test can skip and report why(). The context stays current on the creating thread until
// destruction.
class cSurfacelessContext
{
  public:
    cSurfacelessContext()
    {
        // Passing EGL_NO_DISPLAY asks for client extensions, and null comes back when the
        // implementation has none.
        const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        if (!clientExtensions || !hasToken(clientExtensions, "EGL_MESA_platform_surfaceless") ||
            !hasToken(clientExtensions, "EGL_EXT_platform_base"))
        {
            why_ = "no surfaceless EGL platform";
            return;
        }
        // Needs EGL_EXT_platform_base, which is checked above.
        display_ = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY,
                                            nullptr);
        EGLint major = 0, minor = 0;
        if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, &major, &minor))
        {
            why_ = "eglInitialize failed";
            return;
        }
        // Called once the display is initialised and before any context is created.
        platform::pinLoadedGlDrivers();
        const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                           EGL_OPENGL_BIT, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        // eglBindAPI chooses desktop OpenGL for the eglCreateContext call below; a config with
        // OpenGL renderability is required.
        if (!eglBindAPI(EGL_OPENGL_API) ||
            !eglChooseConfig(display_, configAttributes, &config, 1, &count) || count < 1)
        {
            why_ = "no desktop OpenGL config";
            return;
        }
        context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, nullptr);
        // Binding with EGL_NO_SURFACE for both draw and read relies on the surfaceless platform.
        if (context_ == EGL_NO_CONTEXT ||
            !eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_))
        {
            why_ = "cannot make a surfaceless context current";
            return;
        }
        ready_ = true;
    }
    // Undoes the steps in reverse order and runs even when construction stopped partway, since
    // only display_ decides whether there is anything to release.
    ~cSurfacelessContext()
    {
        if (display_ == EGL_NO_DISPLAY)
            return;
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (context_ != EGL_NO_CONTEXT)
            eglDestroyContext(display_, context_);
        eglTerminate(display_);
    }
    // Copying is deleted so that one object owns the display and context and the destructor cannot
    // release them twice.
    cSurfacelessContext(const cSurfacelessContext&) = delete;
    cSurfacelessContext& operator=(const cSurfacelessContext&) = delete;

    bool ready() const { return ready_; }
    const std::string& why() const { return why_; }
    // Whole-token match in the GL extension string.
    static bool hasGLExtension(const char* name) { return epoxy_has_gl_extension(name); }

  private:
    // Whole-token match in a space-separated list. In "EGL_EXT_platform_base_x
    // EGL_EXT_platform_base", the first hit is followed by '_' and rejected, the search resumes
    // one character on, and the second hit ends the string and matches.
    static bool hasToken(const char* list, const char* token)
    {
        const std::size_t length = std::strlen(token);
        for (const char* at = std::strstr(list, token); at; at = std::strstr(at + 1, token))
            if ((at == list || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0'))
                return true;
        return false;
    }

    // Set only once eglGetPlatformDisplayEXT has been called; it tells the destructor whether to
    // release anything.
    EGLDisplay display_ = EGL_NO_DISPLAY;
    // Stays EGL_NO_CONTEXT unless eglCreateContext succeeded, so destruction skips
    // eglDestroyContext otherwise.
    EGLContext context_ = EGL_NO_CONTEXT;
    bool ready_ = false;
    // Empty when ready_ is true; otherwise holds the reason for the first step that failed.
    std::string why_;
};

} // namespace qelt::testing
