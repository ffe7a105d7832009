// The large picture: the scene's current view drawn tile by tile (off-screen when the renderer
// can, else through the window's frame) and streamed band by band into one PNG file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qelt
{

class cProgress;
class cScene;
struct cCaptureTiling;

enum class eCaptureResult
{
    Saved,
    Cancelled,
    Failed,
};

// Draws the view of the scene's current camera as a width x height picture (0 takes the tile's
// size) into the PNG file at path, on the thread that renders (the caller holds the viewer lock).
// The picture goes to a temporary file beside path, renamed onto it when complete: a cancel or a
// failure leaves no file and an earlier file at path as it was. Whatever happens, the camera's
// projection, the renderer's target and the window's frame are as before. A progress receiver
// gets the tile count as its total, is advanced per tile and per band, and is asked before each
// tile whether to stop. interactive shows the failures in message boxes as well as in the log.
eCaptureResult captureImage(int width, int height, cScene& scene, const std::string& path,
                            cProgress* progress, bool interactive);

// Draws one tile (column i, row j from the top) into destination, rows top first, pitch bytes
// apart; false when it could not.
using cTileDrawer = std::function<bool(int i, int j, uint8_t* destination, int pitch)>;

// The picture part of captureImage: one band of tiles at a time (a row of tiles, never the whole
// picture) drawn by drawTile and streamed into the PNG, cropped to the picture; pixelBytes 4
// (blue, green, red, alpha, with the alpha made opaque) or 3 (blue, green, red). Written under a
// temporary name and renamed onto path when complete; a cancel or a failure leaves no file.
eCaptureResult writeTiledPicture(const std::string& path, const cCaptureTiling& tiling,
                                 int pixelBytes, const cTileDrawer& drawTile, cProgress* progress,
                                 bool interactive);

} // namespace qelt
