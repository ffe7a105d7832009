// The OpenGL device one renderer draws with: the display and its one context, the capabilities
// read when it started, the state cache, the context lock, the GL names waiting for a thread
// that holds the context, and the log. The renderer's pieces (textures, palettes, buffers,
// effects) take the device, not the renderer.
//
// Threads: the context is current on at most one thread, the one that holds the lock (guarded
// by lockMutex_). An object whose last reference drops on a thread without the context queues
// its GL names; the next holder deletes them.
#pragma once

#include "plugins/gl/gl_capabilities.h"
#include "plugins/gl/state_cache.h"

#include <epoxy/gl.h>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace qelt
{
class cRenderer;
}

namespace qelt::platform
{
class cGlDisplay;
struct cGlSurface;
} // namespace qelt::platform

namespace qelt::gl
{

class cGlDevice
{
  public:
    // owner: the renderer whose log the device writes to and whose managers it serves.
    explicit cGlDevice(cRenderer& owner);
    ~cGlDevice();
    cGlDevice(const cGlDevice&) = delete;
    cGlDevice& operator=(const cGlDevice&) = delete;

    cRenderer& owner() { return owner_; }
    platform::cGlDisplay& display() { return *display_; }
    cGlCapabilities& caps() { return caps_; }
    const cGlCapabilities& caps() const { return caps_; }
    cGlStateCache& state() { return state_; }

    // ---- the context lock -------------------------------------------------------------------
    // The surface a thread taking the context makes current; asked under the lock.
    void setLockSurface(std::function<platform::cGlSurface*()> surface)
    {
        lockSurface_ = std::move(surface);
    }
    // Takes the context on the calling thread, or nests in its own lock; false while another
    // thread holds it. The outermost lock deletes the names queued meanwhile.
    bool lock();
    // Undoes one lock of the holder; the outermost one releases the context. A stray unlock from
    // another thread, or one too many, is ignored.
    bool unlock();
    // True when the calling thread holds the context.
    bool holdsContext();
    // The holder's current window surface (null for none); switching makes it current.
    platform::cGlSurface* currentSurface() const { return currentSurface_; }
    void useSurface(platform::cGlSurface* surface);
    // Destroys a surface, made not current first when it is; the pointer is cleared.
    void destroySurface(platform::cGlSurface*& surface);
    // The device is going: queued names are dropped and the calling thread lets go.
    void close();

    // ---- deletes on the holder's thread ----------------------------------------------------
    // Deleted now when the caller holds the context, else by the next holder.
    void deleteTexture(GLuint name);
    void deleteBuffer(GLuint name);
    void deleteFramebuffer(GLuint framebuffer, GLuint colour, GLuint depthStencil);
    // Deletes what is queued; the caller holds the context.
    void flushPendingDeletes();

    // ---- the log ------------------------------------------------------------------------------
    // A line through the owner's log.
    void logf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A line for the debug log.
    void debug(const char* format, ...) __attribute__((format(printf, 2, 3)));

  private:
    enum class eNameKind
    {
        Texture,
        Buffer,
        Framebuffer,
        Renderbuffer,
    };
    void deleteName(eNameKind kind, GLuint name);
    bool heldByCaller() const; // lockMutex_ held

    cRenderer& owner_;
    std::unique_ptr<platform::cGlDisplay> display_;
    cGlCapabilities caps_;
    cGlStateCache state_;
    std::function<platform::cGlSurface*()> lockSurface_;

    std::mutex lockMutex_;
    std::thread::id holder_;
    int lockCount_ = 0;
    std::vector<std::pair<eNameKind, GLuint>> pendingDeletes_; // guarded by lockMutex_
    platform::cGlSurface* currentSurface_ = nullptr;          // of the holder's thread
};

// Holds the device's lock for one operation: it nests in a lock the caller holds, and takes the
// context when nobody holds it; false while another thread draws.
class cGlContextScope
{
  public:
    explicit cGlContextScope(cGlDevice& device) : device_(device), held_(device.lock()) {}
    ~cGlContextScope()
    {
        if (held_)
            device_.unlock();
    }
    cGlContextScope(const cGlContextScope&) = delete;
    cGlContextScope& operator=(const cGlContextScope&) = delete;
    explicit operator bool() const { return held_; }

  private:
    cGlDevice& device_;
    bool held_;
};

} // namespace qelt::gl
