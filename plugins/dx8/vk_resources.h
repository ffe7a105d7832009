// Images and buffers with their own memory, and the layout changes between their uses.
#pragma once

#include "plugins/dx8/vk_device.h"

namespace qelt::dx8
{

// An image with its memory and a view of the whole of it; the layout it was last left in.
struct cImageVK
{
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkImageAspectFlags aspect = 0;
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkImageViewType viewType = VK_IMAGE_VIEW_TYPE_2D;
    int width = 0;
    int height = 0;
    int depth = 1;  // slices of a volume
    int layers = 1; // faces of a cube
    int levels = 1;
};

// A buffer in host-visible memory, mapped for its whole life.
struct cBufferVK
{
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    void* mapped = nullptr;
    VkDeviceSize size = 0;
    bool coherent = true;
};

// A 2D image of one level for the usage; false (and nothing to destroy) when the device refuses.
bool createImage(const cVulkanDevice& device, int width, int height, VkFormat format,
                 VkImageUsageFlags usage, VkImageAspectFlags aspect, cImageVK& out);
void destroyImage(const cVulkanDevice& device, cImageVK& image);
// A sampled image with levels mipmap levels: 2D, a cube of six square faces (viewType
// VK_IMAGE_VIEW_TYPE_CUBE) or a volume of depth slices (VK_IMAGE_VIEW_TYPE_3D); alphaOne reads
// alpha as one (pictures without alpha). Copies go both ways. False (and nothing to destroy)
// when the device refuses.
bool createTextureImage(const cVulkanDevice& device, int width, int height, int levels,
                        VkFormat format, bool alphaOne, cImageVK& out,
                        VkImageViewType viewType = VK_IMAGE_VIEW_TYPE_2D, int depth = 1);

// A mapped host-visible buffer of size bytes (at least 1) for the usage.
bool createBuffer(const cVulkanDevice& device, VkDeviceSize size, VkBufferUsageFlags usage,
                  cBufferVK& out);
void destroyBuffer(const cVulkanDevice& device, cBufferVK& buffer);
// Makes what the device wrote visible to the host (for memory that is not coherent).
void invalidateBuffer(const cVulkanDevice& device, const cBufferVK& buffer);
// Makes what the host wrote visible to the device.
void flushBuffer(const cVulkanDevice& device, const cBufferVK& buffer);

// Records the barrier that makes what transfers wrote visible to the host once the submission's
// fence is signalled.
void makeTransfersVisibleToHost(VkCommandBuffer commands);

// Records the barrier that moves the image from the layout it is in to layout, waiting for the
// work its old use did and holding back the work of its new use.
void transition(VkCommandBuffer commands, cImageVK& image, VkImageLayout layout);

} // namespace qelt::dx8
