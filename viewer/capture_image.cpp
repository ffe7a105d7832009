// The large picture, drawn tile by tile and streamed band by band into one PNG file.
#include "viewer/capture_image.h"

#include "core/log_manager.h"
#include "core/progress.h"
#include "platform/message_box.h"
#include "render/image_writer.h"
#include "render/load_image.h"
#include "render/renderer.h"
#include "render/renderer_loader.h"
#include "scene/scene.h"
#include "scene/segment_camera.h"
#include "viewer/capture_file.h"
#include "viewer/capture_tiling.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

namespace qelt
{

namespace
{

// Tiles are asked no larger than this: bigger ones save little drawing and cost a band of
// memory (4 bytes x picture width x tile height) plus the renderer's own read-back copy.
constexpr int kLargestTile = 2048;
constexpr double kMegabyte = 1024.0 * 1024.0;

void failWithBox(bool interactive, const char* text)
{
    if (interactive)
        platform::messageBox("qelt Error", text, platform::MessageBoxButtons::Ok,
                             platform::MessageBoxIcon::Error);
}

// Puts back what the tiles changed, on every way out: the camera's projection, the renderer's
// target (leaving the off-screen buffer) and the window's frame, drawn once from the old view.
class cRendererRestore
{
  public:
    cRendererRestore(cRenderer& renderer, cScene& scene, cSegmentCamera& camera)
        : renderer_(renderer), scene_(scene), camera_(camera), projection_(camera.projection())
    {
    }
    ~cRendererRestore()
    {
        scene_.capturing = false;
        camera_.setProjection(projection_);
        if (offScreen)
            renderer_.endOffScreen();
        scene_.render(nullptr);
    }
    cRendererRestore(const cRendererRestore&) = delete;
    cRendererRestore& operator=(const cRendererRestore&) = delete;

    const cMatrix4f& projection() const { return projection_; }
    bool offScreen = false; // the off-screen buffer was begun and must be ended

  private:
    cRenderer& renderer_;
    cScene& scene_;
    cSegmentCamera& camera_;
    const cMatrix4f projection_;
};

// Begins the off-screen buffer with balanced tiles when the renderer offers one; else the size
// of the window's frame. Writes the tile size granted and its row pitch; false when there is none.
bool obtainTiles(cRenderer& renderer, cRendererRestore& restore, int width, int height,
                 int& tileWidth, int& tileHeight, int& pitch, cProgress* progress)
{
    int maxWidth = 0, maxHeight = 0;
    if (renderer.GetMaxOffScreenRendering(maxWidth, maxHeight))
    {
        debugf("MaxOffScreenRendering = %d x %d\n", maxWidth, maxHeight);
        tileWidth = balancedTileSize(width, std::min(maxWidth, kLargestTile));
        tileHeight = balancedTileSize(height, std::min(maxHeight, kLargestTile));
        if (tileWidth > 0 && tileHeight > 0 &&
            renderer.beginOffScreen(tileWidth, tileHeight, pitch, progress))
        {
            restore.offScreen = true;
            return tileWidth > 0 && tileHeight > 0 && pitch > 0;
        }
        renderer.endOffScreen();
    }
    renderer.frameSize(tileWidth, tileHeight, pitch);
    return tileWidth > 0 && tileHeight > 0 && pitch > 0;
}

} // namespace

eCaptureResult writeTiledPicture(const std::string& path, const cCaptureTiling& tiling,
                                 int pixelBytes, const cTileDrawer& drawTile, cProgress* progress,
                                 bool interactive)
{
    if (!tiling.valid() || (pixelBytes != 3 && pixelBytes != 4))
        return eCaptureResult::Failed;
    const bool alpha = pixelBytes == 4;
    const std::size_t bandPitch =
        std::size_t(tiling.tilesAcross) * std::size_t(tiling.tileWidth) * std::size_t(pixelBytes);
    const std::size_t bandBytes = bandPitch * std::size_t(tiling.tileHeight);
    if (bandPitch > std::size_t(INT32_MAX))
        return eCaptureResult::Failed;

    cTemporaryCaptureFile file(path);
    cPngWriter writer;
    if (!writer.open(file.path().c_str(), tiling.width, tiling.height, alpha, true))
    {
        failWithBox(interactive, "Cannot open image file");
        return eCaptureResult::Failed;
    }
    // Leaving early closes the file unfinished, and the temporary file goes.
    auto abandon = [&writer](eCaptureResult result)
    {
        writer.discard();
        return result;
    };
    std::unique_ptr<uint8_t[]> band(new (std::nothrow) uint8_t[bandBytes]);
    if (!band)
    {
        failWithBox(interactive, "Cannot allocate image memory");
        debugf("couldn't allocate %.1f MBytes of RAM\n", double(bandBytes) / kMegabyte);
        return abandon(eCaptureResult::Failed);
    }
    debugf("using %.1f MBytes of RAM for screenshot (%d*%d x %d*%d = %d x %d)\n",
           double(bandBytes) / kMegabyte, tiling.tilesAcross, tiling.tileWidth, tiling.tilesDown,
           tiling.tileHeight, tiling.tileWidth * tiling.tilesAcross,
           tiling.tileHeight * tiling.tilesDown);
    if (progress)
        progress->setTotal(float((tiling.tilesAcross + 2) * tiling.tilesDown + 1));

    for (int j = 0; j < tiling.tilesDown; ++j)
    {
        for (int i = 0; i < tiling.tilesAcross; ++i)
        {
            debugf(".");
            if (progress && progress->query())
                return abandon(eCaptureResult::Cancelled);
            if (progress)
                progress->advance(1);
            uint8_t* tile =
                band.get() + std::size_t(i) * std::size_t(tiling.tileWidth) * pixelBytes;
            if (!drawTile(i, j, tile, static_cast<int>(bandPitch)))
            {
                debugf("Error with renderer\n");
                return abandon(eCaptureResult::Failed);
            }
        }
        // The band's rows that lie in the picture, each from the picture's left edge on.
        const int firstRow = std::max(0, tiling.cropTop - j * tiling.tileHeight);
        const int endRow =
            std::min(tiling.tileHeight, tiling.height + tiling.cropTop - j * tiling.tileHeight);
        debugf(" compressing %d x %d pixels\n", tiling.width, endRow - firstRow);
        for (int y = firstRow; y < endRow; ++y)
        {
            uint8_t* row =
                band.get() + std::size_t(y) * bandPitch + std::size_t(tiling.cropLeft) * pixelBytes;
            if (alpha)
                for (int x = 0; x < tiling.width; ++x)
                    row[std::size_t(x) * 4 + 3] = 255;
            if (!writer.writeRows(row, 1))
            {
                debugf("cannot write %s\n", file.path().c_str());
                failWithBox(interactive, "Cannot write image file");
                return abandon(eCaptureResult::Failed);
            }
        }
        if (progress)
            progress->advance(1);
    }
    if (!writer.close() || !file.place())
    {
        failWithBox(interactive, "Cannot write image file");
        return eCaptureResult::Failed;
    }
    debugf("screenshot saved to PNG file\n");
    return eCaptureResult::Saved;
}

eCaptureResult captureImage(int width, int height, cScene& scene, const std::string& path,
                            cProgress* progress, bool interactive)
{
    cRenderer* renderer = currentRenderer();
    cSegmentCamera* camera = scene.currentCamera();
    if (renderer == nullptr || camera == nullptr || width < 0 || height < 0)
    {
        debugf("Error with renderer\n");
        return eCaptureResult::Failed;
    }
    if (width > kImageMaxSide || height > kImageMaxSide)
    {
        debugf("a picture of %d x %d is larger than %d on a side\n", width, height, kImageMaxSide);
        failWithBox(interactive, "Cannot open image file");
        return eCaptureResult::Failed;
    }
    cRendererRestore restore(*renderer, scene, *camera);
    int tileWidth = 0, tileHeight = 0, pitch = 0;
    if (!obtainTiles(*renderer, restore, width, height, tileWidth, tileHeight, pitch, progress))
    {
        debugf("Error with renderer\n");
        return eCaptureResult::Failed;
    }
    // The tiles are cut from the size granted, which may be smaller than the size asked.
    const cCaptureTiling tiling = planCaptureTiles(width, height, tileWidth, tileHeight);
    if (!restore.offScreen)
        debugf("Delta Width = %d\nDelta Height = %d\n", tiling.overhangX(), tiling.overhangY());
    auto drawTile = [&](int i, int j, uint8_t* destination, int destinationPitch)
    {
        camera->setProjection(tileProjection(restore.projection(), tiling, i, j));
        scene.capturing = true;
        scene.render(nullptr);
        scene.capturing = false;
        return restore.offScreen ? renderer->readOffScreen(destination, destinationPitch, false)
                                 : renderer->readPixels(destination, destinationPitch, false);
    };
    return writeTiledPicture(path, tiling, pitch / tileWidth >= 4 ? 4 : 3, drawTile, progress,
                             interactive);
}

} // namespace qelt
