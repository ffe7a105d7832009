// Cube and volume textures a pass binds to stage 0 are sampled as what they are, as the GL
// renderer samples them: each texture, red throughout, turns the green quad black, and the
// validation layers stay silent, where a view of the wrong kind in a slot would be a fault.
#include "plugins/dx8/texture_manager_dx8.h"

#include "tests/dx8/dx8_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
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

// The normalisation cube map of "tCNM" and "tCN2": made once, every texel of face f (the
// devices' order +x, -x, +y, -y, +z, -z) a unit vector whose largest component is that axis,
// stored as 128 + 127 c; the middle of each face its axis.
TEST_F(cTextureKindsDrawDX8Test, TheNormalisationCubeHoldsUnitVectorsFacingItsFaces)
{
    auto* textures = static_cast<dx8::cTextureManagerDX8*>(renderer_->textureManager());
    dx8::cTextureEntryDX8* cube = textures->normalisationCube();
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(textures->normalisationCube(), cube);
    EXPECT_EQ(cube->width, 32);
    for (int face = 0; face < 6; ++face)
    {
        SCOPED_TRACE(face);
        std::vector<uint8_t> texels;
        ASSERT_TRUE(textures->readTexels(*cube, face, texels));
        ASSERT_EQ(texels.size(), std::size_t(32 * 32 * 4));
        const int axis = face / 2;
        const float sign = face % 2 == 0 ? 1.0f : -1.0f;
        for (std::size_t i = 0; i < texels.size(); i += 4)
        {
            // Blue, green, red bytes: z, y, x.
            const float v[3] = {(texels[i + 2] - 128.0f) / 127.0f,
                                (texels[i + 1] - 128.0f) / 127.0f, (texels[i] - 128.0f) / 127.0f};
            const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            ASSERT_NEAR(length, 1.0f, 0.02f) << i / 4;
            for (int other = 0; other < 3; ++other)
            {
                if (other != axis)
                {
                    ASSERT_LE(std::fabs(v[other]), sign * v[axis] + 0.01f) << i / 4;
                }
            }
        }
        // The texel nearest the middle of the face: its axis within half a texel.
        const std::size_t middle = std::size_t((16 * 32 + 16) * 4);
        const uint8_t axisByte = texels[middle + std::size_t(2 - axis)];
        EXPECT_NEAR(axisByte, sign > 0 ? 255 : 1, 1);
    }
}

} // namespace
} // namespace qelt::testing
