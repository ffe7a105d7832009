// Drawing on the Vulkan renderer: buffers bound by component, the draw call's states, culling,
// depth, blending, buffers rewritten while the frame still reads them, index checks, and a scene
// against its reviewed reference picture. All under the validation layers.
#include "tests/dx8/dx8_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qelt::testing
{
namespace
{

constexpr int kWidth = 32;
constexpr int kHeight = 24;
constexpr int kPitch = kWidth * 4;
const cPixel kBlue{255, 0, 0, 255};
const cPixel kGreen{0, 255, 0, 255};
const cPixel kRed{0, 0, 255, 255};

class cDrawDX8Test : public cHeadlessDX8Test
{
  protected:
    cDrawDX8Test() : cHeadlessDX8Test(kWidth, kHeight, kBlue) {}
};

// The lower half of the view in normalised coordinates is the lower half of the picture.
TEST_F(cDrawDX8Test, VertexColouredQuadLandsTheRightWayUp)
{
    cQuad quad(*renderer_, -1, -1, 1, 0, 0xFF00FF00);
    cRenderMaterial material; // effect 0, "SolidColor": the vertex colours
    beginFrame(*renderer_, target_);
    renderer_->draw(nullptr, quad.buffer(), nullptr, material, quad.batches());
    const std::vector<uint8_t> frame = readFrame(*renderer_);
    EXPECT_EQ(renderer_->present(), 0);
    EXPECT_PRED2(nearColour, at(frame, 3, 3), kBlue);   // top: the clear
    EXPECT_PRED2(nearColour, at(frame, 3, 20), kGreen); // bottom: the quad
    std::pair<int, int> counters;
    renderer_->statistics(counters);
    EXPECT_EQ(counters.first, 2);
    EXPECT_EQ(counters.second, 1); // draw calls
}

struct cCullCase
{
    const char* name;
    bool counterClockwise;
    float worldScaleX; // -1 mirrors
    bool drawn;
};

class cCullTest : public cDrawDX8Test, public ::testing::WithParamInterface<cCullCase>
{
};

// Clockwise faces are drawn and counter-clockwise ones culled. A mirroring world shows the stored
// faces the other way round on the screen, and the culling follows: what was front stays front.
TEST_P(cCullTest, CullsByWindingAndMirroring)
{
    const cCullCase& c = GetParam();
    cQuad quad(*renderer_, -0.5f, -0.5f, 0.5f, 0.5f, 0xFF00FF00, c.counterClockwise);
    cRenderMaterial material;
    beginFrame(*renderer_, target_);
    const float world[16] = {c.worldScaleX, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    renderer_->setTransform(cRenderer::TransformWorld, world);
    renderer_->draw(nullptr, quad.buffer(), nullptr, material, quad.batches());
    const std::vector<uint8_t> frame = readFrame(*renderer_);
    renderer_->present();
    EXPECT_PRED2(nearColour, at(frame, 16, 12), c.drawn ? kGreen : kBlue);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, cCullTest,
    ::testing::Values(cCullCase{"Clockwise", false, 1, true},
                      cCullCase{"CounterClockwise", true, 1, false},
                      cCullCase{"ClockwiseMirrored", false, -1, true},
                      cCullCase{"CounterClockwiseMirrored", true, -1, false}),
    [](const ::testing::TestParamInfo<cCullCase>& info) { return std::string(info.param.name); });

// Each component is bound by what it is: a normal stream in the buffer that the effect does not
// read leaves the colour where it is, and a colour the buffer lacks gives the fixed colour.
TEST_F(cDrawDX8Test, StreamsAreBoundByComponent)
{
    cQuad withNormals(*renderer_, -1, -1, 0, 1, 0xFF00FF00, false, 0.5f, eVertexNormal);
    cRenderMaterial vertexColour; // "SolidColor" reads position and colour
    cRef<cRendererVBHandle> bare(renderer_->createVertexBuffer(eVertexPosition, 0, {{0, 3}}, false));
    {
        auto* positions = static_cast<float*>(bare->lock(eVertexPosition, 0, 0, 3, 0));
        const float corners[12] = {0, -1, 0.5f, 0, 1, 0.5f, 1, 1, 0.5f, 1, -1, 0.5f};
        std::copy(corners, corners + 12, positions);
        bare->unlock(eVertexPosition, 0);
    }
    cRenderMaterial fixed;
    fixed.dwords["dFIX"] = 0xFFFF0000; // red

    beginFrame(*renderer_, target_);
    renderer_->draw(nullptr, withNormals.buffer(), nullptr, vertexColour, withNormals.batches());
    renderer_->draw(nullptr, bare.get(), nullptr, fixed, withNormals.batches());
    const std::vector<uint8_t> frame = readFrame(*renderer_);
    renderer_->present();
    EXPECT_PRED2(nearColour, at(frame, 8, 12), kGreen);
    EXPECT_PRED2(nearColour, at(frame, 24, 12), kRed);
}

// A nearer quad drawn first hides a farther one drawn after it; with depth writes off (an
// effect's "dZWriteEnable" 0) the later one shows.
TEST_F(cDrawDX8Test, DepthTestAndDepthWrites)
{
    cQuad nearQuad(*renderer_, -1, -1, 1, 1, 0xFF00FF00, false, 0.2f);
    cQuad farQuad(*renderer_, -1, -1, 1, 1, 0xFFFF0000, false, 0.8f);
    cRenderMaterial material;
    beginFrame(*renderer_, target_);
    renderer_->draw(nullptr, nearQuad.buffer(), nullptr, material, nearQuad.batches());
    renderer_->draw(nullptr, farQuad.buffer(), nullptr, material, farQuad.batches());
    EXPECT_PRED2(nearColour, at(readFrame(*renderer_), 16, 12), kGreen);
    renderer_->present();

    cRenderMaterial noWrites;
    noWrites.effect = 9; // "SolidColorAlpha" with its depth writes switched off
    noWrites.dwords["dZWriteEnable"] = 0;
    beginFrame(*renderer_, target_);
    renderer_->draw(nullptr, nearQuad.buffer(), nullptr, noWrites, nearQuad.batches());
    renderer_->draw(nullptr, farQuad.buffer(), nullptr, material, farQuad.batches());
    EXPECT_PRED2(nearColour, at(readFrame(*renderer_), 16, 12), kRed);
    renderer_->present();
}

// A blended effect mixes by the vertices' alpha over what is there.
TEST_F(cDrawDX8Test, BlendedEffectMixesByAlpha)
{
    cQuad quad(*renderer_, -1, -1, 1, 1, 0x80FF0000);
    cRenderMaterial material;
    material.effect = 9; // "SolidColorAlpha"
    beginFrame(*renderer_, target_);
    renderer_->draw(nullptr, quad.buffer(), nullptr, material, quad.batches());
    const cPixel mixed = at(readFrame(*renderer_), 16, 12);
    renderer_->present();
    EXPECT_PRED2(nearColour, mixed, (cPixel{127, 0, 128, 255}));
}

// The wire-frame effects draw edges only: the middle of a large quad stays clear.
TEST_F(cDrawDX8Test, WireFrameEffectDrawsEdgesOnly)
{
    cQuad quad(*renderer_, -0.9f, -0.9f, 0.9f, 0.9f, 0xFF00FF00);
    cRenderMaterial material;
    material.effect = 2; // "WireFrameVertexColor"
    beginFrame(*renderer_, target_);
    renderer_->draw(nullptr, quad.buffer(), nullptr, material, quad.batches());
    const std::vector<uint8_t> frame = readFrame(*renderer_);
    renderer_->present();
    if (!renderer_->device().wireframe())
        GTEST_SKIP() << "the device draws no wire frames";
    EXPECT_PRED2(nearColour, at(frame, 16, 12), kBlue);
    EXPECT_EQ(pixelsOtherThan(frame, kPitch, kWidth, kHeight, kBlue) > 0, true);
}

// A buffer rewritten after a draw of the same frame keeps what that draw read: the stream is
// renamed, and the later draw sees the new colour.
TEST_F(cDrawDX8Test, RewritingABufferInUseRenamesIt)
{
    cQuad quad(*renderer_, -1, -1, 0, 1, 0xFF00FF00);
    cRenderMaterial material;
    beginFrame(*renderer_, target_);
    renderer_->draw(nullptr, quad.buffer(), nullptr, material, quad.batches());
    quad.setColour(0xFFFF0000);
    const float moved[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1}; // right by 1
    renderer_->setTransform(cRenderer::TransformWorld, moved);
    renderer_->draw(nullptr, quad.buffer(), nullptr, material, quad.batches());
    const std::vector<uint8_t> frame = readFrame(*renderer_);
    renderer_->present();
    EXPECT_PRED2(nearColour, at(frame, 8, 12), kGreen);
    EXPECT_PRED2(nearColour, at(frame, 24, 12), kRed);
}

struct cIndexCase
{
    const char* name;
    bool wide;
    uint32_t fourthIndex; // of the two triangles 0 1 2, 0 2 3 (of four vertices)
    bool drawn;
};

class cIndexTest : public cDrawDX8Test, public ::testing::WithParamInterface<cIndexCase>
{
};

// Indexed batches draw; one whose indices name a vertex the range does not have is refused, so
// the device never reads past the buffer.
TEST_P(cIndexTest, IndexedBatchesAndOutOfRangeIndices)
{
    const cIndexCase& c = GetParam();
    cQuad quad(*renderer_, -1, -1, 1, 1, 0xFF00FF00);
    cRef<cRendererIBHandle> indices(renderer_->createIndexBuffer(c.wide, false, {{0, 5}}, false));
    const uint32_t values[6] = {0, 1, 2, 0, 2, c.fourthIndex};
    void* locked = indices->lock(0, 0, 5, 0);
    ASSERT_NE(locked, nullptr);
    for (int i = 0; i < 6; ++i)
    {
        if (c.wide)
            static_cast<uint32_t*>(locked)[i] = values[i];
        else
            static_cast<uint16_t*>(locked)[i] = uint16_t(values[i]);
    }
    indices->unlock(0);
    cRenderMaterial material;
    const std::vector<cPrimitiveBatch> second{{cPrimitiveBatch::TriangleList, 0, 3, 1}};
    const std::vector<cPrimitiveBatch> first{{cPrimitiveBatch::TriangleList, 0, 0, 1}};
    beginFrame(*renderer_, target_);
    renderer_->draw(nullptr, quad.buffer(), indices.get(), material, first);
    renderer_->draw(nullptr, quad.buffer(), indices.get(), material, second);
    const std::vector<uint8_t> frame = readFrame(*renderer_);
    renderer_->present();
    // The first triangle (upper left half) is always drawn; the second (lower right) only when
    // its indices are within the four vertices.
    EXPECT_PRED2(nearColour, at(frame, 4, 4), kGreen);
    EXPECT_PRED2(nearColour, at(frame, 28, 20), c.drawn ? kGreen : kBlue);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, cIndexTest,
    ::testing::Values(cIndexCase{"Narrow", false, 3, true}, cIndexCase{"Wide", true, 3, true},
                      cIndexCase{"NarrowPastTheVertices", false, 4, false},
                      cIndexCase{"WideFarPastTheVertices", true, 0x7FFFFFF0u, false}),
    [](const ::testing::TestParamInfo<cIndexCase>& info) { return std::string(info.param.name); });

// Batches that reach past their storage, of unknown types or ranges, are skipped; locks outside
// a stream give null.
TEST_F(cDrawDX8Test, BadBatchesAndLocksAreRefused)
{
    cQuad quad(*renderer_, -1, -1, 1, 1, 0xFF00FF00);
    EXPECT_EQ(quad.buffer()->lock(eVertexPosition, 0, 2, 4, 0), nullptr);
    EXPECT_EQ(quad.buffer()->lock(eVertexPosition, 1, 0, 0, 0), nullptr);
    EXPECT_EQ(quad.buffer()->lock(eVertexNormal, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(quad.buffer()->lock(eVertexPosition, 0, -1, 0, 0), nullptr);
    cRenderMaterial material;
    const std::vector<cPrimitiveBatch> bad{{cPrimitiveBatch::TriangleFan, 0, 0, 3},
                                           {cPrimitiveBatch::TriangleList, 0, 2, 1},
                                           {cPrimitiveBatch::TriangleFan, 1, 0, 2},
                                           {17, 0, 0, 1},
                                           {cPrimitiveBatch::TriangleFan, 0, -1, 1}};
    beginFrame(*renderer_, target_);
    renderer_->draw(nullptr, quad.buffer(), nullptr, material, bad);
    const std::vector<uint8_t> frame = readFrame(*renderer_);
    renderer_->present();
    EXPECT_EQ(pixelsOtherThan(frame, kPitch, kWidth, kHeight, kBlue), 0);
}

// A small scene through a perspective projection: triangles of several colours at several
// depths, lines and points, against the reviewed picture.
TEST_F(cDrawDX8Test, SceneMatchesItsReferencePicture)
{
    renderer_.reset();
    renderer_ = makeRenderer(callback_, 160, 120, &target_);
    ASSERT_NE(renderer_, nullptr);
    renderer_->setBackgroundColour(40, 40, 60);
    const int count = 12;
    cRef<cRendererVBHandle> buffer(renderer_->createVertexBuffer(
        eVertexPosition | eVertexColour, 0, {{0, count - 1}, {0, 5}}, false));
    auto* positions = static_cast<float*>(buffer->lock(eVertexPosition, 0, 0, count - 1, 0));
    auto* colours = static_cast<uint32_t*>(buffer->lock(eVertexColour, 0, 0, count - 1, 0));
    // A fan of four triangles around a centre 4 units in front, tilted away to the right.
    for (int i = 0; i < count; ++i)
    {
        const int triangle = i / 3, corner = i % 3;
        const float angle = float(triangle) * 1.5708f + (corner == 1 ? 1.2f : 0.0f); // clockwise
        const float radius = corner == 0 ? 0.0f : 1.5f;
        positions[i * 3 + 0] = std::cos(angle) * radius;
        positions[i * 3 + 1] = std::sin(angle) * radius;
        positions[i * 3 + 2] = 4.0f + positions[i * 3 + 0] * 0.8f;
        const uint32_t palette[4] = {0xFFE04030, 0xFF30C040, 0xFF3050E0, 0xFFE0D030};
        colours[i] = corner == 0 ? 0xFFFFFFFF : palette[triangle];
    }
    buffer->unlock(eVertexPosition, 0);
    buffer->unlock(eVertexColour, 0);
    // Range 1: a line across the top and two points.
    auto* more = static_cast<float*>(buffer->lock(eVertexPosition, 1, 0, 5, 0));
    const float lines[18] = {-2, 1.4f, 4, 2, 1.4f, 4, -1.8f, -1.4f, 4, 1.8f, -1.4f, 4,
                             0, -1.9f, 4, 0, 0, 0};
    std::copy(lines, lines + 18, more);
    buffer->unlock(eVertexPosition, 1);
    auto* moreColours = static_cast<uint32_t*>(buffer->lock(eVertexColour, 1, 0, 5, 0));
    for (int i = 0; i < 6; ++i)
        moreColours[i] = 0xFFFFFFFF;
    buffer->unlock(eVertexColour, 1);

    // Row-vector perspective: 90 degrees across, 4:3, near 0.1, far 100; the engine's -w .. w.
    const float n = 0.1f, f = 100.0f;
    const float projection[16] = {0.75f, 0, 0, 0, 0, 1, 0, 0, 0, 0, (f + n) / (f - n), 1,
                                  0, 0, -2 * f * n / (f - n), 0};
    cRenderMaterial material;
    const std::vector<cPrimitiveBatch> fan{{cPrimitiveBatch::TriangleList, 0, 0, 4}};
    const std::vector<cPrimitiveBatch> extras{{cPrimitiveBatch::LineList, 1, 0, 1},
                                              {cPrimitiveBatch::LineStrip, 1, 2, 1},
                                              {cPrimitiveBatch::PointList, 1, 4, 1}};
    beginFrame(*renderer_, target_);
    renderer_->setTransform(cRenderer::TransformProjection, projection);
    renderer_->draw(nullptr, buffer.get(), nullptr, material, fan);
    renderer_->draw(nullptr, buffer.get(), nullptr, material, extras);
    const std::vector<uint8_t> frame = readFrame(*renderer_);
    renderer_->present();
    expectReferencePicture(frame, 160 * 4, 160, 120,
                           QELT_SOURCE_DIR "/tests/dx8/fixtures/scene_fan.ppm");
}

} // namespace
} // namespace qelt::testing
