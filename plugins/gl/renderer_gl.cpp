// The OpenGL renderer: device start on EGL, targets, the frame, transforms, fog, draw, read-back,
// screenshots and off-screen rendering.
#include "plugins/gl/renderer_gl.h"

#include "plugins/gl/effect/shader_tokens.h"
#include "plugins/gl/effect/vertex_shader.h"

#include "core/process_pointers.h"
#include "platform/gl/gl_display.h"
#include "platform/window/native_windows.h"
#include "plugins/gl/buffers_gl.h"
#include "plugins/gl/texture/palette_manager_gl.h"
#include "plugins/gl/texture/texture_manager_gl.h"
#include "render/load_image.h"
#include "render/palette_manager.h"
#include "render/random_stream.h"
#include "render/render_material.h"
#include "render/renderer_callback.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qelt::gl
{

namespace
{
float determinant(const float* m)
{
    // minor3 is the determinant of the 3x3 block made of rows r0..r2 and columns c0..c2 of the
    // row-major 4x4 m, expanded along that block's first row.
    auto minor3 = [&](int r0, int r1, int r2, int c0, int c1, int c2) {
        return m[r0 * 4 + c0] * (m[r1 * 4 + c1] * m[r2 * 4 + c2] - m[r1 * 4 + c2] * m[r2 * 4 + c1]) -
               m[r0 * 4 + c1] * (m[r1 * 4 + c0] * m[r2 * 4 + c2] - m[r1 * 4 + c2] * m[r2 * 4 + c0]) +
               m[r0 * 4 + c2] * (m[r1 * 4 + c0] * m[r2 * 4 + c1] - m[r1 * 4 + c1] * m[r2 * 4 + c0]);
    };
    // Cofactor expansion of the whole 4x4 along row 0, with alternating signs; the identity gives
    // 1, and a matrix with a zero row gives 0.
    return m[0] * minor3(1, 2, 3, 1, 2, 3) - m[1] * minor3(1, 2, 3, 0, 2, 3) +
           m[2] * minor3(1, 2, 3, 0, 1, 3) - m[3] * minor3(1, 2, 3, 0, 1, 2);
}

// The GL mode of a batch type and the vertices its count of primitives takes; false for a type
// that does not exist.
bool primitiveMode(int type, int count, GLenum& mode, int& vertices)
{
    // The vertex count follows from the type: a strip or fan of n triangles takes n + 2 vertices
    // (4 triangles take 6), a line strip of n segments takes n + 1, and lists take a fixed
    // multiple.
    switch (type)
    {
    case cPrimitiveBatch::PointList: mode = GL_POINTS; vertices = count; return true;
    case cPrimitiveBatch::LineList: mode = GL_LINES; vertices = 2 * count; return true;
    case cPrimitiveBatch::LineStrip: mode = GL_LINE_STRIP; vertices = count + 1; return true;
    case cPrimitiveBatch::TriangleList: mode = GL_TRIANGLES; vertices = 3 * count; return true;
    case cPrimitiveBatch::TriangleStrip: mode = GL_TRIANGLE_STRIP; vertices = count + 2; return true;
    case cPrimitiveBatch::TriangleFan: mode = GL_TRIANGLE_FAN; vertices = count + 2; return true;
    default: return false;
    }
}
} // namespace

// ---- target handle ----------------------------------------------------------------------------

cRendererTargetHandleGL::cRendererTargetHandleGL(cRendererGL* renderer, int index)
    : cRendererTargetHandle(renderer), gl_(renderer), index_(index)
{
}

cRendererTargetHandleGL::~cRendererTargetHandleGL()
{
    // Target 0 is not released here, because the renderer tears it down in its own destructor. A
    // handle whose gl_ is null does nothing.
    if (gl_ && index_ != 0)
        gl_->releaseTarget(index_);
}

void cRendererTargetHandleGL::moveTo(int x, int y)
{
    if (!gl_)
        return;
    cTargetGL& target = gl_->targetRecord(index_);
    // Only the origin moves: right and bottom shift by the same amount, so the size and the frame
    // buffer stay as they are. For example, left 10 and right 110 moved to x 50 give right 150.
    const int dx = x - target.left;
    const int dy = y - target.top;
    target.left = x;
    target.top = y;
    target.right += dx;
    target.bottom += dy;
    // The stored params follow the new edges, so params() reports the new position.
    target.params.left = target.left;
    target.params.top = target.top;
    target.params.right = target.right;
    target.params.bottom = target.bottom;
}

bool cRendererTargetHandleGL::reconfigure(const cRendererParams& params)
{
    // A handle with no renderer answers false.
    return gl_ && gl_->reconfigureTarget(index_, params);
}

cRendererParams cRendererTargetHandleGL::params() const
{
    // A handle with no renderer answers default params.
    return gl_ ? gl_->targetRecord(index_).params : cRendererParams{};
}

// ---- construction and device ------------------------------------------------------------------

cRendererGL::cRendererGL(cRendererCallback* callback)
    : cRenderer(DriverGl, callback), device_(*this)
{
    // Each outermost lock takes the current target's surface, or none while off-screen rendering
    // is on, so off-screen drawing never needs a window current.
    device_.setLockSurface(
        [this] { return offScreenActive ? nullptr : targets_[currentTarget].surface; });
    textureManager_ = std::make_unique<cTextureManagerGL>(device_);
    paletteManager_ = std::make_unique<cPaletteManagerGL>(device_);
}

bool cRendererGL::create(cRendererParams& params, cRendererTargetHandle** outTarget)
{
    logf("cRendererGL created\n");
    cTargetGL& first = targets_[0];
    first.window = params.window;
    first.left = params.left;
    first.right = params.right;
    first.top = params.top;
    first.bottom = params.bottom;
    first.params = params;
    // The renderer holds a reference of its own on the first handle, and releases it at the end of
    // the destructor.
    first.handle = new cRendererTargetHandleGL(this, 0);
    first.handle->addRef();

    // On success initialiseDevice leaves the context locked on this thread, so each failure below
    // unlocks before returning.
    if (!initialiseDevice(params))
        return false;

    // The capabilities can be read only now that a context is current, and the state cache is
    // sized from them before any state goes through it.
    device_.caps().read(device_.display().extensions());
    state().setUnits(caps().textureUnits, caps().multitexture);
    // A hard requirement: every target is a framebuffer object and every vertex store is a buffer
    // object.
    if (!caps().framebufferObject || !caps().vertexBufferObject)
    {
        logf("OpenGL %s lacks framebuffer or buffer objects, which this renderer needs\n",
             caps().version.c_str());
        unlock();
        return false;
    }
    if (caps().versionNumber < 1.1f)
        device_.debug("OpenGL 1.1 or higher required !\n");
    device_.debug("AvoidExtensions: %s\n", caps().avoidList.c_str());
    writeInformationLog();
    device_.debug("%d texture units available\n", caps().textureUnits);
    stereoAvailable_ = false; // EGL configurations here have no stereo
    device_.debug("stereo vision support = %s\n", stereoAvailable_ ? "Yes" : "No");

    // Streams, placeholder texture and effects are built after the capability check, because they
    // rely on the context and on caps().
    createSharedStreams();
    static_cast<cTextureManagerGL*>(textureManager_.get())->createPlaceholder();
    effects_ = createEffects(device_);

    // The frame buffer takes the viewport's size, which is smaller than the params' rectangle when
    // the window's client area is.
    computeViewport(first);
    if (!makeFramebuffer(first.frame, first.viewportWidth, first.viewportHeight))
    {
        logf("Can't create the frame buffer of %d x %d\n", first.viewportWidth,
             first.viewportHeight);
        unlock();
        return false;
    }
    // Binding and clearing once here means the window's first frame starts from known contents.
    bindTarget(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // The target keeps the record whole, with the stereo actually obtained.
    const uint8_t stereo = stereoAvailable_ ? params.stereo : 0;
    first.params = params;
    first.params.stereo = stereo;
    // The caller's record gets back the target's right and bottom edges.
    params.right = first.right;
    params.bottom = first.bottom;
    *outTarget = first.handle;
    // The creating thread lets go: the engine's threads lock the renderer when they draw.
    unlock();
    return true;
}

bool cRendererGL::initialiseDevice(cRendererParams& params)
{
    cTargetGL& target = targets_[0];
    // The native window service is looked up by name in the process pointer table; when it is
    // absent, the device opens headless.
    windows_ = static_cast<platform::cNativeWindows*>(
        processPointers()->get(platform::kNativeWindowsName));
    void* nativeDisplay = nullptr;
    uintptr_t nativeWindow = 0;
    if (windows_ && params.window)
    {
        nativeDisplay = windows_->display();
        nativeWindow = windows_->window(params.window);
    }
    // Without a native window no native display is passed either, so the device draws only into
    // framebuffer objects.
    if (!nativeWindow)
        nativeDisplay = nullptr; // no real window: draw into framebuffer objects only

    std::string error;
    if (!device_.display().open(nativeDisplay, nativeWindow, error))
    {
        logf("Can't Create A GL Rendering Context. (%s)\n", error.c_str());
        return false;
    }
    if (nativeWindow)
    {
        target.surface = device_.display().createWindowSurface(nativeWindow, error);
        if (!target.surface)
        {
            logf("Can't Create A GL Device Context. (%s)\n", error.c_str());
            return false;
        }
    }
    target.inUse = true;
    target.windowed = true; // display modes are the desktop's: full screen stays windowed
    target.hasStencil = true;
    device_.caps().hasStencil = true;
    // currentTarget must be 0 before lock, because the lock callback picks the surface of
    // targets_[currentTarget].
    currentTarget = 0;
    if (!lock())
    {
        logf("Can't Activate The GL Rendering Context.\n");
        return false;
    }
    previousTarget_ = 0;
    // The swap interval is set only when there is a window surface; headless has nothing to swap.
    if (target.surface)
        device_.display().setSwapInterval(0);
    applyInitialState();
    return true;
}

void cRendererGL::applyInitialState()
{
    // The clear alpha is always 1, whatever the background.
    glClearColor(backgroundFloats_[0], backgroundFloats_[1], backgroundFloats_[2], 1.0f);
    glClearDepth(1.0);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
    glEnable(GL_SCISSOR_TEST);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_DITHER);
    glCullFace(GL_FRONT);
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CW);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // Pictures and read-backs are addressed byte by byte with explicit pitches.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The cache is reset after these direct GL calls, so it holds no values from before them.
    state().reset();
}

void cRendererGL::writeInformationLog()
{
    logf("\nOpenGL info :");
    logf("\n\tVendor : %s", caps().vendor.c_str());
    logf("\n\tVersion : %s (%.1f)", caps().version.c_str(), caps().versionNumber);
    logf("\n\tRenderer : %s", caps().renderer.c_str());
    auto list = [this](const std::string& names) {
        // Splits on single blanks and skips empty pieces, so "A  B" logs A and then B. After the
        // last name, at = end + 1 passes the size and ends the loop.
        std::size_t at = 0;
        while (at < names.size())
        {
            // min turns npos into the size, so a last name with no blank after it is still logged.
            const std::size_t end = std::min(names.find(' ', at), names.size());
            if (end > at)
                logf("\n\t\t %s", names.substr(at, end - at).c_str());
            at = end + 1;
        }
    };
    logf("\n\tExtensions : ");
    list(caps().extensions);
    logf("\n\tWindows Extensions : ");
    list(caps().windowExtensions);
    logf("\n\nThese OpenGL extensions may be used :\n");
    logf("%s", caps().usableLines().c_str());
}

void cRendererGL::createSharedStreams()
{
    sharedStreams_.create();

    // Four values 0..1 per element for the sketch effects' vertex programs, the same sequence
    // in both renderers.
    randomStream_ = std::make_unique<cVertexStorageGL>();
    // Each element is 16 bytes, that is four floats, so the fill covers element count × 4 values.
    randomStream_->count = kRandomStreamElements;
    randomStream_->elementSize = 16;
    randomStream_->component = eVertexShaderData;
    auto* values =
        reinterpret_cast<float*>(randomStream_->lock(0, kRandomStreamElements - 1));
    fillRandomStream(values, std::size_t(kRandomStreamElements) * 4);
    randomStream_->unlock();
}

cRendererGL::~cRendererGL()
{
    // The lock fails when another thread holds the context. glFinish is then skipped, and the
    // device queues the GL deletes below instead of running them.
    const bool held = lock();
    if (held)
        glFinish();
    // Two passes, so the log lists every used effect first and then every unused one.
    for (int effect = 0; effect < kEffectCount; ++effect)
    {
        if (wasEffectUsed(effects_, effect))
            logf("Effect %d used\n", effect);
    }
    for (int effect = 0; effect < kEffectCount; ++effect)
    {
        if (!wasEffectUsed(effects_, effect))
            logf("Effect %d never used !\n", effect);
    }
    destroyEffects(device_, effects_);
    effects_ = nullptr;
    sharedStreams_.release(device_);
    if (randomStream_ && randomStream_->buffer)
        device_.deleteBuffer(randomStream_->buffer);
    randomStream_.reset();
    // The managers delete their GL textures through this renderer, so they go first.
    paletteManager_.reset();
    textureManager_.reset();
    if (offScreen_.framebuffer)
        destroyFramebuffer(offScreen_);
    logf("cRendererGL destroyed\n");
    // Targets go from the last slot down to 0, and each handle is detached before its target is
    // torn down.
    for (int i = kMaxTargets - 1; i >= 0; --i)
    {
        if (targets_[i].handle)
            targets_[i].handle->detach();
        tearDown(i);
    }
    // Only a thread that took the lock may run the deletes queued during teardown.
    if (held)
        device_.flushPendingDeletes();
    if (targets_[0].handle)
        targets_[0].handle->release();
    targets_[0].handle = nullptr;
    // close drops whatever is still queued and ends this thread's hold.
    device_.close();
}

// ---- the lock ---------------------------------------------------------------------------------

bool cRendererGL::lock()
{
    return device_.lock();
}

bool cRendererGL::unlock()
{
    return device_.unlock();
}

// ---- targets ----------------------------------------------------------------------------------

void cRendererGL::computeViewport(cTargetGL& target)
{
    int width = target.right - target.left;
    int height = target.bottom - target.top;
    int clientWidth = 0, clientHeight = 0;
    // The params' rectangle is clipped to the window's client size, and then kept to at least 1x1:
    // 800x600 in a 640x480 client gives 640x480, and an empty window gives 1x1.
    if (windows_ && target.window && windows_->clientSize(target.window, &clientWidth, &clientHeight))
    {
        if (clientWidth < width)
            width = clientWidth;
        if (clientHeight < height)
            height = clientHeight;
    }
    target.viewportX = 0;
    target.viewportY = 0;
    // A frame buffer needs at least one pixel each way.
    target.viewportWidth = width < 1 ? 1 : width;
    target.viewportHeight = height < 1 ? 1 : height;
}

bool cRendererGL::makeFramebuffer(cFramebufferGL& frame, int width, int height)
{
    // The record's earlier objects go first, so a failed rebuild leaves the record empty rather
    // than stale.
    destroyFramebuffer(frame);
    // Pending errors are drained, so the glGetError check below sees only errors from this
    // creation.
    while (glGetError() != GL_NO_ERROR)
    {
    }
    glGenFramebuffers(1, &frame.framebuffer);
    glGenRenderbuffers(1, &frame.colour);
    glGenRenderbuffers(1, &frame.depthStencil);
    glBindRenderbuffer(GL_RENDERBUFFER, frame.colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, frame.depthStencil);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // On success the new framebuffer stays bound; callers bind back the frame they draw to.
    glBindFramebuffer(GL_FRAMEBUFFER, frame.framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, frame.colour);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              frame.depthStencil);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE &&
                          glGetError() == GL_NO_ERROR;
    // The size is recorded before the check; on failure destroyFramebuffer resets the whole
    // record, size included.
    frame.width = width;
    frame.height = height;
    if (!complete)
    {
        destroyFramebuffer(frame);
        return false;
    }
    return true;
}

void cRendererGL::destroyFramebuffer(cFramebufferGL& frame)
{
    // Goes through the device, so the deletes are queued when the calling thread does not hold the
    // context; a record without a framebuffer deletes nothing.
    device_.deleteFramebuffer(frame.framebuffer, frame.colour, frame.depthStencil);
    frame = cFramebufferGL{};
}

// Makes a target the one drawn: its surface current (for present), its frame buffer bound,
// viewport and scissor set. The caller holds the context.
void cRendererGL::bindTarget(int index)
{
    cTargetGL& target = targets_[index];
    device_.useSurface(target.surface);
    glBindFramebuffer(GL_FRAMEBUFFER, target.frame.framebuffer);
    glViewport(target.viewportX, target.viewportY, target.viewportWidth, target.viewportHeight);
    glScissor(target.viewportX, target.viewportY, target.viewportWidth, target.viewportHeight);
}

void cRendererGL::tearDown(int index)
{
    cTargetGL& target = targets_[index];
    // A free slot has nothing to tear down, so a second call is harmless.
    if (!target.inUse)
        return;
    target.inUse = false;
    device_.debug("Tearing down hDC/hRC\n");
    destroyFramebuffer(target.frame);
    device_.destroySurface(target.surface);
    // Target 0 keeps its handle, whose last reference the destructor releases.
    if (index != 0)
        target.handle = nullptr;
    // currentTarget falls back to 0 and previousTarget_ to -1, so neither names a slot that was
    // torn down.
    if (currentTarget == index)
        currentTarget = 0;
    if (previousTarget_ == index)
        previousTarget_ = -1;
}

void cRendererGL::releaseTarget(int index)
{
    // Teardown runs even when the scope could not take the context; the device then queues the GL
    // deletes.
    cGlContextScope scope(device_);
    tearDown(index);
}

int cRendererGL::createTarget(cRendererParams& params, cRendererTargetHandle** out)
{
    // Returns 0 on success and 1 on any failure, including another thread holding the context.
    cGlContextScope scope(device_);
    if (!scope)
        return 1;
    int index = -1;
    // The first free slot is used; when all kMaxTargets slots are in use the call fails.
    for (int i = 0; i < kMaxTargets && index < 0; ++i)
    {
        if (!targets_[i].inUse)
            index = i;
    }
    if (index < 0)
        return 1;
    cTargetGL& target = targets_[index];
    // The slot goes back to defaults, so nothing is left from a target torn down earlier.
    target = cTargetGL{};
    target.window = params.window;
    target.left = params.left;
    target.right = params.right;
    target.top = params.top;
    target.bottom = params.bottom;
    target.params = params;
    // Stereo is always off for extra targets.
    target.params.stereo = 0;
    // Every target shows on its own window, through its own surface of the one context.
    if (!device_.display().headless() && windows_ && params.window)
    {
        if (const uintptr_t native = windows_->window(params.window))
        {
            std::string error;
            target.surface = device_.display().createWindowSurface(native, error);
            if (!target.surface)
            {
                logf("createTarget: %s\n", error.c_str());
                return 1;
            }
        }
    }
    computeViewport(target);
    // When the frame buffer fails, the surface just made is dropped too, and the slot stays free.
    if (!makeFramebuffer(target.frame, target.viewportWidth, target.viewportHeight))
    {
        device_.destroySurface(target.surface);
        return 1;
    }
    target.inUse = true;
    target.handle = new cRendererTargetHandleGL(this, index);
    // makeFramebuffer left the new frame bound, so the target being drawn is bound back.
    bindTarget(currentTarget);
    if (out)
        *out = target.handle;
    return 0;
}

int cRendererGL::targetCount()
{
    int count = 0;
    for (const cTargetGL& target : targets_)
        count += target.inUse ? 1 : 0;
    return count;
}

cRendererTargetHandle* cRendererGL::target(int n)
{
    for (cTargetGL& target : targets_)
    {
        // n counts only slots in use: with slots 0 and 2 in use, n = 1 returns slot 2's handle.
        if (target.inUse && n-- == 0)
            return target.handle;
    }
    return nullptr;
}

bool cRendererGL::reconfigureTarget(int index, const cRendererParams& params)
{
    // reconfiguring_ refuses a call made while another reconfiguration is still under way.
    if (reconfiguring_ || index < 0 || index >= kMaxTargets || !targets_[index].inUse)
        return false;
    cGlContextScope scope(device_);
    if (!scope)
        return false;
    reconfiguring_ = true;
    cTargetGL& target = targets_[index];
    // Stereo comes from the target as it was, never from the new params.
    const uint8_t stereo = target.params.stereo;
    if (params.window != target.window && !device_.display().headless() && windows_)
    {
        // A new window needs a surface of its own.
        device_.destroySurface(target.surface);
        // When the new window has no native window, the surface stays null, since destroySurface
        // has already cleared it.
        if (const uintptr_t native = params.window ? windows_->window(params.window) : 0)
        {
            std::string error;
            target.surface = device_.display().createWindowSurface(native, error);
        }
    }
    target.params = params;
    target.params.stereo = stereo;
    target.window = params.window;
    target.left = params.left;
    target.right = params.right;
    target.top = params.top;
    target.bottom = params.bottom;
    // Full screen would change the display mode, which the desktop keeps: the target stays a
    // window of the asked size.
    target.windowed = true;
    computeViewport(target);
    bool made = true;
    // The frame buffer is rebuilt only when the size changes; a move or a change of window keeps
    // it.
    if (target.frame.width != target.viewportWidth || target.frame.height != target.viewportHeight)
        made = makeFramebuffer(target.frame, target.viewportWidth, target.viewportHeight);
    // While off-screen rendering is on, its frame stays bound.
    if (!offScreenActive)
        bindTarget(currentTarget);
    reconfiguring_ = false;
    return made;
}

// ---- the frame --------------------------------------------------------------------------------

int cRendererGL::beginScene(cRendererTargetHandle* handle)
{
    cGlContextScope scope(device_);
    if (!scope)
        return 1;
    // The clear writes depth only while depth writes are on.
    cPassState clearing;
    clearing.flag(cPassState::kDepthWrite, true);
    state().applyPassState(clearing);
    if (!offScreenActive)
    {
        auto* target = static_cast<cRendererTargetHandleGL*>(handle);
        // A null handle, or one whose slot is out of range or free, falls back to the current
        // target.
        int index = target ? target->index() : currentTarget;
        if (index < 0 || index >= kMaxTargets || !targets_[index].inUse)
            index = currentTarget;
        currentTarget = index;
        previousTarget_ = index;
        bindTarget(index);
    }
    else
    {
        // Off-screen rendering draws into offScreen_ with a viewport and scissor covering all of
        // it.
        glBindFramebuffer(GL_FRAMEBUFFER, offScreen_.framebuffer);
        glViewport(0, 0, offScreen_.width, offScreen_.height);
        glScissor(0, 0, offScreen_.width, offScreen_.height);
    }
    glClearColor(backgroundFloats_[0], backgroundFloats_[1], backgroundFloats_[2], 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Fog parameters are set only while fog is on; the capability goes through the cache either
    // way.
    if (fogEnabled_)
    {
        glFogi(GL_FOG_MODE, GL_LINEAR);
        glFogfv(GL_FOG_COLOR, fogColour_);
        glFogf(GL_FOG_START, fogStart_);
        glFogf(GL_FOG_END, fogEnd_);
        glHint(GL_FOG_HINT, GL_DONT_CARE);
    }
    state().capability(GL_FOG, fogEnabled_);
    return 0;
}

int cRendererGL::present()
{
    cGlContextScope scope(device_);
    if (!scope)
        return 1;
    if (offScreenActive)
    {
        glFlush();
        return 0;
    }
    cTargetGL& target = targets_[currentTarget];
    // Without a window surface, as when headless, the frame just stays in its frame buffer.
    if (!target.surface)
    {
        glFlush();
        return 0;
    }
    device_.useSurface(target.surface);
    int surfaceWidth = target.frame.width, surfaceHeight = target.frame.height;
    device_.display().surfaceSize(target.surface, surfaceWidth, surfaceHeight);
    // The frame goes to the top-left corner of the window.
    const int top = surfaceHeight - target.frame.height;
    // The scissor test applies to blits, so it is off for the copy and on again afterwards.
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.frame.framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, target.frame.width, target.frame.height, 0, top,
                      target.frame.width, top + target.frame.height, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    device_.display().swapBuffers(target.surface);
    glEnable(GL_SCISSOR_TEST);
    // Binding GL_FRAMEBUFFER sets both the read and the draw binding back to the target's frame.
    glBindFramebuffer(GL_FRAMEBUFFER, target.frame.framebuffer);
    return 0;
}

void cRendererGL::selectEye(int eye)
{
    // No configuration here has stereo buffers.
    if (!stereoAvailable_)
        return;
}

int cRendererGL::setBackgroundColour(uint8_t red, uint8_t green, uint8_t blue)
{
    background_[0] = red;
    background_[1] = green;
    background_[2] = blue;
    backgroundFloats_[0] = red / 255.0f;
    backgroundFloats_[1] = green / 255.0f;
    backgroundFloats_[2] = blue / 255.0f;
    // Without the context only the stored values change; beginScene sets the clear colour from
    // them anyway.
    if (holdsContext())
        glClearColor(backgroundFloats_[0], backgroundFloats_[1], backgroundFloats_[2], 1.0f);
    return 0;
}

int cRendererGL::setFog(bool enabled, uint8_t red, uint8_t green, uint8_t blue, float start,
                        float end, float bias)
{
    fogEnabled_ = enabled;
    fogColour_[0] = red / 255.0f;
    fogColour_[1] = green / 255.0f;
    fogColour_[2] = blue / 255.0f;
    // The fog colour's alpha is always 0.
    fogColour_[3] = 0.0f;
    fogStart_ = start;
    fogEnd_ = end;
    // For start 10, end 110 and bias 0, fog_ becomes 1, 0.01 and 0.1. When fog is off, or start
    // equals end, all three are 0, which avoids dividing by zero.
    if (enabled && end != start)
    {
        fog_[0] = 1.0f;
        fog_[1] = 1.0f / (end - start);
        fog_[2] = start / (end - start) + bias;
    }
    else
    {
        fog_[0] = fog_[1] = fog_[2] = 0.0f;
    }
    return 0;
}

int cRendererGL::setTransform(int kind, const float* matrix)
{
    // A null matrix returns 1 and changes nothing; an unknown kind does the same below.
    if (!matrix)
        return 1;
    // The scope is not required: the matrices are always stored, and the GL matrices are loaded
    // only when the context is held.
    cGlContextScope scope(device_);
    switch (kind)
    {
    case TransformWorld:
        std::memcpy(world_.m, matrix, sizeof world_.m);
        worldDeterminant_ = determinant(world_.m);
        break;
    case TransformView:
        std::memcpy(view_.m, matrix, sizeof view_.m);
        viewDeterminant_ = determinant(view_.m);
        // A new view clears environmentValid_.
        environmentValid_ = false;
        break;
    case TransformProjection:
        std::memcpy(projection_.m, matrix, sizeof projection_.m);
        if (scope)
        {
            glMatrixMode(GL_PROJECTION);
            glLoadMatrixf(projection_.m);
            glMatrixMode(GL_MODELVIEW);
        }
        // A projection change returns here, so the model-view is not recomputed.
        return 0;
    default:
        return 1;
    }
    // In the row-vector layout, world times view applies the world transform first.
    modelView_ = world_ * view_;
    if (scope)
    {
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(modelView_.m);
    }
    return 0;
}

cFrameTransformsGL cRendererGL::frameTransforms() const
{
    // Pointers to the renderer's own members, so they stay valid while the renderer lives and show
    // later setTransform and setFog calls.
    return {&world_, &view_, &projection_, fog_};
}

int beginEffect(cRendererGL& renderer, cEffectSet* effects, cRenderMaterial& material,
                const cRenderContext* context)
{
    // These wrappers take the renderer and forward to the device overloads, with the frame's
    // transforms added to beginEffect.
    return beginEffect(renderer.device(), renderer.frameTransforms(), effects, material, context);
}

void beginPass(cRendererGL& renderer, cEffectSet* effects, int pass, cPassArrays& arrays)
{
    beginPass(renderer.device(), effects, pass, arrays);
}

void endEffect(cRendererGL& renderer, cEffectSet* effects)
{
    endEffect(renderer.device(), effects);
}

bool cRendererGL::isEffectValid(int effect)
{
    return gl::isEffectValid(effects_, effect);
}

// ---- buffers and draw -------------------------------------------------------------------------

cRendererVBHandle* cRendererGL::createVertexBuffer(uint32_t format, uint32_t sharedComponents,
                                                   const std::vector<cVertexRange>& ranges,
                                                   bool dynamic)
{
    return new cRendererVBHandleGL(device_, sharedStreams_, format, sharedComponents, ranges, dynamic);
}

cRendererIBHandle* cRendererGL::createIndexBuffer(bool wide, bool shared,
                                                  const std::vector<cVertexRange>& ranges,
                                                  bool dynamic)
{
    return new cRendererIBHandleGL(device_, sharedStreams_, wide, shared, ranges, dynamic);
}

void cRendererGL::bindArrays(cRendererVBHandleGL* vertices, int range, const cPassArrays& pass)
{
    // Storage that is missing, or whose copy is empty, counts as absent; any other storage is
    // uploaded before its pointer is set.
    auto bind = [&](uint32_t component) -> cVertexStorageGL* {
        cVertexStorageGL* storage = vertices->storage(component, range);
        if (!storage || storage->copy.empty())
            return nullptr;
        storage->upload(device_);
        return storage;
    };
    // Covers only units within both the device's texture units and the pass's kUnits.
    for (int unit = 0; unit < caps().textureUnits && unit < cPassArrays::kUnits; ++unit)
    {
        const int set = pass.texCoordSet[unit];
        cVertexStorageGL* coordinates =
            set == 0 ? bind(eVertexTex0) : set == 1 ? bind(eVertexTex1) : nullptr;
        if (coordinates)
        {
            state().clientActiveUnit(unit);
            glTexCoordPointer(2, GL_FLOAT, 0, nullptr);
        }
        // A unit with no coordinates has its array switched off through the cache.
        state().texCoordArray(unit, coordinates != nullptr);
    }
    // A vertex program reads generic attributes: component number `element` of the effect's
    // format feeds register `reg` as its stream declaration says.
    uint32_t attributes = 0;
    if (pass.program && caps().arbVertexProgram)
        for (const cStreamElement& stream : pass.program->streams())
        {
            uint32_t component = 0;
            int n = 0;
            // Picks the element-th set bit of the format, counting from the lowest: format 0b1011
            // and element 2 give flag 0b1000.
            for (uint32_t flag = 1; flag != 0 && component == 0; flag <<= 1)
                if ((pass.format & flag) != 0 && n++ == stream.element)
                    component = flag;
            cVertexStorageGL* storage = component ? bind(component) : nullptr;
            // Only registers 0 to 15 are fed; out-of-range registers and components without data
            // are skipped.
            if (!storage || stream.reg < 0 || stream.reg > 15)
                continue;
            const bool colour = stream.type == kStreamColour;
            const GLenum type = colour || stream.type == kStreamUbyte ? GL_UNSIGNED_BYTE
                                : stream.type == kStreamShort       ? GL_SHORT
                                                                    : GL_FLOAT;
            // Colours are uploaded as red, green, blue, alpha bytes (buffers_gl.cpp).
            glVertexAttribPointerARB(GLuint(stream.reg), colour ? 4 : stream.count, type,
                                     colour ? GL_TRUE : GL_FALSE, 0, nullptr);
            attributes |= 1u << stream.reg;
        }
    for (int reg = 0; reg < 16; ++reg)
    {
        const uint32_t bit = 1u << reg;
        // A register gets an enable or disable call only when its state differs from the last
        // call's, as recorded in attributeArrays_.
        if ((attributes & bit) != (attributeArrays_ & bit))
        {
            if (attributes & bit)
                glEnableVertexAttribArrayARB(GLuint(reg));
            else
                glDisableVertexAttribArrayARB(GLuint(reg));
        }
    }
    attributeArrays_ = attributes;
    if (bind(eVertexColour))
    {
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, nullptr);
        state().clientArray(GL_COLOR_ARRAY, true);
    }
    else
    {
        state().clientArray(GL_COLOR_ARRAY, false);
        // Without a colour array, the pass's constant colour is used.
        glColor4fv(pass.colour);
    }
    if (bind(eVertexNormal))
    {
        glNormalPointer(GL_FLOAT, 0, nullptr);
        state().clientArray(GL_NORMAL_ARRAY, true);
    }
    else
    {
        state().clientArray(GL_NORMAL_ARRAY, false);
    }
    if (bind(eVertexPosition))
    {
        glVertexPointer(3, GL_FLOAT, 0, nullptr);
        state().clientArray(GL_VERTEX_ARRAY, true);
    }
    else
    {
        state().clientArray(GL_VERTEX_ARRAY, false);
    }
}

void cRendererGL::draw(const cRenderContext* context, cRendererVBHandle* vertices,
                       cRendererIBHandle* indices, cRenderMaterial& material,
                       const std::vector<cPrimitiveBatch>& batches)
{
    auto* vb = static_cast<cRendererVBHandleGL*>(vertices);
    auto* ib = static_cast<cRendererIBHandleGL*>(indices);
    if (!vb || batches.empty())
        return;
    cGlContextScope scope(device_);
    if (!scope)
        return;
    // With no passes nothing is drawn, and endEffect is not called.
    const int passes = beginEffect(*this, effects_, material, context);
    if (passes <= 0)
        return;
    cIndexStorageGL* indexStorage = ib ? ib->storage(0) : nullptr;
    for (const cPrimitiveBatch& batch : batches)
    {
        GLenum mode;
        int count = 0;
        // Batches with a non-positive count, a bad range or type, or a negative start are skipped.
        if (batch.count <= 0 || batch.range < 0 || batch.range >= vb->rangeCount() ||
            !primitiveMode(batch.type, batch.count, mode, count) || batch.start < 0)
            continue;
        const cVertexStorageGL* positions = vb->storage(eVertexPosition, batch.range);
        if (!positions || positions->copy.empty())
            continue;
        // A batch that reaches past its storage is not drawn: GL would read beyond it.
        if (ib)
        {
            // The sum is taken in 64 bits so a large start cannot overflow. Start 30 with a
            // triangle list of 4 takes 12 indices, so it needs at least 42.
            if (!indexStorage || indexStorage->copy.empty() ||
                int64_t(batch.start) + count > indexStorage->count)
                continue;
        }
        else if (int64_t(batch.start) + count > positions->count)
        {
            continue;
        }
        for (int pass = 0; pass < passes; ++pass)
        {
            // Each pass gets fresh arrays with every unit set to none, so a pass sets only what it
            // uses.
            cPassArrays arrays;
            for (int& set : arrays.texCoordSet)
                set = -1;
            beginPass(*this, effects_, pass, arrays);
            // The palette is applied after the pass states and before the arrays are bound.
            if (material.palette)
                material.palette->apply();
            bindArrays(vb, batch.range, arrays);
            if (ib)
            {
                indexStorage->upload(device_);
                const GLenum type = indexStorage->elementSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
                // The offset is in bytes: start 30 with 16-bit indices gives 60.
                glDrawElements(mode, count, type,
                               reinterpret_cast<const void*>(std::size_t(batch.start) *
                                                             std::size_t(indexStorage->elementSize)));
            }
            else
            {
                glDrawArrays(mode, batch.start, count);
            }
            // The counters grow per pass, so a two-pass effect counts each batch twice.
            primitives_ += batch.count;
            ++drawCalls_;
        }
    }
    endEffect(*this, effects_);
}

// ---- read-back --------------------------------------------------------------------------------

bool cRendererGL::readFramebuffer(const cFramebufferGL& frame, uint8_t* destination, int pitch,
                                  bool bottomUp)
{
    const int width = frame.width;
    const int height = frame.height;
    // The pitch must fit four bytes per pixel: width 640 needs at least 2560.
    if (!destination || !frame.framebuffer || pitch < width * 4)
        return false;
    const std::size_t row = std::size_t(width) * 4;
    // The scratch buffer only ever grows.
    if (readScratch_.size() < row * std::size_t(height))
        readScratch_.resize(row * std::size_t(height));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, frame.framebuffer);
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, readScratch_.data());
    // GL reads the bottom row first.
    for (int y = 0; y < height; ++y)
    {
        // With bottomUp false, the destination's first row is GL's last row, which is the top of
        // the image.
        const int source = bottomUp ? y : height - 1 - y;
        std::memcpy(destination + std::size_t(y) * std::size_t(pitch),
                    readScratch_.data() + std::size_t(source) * row, row);
    }
    // The frame being drawn, off-screen or target, is bound again for both reading and drawing.
    const cFramebufferGL& drawn = offScreenActive ? offScreen_ : targets_[currentTarget].frame;
    glBindFramebuffer(GL_FRAMEBUFFER, drawn.framebuffer);
    return true;
}

bool cRendererGL::readPixels(uint8_t* destination, int pitch, bool bottomUp)
{
    cGlContextScope scope(device_);
    if (!scope)
        return false;
    // Reads the current target's frame even while off-screen rendering is on.
    return readFramebuffer(targets_[currentTarget].frame, destination, pitch, bottomUp);
}

bool cRendererGL::saveScreenshot(const char* path)
{
    if (!path)
        return false;
    cGlContextScope scope(device_);
    if (!scope)
        return false;
    const cFramebufferGL& frame = targets_[currentTarget].frame;
    std::vector<uint8_t> pixels(std::size_t(frame.width) * std::size_t(frame.height) * 4);
    // Rows are read bottom first, with a pitch of exactly four bytes per pixel.
    if (!readFramebuffer(frame, pixels.data(), frame.width * 4, true))
        return false;
    return LoadBMP::save(path, pixels.data(), frame.width, frame.height, true, false);
}

void cRendererGL::frameSize(int& width, int& height, int& pitch)
{
    const cTargetGL& target = targets_[currentTarget];
    width = target.viewportWidth;
    height = target.viewportHeight;
    // The size is the viewport's, at four bytes per pixel.
    pitch = 4 * width;
}

// ---- off-screen -------------------------------------------------------------------------------

bool cRendererGL::GetMaxOffScreenRendering(int& width, int& height)
{
    width = 0;
    height = 0;
    if (!offScreenAllowed_ || !caps().framebufferObject)
        return false;
    cGlContextScope scope(device_);
    if (!scope)
        return false;
    GLint dims[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
    // Starts at the smallest of the renderbuffer limit, the viewport limit and 4096, then halves
    // until a frame buffer can be made: if 4096 fails and 2048 works, the answer is 2048.
    int w = std::min({caps().maxRenderbufferSize, int(dims[0]), 4096});
    int h = std::min({caps().maxRenderbufferSize, int(dims[1]), 4096});
    while (true)
    {
        // Once either side drops below 3 the search gives up and returns false.
        if (w < 3 || h < 3)
            return false;
        cFramebufferGL trial;
        if (makeFramebuffer(trial, w, h))
        {
            destroyFramebuffer(trial);
            break;
        }
        device_.debug("GetMaxOffScreenRendering: Insufficient resources exist for %dx%d\n", w, h);
        w /= 2;
        h /= 2;
    }
    // The trial frame was bound and then deleted, so the frame being drawn is bound again.
    const cFramebufferGL& drawn = offScreenActive ? offScreen_ : targets_[currentTarget].frame;
    glBindFramebuffer(GL_FRAMEBUFFER, drawn.framebuffer);
    width = w;
    height = h;
    return true;
}

bool cRendererGL::beginOffScreen(int& width, int& height, int& pitch, cProgress* progress)
{
    if (!offScreenAllowed_ || !caps().framebufferObject || width < 1 || height < 1)
        return false;
    cGlContextScope scope(device_);
    if (!scope)
        return false;
    // Each side is clamped to the renderbuffer limit; the sizes used are written back, with a
    // pitch of four bytes per pixel.
    const int w = std::min(width, caps().maxRenderbufferSize);
    const int h = std::min(height, caps().maxRenderbufferSize);
    device_.debug("using pbuffer : \n");
    // makeFramebuffer first releases any earlier off-screen frame.
    if (!makeFramebuffer(offScreen_, w, h))
    {
        device_.debug("pbuffer creation error:  wglCreatePbufferARB() failed\n");
        device_.debug("\tInsufficient resources exist.\n");
        // On failure the current target is bound again and off-screen rendering stays off.
        bindTarget(currentTarget);
        return false;
    }
    width = w;
    height = h;
    pitch = 4 * w;
    // From now on the lock callback gives no surface, and beginScene draws into offScreen_.
    offScreenActive = true;
    glViewport(0, 0, w, h);
    glScissor(0, 0, w, h);
    return true;
}

bool cRendererGL::readOffScreen(uint8_t* destination, int pitch, bool bottomUp)
{
    // Without an active off-screen buffer there is nothing to read.
    if (!offScreenActive || !offScreen_.framebuffer)
        return false;
    cGlContextScope scope(device_);
    if (!scope)
        return false;
    return readFramebuffer(offScreen_, destination, pitch, bottomUp);
}

bool cRendererGL::endOffScreen()
{
    // Without an off-screen frame there is nothing to end.
    if (!offScreen_.framebuffer)
        return false;
    cGlContextScope scope(device_);
    if (!scope)
        return false;
    destroyFramebuffer(offScreen_);
    offScreenActive = false;
    // The current target's frame is drawn to again.
    bindTarget(currentTarget);
    return true;
}

void cRendererGL::setTextureReduction(int level)
{
    // The level is clamped to 0..15: -3 gives 0 and 20 gives 15.
    reduction_ = level < 0 ? 0 : level > 15 ? 15 : level;
}

void cRendererGL::memoryReport(std::vector<std::string>& lines)
{
    // Vertex data lives in buffer objects, not in an AGP pool of our own: nothing to report.
}

} // namespace qelt::gl
