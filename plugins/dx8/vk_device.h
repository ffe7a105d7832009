// The Vulkan device of the renderer: instance, the chosen physical device, one logical device with
// one graphics queue, a command pool, memory-type lookup and the validation messages when the
// validation layers are asked for.
//
// Threads: the device is driven from the thread that holds the renderer; the validation callback
// may run on any thread and only appends to the message list under messageLock_.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace qelt::dx8
{

class cVulkanDevice
{
  public:
    cVulkanDevice() = default;
    cVulkanDevice(const cVulkanDevice&) = delete;
    cVulkanDevice& operator=(const cVulkanDevice&) = delete;
    ~cVulkanDevice() { close(); }

    // Creates the instance and the device. With validation the Khronos validation layer runs with
    // synchronisation validation, and its messages are kept. QELT_VK_DEVICE overrides the choice.
    // log receives the lines that say which device was chosen and why. False with error set when
    // no usable device exists.
    bool open(bool validation, std::vector<std::string>& log, std::string& error);
    // Waits for the queue and destroys everything; safe to call twice.
    void close();

    VkDevice device() const { return device_; }
    VkPhysicalDevice physical() const { return physical_; }
    VkQueue queue() const { return queue_; }
    VkCommandPool commandPool() const { return pool_; }
    uint32_t queueFamily() const { return queueFamily_; }
    const VkPhysicalDeviceProperties& properties() const { return properties_; }
    const VkPhysicalDeviceMemoryProperties& memory() const { return memory_; }
    // The depth-stencil format the targets use: D24S8, else the nearest with 8 stencil bits.
    VkFormat depthFormat() const { return depthFormat_; }
    // A memory type out of bits with all of wanted; -1 when there is none.
    int memoryType(uint32_t bits, VkMemoryPropertyFlags wanted) const;
    // The size of the largest device-local heap in bytes.
    VkDeviceSize largestDeviceHeap() const;
    // True when the format can be sampled with optimal tiling.
    bool canSample(VkFormat format) const;

    VkInstance instance() const { return instance_; }
    // True when targets on windows can show through swapchains.
    bool swapchains() const { return swapchains_; }
    // True when the queue can present to the surface.
    bool canPresent(VkSurfaceKHR surface) const;
    // True when polygons can be drawn as lines.
    bool wireframe() const { return wireframe_; }
    // The device's entry point of the push-descriptor extension.
    PFN_vkCmdPushDescriptorSetKHR pushDescriptorSet = nullptr;

    // The validation messages (warnings and errors) since the last call, oldest first.
    std::vector<std::string> takeValidationMessages();
    bool validating() const { return messenger_ != VK_NULL_HANDLE; }

  private:
    static VkBool32 VKAPI_PTR onMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                        VkDebugUtilsMessageTypeFlagsEXT types,
                                        const VkDebugUtilsMessengerCallbackDataEXT* data,
                                        void* self);
    bool createInstance(bool validation, std::vector<std::string>& log, std::string& error);
    bool choosePhysical(std::vector<std::string>& log, std::string& error);
    bool createDevice(std::string& error);

    VkInstance instance_ = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT messenger_ = VK_NULL_HANDLE;
    VkPhysicalDevice physical_ = VK_NULL_HANDLE;
    VkPhysicalDeviceProperties properties_{};
    VkPhysicalDeviceMemoryProperties memory_{};
    uint32_t queueFamily_ = 0;
    VkDevice device_ = VK_NULL_HANDLE;
    VkQueue queue_ = VK_NULL_HANDLE;
    VkCommandPool pool_ = VK_NULL_HANDLE;
    VkFormat depthFormat_ = VK_FORMAT_UNDEFINED;
    bool wireframe_ = false;
    bool surfaces_ = false;   // the instance has the window-surface extensions
    bool swapchains_ = false; // the device has the swapchain extension

    std::mutex messageLock_;
    std::vector<std::string> messages_; // guarded by messageLock_
};

} // namespace qelt::dx8
