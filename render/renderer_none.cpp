// The null renderer: every operation succeeds or declines without touching a device.
#include "render/renderer_none.h"

namespace qelt
{

// ---- null buffers -----------------------------------------------------------------------------

void* cScratchBlocks::lend(uint32_t component, int range, int first, int last, int elementSize)
{
    // Any block already lent for this component and range is freed first, so locking the same pair
    // again replaces its block instead of adding a second one; the pointer the earlier lock
    // returned is no longer valid.
    giveBack(component, range);
    // The count is worked out in long long so that last - first + 1 cannot overflow int. For
    // example, first 0 and last 9 give 10 elements, while first 5 and last 4 give 0 and return
    // null.
    const long long count = static_cast<long long>(last) - first + 1;
    if (count <= 0)
        return nullptr;
    // The block holds count times elementSize bytes, so 10 vertices take 320 bytes. Its contents
    // are left uninitialised.
    uint8_t* block = new uint8_t[static_cast<std::size_t>(count) * elementSize];
    // The entry owns the block, so the block is freed on giveBack or when the handle holding this
    // scratch set is destroyed.
    lent_.push_back({component, range, std::unique_ptr<uint8_t[]>(block)});
    return block;
}

void cScratchBlocks::giveBack(uint32_t component, int range)
{
    // Every entry with this component and range is removed. Giving back a pair that was never lent
    // does nothing.
    std::erase_if(lent_,
                  [&](const cLent& l) { return l.component == component && l.range == range; });
}

void* cRendererVBHandleNone::lock(uint32_t component, int range, int first, int last, uint32_t)
{
    // Each vertex gets 32 bytes whatever the component or flags, and the flags are ignored.
    return scratch_.lend(component, range, first, last, 32);
}

void cRendererVBHandleNone::unlock(uint32_t component, int range)
{
    scratch_.giveBack(component, range);
}

void* cRendererIBHandleNone::lock(int range, int first, int last, uint32_t)
{
    // Index buffers have no components, so they all use component 0 and the range alone tells
    // their blocks apart.
    return scratch_.lend(0, range, first, last, 4);
}

void cRendererIBHandleNone::unlock(int range)
{
    scratch_.giveBack(0, range);
}

// ---- null managers ----------------------------------------------------------------------------

cTextureHandle* cTextureManagerNone::createFromPixels(const char*, const void*, int, int, int, bool)
{
    // Each call makes a new handle whatever the name or pixels. Only createFromMemoryFile yields
    // null.
    return new cTextureHandleNone(renderer_);
}

cTextureHandle* cTextureManagerNone::loadTexture(const char*, bool, bool)
{
    return new cTextureHandleNone(renderer_);
}

cTextureHandle* cTextureManagerNone::createVolume(const char*, int, int, int, bool, bool)
{
    return new cTextureHandleNone(renderer_);
}

cTextureHandle* cTextureManagerNone::createEmpty(const char*, int, int, bool, bool, bool)
{
    return new cTextureHandleNone(renderer_);
}

cTextureHandle* cTextureManagerNone::createPadded(const char*, const void*, int, int, int, float&,
                                                  float&)
{
    return new cTextureHandleNone(renderer_);
}

cPaletteHandle* cPaletteManagerNone::palette(const char*)
{
    // Every lookup makes a fresh handle, so looking up the same name twice gives two distinct
    // handles.
    return new cPaletteHandleNone(renderer_);
}

cPaletteHandle* cPaletteManagerNone::createPalette()
{
    return new cPaletteHandleNone(renderer_);
}

// ---- the renderer -----------------------------------------------------------------------------

CRenderer_None::CRenderer_None(cRendererCallback* callback)
    : cRenderer(DriverNone, callback), target_(new cRendererTargetHandleNone(this))
{
    textureManager_ = std::make_unique<cTextureManagerNone>(this);
    paletteManager_ = std::make_unique<cPaletteManagerNone>(this);
    // The renderer holds one reference to its target, and the destructor releases it.
    // createNullRenderer hands out the same pointer without adding a reference.
    target_->addRef();
}

CRenderer_None::~CRenderer_None()
{
    target_->release();
}

// Counts what would have been drawn, once per batch, so statistics stay meaningful.
void CRenderer_None::draw(const cRenderContext*, cRendererVBHandle*, cRendererIBHandle*,
                          cRenderMaterial&, const std::vector<cPrimitiveBatch>& batches)
{
    for (const cPrimitiveBatch& batch : batches)
    {
        // Zero or negative counts are skipped, so they never lower the total. Batches of 10, 0 and
        // 5 add 15.
        if (batch.count > 0)
            primitives_ += batch.count;
    }
}

cRendererVBHandle* CRenderer_None::createVertexBuffer(uint32_t, uint32_t,
                                                      const std::vector<cVertexRange>&, bool)
{
    return new cRendererVBHandleNone(this);
}

cRendererIBHandle* CRenderer_None::createIndexBuffer(bool, bool, const std::vector<cVertexRange>&,
                                                     bool)
{
    return new cRendererIBHandleNone(this);
}

void CRenderer_None::frameSize(int& width, int& height, int& pitch)
{
    // A zero-sized frame tells callers there are no pixels to read.
    width = 0;
    height = 0;
    pitch = 0;
}

cRenderer* createNullRenderer(cRendererParams* params, cRendererCallback* callback,
                              cRendererTargetHandle** outTarget)
{
    // The params are ignored; the callback goes to the base class. outTarget gets the one target,
    // which target() returns for any index.
    CRenderer_None* renderer = new CRenderer_None(callback);
    if (outTarget)
        *outTarget = renderer->target(0);
    return renderer;
}

} // namespace qelt
