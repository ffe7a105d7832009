// Vertex and index storage of the OpenGL renderer, and the buffer handles the engine fills.
//
// The engine writes into a system copy between lock and unlock; the copy goes into a GL buffer
// object when a draw binds it (so unlock needs no context). Handles are filled by the thread that
// holds the renderer lock; storages are read by draws on that thread.
#pragma once

#include "render/renderer.h"
#include "render/renderer_handle.h"

#include <epoxy/gl.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace qelt::gl
{

class cGlDevice;

// One component of one range (or a stream shared between buffers).
struct cVertexStorageGL
{
    bool shared = false;
    bool dynamic = false;
    int count = 0;       // elements
    int elementSize = 0; // bytes
    uint32_t component = 0;
    std::vector<uint8_t> copy; // the system copy, made on first lock (32 spare bytes)
    bool locked = false;
    int lockedFirst = 0;
    int lockedLast = -1;
    int dirtyFirst = 0; // elements not yet in the buffer object
    int dirtyLast = -1;
    GLuint buffer = 0;
    bool bufferSized = false;

    // The bytes byteLength = count x elementSize.
    std::size_t byteLength() const { return std::size_t(count) * std::size_t(elementSize); }
    // Elements first..last for writing; null when they do not fit.
    uint8_t* lock(int first, int last);
    // Ends the write: colours become red-green-blue-alpha within the locked range only.
    void unlock();
    // Puts what changed into the buffer object and binds it as the array buffer; needs the context.
    void upload(cGlDevice& device);
};

// The indices of one range.
struct cIndexStorageGL
{
    bool shared = false;
    bool dynamic = false;
    int elementSize = 2;
    int count = 0;
    std::vector<uint8_t> copy;
    bool locked = false;
    int dirtyFirst = 0;
    int dirtyLast = -1;
    GLuint buffer = 0;
    bool bufferSized = false;

    uint8_t* lock(int first, int last);
    void unlock();
    void upload(cGlDevice& device);
};

// The streams shared by every buffer that asks: position, normal, colour and coordinates 0, and
// 16-bit indices, each of 65535 elements.
struct cSharedStreamsGL
{
    std::unique_ptr<cVertexStorageGL> vertex[4];
    std::unique_ptr<cIndexStorageGL> index;
    bool suspended = true;

    void create();
    // Sharing ends and the buffer objects go.
    void release(cGlDevice& device);
    // The shared stream of a component, or the index stream; null while sharing is suspended.
    cVertexStorageGL* vertexStream(uint32_t component);
    cIndexStorageGL* indexStream() { return suspended ? nullptr : index.get(); }
};

class cRendererVBHandleGL final : public cRendererVBHandle
{
  public:
    // Storages of the format's components in ascending order, one per range, or the renderer's
    // shared stream for a shared component.
    cRendererVBHandleGL(cGlDevice& device, cSharedStreamsGL& shared, uint32_t format,
                        uint32_t sharedComponents,
                        const std::vector<cVertexRange>& ranges, bool dynamic);
    ~cRendererVBHandleGL() override;

    void* lock(uint32_t component, int range, int first, int last, uint32_t flags) override;
    void unlock(uint32_t component, int range) override;

    uint32_t format() const { return format_; }
    int rangeCount() const { return rangeCount_; }
    // The storage of a component for a range; null when the buffer has none.
    cVertexStorageGL* storage(uint32_t component, int range);

  private:
    cGlDevice& gl_;
    uint32_t format_;
    int rangeCount_;
    // Per component (ascending), per range: owned storages, or null where the shared one serves.
    std::vector<std::vector<std::unique_ptr<cVertexStorageGL>>> owned_;
    std::vector<cVertexStorageGL*> shared_; // per component; not owned
};

class cRendererIBHandleGL final : public cRendererIBHandle
{
  public:
    cRendererIBHandleGL(cGlDevice& device, cSharedStreamsGL& streams, bool wide, bool shared,
                        const std::vector<cVertexRange>& ranges, bool dynamic);
    ~cRendererIBHandleGL() override;

    void* lock(int range, int first, int last, uint32_t flags) override;
    void unlock(int range) override;

    bool wide() const { return wide_; }
    cIndexStorageGL* storage(int range);

  private:
    cGlDevice& gl_;
    bool wide_;
    std::vector<std::unique_ptr<cIndexStorageGL>> owned_;
    cIndexStorageGL* shared_ = nullptr; // the renderer's; not owned
};

} // namespace qelt::gl
