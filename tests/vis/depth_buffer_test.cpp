// The software depth buffer against a ray-cast reference on random triangles: a pixel is written
// only when the triangle covers it whole, never nearer than the triangle is there, and a pixel the
// triangle covers with room to spare is written. Triangles cross the near plane and the screen's
// edges.
#include "vis_fixture.h"

#include "vis/depth_buffer.h"

#include <random>

namespace qelt::testing
{
namespace
{

struct Triangle
{
    DPVS::Vector3 corners[3];
};

// Where the ray through the screen point (x, y) meets the triangle, as the depth the buffer keeps
// (-1 / view distance); nothing when it misses or meets it before the near plane.
std::optional<double> depthOnTriangle(const Triangle& t, double x, double y, int width, int height)
{
    const double c = std::cos(kFov / 2) / std::sin(kFov / 2);
    const double nx = x / width * 2 - 1, ny = y / height * 2 - 1;
    const double d[3] = {nx * kAspect / c, ny / c, -1};
    const double p0[3] = {t.corners[0].x, t.corners[0].y, t.corners[0].z};
    const double e1[3] = {t.corners[1].x - p0[0], t.corners[1].y - p0[1], t.corners[1].z - p0[2]};
    const double e2[3] = {t.corners[2].x - p0[0], t.corners[2].y - p0[1], t.corners[2].z - p0[2]};
    const double p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2],
                         d[0] * e2[1] - d[1] * e2[0]};
    const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    if (std::fabs(det) < 1e-12)
        return std::nullopt;
    const double s[3] = {-p0[0], -p0[1], -p0[2]};
    const double u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) / det;
    const double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2],
                         s[0] * e1[1] - s[1] * e1[0]};
    const double v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) / det;
    const double distance = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
    if (u < 0 || v < 0 || u + v > 1 || distance < kNear)
        return std::nullopt;
    return -1 / distance;
}

TEST(DepthBuffer, RandomTrianglesAgainstARayCastReference)
{
    constexpr int kWidth = 64, kHeight = 48;
    std::mt19937 random(35);
    std::uniform_real_distribution<float> depth(-40, 3);
    std::uniform_real_distribution<float> side(-1.5f, 1.5f);
    const DPVS::Matrix4x4 projection = perspective();
    int written = 0, crossingNear = 0;
    for (int n = 0; n < 150; ++n)
    {
        SCOPED_TRACE(n);
        Triangle t;
        for (DPVS::Vector3& corner : t.corners)
        {
            const float z = depth(random);
            const float spread = std::max(std::fabs(z), 1.0f);
            corner = {side(random) * spread, side(random) * spread, z};
        }
        bool behind = false, ahead = false;
        for (const DPVS::Vector3& corner : t.corners)
            (corner.z > -kNear ? behind : ahead) = true;
        crossingNear += behind && ahead ? 1 : 0;

        DPVS::DepthBuffer buffer(kWidth, kHeight);
        DPVS::Vector4 clip[3];
        for (int i = 0; i < 3; ++i)
            clip[i] = DPVS::transformPoint(t.corners[i], projection);
        buffer.drawPolygon(clip, 3);

        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
            {
                const float stored = buffer.depthAt(x, y);
                if (std::isfinite(stored))
                {
                    ++written;
                    // Covered whole (corners a hair inside), and nowhere nearer than stored.
                    for (double sy : {0.001, 0.5, 0.999})
                        for (double sx : {0.001, 0.5, 0.999})
                        {
                            const std::optional<double> truth =
                                depthOnTriangle(t, x + sx, y + sy, kWidth, kHeight);
                            ASSERT_TRUE(truth) << "pixel " << x << "," << y << " not covered at "
                                               << sx << "," << sy;
                            ASSERT_GE(stored, *truth - 1e-6 * std::fabs(*truth))
                                << "pixel " << x << "," << y << " nearer than the triangle";
                        }
                    continue;
                }
                bool coveredWithRoom = true;
                for (double sy : {-0.01, 1.01})
                    for (double sx : {-0.01, 1.01})
                        coveredWithRoom =
                            coveredWithRoom &&
                            depthOnTriangle(t, x + sx, y + sy, kWidth, kHeight).has_value();
                ASSERT_FALSE(coveredWithRoom) << "pixel " << x << "," << y << " left out";
            }
        // The tile maxima are the farthest of their pixels.
        for (int ty = 0; ty < kHeight / DPVS::DepthBuffer::kTileHeight; ++ty)
            for (int tx = 0; tx < kWidth / DPVS::DepthBuffer::kTileWidth; ++tx)
            {
                float most = -INFINITY;
                for (int y = 0; y < DPVS::DepthBuffer::kTileHeight; ++y)
                    for (int x = 0; x < DPVS::DepthBuffer::kTileWidth; ++x)
                        most =
                            std::max(most, buffer.depthAt(tx * DPVS::DepthBuffer::kTileWidth + x,
                                                          ty * DPVS::DepthBuffer::kTileHeight + y));
                ASSERT_EQ(buffer.tileMaximum(tx, ty), most) << "tile " << tx << "," << ty;
            }
    }
    EXPECT_GT(crossingNear, 20) << "many triangles cross the near plane";
    EXPECT_GT(written, 5000) << "the triangles cover much of the screen";
}

// A flat quad of two triangles is drawn as one polygon: the pixels on its diagonal are covered.
TEST(DepthBuffer, AQuadCoversItsDiagonal)
{
    DPVS::DepthBuffer buffer(32, 32);
    const DPVS::Matrix4x4 projection = perspective();
    const DPVS::Vector3 corners[4] = {{-5, -5, -5}, {5, -5, -5}, {5, 5, -5}, {-5, 5, -5}};
    DPVS::Vector4 clip[4];
    for (int i = 0; i < 4; ++i)
        clip[i] = DPVS::transformPoint(corners[i], projection);
    buffer.drawPolygon(clip, 4);
    for (int i = 0; i < 32; ++i)
    {
        EXPECT_GE(buffer.depthAt(i, i), -1.0f / 5) << i;
        EXPECT_NEAR(buffer.depthAt(i, i), -1.0f / 5, 1e-6f) << i;
    }
}

struct RectCase
{
    const char* name;
    float x0, y0, x1, y1, depth;
    bool visible;
};

// An occluder at depth -1/5 over the left half of a 32 x 16 buffer, to x 16.8.
TEST(DepthBuffer, RectangleTests)
{
    DPVS::DepthBuffer buffer(32, 16);
    const DPVS::Matrix4x4 projection = perspective();
    // At view depth 5 from beyond the left edge to screen x 16.8 (nx 0.05), top to bottom.
    const float c = std::cos(kFov / 2) / std::sin(kFov / 2);
    const float xl = -2 * 5 * kAspect / c, xr = 0.05f * 5 * kAspect / c, yl = -2 * 5 / c;
    const DPVS::Vector3 corners[4] = {{xl, yl, -5}, {xr, yl, -5}, {xr, -yl, -5}, {xl, -yl, -5}};
    DPVS::Vector4 clip[4];
    for (int i = 0; i < 4; ++i)
        clip[i] = DPVS::transformPoint(corners[i], projection);
    buffer.drawPolygon(clip, 4);
    const RectCase cases[] = {
        {"behind the occluder", 2, 2, 10, 10, -1.0f / 20, false},
        {"in front of the occluder", 2, 2, 10, 10, -1.0f / 4, true},
        {"at the occluder's own depth", 2, 2, 10, 10, -1.0f / 5, true},
        {"reaching past its edge", 10, 2, 16.5f, 10, -1.0f / 20, true},
        {"up to its edge", 10, 2, 15.9f, 10, -1.0f / 20, false},
        {"wholly off the screen", 40, 2, 50, 10, -1.0f / 2, false},
        {"partly off the screen, behind", -10, -10, 3, 3, -1.0f / 20, false},
        {"partly off the screen, beside", 30, 2, 40, 10, -1.0f / 20, true},
        {"not a number", 2, 2, NAN, 10, -1.0f / 20, true},
    };
    for (const RectCase& c : cases)
        EXPECT_EQ(buffer.testRect(c.x0, c.y0, c.x1, c.y1, c.depth), c.visible) << c.name;
}

} // namespace
} // namespace qelt::testing
