// The pipelines of the renderer's shader pair, one per pipeline key, made on first use and kept
// until the device goes; the layout they share (push constants, one pushed texture and the pushed
// constant registers of vertex programs).
#pragma once

#include "plugins/dx8/draw_state.h"
#include "plugins/dx8/vertex_program_glsl.h"
#include "plugins/dx8/vk_device.h"

#include <unordered_map>

namespace qelt::dx8
{

// The per-draw values, pushed as constants (the layout of the shaders' cDraw block).
struct cDrawConstants
{
    float transform[16];
    float depthColumn[4];
    float fixedColour[4];
    float fog[4];       // enabled, start, end, the alpha test's reference
    float fogColour[4]; // red, green, blue, the texture factor's alpha
};
static_assert(sizeof(cDrawConstants) == 128, "the least push-constant room every device has");

// Where the shaders find stage 0's cube and volume textures (its 2D one is at binding 0).
constexpr int kCubeTextureBinding = 2;
constexpr int kVolumeTextureBinding = 3;

// What the shader pair's vertex half reads beside the pushed values, at the binding vertex
// programs take their registers from: the camera-space transform for generated texture
// coordinates and stage 0's texture transform, both for row vectors as the engine gives them.
struct cStageConstants
{
    float worldView[16];
    float textureTransform[16];
};

class cPipelineCache
{
  public:
    cPipelineCache() = default;
    cPipelineCache(const cPipelineCache&) = delete;
    cPipelineCache& operator=(const cPipelineCache&) = delete;
    ~cPipelineCache() = default; // destroy() must have run

    // The shader modules and the layout; false when the device refuses them.
    bool create(cVulkanDevice& device, VkFormat colour, VkFormat depth);
    void destroy();

    // The pipeline of key; VK_NULL_HANDLE when it cannot be made. A key with a vertex program
    // reads the vertices its streams declare, stream i from binding i (the program's streams
    // are part of its source, so one program index always comes with the same ones).
    VkPipeline pipeline(const cPipelineKey& key,
                        const std::vector<cStreamElement>* streams = nullptr);
    VkPipelineLayout layout() const { return layout_; }
    // How many pipelines exist (each key made once).
    std::size_t size() const { return pipelines_.size(); }

  private:
    VkPipeline make(const cPipelineKey& key, const std::vector<cStreamElement>* streams);
    VkShaderModule programModule(int index);

    cVulkanDevice* device_ = nullptr; // not owned
    VkFormat colour_ = VK_FORMAT_UNDEFINED;
    VkFormat depth_ = VK_FORMAT_UNDEFINED;
    VkShaderModule vertex_ = VK_NULL_HANDLE;
    VkShaderModule fragment_ = VK_NULL_HANDLE;
    VkDescriptorSetLayout textures_ = VK_NULL_HANDLE;
    VkPipelineLayout layout_ = VK_NULL_HANDLE;
    std::unordered_map<uint64_t, VkPipeline> pipelines_;
    std::unordered_map<int, VkShaderModule> programs_; // by compiled program index
};

} // namespace qelt::dx8
