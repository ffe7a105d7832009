// Vertex and index streams: host-visible buffers, renamed on lock while in use.
#include "plugins/dx8/buffers_dx8.h"

#include "plugins/dx8/renderer_dx8.h"

#include <algorithm>
#include <cstring>

namespace qelt::dx8
{

namespace
{
// The elements of one range, or 0 for a range that is not one.
int elementsOf(const cVertexRange& range)
{
    // Computed in 64 bits so extreme values of first and last cannot overflow. First 0 and last 99
    // give 100. A last below first gives 0 or less, hence 0. More than 2^26 (67,108,864) elements
    // also gives 0.
    const int64_t count = int64_t(range.last) - int64_t(range.first) + 1;
    return count > 0 && count <= (int64_t(1) << 26) ? int(count) : 0;
}

// Scans all count elements of the mapped stream, read as 32-bit indices when elementSize is 4 and
// as 16-bit otherwise. An empty stream gives 0.
uint32_t largestIndexOf(const cStreamVK& stream)
{
    uint32_t largest = 0;
    if (stream.elementSize == 4)
    {
        const auto* indices = static_cast<const uint32_t*>(stream.buffer.mapped);
        for (int i = 0; i < stream.count; ++i)
            largest = std::max(largest, indices[i]);
    }
    else
    {
        const auto* indices = static_cast<const uint16_t*>(stream.buffer.mapped);
        for (int i = 0; i < stream.count; ++i)
            largest = std::max<uint32_t>(largest, indices[i]);
    }
    return largest;
}
} // namespace

uint8_t* lockStream(CD3DApplication& renderer, cStreamVK& stream, int first, int last,
                    VkBufferUsageFlags usage)
{
    // first 0 and last count-1 is the widest range allowed. A stream whose count is 0 refuses
    // every lock.
    if (first < 0 || last < first || last >= stream.count)
        return nullptr;
    // The mutex is recursive, so a caller that already holds the device lock can still lock a
    // stream.
    std::lock_guard<std::recursive_mutex> guard(renderer.deviceLock());
    cVulkanDevice& device = renderer.device();
    if (!stream.buffer.buffer)
    {
        // Made on the first lock and zeroed, so elements never written read as 0.
        if (!createBuffer(device, stream.byteLength(), usage, stream.buffer))
            return nullptr;
        std::memset(stream.buffer.mapped, 0, stream.byteLength());
    }
    else if (stream.usedBy != 0 && !renderer.hasCompleted(stream.usedBy))
    {
        // The commands being recorded read the old contents: write into a new buffer.
        cBufferVK fresh;
        // The old contents are copied so that locking part of the stream keeps the rest. The old
        // buffer goes to retireBuffer, which destroys it once those commands have run. usedBy is
        // cleared because no commands read the fresh buffer yet.
        if (!createBuffer(device, stream.byteLength(), usage, fresh))
            return nullptr;
        std::memcpy(fresh.mapped, stream.buffer.mapped, stream.byteLength());
        renderer.retireBuffer(stream.buffer);
        stream.buffer = fresh;
        stream.usedBy = 0;
    }
    stream.locked = true;
    // Points at element first: with elementSize 12, first 3 lies 36 bytes in.
    return static_cast<uint8_t*>(stream.buffer.mapped) +
           std::size_t(first) * std::size_t(stream.elementSize);
}

void unlockStream(CD3DApplication& renderer, cStreamVK& stream, bool indices)
{
    std::lock_guard<std::recursive_mutex> guard(renderer.deviceLock());
    // An unlock without a matching lock does nothing.
    if (!stream.locked)
        return;
    stream.locked = false;
    flushBuffer(renderer.device(), stream.buffer);
    // Rescans the whole stream, not just the range written, since the largest index may lie in any
    // part of it.
    if (indices)
        stream.largestIndex = largestIndexOf(stream);
}

// ---- vertex buffers ---------------------------------------------------------------------------

cRendererVBHandleDX8::cRendererVBHandleDX8(CD3DApplication* renderer, uint32_t format,
                                           const std::vector<cVertexRange>& ranges)
    : cRendererVBHandle(renderer), owner_(renderer), format_(format & kVertexComponentMask),
      rangeCount_(int(ranges.size()))
{
    // Visits each of the 32 single bits in ascending order; the shift leaves 0 after the top bit,
    // which ends the loop. Bits outside the mask or with no size get no streams, so components_
    // stays ascending and matches streams_ index for index.
    for (uint32_t flag = 1; flag != 0; flag <<= 1)
    {
        if (!(format_ & flag) || vertexComponentSize(flag) == 0)
            continue;
        components_.push_back(flag);
        std::vector<cStreamVK> perRange(ranges.size());
        for (std::size_t r = 0; r < ranges.size(); ++r)
        {
            // Streams get their sizes now; their buffers are made by the first lock.
            perRange[r].count = elementsOf(ranges[r]);
            perRange[r].elementSize = vertexComponentSize(flag);
        }
        streams_.push_back(std::move(perRange));
    }
}

cRendererVBHandleDX8::~cRendererVBHandleDX8()
{
    // Retired through the renderer rather than destroyed here, so commands still reading the
    // buffers keep them until those commands are done.
    for (auto& perRange : streams_)
        for (cStreamVK& stream : perRange)
            owner_->retireBuffer(stream.buffer);
}

// The position of a component in components_ and streams_; -1 when the format lacks it.
int cRendererVBHandleDX8::slot(uint32_t component) const
{
    for (std::size_t i = 0; i < components_.size(); ++i)
    {
        if (components_[i] == component)
            return int(i);
    }
    return -1;
}

cStreamVK* cRendererVBHandleDX8::stream(uint32_t component, int range)
{
    const int at = slot(component);
    if (at < 0 || range < 0 || range >= rangeCount_)
        return nullptr;
    cStreamVK& found = streams_[std::size_t(at)][std::size_t(range)];
    // Null until the stream's first lock has created its buffer.
    return found.buffer.buffer ? &found : nullptr;
}

void* cRendererVBHandleDX8::lock(uint32_t component, int range, int first, int last, uint32_t)
{
    const int at = slot(component);
    if (at < 0 || range < 0 || range >= rangeCount_)
        return nullptr;
    // The flags parameter is unused.
    return lockStream(*owner_, streams_[std::size_t(at)][std::size_t(range)], first, last,
                      VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
}

void cRendererVBHandleDX8::unlock(uint32_t component, int range)
{
    const int at = slot(component);
    // Vertex streams pass false because only index streams track a largest index.
    if (at >= 0 && range >= 0 && range < rangeCount_)
        unlockStream(*owner_, streams_[std::size_t(at)][std::size_t(range)], false);
}

// ---- index buffers ----------------------------------------------------------------------------

cRendererIBHandleDX8::cRendererIBHandleDX8(CD3DApplication* renderer, bool wide,
                                           const std::vector<cVertexRange>& ranges)
    : cRendererIBHandle(renderer), owner_(renderer), wide_(wide), streams_(ranges.size())
{
    for (std::size_t r = 0; r < ranges.size(); ++r)
    {
        streams_[r].count = elementsOf(ranges[r]);
        // wide selects 32-bit indices, otherwise 16-bit.
        streams_[r].elementSize = wide ? 4 : 2;
    }
}

cRendererIBHandleDX8::~cRendererIBHandleDX8()
{
    for (cStreamVK& stream : streams_)
        owner_->retireBuffer(stream.buffer);
}

cStreamVK* cRendererIBHandleDX8::stream(int range)
{
    // Also null for a range that was never locked, since it has no buffer yet.
    if (range < 0 || range >= int(streams_.size()) || !streams_[std::size_t(range)].buffer.buffer)
        return nullptr;
    return &streams_[std::size_t(range)];
}

void* cRendererIBHandleDX8::lock(int range, int first, int last, uint32_t)
{
    if (range < 0 || range >= int(streams_.size()))
        return nullptr;
    return lockStream(*owner_, streams_[std::size_t(range)], first, last,
                      VK_BUFFER_USAGE_INDEX_BUFFER_BIT);
}

void cRendererIBHandleDX8::unlock(int range)
{
    // Passing true makes the unlock find the stream's largest index again.
    if (range >= 0 && range < int(streams_.size()))
        unlockStream(*owner_, streams_[std::size_t(range)], true);
}

} // namespace qelt::dx8
