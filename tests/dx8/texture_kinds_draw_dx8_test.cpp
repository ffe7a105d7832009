// Cube and volume textures a pass binds to stage 0 are sampled as what they are, as the GL
// renderer samples them: each texture, red throughout, turns the green quad black, and the
// validation layers stay silent, where a view of the wrong kind in a slot would be a fault.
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

TEST_F(cTextureKindsDrawDX8Test, CubesAndVolumesAreSampledAsTheirKind)
{
    cTextureManager* textures = renderer_->textureManager();
    // Every texel red: sampled, it turns the green quad black through "SolidColorTexture".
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
        {"cube", cube.get(), {0, 0, 0, 255}},
        {"volume", volume.get(), {0, 0, 0, 255}},
        {"2D", flat.get(), {0, 0, 0, 255}},
        // Without a texture the vertex colour shows.
        {"none", nullptr, {0, 255, 0, 255}},
    };
    cQuad quad(*renderer_, -1, -1, 1, 1, 0xFF00FF00);
    for (const cCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        cRenderMaterial material;
        material.effect = 3; // "SolidColorTexture"
        if (c.texture)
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
