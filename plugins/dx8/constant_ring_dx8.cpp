// The chunks of constant registers, reused once the device is done with them.
#include "plugins/dx8/constant_ring_dx8.h"

namespace qelt::dx8
{

namespace
{
// Every device accepts uniform offsets in steps of 256 bytes.
constexpr VkDeviceSize kAlignment = 256;
constexpr VkDeviceSize kChunkBytes = 256 * 1024;
} // namespace

bool cConstantRing::allocate(const cVulkanDevice& device,
                             const std::function<bool(uint64_t)>& completed, uint64_t serial,
                             VkDeviceSize bytes, cBufferVK*& buffer, VkDeviceSize& offset)
{
    const VkDeviceSize room = (bytes + kAlignment - 1) / kAlignment * kAlignment;
    if (room > kChunkBytes)
        return false;
    const auto fits = [&](const cChunk& chunk) { return chunk.used + room <= kChunkBytes; };
    if (chunks_.empty() || !fits(chunks_[current_]))
    {
        // The next chunk the device no longer reads, else a new one.
        std::size_t found = chunks_.size();
        for (std::size_t i = 0; i < chunks_.size() && found == chunks_.size(); ++i)
        {
            cChunk& chunk = chunks_[(current_ + 1 + i) % chunks_.size()];
            if (chunk.usedBy == 0 || (completed && completed(chunk.usedBy)))
                found = (current_ + 1 + i) % chunks_.size();
        }
        if (found == chunks_.size())
        {
            cChunk chunk;
            if (!createBuffer(device, kChunkBytes, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
                              chunk.buffer))
                return false;
            chunks_.push_back(chunk);
        }
        current_ = found;
        chunks_[current_].used = 0;
    }
    cChunk& chunk = chunks_[current_];
    buffer = &chunk.buffer;
    offset = chunk.used;
    chunk.used += room;
    chunk.usedBy = serial;
    return true;
}

void cConstantRing::destroy(const cVulkanDevice& device)
{
    for (cChunk& chunk : chunks_)
        destroyBuffer(device, chunk.buffer);
    chunks_.clear();
    current_ = 0;
}

} // namespace qelt::dx8
