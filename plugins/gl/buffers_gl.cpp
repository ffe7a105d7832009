// Vertex and index storage of the OpenGL renderer: system copies filled by the engine, put into
// buffer objects when drawn.
#include "plugins/gl/buffers_gl.h"

#include "plugins/gl/gl_device.h"
#include "render/effect_table.h"

#include <utility>

namespace qelt::gl
{

namespace
{
// The spare bytes behind every system copy.
constexpr std::size_t kSpare = 32;

// Inclusive bounds: with count 10, 0..9 is the widest range accepted; a count of 0 rejects every
// range.
bool validRange(int first, int last, int count)
{
    return first >= 0 && last >= first && last < count;
}

// Puts elements first..last of a copy into its buffer object (made and sized on first use) and
// leaves the buffer bound to target.
void uploadRange(cGlDevice& device, GLenum target, GLuint& buffer, bool& sized, bool dynamic,
                 const std::vector<uint8_t>& copy, std::size_t byteLength, int elementSize,
                 int& dirtyFirst, int& dirtyLast)
{
    // The GL name is made on first upload, so storage that is never drawn never gets one.
    if (!buffer)
        glGenBuffers(1, &buffer);
    if (target == GL_ARRAY_BUFFER)
        device.state().bindArrayBuffer(buffer);
    else
        device.state().bindElementBuffer(buffer);
    if (!sized)
    {
        // The first upload sizes the buffer to byteLength and copies the whole copy whatever the
        // dirty range; the spare bytes are not sent.
        glBufferData(target, GLsizeiptr(byteLength), copy.data(),
                     dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
        sized = true;
    }
    else if (dirtyLast >= dirtyFirst)
    {
        // For example dirty 3..5 with 12-byte elements gives offset 36 and size 36; an empty range
        // (last below first) sends nothing.
        const std::size_t offset = std::size_t(dirtyFirst) * std::size_t(elementSize);
        const std::size_t size = std::size_t(dirtyLast - dirtyFirst + 1) * std::size_t(elementSize);
        glBufferSubData(target, GLintptr(offset), GLsizeiptr(size), copy.data() + offset);
    }
    // Left empty after every upload, the first full one included.
    dirtyFirst = 0;
    dirtyLast = -1;
}
} // namespace

// ---- vertex storage ---------------------------------------------------------------------------

uint8_t* cVertexStorageGL::lock(int first, int last)
{
    // An out-of-range lock returns null and changes no state.
    if (!validRange(first, last, count))
        return nullptr;
    // The system copy is made on first lock, zero-filled, with kSpare bytes beyond byteLength.
    if (copy.empty())
        copy.assign(byteLength() + kSpare, 0);
    locked = true;
    lockedFirst = first;
    lockedLast = last;
    return copy.data() + std::size_t(first) * std::size_t(elementSize);
}

void cVertexStorageGL::unlock()
{
    // Unlock without a lock does nothing, so a range is not swapped twice for one lock.
    if (!locked)
        return;
    locked = false;
    // The engine writes blue, green, red, alpha; GL reads red, green, blue, alpha. Only what was
    // locked is exchanged: the rest was exchanged when it was written.
    if (component == eVertexColour || component == eVertexColour2)
    {
        // The stride is fixed at 4 bytes, not elementSize: colour components are taken as four
        // bytes each.
        uint8_t* at = copy.data() + std::size_t(lockedFirst) * 4;
        for (int i = lockedFirst; i <= lockedLast; ++i, at += 4)
            std::swap(at[0], at[2]);
    }
    // The dirty range grows to the span of all ranges unlocked since the last upload: dirty 2..4
    // and then 10..12 give 2..12, so 5..9 is sent again too.
    if (dirtyLast < dirtyFirst)
    {
        dirtyFirst = lockedFirst;
        dirtyLast = lockedLast;
    }
    else
    {
        dirtyFirst = std::min(dirtyFirst, lockedFirst);
        dirtyLast = std::max(dirtyLast, lockedLast);
    }
}

void cVertexStorageGL::upload(cGlDevice& device)
{
    uploadRange(device, GL_ARRAY_BUFFER, buffer, bufferSized, dynamic, copy, byteLength(),
                elementSize, dirtyFirst, dirtyLast);
}

// ---- index storage ----------------------------------------------------------------------------

uint8_t* cIndexStorageGL::lock(int first, int last)
{
    if (!validRange(first, last, count))
        return nullptr;
    if (copy.empty())
        copy.assign(std::size_t(count) * std::size_t(elementSize) + kSpare, 0);
    locked = true;
    // Index storage marks the range dirty on lock, not unlock, as there is no byte exchange to
    // wait for.
    if (dirtyLast < dirtyFirst)
    {
        dirtyFirst = first;
        dirtyLast = last;
    }
    else
    {
        dirtyFirst = std::min(dirtyFirst, first);
        dirtyLast = std::max(dirtyLast, last);
    }
    // Points at element first; the caller writes elements first through last.
    return copy.data() + std::size_t(first) * std::size_t(elementSize);
}

void cIndexStorageGL::unlock()
{
    locked = false;
}

void cIndexStorageGL::upload(cGlDevice& device)
{
    uploadRange(device, GL_ELEMENT_ARRAY_BUFFER, buffer, bufferSized, dynamic, copy,
                std::size_t(count) * std::size_t(elementSize), elementSize, dirtyFirst,
                dirtyLast);
}

// ---- shared streams ---------------------------------------------------------------------------

void cSharedStreamsGL::create()
{
    // vertexStream finds each stream by component, so this order does not affect lookups.
    const uint32_t components[4] = {eVertexPosition, eVertexNormal, eVertexColour, eVertexTex0};
    for (int i = 0; i < 4; ++i)
    {
        auto storage = std::make_unique<cVertexStorageGL>();
        storage->shared = true;
        // 65535 elements per stream; the shared index stream matches with 16-bit indices.
        storage->count = 65535;
        storage->component = components[i];
        storage->elementSize = vertexComponentSize(components[i]);
        vertex[i] = std::move(storage);
    }
    index = std::make_unique<cIndexStorageGL>();
    index->shared = true;
    index->count = 65535;
    index->elementSize = 2;
    // Cleared here and set by release; while set vertexStream hands out nothing.
    suspended = false;
}

void cSharedStreamsGL::release(cGlDevice& device)
{
    // Handles keep raw pointers into these storages, so they must be gone before release.
    suspended = true;
    for (auto& storage : vertex)
    {
        if (storage && storage->buffer)
            device.deleteBuffer(storage->buffer);
        storage.reset();
    }
    if (index && index->buffer)
        device.deleteBuffer(index->buffer);
    index.reset();
}

cVertexStorageGL* cSharedStreamsGL::vertexStream(uint32_t component)
{
    // While suspended, new vertex buffer handles fall back to storage of their own.
    if (suspended)
        return nullptr;
    for (auto& storage : vertex)
    {
        if (storage && storage->component == component)
            return storage.get();
    }
    return nullptr;
}

// ---- vertex buffer handle ---------------------------------------------------------------------

cRendererVBHandleGL::cRendererVBHandleGL(cGlDevice& device, cSharedStreamsGL& streams,
                                         uint32_t format, uint32_t sharedComponents,
                                         const std::vector<cVertexRange>& ranges, bool dynamic)
    : cRendererVBHandle(&device.owner()), gl_(device), format_(format & kVertexComponentMask),
      rangeCount_(int(ranges.size()))
{
    cRenderer& renderer = device.owner();
    // One slot per component of format_: a non-null shared_ entry serves every range, otherwise
    // owned_ holds one storage per range.
    const int components = renderer.componentCount(format_);
    owned_.resize(std::size_t(components));
    shared_.assign(std::size_t(components), nullptr);
    for (int c = 0; c < components; ++c)
    {
        const uint32_t component = renderer.component(format_, c);
        if ((sharedComponents & component) != 0)
        {
            // Without a live shared stream for the component, own storage is made below.
            if (cVertexStorageGL* shared = streams.vertexStream(component))
            {
                shared_[std::size_t(c)] = shared;
                continue;
            }
        }
        for (const cVertexRange& range : ranges)
        {
            auto storage = std::make_unique<cVertexStorageGL>();
            storage->component = component;
            storage->elementSize = vertexComponentSize(component);
            storage->dynamic = dynamic;
            // A range given backwards holds nothing.
            storage->count = range.last >= range.first ? range.last - range.first + 1 : 0;
            owned_[std::size_t(c)].push_back(std::move(storage));
        }
    }
}

cRendererVBHandleGL::~cRendererVBHandleGL()
{
    // Only owned buffers are deleted; shared streams stay with cSharedStreamsGL.
    for (auto& list : owned_)
    {
        for (auto& storage : list)
        {
            if (storage->buffer)
                gl_.deleteBuffer(storage->buffer);
        }
    }
}

cVertexStorageGL* cRendererVBHandleGL::storage(uint32_t component, int range)
{
    // The component must be a single bit that format_ has; 0 fails the first test.
    if ((format_ & component) == 0 || (component & (component - 1)) != 0)
        return nullptr;
    int index = 0;
    // The slot is the count of format_ bits below component: format 0b1011 and component 0b1000
    // leave bits 0b0011, so slot 2.
    for (uint32_t bits = format_ & (component - 1); bits != 0; bits &= bits - 1)
        ++index;
    if (cVertexStorageGL* shared = shared_[std::size_t(index)])
        return shared; // a shared stream serves every range
    auto& list = owned_[std::size_t(index)];
    if (range < 0 || range >= int(list.size()))
        return nullptr;
    return list[std::size_t(range)].get();
}

void* cRendererVBHandleGL::lock(uint32_t component, int range, int first, int last, uint32_t flags)
{
    cVertexStorageGL* found = storage(component, range);
    return found ? found->lock(first, last) : nullptr;
}

void cRendererVBHandleGL::unlock(uint32_t component, int range)
{
    if (cVertexStorageGL* found = storage(component, range))
        found->unlock();
}

// ---- index buffer handle ----------------------------------------------------------------------

cRendererIBHandleGL::cRendererIBHandleGL(cGlDevice& device, cSharedStreamsGL& streams, bool wide,
                                         bool shared, const std::vector<cVertexRange>& ranges,
                                         bool dynamic)
    : cRendererIBHandle(&device.owner()), gl_(device), wide_(wide)
{
    // The shared index stream is 16-bit: wide buffers keep storage of their own.
    if (shared && !wide)
        shared_ = streams.indexStream();
    // With the shared index stream no ranges get storage; storage() then returns it for any range,
    // negative ones included.
    if (shared_)
        return;
    for (const cVertexRange& range : ranges)
    {
        auto storage = std::make_unique<cIndexStorageGL>();
        // Four bytes per index when wide, else two.
        storage->elementSize = wide ? 4 : 2;
        storage->dynamic = dynamic;
        storage->count = range.last >= range.first ? range.last - range.first + 1 : 0;
        owned_.push_back(std::move(storage));
    }
}

cRendererIBHandleGL::~cRendererIBHandleGL()
{
    // Only owned storages are deleted; the shared index stream stays with cSharedStreamsGL.
    for (auto& storage : owned_)
    {
        if (storage->buffer)
            gl_.deleteBuffer(storage->buffer);
    }
}

cIndexStorageGL* cRendererIBHandleGL::storage(int range)
{
    // The shared stream is returned without checking range.
    if (shared_)
        return shared_;
    if (range < 0 || range >= int(owned_.size()))
        return nullptr;
    return owned_[std::size_t(range)].get();
}

void* cRendererIBHandleGL::lock(int range, int first, int last, uint32_t flags)
{
    cIndexStorageGL* found = storage(range);
    return found ? found->lock(first, last) : nullptr;
}

void cRendererIBHandleGL::unlock(int range)
{
    if (cIndexStorageGL* found = storage(range))
        found->unlock();
}

} // namespace qelt::gl
