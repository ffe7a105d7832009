// The Vulkan renderer: device start, targets, the frame, transforms, fog, read-back, screenshots
// and off-screen rendering.
#include "plugins/dx8/renderer_dx8.h"

#include "plugins/dx8/buffers_dx8.h"
#include "plugins/dx8/draw_state.h"
#include "plugins/dx8/pass_key.h"
#include "plugins/dx8/pass_state.h"
#include "plugins/dx8/program_streams.h"
#include "plugins/dx8/texture_manager_dx8.h"
#include "plugins/dx8/vertex_constants.h"

#include "core/log_manager.h"
#include "core/process_pointers.h"
#include "platform/vulkan/vulkan_surface.h"
#include "platform/window/native_windows.h"
#include "render/load_image.h"
#include "render/random_stream.h"
#include "render/render_context.h"
#include "render/render_material.h"
#include "render/renderer_callback.h"
#include "render/renderer_none.h"
#include "render/effect_table.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace qelt::dx8
{

namespace
{
// The engine's projection maps view depth to -w .. w; the device wants 0 .. w.
const cMatrix4f kDepthRange{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0.5f, 1}};

// The largest side a target or an off-screen buffer may have, whatever the device allows.
constexpr int kLargestSide = 16384;

// The sign of a transform's handedness: the determinant of its upper-left 3 x 3 part (the
// translation row and the projective column do not turn faces over).
float handedness(const cMatrix4f& m)
{
    // This is cofactor expansion along row 0. A pure rotation gives +1, and a scale of -1 on x
    // alone gives -1, which marks a part that turns faces over.
    return m(0, 0) * (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) -
           m(0, 1) * (m(1, 0) * m(2, 2) - m(1, 2) * m(2, 0)) +
           m(0, 2) * (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0));
}

// The device topology of a batch type and the vertices (or indices) its count of primitives
// takes; false for a type that does not exist.
bool primitiveTopology(int type, int count, VkPrimitiveTopology& topology, int64_t& vertices)
{
    // Counts are widened to 64 bits before they are multiplied, so a large primitive count cannot
    // overflow int. For example, a TriangleStrip of 5 triangles takes 5 + 2 = 7 vertices, and a
    // LineList of 5 takes 10.
    switch (type)
    {
    case cPrimitiveBatch::PointList:
        topology = VK_PRIMITIVE_TOPOLOGY_POINT_LIST, vertices = count;
        return true;
    case cPrimitiveBatch::LineList:
        topology = VK_PRIMITIVE_TOPOLOGY_LINE_LIST, vertices = 2 * int64_t(count);
        return true;
    case cPrimitiveBatch::LineStrip:
        topology = VK_PRIMITIVE_TOPOLOGY_LINE_STRIP, vertices = int64_t(count) + 1;
        return true;
    case cPrimitiveBatch::TriangleList:
        topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, vertices = 3 * int64_t(count);
        return true;
    case cPrimitiveBatch::TriangleStrip:
        topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP, vertices = int64_t(count) + 2;
        return true;
    case cPrimitiveBatch::TriangleFan:
        topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN, vertices = int64_t(count) + 2;
        return true;
    default: return false;
    }
}

// The largest of count indices from first on.
uint32_t largestIndexIn(const cStreamVK& stream, int64_t first, int64_t count)
{
    // Each index is read from the mapped buffer as 32 or 16 bits, depending on elementSize. A
    // count of 0 returns 0. draw() calls this only after checking that first + count lies within
    // the stream.
    uint32_t largest = 0;
    for (int64_t i = first; i < first + count; ++i)
    {
        const uint32_t index = stream.elementSize == 4
                                   ? static_cast<const uint32_t*>(stream.buffer.mapped)[i]
                                   : static_cast<const uint16_t*>(stream.buffer.mapped)[i];
        largest = std::max(largest, index);
    }
    return largest;
}
// Pipelines are made ahead of their draws where making them costs: a device that runs on the
// processor compiles its shaders when a frame first runs them, not when a pipeline is made, so
// there the warmer would gain nothing and take the cores the scene's loading wants.
// QELT_VK_PIPELINES_AHEAD ("1" or "0") decides instead.
bool pipelinesAheadWanted(const cVulkanDevice& device)
{
    // Any value other than exactly "1", such as "0" or "true", turns making ahead off. When the
    // variable is unset, the device type decides.
    if (const char* asked = std::getenv("QELT_VK_PIPELINES_AHEAD"))
        return std::string(asked) == "1";
    return device.properties().deviceType != VK_PHYSICAL_DEVICE_TYPE_CPU;
}

} // namespace

// ---- target handles ---------------------------------------------------------------------------

cRendererTargetHandleDX8::cRendererTargetHandleDX8(CD3DApplication* renderer, int index)
    : cRendererTargetHandle(renderer), owner_(renderer), index_(index)
{
}

// Only targets other than 0 hand their slot back when the handle dies, because the renderer itself
// creates and releases target 0's handle. A handle without an owner does nothing.
cRendererTargetHandleDX8::~cRendererTargetHandleDX8()
{
    if (owner_ && index_ != 0)
        owner_->releaseTarget(index_);
}

void cRendererTargetHandleDX8::moveTo(int x, int y)
{
    if (!owner_)
        return;
    // Keeps the size and moves the rectangle, without touching the frame images. For example, a
    // 640 x 480 target moved to (10, 20) gets right 650 and bottom 500.
    cRendererParams& params = owner_->targetRecord(index_).params;
    const int width = params.width();
    const int height = params.height();
    params.left = x;
    params.top = y;
    params.right = x + width;
    params.bottom = y + height;
}

bool cRendererTargetHandleDX8::reconfigure(const cRendererParams& params)
{
    return owner_ && owner_->reconfigureTarget(index_, params);
}

cRendererParams cRendererTargetHandleDX8::params() const
{
    // A handle without an owner reports default parameters.
    return owner_ ? owner_->targetRecord(index_).params : cRendererParams{};
}

// ---- construction and device ------------------------------------------------------------------

CD3DApplication::CD3DApplication(cRendererCallback* callback) : cRenderer(DriverDx8, callback)
{
    // The projection starts as the depth-range fix alone, so the products that updateProducts
    // caches already map depth to 0 .. w before any setTransform.
    projection_ = kDepthRange;
    updateProducts();
    textureManager_ = std::make_unique<cTextureManagerDX8>(this);
    logf("DX8: Texture Manager Started\n");
    paletteManager_ = std::make_unique<cPaletteManagerNone>(this);
    logf("DX8: Palette Manager Started\n");
}

void CD3DApplication::logDevice(const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
        logf("DX8: %s\n", line.c_str());
}

void CD3DApplication::reportValidation()
{
    for (const std::string& message : device_.takeValidationMessages())
        logf("DX8: validation: %s\n", message.c_str());
}

bool CD3DApplication::create(cRendererParams& params, cRendererTargetHandle** outTarget)
{
    // One image per frame: the stereo flag is given back cleared.
    params.stereo = 0;
    // Validation layers are asked for only when QELT_VK_VALIDATION is exactly "1".
    const char* validation = std::getenv("QELT_VK_VALIDATION");
    std::vector<std::string> lines;
    std::string error;
    const bool opened =
        device_.open(validation && std::strcmp(validation, "1") == 0, lines, error);
    // The device's lines are logged whether or not it opened, so the context of a failure comes
    // before its error.
    logDevice(lines);
    if (!opened)
    {
        logf("DX8: the device cannot start: %s\n", error.c_str());
        return false;
    }
    logf("DX8: device created: %s (Vulkan %u.%u.%u)\n", device_.properties().deviceName,
         VK_API_VERSION_MAJOR(device_.properties().apiVersion),
         VK_API_VERSION_MINOR(device_.properties().apiVersion),
         VK_API_VERSION_PATCH(device_.properties().apiVersion));

    // The frame's primary buffer comes from the device's pool. The upload buffer comes from its
    // own pool, which is created with the reset flag so that each begin may reset the buffer.
    VkCommandBufferAllocateInfo allocation{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    allocation.commandPool = device_.commandPool();
    allocation.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocation.commandBufferCount = 1;
    // With no flags the fences start unsignalled. Each submit waits on its fence and then resets
    // it.
    VkFenceCreateInfo fence{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    VkCommandPoolCreateInfo uploads{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    uploads.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    uploads.queueFamilyIndex = device_.queueFamily();
    // The && chain stops at the first failure and leaves the later handles null. The destructor
    // tests each handle before destroying it.
    bool made = vkAllocateCommandBuffers(device_.device(), &allocation, &commands_) == VK_SUCCESS &&
                vkCreateFence(device_.device(), &fence, nullptr, &fence_) == VK_SUCCESS &&
                vkCreateFence(device_.device(), &fence, nullptr, &uploadFence_) == VK_SUCCESS &&
                vkCreateCommandPool(device_.device(), &uploads, nullptr, &uploadPool_) == VK_SUCCESS;
    // The same allocate info is reused for the upload buffer. Because of the short-circuit, it is
    // allocated only when everything before it was made.
    allocation.commandPool = uploadPool_;
    if (!made ||
        vkAllocateCommandBuffers(device_.device(), &allocation, &uploadCommands_) != VK_SUCCESS)
    {
        logf("DX8: no command buffer\n");
        return false;
    }
    if (!makeDrawResources())
    {
        logf("DX8: the shaders, pipelines or their resources cannot be made\n");
        return false;
    }
    // Effects must exist before any warming, because likelyPipelines picks its keys from the
    // effect table.
    buildEffects();
    // Those with fog follow when fog is first turned on.
    if (pipelinesAheadWanted(device_))
        warmer_.add(pipelines_, likelyPipelines(effects_, device_.wireframe(), false));

    // Target 0 is the creating window. Its handle gets an extra reference that only the destructor
    // drops.
    cTargetVK& first = targets_[0];
    first.window = params.window;
    first.params = params;
    first.handle = new cRendererTargetHandleDX8(this, 0);
    first.handle->addRef();
    // A size outside 1 .. the device's largest side fails here, after the device and the draw
    // resources already exist.
    if (!makeFrameImages(first.frame, params.width(), params.height()))
    {
        logf("DX8: no target of %d x %d\n", params.width(), params.height());
        return false;
    }
    first.inUse = true;
    // A window that cannot get a swapchain still renders: attachWindow only logs, and the target
    // keeps its images.
    attachWindow(first);
    currentTarget = 0;
    *outTarget = first.handle;
    return true;
}

CD3DApplication::~CD3DApplication()
{
    // The warmer is stopped before the lock is taken and the pipeline cache is destroyed, so no
    // background make reaches a cache that is being torn down.
    warmer_.stop();
    std::lock_guard<std::recursive_mutex> guard(deviceLock_);
    // Recorded work is submitted and waited on, so nothing destroyed below is still in use by the
    // device.
    finishFrameWork();
    // The managers go first, while the device still exists, because texture entries hold device
    // images.
    paletteManager_.reset();
    textureManager_.reset();
    if (device_.device())
    {
        destroyFrameImages(offScreen_);
        destroyBuffer(device_, readBack_);
        // Whatever was retired during the last, unsubmitted recording is freed here, after
        // finishFrameWork's wait.
        for (cBufferVK& buffer : retired_)
            destroyBuffer(device_, buffer);
        retired_.clear();
        for (cImageVK& image : retiredImages_)
            destroyImage(device_, image);
        retiredImages_.clear();
        pipelines_.destroy();
        destroyBuffer(device_, zeroBuffer_);
        destroyBuffer(device_, randomStream_);
        constantRing_.destroy(device_);
        destroyImage(device_, whiteTexture_);
        destroyImage(device_, whiteCube_);
        destroyImage(device_, whiteVolume_);
        if (sampler_)
            vkDestroySampler(device_.device(), sampler_, nullptr);
    }
    // Targets are handled from last to first. detach() comes before tearDown(), which clears the
    // handle pointer of every target except 0.
    for (int i = kMaxTargets - 1; i >= 0; --i)
    {
        if (targets_[i].handle)
            targets_[i].handle->detach();
        tearDown(i);
    }
    // Drops the reference that create() added to target 0's handle, once its images are gone.
    if (targets_[0].handle)
        targets_[0].handle->release();
    targets_[0].handle = nullptr;
    if (fence_)
        vkDestroyFence(device_.device(), fence_, nullptr);
    if (uploadFence_)
        vkDestroyFence(device_.device(), uploadFence_, nullptr);
    if (uploadPool_)
        vkDestroyCommandPool(device_.device(), uploadPool_, nullptr);
    // The command buffer goes with its pool.
    device_.close();
    reportValidation(); // what the layers found while everything was destroyed
}

// ---- frame images -----------------------------------------------------------------------------

bool CD3DApplication::makeFrameImages(cFrameImagesVK& frame, int width, int height)
{
    // The limit is the smaller of kLargestSide and the device's 2D limit. A device allowing 8192
    // caps sides at 8192, and one allowing 32768 caps them at 16384.
    const int largest = std::min<int>(kLargestSide, int(device_.properties().limits.maxImageDimension2D));
    if (width < 1 || height < 1 || width > largest || height > largest)
        return false;
    // The new pair is made into a temporary, and the old images are destroyed only once both new
    // ones exist. A failure therefore leaves frame as it was, which reconfigureTarget relies on.
    cFrameImagesVK made;
    // The colour image is drawn into, and copied out of both for read-back and for the window's
    // swapchain.
    if (!createImage(device_, width, height, VK_FORMAT_B8G8R8A8_UNORM,
                     VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                         VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                     VK_IMAGE_ASPECT_COLOR_BIT, made.colour))
        return false;
    // One image holds depth and stencil in the device's depth format. beginRendering uses its view
    // for both attachments.
    if (!createImage(device_, width, height, device_.depthFormat(),
                     VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                     VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, made.depth))
    {
        destroyImage(device_, made.colour);
        return false;
    }
    destroyFrameImages(frame);
    frame = made;
    return true;
}

void CD3DApplication::destroyFrameImages(cFrameImagesVK& frame)
{
    destroyImage(device_, frame.colour);
    destroyImage(device_, frame.depth);
}

cFrameImagesVK& CD3DApplication::drawnImages()
{
    // Drawing goes off-screen only while off-screen mode is active and its images exist; otherwise
    // it goes to the current target.
    return offScreenActive && offScreen_.colour.image ? offScreen_ : targets_[currentTarget].frame;
}

// ---- targets ----------------------------------------------------------------------------------

void CD3DApplication::tearDown(int index)
{
    // An unused slot is ignored, so the destructor can call this for every index.
    cTargetVK& target = targets_[index];
    if (!target.inUse)
        return;
    // Recorded commands may still draw into this target's images, so they are submitted and waited
    // on before the images go.
    finishFrameWork();
    target.inUse = false;
    detachWindow(target);
    destroyFrameImages(target.frame);
    // For other targets the pointer is only forgotten, not released. Target 0 keeps its handle for
    // the destructor.
    if (index != 0)
        target.handle = nullptr;
    // When the current target goes, drawing falls back to target 0.
    if (currentTarget == index)
        currentTarget = 0;
}

void CD3DApplication::releaseTarget(int index)
{
    // The device lock is recursive, so this also works when the caller already holds it.
    std::lock_guard<std::recursive_mutex> guard(deviceLock_);
    tearDown(index);
}

int CD3DApplication::createTarget(cRendererParams& params, cRendererTargetHandle** out)
{
    std::lock_guard<std::recursive_mutex> guard(deviceLock_);
    // Takes the first free slot. When all kMaxTargets slots are in use, the call returns 1, the
    // error value.
    int index = -1;
    for (int i = 0; i < kMaxTargets && index < 0; ++i)
    {
        if (!targets_[i].inUse)
            index = i;
    }
    if (index < 0)
        return 1;
    cTargetVK& target = targets_[index];
    // The slot is reset whole, because a freed slot still holds its old record.
    target = cTargetVK{};
    target.window = params.window;
    target.params = params;
    target.params.stereo = 0;
    // On failure the call returns 1 and the slot stays free, since inUse is set only afterwards.
    if (!makeFrameImages(target.frame, params.width(), params.height()))
        return 1;
    target.inUse = true;
    attachWindow(target);
    target.handle = new cRendererTargetHandleDX8(this, index);
    if (out)
        *out = target.handle;
    return 0;
}

int CD3DApplication::targetCount()
{
    int count = 0;
    for (const cTargetVK& target : targets_)
        count += target.inUse ? 1 : 0;
    return count;
}

// n counts in-use slots only. With slots 0 and 2 in use, n = 1 returns slot 2's handle.
cRendererTargetHandle* CD3DApplication::target(int n)
{
    for (cTargetVK& target : targets_)
    {
        if (target.inUse && n-- == 0)
            return target.handle;
    }
    return nullptr;
}

bool CD3DApplication::reconfigureTarget(int index, const cRendererParams& params)
{
    std::lock_guard<std::recursive_mutex> guard(deviceLock_);
    // The index comes from a handle, so it is checked against the range and against slots that
    // have since been freed.
    if (index < 0 || index >= kMaxTargets || !targets_[index].inUse)
        return false;
    cTargetVK& target = targets_[index];
    // Work recorded against the old images is finished before they may be replaced.
    finishFrameWork();
    if (params.width() != target.frame.colour.width ||
        params.height() != target.frame.colour.height)
    {
        // A size the device refuses keeps the old images and parameters.
        if (!makeFrameImages(target.frame, params.width(), params.height()))
            return false;
    }
    // The comparison is made before target.window is overwritten. The detach and attach below then
    // use the new window, and they run only when the window really changed.
    const bool newWindow = target.window != params.window;
    target.window = params.window;
    target.params = params;
    target.params.stereo = 0;
    if (newWindow)
    {
        detachWindow(target);
        attachWindow(target);
    }
    return true;
}

void CD3DApplication::attachWindow(cTargetVK& target)
{
    // The platform's window table is found through the process pointers. Without the table, or
    // without a window id, the target has no swapchain.
    auto* windows = static_cast<platform::cNativeWindows*>(
        processPointers()->get(platform::kNativeWindowsName));
    const uintptr_t native = windows && target.window ? windows->window(target.window) : 0;
    if (!native)
        return; // a virtual window: the target is its images alone
    if (!device_.swapchains())
    {
        logf("DX8: the device cannot show frames in windows\n");
        return;
    }
    // A surface that the queue cannot present to is destroyed at once, so no surface is kept
    // without a swapchain.
    VkSurfaceKHR surface =
        platform::createWindowSurface(device_.instance(), windows->display(), native);
    if (!surface || !device_.canPresent(surface))
    {
        if (surface)
            vkDestroySurfaceKHR(device_.instance(), surface, nullptr);
        logf("DX8: no surface on the window\n");
        return;
    }
    auto swapchain = std::make_unique<cSwapchainVK>();
    std::string error;
    // destroy() runs even after a failed create(), so whatever was partly made is released before
    // the object goes.
    if (!swapchain->create(device_, surface, error))
    {
        swapchain->destroy();
        logf("DX8: no swapchain on the window: %s\n", error.c_str());
        return;
    }
    // The swapchain is stored only when fully made, so target.swapchain is either null or usable.
    target.swapchain = std::move(swapchain);
}

void CD3DApplication::detachWindow(cTargetVK& target)
{
    if (!target.swapchain)
        return;
    finishFrameWork();
    vkQueueWaitIdle(device_.queue()); // the presentation engine lets go of the images too
    target.swapchain->destroy();
    target.swapchain.reset();
}

bool CD3DApplication::showInWindow(cTargetVK& target)
{
    // Requires target.swapchain to be set; present() checks this before calling.
    cSwapchainVK& swapchain = *target.swapchain;
    // Not every driver reports a resized window as out of date: its size says so too.
    int width = 0, height = 0;
    auto* windows = static_cast<platform::cNativeWindows*>(
        processPointers()->get(platform::kNativeWindowsName));
    // If the size query fails, the swapchain is kept as it is.
    if (windows && windows->clientSize(target.window, &width, &height) &&
        (width != swapchain.width() || height != swapchain.height()))
        swapchain.markStale();
    if (swapchain.stale())
    {
        // Out of date or resized: rebuilt once nothing uses the old images.
        finishFrameWork();
        vkQueueWaitIdle(device_.queue());
        std::string error;
        if (!swapchain.rebuild(error))
            logf("DX8: the swapchain cannot be rebuilt: %s\n", error.c_str());
        else
            logf("DX8: swapchain rebuilt (%d x %d)\n", swapchain.width(), swapchain.height());
        // The rebuild submitted the open frame, so a new recording is begun for the copy. A failed
        // rebuild is logged and an acquire is still tried.
        if (!beginRecording())
            return false;
    }
    // A negative index means no image was acquired. The frame stays recorded, and present()
    // submits it without showing it.
    const int index = swapchain.acquire();
    if (index < 0)
        return false;
    // The copy cannot run inside dynamic rendering, so rendering is ended and marked as ended
    // first.
    if (rendering_)
        vkCmdEndRendering(commands_);
    rendering_ = false;
    transition(commands_, target.frame.colour, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    swapchain.recordCopy(commands_, target.frame.colour, index);
    // The submit waits on the acquire semaphore before the copy and signals that image's rendered
    // semaphore for the present.
    if (!submitRecorded(swapchain.acquired(), swapchain.rendered(index)))
        return false;
    return swapchain.present(index);
}

// ---- the frame --------------------------------------------------------------------------------

bool CD3DApplication::beginRecording()
{
    // A call while already recording returns true without restarting the buffer.
    if (recording_)
        return true;
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (vkBeginCommandBuffer(commands_, &begin) != VK_SUCCESS)
        return false;
    recording_ = true;
    // Each recording gets a new serial. Resources are stamped with it through usedBy, and
    // submitRecorded copies it to completedSerial_ once the fence passes.
    ++recordingSerial_;
    return true;
}

bool CD3DApplication::beginRendering(bool clear)
{
    // If rendering is already open, it is reused with whatever states it has.
    if (rendering_)
        return true;
    if (!beginRecording())
        return false;
    cFrameImagesVK& frame = drawnImages();
    // A target whose images were never made cannot be drawn into.
    if (!frame.colour.image)
        return false;
    // A cleared image need not keep what it held.
    if (clear)
    {
        // Marking the layouts undefined lets the transitions below drop the old contents, which
        // the clear overwrites anyway.
        frame.colour.layout = VK_IMAGE_LAYOUT_UNDEFINED;
        frame.depth.layout = VK_IMAGE_LAYOUT_UNDEFINED;
    }
    transition(commands_, frame.colour, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    transition(commands_, frame.depth, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);

    VkRenderingAttachmentInfo colour{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    colour.imageView = frame.colour.view;
    colour.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    colour.loadOp = clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
    colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    // Clear values are red, green, blue, alpha whatever order the image stores them in.
    colour.clearValue.color = {{background_[0] / 255.0f, background_[1] / 255.0f,
                                background_[2] / 255.0f, 1.0f}};
    VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    depth.imageView = frame.depth.view;
    depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    // Depth follows colour: it is cleared to 1.0 with stencil 0 when the colour is cleared, and
    // kept otherwise.
    depth.loadOp = colour.loadOp;
    depth.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    depth.clearValue.depthStencil = {1.0f, 0};

    VkRenderingInfo info{VK_STRUCTURE_TYPE_RENDERING_INFO};
    info.renderArea = {{0, 0}, {uint32_t(frame.colour.width), uint32_t(frame.colour.height)}};
    info.layerCount = 1;
    info.colorAttachmentCount = 1;
    info.pColorAttachments = &colour;
    info.pDepthAttachment = &depth;
    // One combined depth/stencil view serves both attachments.
    info.pStencilAttachment = &depth;
    vkCmdBeginRendering(commands_, &info);
    rendering_ = true;
    // setFrameStates also forgets the bound pipeline, so the first draw of this rendering binds
    // its pipeline again.
    setFrameStates(frame);
    return true;
}

// The states every pipeline takes from the command buffer, at their defaults for a new rendering.
void CD3DApplication::setFrameStates(const cFrameImagesVK& frame)
{
    // Without this, draw() could skip binding on the strength of a binding made before this
    // rendering.
    boundPipeline_ = VK_NULL_HANDLE;
    // The engine's projection has y up: a viewport of negative height shows it the right way up.
    const VkViewport viewport{0.0f, float(frame.colour.height), float(frame.colour.width),
                              -float(frame.colour.height), 0.0f, 1.0f};
    const VkRect2D scissor{{0, 0}, {uint32_t(frame.colour.width), uint32_t(frame.colour.height)}};
    // For a 640 x 480 image, the viewport has y 480 and height -480, so clip y = +1 lands on row
    // 0, the top.
    vkCmdSetViewportWithCount(commands_, 1, &viewport);
    vkCmdSetScissorWithCount(commands_, 1, &scissor);
    // Depth testing with less-or-equal, stencil off and back faces culled are the defaults.
    // setPassStates replaces them for each pass.
    vkCmdSetDepthTestEnable(commands_, VK_TRUE);
    vkCmdSetDepthCompareOp(commands_, VK_COMPARE_OP_LESS_OR_EQUAL);
    vkCmdSetStencilTestEnable(commands_, VK_FALSE);
    vkCmdSetStencilOp(commands_, VK_STENCIL_FACE_FRONT_AND_BACK, VK_STENCIL_OP_KEEP,
                      VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP, VK_COMPARE_OP_ALWAYS);
    vkCmdSetDepthBiasEnable(commands_, VK_FALSE);
    vkCmdSetCullMode(commands_, VK_CULL_MODE_BACK_BIT);
}

bool CD3DApplication::makeDrawResources()
{
    // Pipelines are made for the same colour format as the frame images and for the device's depth
    // format, so they can render into those images.
    if (!pipelines_.create(device_, VK_FORMAT_B8G8R8A8_UNORM, device_.depthFormat()))
        return false;
    // Sixty-four zero bytes, bound at stride 0 wherever a vertex component is missing, so every
    // vertex reads the same zeros.
    if (!createBuffer(device_, 64, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, zeroBuffer_))
        return false;
    std::memset(zeroBuffer_.mapped, 0, 64);
    flushBuffer(device_, zeroBuffer_);
    // The same values per vertex as the GL plug-in's random stream.
    if (!createBuffer(device_, VkDeviceSize(kRandomStreamElements) * 16,
                      VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, randomStream_))
        return false;
    // Each element is four floats (16 bytes), so the fill covers kRandomStreamElements vertices of
    // four components each.
    fillRandomStream(static_cast<float*>(randomStream_.mapped),
                     std::size_t(kRandomStreamElements) * 4);
    flushBuffer(device_, randomStream_);
    VkSamplerCreateInfo sampler{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    sampler.magFilter = VK_FILTER_LINEAR;
    sampler.minFilter = VK_FILTER_LINEAR;
    sampler.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    // U and V repeat, so coordinates outside 0 .. 1 tile the texture.
    sampler.addressModeU = sampler.addressModeV = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    // Volumes are read across their slices by a value of 0 .. 1 (pencil's brightness): the last
    // slice must not blend with the first.
    sampler.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    // With no upper LOD clamp, every mip level of a texture can be reached.
    sampler.maxLod = VK_LOD_CLAMP_NONE;
    if (vkCreateSampler(device_.device(), &sampler, nullptr, &sampler_) != VK_SUCCESS)
    {
        // The handle is reset so that the destructor's null test skips it.
        sampler_ = VK_NULL_HANDLE;
        return false;
    }
    // One white texel of each kind: what a draw without a texture of that kind samples.
    if (!createImage(device_, 1, 1, VK_FORMAT_R8G8B8A8_UNORM,
                     VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                     VK_IMAGE_ASPECT_COLOR_BIT, whiteTexture_) ||
        !createTextureImage(device_, 1, 1, 1, VK_FORMAT_R8G8B8A8_UNORM, false, whiteCube_,
                            VK_IMAGE_VIEW_TYPE_CUBE) ||
        !createTextureImage(device_, 1, 1, 1, VK_FORMAT_R8G8B8A8_UNORM, false, whiteVolume_,
                            VK_IMAGE_VIEW_TYPE_3D) ||
        !beginRecording())
        return false;
    // Each placeholder goes to transfer-destination, is cleared to white over all the layers the
    // image records, and is left in the shader-read layout that draws bind it in.
    for (cImageVK* image : {&whiteTexture_, &whiteCube_, &whiteVolume_})
    {
        transition(commands_, *image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        const VkClearColorValue white{{1.0f, 1.0f, 1.0f, 1.0f}};
        const VkImageSubresourceRange all{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0,
                                          uint32_t(image->layers)};
        vkCmdClearColorImage(commands_, image->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                             &white, 1, &all);
        transition(commands_, *image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    }
    // Submitted and waited on at once, so the white images are ready before any draw.
    return submitRecorded();
}

void CD3DApplication::retireImage(cImageVK& image)
{
    std::lock_guard<std::recursive_mutex> guard(deviceLock_);
    // An empty image is ignored. Because the caller's image is always emptied below, a second call
    // does nothing.
    if (!image.image)
        return;
    // While recording, commands already recorded may read the image, so it waits in retiredImages_
    // until submitRecorded has passed the fence.
    if (recording_)
        retiredImages_.push_back(image);
    else
        destroyImage(device_, image);
    image = cImageVK{};
}

bool CD3DApplication::submitOnce(const std::function<void(VkCommandBuffer)>& record)
{
    std::lock_guard<std::recursive_mutex> guard(deviceLock_);
    // Uses its own buffer, pool and fence, so an upload can run while the frame's buffer is still
    // recording. The device lock keeps two uploads from sharing the buffer.
    if (!uploadCommands_)
        return false;
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (vkBeginCommandBuffer(uploadCommands_, &begin) != VK_SUCCESS)
        return false;
    record(uploadCommands_);
    if (vkEndCommandBuffer(uploadCommands_) != VK_SUCCESS)
        return false;
    VkCommandBufferSubmitInfo buffer{VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO};
    buffer.commandBuffer = uploadCommands_;
    VkSubmitInfo2 submit{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
    submit.commandBufferInfoCount = 1;
    submit.pCommandBufferInfos = &buffer;
    // The wait follows at once, so when the call returns the recorded commands are finished and
    // the caller may reuse what they read.
    if (vkQueueSubmit2(device_.queue(), 1, &submit, uploadFence_) != VK_SUCCESS)
        return false;
    const VkResult waited =
        vkWaitForFences(device_.device(), 1, &uploadFence_, VK_TRUE, UINT64_MAX);
    // The fence is reset whether or not the wait succeeded, so the next call starts from an
    // unsignalled fence.
    vkResetFences(device_.device(), 1, &uploadFence_);
    return waited == VK_SUCCESS;
}

void CD3DApplication::retireBuffer(cBufferVK& buffer)
{
    std::lock_guard<std::recursive_mutex> guard(deviceLock_);
    if (!buffer.buffer)
        return;
    if (recording_)
        retired_.push_back(buffer);
    else
        destroyBuffer(device_, buffer);
    buffer = cBufferVK{};
}

bool CD3DApplication::submitRecorded(VkSemaphore wait, VkSemaphore signal)
{
    // With nothing recorded the call succeeds, so callers can use it simply to make sure all work
    // is done.
    if (!recording_)
        return true;
    if (rendering_)
        vkCmdEndRendering(commands_);
    rendering_ = false;
    // Both flags are cleared before the end call, so a failed end does not leave the renderer
    // believing it still records.
    recording_ = false;
    if (vkEndCommandBuffer(commands_) != VK_SUCCESS)
        return false;
    VkCommandBufferSubmitInfo buffer{VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO};
    buffer.commandBuffer = commands_;
    VkSubmitInfo2 submit{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
    submit.commandBufferInfoCount = 1;
    submit.pCommandBufferInfos = &buffer;
    // A frame shown in a window waits for its image at the copy and tells presentation when done.
    VkSemaphoreSubmitInfo waitInfo{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
    waitInfo.semaphore = wait;
    // The acquired image is first written by the copy, so the wait holds back only transfers and
    // the earlier rendering can still run.
    waitInfo.stageMask = VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
    VkSemaphoreSubmitInfo signalInfo{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
    signalInfo.semaphore = signal;
    signalInfo.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    if (wait)
    {
        submit.waitSemaphoreInfoCount = 1;
        submit.pWaitSemaphoreInfos = &waitInfo;
    }
    if (signal)
    {
        submit.signalSemaphoreInfoCount = 1;
        submit.pSignalSemaphoreInfos = &signalInfo;
    }
    // Every submit waits on its fence before returning, so only one recording is in flight at a
    // time and a single frame command buffer is enough.
    VkResult result = vkQueueSubmit2(device_.queue(), 1, &submit, fence_);
    if (result == VK_SUCCESS)
    {
        result = vkWaitForFences(device_.device(), 1, &fence_, VK_TRUE, UINT64_MAX);
        vkResetFences(device_.device(), 1, &fence_);
    }
    // A requested loss makes this submit report device-lost, whatever the queue actually returned.
    if (loseAtNextSubmit_)
    {
        loseAtNextSubmit_ = false;
        result = VK_ERROR_DEVICE_LOST;
    }
    // The loss is logged once. beginScene then resets the device before drawing again.
    if (result == VK_ERROR_DEVICE_LOST && !deviceLost_)
    {
        logf("DX8: device lost\n");
        deviceLost_ = true;
    }
    if (result != VK_SUCCESS)
        return false;
    // Only after a successful wait is the serial marked completed and the retired resources freed.
    // After a failure they wait for a later submit.
    completedSerial_ = recordingSerial_;
    for (cBufferVK& buffer : retired_)
        destroyBuffer(device_, buffer);
    retired_.clear();
    for (cImageVK& image : retiredImages_)
        destroyImage(device_, image);
    retiredImages_.clear();
    return true;
}

bool CD3DApplication::resetDevice()
{
    // The engine is told before the images go and again once they are back, so it can drop and
    // remake whatever depends on them.
    cRendererCallback* engine = callback();
    if (engine)
        engine->onInvalidate();
    // The device must be idle before every target's images are replaced.
    vkDeviceWaitIdle(device_.device());
    // The textures stay with the device; what a frame draws into and shows through is new.
    bool made = true;
    for (cTargetVK& target : targets_)
    {
        if (!target.inUse)
            continue;
        detachWindow(target);
        // makeFrameImages comes first in the &&, so it runs for every target even after one has
        // failed. made ends false if any of them failed.
        made = makeFrameImages(target.frame, target.params.width(), target.params.height()) && made;
        attachWindow(target);
    }
    // Off-screen images, when they exist, are remade at their current size.
    if (offScreen_.colour.image)
        made = makeFrameImages(offScreen_, offScreen_.colour.width, offScreen_.colour.height) && made;
    if (!made)
    {
        debugf("D3D: Reset Failed\n");
        return false;
    }
    // Only a full success clears the loss. A failed reset is tried again at the next beginScene.
    deviceLost_ = false;
    logf("DX8: device reset\n");
    if (engine)
        engine->onRestore();
    return true;
}

bool CD3DApplication::finishFrameWork()
{
    // Before create() has made the command buffer there is nothing to finish.
    if (!commands_)
        return true;
    return submitRecorded();
}

int CD3DApplication::beginScene(cRendererTargetHandle* handle)
{
    std::lock_guard<std::recursive_mutex> guard(deviceLock_);
    if (!commands_)
        return 1;
    // A frame left open is ended first: its work is done before the next one starts.
    finishFrameWork();
    // A lost device draws nothing until it has been reset.
    if (deviceLost_ && !resetDevice())
        return 1;
    // While off-screen drawing is active, the target choice is left alone, because frames go to
    // offScreen_.
    if (!offScreenActive)
    {
        auto* target = static_cast<cRendererTargetHandleDX8*>(handle);
        // A null handle, or an index out of range or no longer in use, keeps the current target.
        int index = target ? target->index() : currentTarget;
        if (index < 0 || index >= kMaxTargets || !targets_[index].inUse)
            index = currentTarget;
        currentTarget = index;
    }
    // The frame starts cleared to the background colour. draw() refuses to draw until this has
    // succeeded.
    frameOpen_ = beginRendering(true);
    return frameOpen_ ? 0 : 1;
}

int CD3DApplication::present()
{
    std::lock_guard<std::recursive_mutex> guard(deviceLock_);
    // The frame is closed first, so draws between present() and the next beginScene are ignored.
    frameOpen_ = false;
    reportPipelinesMade();
    cTargetVK& target = targets_[currentTarget];
    // A window that cannot show this frame (resized, minimised) shows the next one.
    if (!offScreenActive && target.swapchain && recording_)
        showInWindow(target);
    // Submits whatever showInWindow did not, such as an off-screen frame or one whose image could
    // not be acquired.
    const bool finished = finishFrameWork();
    reportValidation();
    // A frame lost with the device is not a failure of present: the next frame resets.
    return finished || deviceLost_ ? 0 : 1;
}

int CD3DApplication::setBackgroundColour(uint8_t red, uint8_t green, uint8_t blue)
{
    // Only stored here; it becomes the clear value at the next beginRendering that clears.
    background_[0] = red;
    background_[1] = green;
    background_[2] = blue;
    return 0;
}

int CD3DApplication::setFog(bool enabled, uint8_t red, uint8_t green, uint8_t blue, float start,
                            float end, float bias)
{
    // Start and end are kept as view distances, as the GL plug-in keeps them, so the effects of
    // both renderers see one convention.
    fogEnabled_ = enabled;
    // The fog variants are warmed once, the first time fog is turned on, and only after create()
    // has made the pipeline layout.
    if (enabled && !fogWarmed_ && pipelines_.layout() && pipelinesAheadWanted(device_))
    {
        fogWarmed_ = true;
        warmer_.add(pipelines_, likelyPipelines(effects_, device_.wireframe(), true));
    }
    fogColour_[0] = red / 255.0f;
    fogColour_[1] = green / 255.0f;
    fogColour_[2] = blue / 255.0f;
    fogStart_ = start;
    fogEnd_ = end;
    // These are linear fog factors. With start 10, end 110 and bias 0, fog_[1] = 0.01 and fog_[2]
    // = 0.1. When start equals end the division is avoided and fog_ is zeroed.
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
    // The fourth value is always zero.
    fog_[3] = 0.0f;
    return 0;
}

int CD3DApplication::setTransform(int kind, const float* matrix)
{
    // A null matrix returns 1 and changes nothing.
    if (!matrix)
        return 1;
    cMatrix4f given;
    std::memcpy(given.m, matrix, sizeof given.m);
    switch (kind)
    {
    case TransformWorld: world_ = given; break;
    case TransformView: view_ = given; break;
    // The depth-range fix is appended to the projection. With row vectors, z becomes 0.5z + 0.5w,
    // so z = -w gives 0 and z = w gives w.
    case TransformProjection: projection_ = given * kDepthRange; break;
    default: return 1;
    }
    updateProducts();
    return 0;
}

void CD3DApplication::updateProducts()
{
    // Row-vector order: world first, then view, then projection.
    worldView_ = world_ * view_;
    worldViewProjection_ = worldView_ * projection_;
    // True when exactly one of world and view mirrors. drawDword receives it, so the effect's cull
    // settings can turn for mirrored geometry.
    mirrored_ = handedness(world_) * handedness(view_) < 0;
}

void CD3DApplication::reportPipelinesMade()
{
    const cPipelineCache::cCounters now = pipelines_.counters();
    // The counters only grow, so the difference from the last present is this frame's count.
    // Pipelines made ahead are not reported here.
    const uint64_t made = now.madeWhenDrawn - framePipelines_.madeWhenDrawn;
    const auto spent = now.drawnTime - framePipelines_.drawnTime;
    framePipelines_ = now;
    if (made > 0)
        debugf("DX8: the frame made %llu pipelines (%.1f ms)\n",
               static_cast<unsigned long long>(made),
               std::chrono::duration<double, std::milli>(spent).count());
}

bool CD3DApplication::isEffectValid(int effect)
{
    return effects_.isValid(effect);
}

void CD3DApplication::buildEffects()
{
    cEffectLogLines lines;
    lines.log = [this](const std::string& line) { logf("%s", line.c_str()); };
    lines.debug = [](const std::string& line) { debugf("%s", line.c_str()); };
    effects_.buildAll(lines);
}

void CD3DApplication::setPassStates(const cDrawState& state)
{
    // Each table is indexed by the effect's value modulo 9, so any value picks one of its nine
    // entries.
    static constexpr VkCompareOp kCompare[9] = {
        VK_COMPARE_OP_ALWAYS,  VK_COMPARE_OP_NEVER,         VK_COMPARE_OP_LESS,
        VK_COMPARE_OP_EQUAL,   VK_COMPARE_OP_LESS_OR_EQUAL, VK_COMPARE_OP_GREATER,
        VK_COMPARE_OP_NOT_EQUAL, VK_COMPARE_OP_GREATER_OR_EQUAL, VK_COMPARE_OP_ALWAYS};
    static constexpr VkStencilOp kStencil[9] = {
        VK_STENCIL_OP_KEEP,           VK_STENCIL_OP_KEEP,
        VK_STENCIL_OP_ZERO,           VK_STENCIL_OP_REPLACE,
        VK_STENCIL_OP_INCREMENT_AND_CLAMP, VK_STENCIL_OP_DECREMENT_AND_CLAMP,
        VK_STENCIL_OP_INVERT,         VK_STENCIL_OP_INCREMENT_AND_WRAP,
        VK_STENCIL_OP_DECREMENT_AND_WRAP};
    vkCmdSetDepthTestEnable(commands_, state.depthTest ? VK_TRUE : VK_FALSE);
    vkCmdSetDepthWriteEnable(commands_, state.depthWrite ? VK_TRUE : VK_FALSE);
    vkCmdSetDepthCompareOp(commands_, kCompare[state.depthCompare % 9]);
    vkCmdSetCullMode(commands_, state.cull == eCullFaces::None    ? VK_CULL_MODE_NONE
                                : state.cull == eCullFaces::Front ? VK_CULL_MODE_FRONT_BIT
                                                                  : VK_CULL_MODE_BACK_BIT);
    // Scenes store their faces clockwise; the cull parameters have turned them for a mirroring
    // transform.
    vkCmdSetFrontFace(commands_, VK_FRONT_FACE_CLOCKWISE);
    vkCmdSetStencilTestEnable(commands_, state.stencil ? VK_TRUE : VK_FALSE);
    // Stencil ops, masks and reference are set only when the test is on; otherwise the earlier
    // values stay, unused.
    if (state.stencil)
    {
        vkCmdSetStencilOp(commands_, VK_STENCIL_FACE_FRONT_AND_BACK,
                          kStencil[state.stencilFail % 9], kStencil[state.stencilPass % 9],
                          kStencil[state.stencilDepthFail % 9],
                          kCompare[state.stencilCompare % 9]);
        vkCmdSetStencilCompareMask(commands_, VK_STENCIL_FACE_FRONT_AND_BACK, state.stencilMask);
        vkCmdSetStencilWriteMask(commands_, VK_STENCIL_FACE_FRONT_AND_BACK,
                                 state.stencilWriteMask);
        vkCmdSetStencilReference(commands_, VK_STENCIL_FACE_FRONT_AND_BACK,
                                 state.stencilReference);
    }
}

cTextureEntryDX8* CD3DApplication::passTexture(const cRenderMaterial& material,
                                               const std::string& named,
                                               const cRenderContext* context)
{
    // Without a texture manager, no texture is found.
    auto* manager = static_cast<cTextureManagerDX8*>(textureManager_.get());
    if (!manager)
        return nullptr;
    // The renderer's own normalisation cube map, then the texture the pass names, else the
    // base texture, else the material's first one.
    if (named == "tCNM" || named == "tCN2")
        return manager->normalisationCube();
    // An empty name looks for tBAS directly.
    auto found = material.textures.find(named.empty() ? std::string("tBAS") : named);
    if (found == material.textures.end())
        found = material.textures.find("tBAS");
    if (found == material.textures.end())
        found = material.textures.begin();
    if (found == material.textures.end())
        return nullptr;
    // entryOf maps the material's handle to this manager's entry, and the result may be null.
    cTextureEntryDX8* texture = manager->entryOf(found->second.handle.get());
    // A video shows the frame of the draw's time (its image is rewritten in place, so all
    // draws of one frame show the frame of the last time drawn).
    if (texture && (texture->flags & cTextureEntry::FlagAviVideo) != 0)
        manager->updateVideo(*texture, context ? context->time : 0);
    // A cube or volume texture is read only where the pass names it: the coordinates of a
    // pass that names none are the vertices' own, made for a picture.
    if (!texture || !texture->image.image)
        return nullptr;
    return texture->image.viewType == VK_IMAGE_VIEW_TYPE_2D || !named.empty() ? texture
                                                                                : nullptr;
}

void CD3DApplication::bindProgramStreams(cRendererVBHandleDX8& vb, int range,
                                         uint32_t effectFormat,
                                         const std::vector<cStreamElement>& streams)
{
    // Stream element i from binding i; a component the buffer lacks, or one too short for what
    // the element declares, reads zeros.
    const cStreamVK* positions = vb.stream(eVertexPosition, range);
    // The vertex count is that of the positions stream. Without positions the count is 0, and no
    // stream is then rejected for being too short.
    const int vertexCount = positions ? positions->count : 0;
    // Every binding starts as the zero buffer at stride 0 and keeps it unless a usable stream
    // replaces it.
    std::vector<VkBuffer> buffers(streams.size(), zeroBuffer_.buffer);
    std::vector<VkDeviceSize> offsets(streams.size(), 0);
    std::vector<VkDeviceSize> strides(streams.size(), 0);
    for (std::size_t i = 0; i < streams.size(); ++i)
    {
        const uint32_t component = streamComponent(effectFormat, streams[i].element);
        const int bytes = streamElementBytes(streams[i]);
        // Shader data comes from the shared random stream at 16 bytes a vertex, but only when the
        // draw has no more vertices than that stream holds and the element fits in 16 bytes.
        // Otherwise the element reads zeros.
        if (component == eVertexShaderData)
        {
            if (vertexCount <= kRandomStreamElements && bytes <= 16)
            {
                buffers[i] = randomStream_.buffer;
                strides[i] = 16;
            }
            continue;
        }
        // For example, an element declaring 3 floats needs 12 bytes, so a stream with 8-byte
        // elements is too short and the binding stays zero.
        cStreamVK* stream = component ? vb.stream(component, range) : nullptr;
        if (!stream || stream->elementSize < bytes || stream->count < vertexCount)
            continue;
        buffers[i] = stream->buffer.buffer;
        strides[i] = VkDeviceSize(stream->elementSize);
        // The stream is stamped with this recording's serial, which submitRecorded marks completed
        // once its fence passes.
        stream->usedBy = recordingSerial_;
    }
    // Vulkan needs at least one binding per bind call, so an empty element list binds nothing.
    if (!streams.empty())
        vkCmdBindVertexBuffers2(commands_, 0, uint32_t(streams.size()), buffers.data(),
                                offsets.data(), nullptr, strides.data());
}

void CD3DApplication::draw(const cRenderContext* context, cRendererVBHandle* vertices,
                           cRendererIBHandle* indices, cRenderMaterial& material,
                           const std::vector<cPrimitiveBatch>& batches)
{
    std::lock_guard<std::recursive_mutex> guard(deviceLock_);
    auto* vb = static_cast<cRendererVBHandleDX8*>(vertices);
    auto* ib = static_cast<cRendererIBHandleDX8*>(indices);
    // effects_ returns null for an index outside its table.
    const cEffectDX8* effect = effects_.effect(int(material.effect));
    const cTechniqueDX8* technique = effect ? effect->technique() : nullptr;
    // An effect outside the table or without a technique draws nothing.
    if (!technique || !vb || batches.empty() || !frameOpen_ || !beginRendering(false))
        return;

    // Each pass: its states over the defaults, the frame's fog and the material's shader choice.
    std::vector<cPassDraw>& passes = passDraws_;
    // passDraws_ is reused from draw to draw so its storage is kept; only its contents are
    // cleared.
    passes.clear();
    std::string named;
    // Dword lookups see mirrored_, so states the effect names can change under a mirroring
    // transform.
    const cDwordLookup dwords = [this, &material](const std::string& name, uint32_t& value)
    { return drawDword(material, mirrored_, name, value); };
    const cEffectInfo* info = effectInfo(int(material.effect));
    const cMatrixLookup matrices = [this, &material](const std::string& name, float value[16])
    { return rendererCubeMatrix(name, view_.m, value) || materialMatrix(material, name, value); };
    for (const cPassDX8& pass : technique->passes)
    {
        // Each pass starts from the material's defaults, not from the previous pass's state.
        cDrawState state = drawStateFor(material, vb->format(), false, fogEnabled_);
        // applyPass also fills named, the texture the pass asks for, which passTexture reads next.
        applyPass(pass, dwords, state, named, matrices);
        cTextureEntryDX8* texture = passTexture(material, named, context);
        std::optional<eStageTexture> kind;
        if (texture)
            kind = texture->image.viewType == VK_IMAGE_VIEW_TYPE_CUBE ? kStageTextureCube
                   : texture->image.viewType == VK_IMAGE_VIEW_TYPE_3D ? kStageTextureVolume
                                                                      : kStageTexture2D;
        finishPassState(pass, info, kind, named, device_.wireframe(), state);
        // An untextured key binds the white 1 x 1 texture in place of the pass's texture.
        passes.push_back({state, state.key.textured ? texture->image.view : whiteTexture_.view,
                          &pass});
    }
    // The named vectors of vertex programs: the renderer's, then the material's.
    const cVectorLookup vectors = [this, &material](const std::string& name, float value[4])
    {
        // The renderer's vectors take precedence over the material's vectors of the same name.
        if (rendererVector(name, worldView_.m, projection_.m, worldViewProjection_.m, fog_, value))
            return true;
        const auto found = material.vectors.find(name);
        if (found == material.vectors.end())
            return false;
        std::memcpy(value, found->second.data(), 4 * sizeof(float));
        return true;
    };

    cDrawConstants constants;
    // The transform and depth column are shared by every batch and pass; the other fields are
    // filled for each pass.
    std::memcpy(constants.transform, worldViewProjection_.m, sizeof constants.transform);
    // Column 2 of world-view: a row vector times this column gives the vertex's view-space z.
    for (int row = 0; row < 4; ++row)
        constants.depthColumn[row] = worldView_(row, 2);

    cStreamVK* indexStream = ib ? ib->stream(0) : nullptr;
    for (const cPrimitiveBatch& batch : batches)
    {
        VkPrimitiveTopology topology;
        int64_t count = 0;
        // A batch with a bad count, range, start or type is skipped, and the others still draw.
        if (batch.count <= 0 || batch.range < 0 || batch.range >= vb->rangeCount() ||
            batch.start < 0 || !primitiveTopology(batch.type, batch.count, topology, count))
            continue;
        cStreamVK* positions = vb->stream(eVertexPosition, batch.range);
        if (!positions)
            continue;
        // A batch that reaches past its storage is not drawn: the device would read beyond it,
        // and so is one whose indices name vertices the range does not have.
        if (ib)
        {
            // For example, start 30 with a TriangleList of 10 reads indices 30 .. 59, so the
            // stream needs at least 60 indices.
            if (!indexStream || batch.start + count > indexStream->count)
                continue;
            // The largest index recorded for the whole stream is a cheap first test. Only when it
            // reaches past the vertices is this batch's own span scanned, because other batches
            // may index further.
            if (indexStream->largestIndex >= uint32_t(positions->count) &&
                largestIndexIn(*indexStream, batch.start, count) >= uint32_t(positions->count))
            {
                debugf("DX8: a batch indexes past the %d vertices of its range; not drawn\n",
                       positions->count);
                continue;
            }
        }
        else if (batch.start + count > positions->count)
        {
            // Without indices, the batch reads vertices start .. start + count - 1 directly.
            continue;
        }
        // Each component from its own stream; one the buffer lacks reads zeros.
        const uint32_t components[4] = {eVertexPosition, eVertexColour, eVertexTex0,
                                        eVertexNormal};
        VkBuffer buffers[4];
        VkDeviceSize offsets[4] = {0, 0, 0, 0};
        VkDeviceSize strides[4];
        // For the shader pair, bindings 0 to 3 hold position, colour, first coordinates and
        // normal. A missing one reads zeros at stride 0.
        for (int i = 0; i < 4; ++i)
        {
            cStreamVK* stream = vb->stream(components[i], batch.range);
            buffers[i] = stream ? stream->buffer.buffer : zeroBuffer_.buffer;
            strides[i] = stream ? VkDeviceSize(stream->elementSize) : 0;
            if (stream)
                stream->usedBy = recordingSerial_;
        }
        // These track what this batch has already bound, so passes that share a pipeline, streams
        // or coordinate set skip rebinding.
        bool bound = false;
        int boundStreams = -2; // the program whose streams are bound, -1 the shader pair's
        int boundSet = 0;      // the coordinate set bound for the shader pair
        // The buffer's second coordinate set, or null when it has none.
        cStreamVK* secondSet = vb->stream(eVertexTex1, batch.range);
        for (const cPassDraw& pass : passes)
        {
            // The key also carries the batch's topology and whether a colour stream exists, so one
            // pass may need a different pipeline for each batch.
            const cPipelineKey key = batchKey(pass.state.key, batch.type,
                                              vb->stream(eVertexColour, batch.range) != nullptr);
            const std::vector<cStreamElement>& programStreams = pass.pass->program.streams;
            // May make the pipeline here, during the draw. When the pipeline cannot be made the
            // call returns null, and the pass is skipped for this batch.
            const VkPipeline pipeline = pipelines_.pipeline(key, &programStreams);
            if (!pipeline)
                continue;
            if (pipeline != boundPipeline_)
            {
                vkCmdBindPipeline(commands_, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
                boundPipeline_ = pipeline;
            }
            // The streams depend on the program, so a change of program rebinds them. boundSet
            // resets to 0 because binding 2 was rewritten.
            if (boundStreams != key.program)
            {
                if (key.program < 0)
                    vkCmdBindVertexBuffers2(commands_, 0, 4, buffers, offsets, nullptr, strides);
                else
                    bindProgramStreams(*vb, batch.range, info ? info->vertexFormat : 0,
                                       programStreams);
                boundStreams = key.program;
                boundSet = 0;
            }
            // A stage reading the second coordinate set takes it in place of the first.
            const int set = pass.state.coordinateSet == 1 && secondSet ? 1 : 0;
            // Only the shader pair reads binding 2 as coordinates; programs keep the stream layout
            // they declare.
            if (key.program < 0 && set != boundSet)
            {
                cStreamVK* coordinates =
                    set == 1 ? secondSet : vb->stream(eVertexTex0, batch.range);
                const VkBuffer buffer =
                    coordinates ? coordinates->buffer.buffer : zeroBuffer_.buffer;
                const VkDeviceSize stride =
                    coordinates ? VkDeviceSize(coordinates->elementSize) : 0;
                const VkDeviceSize offset = 0;
                vkCmdBindVertexBuffers2(commands_, 2, 1, &buffer, &offset, nullptr, &stride);
                if (coordinates)
                    coordinates->usedBy = recordingSerial_;
                boundSet = set;
            }
            // A program's constant registers, or the shader pair's stage matrices.
            VkDescriptorBufferInfo registers{};
            // Each pass writes its registers to a fresh slice of the ring. allocate may reuse
            // space only once hasCompleted reports that its serial's work is done.
            const auto upload = [&](const void* written, VkDeviceSize bytes)
            {
                cBufferVK* ring = nullptr;
                VkDeviceSize offset = 0;
                if (!constantRing_.allocate(
                        device_, [this](uint64_t serial) { return hasCompleted(serial); },
                        recordingSerial_, bytes, ring, offset))
                    return false;
                // The slice is written through the mapping and then flushed, so the device sees
                // the write even in memory that is not coherent.
                std::memcpy(static_cast<uint8_t*>(ring->mapped) + offset, written, bytes);
                flushBuffer(device_, *ring);
                registers = {ring->buffer, offset, bytes};
                return true;
            };
            if (key.program >= 0)
            {
                cVertexConstants values;
                fillVertexConstants(*pass.pass, vectors, values);
                // A pass whose constants find no room in the ring is skipped for this batch.
                if (!upload(&values, sizeof values))
                    continue;
            }
            else
            {
                cStageConstants stage;
                std::memcpy(stage.worldView, worldView_.m, sizeof stage.worldView);
                std::memcpy(stage.textureTransform, pass.state.textureTransform,
                            sizeof stage.textureTransform);
                if (!upload(&stage, sizeof stage))
                    continue;
            }
            // Topology and index buffer are set once per batch, at the first pass that gets this
            // far, and hold for the remaining passes.
            if (!bound)
            {
                vkCmdSetPrimitiveTopology(commands_, topology);
                if (ib)
                {
                    vkCmdBindIndexBuffer(commands_, indexStream->buffer.buffer, 0,
                                         ib->wide() ? VK_INDEX_TYPE_UINT32 : VK_INDEX_TYPE_UINT16);
                    indexStream->usedBy = recordingSerial_;
                }
                bound = true;
            }
            // Each pass sets its depth, cull and stencil states again, since passes may differ.
            setPassStates(pass.state);
            std::memcpy(constants.fixedColour, pass.state.fixedColour,
                        sizeof constants.fixedColour);
            // For example, an alpha reference of 128 is pushed as 128 / 255, about 0.502.
            const float fog[4] = {fogEnabled_ ? 1.0f : 0.0f, fogStart_, fogEnd_,
                                  float(pass.state.alphaReference) / 255.0f};
            std::memcpy(constants.fog, fog, sizeof fog);
            // The top byte of the texture factor becomes the fourth value.
            const float fogColour[4] = {fogColour_[0], fogColour_[1], fogColour_[2],
                                        float(pass.state.textureFactor >> 24) / 255.0f};
            std::memcpy(constants.fogColour, fogColour, sizeof fogColour);
            // Stage 0's texture at the binding of its kind, placeholders at the others.
            const VkImageLayout readable = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
            // All three image bindings are written for every pass, since the layout has all of
            // them. The binding of the key's texture kind gets the pass's texture, and the others
            // get a white placeholder.
            const VkDescriptorImageInfo images[3] = {
                {sampler_, key.textureKind == 0 ? pass.texture : whiteTexture_.view, readable},
                {sampler_, key.textureKind == 1 ? pass.texture : whiteCube_.view, readable},
                {sampler_, key.textureKind == 2 ? pass.texture : whiteVolume_.view, readable}};
            const int imageBindings[3] = {0, kCubeTextureBinding, kVolumeTextureBinding};
            // Value-initialised, so unset fields such as dstSet are zero. The fourth entry's type
            // is overwritten below.
            VkWriteDescriptorSet writes[4]{};
            for (int i = 0; i < 4; ++i)
            {
                writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
                writes[i].descriptorCount = 1;
                writes[i].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
                if (i < 3)
                {
                    writes[i].dstBinding = uint32_t(imageBindings[i]);
                    writes[i].pImageInfo = &images[i];
                }
            }
            writes[3].dstBinding = uint32_t(kVertexConstantBinding);
            writes[3].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
            writes[3].pBufferInfo = &registers;
            // Pushed descriptors need no pool or set to manage, and each pass writes its own.
            device_.pushDescriptorSet(commands_, VK_PIPELINE_BIND_POINT_GRAPHICS,
                                      pipelines_.layout(), 0, 4, writes);
            vkCmdPushConstants(commands_, pipelines_.layout(),
                               VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                               sizeof constants, &constants);
            // Indexed draws start at batch.start in the index buffer with vertex offset 0; plain
            // draws start at vertex batch.start.
            if (ib)
                vkCmdDrawIndexed(commands_, uint32_t(count), 1, uint32_t(batch.start), 0, 0);
            else
                vkCmdDraw(commands_, uint32_t(count), 1, uint32_t(batch.start), 0);
            ++drawCalls_;
        }
        // The batch's primitives are counted once, however many passes there are, and even when no
        // pass drew.
        primitives_ += batch.count;
    }
}

cRendererVBHandle* CD3DApplication::createVertexBuffer(uint32_t format, uint32_t,
                                                       const std::vector<cVertexRange>& ranges,
                                                       bool)
{
    // The format and ranges go to the handle; the other arguments are not used here.
    return new cRendererVBHandleDX8(this, format, ranges);
}

cRendererIBHandle* CD3DApplication::createIndexBuffer(bool wide, bool,
                                                      const std::vector<cVertexRange>& ranges, bool)
{
    return new cRendererIBHandleDX8(this, wide, ranges);
}

// ---- read-back --------------------------------------------------------------------------------

bool CD3DApplication::readImages(cFrameImagesVK& frame, uint8_t* destination, int pitch,
                                 bool bottomUp)
{
    const int width = frame.colour.width;
    const int height = frame.colour.height;
    // pitch may be longer than a row of 4-byte pixels, but never shorter.
    if (!destination || !frame.colour.image || pitch < width * 4)
        return false;
    // What was drawn so far is finished first; drawing afterwards goes on into the same images.
    const bool reopen = rendering_;
    if (!submitRecorded())
        return false;
    const VkDeviceSize bytes = VkDeviceSize(width) * VkDeviceSize(height) * 4;
    // The read-back buffer only grows; a smaller read reuses it.
    if (readBack_.size < bytes)
    {
        destroyBuffer(device_, readBack_);
        if (!createBuffer(device_, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, readBack_))
            return false;
    }
    if (!beginRecording())
        return false;
    transition(commands_, frame.colour, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {uint32_t(width), uint32_t(height), 1};
    vkCmdCopyImageToBuffer(commands_, frame.colour.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                           readBack_.buffer, 1, &region);
    // The host reads the buffer after the fence: the copy's writes are made visible to it.
    makeTransfersVisibleToHost(commands_);
    if (!submitRecorded())
        return false;
    // The mapping is invalidated so the host sees the device's writes even in memory that is not
    // coherent.
    invalidateBuffer(device_, readBack_);
    const std::size_t row = std::size_t(width) * 4;
    const auto* source = static_cast<const uint8_t*>(readBack_.mapped);
    for (int y = 0; y < height; ++y)
    {
        // For example, with height 480 and bottomUp, destination row 0 receives source row 479.
        const int from = bottomUp ? height - 1 - y : y;
        std::memcpy(destination + std::size_t(y) * std::size_t(pitch),
                    source + std::size_t(from) * row, row);
    }
    // Drawing resumes in the same images, without a clear, but only when a frame is still open.
    if (reopen && frameOpen_)
        beginRendering(false);
    reportValidation();
    return true;
}

bool CD3DApplication::readPixels(uint8_t* destination, int pitch, bool bottomUp)
{
    std::lock_guard<std::recursive_mutex> guard(deviceLock_);
    if (!commands_)
        return false;
    return readImages(targets_[currentTarget].frame, destination, pitch, bottomUp);
}

bool CD3DApplication::saveScreenshot(const char* path)
{
    std::lock_guard<std::recursive_mutex> guard(deviceLock_);
    if (!path || !commands_)
        return false;
    cFrameImagesVK& frame = targets_[currentTarget].frame;
    // Rows are packed at 4 bytes a pixel and read bottom-up, the row order BMP stores.
    std::vector<uint8_t> pixels(std::size_t(frame.colour.width) *
                                std::size_t(frame.colour.height) * 4);
    if (!readImages(frame, pixels.data(), frame.colour.width * 4, true))
        return false;
    return LoadBMP::save(path, pixels.data(), frame.colour.width, frame.colour.height, true,
                         false);
}

void CD3DApplication::frameSize(int& width, int& height, int& pitch)
{
    const cTargetVK& target = targets_[currentTarget];
    width = target.frame.colour.width;
    height = target.frame.colour.height;
    // Frame rows have no padding, so the pitch is 4 bytes per pixel.
    pitch = 4 * width;
}

// ---- off-screen -------------------------------------------------------------------------------

bool CD3DApplication::GetMaxOffScreenRendering(int& width, int& height)
{
    // Answered from the device's limits and a memory budget; nothing is made or released, so
    // the textures stay as they are.
    width = 0;
    height = 0;
    if (!offScreenAllowed_ || !device_.device())
        return false;
    const VkPhysicalDeviceLimits& limits = device_.properties().limits;
    // The side is the smallest of kLargestSide and the device's image and framebuffer limits.
    int side = int(std::min<uint32_t>(
        {uint32_t(kLargestSide), limits.maxImageDimension2D, limits.maxFramebufferWidth,
         limits.maxFramebufferHeight}));
    // Colour, depth and the read-back buffer, 4 bytes a pixel each, within a quarter of memory.
    const VkDeviceSize budget = device_.largestDeviceHeap() / 4;
    // Halves until 12 bytes a pixel fit the budget. For example, a 4 GiB heap gives a 1 GiB
    // budget, so 16384 (3 GiB) halves to 8192 (768 MiB).
    while (side >= 1 && VkDeviceSize(side) * VkDeviceSize(side) * 12 > budget)
        side /= 2;
    if (side < 1)
        return false;
    width = side;
    height = side;
    return true;
}

bool CD3DApplication::beginOffScreen(int& width, int& height, int& pitch, cProgress*)
{
    std::lock_guard<std::recursive_mutex> guard(deviceLock_);
    if (!offScreenAllowed_ || !commands_ || width < 1 || height < 1)
        return false;
    finishFrameWork();
    // Sides above kLargestSide are cut before the first try.
    int w = std::min(width, kLargestSide);
    int h = std::min(height, kLargestSide);
    // The largest that can be made, halving both sides until the device agrees.
    while (!makeFrameImages(offScreen_, w, h))
    {
        // For example, 20000 x 10000 tries 16384 x 10000 first, then 8192 x 5000, and so on.
        w /= 2;
        h /= 2;
        if (w < 1 || h < 1)
            return false;
    }
    // The caller learns the size actually made through its arguments.
    width = w;
    height = h;
    pitch = 4 * w;
    // From here on, frames are drawn into offScreen_ until endOffScreen.
    offScreenActive = true;
    return true;
}

bool CD3DApplication::readOffScreen(uint8_t* destination, int pitch, bool bottomUp)
{
    std::lock_guard<std::recursive_mutex> guard(deviceLock_);
    if (!offScreenActive || !offScreen_.colour.image)
        return false;
    return readImages(offScreen_, destination, pitch, bottomUp);
}

bool CD3DApplication::endOffScreen()
{
    std::lock_guard<std::recursive_mutex> guard(deviceLock_);
    if (!offScreen_.colour.image)
        return false;
    // Off-screen work is submitted before its images go, and the frame is closed so later draws
    // wait for the next beginScene.
    finishFrameWork();
    frameOpen_ = false;
    destroyFrameImages(offScreen_);
    offScreenActive = false;
    return true;
}

void CD3DApplication::setTextureReduction(int level)
{
    // Clamped to 0 .. 15: -3 gives 0, and 20 gives 15.
    reduction_ = level < 0 ? 0 : level > 15 ? 15 : level;
}

} // namespace qelt::dx8
