// The OpenGL device: the context lock, deletes on the holder's thread and the log.
#include "plugins/gl/gl_device.h"

#include "core/log_manager.h"
#include "platform/gl/gl_display.h"
#include "render/renderer.h"
#include "render/renderer_callback.h"

#include <cstdarg>
#include <cstdio>

namespace qelt::gl
{

// The display is only created here; the renderer opens it later.
cGlDevice::cGlDevice(cRenderer& owner) : owner_(owner), display_(new platform::cGlDisplay) {}

cGlDevice::~cGlDevice() = default;

bool cGlDevice::heldByCaller() const
{
    // The caller holds lockMutex_. The holder's id and a positive count must both match.
    return holder_ == std::this_thread::get_id() && lockCount_ > 0;
}

bool cGlDevice::lock()
{
    std::lock_guard<std::mutex> guard(lockMutex_);
    const std::thread::id self = std::this_thread::get_id();
    // A thread that already holds the context only nests: there is no surface choice and no
    // makeCurrent.
    if (holder_ != self)
    {
        if (holder_ != std::thread::id())
            return false; // another thread holds the context
        // The surface is asked for at each outermost lock, so the new holder gets whatever the
        // owner's callback names at that moment. Without a callback it is null.
        platform::cGlSurface* surface = lockSurface_ ? lockSurface_() : nullptr;
        // On failure holder_ and the count stay as they were, so a later lock tries again.
        if (!display_->makeCurrent(surface))
            return false;
        currentSurface_ = surface;
        holder_ = self;
    }
    ++lockCount_;
    // Queued deletes run only on the outermost lock, with lockMutex_ still held, since only now is
    // the context current on this thread.
    if (lockCount_ == 1 && !pendingDeletes_.empty())
    {
        for (const auto& [kind, name] : pendingDeletes_)
            deleteName(kind, name);
        pendingDeletes_.clear();
    }
    return true;
}

bool cGlDevice::unlock()
{
    std::lock_guard<std::mutex> guard(lockMutex_);
    if (!heldByCaller())
        return true;
    if (--lockCount_ == 0)
    {
        // Releasing at count zero is what lets another thread's lock succeed.
        display_->releaseCurrent();
        currentSurface_ = nullptr;
        holder_ = std::thread::id();
    }
    return true;
}

bool cGlDevice::holdsContext()
{
    std::lock_guard<std::mutex> guard(lockMutex_);
    return heldByCaller();
}

void cGlDevice::useSurface(platform::cGlSurface* surface)
{
    // currentSurface_ changes only when the surface differs and makeCurrent succeeds; after a
    // failure it keeps the old one.
    if (surface != currentSurface_ && display_->makeCurrent(surface))
        currentSurface_ = surface;
}

void cGlDevice::destroySurface(platform::cGlSurface*& surface)
{
    if (!surface)
        return;
    // Nothing is made current first, so the context never points at a surface that is gone.
    if (currentSurface_ == surface)
    {
        display_->makeCurrent(nullptr);
        currentSurface_ = nullptr;
    }
    display_->destroySurface(surface);
    surface = nullptr;
}

void cGlDevice::close()
{
    {
        std::lock_guard<std::mutex> guard(lockMutex_);
        // Queued names are dropped here, not deleted.
        pendingDeletes_.clear();
        // Only the calling thread's hold is cleared, without releaseCurrent; the display closes
        // afterwards, outside the mutex.
        if (holder_ == std::this_thread::get_id())
        {
            holder_ = std::thread::id();
            lockCount_ = 0;
        }
    }
    display_->close();
}

void cGlDevice::deleteName(eNameKind kind, GLuint name)
{
    switch (kind)
    {
    case eNameKind::Texture: glDeleteTextures(1, &name); break;
    case eNameKind::Buffer: glDeleteBuffers(1, &name); break;
    case eNameKind::Framebuffer: glDeleteFramebuffers(1, &name); break;
    case eNameKind::Renderbuffer: glDeleteRenderbuffers(1, &name); break;
    }
}

void cGlDevice::flushPendingDeletes()
{
    std::lock_guard<std::mutex> guard(lockMutex_);
    for (const auto& [kind, name] : pendingDeletes_)
        deleteName(kind, name);
    pendingDeletes_.clear();
}

void cGlDevice::deleteTexture(GLuint name)
{
    if (!name)
        return;
    std::lock_guard<std::mutex> guard(lockMutex_);
    if (!heldByCaller())
    {
        pendingDeletes_.emplace_back(eNameKind::Texture, name);
        return;
    }
    // A bound texture that goes must leave the cache too.
    for (int unit = 0; unit < cGlStateCache::kMaxUnits; ++unit)
    {
        if (state_.boundTexture(unit) == name)
            state_.reset();
    }
    deleteName(eNameKind::Texture, name);
}

void cGlDevice::deleteBuffer(GLuint name)
{
    if (!name)
        return;
    std::lock_guard<std::mutex> guard(lockMutex_);
    if (!heldByCaller())
    {
        pendingDeletes_.emplace_back(eNameKind::Buffer, name);
        return;
    }
    // Every buffer delete resets the whole cache, whether or not the buffer is bound.
    state_.reset();
    deleteName(eNameKind::Buffer, name);
}

void cGlDevice::deleteFramebuffer(GLuint framebuffer, GLuint colour, GLuint depthStencil)
{
    if (!framebuffer)
        return;
    std::lock_guard<std::mutex> guard(lockMutex_);
    if (!heldByCaller())
    {
        // All three names are queued together, so the next holder deletes the renderbuffers along
        // with their framebuffer; GL ignores zero names.
        pendingDeletes_.emplace_back(eNameKind::Framebuffer, framebuffer);
        pendingDeletes_.emplace_back(eNameKind::Renderbuffer, colour);
        pendingDeletes_.emplace_back(eNameKind::Renderbuffer, depthStencil);
        return;
    }
    // The default framebuffer is bound first, so the current binding never names a deleted object.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    deleteName(eNameKind::Framebuffer, framebuffer);
    deleteName(eNameKind::Renderbuffer, colour);
    deleteName(eNameKind::Renderbuffer, depthStencil);
}

void cGlDevice::logf(const char* format, ...)
{
    // Without a callback the line is dropped.
    cRendererCallback* callback = owner_.callback();
    if (!callback)
        return;
    va_list args;
    va_start(args, format);
    callback->log(format, args);
    va_end(args);
}

void cGlDevice::debug(const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    // Lines longer than 1023 characters are cut short. Passing the result through "%s" keeps any
    // percent sign in it from being read as a format.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    debugf("%s", line);
}

} // namespace qelt::gl
