// Vertex and index storage of the Vulkan renderer, and the buffer handles the engine fills.
//
// Every stream is a host-visible buffer the engine writes into directly between lock and unlock.
// A stream that the commands being recorded still read is renamed on lock: it gets a fresh
// buffer (with the old contents copied), and the old one is destroyed once those commands have
// run. An index stream knows its largest index after each unlock, so a draw can refuse batches
// that would read past their vertices.
#pragma once

#include "plugins/dx8/vk_resources.h"
#include "render/renderer.h"
#include "render/renderer_handle.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qelt::dx8
{

class CD3DApplication;

// One component of one range, or the indices of one range.
struct cStreamVK
{
    int count = 0;       // elements
    int elementSize = 0; // bytes
    cBufferVK buffer;
    uint64_t usedBy = 0; // the serial of the last command buffer that reads it; 0 for none
    bool locked = false;
    uint32_t largestIndex = 0; // index streams: the largest index they hold

    std::size_t byteLength() const { return std::size_t(count) * std::size_t(elementSize); }
};

// The first stream writable for elements first..last (renamed when still in use); null when the
// range does not fit or no memory is left.
uint8_t* lockStream(CD3DApplication& renderer, cStreamVK& stream, int first, int last,
                    VkBufferUsageFlags usage);
// Ends the write; an index stream finds its largest index again.
void unlockStream(CD3DApplication& renderer, cStreamVK& stream, bool indices);

class cRendererVBHandleDX8 final : public cRendererVBHandle
{
  public:
    // One stream per component of the format (ascending) and range. Components named in shared
    // get their own streams too: this renderer keeps no shared streams.
    cRendererVBHandleDX8(CD3DApplication* renderer, uint32_t format,
                         const std::vector<cVertexRange>& ranges);
    ~cRendererVBHandleDX8() override;

    void* lock(uint32_t component, int range, int first, int last, uint32_t flags) override;
    void unlock(uint32_t component, int range) override;

    uint32_t format() const { return format_; }
    int rangeCount() const { return rangeCount_; }
    // The stream of a component for a range; null when the buffer has none or it was never made.
    cStreamVK* stream(uint32_t component, int range);

  private:
    int slot(uint32_t component) const;

    CD3DApplication* owner_; // not owned
    uint32_t format_;
    int rangeCount_;
    std::vector<uint32_t> components_;            // ascending
    std::vector<std::vector<cStreamVK>> streams_; // per component, per range
};

class cRendererIBHandleDX8 final : public cRendererIBHandle
{
  public:
    cRendererIBHandleDX8(CD3DApplication* renderer, bool wide,
                         const std::vector<cVertexRange>& ranges);
    ~cRendererIBHandleDX8() override;

    void* lock(int range, int first, int last, uint32_t flags) override;
    void unlock(int range) override;

    bool wide() const { return wide_; }
    cStreamVK* stream(int range);

  private:
    CD3DApplication* owner_; // not owned
    bool wide_;
    std::vector<cStreamVK> streams_;
};

} // namespace qelt::dx8
