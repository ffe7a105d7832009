// The OpenGL renderer: targets, frame, transforms, fog, buffers, draw, read-back and off-screen
// rendering on EGL, over the device its pieces share (gl_device.h: the context lock, the state
// cache and the deletes on the holder's thread). Every operation that touches GL runs on the
// thread that holds the context; an operation called by another thread while the context is held
// elsewhere does nothing.
#pragma once

#include "core/matrix.h"
#include "plugins/gl/buffers_gl.h"
#include "plugins/gl/effect_pass.h"
#include "plugins/gl/gl_device.h"
#include "render/renderer.h"
#include "render/renderer_handle.h"

#include <epoxy/gl.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace qelt::platform
{
class cNativeWindows;
struct cGlSurface;
} // namespace qelt::platform

namespace qelt::gl
{

class cRendererGL;
struct cEffectSet;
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
    cGlDevice& device() { return device_; }
    const cGlCapabilities& caps() const { return device_.caps(); }
    cGlStateCache& state() { return device_.state(); }
    // True when the calling thread holds the context.
    bool holdsContext() { return device_.holdsContext(); }
    // The random stream read by the sketch effects' vertex programs.
    cVertexStorageGL* randomStream() { return randomStream_.get(); }
    // Called by a target handle of an extra target when it dies.
    void releaseTarget(int index);
    cTargetGL& targetRecord(int index) { return targets_[index]; }
    bool reconfigureTarget(int index, const cRendererParams& params);
    // Matrices of the frame (row-vector layout).
    const cMatrix4f& worldMatrix() const { return world_; }
    const cMatrix4f& viewMatrix() const { return view_; }
    const cMatrix4f& projectionMatrix() const { return projection_; }
    const cMatrix4f& modelViewMatrix() const { return modelView_; }
    // The fog vector of setFog (x, y = 1 and start / (end - start) + bias, or zeros).
    const float* fogVector() const { return fog_; }
    // The matrices and fog vector as the effects take them.
    cFrameTransformsGL frameTransforms() const;
    float worldDeterminant() const { return worldDeterminant_; }
    float viewDeterminant() const { return viewDeterminant_; }
    // The effect records of this renderer (effect_pass.h), for its draw and for measurements.
    cEffectSet* effectSet() { return effects_; }

  private:
    bool initialiseDevice(cRendererParams& params);
    void applyInitialState();
    void computeViewport(cTargetGL& target);
    bool makeFramebuffer(cFramebufferGL& frame, int width, int height);
    void destroyFramebuffer(cFramebufferGL& frame);
    void bindTarget(int index);
    void tearDown(int index);
    void writeInformationLog();
    void createSharedStreams();
    bool readFramebuffer(const cFramebufferGL& frame, uint8_t* destination, int pitch,
                         bool bottomUp);
    void bindArrays(cRendererVBHandleGL* vertices, int range, const cPassArrays& pass);

    cGlDevice device_;
    platform::cNativeWindows* windows_ = nullptr; // the engine's; not owned; null when none
    cTargetGL targets_[kMaxTargets];
    int previousTarget_ = -1;
    cEffectSet* effects_ = nullptr; // owned through destroyEffects

    // Off-screen rendering into a framebuffer object.
    cFramebufferGL offScreen_;
    bool offScreenAllowed_ = true;
    bool stereoAvailable_ = false;
    bool compression_ = false;
    int reduction_ = 0;

    bool reconfiguring_ = false;

    float backgroundFloats_[3] = {128 / 255.0f, 128 / 255.0f, 128 / 255.0f};
    bool fogEnabled_ = false;
    float fogColour_[4] = {0, 0, 0, 0};
    float fogStart_ = 0, fogEnd_ = 0;
    uint32_t attributeArrays_ = 0; // generic attribute arrays enabled for vertex programs
    cMatrix4f world_ = cMatrix4f::identity();
    cMatrix4f view_ = cMatrix4f::identity();
    cMatrix4f modelView_ = cMatrix4f::identity();
    cMatrix4f projection_ = cMatrix4f::identity();
    float worldDeterminant_ = 1, viewDeterminant_ = 1;
    bool environmentValid_ = false;

    cSharedStreamsGL sharedStreams_;
    std::unique_ptr<cVertexStorageGL> randomStream_;
    std::vector<uint8_t> readScratch_; // reused by read-backs
};

// The effect step of a draw (effect_pass.h) with this renderer's device and frame.
int beginEffect(cRendererGL& renderer, cEffectSet* effects, cRenderMaterial& material,
                const cRenderContext* context);
void beginPass(cRendererGL& renderer, cEffectSet* effects, int pass, cPassArrays& arrays);
void endEffect(cRendererGL& renderer, cEffectSet* effects);

} // namespace qelt::gl
