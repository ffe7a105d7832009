// The depth buffer's plain, SSE2 and AVX2 paths (those this machine runs) give the same buffer,
// tile maxima and rectangle answers, bit for bit: fixed polygons that reach the span and tile
// ends, polygons bent out of flat so that several planes bound the depth, and random scenes.
#include "vis_fixture.h"

#include "vis/depth_buffer.h"

#include <cstring>
#include <numbers>
#include <random>

namespace qelt::testing
{
namespace
{

// expectSameBits turns a pixel index i back into (i % kWidth, i / kWidth) and counts tiles as
// kWidth / kTileWidth and kHeight / kTileHeight, so it assumes buffers of this size; integer
// division leaves any partial tile at the right or bottom unchecked.
constexpr int kWidth = 320, kHeight = 192;

// Scalar is listed too when available, so each case also draws a second scalar buffer and checks
// that the reference comes out the same on a repeat draw.
std::vector<DPVS::SimdPath> availablePaths()
{
    std::vector<DPVS::SimdPath> paths;
    for (DPVS::SimdPath path : {DPVS::SimdPath::Scalar, DPVS::SimdPath::Sse2, DPVS::SimdPath::Avx2})
        if (DPVS::simdPathAvailable(path))
            paths.push_back(path);
    return paths;
}

// Any value other than Scalar and Sse2 falls to the default and is named AVX2.
const char* pathName(DPVS::SimdPath path)
{
    switch (path)
    {
    case DPVS::SimdPath::Scalar:
        return "scalar";
    case DPVS::SimdPath::Sse2:
        return "SSE2";
    default:
        return "AVX2";
    }
}

using Polygon = std::vector<DPVS::Vector3>; // in view space, the camera looking down -z

// Corners are projected to clip space here and clipping is left to drawPolygon. The fixed array of
// 8 limits a polygon to 8 corners, which matches the octagon case and randomPolygon's largest
// count.
void draw(DPVS::DepthBuffer& buffer, const Polygon& polygon)
{
    const DPVS::Matrix4x4 projection = perspective();
    DPVS::Vector4 clip[8];
    for (std::size_t i = 0; i < polygon.size(); ++i)
        clip[i] = DPVS::transformPoint(polygon[i], projection);
    buffer.drawPolygon(clip, static_cast<int>(polygon.size()));
}

// The buffer's pixels as bits: NaN and negative zero compare as they are stored.
std::vector<uint32_t> pixelBits(const DPVS::DepthBuffer& buffer)
{
    // Pixels are pushed row by row, so a pixel's index is y * width + x.
    std::vector<uint32_t> bits;
    for (int y = 0; y < buffer.height(); ++y)
        for (int x = 0; x < buffer.width(); ++x)
        {
            const float depth = buffer.depthAt(x, y);
            uint32_t word;
            std::memcpy(&word, &depth, sizeof word);
            bits.push_back(word);
        }
    return bits;
}

void expectSameBits(const DPVS::DepthBuffer& reference, const DPVS::DepthBuffer& buffer)
{
    const std::vector<uint32_t> expected = pixelBits(reference), got = pixelBits(buffer);
    // Because ASSERT_EQ returns only from this helper, the first differing pixel ends the
    // comparison, and the calling test goes on to its next path or case.
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(got[i], expected[i]) << "pixel " << i % kWidth << "," << i / kWidth << ": "
                                       << buffer.depthAt(i % kWidth, i / kWidth) << " against "
                                       << reference.depthAt(i % kWidth, i / kWidth);
    // Tile maxima are compared with memcmp, so a NaN maximum matches the same NaN, while +0 and -0
    // count as different.
    for (int ty = 0; ty < kHeight / DPVS::DepthBuffer::kTileHeight; ++ty)
        for (int tx = 0; tx < kWidth / DPVS::DepthBuffer::kTileWidth; ++tx)
        {
            const float a = reference.tileMaximum(tx, ty), b = buffer.tileMaximum(tx, ty);
            ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "tile " << tx << "," << ty;
        }
}

// A finite stored depth is taken as a written pixel; anything else counts as untouched.
int writtenPixels(const DPVS::DepthBuffer& buffer)
{
    int written = 0;
    for (int y = 0; y < buffer.height(); ++y)
        for (int x = 0; x < buffer.width(); ++x)
            written += std::isfinite(buffer.depthAt(x, y)) ? 1 : 0;
    return written;
}

struct PolygonCase
{
    const char* name;
    Polygon polygon;
};

TEST(DepthBufferPaths, FixedPolygonsGiveTheSameBits)
{
    const PolygonCase cases[] = {
        // One plane, spans the whole width: every vector step and no tail.
        {"wall over the screen", {{-50, -30, -10}, {50, -30, -10}, {50, 30, -10}, {-50, 30, -10}}},
        {"slanted floor", {{-20, -2, -1}, {20, -2, -1}, {20, -2, -60}, {-20, -2, -60}}},
        {"sliver a few pixels wide",
         {{-0.1f, -3, -10}, {0.15f, -3, -12}, {0.15f, 3, -11}, {-0.1f, 3, -10}}},
        // Two fan planes that disagree: bent along the diagonal.
        {"quad bent along its diagonal", {{-3, -3, -8}, {3, -3, -9}, {3, 3, -8}, {-3, 3, -5}}},
        {"octagon crossing the near plane",
         {{-4, -1, 2},
          {-2, -1.5f, -3},
          {0, -1.6f, -8},
          {2, -1.5f, -3},
          {4, -1, 2},
          {3, 1, 1},
          {0, 1.2f, -9},
          {-3, 1, 1}}},
        {"odd widths at the screen's right edge", {{3, -1, -4}, {9, -1, -4}, {9, 0.7f, -4.5f}}},
    };
    const std::vector<DPVS::SimdPath> paths = availablePaths();
    for (const PolygonCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        DPVS::DepthBuffer reference(kWidth, kHeight);
        reference.useSimdPath(DPVS::SimdPath::Scalar);
        draw(reference, c.polygon);
        // Fewer than 11 written pixels would make the comparison below nearly empty, so the case
        // fails instead of passing without showing anything.
        ASSERT_GT(writtenPixels(reference), 10) << "the polygon shows";
        for (DPVS::SimdPath path : paths)
        {
            SCOPED_TRACE(pathName(path));
            DPVS::DepthBuffer buffer(kWidth, kHeight);
            buffer.useSimdPath(path);
            draw(buffer, c.polygon);
            expectSameBits(reference, buffer);
        }
    }
}

// Convex polygons of 3 to 8 corners round a random centre, each corner pushed a little out of the
// polygon's plane; some reach behind the near plane or beyond the screen.
Polygon randomPolygon(std::mt19937& random)
{
    std::uniform_real_distribution<float> unit(-1, 1);
    std::uniform_int_distribution<int> cornerCount(3, 8);
    // (unit + 1) / 2 lies in [0, 1], so z lies in [-31, -1]. The centre's x and y are scaled by -z
    // so the polygon stays within a similar part of the view at any depth.
    const float z = -1 - 30 * (unit(random) + 1) / 2;
    const DPVS::Vector3 centre = {unit(random) * -z * 0.8f, unit(random) * -z * 0.5f, z};
    // The radius runs from 0.03 to 0.63 times -z; at z = -10 that is 0.3 to 6.3.
    const float radius = (unit(random) + 1.1f) * 0.3f * -z;
    // u and v span the polygon's plane, and their random z slopes tilt it away from facing the
    // camera, so depth varies across the screen.
    const DPVS::Vector3 u = {1, 0, unit(random)}, v = {unit(random) * 0.3f, 1, unit(random)};
    const int count = cornerCount(random);
    Polygon polygon;
    for (int i = 0; i < count; ++i)
    {
        // The jitter is at most 0.4 of a step, so corner angles keep increasing with i; the
        // corners stay in order round an ellipse and the polygon stays convex before the bend.
        const float angle = 2 * std::numbers::pi_v<float> * (i + 0.4f * unit(random)) / count;
        const float a = radius * std::cos(angle), b = radius * std::sin(angle);
        // The bend moves each corner up to 5% of the radius along z, which takes it out of the
        // plane.
        const float bend = 0.05f * radius * unit(random);
        polygon.push_back({centre.x + a * u.x + b * v.x, centre.y + a * u.y + b * v.y,
                           centre.z + a * u.z + b * v.z + bend});
    }
    return polygon;
}

struct Rect
{
    float x0, y0, x1, y1, depth;
};

TEST(DepthBufferPaths, RandomScenesGiveTheSameBitsAndAnswers)
{
    // A fixed seed makes every run draw the same twelve scenes.
    std::mt19937 random(3535);
    std::uniform_real_distribution<float> unit(0, 1);
    const std::vector<DPVS::SimdPath> paths = availablePaths();
    for (int scene = 0; scene < 12; ++scene)
    {
        SCOPED_TRACE(scene);
        std::vector<Polygon> polygons;
        for (int n = 0; n < 40; ++n)
            polygons.push_back(randomPolygon(random));
        std::vector<Rect> rects;
        for (int n = 0; n < 300; ++n)
        {
            // Origins run from -20 to 20 beyond each screen edge, and sizes reach up to 60 x 40,
            // so some rects fall partly or wholly off screen. Depths lie between -1 and -1/41.
            const float x = unit(random) * (kWidth + 40) - 20,
                        y = unit(random) * (kHeight + 40) - 20;
            rects.push_back(
                {x, y, x + unit(random) * 60, y + unit(random) * 40, -1 / (1 + 40 * unit(random))});
        }

        DPVS::DepthBuffer reference(kWidth, kHeight);
        reference.useSimdPath(DPVS::SimdPath::Scalar);
        for (const Polygon& polygon : polygons)
            draw(reference, polygon);
        std::vector<bool> answers;
        for (const Rect& r : rects)
            answers.push_back(reference.testRect(r.x0, r.y0, r.x1, r.y1, r.depth));
        // These guards keep the check meaningful. The screen must be at least a quarter covered,
        // and each answer must occur more than 10 times, so a path that always answered the same
        // way would fail.
        ASSERT_GT(writtenPixels(reference), kWidth * kHeight / 4) << "the scene covers the screen";
        ASSERT_GT(std::count(answers.begin(), answers.end(), false), 10) << "some rects hidden";
        ASSERT_GT(std::count(answers.begin(), answers.end(), true), 10) << "some rects seen";

        for (DPVS::SimdPath path : paths)
        {
            SCOPED_TRACE(pathName(path));
            DPVS::DepthBuffer buffer(kWidth, kHeight);
            buffer.useSimdPath(path);
            for (const Polygon& polygon : polygons)
                draw(buffer, polygon);
            expectSameBits(reference, buffer);
            // Every path must answer each rect exactly as the scalar reference did, as well as
            // matching its pixels bit for bit.
            for (std::size_t i = 0; i < rects.size(); ++i)
                ASSERT_EQ(buffer.testRect(rects[i].x0, rects[i].y0, rects[i].x1, rects[i].y1,
                                          rects[i].depth),
                          answers[i])
                    << "rect " << i;
        }
    }
}

} // namespace
} // namespace qelt::testing
