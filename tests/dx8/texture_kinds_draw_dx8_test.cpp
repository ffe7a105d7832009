// Cube and volume textures named by a material the renderer's one 2D stage samples: the pass
// draws untextured (the vertex colour shows) and the validation layers stay silent, where a cube
// or volume view in the 2D slot would be a fault.
#include "plugins/dx8/texture_manager_dx8.h"

#include "tests/dx8/dx8_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace qelt::testing
{
namespace
{

class cTextureKindsDrawDX8Test : public cHeadlessDX8Test
{
  protected:
    cTextureKindsDrawDX8Test() : cHeadlessDX8Test(16, 16, cPixel{0, 0, 0, 255}) {}
};

TEST_F(cTextureKindsDrawDX8Test, CubesAndVolumesLeaveThe2DStageUntextured)
{
    cTextureManager* textures = renderer_->textureManager();
    // Every texel red: sampled, it would turn the green quad black through "SolidColorTexture".
    const std::vector<uint8_t> red(4 * 4 * 4, 0);
    std::vector<uint8_t> redTexels = red;
    for (std::size_t i = 0; i < redTexels.size(); i += 4)
    {
        redTexels[i + 2] = 255;
        redTexels[i + 3] = 255;
    }
    cRef<cTextureHandle> cube(textures->createEmpty("cube", 4, 4, true, true, false));
    for (int face = 0; face < 6; ++face)
        ASSERT_TRUE(cube->updatePixels(redTexels.data(), true, 4, 4, 16, face));
    cRef<cTextureHandle> volume(textures->createVolume("volume", 4, 4, 1, true, false));
    ASSERT_TRUE(volume->updateVolumePixels(redTexels.data(), true, cTextureBox{0, 0, 0, 4, 4, 1},
                                           16, 64));
    cRef<cTextureHandle> flat(textures->createFromPixels("flat", redTexels.data(), 4, 4, 16, true));

    struct cCase
    {
        const char* name;
        cTextureHandle* texture;
        cPixel middle;
    };
    const cCase cases[] = {
        {"cube", cube.get(), {0, 255, 0, 255}},
        {"volume", volume.get(), {0, 255, 0, 255}},
        // The same texels as a 2D texture are sampled: red times green is black.
        {"2D", flat.get(), {0, 0, 0, 255}},
    };
    cQuad quad(*renderer_, -1, -1, 1, 1, 0xFF00FF00);
    for (const cCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        cRenderMaterial material;
        material.effect = 3; // "SolidColorTexture"
        material.textures["tBAS"].handle = c.texture;
        beginFrame(*renderer_, target_);
        renderer_->draw(nullptr, quad.buffer(), nullptr, material, quad.batches());
        const std::vector<uint8_t> frame = readFrame(*renderer_);
        renderer_->present();
        EXPECT_PRED2(nearColour, at(frame, 8, 8), c.middle);
    }
}

} // namespace
} // namespace qelt::testing
