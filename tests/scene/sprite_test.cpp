// 2D sprites: the frame and view chosen from phase and camera angle, blending and tint, hostile
// frames and numbers, the stored form, and drawing through the recording renderer.
#include "camera_scene.h"

#include "core/event_dispatcher.h"
#include "core/event_type.h"
#include "render/render_context.h"
#include "render/renderer.h"
#include "render/texture_manager.h"
#include "scene/segment_2dsprite.h"
#include "scene/sprite_2d.h"

#include <cmath>
#include <numbers>

namespace qelt::testing
{
namespace
{

// A sprite whose frames hold these numbers of views, each view a few bytes naming itself.
cRef<c2Dsprite> makeSprite(std::initializer_list<int> viewsPerFrame)
{
    // Each view's file bytes are the 1-based frame number, the view index and 0xDD. frames.size()
    // already counts the frame just added, so the first frame writes 1.
    cRef<c2Dsprite> sprite(new c2Dsprite("tree"));
    for (int views : viewsPerFrame)
    {
        auto& frame = sprite->frames.emplace_back();
        for (int v = 0; v < views; ++v)
            frame.push_back({{}, {uint8_t(sprite->frames.size()), uint8_t(v), 0xDD}});
    }
    return sprite;
}

// The phase picks the frame and the angle picks the view within it. With blending, the next view
// and an alpha from the fraction are chosen. For 8 views, an angle of 1.0 is 1.0/(2π/8) = 1.27, so
// view 1 and next view 2, with alpha 0.27·255 truncated to 69 (0x45). Exactly 2π stays on the last
// view, and a huge angle is clamped there. NaN and infinite angles give view 0. A phase of 1 over
// 2 frames is held at frame 1.
TEST(Sprite2D, FrameAndViewFromPhaseAndAngle)
{
    constexpr float kTwoPi = 2 * std::numbers::pi_v<float>;
    struct Case
    {
        const char* name;
        std::vector<int> views;
        float angle, phase;
        bool blend;
        int frame, view, nextView;
        uint32_t tint;
    } cases[] = {
        {"8 views at 1.0", {8}, 1.0f, 0, true, 0, 1, 2, 0x45FFFFFFu},
        {"8 views at 6.28 wraps", {8}, 6.28f, 0, true, 0, 7, 0, 0},
        {"2 pi shows the last view", {8}, kTwoPi, 0, false, 0, 7, -1, 0xFFFFFFFFu},
        {"half way blends at 127", {8}, kTwoPi / 16, 0, true, 0, 0, 1, 0x7FFFFFFFu},
        {"without blending", {8}, 1.0f, 0, false, 0, 1, -1, 0xFFFFFFFFu},
        {"phase 0.99 of 4", {1, 1, 1, 1}, 0, 0.99f, false, 3, 0, -1, 0xFFFFFFFFu},
        {"phase 0.25 of 4", {1, 1, 1, 1}, 0, 0.25f, false, 1, 0, -1, 0xFFFFFFFFu},
        {"one picture always", {1}, 4.0f, 0.7f, true, 0, 0, 0, 0},
        {"phase 1 stays in range", {1, 1}, 0, 1.0f, false, 1, 0, -1, 0xFFFFFFFFu},
        {"later frame with fewer views", {8, 2}, 6.0f, 0.75f, false, 1, 1, -1, 0xFFFFFFFFu},
        {"NaN angle and phase count as 0", {4, 4}, NAN, NAN, true, 0, 0, -1, 0xFFFFFFFFu},
        {"infinite angle", {4}, INFINITY, 0, true, 0, 0, -1, 0xFFFFFFFFu},
        {"huge angle is clamped", {4}, 1e30f, 0, false, 0, 3, -1, 0xFFFFFFFFu},
        {"negative phase", {1, 1}, 0, -5.0f, false, 0, 0, -1, 0xFFFFFFFFu},
    };
    for (const Case& c : cases)
    {
        cRef<c2Dsprite> sprite(new c2Dsprite);
        for (int views : c.views)
            sprite->frames.emplace_back(std::size_t(views));
        const c2DspriteChoice choice = sprite->choose(c.angle, c.phase, 0xFFFFFFFFu, c.blend);
        EXPECT_EQ(choice.frame, c.frame) << c.name;
        EXPECT_EQ(choice.view, c.view) << c.name;
        EXPECT_EQ(choice.nextView, c.nextView) << c.name;
        // Rows that expect both nextView 0 and tint 0 leave the tint unchecked.
        if (c.nextView != 0 || c.tint != 0)
        {
            EXPECT_EQ(choice.tint, c.tint) << c.name;
        }
    }
}

TEST(Sprite2D, NoFramesOrNoViewsDrawNothing)
{
    // No frames give frame -1. A phase of 0.9 over {3, 0} picks frame 1, which has no views, and
    // that also gives -1.
    EXPECT_EQ(makeSprite({})->choose(1, 0.5f, ~0u, true).frame, -1);
    EXPECT_EQ(makeSprite({3, 0})->choose(1, 0.9f, ~0u, true).frame, -1);
}

TEST(Sprite2D, StoredFormReadsBackAndHostileCountsFailCleanly)
{
    cRef<c2Dsprite> sprite = makeSprite({2, 1});
    sprite->setWidth(0.5f);
    sprite->setRate(0.002f);
    sprite->setStride(3);
    const std::vector<uint8_t> bytes = writeStream(sprite.get());
    {
        cFileBuffer file(bytes);
        cStreamLoad reader(file);
        cRef<cComponent> read;
        ASSERT_TRUE(reader.readRoot(read));
        auto* copy = dynamic_cast<c2Dsprite*>(read.get());
        ASSERT_NE(copy, nullptr);
        ASSERT_EQ(copy->frames.size(), 2u);
        ASSERT_EQ(copy->frames[0].size(), 2u);
        EXPECT_EQ(copy->frames[0][1].file, (std::vector<uint8_t>{1, 1, 0xDD}));
        EXPECT_EQ(copy->width(), 0.5f);
        EXPECT_EQ(copy->rate(), 0.002f);
        EXPECT_EQ(copy->stride(), 3.0f);
        // Writing the copy again gives the same bytes, so the read keeps everything the writer
        // stored.
        EXPECT_EQ(writeStream(copy), bytes);
    }
    // The byte count of the first view, claimed as 2^31: refused before anything is allocated.
    std::vector<uint8_t> hostile = bytes;
    // A count of 3 written as four bytes, low byte first, followed by the three bytes of frame 1's
    // first view.
    const uint8_t first[] = {3, 0, 0, 0, 1, 0, 0xDD};
    auto at = std::search(hostile.begin(), hostile.end(), std::begin(first), std::end(first));
    ASSERT_NE(at, hostile.end());
    // Index 3 is the top byte of that four-byte count.
    at[3] = 0x80;
    cFileBuffer file(hostile);
    cStreamLoad reader(file);
    // The reads below are expected to fail, and this keeps a failing read from showing a message
    // box.
    reader.setShowMessageBox(false);
    cRef<cComponent> read;
    EXPECT_FALSE(reader.readRoot(read));
    // Every cut of the stream fails cleanly.
    for (std::size_t n = 0; n < bytes.size(); ++n)
    {
        cFileBuffer part(std::vector<uint8_t>(bytes.begin(), bytes.begin() + n));
        cStreamLoad partReader(part);
        partReader.setShowMessageBox(false);
        cRef<cComponent> partRead;
        EXPECT_FALSE(partReader.readRoot(partRead)) << "cut at " << n;
    }
}

struct SpriteDrawTest : RecordingSceneTest
{
    // Reads the "dFIX" dword of the material recorded with a draw. The material must be a
    // cRenderMaterial, and at() throws if the key is absent.
    static uint32_t dFIX(const cRecordedDraw& d)
    {
        return static_cast<const cRenderMaterial*>(d.material)->dwords.at("dFIX");
    }
};

// With angle 1.0, the blended draw uses effect 16 and the alpha 0x45 found in the table. The
// unblended draw uses effect 15 and passes the given tint unchanged. Element 14 of the recorded
// world matrix holds the z translation of 3.
TEST_F(SpriteDrawTest, DrawsBillboardOrBlendedBillboardWithTheTint)
{
    cRef<c2Dsprite> sprite = makeSprite({8});
    cRenderContext context;
    context.pass = eRenderPassBlended;
    const cMatrix4f at = translationMatrix({1, 2, 3});
    sprite->draw(context, 1.0f, 0, at, nullptr, 0xFFFFFFFFu, true);
    sprite->draw(context, 1.0f, 0, at, nullptr, 0x80FF0000u, false);
    ASSERT_EQ(log().draws.size(), 2u);
    EXPECT_EQ(log().draws[0].effect, 16u);
    EXPECT_EQ(dFIX(log().draws[0]), 0x45FFFFFFu);
    EXPECT_EQ(log().draws[1].effect, 15u);
    EXPECT_EQ(dFIX(log().draws[1]), 0x80FF0000u);
    EXPECT_EQ(log().draws[1].world[14], 3.0f);
    EXPECT_EQ(context.transform(3, 1), 2.0f) << "the context carries the world matrix";
    EXPECT_EQ(log().draws[1].primitives, 2);
}

// The renderer's invalidation lets go of every texture a draw handed to the shared materials,
// so none is used after the renderer that made it is gone.
TEST_F(SpriteDrawTest, InvalidationLetsGoOfTheTexturesTheDrawsUsed)
{
    // Each view gets an empty 4×4 texture, and held keeps the test's own reference to it. After
    // invalidation a count of 1 means that neither the views nor the materials hold it any longer.
    cRef<c2Dsprite> sprite = makeSprite({2});
    cTextureManager* textures = currentRenderer()->textureManager();
    std::vector<cRef<cTextureHandle>> held;
    for (c2DspriteView& view : sprite->frames[0])
    {
        view.texture.reset(textures->createEmpty("view", 4, 4, false, false, false));
        ASSERT_TRUE(view.texture);
        held.push_back(view.texture);
    }
    cRenderContext context;
    context.pass = eRenderPassBlended;
    sprite->draw(context, 1.0f, 0, translationMatrix({0, 0, 0}), nullptr, 0xFFFFFFFFu, true);
    sprite->draw(context, 1.0f, 0, translationMatrix({0, 0, 0}), nullptr, 0xFFFFFFFFu, false);
    ASSERT_EQ(log().draws.size(), 2u);

    cEventType* invalidate = eventDispatcher().findType("Renderer.Invalidate");
    ASSERT_NE(invalidate, nullptr);
    // The event type is looked up by name, then sent to the renderer side of the dispatcher.
    eventDispatcher().sendRenderer(*invalidate);
    for (const cRef<cTextureHandle>& texture : held)
        EXPECT_EQ(texture->refCount(), 1) << "only the test still holds the texture";
}

TEST_F(SpriteDrawTest, SegmentFacesTheCameraInTheBlendedPass)
{
    cRef<cSegment2Dsprite> segment(new cSegment2Dsprite("Tree"));
    segment->sprite = makeSprite({4});
    segment->size = 2;
    segment->setTransform(translationMatrix({0, 10, 0}));
    world->addChild(segment.get());
    scene->update(10);
    // The log is cleared after the update, so only draws made by render are counted.
    log().clear();
    scene->render(nullptr);
    int billboards = 0;
    for (const cRecordedDraw& d : log().draws)
        if (d.effect == 15)
        {
            ++billboards;
            EXPECT_EQ(d.pass & eRenderPassBlended, eRenderPassBlended);
            // Element 0 carries the size of 2 and element 13 the segment's y of 10.
            EXPECT_FLOAT_EQ(d.world[0], 2.0f) << "w x d.y with the camera behind along -y";
            EXPECT_FLOAT_EQ(d.world[13], 10.0f);
        }
    EXPECT_EQ(billboards, 1);

    // A camera straight above sees angle 0; exactly behind the facing direction, pi.
    EXPECT_EQ(segment->viewAngle({0, 10, 50}), 0.0f);
    // The camera at (0,20,0) is 10 units along +y from the segment, which is straight behind its
    // facing direction.
    EXPECT_FLOAT_EQ(segment->viewAngle({0, 20, 0}), std::numbers::pi_v<float>);
    EXPECT_EQ(segment->viewAngle({NAN, 0, 0}), 0.0f);
}

} // namespace
} // namespace qelt::testing
