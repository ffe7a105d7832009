// The swapchain of a target on a window: its images receive a copy of the target's colour image
// at present, so the target itself is never presented (and read-backs never touch a shown
// image). A swapchain that is out of date or no longer fits its window is rebuilt.
#pragma once

#include "plugins/dx8/vk_resources.h"

#include <string>
#include <vector>

namespace qelt::dx8
{

class cSwapchainVK
{
  public:
    cSwapchainVK() = default;
    cSwapchainVK(const cSwapchainVK&) = delete;
    cSwapchainVK& operator=(const cSwapchainVK&) = delete;
    ~cSwapchainVK() = default; // destroy() must have run

    // Takes the surface (destroyed with the swapchain) and builds the swapchain for it.
    bool create(cVulkanDevice& device, VkSurfaceKHR surface, std::string& error);
    void destroy();
    // Builds the swapchain again for the surface's present size; the device must be idle.
    bool rebuild(std::string& error);

    // The next image to copy into, signalling acquired() when it may be written; -1 when the
    // swapchain is out of date (rebuilt by the caller) or the window has no area.
    int acquire();
    // Records the copy of the source (left in transfer-source layout) into image index, which is
    // left ready to present.
    void recordCopy(VkCommandBuffer commands, cImageVK& source, int index);
    // Presents image index once rendered() is signalled; false when the swapchain needs a rebuild.
    bool present(int index);

    VkSemaphore acquired() const { return acquired_; }
    VkSemaphore rendered(int index) const { return rendered_[std::size_t(index)]; }
    // Set when a present or acquire found the swapchain out of date or suboptimal.
    bool stale() const { return stale_; }
    // The window changed size: rebuild before the next image.
    void markStale() { stale_ = true; }
    // The size of its images (0 x 0 while the window has no area).
    int width() const { return int(extent_.width); }
    int height() const { return int(extent_.height); }

  private:
    cVulkanDevice* device_ = nullptr; // not owned
    VkSurfaceKHR surface_ = VK_NULL_HANDLE;
    VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
    VkFormat format_ = VK_FORMAT_UNDEFINED;
    VkExtent2D extent_{0, 0};
    std::vector<VkImage> images_;
    std::vector<VkSemaphore> rendered_; // one per image
    VkSemaphore acquired_ = VK_NULL_HANDLE;
    bool stale_ = false;
};

} // namespace qelt::dx8
