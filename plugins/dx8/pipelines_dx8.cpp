// Pipelines of the shader pair compiled at build time, specialised per key.
#include "plugins/dx8/pipelines_dx8.h"

#include "plugins/dx8/vertex_program_modules.h"
#include "plugins/gl/effect/shader_tokens.h"

#include <cstdint>
#include <iterator>

#include "shaders/uber_frag.h"
#include "shaders/uber_vert.h"

namespace qelt::dx8
{

namespace
{
// Any failure of vkCreateShaderModule comes back as VK_NULL_HANDLE, which callers test instead of
// a result code; bytes is the size of the code in bytes, not in 32-bit words.
VkShaderModule shaderModule(VkDevice device, const uint32_t* code, std::size_t bytes)
{
    VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    info.codeSize = bytes;
    info.pCode = code;
    VkShaderModule module = VK_NULL_HANDLE;
    if (vkCreateShaderModule(device, &info, nullptr, &module) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    return module;
}

// The blend factors of the effect files (1 zero .. 13 both inverse source alpha).
VkBlendFactor blendFactor(uint8_t factor)
{
    // A number without a case, 0 and 2 among them, gives ONE, so an unset factor leaves its side
    // of the blend unweighted.
    switch (factor)
    {
    case 1: return VK_BLEND_FACTOR_ZERO;
    case 3: return VK_BLEND_FACTOR_SRC_COLOR;
    case 4: return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case 5: return VK_BLEND_FACTOR_SRC_ALPHA;
    case 6: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case 7: return VK_BLEND_FACTOR_DST_ALPHA;
    case 8: return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    case 9: return VK_BLEND_FACTOR_DST_COLOR;
    case 10: return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case 11: return VK_BLEND_FACTOR_SRC_ALPHA_SATURATE;
    // Only the source half of 12 and 13 comes from here; make() picks their destination factor
    // from sourceBlend, whatever destBlend holds.
    case 12: return VK_BLEND_FACTOR_SRC_ALPHA; // both source alpha: source alpha and its inverse
    case 13: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    default: return VK_BLEND_FACTOR_ONE;
    }
}

VkBlendOp blendOperation(uint8_t op)
{
    // Operation 1, 0 and any other number without a case all add.
    switch (op)
    {
    case 2: return VK_BLEND_OP_SUBTRACT;
    case 3: return VK_BLEND_OP_REVERSE_SUBTRACT;
    case 4: return VK_BLEND_OP_MIN;
    case 5: return VK_BLEND_OP_MAX;
    default: return VK_BLEND_OP_ADD;
    }
}

// The attribute format of a stream element: colours as the engine writes them (ARGB bytes),
// bytes and shorts as whole numbers, floats as they are.
VkFormat streamFormat(const cStreamElement& stream)
{
    static constexpr VkFormat kFloats[4] = {VK_FORMAT_R32_SFLOAT, VK_FORMAT_R32G32_SFLOAT,
                                            VK_FORMAT_R32G32B32_SFLOAT,
                                            VK_FORMAT_R32G32B32A32_SFLOAT};
    static constexpr VkFormat kShorts[4] = {VK_FORMAT_R16_SSCALED, VK_FORMAT_R16G16_SSCALED,
                                            VK_FORMAT_R16G16B16_SSCALED,
                                            VK_FORMAT_R16G16B16A16_SSCALED};
    // Clamped to 1..4 so that count - 1 stays inside the four-entry tables: a count of 0 reads one
    // float, a count of 6 reads four.
    const int count = stream.count < 1 ? 1 : stream.count > 4 ? 4 : stream.count;
    switch (stream.type)
    {
    // Colours and unsigned bytes ignore count and always take four bytes.
    case kStreamColour: return VK_FORMAT_B8G8R8A8_UNORM;
    // USCALED hands the shader whole numbers, so a byte of 255 arrives as 255.0, not 1.0.
    case kStreamUbyte: return VK_FORMAT_R8G8B8A8_USCALED;
    // Signed and SSCALED: a short of -2 arrives as -2.0.
    case kStreamShort: return kShorts[count - 1];
    default: return kFloats[count - 1];
    }
}

VkPrimitiveTopology topologyOfClass(int topologyClass)
{
    // Only the class of topology is fixed here; the topology itself is dynamic state, so a
    // pipeline made for triangle lists also draws the other topologies of its class.
    return topologyClass == 0   ? VK_PRIMITIVE_TOPOLOGY_POINT_LIST
           : topologyClass == 1 ? VK_PRIMITIVE_TOPOLOGY_LINE_LIST
                                : VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
}
} // namespace

// Keeps the device and attachment formats, makes the two shared shader modules, a push-descriptor
// set layout, the pipeline layout and a pipeline cache. If a module, the set layout or the
// pipeline layout fails, it undoes everything through destroy() and returns false; a missing
// pipeline cache is not a failure. make() refuses every key until a create has succeeded.
bool cPipelineCache::create(cVulkanDevice& device, VkFormat colour, VkFormat depth)
{
    device_ = &device;
    colour_ = colour;
    depth_ = depth;
    const VkDevice vk = device.device();
    // sizeof of the word arrays gives the byte counts shaderModule wants.
    vertex_ = shaderModule(vk, kUberVertex, sizeof kUberVertex);
    fragment_ = shaderModule(vk, kUberFragment, sizeof kUberFragment);

    VkDescriptorSetLayoutBinding texture{};
    texture.binding = 0;
    texture.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    texture.descriptorCount = 1;
    texture.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    VkDescriptorSetLayoutBinding registers{};
    registers.binding = uint32_t(kVertexConstantBinding);
    registers.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    registers.descriptorCount = 1;
    registers.stageFlags = VK_SHADER_STAGE_VERTEX_BIT;
    // Stage 0's cube and volume textures beside its 2D one: the shader samples the one of the
    // key's kind, the others hold placeholders.
    VkDescriptorSetLayoutBinding cube = texture, volume = texture;
    cube.binding = uint32_t(kCubeTextureBinding);
    volume.binding = uint32_t(kVolumeTextureBinding);
    const VkDescriptorSetLayoutBinding bindings[4] = {texture, registers, cube, volume};
    VkDescriptorSetLayoutCreateInfo set{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    // Push descriptors: each draw writes its textures and registers into the command buffer, so no
    // descriptor pool or set is made here.
    set.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR;
    set.bindingCount = 4;
    set.pBindings = bindings;
    if (vkCreateDescriptorSetLayout(vk, &set, nullptr, &textures_) != VK_SUCCESS)
        textures_ = VK_NULL_HANDLE;

    // One range of cDrawConstants at offset 0, seen by both stages; the same layout serves every
    // pipeline, program or not.
    VkPushConstantRange constants{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                                  sizeof(cDrawConstants)};
    VkPipelineLayoutCreateInfo layout{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layout.setLayoutCount = textures_ ? 1 : 0;
    layout.pSetLayouts = &textures_;
    layout.pushConstantRangeCount = 1;
    layout.pPushConstantRanges = &constants;
    if (!vertex_ || !fragment_ || !textures_ ||
        vkCreatePipelineLayout(vk, &layout, nullptr, &layout_) != VK_SUCCESS)
    {
        // Cleared first so that destroy() does not destroy a handle that was never made; destroy()
        // then clears device_, so the next create starts fresh.
        layout_ = VK_NULL_HANDLE;
        destroy();
        return false;
    }
    // Pipelines sharing shaders share the driver's work through the cache; without one they are
    // made all the same.
    VkPipelineCacheCreateInfo cache{VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO};
    // Made empty, with no initial data; it only shares work among pipelines made while this cache
    // lives.
    if (vkCreatePipelineCache(vk, &cache, nullptr, &cache_) != VK_SUCCESS)
        cache_ = VK_NULL_HANDLE;
    return true;
}

// Releases pipelines before the pipeline cache and layouts, and the modules last. It returns at
// once when device_ is null, so a second call, or one after a failed create, does nothing. It
// takes no lock, so no thread may be inside find() while it runs.
void cPipelineCache::destroy()
{
    if (!device_)
        return;
    const VkDevice vk = device_->device();
    for (auto& [key, made] : pipelines_)
        vkDestroyPipeline(vk, made, nullptr);
    pipelines_.clear();
    // Cleared with the pipelines so that a recreated cache tries the keys it refused before again.
    building_.clear();
    refused_.clear();
    if (cache_)
        vkDestroyPipelineCache(vk, cache_, nullptr);
    cache_ = VK_NULL_HANDLE;
    for (auto& [index, module] : programs_)
        vkDestroyShaderModule(vk, module, nullptr);
    programs_.clear();
    if (layout_)
        vkDestroyPipelineLayout(vk, layout_, nullptr);
    if (textures_)
        vkDestroyDescriptorSetLayout(vk, textures_, nullptr);
    if (vertex_)
        vkDestroyShaderModule(vk, vertex_, nullptr);
    if (fragment_)
        vkDestroyShaderModule(vk, fragment_, nullptr);
    layout_ = VK_NULL_HANDLE;
    textures_ = VK_NULL_HANDLE;
    vertex_ = fragment_ = VK_NULL_HANDLE;
    device_ = nullptr;
}

// Runs with lock_ held by make(). Each program index gets its module once; a failure is not
// stored, so a failing index is tried again at its next pipeline. An index without words gives
// VK_NULL_HANDLE.
VkShaderModule cPipelineCache::programModule(int index)
{
    const auto found = programs_.find(index);
    if (found != programs_.end())
        return found->second;
    const cVertexProgramModule program = vertexProgramModule(index);
    if (!program.words)
        return VK_NULL_HANDLE;
    const VkShaderModule made =
        shaderModule(device_->device(), program.words, program.wordCount * sizeof(uint32_t));
    if (made)
        programs_.emplace(index, made);
    return made;
}

// The draw's path: returns the pipeline of key, making it now if needed (counted as made when
// drawn), or VK_NULL_HANDLE if it is refused.
VkPipeline cPipelineCache::pipeline(const cPipelineKey& key,
                                    const std::vector<cStreamElement>* streams)
{
    return find(key, streams, false);
}

// The warmer's path: the same lookup, but it skips a key already being made ahead and drops the
// result.
void cPipelineCache::prepare(const cPipelineKey& key, const std::vector<cStreamElement>* streams)
{
    find(key, streams, true);
}

std::size_t cPipelineCache::size() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return pipelines_.size();
}

cPipelineCache::cCounters cPipelineCache::counters() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return counters_;
}

// Looks up, then makes outside the lock and files the result under it again. pipelines_,
// building_, refused_ and counters_ are only touched while lock_ is held.
VkPipeline cPipelineCache::find(const cPipelineKey& key,
                                const std::vector<cStreamElement>* streams, bool ahead)
{
    using clock = std::chrono::steady_clock;
    const uint64_t packed = key.packed();
    std::unique_lock<std::mutex> guard(lock_);
    const auto found = pipelines_.find(packed);
    if (found != pipelines_.end())
        return found->second;
    // A key that failed once is never tried again until destroy(). A program key without streams
    // returns without being stored as refused, so a later call with streams can still make it.
    if (refused_.count(packed) != 0 || (key.program >= 0 && !streams))
        return VK_NULL_HANDLE;
    // Made ahead already under way: left to that thread. A draw does not wait for it (the
    // thread making pipelines ahead runs at a lower priority) but makes its own; whichever comes
    // second is destroyed.
    if (ahead && building_.count(packed) != 0)
        return VK_NULL_HANDLE;
    if (ahead)
        building_.insert(packed);
    const clock::time_point start = clock::now();
    // Released for the driver's compile, so draws of other keys and counters() do not wait on it.
    guard.unlock();
    VkPipeline made = make(key, streams);
    guard.lock();
    if (ahead)
        building_.erase(packed);
    (ahead ? counters_.aheadTime : counters_.drawnTime) += clock::now() - start;
    if (!made)
    {
        refused_.insert(packed);
        return VK_NULL_HANDLE;
    }
    // emplace fails when the other path finished the same key while the lock was free: if the
    // warmer and a draw both make key K, the second to relock destroys its own pipeline and
    // returns the first's, and only the first is counted.
    const auto [kept, added] = pipelines_.emplace(packed, made);
    if (!added)
    {
        vkDestroyPipeline(device_->device(), made, nullptr);
        return kept->second;
    }
    (ahead ? counters_.madeAhead : counters_.madeWhenDrawn) += 1;
    return made;
}

// Builds one pipeline for key. Without a program the shared vertex shader reads four fixed
// streams; with one, the program's module reads the layout given by streams. Called by find() with
// lock_ free.
VkPipeline cPipelineCache::make(const cPipelineKey& key,
                                const std::vector<cStreamElement>* streams)
{
    if (!layout_)
        return VK_NULL_HANDLE;
    const bool program = key.program >= 0;
    VkShaderModule vertex = vertex_;
    if (program)
    {
        // programs_ is shared with the other threads making pipelines, so its lookup is guarded by
        // lock_.
        std::lock_guard<std::mutex> guard(lock_);
        vertex = programModule(key.program);
    }
    if (!vertex || (program && !streams))
        return VK_NULL_HANDLE;
    // The shader variant, constant i at word i; each stage reads those it declares.
    const uint32_t values[] = {key.vertexColour,      key.textured,       key.fog,
                               key.alphaTest,         key.factorAlpha,    key.coordinateSource,
                               key.transformCount,    key.textureKind,    key.projected,
                               key.stageColour};
    // Entry i maps constant id i to bytes 4i..4i+3, so key.fog is constant 2 at byte 8; a new
    // field goes at the end so the ids of the others do not shift.
    constexpr uint32_t kCount = uint32_t(std::size(values));
    VkSpecializationMapEntry entries[kCount];
    for (uint32_t i = 0; i < kCount; ++i)
        entries[i] = {i, 4 * i, 4};
    VkSpecializationInfo specialisation{kCount, entries, sizeof values, values};

    // Both stages share the specialisation; the fragment stage copies stage 0 and changes only its
    // stage and module.
    VkPipelineShaderStageCreateInfo stages[2]{};
    stages[0].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = vertex;
    stages[0].pName = "main";
    stages[0].pSpecializationInfo = &specialisation;
    stages[1] = stages[0];
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = fragment_;

    // One stream per component: position, colour, coordinates, normal. A missing one is bound
    // to a zero buffer with stride 0 (the stride is set with each bind).
    const VkVertexInputBindingDescription bindings[4] = {
        {0, 12, VK_VERTEX_INPUT_RATE_VERTEX},
        {1, 4, VK_VERTEX_INPUT_RATE_VERTEX},
        {2, 8, VK_VERTEX_INPUT_RATE_VERTEX},
        {3, 12, VK_VERTEX_INPUT_RATE_VERTEX}};
    // Location i reads binding i at offset 0; the strides above (12, 4, 8, 12) are replaced at
    // each bind, because the stride is dynamic.
    const VkVertexInputAttributeDescription attributes[4] = {
        {0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0},
        {1, 1, VK_FORMAT_B8G8R8A8_UNORM, 0}, // ARGB values as the engine writes them
        {2, 2, VK_FORMAT_R32G32_SFLOAT, 0},
        {3, 3, VK_FORMAT_R32G32B32_SFLOAT, 0}};
    VkPipelineVertexInputStateCreateInfo input{
        VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    input.vertexBindingDescriptionCount = 4;
    input.pVertexBindingDescriptions = bindings;
    input.vertexAttributeDescriptionCount = 4;
    input.pVertexAttributeDescriptions = attributes;
    // A vertex program's inputs: stream element i from binding i into its register.
    std::vector<VkVertexInputBindingDescription> programBindings;
    std::vector<VkVertexInputAttributeDescription> programAttributes;
    if (program)
    {
        // Each stream element gets a binding of its own, i, with a stride of 16 that each bind
        // replaces, and feeds the location of its register; the four fixed bindings are then not
        // used.
        for (std::size_t i = 0; i < streams->size(); ++i)
        {
            const cStreamElement& stream = (*streams)[i];
            programBindings.push_back({uint32_t(i), 16, VK_VERTEX_INPUT_RATE_VERTEX});
            programAttributes.push_back(
                {uint32_t(stream.reg), uint32_t(i), streamFormat(stream), 0});
        }
        input.vertexBindingDescriptionCount = uint32_t(programBindings.size());
        input.pVertexBindingDescriptions = programBindings.data();
        input.vertexAttributeDescriptionCount = uint32_t(programAttributes.size());
        input.pVertexAttributeDescriptions = programAttributes.data();
    }

    VkPipelineInputAssemblyStateCreateInfo assembly{
        VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    assembly.topology = topologyOfClass(key.topologyClass);

    VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    VkPipelineRasterizationStateCreateInfo raster{
        VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    // Geometry is always clipped: in a walk-through walls cross the near plane all the time.
    raster.depthClampEnable = VK_FALSE;
    // Wireframe comes from the key, so the same state drawn filled and as lines needs two
    // pipelines.
    raster.polygonMode = key.wireframe ? VK_POLYGON_MODE_LINE : VK_POLYGON_MODE_FILL;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample{
        VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineDepthStencilStateCreateInfo depth{
        VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    // Depth test, write and compare, and the stencil states, are dynamic, so this struct only
    // holds zeros and the bounds; the bounds test stays off.
    depth.maxDepthBounds = 1.0f;

    VkPipelineColorBlendAttachmentState blend{};
    // The effects' colour write bits are the device's: red 1, green 2, blue 4, alpha 8.
    blend.colorWriteMask = key.colourWrite;
    if (key.blend)
    {
        // The source and destination factors of both colour and alpha, as the effects set them.
        blend.blendEnable = VK_TRUE;
        blend.srcColorBlendFactor = blendFactor(key.sourceBlend);
        // 12 gives SRC_ALPHA over ONE_MINUS_SRC_ALPHA, and 13 the reverse pair,
        // ONE_MINUS_SRC_ALPHA over SRC_ALPHA.
        blend.dstColorBlendFactor = key.sourceBlend == 12 ? VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA
                                    : key.sourceBlend == 13 ? VK_BLEND_FACTOR_SRC_ALPHA
                                                            : blendFactor(key.destBlend);
        blend.colorBlendOp = blendOperation(key.blendOp);
        // Alpha weighted by itself gathers coverage instead: source alpha over what is there.
        const bool byAlpha = blend.srcColorBlendFactor == VK_BLEND_FACTOR_SRC_ALPHA ||
                             blend.srcColorBlendFactor == VK_BLEND_FACTOR_SRC_ALPHA_SATURATE;
        // With SRC_ALPHA over ONE_MINUS_SRC_ALPHA, alpha becomes as + ad(1 - as); for source 0.5
        // over destination 0.5 that is 0.75 where the colour factors would give 0.5.
        blend.srcAlphaBlendFactor = byAlpha ? VK_BLEND_FACTOR_ONE : blend.srcColorBlendFactor;
        blend.dstAlphaBlendFactor = blend.dstColorBlendFactor;
        blend.alphaBlendOp = blend.colorBlendOp;
    }
    VkPipelineColorBlendStateCreateInfo blending{
        VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    blending.attachmentCount = 1;
    blending.pAttachments = &blend;

    // Every state listed is set by the command buffer at each draw, so the key leaves them out and
    // one pipeline serves any cull mode, depth mode, stencil or viewport.
    const VkDynamicState dynamics[] = {
        VK_DYNAMIC_STATE_VIEWPORT_WITH_COUNT, VK_DYNAMIC_STATE_SCISSOR_WITH_COUNT,
        VK_DYNAMIC_STATE_CULL_MODE,           VK_DYNAMIC_STATE_FRONT_FACE,
        VK_DYNAMIC_STATE_PRIMITIVE_TOPOLOGY,  VK_DYNAMIC_STATE_DEPTH_TEST_ENABLE,
        VK_DYNAMIC_STATE_DEPTH_WRITE_ENABLE,  VK_DYNAMIC_STATE_DEPTH_COMPARE_OP,
        VK_DYNAMIC_STATE_STENCIL_TEST_ENABLE, VK_DYNAMIC_STATE_STENCIL_OP,
        VK_DYNAMIC_STATE_DEPTH_BIAS_ENABLE,   VK_DYNAMIC_STATE_VERTEX_INPUT_BINDING_STRIDE,
        VK_DYNAMIC_STATE_STENCIL_COMPARE_MASK, VK_DYNAMIC_STATE_STENCIL_WRITE_MASK,
        VK_DYNAMIC_STATE_STENCIL_REFERENCE};
    VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dynamic.dynamicStateCount = uint32_t(std::size(dynamics));
    dynamic.pDynamicStates = dynamics;

    VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachmentFormats = &colour_;
    rendering.depthAttachmentFormat = depth_;
    // The same format is named for depth and stencil, as one image holds both.
    rendering.stencilAttachmentFormat = depth_;

    VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO, &rendering};
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = &input;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &blending;
    info.pDynamicState = &dynamic;
    info.layout = layout_;
    VkPipeline made = VK_NULL_HANDLE;
    // cache_ may be VK_NULL_HANDLE, which Vulkan accepts here; a failure returns null, which
    // find() files as refused.
    if (vkCreateGraphicsPipelines(device_->device(), cache_, 1, &info, nullptr, &made) !=
        VK_SUCCESS)
        return VK_NULL_HANDLE;
    return made;
}

} // namespace qelt::dx8
