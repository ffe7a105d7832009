// Room for the constant registers of vertex programs, written by the host at each pass and read
// by the device when the commands run: chunks of mapped memory taken in turn, a chunk used again
// only once every command buffer that read it has finished.
#pragma once

#include "plugins/dx8/vk_resources.h"

#include <functional>
#include <vector>

namespace qelt::dx8
{

class cConstantRing
{
  public:
    // Room for bytes in a buffer, tagged with the serial of the commands that will read it;
    // completed tells whether the commands of a serial have run. False when the device has no
    // memory left.
    bool allocate(const cVulkanDevice& device, const std::function<bool(uint64_t)>& completed,
                  uint64_t serial, VkDeviceSize bytes, cBufferVK*& buffer, VkDeviceSize& offset);
    void destroy(const cVulkanDevice& device);
    std::size_t chunkCount() const { return chunks_.size(); }

  private:
    struct cChunk
    {
        cBufferVK buffer;
        VkDeviceSize used = 0;
        uint64_t usedBy = 0;
    };
    std::vector<cChunk> chunks_;
    std::size_t current_ = 0;
};

} // namespace qelt::dx8
