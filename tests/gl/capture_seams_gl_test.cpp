// The large picture drawn by the OpenGL plug-in (loaded by driver name, headless EGL on llvmpipe)
// in two tilings: off-screen tiles that cover the picture exactly (or one tile), and tiles of the
// window's frame that overhang it and are cropped. A grid of one-pixel lines seen at a slant
// crosses every tile border many times; a tile drawn a fraction of a pixel off, a crop off by a
// row or a band written out of place shows as lines broken along the borders, so the two
// pictures differ there.
#include "scene/segment_grid.h"
#include "tests/gl/scene_on_gl.h"
#include "tests/support/png_picture.h"
#include "tests/support/temp_folder.h"
#include "viewer/capture_image.h"
#include "viewer/capture_tiling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

namespace qelt::testing
{
namespace
{

// The window's frame: the tile size when the renderer draws no off-screen tiles.
constexpr int kFrameWidth = 300;
constexpr int kFrameHeight = 220;

// A turn by angle radians about the axis (0 = x, 2 = z), row vectors.
cMatrix4f turnAbout(int axis, float angle)
{
    const int a = (axis + 1) % 3, b = (axis + 2) % 3;
    cMatrix4f m = cMatrix4f::identity();
    m(a, a) = std::cos(angle);
    m(a, b) = std::sin(angle);
    m(b, a) = -std::sin(angle);
    m(b, b) = std::cos(angle);
    return m;
}

class CaptureSeamsGL : public cSceneOnGlTest
{
  protected:
    void SetUp() override
    {
        startScene(kFrameWidth, kFrameHeight);
        if (HasFatalFailure())
            return;
        grid_.reset(new cSegmentGrid("Grid"));
        grid_->setEnabled(true);
        world_->addChild(grid_.get());
        camera_->backgroundColour = cColouri::fromBytes(20, 24, 32, 0);
        // Above the grid's plane, looking down at it at a slant and turned, so that its lines
        // cross the tile borders obliquely and at many places.
        const float pi = std::numbers::pi_v<float>;
        camera_->setTransform(turnAbout(0, -0.45f * pi / 2) * turnAbout(2, 0.13f * pi) *
                              translationMatrix({0.7f, -3.2f, 2.6f}));
        ASSERT_TRUE(renderer_->lock());
        scene_->update(10);
        scene_->render(nullptr);
        renderer_->unlock();
    }
    void TearDown() override
    {
        grid_.reset();
        cSceneOnGlTest::TearDown();
    }

    // The scene's view as a width x height picture, off-screen or in frame tiles.
    cPicture capture(int width, int height, bool offScreen, const std::string& path)
    {
        renderer_->enableOffScreen(offScreen);
        EXPECT_TRUE(renderer_->lock());
        const eCaptureResult result = captureImage(width, height, *scene_, path, nullptr, false);
        renderer_->unlock();
        renderer_->enableOffScreen(true);
        EXPECT_EQ(result, eCaptureResult::Saved) << path;
        cPicture picture;
        EXPECT_TRUE(readPng(path, picture)) << path;
        EXPECT_EQ(picture.width, width) << path;
        EXPECT_EQ(picture.height, height) << path;
        return picture;
    }

    cRef<cSegmentGrid> grid_;
};

// Whether two pixels differ by more than a rounding of the line's edge would.
bool differ(const uint8_t* a, const uint8_t* b)
{
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(a[c]) - int(b[c])) > 48)
            return true;
    return false;
}

// A pixel a grid line covers: brighter than the background by far.
bool onLine(const uint8_t* p)
{
    return int(p[0]) + p[1] + p[2] > 3 * 90;
}

TEST_F(CaptureSeamsGL, ThinLinesRunOnAcrossTileBordersInEveryTiling)
{
    struct cCase
    {
        const char* name;
        int width, height;
    };
    // 2,500 x 1,700: 2 x 2 off-screen tiles against 9 x 8 frame tiles cropped 100 and 30 pixels
    // into the first ones. 1,999 x 1,493: one off-screen tile, a picture that cannot have a seam,
    // against 7 x 7 frame tiles with odd overhangs.
    const cCase cases[] = {{"2500 x 1700", 2500, 1700}, {"1999 x 1493", 1999, 1493}};
    cTempFolder folder;
    for (const cCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const cPicture whole = capture(c.width, c.height, true, folder / "offscreen.png");
        const cPicture framed = capture(c.width, c.height, false, folder / "framed.png");
        if (::testing::Test::HasFatalFailure() || whole.pixels.empty() || framed.pixels.empty())
            return;
        ASSERT_EQ(whole.pixels.size(), framed.pixels.size());

        const cCaptureTiling frameTiles =
            planCaptureTiles(c.width, c.height, kFrameWidth, kFrameHeight);
        auto nearBorder = [&](int x, int y)
        {
            const int fx = (x + frameTiles.cropLeft) % frameTiles.tileWidth;
            const int fy = (y + frameTiles.cropTop) % frameTiles.tileHeight;
            return fx < 2 || fx >= frameTiles.tileWidth - 2 || fy < 2 ||
                   fy >= frameTiles.tileHeight - 2;
        };
        int linePixels = 0, differing = 0, borderLinePixels = 0, borderDiffering = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
            {
                const uint8_t* a = whole.at(x, y);
                const uint8_t* b = framed.at(x, y);
                if (!onLine(a) && !onLine(b))
                    continue;
                const bool d = differ(a, b);
                ++linePixels;
                differing += d ? 1 : 0;
                if (nearBorder(x, y))
                {
                    ++borderLinePixels;
                    borderDiffering += d ? 1 : 0;
                }
            }
        // The grid fills the view: many lines, many of them crossing borders.
        ASSERT_GT(linePixels, c.width * 10);
        ASSERT_GT(borderLinePixels, 800);
        // The same lines in both, along the borders as everywhere else (a few edge pixels may
        // round the other way).
        EXPECT_LE(differing, linePixels / 200) << differing << " of " << linePixels;
        EXPECT_LE(borderDiffering, borderLinePixels / 100)
            << borderDiffering << " of " << borderLinePixels;
    }
}

} // namespace
} // namespace qelt::testing
