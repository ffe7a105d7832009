// The swapchain of a window target: build, acquire, copy and present.
#include "plugins/dx8/swapchain_dx8.h"

#include <algorithm>

namespace qelt::dx8
{

namespace
{
// Records one layout change of a single-level, single-layer colour image. The two stage/access
// pairs say what must finish before the change and what waits for it. There is no queue-family
// transfer.
void imageBarrier(VkCommandBuffer commands, VkImage image, VkImageLayout from, VkImageLayout to,
                  VkPipelineStageFlags2 srcStage, VkAccessFlags2 srcAccess,
                  VkPipelineStageFlags2 dstStage, VkAccessFlags2 dstAccess)
{
    VkImageMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
    barrier.srcStageMask = srcStage;
    barrier.srcAccessMask = srcAccess;
    barrier.dstStageMask = dstStage;
    barrier.dstAccessMask = dstAccess;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    // Covers mip level 0 and array layer 0 only, which is all a swapchain image built in rebuild
    // has.
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dependency.imageMemoryBarrierCount = 1;
    dependency.pImageMemoryBarriers = &barrier;
    vkCmdPipelineBarrier2(commands, &dependency);
}
} // namespace

bool cSwapchainVK::create(cVulkanDevice& device, VkSurfaceKHR surface, std::string& error)
{
    // Both are kept for rebuild and destroy, and the surface becomes this object's to destroy.
    device_ = &device;
    surface_ = surface;
    VkSemaphoreCreateInfo semaphore{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    // One acquire semaphore serves every frame. Each acquire's signal must be waited on by a
    // submit before the next acquire reuses it.
    if (vkCreateSemaphore(device.device(), &semaphore, nullptr, &acquired_) != VK_SUCCESS)
    {
        // Reset so destroy does not pass an unset handle to vkDestroySemaphore.
        acquired_ = VK_NULL_HANDLE;
        error = "no semaphore";
        return false;
    }
    return rebuild(error);
}

bool cSwapchainVK::rebuild(std::string& error)
{
    const VkDevice vk = device_->device();
    VkSurfaceCapabilitiesKHR capabilities;
    if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device_->physical(), surface_, &capabilities) !=
        VK_SUCCESS)
    {
        error = "the surface has no capabilities";
        return false;
    }
    // The images are only ever written by the blit in recordCopy, so transfer-destination use is
    // the one usage needed.
    if (!(capabilities.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT))
    {
        error = "the surface's images cannot be copied into";
        return false;
    }
    uint32_t count = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(device_->physical(), surface_, &count, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(count);
    vkGetPhysicalDeviceSurfaceFormatsKHR(device_->physical(), surface_, &count, formats.data());
    if (formats.empty())
    {
        error = "the surface has no formats";
        return false;
    }
    // The last B8G8R8A8_UNORM entry wins; with none, the first format the surface lists is used.
    VkSurfaceFormatKHR chosen = formats[0];
    for (const VkSurfaceFormatKHR& format : formats)
    {
        if (format.format == VK_FORMAT_B8G8R8A8_UNORM)
            chosen = format;
    }
    // FIFO is the fallback because Vulkan requires every surface to support it.
    vkGetPhysicalDeviceSurfacePresentModesKHR(device_->physical(), surface_, &count, nullptr);
    std::vector<VkPresentModeKHR> modes(count);
    vkGetPhysicalDeviceSurfacePresentModesKHR(device_->physical(), surface_, &count, modes.data());
    // Frames are paced by the engine's view thread, not by the display.
    const VkPresentModeKHR mode =
        std::find(modes.begin(), modes.end(), VK_PRESENT_MODE_IMMEDIATE_KHR) != modes.end()
            ? VK_PRESENT_MODE_IMMEDIATE_KHR
            : VK_PRESENT_MODE_FIFO_KHR;

    extent_ = capabilities.currentExtent;
    // 0xFFFFFFFF in currentExtent means the swapchain sets the surface size; the smallest allowed
    // size is used then.
    if (extent_.width == 0xFFFFFFFFu)
        extent_ = capabilities.minImageExtent;
    // A minimised window reports 0 x 0, and no swapchain can have that size. The old swapchain and
    // its images are kept, and acquire refuses until a rebuild with area clears stale_.
    if (extent_.width == 0 || extent_.height == 0)
    {
        stale_ = true; // a window without area: nothing to show until it has one
        return true;
    }
    VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    info.surface = surface_;
    // At least two images are asked for, and a maximum of 0 means no upper limit. Example: min 3,
    // max 0 gives 3; min 1, max 1 gives 1.
    info.minImageCount = std::max(2u, capabilities.minImageCount);
    if (capabilities.maxImageCount > 0)
        info.minImageCount = std::min(info.minImageCount, capabilities.maxImageCount);
    info.imageFormat = chosen.format;
    info.imageColorSpace = chosen.colorSpace;
    info.imageExtent = extent_;
    info.imageArrayLayers = 1;
    info.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = capabilities.currentTransform;
    // Opaque when offered, else the lowest set bit of the supported mask. x & -x keeps only that
    // bit, so 0b1010 yields 0b0010.
    info.compositeAlpha = (capabilities.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR)
                              ? VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR
                              : VkCompositeAlphaFlagBitsKHR(
                                    capabilities.supportedCompositeAlpha &
                                    -capabilities.supportedCompositeAlpha);
    info.presentMode = mode;
    info.clipped = VK_TRUE;
    // Passing the old swapchain lets the new one take over the window. The old one is destroyed
    // below whether or not creation succeeded, which needs the idle device the header asks for.
    info.oldSwapchain = swapchain_;
    VkSwapchainKHR made = VK_NULL_HANDLE;
    const VkResult result = vkCreateSwapchainKHR(vk, &info, nullptr, &made);
    if (swapchain_)
        vkDestroySwapchainKHR(vk, swapchain_, nullptr);
    // On failure everything is cleared and swapchain_ stays null, so acquire returns -1 until the
    // next successful rebuild.
    swapchain_ = VK_NULL_HANDLE;
    for (VkSemaphore semaphore : rendered_)
        vkDestroySemaphore(vk, semaphore, nullptr);
    rendered_.clear();
    images_.clear();
    if (result != VK_SUCCESS)
    {
        error = "no swapchain (" + std::to_string(int(result)) + ")";
        return false;
    }
    swapchain_ = made;
    format_ = chosen.format;
    vkGetSwapchainImagesKHR(vk, swapchain_, &count, nullptr);
    images_.resize(count);
    vkGetSwapchainImagesKHR(vk, swapchain_, &count, images_.data());
    VkSemaphoreCreateInfo semaphore{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    // One rendered semaphore per image, indexed by the acquired image index, so a semaphore is
    // reused only once its image comes back from acquire.
    rendered_.resize(count, VK_NULL_HANDLE);
    for (VkSemaphore& made : rendered_)
        vkCreateSemaphore(vk, &semaphore, nullptr, &made);
    // Cleared only after a full build; the zero-area and failure paths leave stale_ as it was.
    stale_ = false;
    return true;
}

void cSwapchainVK::destroy()
{
    // A no-op when create never ran or destroy already ran.
    if (!device_)
        return;
    const VkDevice vk = device_->device();
    for (VkSemaphore semaphore : rendered_)
        vkDestroySemaphore(vk, semaphore, nullptr);
    rendered_.clear();
    if (acquired_)
        vkDestroySemaphore(vk, acquired_, nullptr);
    acquired_ = VK_NULL_HANDLE;
    // The swapchain goes before the surface it was made from, as Vulkan requires.
    if (swapchain_)
        vkDestroySwapchainKHR(vk, swapchain_, nullptr);
    swapchain_ = VK_NULL_HANDLE;
    if (surface_)
        vkDestroySurfaceKHR(device_->instance(), surface_, nullptr);
    surface_ = VK_NULL_HANDLE;
    images_.clear();
    // Nulled last so a second call returns at the guard.
    device_ = nullptr;
}

int cSwapchainVK::acquire()
{
    // While stale, the caller must rebuild first. No image is acquired, so acquired_ is not
    // signalled.
    if (!swapchain_ || stale_)
        return -1;
    uint32_t index = 0;
    // UINT64_MAX waits without a timeout for a free image.
    const VkResult result = vkAcquireNextImageKHR(device_->device(), swapchain_, UINT64_MAX,
                                                  acquired_, VK_NULL_HANDLE, &index);
    // Any result other than success or suboptimal marks the swapchain stale and gives no image.
    if (result == VK_ERROR_OUT_OF_DATE_KHR || (result != VK_SUCCESS && result != VK_SUBOPTIMAL_KHR))
    {
        stale_ = true;
        return -1;
    }
    if (result == VK_SUBOPTIMAL_KHR)
        stale_ = true; // shown this time, rebuilt before the next
    return int(index);
}

void cSwapchainVK::recordCopy(VkCommandBuffer commands, cImageVK& source, int index)
{
    // index must come from acquire, since images_ is indexed unchecked. UNDEFINED as the old
    // layout lets the driver drop what the image held before.
    const VkImage target = images_[std::size_t(index)];
    // The acquire semaphore is waited for at the transfer stage: the layout change follows it.
    imageBarrier(commands, target, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                 VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT, VK_ACCESS_2_NONE,
                 VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT);
    // The frame goes to the top-left corner of the window, at its own size.
    VkImageBlit region{};
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.dstSubresource = region.srcSubresource;
    // Clamped to both sizes so neither image is read or written out of bounds. An 800 x 600 frame
    // in a 640 x 480 window copies its 640 x 480 top-left part. Equal source and target extents
    // mean the blit never scales.
    const int32_t width = std::min<int32_t>(source.width, int32_t(extent_.width));
    const int32_t height = std::min<int32_t>(source.height, int32_t(extent_.height));
    region.srcOffsets[1] = {width, height, 1};
    region.dstOffsets[1] = {width, height, 1};
    vkCmdBlitImage(commands, source.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region, VK_FILTER_NEAREST);
    // No later stage waits on this barrier: the present waits on the rendered semaphore, and
    // PRESENT_SRC is the layout vkQueuePresentKHR expects.
    imageBarrier(commands, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                 VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT,
                 VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_NONE, VK_ACCESS_2_NONE);
}

bool cSwapchainVK::present(int index)
{
    const uint32_t image = uint32_t(index);
    VkPresentInfoKHR info{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    info.waitSemaphoreCount = 1;
    // The caller's submit must signal rendered(index) for this same index.
    info.pWaitSemaphores = &rendered_[std::size_t(index)];
    info.swapchainCount = 1;
    info.pSwapchains = &swapchain_;
    info.pImageIndices = &image;
    const VkResult result = vkQueuePresentKHR(device_->queue(), &info);
    // VK_SUBOPTIMAL_KHR also counts here: the image was shown, but false and stale_ ask for a
    // rebuild before the next frame.
    if (result != VK_SUCCESS)
        stale_ = true;
    return result == VK_SUCCESS;
}

} // namespace qelt::dx8
