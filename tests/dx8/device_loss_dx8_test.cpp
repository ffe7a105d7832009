// A lost device on the Vulkan renderer: the frame in which the device is lost is dropped without
// a failure, the next frame resets (the engine drops its buffers on the invalidation and builds
// them again on the restore, the targets' images are made again) and draws the same picture as
// before the loss; a reset that cannot make its images leaves the device lost and draws nothing.
// Under the validation layers.
#include "plugins/dx8/texture_manager_dx8.h"

#include "tests/dx8/dx8_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qelt::testing
{
namespace
{

constexpr int kSide = 32;

// The engine's side: a textured quad over the left half, its buffer dropped on the invalidation
// and built again on the restore, the calls written down in order.
class cEngineSide : public cKeepingCallback
{
  public:
    void onInvalidate() override
    {
        calls += "invalidate ";
        quad.reset();
    }
    void onRestore() override
    {
        calls += "restore ";
        build();
    }
    void build() { quad = std::make_unique<cQuad>(*renderer, -1, -1, 0, 1, 0xFFFFFFFF); }

    cRenderer* renderer = nullptr;
    std::unique_ptr<cQuad> quad;
    std::string calls;
};

class cDeviceLossDX8Test : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        renderer_ = makeRenderer(engine_, kSide, kSide, &target_);
        ASSERT_NE(renderer_, nullptr) << engine_.text();
        engine_.renderer = renderer_.get();
        engine_.build();
        // Red and green halves: a texture that survives the reset shows the same halves.
        std::vector<uint8_t> texels(4 * 4 * 4, 255);
        for (int i = 0; i < 16; ++i)
        {
            texels[std::size_t(i) * 4 + 0] = 0;
            texels[std::size_t(i) * 4 + ((i % 4) < 2 ? 1 : 2)] = 0;
        }
        material_.effect = 3; // "SolidColorTexture"
        material_.textures["tBAS"].handle =
            renderer_->textureManager()->createFromPixels("halves", texels.data(), 4, 4, 16, true);
        renderer_->setBackgroundColour(0, 0, 200);
    }
    void TearDown() override
    {
        material_.textures.clear();
        engine_.quad.reset();
        renderer_.reset();
        EXPECT_EQ(validationLines(engine_.text()), "");
    }

    // One frame of the quad; its picture, or an empty one when asked not to read it.
    std::vector<uint8_t> frame(bool read = true)
    {
        std::vector<uint8_t> picture;
        if (renderer_->beginScene(target_) != 0)
            return picture;
        if (engine_.quad)
            renderer_->draw(nullptr, engine_.quad->buffer(), nullptr, material_,
                            engine_.quad->batches());
        if (read)
            picture = readFrame(*renderer_);
        EXPECT_EQ(renderer_->present(), 0);
        return picture;
    }

    cEngineSide engine_;
    cRendererOwner renderer_;
    cRendererTargetHandle* target_ = nullptr;
    cRenderMaterial material_;
};

TEST_F(cDeviceLossDX8Test, TheFrameAfterALostDeviceResetsAndShowsTheSamePicture)
{
    const std::vector<uint8_t> before = frame();
    ASSERT_EQ(before.size(), std::size_t(kSide) * kSide * 4);
    EXPECT_PRED2(nearColour, pixelAt(before, kSide * 4, 4, 16), (cPixel{0, 0, 255, 255}));
    EXPECT_PRED2(nearColour, pixelAt(before, kSide * 4, 12, 16), (cPixel{0, 255, 0, 255}));
    EXPECT_PRED2(nearColour, pixelAt(before, kSide * 4, 24, 16), (cPixel{200, 0, 0, 255}));

    renderer_->loseDeviceAtNextSubmit();
    frame(false); // lost at its present, which does not fail
    EXPECT_TRUE(renderer_->deviceLost());
    EXPECT_EQ(engine_.calls, "");
    EXPECT_NE(engine_.text().find("DX8: device lost\n"), std::string::npos);

    const std::vector<uint8_t> after = frame();
    EXPECT_FALSE(renderer_->deviceLost());
    EXPECT_EQ(engine_.calls, "invalidate restore ");
    EXPECT_NE(engine_.text().find("DX8: device reset\n"), std::string::npos);
    EXPECT_TRUE(after == before) << "the picture after the reset differs";
    // And the frames go on as before.
    EXPECT_TRUE(frame() == before);
    EXPECT_EQ(engine_.calls, "invalidate restore ");
}

// A target whose images cannot be made again (here: wider than the device allows) keeps the
// device lost: beginScene fails without drawing and the reset is tried again each frame.
TEST_F(cDeviceLossDX8Test, AResetThatCannotMakeItsImagesKeepsTheDeviceLost)
{
    ASSERT_FALSE(frame().empty());
    renderer_->targetRecord(0).params.right = 1 << 20;
    renderer_->loseDeviceAtNextSubmit();
    frame(false);
    ASSERT_TRUE(renderer_->deviceLost());
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        SCOPED_TRACE(attempt);
        EXPECT_NE(renderer_->beginScene(target_), 0);
        EXPECT_EQ(renderer_->present(), 0);
        EXPECT_TRUE(renderer_->deviceLost());
    }
    EXPECT_EQ(engine_.calls, "invalidate invalidate ");
    EXPECT_EQ(engine_.text().find("DX8: device reset\n"), std::string::npos);

    renderer_->targetRecord(0).params.right = kSide;
    EXPECT_FALSE(frame().empty());
    EXPECT_FALSE(renderer_->deviceLost());
    EXPECT_EQ(engine_.calls, "invalidate invalidate invalidate restore ");
}

} // namespace
} // namespace qelt::testing
