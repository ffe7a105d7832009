// The library's software depth buffer: a low-resolution picture of how far the nearest occluder
// is at each pixel, with the farthest value of each 8 x 4 tile kept beside it.
#pragma once

#include "vis/depth_kernels.h"
#include "vis/vis_math.h"

#include <vector>

namespace DPVS
{

// Depth is -1/w: 0 is infinitely far, larger is farther, and it varies linearly across a flat
// polygon on the screen. Pixel (x, y) covers [x, x + 1] x [y, y + 1] of the screen, whose
// coordinates run from 0 to width and height; clip x = -w is screen 0, clip y = -w screen 0.
//
// Conservative both ways: an occluder writes a pixel only when it covers the pixel whole, with
// the farthest depth it has there; a test says hidden only when every pixel the tested rectangle
// touches holds an occluder strictly nearer than the tested depth.
class DepthBuffer
{
  public:
    static constexpr int kTileWidth = 8;
    static constexpr int kTileHeight = 4;

    // Sizes are rounded up to whole tiles.
    DepthBuffer(int width, int height);

    void clear();
    // Draws a convex polygon of up to 8 corners given in clip space: cut at the near plane
    // (z >= -w) and at a band around the screen, then written where it covers pixels whole.
    void drawPolygon(const Vector4* corners, int count);
    // True when some pixel that the screen rectangle touches is not hidden at depth nearest.
    // A rectangle wholly off the screen is hidden.
    bool testRect(float x0, float y0, float x1, float y1, float nearest) const;

    // Screen x and y and depth of a clip-space point with w > 0.
    float screenX(const Vector4& p) const
    {
        return (p.x / p.w + 1) * 0.5f * static_cast<float>(width_);
    }
    float screenY(const Vector4& p) const
    {
        return (p.y / p.w + 1) * 0.5f * static_cast<float>(height_);
    }
    static float depthOf(const Vector4& p) { return -1 / p.w; }

    int width() const { return width_; }
    int height() const { return height_; }
    float depthAt(int x, int y) const { return depth_[static_cast<std::size_t>(y * width_ + x)]; }
    // Brought up to date first when a polygon wrote into the tile since.
    float tileMaximum(int tileX, int tileY) const;

    // The buffer starts on the fastest path the machine runs; all paths give the same bits.
    // Only a path the machine runs is taken (see simdPathAvailable), else the plain one.
    void useSimdPath(SimdPath path) { kernels_ = &depthKernels(path); }

  private:
    void drawScreenPolygon(const double* xs, const double* ys, const double* depths, int count);
    // Marks the tiles over the pixels as out of date.
    void touchTiles(int x0, int y0, int x1, int y1);

    int width_, height_, tilesAcross_, tilesDown_;
    const DepthKernels* kernels_ = &depthKernels(bestSimdPath());
    std::vector<float> depth_;
    // The farthest depth of each tile, recomputed when a test reads a tile marked stale: many
    // polygons write over the same tiles between two tests.
    mutable std::vector<float> tileMax_;
    mutable std::vector<uint8_t> tileStale_;
};

} // namespace DPVS
