// The OpenGL renderer: device, targets, frame, transforms, fog, buffers, draw, read-back and
// off-screen rendering on EGL.
//
// Threads: the rendering context is current on at most one thread, the one that holds the
// renderer lock (lock/unlock, guarded by lockMutex_). Every operation that touches GL runs on the
// holder's thread; an operation called by another thread while the context is held elsewhere
// does nothing. Objects whose last reference drops on a thread without the context queue their
// GL names, deleted by the next holder.
#pragma once

#include "plugins/gl/effect_pass.h"
#include "plugins/gl/gl_capabilities.h"
#include "plugins/gl/state_cache.h"
#include "render/renderer.h"
#include "render/renderer_handle.h"

#include <epoxy/gl.h>

#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace qelt::platform
{
class cGlDisplay;
class cNativeWindows;
struct cGlSurface;
} // namespace qelt::platform

namespace qelt::gl
{

class cRendererGL;
struct cEffectSet;
struct cIndexStorageGL;
struct cVertexStorageGL;
class cRendererVBHandleGL;

// A render target handle: one record of the renderer.
class cRendererTargetHandleGL final : public cRendererTargetHandle
{
  public:
    cRendererTargetHandleGL(cRendererGL* renderer, int index);
    // A target other than 0 gives its record back when its handle dies.
    ~cRendererTargetHandleGL() override;
    void moveTo(int x, int y) override;
    bool reconfigure(const cRendererParams& params) override;
    cRendererParams params() const override;

    int index() const { return index_; }
    // The renderer is going: the handle no longer reaches it.
    void detach() { gl_ = nullptr; }

  private:
    cRendererGL* gl_; // not owned; null once the renderer is gone
    int index_;
};

// Where a target draws: a framebuffer object of the viewport's size, shown on the window surface
// (when there is one) at present.
struct cFramebufferGL
{
    GLuint framebuffer = 0;
    GLuint colour = 0;
    GLuint depthStencil = 0;
    int width = 0;
    int height = 0;
};

struct cTargetGL
{
    bool inUse = false;
    void* window = nullptr; // the engine's window handle
    int left = 0, right = 0, top = 0, bottom = 0;
    int viewportX = 0, viewportY = 0, viewportWidth = 1, viewportHeight = 1;
    platform::cGlSurface* surface = nullptr; // owned by the display; null when headless
    cFramebufferGL frame;
    bool windowed = true;
    bool hasStencil = true;
    cRendererTargetHandleGL* handle = nullptr; // counted for target 0 only
    cRendererParams params;
};

class cRendererGL final : public cRenderer
{
  public:
    explicit cRendererGL(cRendererCallback* callback);
    ~cRendererGL() override;

    // The steps of CreateRenderer: device on params' window, capabilities, information log,
    // shared streams, effects. False when the device cannot start.
    bool create(cRendererParams& params, cRendererTargetHandle** outTarget);

    bool lock() override;
    bool unlock() override;
    bool isEffectValid(int effect) override;
    bool canSelectEye() override { return stereoAvailable_; }
    int beginScene(cRendererTargetHandle* target) override;
    int present() override;
    void selectEye(int eye) override;
    int setBackgroundColour(uint8_t red, uint8_t green, uint8_t blue) override;
    int setFog(bool enabled, uint8_t red, uint8_t green, uint8_t blue, float start, float end,
               float bias) override;
    int createTarget(cRendererParams& params, cRendererTargetHandle** out) override;
    int targetCount() override;
    cRendererTargetHandle* target(int n) override;
    int setTransform(int kind, const float* matrix) override;
    void draw(const cRenderContext* context, cRendererVBHandle* vertices,
              cRendererIBHandle* indices, cRenderMaterial& material,
              const std::vector<cPrimitiveBatch>& batches) override;
    cRendererVBHandle* createVertexBuffer(uint32_t format, uint32_t sharedComponents,
                                          const std::vector<cVertexRange>& ranges,
                                          bool dynamic) override;
    cRendererIBHandle* createIndexBuffer(bool wide, bool shared,
                                         const std::vector<cVertexRange>& ranges,
                                         bool dynamic) override;
    bool readPixels(uint8_t* destination, int pitch, bool bottomUp) override;
    bool saveScreenshot(const char* path) override;
    void frameSize(int& width, int& height, int& pitch) override;
    void enableOffScreen(bool allowed) override { offScreenAllowed_ = allowed; }
    bool GetMaxOffScreenRendering(int& width, int& height) override;
    bool beginOffScreen(int& width, int& height, int& pitch, cProgress* progress) override;
    bool readOffScreen(uint8_t* destination, int pitch, bool bottomUp) override;
    bool endOffScreen() override;
    bool textureCompression() override { return compression_; }
    void setTextureCompression(bool on) override { compression_ = on; }
    int textureReduction() override { return reduction_; }
    void setTextureReduction(int level) override;
    void memoryReport(std::vector<std::string>& lines) override;
    void destroy() override { delete this; }

    // ---- for the plug-in's own pieces -----------------------------------------------------
    const cGlCapabilities& caps() const { return caps_; }
    cGlStateCache& state() { return state_; }
    // True when the calling thread holds the context.
    bool holdsContext();
    // Deletes the names on the next holder's thread (or now, when the caller holds the context).
    void deleteTexture(GLuint name);
    void deleteBuffer(GLuint name);
    // The shared streams, for buffers that ask for sharing; null while sharing is suspended.
    cVertexStorageGL* sharedVertexStorage(uint32_t component);
    cIndexStorageGL* sharedIndexStorage();
    // The random stream read by the sketch effects' vertex programs.
    cVertexStorageGL* randomStream() { return randomStream_.get(); }
    // Called by a target handle of an extra target when it dies.
    void releaseTarget(int index);
    cTargetGL& targetRecord(int index) { return targets_[index]; }
    bool reconfigureTarget(int index, const cRendererParams& params);
    // Matrices of the frame (row-vector layout, 16 floats).
    const float* worldMatrix() const { return world_; }
    const float* viewMatrix() const { return view_; }
    const float* projectionMatrix() const { return projection_; }
    const float* modelViewMatrix() const { return modelView_; }
    // The fog vector of setFog (x, y = 1 and start / (end - start) + bias, or zeros).
    const float* fogVector() const { return fog_; }
    float worldDeterminant() const { return worldDeterminant_; }
    float viewDeterminant() const { return viewDeterminant_; }
    // The effect records of this renderer (effect_pass.h), for its draw and for measurements.
    cEffectSet* effectSet() { return effects_; }
    // A line for the debug log.
    void debug(const char* format, ...) __attribute__((format(printf, 2, 3)));

  private:
    class cContextScope;

    bool initialiseDevice(cRendererParams& params);
    void applyInitialState();
    void computeViewport(cTargetGL& target);
    bool makeFramebuffer(cFramebufferGL& frame, int width, int height);
    void destroyFramebuffer(cFramebufferGL& frame);
    void bindTarget(int index);
    void tearDown(int index);
    void flushPendingDeletes();
    void writeInformationLog();
    void createSharedStreams();
    bool readFramebuffer(const cFramebufferGL& frame, uint8_t* destination, int pitch,
                         bool bottomUp);
    void bindArrays(cRendererVBHandleGL* vertices, int range, const cPassArrays& pass);

    platform::cGlDisplay* display_;         // owned
    platform::cNativeWindows* windows_ = nullptr; // the engine's; not owned; null when none
    cTargetGL targets_[kMaxTargets];
    int previousTarget_ = -1;
    cGlCapabilities caps_;
    cGlStateCache state_;
    cEffectSet* effects_ = nullptr; // owned through destroyEffects

    // Off-screen rendering into a framebuffer object.
    cFramebufferGL offScreen_;
    bool offScreenAllowed_ = true;
    bool stereoAvailable_ = false;
    bool compression_ = false;
    int reduction_ = 0;

    // The lock: which thread holds the context and how deep; guarded by lockMutex_.
    std::mutex lockMutex_;
    std::thread::id holder_;
    int lockCount_ = 0;
    // GL names whose owners died on a thread without the context; guarded by lockMutex_.
    enum class eNameKind
    {
        Texture,
        Buffer,
        Framebuffer,
        Renderbuffer,
    };
    std::vector<std::pair<eNameKind, GLuint>> pendingDeletes_;
    void deleteName(eNameKind kind, GLuint name);
    platform::cGlSurface* currentSurface_ = nullptr; // of the holder's thread
    bool reconfiguring_ = false;

    float backgroundFloats_[3] = {128 / 255.0f, 128 / 255.0f, 128 / 255.0f};
    bool fogEnabled_ = false;
    float fogColour_[4] = {0, 0, 0, 0};
    float fogStart_ = 0, fogEnd_ = 0;
    uint32_t attributeArrays_ = 0; // generic attribute arrays enabled for vertex programs
    float world_[16];
    float view_[16];
    float modelView_[16];
    float projection_[16];
    float worldDeterminant_ = 1, viewDeterminant_ = 1;
    bool environmentValid_ = false;

    std::unique_ptr<cVertexStorageGL> sharedVertex_[4]; // position, normal, colour, coordinates 0
    std::unique_ptr<cIndexStorageGL> sharedIndex_;
    std::unique_ptr<cVertexStorageGL> randomStream_;
    bool sharingSuspended_ = true;
    std::vector<uint8_t> readScratch_; // reused by read-backs
};

} // namespace qelt::gl
