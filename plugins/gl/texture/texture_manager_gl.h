// The OpenGL renderer's textures: entries with their GL texture objects (2D, cube, volume,
// padded, video and palettised), the size rules, the placeholder and the uploads.
//
// Used by the thread that holds the renderer lock; GL names of entries that die elsewhere are
// deleted by the next holder.
#pragma once

#include "render/renderer_handle.h"
#include "render/texture_manager.h"

#include <epoxy/gl.h>

#include <cstdint>
#include <vector>

namespace qelt::gl
{

class cGlDevice;

class cTextureEntryGL final : public cTextureEntry
{
  public:
    enum : uint32_t
    {
        FlagVolume = 8,
    };

    explicit cTextureEntryGL(cGlDevice& device) : gl(&device) {}
    // Writes its debug line and gives its texture back.
    ~cTextureEntryGL() override;

    cGlDevice* gl; // not owned
    GLuint texture = 0;
    GLenum target = GL_TEXTURE_2D;
    int pictureWidth = 0, pictureHeight = 0, pictureDepth = 0;
    int textureWidth = 0, textureHeight = 0, textureDepth = 0;
    int bytesPerTexel = 4;
    GLint internalFormat = GL_RGBA8;
    GLenum sourceFormat = GL_BGRA;
    bool hasAlpha = false;
    bool compress = false;
    bool palettised = false;
    bool lowerLevels = false;   // levels below the top were made from it and follow its updates
    std::size_t memory = 0;     // texture width x height (x depth) x bytes per texel
    std::vector<uint8_t> copy;  // the uploaded top level, rows packed
    // Palettised entries keep their indices and show them through the last palette applied.
    std::vector<uint8_t> indices;
    uint64_t appliedVersion = 0;
    int lastVideoFrame = -1;
    uint8_t cubeFaces = 0; // bit n: cube face n uploaded
};

class cTextureHandleGL final : public cTextureHandle
{
  public:
    cTextureHandleGL(cGlDevice& device, int entry);
    // Gives its count back to the entry.
    ~cTextureHandleGL() override;
    bool updateVolumePixels(const void* pixels, bool hasAlpha, const cTextureBox& box,
                            int rowPitch, int slicePitch) override;
    bool updatePixels(const void* pixels, bool hasAlpha, int width, int height, int pitch,
                      int cubeFace) override;
    bool updateRectPixels(const void* pixels, bool hasAlpha, const cTextureRect& rect,
                          int pitch) override;
    void info(cTextureInfo& out) override;

  private:
    cGlDevice& gl_;
};

class cTextureManagerGL final : public cTextureManager
{
  public:
    explicit cTextureManagerGL(cGlDevice& device);
    cGlDevice& device() { return gl_; }

    // createFromMemoryFile and loadTexture read files: they are defined with the texture files
    // (texture_files_gl.cpp).
    cTextureHandle* createFromMemoryFile(const char* name, cFile* file) override;
    cTextureHandle* createFromPixels(const char* name, const void* pixels, int width, int height,
                                     int pitch, bool hasAlpha) override;
    cTextureHandle* loadTexture(const char* name, bool compress, bool alphaFromSource) override;
    cTextureHandle* createVolume(const char* name, int width, int height, int depth,
                                 bool hasAlpha, bool compress) override;
    cTextureHandle* createEmpty(const char* name, int width, int height, bool hasAlpha, bool cube,
                                bool compress) override;
    cTextureHandle* createPadded(const char* name, const void* pixels, int width, int height,
                                 int format, float& scaleU, float& scaleV) override;

    // ---- for the renderer and its effects -------------------------------------------------
    // The entry of a handle of this manager; null for none.
    cTextureEntryGL* entryOf(const cTextureHandle* handle);
    cTextureEntryGL* entryAt(int index);
    // The placeholder's GL texture (8 x 8 white), made with the device.
    void createPlaceholder();
    GLuint placeholder() const { return placeholder_; }
    // Binds the handle's texture on a unit for a draw; a video texture shows its frame of the
    // time first. Texture 0 when there is none.
    void bind(int unit, const cTextureHandle* handle, int64_t timeMs);
    // The palettised entries bound by the current pass, for a palette being applied.
    cTextureEntryGL* boundEntry(int unit) const;
    // A palettised 2D texture from 8-bit indices (rows top first, pitch bytes apart).
    cTextureHandle* createIndexed(const char* name, const uint8_t* indices, int width, int height,
                                  int pitch);
    // Shows the indices of a palettised entry through a palette's colours, when the palette's
    // version differs from the one shown.
    void expandIndices(cTextureEntryGL& entry, const cPaletteColour* colours, uint64_t version);
    // Shows the frame of a video texture for a time in milliseconds; false when the video has
    // none to show.
    bool updateVideo(cTextureEntryGL& entry, int64_t timeMs);

    // Handle updates of an entry (the handle checked the context).
    bool updateEntryPixels(cTextureEntryGL& entry, const uint8_t* pixels, bool hasAlpha,
                           int width, int height, int pitch, int cubeFace);
    bool updateEntryVolume(cTextureEntryGL& entry, const uint8_t* pixels, bool hasAlpha,
                           int width, int height, int depth, int rowPitch, int slicePitch);
    // Clips the rectangle to the texture; pixels start at the rectangle's top-left corner.
    bool updateEntryRect(cTextureEntryGL& entry, const uint8_t* pixels, bool hasAlpha,
                         const cTextureRect& rect, int pitch);

    // ---- uploads, for the texture files too; the caller holds the context -----------------
    // Uploads a picture (blue-green-red(-alpha) bytes, pitch apart) as a plain 2D texture with
    // the size rules; reduce applies the texture reduction.
    bool uploadPicture(cTextureEntryGL& entry, const uint8_t* pixels, int width, int height,
                       int pitch, bool hasAlpha, bool reduce);
    bool uploadPadded(cTextureEntryGL& entry, const uint8_t* pixels, int width, int height,
                      int pitch, bool hasAlpha);
    bool uploadCubeFace(cTextureEntryGL& entry, int face, const uint8_t* pixels, int width,
                        int height, int pitch, bool hasAlpha);
    bool uploadVolume(cTextureEntryGL& entry, const uint8_t* pixels, int width, int height,
                      int depth, int rowPitch, int slicePitch, bool hasAlpha);
    void uploadPlaceholder(cTextureEntryGL& entry);
    // A palettised 2D texture: the indices (rows top first, pitch apart) kept at the texture
    // size and shown through the palette of blue-green-red-alpha quadruples (white when null).
    bool uploadIndexed(cTextureEntryGL& entry, const uint8_t* indices, int width, int height,
                       int pitch, const uint8_t* palette);

  private:
    // Another handle of the entry of that name (lower-cased), counted; null when there is none.
    cTextureHandle* shareExisting(const char* name);
    // A new entry in a slot with its name (lower-cased) and count 1, and its handle.
    cTextureHandle* addEntry(cTextureEntryGL* entry, const char* name);
    // Sets the filters and level rules of a plain 2D texture before its upload.
    void setMipmapRules(cTextureEntryGL& entry, bool oneLevel);
    // Makes the lower levels of an entry that has them, after its top level changed.
    void afterUpload(cTextureEntryGL& entry);
    // Uploads levels 1 and below of a plain 2D texture, each halved from the one above, starting
    // from the entry's copy of level 0.
    void uploadLowerLevels(const cTextureEntryGL& entry);

    cGlDevice& gl_;
    GLuint placeholder_ = 0;
    cTextureEntryGL* bound_[8] = {}; // entries bound by bind, per unit; not owned
    std::vector<uint8_t> scratch_;   // reused by conversions
};

} // namespace qelt::gl
