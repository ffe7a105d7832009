// The software depth buffer: clipping in clip space, whole-pixel coverage of convex polygons with
// the farthest depth inside each pixel, and the rectangle test through the tile maxima.
#include "vis/depth_buffer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace DPVS
{
namespace
{

constexpr float kEmpty = std::numeric_limits<float>::infinity();
// Clipped corners stay within this many half-screens of the centre, so the screen sums stay exact
// enough whatever the camera sees.
constexpr float kGuardBand = 2;
constexpr int kMaxCorners = 16;

// An occluder hides a depth only when it is nearer by more than this share of its own depth: the
// transforms of the two sides round differently.
bool hides(float occluder, float depth)
{
    return depth > occluder + 1e-5f * std::fabs(occluder);
}

// The distance of p inside clip plane k (near, then the four sides of the guard band).
float inside(const Vector4& p, int plane)
{
    switch (plane)
    {
    case 0:
        return p.z + p.w;
    case 1:
        return kGuardBand * p.w - p.x;
    case 2:
        return kGuardBand * p.w + p.x;
    case 3:
        return kGuardBand * p.w - p.y;
    default:
        return kGuardBand * p.w + p.y;
    }
}

// Cuts the polygon at one plane; the corners left, at most kMaxCorners.
int clipAt(const Vector4* in, int count, Vector4* out, int plane)
{
    int written = 0;
    for (int i = 0; i < count; ++i)
    {
        const Vector4& a = in[i];
        const Vector4& b = in[(i + 1) % count];
        const float da = inside(a, plane), db = inside(b, plane);
        if (da >= 0 && written < kMaxCorners)
            out[written++] = a;
        if ((da >= 0) != (db >= 0) && written < kMaxCorners)
        {
            const float t = da / (da - db);
            out[written++] = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                              a.w + (b.w - a.w) * t};
        }
    }
    return written;
}

} // namespace

DepthBuffer::DepthBuffer(int width, int height)
    : width_((std::max(width, 1) + kTileWidth - 1) / kTileWidth * kTileWidth),
      height_((std::max(height, 1) + kTileHeight - 1) / kTileHeight * kTileHeight),
      tilesAcross_(width_ / kTileWidth), tilesDown_(height_ / kTileHeight),
      depth_(static_cast<std::size_t>(width_ * height_), kEmpty),
      tileMax_(static_cast<std::size_t>(tilesAcross_ * tilesDown_), kEmpty),
      tileStale_(tileMax_.size(), 0)
{
}

void DepthBuffer::clear()
{
    std::fill(depth_.begin(), depth_.end(), kEmpty);
    std::fill(tileMax_.begin(), tileMax_.end(), kEmpty);
    std::fill(tileStale_.begin(), tileStale_.end(), 0);
}

void DepthBuffer::drawPolygon(const Vector4* corners, int count)
{
    if (count < 3 || count > 8)
        return;
    Vector4 a[kMaxCorners], b[kMaxCorners];
    std::copy(corners, corners + count, a);
    for (const Vector4* p = corners; p != corners + count; ++p)
        if (!std::isfinite(p->x) || !std::isfinite(p->y) || !std::isfinite(p->z) ||
            !std::isfinite(p->w))
            return;
    Vector4* in = a;
    Vector4* out = b;
    for (int plane = 0; plane < 5 && count >= 3; ++plane)
    {
        count = clipAt(in, count, out, plane);
        std::swap(in, out);
    }
    if (count < 3)
        return;
    double xs[kMaxCorners], ys[kMaxCorners], depths[kMaxCorners];
    for (int i = 0; i < count; ++i)
    {
        // Behind the near plane only by rounding, or a projection without a positive near
        // distance: dropping the occluder hides nothing.
        if (!(in[i].w > 0))
            return;
        xs[i] = (static_cast<double>(in[i].x) / in[i].w + 1) * 0.5 * width_;
        ys[i] = (static_cast<double>(in[i].y) / in[i].w + 1) * 0.5 * height_;
        depths[i] = -1.0 / in[i].w;
    }
    drawScreenPolygon(xs, ys, depths, count);
}

// Every pixel whose four corners lie inside all edges is covered whole. Depth is linear in the
// screen over a flat polygon, so its farthest value inside a pixel is at one corner; over a polygon
// that is flat only nearly (a quad of two triangles), the farthest of its fan triangles' planes
// is taken, never beyond the farthest corner of the polygon.
void DepthBuffer::drawScreenPolygon(const double* xs, const double* ys, const double* depths,
                                    int count)
{
    double area = 0;
    for (int i = 0; i < count; ++i)
    {
        const int j = (i + 1) % count;
        area += xs[i] * ys[j] - xs[j] * ys[i];
    }
    if (!(std::fabs(area) > 1e-9))
        return;
    const double sign = area > 0 ? 1 : -1;

    struct Edge
    {
        double a, b, c;
        int dx, dy; // the pixel corner where the edge function is least
    };
    struct Plane
    {
        double a, b, c;
        int dx, dy; // the pixel corner where the depth is greatest
    };
    Edge edges[kMaxCorners];
    Plane planes[kMaxCorners];
    double steps[kMaxCorners];
    int planeCount = 0;
    double minX = xs[0], maxX = xs[0], minY = ys[0], maxY = ys[0], farthest = depths[0];
    for (int i = 0; i < count; ++i)
    {
        const int j = (i + 1) % count;
        Edge& e = edges[i];
        e.a = -sign * (ys[j] - ys[i]);
        e.b = sign * (xs[j] - xs[i]);
        e.c = -(e.a * xs[i] + e.b * ys[i]);
        e.dx = e.a < 0 ? 1 : 0;
        e.dy = e.b < 0 ? 1 : 0;
        minX = std::min(minX, xs[i]);
        maxX = std::max(maxX, xs[i]);
        minY = std::min(minY, ys[i]);
        maxY = std::max(maxY, ys[i]);
        farthest = std::max(farthest, depths[i]);
    }
    for (int t = 1; t + 1 < count; ++t)
    {
        const double x1 = xs[t] - xs[0], y1 = ys[t] - ys[0], d1 = depths[t] - depths[0];
        const double x2 = xs[t + 1] - xs[0], y2 = ys[t + 1] - ys[0], d2 = depths[t + 1] - depths[0];
        const double den = x1 * y2 - x2 * y1;
        if (!(std::fabs(den) > 1e-6))
            continue;
        Plane& p = planes[planeCount++];
        p.a = (d1 * y2 - d2 * y1) / den;
        p.b = (x1 * d2 - x2 * d1) / den;
        p.c = depths[0] - p.a * xs[0] - p.b * ys[0];
        p.dx = p.a > 0 ? 1 : 0;
        p.dy = p.b > 0 ? 1 : 0;
        steps[planeCount - 1] = p.a;
    }

    const int x0 = std::max(0, static_cast<int>(std::floor(minX)));
    const int x1 = std::min(width_ - 1, static_cast<int>(std::ceil(maxX)) - 1);
    const int y0 = std::max(0, static_cast<int>(std::floor(minY)));
    const int y1 = std::min(height_ - 1, static_cast<int>(std::ceil(maxY)) - 1);
    if (x0 > x1 || y0 > y1)
        return;
    const auto coveredAt = [&](int x, int y)
    {
        for (int i = 0; i < count; ++i)
        {
            const Edge& e = edges[i];
            if (!(e.a * (x + e.dx) + e.b * (y + e.dy) + e.c >= 0))
                return false;
        }
        return true;
    };
    int writtenX0 = x1 + 1, writtenX1 = x0 - 1, writtenY0 = y1 + 1, writtenY1 = y0 - 1;
    for (int y = y0; y <= y1; ++y)
    {
        // Each edge bounds the covered pixels of the row on one side: the span between the
        // bounds, its ends checked by the test itself so that rounding never widens it.
        double low = x0, high = x1;
        for (int i = 0; i < count && low <= high; ++i)
        {
            const Edge& e = edges[i];
            const double rest = e.b * (y + e.dy) + e.c + e.a * e.dx;
            if (e.a > 0)
                low = std::max(low, std::ceil(-rest / e.a));
            else if (e.a < 0)
                high = std::min(high, std::floor(-rest / e.a));
            else if (rest < 0)
                high = low - 1;
        }
        if (low > high)
            continue;
        int first = static_cast<int>(low), last = static_cast<int>(high);
        while (first <= last && !coveredAt(first, y))
            ++first;
        while (last >= first && !coveredAt(last, y))
            --last;
        if (first > last)
            continue;
        writtenX0 = std::min(writtenX0, first);
        writtenX1 = std::max(writtenX1, last);
        writtenY0 = std::min(writtenY0, y);
        writtenY1 = y;
        // Each plane's value at the farthest corner of the span's first pixel; the kernel steps
        // it along the row.
        double bases[kMaxCorners];
        for (int i = 0; i < planeCount; ++i)
        {
            const Plane& p = planes[i];
            bases[i] = p.a * (first + p.dx) + p.b * (y + p.dy) + p.c;
        }
        kernels_->fillSpan(&depth_[static_cast<std::size_t>(y * width_)], first, last, bases, steps,
                           planeCount, farthest);
    }
    if (writtenX0 <= writtenX1)
        touchTiles(writtenX0, writtenY0, writtenX1, writtenY1);
}

void DepthBuffer::touchTiles(int x0, int y0, int x1, int y1)
{
    for (int ty = y0 / kTileHeight; ty <= y1 / kTileHeight; ++ty)
        for (int tx = x0 / kTileWidth; tx <= x1 / kTileWidth; ++tx)
            tileStale_[static_cast<std::size_t>(ty * tilesAcross_ + tx)] = 1;
}

float DepthBuffer::tileMaximum(int tileX, int tileY) const
{
    const std::size_t tile = static_cast<std::size_t>(tileY * tilesAcross_ + tileX);
    if (tileStale_[tile] != 0)
    {
        tileMax_[tile] = kernels_->tileMaximum(
            &depth_[static_cast<std::size_t>(tileY * kTileHeight * width_ + tileX * kTileWidth)],
            width_);
        tileStale_[tile] = 0;
    }
    return tileMax_[tile];
}

bool DepthBuffer::testRect(float x0, float y0, float x1, float y1, float nearest) const
{
    if (!(x0 <= x1 && y0 <= y1) || std::isnan(nearest))
        return true;
    if (x1 < 0 || y1 < 0 || x0 >= static_cast<float>(width_) || y0 >= static_cast<float>(height_))
        return false;
    const int px0 = std::max(0, static_cast<int>(std::floor(x0)));
    const int px1 = std::min(width_ - 1, static_cast<int>(std::floor(x1)));
    const int py0 = std::max(0, static_cast<int>(std::floor(y0)));
    const int py1 = std::min(height_ - 1, static_cast<int>(std::floor(y1)));
    for (int ty = py0 / kTileHeight; ty <= py1 / kTileHeight; ++ty)
        for (int tx = px0 / kTileWidth; tx <= px1 / kTileWidth; ++tx)
        {
            if (hides(tileMaximum(tx, ty), nearest))
                continue;
            const int ax = std::max(px0, tx * kTileWidth);
            const int bx = std::min(px1, (tx + 1) * kTileWidth - 1);
            const int ay = std::max(py0, ty * kTileHeight);
            const int by = std::min(py1, (ty + 1) * kTileHeight - 1);
            for (int y = ay; y <= by; ++y)
                for (int x = ax; x <= bx; ++x)
                    if (!hides(depthAt(x, y), nearest))
                        return true;
        }
    return false;
}

} // namespace DPVS
