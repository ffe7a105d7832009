// The pipelines of the renderer's shader pair, one per pipeline key, made on first use (or ahead
// of it, see pipeline_warmer_dx8.h) and kept until the device goes; the layout they share (push
// constants, one pushed texture and the pushed constant registers of vertex programs).
//
// Threads: pipeline() and prepare() may run on several threads at once. The lists are guarded by
// lock_; a pipeline is made outside the lock. When two threads make one key, the first made is
// kept and the other destroyed. The device's pipeline cache is shared by all of them (the driver
// guards it). create() and destroy() run alone.
#pragma once

#include "plugins/dx8/draw_state.h"
#include "plugins/dx8/vertex_program_glsl.h"
#include "plugins/dx8/vk_device.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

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
    // Makes the pipeline of key ahead of its first draw (counted apart from those made when
    // drawn); nothing when it exists or is being made.
    void prepare(const cPipelineKey& key, const std::vector<cStreamElement>* streams = nullptr);
    VkPipelineLayout layout() const { return layout_; }
    // How many pipelines exist (each key made once).
    std::size_t size() const;

    // What making pipelines has cost so far: those made because a draw asked for them and the
    // time spent making them; those made ahead and theirs.
    struct cCounters
    {
        uint64_t madeWhenDrawn = 0;
        std::chrono::nanoseconds drawnTime{0};
        uint64_t madeAhead = 0;
        std::chrono::nanoseconds aheadTime{0};
    };
    cCounters counters() const;

  private:
    // The pipeline of key, made when missing; ahead says who asked (for the counters).
    VkPipeline find(const cPipelineKey& key, const std::vector<cStreamElement>* streams,
                    bool ahead);
    VkPipeline make(const cPipelineKey& key, const std::vector<cStreamElement>* streams);
    VkShaderModule programModule(int index); // with lock_ held

    cVulkanDevice* device_ = nullptr; // not owned
    VkFormat colour_ = VK_FORMAT_UNDEFINED;
    VkFormat depth_ = VK_FORMAT_UNDEFINED;
    VkShaderModule vertex_ = VK_NULL_HANDLE;
    VkShaderModule fragment_ = VK_NULL_HANDLE;
    VkDescriptorSetLayout textures_ = VK_NULL_HANDLE;
    VkPipelineLayout layout_ = VK_NULL_HANDLE;
    VkPipelineCache cache_ = VK_NULL_HANDLE; // what the driver can reuse between pipelines

    mutable std::mutex lock_;
    std::unordered_map<uint64_t, VkPipeline> pipelines_;
    std::unordered_set<uint64_t> building_; // keys being made ahead now
    std::unordered_set<uint64_t> refused_;  // keys the device would not make: not tried again
    std::unordered_map<int, VkShaderModule> programs_; // by compiled program index
    cCounters counters_;
};

} // namespace qelt::dx8
