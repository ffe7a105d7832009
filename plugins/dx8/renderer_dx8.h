// The second renderer, driver "dx8", on Vulkan: device, targets (each its own colour and depth
// image), the frame, transforms, fog, read-back and off-screen rendering.
//
// Threads: the view thread draws while the loader thread loads textures and makes buffers;
// lock and unlock have no effect, and every operation that touches the queue, the command pools
// or the lists of the renderer and its texture manager holds deviceLock_ (re-entrant). The frame
// is one command buffer, submitted and waited for at present and before every read-back;
// uploads have a command pool and buffer of their own. A thread of the renderer's own makes the
// likely pipelines ahead (pipeline_warmer_dx8.h); it touches only the pipeline cache, which
// guards itself, and never the queue.
#pragma once

#include "core/matrix.h"
#include "plugins/dx8/constant_ring_dx8.h"
#include "plugins/dx8/draw_state.h"
#include "plugins/dx8/effect_store_dx8.h"
#include "plugins/dx8/pipeline_warmer_dx8.h"
#include "plugins/dx8/pipelines_dx8.h"
#include "plugins/dx8/swapchain_dx8.h"
#include "plugins/dx8/vk_device.h"
#include "plugins/dx8/vk_resources.h"
#include "render/renderer.h"
#include "render/renderer_handle.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qelt::dx8
{

class CD3DApplication;
class cTextureEntryDX8;
class cRendererVBHandleDX8;

// A render target handle: one record of the renderer.
class cRendererTargetHandleDX8 final : public cRendererTargetHandle
{
  public:
    cRendererTargetHandleDX8(CD3DApplication* renderer, int index);
    // A target other than 0 gives its record back when its handle dies.
    ~cRendererTargetHandleDX8() override;
    void moveTo(int x, int y) override;
    bool reconfigure(const cRendererParams& params) override;
    cRendererParams params() const override;

    int index() const { return index_; }
    // The renderer is going: the handle no longer reaches it.
    void detach() { owner_ = nullptr; }

  private:
    CD3DApplication* owner_; // not owned; null once the renderer is gone
    int index_;
};

// What a target draws into.
struct cFrameImagesVK
{
    cImageVK colour; // B8G8R8A8, read back as it is
    cImageVK depth;  // 24 depth bits and 8 stencil bits
};

struct cTargetVK
{
    bool inUse = false;
    void* window = nullptr; // the engine's window handle
    cFrameImagesVK frame;
    std::unique_ptr<cSwapchainVK> swapchain; // null when headless or the window is virtual
    cRendererTargetHandleDX8* handle = nullptr; // counted for target 0 only
    cRendererParams params;
};

class CD3DApplication final : public cRenderer
{
  public:
    explicit CD3DApplication(cRendererCallback* callback);
    ~CD3DApplication() override;

    // The steps of CreateRenderer: the device, target 0 of params' size. False when the device
    // cannot start. QELT_VK_VALIDATION=1 in the environment turns the validation layers on.
    bool create(cRendererParams& params, cRendererTargetHandle** outTarget);

    bool lock() override { return true; }
    bool unlock() override { return true; }
    bool isEffectValid(int effect) override;
    bool canSelectEye() override { return false; }
    int beginScene(cRendererTargetHandle* target) override;
    int present() override;
    void selectEye(int) override {}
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
    void memoryReport(std::vector<std::string>&) override {}
    void destroy() override { delete this; }

    // ---- for the plug-in's own pieces and its tests ---------------------------------------
    cVulkanDevice& device() { return device_; }
    cTargetVK& targetRecord(int index) { return targets_[index]; }
    void releaseTarget(int index);
    bool reconfigureTarget(int index, const cRendererParams& params);
    // The fog vector of setFog (1, 1 / (end - start), start / (end - start) + bias), or zeros.
    const float* fogVector() const { return fog_; }
    // The projection as the device takes it: depth mapped to 0 .. w.
    const float* projectionMatrix() const { return projection_.m; }
    // Waits until the device has finished every command recorded so far.
    bool finishFrameWork();
    // True once the commands of that serial have run.
    bool hasCompleted(uint64_t serial) const { return serial <= completedSerial_; }
    // Destroys the buffer (or image) once the commands that may read it have run.
    void retireBuffer(cBufferVK& buffer);
    void retireImage(cImageVK& image);
    // Records commands into a command buffer of their own, runs them and waits; for uploads.
    bool submitOnce(const std::function<void(VkCommandBuffer)>& record);
    cPipelineCache& pipelines() { return pipelines_; }
    // Makes the likely pipelines while the scene loads (started by create, those with fog by
    // the first setFog that turns fog on).
    cPipelineWarmer& pipelineWarmer() { return warmer_; }
    const cConstantRing& constantRing() const { return constantRing_; }
    const cEffectStoreDX8& effects() const { return effects_; }
    // Held by every operation that touches the device's queue or the renderer's lists.
    std::recursive_mutex& deviceLock() { return deviceLock_; }
    // Takes the result of the next frame submission as a lost device, the way the tests walk
    // the reset path: the frame is dropped and the next beginScene resets.
    void loseDeviceAtNextSubmit() { loseAtNextSubmit_ = true; }
    // True from a lost device until the reset that follows it has succeeded.
    bool deviceLost() const { return deviceLost_; }

  private:
    bool makeFrameImages(cFrameImagesVK& frame, int width, int height);
    void destroyFrameImages(cFrameImagesVK& frame);
    void tearDown(int index);
    // The images drawn into now: the off-screen ones while active, else the current target's.
    cFrameImagesVK& drawnImages();
    // Starts recording and draws into the current images, clearing them when clear is set.
    bool beginRendering(bool clear);
    bool submitRecorded(VkSemaphore wait = VK_NULL_HANDLE, VkSemaphore signal = VK_NULL_HANDLE);
    // After a lost device: the engine drops its buffers ("Renderer.Invalidate"), every target's
    // images and swapchain are made again, and the engine builds its buffers again
    // ("Renderer.Restore"). False (the device stays lost, the next frame tries again) when the
    // images cannot be made.
    bool resetDevice();
    // A swapchain on the target's window when it has a real one; logs why not otherwise.
    void attachWindow(cTargetVK& target);
    void detachWindow(cTargetVK& target);
    // Copies the drawn frame into the window's next image and presents it (the frame's commands
    // are submitted here); false when the window could not show it this time.
    bool showInWindow(cTargetVK& target);
    bool beginRecording();
    void setFrameStates(const cFrameImagesVK& frame);
    bool makeDrawResources();
    // Reads the built-in effects and chooses their techniques ("Effect %s uses technique %s").
    void buildEffects();
    // The texture a pass draws with (its named one, else the material's base or first one).
    cTextureEntryDX8* passTexture(const cRenderMaterial& material, const std::string& named,
                                  const cRenderContext* context);
    // The command buffer's depth, cull and stencil states of a pass.
    void setPassStates(const cDrawState& state);
    // The product of world and view and of those and the projection, after a transform changes.
    void updateProducts();
    bool readImages(cFrameImagesVK& frame, uint8_t* destination, int pitch, bool bottomUp);
    void logDevice(const std::vector<std::string>& lines);
    // Logs each validation message as "DX8: validation: ..." (at present, read-back and the end).
    void reportValidation();
    // A debug line at present when the frame made pipelines (or waited for them), and how long
    // that took; the first frame's cost is read from it.
    void reportPipelinesMade();
    cPipelineCache::cCounters framePipelines_; // the counters when the frame began

    cVulkanDevice device_;
    std::recursive_mutex deviceLock_;
    VkCommandPool uploadPool_ = VK_NULL_HANDLE;
    cTargetVK targets_[kMaxTargets];
    cFrameImagesVK offScreen_;
    bool offScreenAllowed_ = true;
    bool compression_ = false;
    int reduction_ = 0;

    VkCommandBuffer commands_ = VK_NULL_HANDLE;
    VkFence fence_ = VK_NULL_HANDLE;
    bool recording_ = false; // commands_ is being recorded
    bool rendering_ = false; // inside a rendering of the drawn images
    bool frameOpen_ = false; // between beginScene and present
    bool deviceLost_ = false;      // frames are skipped until a reset succeeds
    bool loseAtNextSubmit_ = false; // see loseDeviceAtNextSubmit
    cBufferVK readBack_;     // reused by read-backs, grown when a frame is larger
    uint64_t recordingSerial_ = 0; // of the commands being recorded (or last recorded)
    uint64_t completedSerial_ = 0; // the last serial whose commands have run
    std::vector<cBufferVK> retired_; // destroyed after the next submission has run
    std::vector<cImageVK> retiredImages_;
    VkCommandBuffer uploadCommands_ = VK_NULL_HANDLE;
    VkFence uploadFence_ = VK_NULL_HANDLE;

    cPipelineCache pipelines_;
    cEffectStoreDX8 effects_;
    cPipelineWarmer warmer_; // reads pipelines_ and effects_: stopped before they go
    bool fogWarmed_ = false;  // the pipelines with fog have been asked of warmer_
    // The passes of the draw under way, kept to reuse their room.
    struct cPassDraw
    {
        cDrawState state;
        VkImageView texture = VK_NULL_HANDLE; // of the key's texture kind
        const cPassDX8* pass = nullptr;
    };
    std::vector<cPassDraw> passDraws_;
    // Binds the vertices a vertex program's stream elements read from a range of vb.
    void bindProgramStreams(cRendererVBHandleDX8& vb, int range, uint32_t effectFormat,
                            const std::vector<cStreamElement>& streams);
    VkPipeline boundPipeline_ = VK_NULL_HANDLE;
    cBufferVK zeroBuffer_;    // the stream of every component a buffer lacks, read with stride 0
    cBufferVK randomStream_;  // the sketch effects' four values per vertex (shader data)
    cConstantRing constantRing_; // the constant registers of vertex programs
    cImageVK whiteTexture_;   // bound where a draw has no texture
    cImageVK whiteCube_;      // and where stage 0 has no cube or volume texture
    cImageVK whiteVolume_;
    VkSampler sampler_ = VK_NULL_HANDLE;

    bool fogEnabled_ = false;
    float fogColour_[3] = {0, 0, 0};
    float fogStart_ = 0, fogEnd_ = 0;
    cMatrix4f world_ = cMatrix4f::identity();
    cMatrix4f view_ = cMatrix4f::identity();
    cMatrix4f projection_; // the engine's times the depth-range matrix
    cMatrix4f worldView_;
    cMatrix4f worldViewProjection_;
    bool mirrored_ = false; // det(world) x det(view) < 0: the faces culled turn over
};

} // namespace qelt::dx8
