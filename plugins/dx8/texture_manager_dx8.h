// The Vulkan renderer's textures: entries with their sampled images (2D, cube and volume),
// loaded from picture files through the engine's image loaders (DXT files as BC images where the
// device samples them), made from pixels, and updated by their handles. Pictures without alpha
// are shown through an alpha of one.
//
// Used by the thread that drives the renderer; an image whose entry dies while recorded commands
// read it is destroyed after those commands have run.
#pragma once

#include "plugins/dx8/vk_resources.h"
#include "render/renderer_handle.h"
#include "render/texture_manager.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qelt
{
class cLoadImage;
}

namespace qelt::dx8
{

class CD3DApplication;

class cTextureEntryDX8 final : public cTextureEntry
{
  public:
    enum : uint32_t
    {
        FlagVolume = 8,
    };

    explicit cTextureEntryDX8(CD3DApplication* renderer) : owner(renderer) {}
    // Gives the image back through the renderer.
    ~cTextureEntryDX8() override;

    CD3DApplication* owner; // not owned
    cImageVK image;         // none while the entry has no picture
    bool hasAlpha = false;
    bool alphaOne = false; // the image's view reads alpha as one
    int levels = 0;
    int lastVideoFrame = -1; // the video frame the image holds; -1 for none yet
};

class cTextureHandleDX8 final : public cTextureHandle
{
  public:
    cTextureHandleDX8(CD3DApplication* renderer, int entry);
    // Gives its count back to the entry.
    ~cTextureHandleDX8() override;
    bool updateVolumePixels(const void* pixels, bool hasAlpha, const cTextureBox& box, int rowPitch,
                            int slicePitch) override;
    bool updatePixels(const void* pixels, bool hasAlpha, int width, int height, int pitch,
                      int cubeFace) override;
    bool updateRectPixels(const void* pixels, bool hasAlpha, const cTextureRect& rect,
                          int pitch) override;
    void info(cTextureInfo& out) override;

  private:
    CD3DApplication* owner_; // not owned
};

class cTextureManagerDX8 final : public cTextureManager
{
  public:
    explicit cTextureManagerDX8(CD3DApplication* renderer);

    cTextureHandle* createFromMemoryFile(const char* name, cFile* file) override;
    cTextureHandle* createFromPixels(const char* name, const void* pixels, int width, int height,
                                     int pitch, bool hasAlpha) override;
    cTextureHandle* loadTexture(const char* name, bool compress, bool alphaFromSource) override;
    cTextureHandle* createVolume(const char* name, int width, int height, int depth, bool hasAlpha,
                                 bool compress) override;
    cTextureHandle* createEmpty(const char* name, int width, int height, bool hasAlpha, bool cube,
                                bool compress) override;
    cTextureHandle* createPadded(const char* name, const void* pixels, int width, int height,
                                 int format, float& scaleU, float& scaleV) override;

    // The entry of a handle of this manager; null for none.
    cTextureEntryDX8* entryOf(const cTextureHandle* handle);

    // Uploads blue-green-red(-alpha) pixels, pitch bytes a row, as the entry's picture with its
    // mipmap levels: scaled to the power-of-two size within the device's limit, reduced by the
    // renderer's reduction when reduce is set.
    bool uploadPicture(cTextureEntryDX8& entry, const uint8_t* pixels, int width, int height,
                       int pitch, bool hasAlpha, bool reduce);
    // Uploads a face picture (0 .. 5 as the "_UP" .. "_FR" files) into a cube entry: square
    // from its top-left corner, the side a power of two, turned into the cube's orientation,
    // with its mipmap levels. Face 0 (or an entry not yet a cube) sets the cube up afresh, its
    // other faces black; later faces are scaled to its side.
    bool uploadCubeFace(cTextureEntryDX8& entry, int face, const uint8_t* pixels, int width,
                        int height, int pitch, bool hasAlpha);
    // Uploads width x height x depth pixels (rows rowPitch apart, slices slicePitch apart) as a
    // volume of one level; every side must be a power of two.
    bool uploadVolume(cTextureEntryDX8& entry, const uint8_t* pixels, int width, int height,
                      int depth, int rowPitch, int slicePitch, bool hasAlpha);
    // Level 0 of an uncompressed entry as blue-green-red-alpha texels read back from the device:
    // one face of a cube (in the device's order +X, -X, +Y, -Y, +Z, -Z), every slice of a
    // volume. False when the entry has no such image.
    bool readTexels(cTextureEntryDX8& entry, int face, std::vector<uint8_t>& out);
    // Replaces a rectangle of a one-level picture (the control panel's, say) in place; pixels
    // start at the rectangle's corner, pitch bytes a row. A rectangle that covers the texture
    // replaces the picture whole.
    bool uploadRect(cTextureEntryDX8& entry, const uint8_t* pixels, bool hasAlpha,
                    const cTextureRect& rect, int pitch);
    // Shows the frame of a video texture for a time in milliseconds; false when the video has
    // none to show. The texture keeps the size of the first frame shown.
    bool updateVideo(cTextureEntryDX8& entry, int64_t timeMs);

    // The normalisation cube map the effects read as "tCNM" and "tCN2", made on first use and
    // kept with the manager; null when the device cannot make it.
    cTextureEntryDX8* normalisationCube();

  private:
    cTextureHandle* addEntry(cTextureEntryDX8* entry, const char* name);
    bool loadFile(cTextureEntryDX8& entry, const char* name);
    bool loadFound(cTextureEntryDX8& entry, const std::string& path);
    bool loadCube(cTextureEntryDX8& entry, const std::string& path);
    bool uploadDecoded(cTextureEntryDX8& entry, cLoadImage& image, bool reduce);
    // Levels of texels already in the device's layout into a new image of format.
    bool uploadLevels(cTextureEntryDX8& entry, VkFormat format, bool alphaOne, int width,
                      int height, const std::vector<std::vector<uint8_t>>& levels);
    // Texels for one face (layer) and level of an entry's image.
    struct cTexelBlock
    {
        int layer = 0;
        int level = 0;
        int width = 1, height = 1, depth = 1;
        const std::vector<uint8_t>* bytes = nullptr; // not owned
        int x = 0, y = 0;                            // where the block goes in its level
    };
    // Gives the entry an image of this shape, keeping the one it has when that has it already;
    // a new image starts with zeroed texels when cleared is set.
    bool shapeImage(cTextureEntryDX8& entry, VkImageViewType type, VkFormat format, bool alphaOne,
                    int width, int height, int depth, int levels, bool cleared);
    // Copies the blocks into the entry's image.
    bool copyBlocks(cTextureEntryDX8& entry, const std::vector<cTexelBlock>& blocks);

    CD3DApplication* owner_; // not owned
    std::unique_ptr<cTextureEntryDX8> normalisationCube_;
};

} // namespace qelt::dx8
