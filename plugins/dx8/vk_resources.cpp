// Images, buffers and layout changes.
#include "plugins/dx8/vk_resources.h"

namespace qelt::dx8
{

namespace
{
// The stages and accesses a layout is used with.
void useOf(VkImageLayout layout, VkPipelineStageFlags2& stages, VkAccessFlags2& access)
{
    // Any layout not listed, UNDEFINED among them, gives no stages and no access, so a barrier out
    // of it waits on nothing and one into it holds nothing back.
    switch (layout)
    {
    case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL:
        stages = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
        access = VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT;
        break;
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL:
        stages = VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT |
                 VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT;
        access = VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT |
                 VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
        break;
    case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL:
        stages = VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
        access = VK_ACCESS_2_TRANSFER_READ_BIT;
        break;
    case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL:
        stages = VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
        access = VK_ACCESS_2_TRANSFER_WRITE_BIT;
        break;
    // Sampled reads are counted only from fragment shaders, so a transition out of this layout
    // waits on that stage alone.
    case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL:
        stages = VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT;
        access = VK_ACCESS_2_SHADER_SAMPLED_READ_BIT;
        break;
    default:
        stages = VK_PIPELINE_STAGE_2_NONE;
        access = VK_ACCESS_2_NONE;
        break;
    }
}
} // namespace

namespace
{
// The shape of an image: its view type, slices and faces.
struct cImageShape
{
    // Only CUBE and 3D change what makeImage builds; any other view type gets a single-layer 2D
    // image.
    VkImageViewType viewType = VK_IMAGE_VIEW_TYPE_2D;
    // Read only with a 3D view type; cubes and 2D images get a depth of 1 whatever is given here.
    int depth = 1;
};

bool makeImage(const cVulkanDevice& device, int width, int height, int levels, VkFormat format,
               VkImageUsageFlags usage, VkImageAspectFlags aspect, bool alphaOne, cImageVK& out,
               cImageShape shape = {})
{
    // Reset first so a failed call leaves only null handles, which destroyImage skips.
    out = cImageVK{};
    const bool cube = shape.viewType == VK_IMAGE_VIEW_TYPE_CUBE;
    const bool volume = shape.viewType == VK_IMAGE_VIEW_TYPE_3D;
    const int layers = cube ? 6 : 1;
    const int depth = volume ? shape.depth : 1;
    // The test is on the derived depth, so a bad depth given with a 2D view type still passes; a
    // cube needs square faces, so 256 by 128 fails.
    if (width < 1 || height < 1 || levels < 1 || depth < 1 || (cube && width != height))
        return false;
    VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    // The cube-compatible flag together with six array layers is what allows the cube view made
    // below.
    info.flags = cube ? VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT : 0;
    info.imageType = volume ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = {uint32_t(width), uint32_t(height), uint32_t(depth)};
    info.mipLevels = uint32_t(levels);
    info.arrayLayers = uint32_t(layers);
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = usage;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (vkCreateImage(device.device(), &info, nullptr, &out.image) != VK_SUCCESS)
    {
        // The handle is cleared so that the caller's out holds only null handles after the
        // failure.
        out.image = VK_NULL_HANDLE;
        return false;
    }
    VkMemoryRequirements needs;
    vkGetImageMemoryRequirements(device.device(), out.image, &needs);
    // Device-local memory is preferred; failing that, any type the image accepts is taken, since
    // wanted 0 matches every type in bits.
    int type = device.memoryType(needs.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (type < 0)
        type = device.memoryType(needs.memoryTypeBits, 0);
    VkMemoryAllocateInfo allocation{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    allocation.allocationSize = needs.size;
    allocation.memoryTypeIndex = uint32_t(type);
    // The checks short-circuit: nothing is allocated without a type and nothing is bound without
    // memory; destroyImage then releases whatever was made.
    if (type < 0 ||
        vkAllocateMemory(device.device(), &allocation, nullptr, &out.memory) != VK_SUCCESS ||
        vkBindImageMemory(device.device(), out.image, out.memory, 0) != VK_SUCCESS)
    {
        destroyImage(device, out);
        return false;
    }
    VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    view.image = out.image;
    view.viewType = shape.viewType;
    view.format = format;
    // Only alpha is swizzled; the other channels keep their identity mapping.
    if (alphaOne)
        view.components.a = VK_COMPONENT_SWIZZLE_ONE;
    // The view covers every level and every layer with the aspect as given.
    view.subresourceRange = {aspect, 0, uint32_t(levels), 0, uint32_t(layers)};
    if (vkCreateImageView(device.device(), &view, nullptr, &out.view) != VK_SUCCESS)
    {
        // Cleared before destroyImage, which destroys only non-null handles, so just the image and
        // memory are released.
        out.view = VK_NULL_HANDLE;
        destroyImage(device, out);
        return false;
    }
    // Set only on success; layout stays UNDEFINED from the reset, matching initialLayout, so the
    // first transition starts from undefined.
    out.format = format;
    out.aspect = aspect;
    out.viewType = shape.viewType;
    out.width = width;
    out.height = height;
    out.depth = depth;
    out.layers = layers;
    out.levels = levels;
    return true;
}
} // namespace

bool createImage(const cVulkanDevice& device, int width, int height, VkFormat format,
                 VkImageUsageFlags usage, VkImageAspectFlags aspect, cImageVK& out)
{
    // One level, identity swizzle and the default 2D shape.
    return makeImage(device, width, height, 1, format, usage, aspect, false, out);
}

bool createTextureImage(const cVulkanDevice& device, int width, int height, int levels,
                        VkFormat format, bool alphaOne, cImageVK& out, VkImageViewType viewType,
                        int depth)
{
    // Both transfer directions are allowed, so the image can be copied into and copied out of.
    return makeImage(device, width, height, levels, format,
                     VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                         VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                     VK_IMAGE_ASPECT_COLOR_BIT, alphaOne, out, {viewType, depth});
}

void destroyImage(const cVulkanDevice& device, cImageVK& image)
{
    if (image.view)
        vkDestroyImageView(device.device(), image.view, nullptr);
    if (image.image)
        vkDestroyImage(device.device(), image.image, nullptr);
    if (image.memory)
        vkFreeMemory(device.device(), image.memory, nullptr);
    // The reset makes a second call do nothing and returns the layout to UNDEFINED.
    image = cImageVK{};
}

bool createBuffer(const cVulkanDevice& device, VkDeviceSize size, VkBufferUsageFlags usage,
                  cBufferVK& out)
{
    out = cBufferVK{};
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    // Vulkan rejects a zero-size buffer, so 0 becomes 1, and out.size records that 1.
    info.size = size < 1 ? 1 : size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (vkCreateBuffer(device.device(), &info, nullptr, &out.buffer) != VK_SUCCESS)
    {
        out.buffer = VK_NULL_HANDLE;
        return false;
    }
    VkMemoryRequirements needs;
    vkGetBufferMemoryRequirements(device.device(), out.buffer, &needs);
    const VkMemoryPropertyFlags visible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    // Host-coherent memory is tried first; failing that, merely host-visible memory is taken.
    int type = device.memoryType(needs.memoryTypeBits,
                                 visible | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    // Set before the fallback, so coherent is true only when the first lookup found a type;
    // otherwise flushBuffer and invalidateBuffer have to act.
    out.coherent = type >= 0;
    if (type < 0)
        type = device.memoryType(needs.memoryTypeBits, visible);
    VkMemoryAllocateInfo allocation{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    allocation.allocationSize = needs.size;
    allocation.memoryTypeIndex = uint32_t(type);
    if (type < 0 ||
        vkAllocateMemory(device.device(), &allocation, nullptr, &out.memory) != VK_SUCCESS ||
        vkBindBufferMemory(device.device(), out.buffer, out.memory, 0) != VK_SUCCESS ||
        vkMapMemory(device.device(), out.memory, 0, VK_WHOLE_SIZE, 0, &out.mapped) != VK_SUCCESS)
    {
        destroyBuffer(device, out);
        return false;
    }
    out.size = info.size;
    return true;
}

void destroyBuffer(const cVulkanDevice& device, cBufferVK& buffer)
{
    if (buffer.buffer)
        vkDestroyBuffer(device.device(), buffer.buffer, nullptr);
    if (buffer.memory)
        vkFreeMemory(device.device(), buffer.memory, nullptr); // unmaps as well
    buffer = cBufferVK{};
}

void invalidateBuffer(const cVulkanDevice& device, const cBufferVK& buffer)
{
    // Coherent memory needs no invalidation; a reset buffer has coherent true and no memory, so it
    // returns here too.
    if (buffer.coherent || !buffer.memory)
        return;
    // The whole memory from offset 0; VK_WHOLE_SIZE spares rounding the size to the device's
    // non-coherent atom.
    VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE, nullptr, buffer.memory, 0,
                              VK_WHOLE_SIZE};
    vkInvalidateMappedMemoryRanges(device.device(), 1, &range);
}

void flushBuffer(const cVulkanDevice& device, const cBufferVK& buffer)
{
    // Same tests as invalidateBuffer: coherent or empty buffers need no flush.
    if (buffer.coherent || !buffer.memory)
        return;
    VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE, nullptr, buffer.memory, 0,
                              VK_WHOLE_SIZE};
    vkFlushMappedMemoryRanges(device.device(), 1, &range);
}

void makeTransfersVisibleToHost(VkCommandBuffer commands)
{
    VkMemoryBarrier2 toHost{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
    // Covers transfer writes only; writes by shaders or attachments are not made host-visible by
    // this barrier.
    toHost.srcStageMask = VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
    toHost.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
    toHost.dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
    toHost.dstAccessMask = VK_ACCESS_2_HOST_READ_BIT;
    VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dependency.memoryBarrierCount = 1;
    dependency.pMemoryBarriers = &toHost;
    vkCmdPipelineBarrier2(commands, &dependency);
}

void transition(VkCommandBuffer commands, cImageVK& image, VkImageLayout layout)
{
    VkImageMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
    // The source scope comes from image.layout, which only transition updates, so it must match
    // the real layout; any other layout change has to update it as well.
    useOf(image.layout, barrier.srcStageMask, barrier.srcAccessMask);
    useOf(layout, barrier.dstStageMask, barrier.dstAccessMask);
    barrier.oldLayout = image.layout;
    barrier.newLayout = layout;
    // Ignored family indices mean no queue-family ownership transfer takes place.
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image.image;
    // Every level and layer moves at once; layouts are not tracked per level.
    barrier.subresourceRange = {image.aspect, 0, uint32_t(image.levels), 0,
                                uint32_t(image.layers)};
    VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dependency.imageMemoryBarrierCount = 1;
    dependency.pImageMemoryBarriers = &barrier;
    vkCmdPipelineBarrier2(commands, &dependency);
    // Updated at recording time, so command buffers must run in the order they were recorded for
    // the tracked layout to hold.
    image.layout = layout;
}

} // namespace qelt::dx8
