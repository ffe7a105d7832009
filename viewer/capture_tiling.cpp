// How a large picture is cut into tiles the renderer can draw.
#include "viewer/capture_tiling.h"

namespace qelt
{

namespace
{

int ceilDivide(int a, int b)
{
    return a / b + (a % b != 0 ? 1 : 0);
}

} // namespace

int balancedTileSize(int target, int maximum)
{
    if (target < 1 || maximum < 1)
        return 0;
    return ceilDivide(target, ceilDivide(target, maximum));
}

cCaptureTiling planCaptureTiles(int width, int height, int tileWidth, int tileHeight)
{
    cCaptureTiling tiling;
    if (tileWidth < 1 || tileHeight < 1 || width < 0 || height < 0)
        return tiling;
    tiling.width = width == 0 ? tileWidth : width;
    tiling.height = height == 0 ? tileHeight : height;
    tiling.tileWidth = tileWidth;
    tiling.tileHeight = tileHeight;
    tiling.tilesAcross = ceilDivide(tiling.width, tileWidth);
    tiling.tilesDown = ceilDivide(tiling.height, tileHeight);
    tiling.cropLeft = tiling.overhangX() / 2;
    tiling.cropTop = tiling.overhangY() / 2;
    return tiling;
}

// A picture pixel column x lies in tile i at x + cropLeft - i * tileWidth. Going from the
// picture's device x (-1..1) to the tile's: x' = sx * x + sx - 2i + 2 cropLeft / tileWidth - 1;
// with w = -z the term added to x' is -m(2,0), hence the sign. Rows count down from the top, so
// y' = sy * y + 1 - sy + 2j - 2 cropTop / tileHeight. A shift the projection had already (an
// off-centre lens) scales with the picture.
cMatrix4f tileProjection(const cMatrix4f& projection, const cCaptureTiling& tiling, int i, int j)
{
    const double sx = tiling.scaleX();
    const double sy = tiling.scaleY();
    cMatrix4f result = projection;
    result(0, 0) = static_cast<float>(projection(0, 0) * sx);
    result(1, 1) = static_cast<float>(projection(1, 1) * sy);
    result(2, 0) = static_cast<float>(projection(2, 0) * sx + 1 + 2.0 * i - sx -
                                      2.0 * tiling.cropLeft / tiling.tileWidth);
    result(2, 1) = static_cast<float>(
        projection(2, 1) * sy - (1 - sy + 2.0 * j - 2.0 * tiling.cropTop / tiling.tileHeight));
    return result;
}

} // namespace qelt
