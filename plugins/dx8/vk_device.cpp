// The Vulkan device: instance with optional validation, device choice, device and queue.
#include "plugins/dx8/vk_device.h"

#include "plugins/dx8/device_choice.h"
#include "platform/vulkan/vulkan_driver_pin.h"
#include "platform/vulkan/vulkan_surface.h"

#include <cstdlib>
#include <cstring>

namespace qelt::dx8
{

namespace
{
// This layer is asked for only when hasLayer finds it installed.
const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";

// Uses the usual two calls: the first gets the count, and the second fills a vector of that size.
bool hasLayer(const char* name)
{
    uint32_t count = 0;
    vkEnumerateInstanceLayerProperties(&count, nullptr);
    std::vector<VkLayerProperties> layers(count);
    vkEnumerateInstanceLayerProperties(&count, layers.data());
    for (const VkLayerProperties& layer : layers)
    {
        if (std::strcmp(layer.layerName, name) == 0)
            return true;
    }
    return false;
}

// Maps the driver's device type to the kind chooseDevice ranks; any type not listed becomes Other.
cDeviceCandidate::eKind kindOf(VkPhysicalDeviceType type)
{
    switch (type)
    {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return cDeviceCandidate::Discrete;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return cDeviceCandidate::Integrated;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return cDeviceCandidate::Virtual;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return cDeviceCandidate::Cpu;
    default: return cDeviceCandidate::Other;
    }
}

// The family of the first queue that draws, or -1.
int graphicsFamily(VkPhysicalDevice physical)
{
    uint32_t count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &count, families.data());
    // Returns the lowest family with the graphics bit, so choosePhysical's second call for the
    // chosen device gets the same family.
    for (uint32_t i = 0; i < count; ++i)
    {
        if (families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT)
            return int(i);
    }
    return -1;
}

// The null layer name lists the extensions of the device and its implicit layers.
bool hasDeviceExtension(VkPhysicalDevice physical, const char* name)
{
    uint32_t count = 0;
    vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> extensions(count);
    vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, extensions.data());
    for (const VkExtensionProperties& extension : extensions)
    {
        if (std::strcmp(extension.extensionName, name) == 0)
            return true;
    }
    return false;
}

// The renderer records with dynamic rendering and the second synchronisation commands (1.3).
bool hasNeededFeatures(VkPhysicalDevice physical)
{
    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(physical, &properties);
    // A device below 1.3 is refused before the 1.3 feature structure is queried.
    if (properties.apiVersion < VK_API_VERSION_1_3)
        return false;
    // features13 is chained into features, so one call to vkGetPhysicalDeviceFeatures2 fills both.
    VkPhysicalDeviceVulkan13Features features13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, &features13};
    vkGetPhysicalDeviceFeatures2(physical, &features);
    if (!features13.dynamicRendering || !features13.synchronization2)
        return false;
    // Textures are handed to each draw by push descriptors.
    return hasDeviceExtension(physical, VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME);
}
} // namespace

// Runs close first so reopening releases the old objects. Each step needs the handles of the one
// before, and on any failure close releases whatever was made.
bool cVulkanDevice::open(bool validation, std::vector<std::string>& log, std::string& error)
{
    close();
    if (!createInstance(validation, log, error) || !choosePhysical(log, error) ||
        !createDevice(error))
    {
        close();
        return false;
    }
    return true;
}

bool cVulkanDevice::createInstance(bool validation, std::vector<std::string>& log,
                                   std::string& error)
{
    VkApplicationInfo application{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    application.pApplicationName = "qelt";
    application.pEngineName = "qelt";
    application.apiVersion = VK_API_VERSION_1_3;

    std::vector<const char*> layers;
    // Window surfaces where the loader can make them; headless machines go on without.
    std::vector<const char*> extensions = platform::surfaceInstanceExtensions();
    // surfaces_ tells createDevice whether swapchains can be asked for at all.
    surfaces_ = !extensions.empty();
    if (validation)
    {
        if (hasLayer(kValidationLayer))
        {
            layers.push_back(kValidationLayer);
            extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
        }
        else
        {
            log.push_back("validation asked for, but the layer " + std::string(kValidationLayer) +
                          " is not installed");
            // Without the layer, validation is turned off, so the debug-utils extension and the
            // messenger are left out too.
            validation = false;
        }
    }
    // Synchronisation validation is switched on through this structure, which the messenger chain
    // carries.
    const VkValidationFeatureEnableEXT enables[] = {
        VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT};
    VkValidationFeaturesEXT features{VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT};
    features.enabledValidationFeatureCount = 1;
    features.pEnabledValidationFeatures = enables;

    VkDebugUtilsMessengerCreateInfoEXT messenger{
        VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    messenger.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                                VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    messenger.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                            VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                            VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    messenger.pfnUserCallback = &cVulkanDevice::onMessage;
    // pUserData carries this object so the static onMessage can reach messages_ and messageLock_.
    messenger.pUserData = this;
    // The messenger in the chain also reports what instance creation itself finds.
    messenger.pNext = &features;

    VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    info.pApplicationInfo = &application;
    info.enabledLayerCount = uint32_t(layers.size());
    info.ppEnabledLayerNames = layers.data();
    info.enabledExtensionCount = uint32_t(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    // Only with validation is the chain attached, so the messenger and validation features never
    // reach instance creation otherwise.
    if (validation)
        info.pNext = &messenger;
    const VkResult result = vkCreateInstance(&info, nullptr, &instance_);
    if (result != VK_SUCCESS)
    {
        error = "no Vulkan instance (" + std::to_string(int(result)) + ")";
        return false;
    }
    platform::pinLoadedVulkanDrivers();
    if (validation)
    {
        // The chain is cut before the create info is reused for the messenger. The messenger
        // function is an extension, so it is looked up through the instance.
        messenger.pNext = nullptr;
        auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(instance_, "vkCreateDebugUtilsMessengerEXT"));
        // A missing messenger is logged but does not fail open; the instance stays usable.
        if (!create || create(instance_, &messenger, nullptr, &messenger_) != VK_SUCCESS)
            log.push_back("the validation messages cannot be received");
    }
    return true;
}

bool cVulkanDevice::choosePhysical(std::vector<std::string>& log, std::string& error)
{
    uint32_t count = 0;
    vkEnumeratePhysicalDevices(instance_, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(instance_, &count, devices.data());
    // Trims the vector in case the second call reports fewer devices than the first.
    devices.resize(count);

    std::vector<cDeviceCandidate> candidates;
    for (VkPhysicalDevice physical : devices)
    {
        VkPhysicalDeviceProperties properties;
        vkGetPhysicalDeviceProperties(physical, &properties);
        cDeviceCandidate candidate;
        candidate.name = properties.deviceName;
        candidate.kind = kindOf(properties.deviceType);
        // Unusable devices are still logged and listed, so the log shows every device with its
        // index.
        candidate.usable = graphicsFamily(physical) >= 0 && hasNeededFeatures(physical);
        log.push_back("device " + std::to_string(candidates.size()) + ": " + candidate.name +
                      " (" + deviceKindName(candidate.kind) + (candidate.usable ? "" : ", unusable") +
                      ")");
        candidates.push_back(candidate);
    }
    // The QELT_VK_DEVICE environment variable may name the wanted device; when it is unset,
    // chooseDevice gets an empty string.
    const char* wanted = std::getenv("QELT_VK_DEVICE");
    std::string note;
    const int chosen = chooseDevice(candidates, wanted ? wanted : "", note);
    if (!note.empty())
        log.push_back(note);
    if (chosen < 0)
    {
        error = "no Vulkan 1.3 device with a graphics queue, dynamic rendering, "
                "synchronization2 and push descriptors";
        return false;
    }
    // Candidates were pushed in device order, so the chosen index also picks from devices.
    physical_ = devices[chosen];
    queueFamily_ = uint32_t(graphicsFamily(physical_));
    vkGetPhysicalDeviceProperties(physical_, &properties_);
    vkGetPhysicalDeviceMemoryProperties(physical_, &memory_);
    log.push_back("using device " + std::to_string(chosen) + ": " + candidates[chosen].name);

    // Depth and stencil for every target: 24 bits and 8, else the nearest the device renders.
    for (VkFormat format : {VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT})
    {
        // D24S8 is tried first, then D32S8; the first with optimal-tiling depth-stencil attachment
        // support wins.
        VkFormatProperties formatProperties;
        vkGetPhysicalDeviceFormatProperties(physical_, format, &formatProperties);
        if (formatProperties.optimalTilingFeatures &
            VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT)
        {
            depthFormat_ = format;
            break;
        }
    }
    // This check relies on depthFormat_ starting as undefined, which close ensures before every
    // open.
    if (depthFormat_ == VK_FORMAT_UNDEFINED)
    {
        error = "the device has no depth format with a stencil";
        return false;
    }
    return true;
}

bool cVulkanDevice::createDevice(std::string& error)
{
    // One queue from the graphics family, at the highest priority.
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    queue.queueFamilyIndex = queueFamily_;
    queue.queueCount = 1;
    queue.pQueuePriorities = &priority;

    VkPhysicalDeviceVulkan13Features features13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    features13.dynamicRendering = VK_TRUE;
    features13.synchronization2 = VK_TRUE;
    VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, &features13};
    VkPhysicalDeviceFeatures offered;
    vkGetPhysicalDeviceFeatures(physical_, &offered);
    // Wire frames where the device draws them; else the wire-frame effects fill.
    wireframe_ = offered.fillModeNonSolid;
    features.features.fillModeNonSolid = offered.fillModeNonSolid;

    std::vector<const char*> extensions = {VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME};
    // Swapchains need both the instance surface extensions and the device extension.
    swapchains_ = surfaces_ && hasDeviceExtension(physical_, VK_KHR_SWAPCHAIN_EXTENSION_NAME);
    if (swapchains_)
        extensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
    // The features structure goes in through pNext, so pEnabledFeatures stays null as the chain
    // requires.
    VkDeviceCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO, &features};
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &queue;
    info.enabledExtensionCount = uint32_t(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    if (vkCreateDevice(physical_, &info, nullptr, &device_) != VK_SUCCESS)
    {
        error = "the Vulkan device cannot be created";
        return false;
    }
    vkGetDeviceQueue(device_, queueFamily_, 0, &queue_);
    // The push descriptor command is an extension function, so it is fetched from the device after
    // creation.
    pushDescriptorSet = reinterpret_cast<PFN_vkCmdPushDescriptorSetKHR>(
        vkGetDeviceProcAddr(device_, "vkCmdPushDescriptorSetKHR"));
    if (!pushDescriptorSet)
    {
        error = "no vkCmdPushDescriptorSetKHR";
        return false;
    }

    VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // The reset flag lets each command buffer be reset on its own.
    pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool.queueFamilyIndex = queueFamily_;
    if (vkCreateCommandPool(device_, &pool, nullptr, &pool_) != VK_SUCCESS)
    {
        error = "no command pool";
        return false;
    }
    return true;
}

// Releases objects in reverse order of creation and resets every handle, so a second call, or a
// call after a partial open, releases only what exists.
void cVulkanDevice::close()
{
    if (device_)
    {
        // Waiting first keeps the pool and device from being destroyed while submitted work still
        // uses them.
        vkDeviceWaitIdle(device_);
        if (pool_)
            vkDestroyCommandPool(device_, pool_, nullptr);
        vkDestroyDevice(device_, nullptr);
    }
    pool_ = VK_NULL_HANDLE;
    device_ = VK_NULL_HANDLE;
    pushDescriptorSet = nullptr;
    swapchains_ = false;
    queue_ = VK_NULL_HANDLE;
    physical_ = VK_NULL_HANDLE;
    // The messenger belongs to the instance, so it is destroyed before the instance.
    if (messenger_)
    {
        auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(instance_, "vkDestroyDebugUtilsMessengerEXT"));
        if (destroy)
            destroy(instance_, messenger_, nullptr);
        messenger_ = VK_NULL_HANDLE;
    }
    if (instance_)
        vkDestroyInstance(instance_, nullptr);
    instance_ = VK_NULL_HANDLE;
    depthFormat_ = VK_FORMAT_UNDEFINED;
}

// bits is a memoryTypeBits mask. The result is the lowest allowed type that has every wanted flag,
// so bits 0b0110 examines only types 1 and 2; with no match it returns -1.
int cVulkanDevice::memoryType(uint32_t bits, VkMemoryPropertyFlags wanted) const
{
    for (uint32_t i = 0; i < memory_.memoryTypeCount; ++i)
    {
        if ((bits & (1u << i)) && (memory_.memoryTypes[i].propertyFlags & wanted) == wanted)
            return int(i);
    }
    return -1;
}

// Returns 0 when the device reports no device-local heap.
VkDeviceSize cVulkanDevice::largestDeviceHeap() const
{
    VkDeviceSize largest = 0;
    for (uint32_t i = 0; i < memory_.memoryHeapCount; ++i)
    {
        if ((memory_.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) &&
            memory_.memoryHeaps[i].size > largest)
            largest = memory_.memoryHeaps[i].size;
    }
    return largest;
}

bool cVulkanDevice::canPresent(VkSurfaceKHR surface) const
{
    VkBool32 supported = VK_FALSE;
    // False without swapchains, without a surface, or when the query fails.
    return swapchains_ && surface &&
           vkGetPhysicalDeviceSurfaceSupportKHR(physical_, queueFamily_, surface, &supported) ==
               VK_SUCCESS &&
           supported;
}

bool cVulkanDevice::canSample(VkFormat format) const
{
    VkFormatProperties properties;
    vkGetPhysicalDeviceFormatProperties(physical_, format, &properties);
    // Only optimal tiling is examined.
    return properties.optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
}

std::vector<std::string> cVulkanDevice::takeValidationMessages()
{
    // This is the lock onMessage takes, so a message is never added while the list is being taken.
    // The swap leaves messages_ empty.
    std::lock_guard<std::mutex> guard(messageLock_);
    std::vector<std::string> taken;
    taken.swap(messages_);
    return taken;
}

VkBool32 VKAPI_PTR cVulkanDevice::onMessage(VkDebugUtilsMessageSeverityFlagBitsEXT,
                                            VkDebugUtilsMessageTypeFlagsEXT,
                                            const VkDebugUtilsMessengerCallbackDataEXT* data,
                                            void* self)
{
    // self is the pUserData that createInstance set to the device.
    auto* device = static_cast<cVulkanDevice*>(self);
    std::lock_guard<std::mutex> guard(device->messageLock_);
    device->messages_.push_back(data && data->pMessage ? data->pMessage : "(no text)");
    // Returning VK_FALSE lets the call that raised the message go on.
    return VK_FALSE;
}

} // namespace qelt::dx8
