// How a large picture is cut into tiles the renderer can draw: the tile counts, the overhang of
// the last tiles and where the picture starts in the first, and the projection of each tile.
#pragma once

#include "core/matrix.h"

namespace qelt
{

// A picture of width x height pixels drawn as tilesAcross x tilesDown tiles of tileWidth x
// tileHeight. The tiles together may be larger than the picture (the overhang); the picture then
// starts cropLeft pixels into the left tiles and cropTop rows into the top ones, centred.
struct cCaptureTiling
{
    int width = 0;
    int height = 0;
    int tileWidth = 0;
    int tileHeight = 0;
    int tilesAcross = 0;
    int tilesDown = 0;
    int cropLeft = 0;
    int cropTop = 0;

    bool valid() const { return tilesAcross > 0 && tilesDown > 0; }
    int overhangX() const { return tilesAcross * tileWidth - width; }
    int overhangY() const { return tilesDown * tileHeight - height; }
    // How much larger the picture is than one tile: the projection's scale.
    double scaleX() const { return double(width) / tileWidth; }
    double scaleY() const { return double(height) / tileHeight; }
};

// The tile size to ask an off-screen buffer for: at most maximum, and the same number of tiles
// as maximum gives, evened out so that the overhang is below one pixel per tile (8000 with 2048
// asks for 2000; a prime size still takes ceil(target / maximum) tiles). 0 when either is below 1.
int balancedTileSize(int target, int maximum);

// The tiling of a width x height picture with tiles of the size the renderer granted. A width or
// height of 0 is one tile's. Invalid (no tiles) when a tile side is below 1 or a side is negative.
cCaptureTiling planCaptureTiles(int width, int height, int tileWidth, int tileHeight);

// The projection that draws tile (i, j) (j = 0 is the top row) of the picture that projection
// shows whole, for projections that map view z to w = -z (the camera's): the x and y scales grow
// by the picture's size in tiles and the centre moves to the tile's place.
cMatrix4f tileProjection(const cMatrix4f& projection, const cCaptureTiling& tiling, int i, int j);

} // namespace qelt
