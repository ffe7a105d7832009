// Tests of the null renderer: what the engine relies on, its null buffers, managers and handles.
#include "render/renderer_none.h"

#include "render/render_material.h"
#include "render/renderer_handle.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qelt
{
namespace
{

class NullRenderer : public ::testing::Test
{
  protected:
    NullRenderer()
    {
        cRendererParams params;
        renderer_ = createNullRenderer(&params, nullptr, &target_);
    }
    ~NullRenderer() override { renderer_->destroy(); }

    cRenderer* renderer_;
    cRendererTargetHandle* target_ = nullptr;
};

// What the engine relies on while it runs without drawing: the renderer's lock is granted (the
// viewer lock retries until it is), out-parameters are cleared or left alone as callers expect,
// and texture settings are not kept.
TEST_F(NullRenderer, GrantsItsLockAndKeepsNoState)
{
    cRenderer& r = *renderer_;
    EXPECT_TRUE(r.lock());

    cRendererParams params;
    cRendererTargetHandle* untouched = reinterpret_cast<cRendererTargetHandle*>(0x1234);
    EXPECT_EQ(r.createTarget(params, &untouched), 0);
    EXPECT_EQ(untouched, reinterpret_cast<cRendererTargetHandle*>(0x1234));

    int width = 7, height = 7, pitch = 7;
    r.frameSize(width, height, pitch);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    EXPECT_EQ(pitch, 0);

    r.setTextureCompression(true);
    r.setTextureReduction(3);
    EXPECT_FALSE(r.textureCompression());
    EXPECT_EQ(r.textureReduction(), 0);
    std::vector<std::string> lines;
    r.memoryReport(lines);
    EXPECT_TRUE(lines.empty());
}

// Every index gives the one target, whose parameters are the default record.
TEST_F(NullRenderer, HasOneTargetWithDefaultParameters)
{
    ASSERT_NE(target_, nullptr);
    EXPECT_EQ(renderer_->target(0), target_);
    EXPECT_EQ(renderer_->target(5), target_);
    const cRendererParams params = target_->params();
    EXPECT_EQ(params.window, nullptr);
    EXPECT_EQ(params.left, 0);
    EXPECT_EQ(params.right, 0);
    EXPECT_EQ(params.top, 0);
    EXPECT_EQ(params.bottom, 0);
    EXPECT_EQ(params.flag1, 1);
    EXPECT_EQ(params.flag2, 0);
    EXPECT_EQ(params.fullScreen, 0);
    EXPECT_EQ(params.flag4, 1);
    EXPECT_EQ(params.stereo, 0);
}

// draw counts each batch once; resetStatistics zeroes the counters and counts frames.
TEST_F(NullRenderer, DrawCountsPrimitivesWithoutDrawing)
{
    cRenderMaterial material;
    const std::vector<cPrimitiveBatch> batches = {
        {cPrimitiveBatch::TriangleList, 0, 0, 10},
        {cPrimitiveBatch::LineStrip, 1, 4, 0},
        {cPrimitiveBatch::TriangleFan, 0, 2, 5},
    };
    renderer_->resetStatistics();
    const int frames = renderer_->frameCount();
    renderer_->draw(nullptr, nullptr, nullptr, material, batches);
    std::pair<int, int> counters{-1, -1};
    renderer_->statistics(counters);
    EXPECT_EQ(counters.first, 15);
    EXPECT_EQ(counters.second, 0);

    renderer_->resetStatistics();
    renderer_->statistics(counters);
    EXPECT_EQ(counters.first, 0);
    EXPECT_EQ(renderer_->frameCount(), frames + 1);
}

// The scratch blocks are real storage for exactly the requested elements (ASan checks the ends).
TEST_F(NullRenderer, BuffersLendScratchStorage)
{
    const std::vector<cVertexRange> ranges = {{0, 9}, {10, 12}};
    cRef<cRendererVBHandle> vertices(renderer_->createVertexBuffer(0x10011, 0, ranges, false));
    cRef<cRendererIBHandle> indices(renderer_->createIndexBuffer(true, false, ranges, false));
    ASSERT_TRUE(vertices);
    ASSERT_TRUE(indices);
    EXPECT_EQ(vertices->renderer(), renderer_);

    // Two components lent at once are written side by side, as a buffer is filled.
    uint8_t* positions = static_cast<uint8_t*>(vertices->lock(eVertexPosition, 0, 0, 9, 0));
    uint8_t* colours = static_cast<uint8_t*>(vertices->lock(eVertexColour, 1, 10, 12, 0));
    ASSERT_NE(positions, nullptr);
    ASSERT_NE(colours, nullptr);
    std::memset(colours, 0xcd, 3 * 32);
    std::memset(positions, 0xab, 10 * 32);
    vertices->unlock(eVertexPosition, 0);
    vertices->unlock(eVertexColour, 1);
    // A second lock of the same component and range replaces its block.
    ASSERT_NE(vertices->lock(eVertexColour, 1, 10, 12, 0), nullptr);
    uint8_t* again = static_cast<uint8_t*>(vertices->lock(eVertexColour, 1, 10, 11, 0));
    ASSERT_NE(again, nullptr);
    std::memset(again, 0xcd, 2 * 32);
    vertices->unlock(eVertexColour, 1);

    uint8_t* index = static_cast<uint8_t*>(indices->lock(0, 0, 5, 0));
    ASSERT_NE(index, nullptr);
    std::memset(index, 0xef, 6 * 4);
    indices->unlock(0);
    EXPECT_EQ(indices->lock(0, 5, 4, 0), nullptr);
    // A block still lent when the handle dies goes with it.
    ASSERT_NE(vertices->lock(eVertexPosition, 0, 0, 0, 0), nullptr);
}

TEST_F(NullRenderer, ManagersHandOutHandlesThatReferToNothing)
{
    cTextureManager& textures = *renderer_->textureManager();
    EXPECT_EQ(textures.createFromMemoryFile("picture.png", nullptr), nullptr);
    float scaleU = 2, scaleV = 2;
    cRef<cTextureHandle> handles[] = {
        textures.loadTexture("wall.jpg", false, false),
        textures.createFromPixels("pixels", nullptr, 4, 4, 16, true),
        textures.createVolume("volume", 4, 4, 4, false, false),
        textures.createEmpty("cube", 8, 8, false, true, false),
        textures.createPadded("padded", nullptr, 3, 3, 0, scaleU, scaleV),
    };
    for (const cRef<cTextureHandle>& handle : handles)
    {
        ASSERT_TRUE(handle);
        EXPECT_EQ(handle->entry(), -1);
        cTextureInfo info;
        info.width = 99;
        handle->info(info);
        EXPECT_EQ(info.width, 99);
    }
    EXPECT_NE(handles[0].get(), handles[1].get());
    EXPECT_FALSE(textures.contains("wall.jpg"));

    cRef<cPaletteHandle> palette(renderer_->paletteManager()->palette("sky"));
    cRef<cPaletteHandle> fresh(renderer_->paletteManager()->createPalette());
    ASSERT_TRUE(palette);
    ASSERT_TRUE(fresh);
    EXPECT_NE(palette.get(), fresh.get());
}

} // namespace
} // namespace qelt
