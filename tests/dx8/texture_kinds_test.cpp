// The texture kinds both renderers make from the same files, checked texel by texel on each:
// cube maps from six face files turned into the cube's orientation, a DDS that holds a whole cube
// map, volumes from slice files and from a volume DDS, and empty cubes and volumes filled through
// their handles. Each renderer reads its own texels back (GL through the texture, Vulkan through
// a copy of the image, under the validation layers).
#include "core/file_manager.h"
#include "core/ref_count.h"
#include "plugins/dx8/renderer_dx8.h"
#include "plugins/dx8/texture_manager_dx8.h"
#include "plugins/gl/renderer_gl.h"
#include "plugins/gl/texture/texture_manager_gl.h"
#include "render/image_writer.h"
#include "render/load_image.h"
#include "render/renderer_handle.h"
#include "tests/support/bmp_file.h"
#include "tests/support/renderer_pictures.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qelt::testing
{
namespace
{

struct cColour
{
    uint8_t blue, green, red;
};

// A picture of one colour in the loaders' layout (rows padded to 4 bytes), its top-left pixel
// white when marked.
std::vector<uint8_t> solid(int width, int height, cColour colour, bool marked = false)
{
    const int stride = int(imageRowStride(width, false));
    std::vector<uint8_t> pixels(std::size_t(stride) * std::size_t(height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            uint8_t* at = pixels.data() + std::size_t(y) * stride + std::size_t(x) * 3;
            at[0] = colour.blue;
            at[1] = colour.green;
            at[2] = colour.red;
        }
    if (marked)
        pixels[0] = pixels[1] = pixels[2] = 255;
    return pixels;
}

// An uncompressed 32-bit DDS file: a volume of depth slices, or a whole cube map (six faces)
// when cube is set; every texel of slice or face n is (blue + n * 40, 100, 200, 255).
void writeDds(const std::string& path, int side, int depth, bool cube, int blue = 0)
{
    uint32_t header[32] = {};
    header[0] = 0x20534444; // "DDS "
    header[1] = 124;
    header[2] = 0x1 | 0x2 | 0x4 | 0x1000 | (depth > 1 ? 0x800000u : 0u);
    header[3] = uint32_t(side);
    header[4] = uint32_t(side);
    header[5] = uint32_t(side * 4);
    header[6] = uint32_t(depth);
    header[19] = 32;   // pixel format size
    header[20] = 0x41; // RGB with alpha
    header[22] = 32;
    header[23] = 0x00FF0000;
    header[24] = 0x0000FF00;
    header[25] = 0x000000FF;
    header[26] = 0xFF000000;
    header[27] = 0x1000 | (cube || depth > 1 ? 0x8u : 0u);
    header[28] = cube ? 0x200u | 0xFC00u : (depth > 1 ? 0x200000u : 0u);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    const int surfaces = cube ? 6 : depth;
    for (int n = 0; n < surfaces; ++n)
        for (int i = 0; i < side * side; ++i)
        {
            const uint8_t texel[4] = {uint8_t(blue + n * 40), 100, 200, 255};
            out.write(reinterpret_cast<const char*>(texel), 4);
        }
    ASSERT_TRUE(out.good());
}

// One renderer as the suite drives it: made on a small headless target, with a way to read
// level 0 of a texture back as blue-green-red-alpha texels (one face of a cube, in the devices'
// order +X, -X, +Y, -Y, +Z, -Z; every slice of a volume).
class cTextureRenderer
{
  public:
    virtual ~cTextureRenderer() = default;
    virtual cRenderer* renderer() = 0;
    virtual std::vector<uint8_t> texels(cTextureHandle* handle, int face) = 0;
    // What the renderer logged the suite should not see (validation messages); empty for none.
    virtual std::string complaints() { return ""; }
};

struct cDestroy
{
    void operator()(cRenderer* renderer) const { renderer->destroy(); }
};

// A renderer of the class on a 16 x 16 headless target, made as CreateRenderer makes it; null
// when its device cannot start.
template <typename Renderer> Renderer* makeOnSmallTarget(cRendererCallback& callback)
{
    auto* made = new Renderer(&callback);
    cRendererParams params;
    params.right = 16;
    params.bottom = 16;
    cRendererTargetHandle* target = nullptr;
    if (made->create(params, &target))
        return made;
    delete made;
    return nullptr;
}

class cGlTextures final : public cTextureRenderer
{
  public:
    explicit cGlTextures(cRendererCallback& callback)
        : renderer_(makeOnSmallTarget<gl::cRendererGL>(callback))
    {
        if (renderer_)
            renderer_->lock();
    }
    ~cGlTextures() override
    {
        if (renderer_)
            renderer_->unlock();
    }
    cRenderer* renderer() override { return renderer_.get(); }
    std::vector<uint8_t> texels(cTextureHandle* handle, int face) override
    {
        auto* textures = static_cast<gl::cTextureManagerGL*>(renderer_->textureManager());
        const gl::cTextureEntryGL* entry = textures->entryOf(handle);
        if (!entry || !entry->texture)
            return {};
        const GLenum target = entry->target;
        const GLenum image =
            target == GL_TEXTURE_CUBE_MAP ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face) : target;
        glBindTexture(target, entry->texture);
        GLint width = 0, height = 0, depth = 1;
        glGetTexLevelParameteriv(image, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(image, 0, GL_TEXTURE_HEIGHT, &height);
        if (target == GL_TEXTURE_3D)
            glGetTexLevelParameteriv(image, 0, GL_TEXTURE_DEPTH, &depth);
        std::vector<uint8_t> out(std::size_t(width) * std::size_t(height) * std::size_t(depth) * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(image, 0, GL_BGRA, GL_UNSIGNED_BYTE, out.data());
        return out;
    }

  private:
    std::unique_ptr<gl::cRendererGL, cDestroy> renderer_;
};

class cVulkanTextures final : public cTextureRenderer
{
  public:
    explicit cVulkanTextures(cKeepingCallback& callback) : callback_(callback)
    {
        setenv("QELT_VK_VALIDATION", "1", 1);
        renderer_.reset(makeOnSmallTarget<dx8::CD3DApplication>(callback));
    }
    cRenderer* renderer() override { return renderer_.get(); }
    std::vector<uint8_t> texels(cTextureHandle* handle, int face) override
    {
        auto* textures = static_cast<dx8::cTextureManagerDX8*>(renderer_->textureManager());
        dx8::cTextureEntryDX8* entry = textures->entryOf(handle);
        std::vector<uint8_t> out;
        if (entry)
            textures->readTexels(*entry, face, out);
        return out;
    }
    std::string complaints() override
    {
        const std::string log = callback_.text();
        const std::size_t at = log.find("DX8: validation");
        return at == std::string::npos ? "" : log.substr(at, 400);
    }

  private:
    cKeepingCallback& callback_;
    std::unique_ptr<dx8::CD3DApplication, cDestroy> renderer_;
};

struct cRendererKind
{
    const char* name;
    std::function<std::unique_ptr<cTextureRenderer>(cKeepingCallback&)> make;
};

void PrintTo(const cRendererKind& kind, std::ostream* out)
{
    *out << kind.name;
}

class cTextureKindsTest : public ::testing::TestWithParam<cRendererKind>
{
  protected:
    void SetUp() override
    {
        under_ = GetParam().make(callback_);
        ASSERT_TRUE(under_ && under_->renderer()) << callback_.text();
        fileManager()->addPath(folder_.path());
    }
    void TearDown() override
    {
        fileManager()->removePath(folder_.path());
        handles_.clear();
        if (under_)
            EXPECT_EQ(under_->complaints(), "");
        under_.reset();
    }
    cTextureManager& textures() { return *under_->renderer()->textureManager(); }
    cTextureHandle* keep(cTextureHandle* handle)
    {
        handles_.emplace_back(handle);
        return handle;
    }
    static cColour texelAt(const std::vector<uint8_t>& texels, int side, int x, int y)
    {
        const uint8_t* at = &texels[(std::size_t(y) * std::size_t(side) + std::size_t(x)) * 4];
        return {at[0], at[1], at[2]};
    }

    cTempFolder folder_;
    cKeepingCallback callback_;
    std::unique_ptr<cTextureRenderer> under_;
    std::vector<cRef<cTextureHandle>> handles_;
};

void expectColour(cColour seen, cColour wanted)
{
    EXPECT_EQ(seen.blue, wanted.blue);
    EXPECT_EQ(seen.green, wanted.green);
    EXPECT_EQ(seen.red, wanted.red);
}

// Each face file, the device face it fills and where the file's top-left texel lands on an
// 8 x 8 face.
struct cFaceCase
{
    const char* ending;
    int deviceFace; // +X, -X, +Y, -Y, +Z, -Z
    cColour colour;
    int markX, markY;
};
constexpr cFaceCase kFaces[6] = {
    {"_UP", 4, {200, 0, 0}, 0, 0},   {"_DN", 5, {0, 200, 0}, 7, 7},
    {"_RT", 0, {0, 0, 200}, 0, 7},   {"_LF", 1, {200, 200, 0}, 7, 0},
    {"_BK", 3, {0, 200, 200}, 0, 0}, {"_FR", 2, {200, 0, 200}, 7, 7},
};
constexpr cColour kWhite{255, 255, 255};

TEST_P(cTextureKindsTest, CubeFacesComeFromSixFilesInTheCubesOrientation)
{
    for (const cFaceCase& face : kFaces)
        // 8 wide, 12 high: a face is square, the smaller side decides.
        writeBmp(folder_ / (std::string("sky") + face.ending + ".bmp"), 8, 12,
                 solid(8, 12, face.colour, true));
    cTextureHandle* handle = keep(textures().loadTexture("sky_UP.bmp", false, false));
    cTextureInfo info;
    handle->info(info);
    EXPECT_EQ(info.width, 8);
    EXPECT_EQ(info.height, 8);
    EXPECT_NE(info.flags & cTextureEntry::FlagCubeMap, 0u);
    for (const cFaceCase& face : kFaces)
    {
        SCOPED_TRACE(face.ending);
        const std::vector<uint8_t> texels = under_->texels(handle, face.deviceFace);
        ASSERT_EQ(texels.size(), 8u * 8 * 4);
        expectColour(texelAt(texels, 8, 3, 4), face.colour);
        expectColour(texelAt(texels, 8, face.markX, face.markY), kWhite);
    }
    const std::string log = callback_.text();
    EXPECT_NE(log.find("\nLoading cube texture: "), std::string::npos);
    EXPECT_NE(log.find("sky_FR.bmp"), std::string::npos);
}

// A DDS holding a whole cube map is read as the six face files named from it (its base name
// without its last three characters, then "_UP" .. "_FR"): without them the texture fails, with
// them the faces come from those files.
TEST_P(cTextureKindsTest, ADdsCubeMapIsReadAsTheSixFaceFilesNamedFromIt)
{
    writeDds(folder_ / "room.dds", 4, 1, true);
    cTextureHandle* lone = keep(textures().loadTexture("room.dds", false, false));
    cTextureInfo info;
    lone->info(info);
    EXPECT_EQ(info.flags & cTextureEntry::FlagCubeMap, 0u);
    EXPECT_TRUE(under_->texels(lone, 0).empty());
    const std::string log = callback_.text();
    EXPECT_NE(log.find("r_UP.dds"), std::string::npos) << log;
    EXPECT_NE(log.find("r_FR.dds"), std::string::npos) << log;
    EXPECT_NE(log.find("  ... ERROR"), std::string::npos);

    writeDds(folder_ / "cave.dds", 4, 1, true);
    for (int n = 0; n < 6; ++n)
        writeDds(folder_ / (std::string("c") + kFaces[n].ending + ".dds"), 4, 1, false, n * 10);
    cTextureHandle* cave = keep(textures().loadTexture("cave.dds", false, false));
    cave->info(info);
    EXPECT_NE(info.flags & cTextureEntry::FlagCubeMap, 0u);
    EXPECT_EQ(info.width, 4);
    for (int n = 0; n < 6; ++n)
    {
        SCOPED_TRACE(kFaces[n].ending);
        const std::vector<uint8_t> texels = under_->texels(cave, kFaces[n].deviceFace);
        ASSERT_EQ(texels.size(), 4u * 4 * 4);
        expectColour(texelAt(texels, 4, 1, 2), {uint8_t(n * 10), 100, 200});
    }
}

TEST_P(cTextureKindsTest, VolumesComeFromPowerOfTwoSliceSetsAndVolumeDdsFiles)
{
    for (int i = 0; i < 4; ++i)
        writeBmp(folder_ / ("fog_v" + std::to_string(i) + ".bmp"), 16, 16,
                 solid(16, 16, {uint8_t(i * 50), 0, 0}));
    for (int i = 0; i < 3; ++i)
        writeBmp(folder_ / ("smoke_v" + std::to_string(i) + ".bmp"), 16, 16,
                 solid(16, 16, {9, 9, 9}));
    // A slice that differs in size from the first is brought to the first one's size.
    for (int i = 0; i < 2; ++i)
        writeBmp(folder_ / ("mist_v" + std::to_string(i) + ".bmp"), i ? 16 : 8, i ? 16 : 8,
                 solid(i ? 16 : 8, i ? 16 : 8, {uint8_t(100 + i), 0, 0}));
    writeDds(folder_ / "haze.dds", 4, 2, false);

    struct cCase
    {
        const char* name;
        bool made;
        int width, depth;
        std::vector<int> firstBlueOfSlices;
    };
    const cCase cases[] = {
        {"fog_v0.bmp", true, 16, 4, {0, 50, 100, 150}},
        {"smoke_v0.bmp", false, 0, 0, {}}, // three slices: refused
        {"mist_v0.bmp", true, 8, 2, {100, 101}},
        {"haze.dds", true, 4, 2, {0, 40}},
    };
    for (const cCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        cTextureHandle* handle = keep(textures().loadTexture(c.name, false, false));
        const std::vector<uint8_t> texels = under_->texels(handle, 0);
        if (!c.made)
        {
            EXPECT_TRUE(texels.empty());
            continue;
        }
        cTextureInfo info;
        handle->info(info);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.depth, c.depth);
        EXPECT_NE(info.flags & 8u, 0u); // a volume
        const std::size_t slice = std::size_t(c.width) * std::size_t(c.width) * 4;
        ASSERT_EQ(texels.size(), slice * std::size_t(c.depth));
        for (int z = 0; z < c.depth; ++z)
            EXPECT_EQ(texels[slice * std::size_t(z)], c.firstBlueOfSlices[std::size_t(z)]) << z;
    }
    const std::string log = callback_.text();
    EXPECT_NE(log.find("Width, Height and Depth must be power of two"), std::string::npos);
    EXPECT_NE(log.find("\nLoading 3D texture: "), std::string::npos);
}

// Empty cubes and volumes get their texels through their handles: a cube face by its number
// (as the files count them), a volume as a box.
TEST_P(cTextureKindsTest, EmptyCubesAndVolumesAreFilledThroughTheirHandles)
{
    cTextureHandle* cube = keep(textures().createEmpty("probe", 4, 4, false, true, false));
    for (int face = 0; face < 6; ++face)
    {
        const std::vector<uint8_t> picture = solid(4, 4, kFaces[face].colour, true);
        ASSERT_TRUE(cube->updatePixels(picture.data(), false, 4, 4, 12, face)) << face;
    }
    for (const cFaceCase& face : kFaces)
    {
        SCOPED_TRACE(face.ending);
        const std::vector<uint8_t> texels = under_->texels(cube, face.deviceFace);
        ASSERT_EQ(texels.size(), 4u * 4 * 4);
        expectColour(texelAt(texels, 4, 1, 1), face.colour);
        expectColour(texelAt(texels, 4, face.markX * 3 / 7, face.markY * 3 / 7), kWhite);
    }

    cTextureHandle* volume = keep(textures().createVolume("hatch", 2, 2, 4, true, false));
    std::vector<uint8_t> slices(2 * 2 * 4 * 4);
    for (std::size_t i = 0; i < slices.size(); i += 4)
    {
        slices[i] = uint8_t(i / 16 * 60); // blue by slice
        slices[i + 3] = 255;
    }
    const cTextureBox box{0, 0, 0, 2, 2, 4};
    ASSERT_TRUE(volume->updateVolumePixels(slices.data(), true, box, 8, 16));
    const std::vector<uint8_t> texels = under_->texels(volume, 0);
    ASSERT_EQ(texels.size(), slices.size());
    for (int z = 0; z < 4; ++z)
        EXPECT_EQ(texels[std::size_t(z) * 16], z * 60);
    // A box that is not a power of two in each side is refused.
    const cTextureBox odd{0, 0, 0, 2, 2, 3};
    EXPECT_FALSE(volume->updateVolumePixels(slices.data(), true, odd, 8, 16));
}

// The six faces of a cube laid out as a cross, 4 x 3 faces of side texels: +Y above, then -X,
// +Z, +X, -Z, then -Y below; blue-green-red-alpha texels, black between the arms.
std::vector<uint8_t> unfoldedCube(cTextureRenderer& renderer, cTextureHandle* cube, int side)
{
    struct cPlace
    {
        int deviceFace, column, row;
    };
    const cPlace places[6] = {{2, 1, 0}, {1, 0, 1}, {4, 1, 1}, {0, 2, 1}, {5, 3, 1}, {3, 1, 2}};
    const std::size_t width = std::size_t(side) * 4;
    std::vector<uint8_t> cross(width * std::size_t(side) * 3 * 4, 0);
    for (const cPlace& place : places)
    {
        const std::vector<uint8_t> face = renderer.texels(cube, place.deviceFace);
        if (face.size() != std::size_t(side) * std::size_t(side) * 4)
            return {};
        for (int y = 0; y < side; ++y)
            std::memcpy(
                &cross[((std::size_t(place.row) * std::size_t(side) + std::size_t(y)) * width +
                        std::size_t(place.column) * std::size_t(side)) *
                       4],
                &face[std::size_t(y) * std::size_t(side) * 4], std::size_t(side) * 4);
    }
    return cross;
}

// The same six face files make the same cube on both renderers, texel for texel; the crosses
// are written as pictures to look at ("cube-gl.png", "cube-dx8.png" in the build's
// test-pictures folder).
TEST(cTextureKindsBothTest, TheSameFaceFilesMakeTheSameCubeOnBothRenderers)
{
    cTempFolder folder;
    fileManager()->addPath(folder.path());
    constexpr int kSide = 32;
    const cColour tints[6] = {{40, 40, 220},  {40, 220, 40},  {220, 40, 40},
                              {40, 220, 220}, {220, 220, 40}, {220, 40, 220}};
    for (int n = 0; n < 6; ++n)
    {
        // Brighter to the right, a white band along the top and a dark corner at the top left:
        // each face's turn shows.
        std::vector<uint8_t> pixels = solid(kSide, kSide, tints[n]);
        const int stride = int(imageRowStride(kSide, false));
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
            {
                uint8_t* at = pixels.data() + std::size_t(y) * stride + std::size_t(x) * 3;
                for (int c = 0; c < 3; ++c)
                    at[c] = y < 4 ? 255 : (x < 8 && y < 12) ? 0 : uint8_t(at[c] * (16 + x) / 48);
            }
        writeBmp(folder / (std::string("box") + kFaces[n].ending + ".bmp"), kSide, kSide, pixels);
    }
    const std::string pictures = std::string(QELT_BINARY_DIR) + "/test-pictures";
    std::filesystem::create_directories(pictures);
    std::vector<uint8_t> crosses[2];
    int n = 0;
    for (const char* name : {"gl", "dx8"})
    {
        SCOPED_TRACE(name);
        cKeepingCallback callback;
        std::unique_ptr<cTextureRenderer> renderer;
        if (n == 0)
            renderer = std::make_unique<cGlTextures>(callback);
        else
            renderer = std::make_unique<cVulkanTextures>(callback);
        ASSERT_TRUE(renderer->renderer()) << callback.text();
        cRef<cTextureHandle> cube(
            renderer->renderer()->textureManager()->loadTexture("box_UP.bmp", false, false));
        crosses[n] = unfoldedCube(*renderer, cube.get(), kSide);
        ASSERT_EQ(crosses[n].size(), std::size_t(kSide) * kSide * 12 * 4);
        cPngWriter png;
        const std::string path = pictures + "/cube-" + name + ".png";
        ASSERT_TRUE(png.open(path.c_str(), kSide * 4, kSide * 3, true, true));
        ASSERT_TRUE(png.writeRows(crosses[n].data(), kSide * 3));
        ASSERT_TRUE(png.close());
        cube = nullptr;
        EXPECT_EQ(renderer->complaints(), "");
        ++n;
    }
    fileManager()->removePath(folder.path());
    EXPECT_TRUE(crosses[0] == crosses[1]);
}

// The control panel's way: a padded picture of blue-green-red-alpha pixels whose changed
// rectangles are handed over from the whole composite (its corner, the composite's pitch).
TEST_P(cTextureKindsTest, APaddedPictureTakesChangedRectanglesInPlace)
{
    constexpr int kWidth = 16, kHeight = 8;
    auto composite = [](cColour colour)
    {
        std::vector<uint8_t> pixels(std::size_t(kWidth) * kHeight * 4);
        for (std::size_t i = 0; i < pixels.size(); i += 4)
        {
            pixels[i] = colour.blue;
            pixels[i + 1] = colour.green;
            pixels[i + 2] = colour.red;
            pixels[i + 3] = 255;
        }
        return pixels;
    };
    const cColour blue{200, 0, 0}, red{0, 0, 200}, green{0, 200, 0};
    std::vector<uint8_t> panel = composite(blue);
    float scaleU = 0, scaleV = 0;
    cTextureHandle* texture =
        keep(textures().createPadded("panel", panel.data(), kWidth, kHeight, 1, scaleU, scaleV));
    ASSERT_NE(texture, nullptr);

    // Columns 5 to 8 of rows 2 to 4 turn red in the composite; only they are handed over.
    for (int y = 2; y < 5; ++y)
        for (int x = 5; x < 9; ++x)
        {
            uint8_t* at = &panel[(std::size_t(y) * kWidth + std::size_t(x)) * 4];
            at[0] = red.blue;
            at[1] = red.green;
            at[2] = red.red;
        }
    const cTextureRect rect{5, 2, 9, 5};
    ASSERT_TRUE(texture->updateRectPixels(&panel[(2 * kWidth + 5) * 4], true, rect, kWidth * 4));
    std::vector<uint8_t> texels = under_->texels(texture, 0);
    ASSERT_EQ(texels.size(), std::size_t(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
        {
            SCOPED_TRACE(::testing::Message() << x << ", " << y);
            const bool inside = x >= 5 && x < 9 && y >= 2 && y < 5;
            expectColour(texelAt(texels, kWidth, x, y), inside ? red : blue);
        }

    // A rectangle that covers the picture replaces it whole.
    const std::vector<uint8_t> whole = composite(green);
    ASSERT_TRUE(texture->updateRectPixels(whole.data(), true, {0, 0, kWidth, kHeight}, kWidth * 4));
    texels = under_->texels(texture, 0);
    ASSERT_EQ(texels.size(), std::size_t(kWidth) * kHeight * 4);
    expectColour(texelAt(texels, kWidth, 0, 0), green);
    expectColour(texelAt(texels, kWidth, 6, 3), green);
    expectColour(texelAt(texels, kWidth, kWidth - 1, kHeight - 1), green);
}

INSTANTIATE_TEST_SUITE_P(
    BothRenderers, cTextureKindsTest,
    ::testing::Values(
        cRendererKind{"gl",
                      [](cKeepingCallback& callback) -> std::unique_ptr<cTextureRenderer>
                      { return std::make_unique<cGlTextures>(callback); }},
        cRendererKind{"dx8",
                      [](cKeepingCallback& callback) -> std::unique_ptr<cTextureRenderer>
                      { return std::make_unique<cVulkanTextures>(callback); }}),
    [](const ::testing::TestParamInfo<cRendererKind>& info)
    { return std::string(info.param.name); });

} // namespace
} // namespace qelt::testing
