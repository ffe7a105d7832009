// Texture files of the OpenGL renderer: lookup, dispatch by kind, decoding through the image
// loaders and upload through the texture manager.
#include "plugins/gl/texture/texture_files_gl.h"

#include "core/file.h"
#include "core/file_manager.h"
#include "plugins/gl/gl_device.h"
#include "plugins/gl/texture/texture_manager_gl.h"
#include "render/load_image.h"
#include "render/picture_scaling.h"
#include "render/texture_files.h"
#include "platform/text_compare.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace qelt::gl
{

namespace
{
// Opens a path already found; null when there is no file manager or the open fails.
std::unique_ptr<cFile> openPath(const std::string& path)
{
    cFileManager* files = fileManager();
    return std::unique_ptr<cFile>(files ? files->openFile(path.c_str()) : nullptr);
}

// Uploads a decoded picture into a plain 2D entry; palettised pictures keep their indices when
// the entry asks for it.
bool uploadDecoded(cTextureManagerGL& manager, cGlDevice& gl, cTextureEntryGL& entry,
                   cLoadImage& image, bool reduce)
{
    auto* png = dynamic_cast<LoadPNG*>(&image);
    // Indices are kept only for a PNG with a pending palette, an entry asking for it and index
    // data present; the index row stride is computed for 8 bits per texel.
    if (png && png->pendingPalette() && entry.palettised && png->indices())
    {
        gl.logf(" (%d x %d %s) ", image.width(), image.height(), "P8");
        return manager.uploadIndexed(entry, png->indices(), image.width(), image.height(),
                                     int(imageRowStride(image.width(), 8)),
                                     png->paletteWithAlpha());
    }
    // Any other picture uploads as RGB or RGBA, and the entry stops being palettised, so palette
    // apply skips it.
    entry.palettised = false;
    const uint8_t* pixels = image.getPixels();
    if (!pixels)
        return false;
    gl.logf(" (%d x %d %s) ", image.width(), image.height(), image.hasAlpha() ? "RGBA" : "RGB");
    return manager.uploadPicture(entry, pixels, image.width(), image.height(),
                                 int(image.stride()), image.hasAlpha(), reduce);
}

// A DDS with block-compressed data goes to GL as it is stored, level by level.
bool uploadCompressedDds(cGlDevice& gl, cTextureEntryGL& entry, const LoadDDS& dds)
{
    // DXT5 with 16-byte blocks is the format for any kind other than DXT1 and DXT3; DXT1 uses
    // 8-byte blocks.
    GLenum format = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    int blockBytes = 16;
    switch (dds.kind())
    {
    case LoadDDS::KindDXT1: format = GL_COMPRESSED_RGBA_S3TC_DXT1_EXT; blockBytes = 8; break;
    case LoadDDS::KindDXT3: format = GL_COMPRESSED_RGBA_S3TC_DXT3_EXT; break;
    default: break;
    }
    // An existing texture name is reused, so a reload replaces its images.
    if (!entry.texture)
        glGenTextures(1, &entry.texture);
    entry.target = GL_TEXTURE_2D;
    // The upload goes to unit 0, bound through the state cache so its record stays in step with
    // GL.
    gl.state().bindTexture(0, GL_TEXTURE_2D, entry.texture);
    const int levels = dds.levelCount();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // With more than one level the file's own mipmaps are used; MAX_LEVEL keeps GL from expecting
    // levels the file does not hold.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    levels > 1 ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels > 1 ? levels - 1 : 0);
    int width = dds.width(), height = dds.height();
    for (int level = 0; level < levels; ++level)
    {
        std::size_t size = 0;
        const uint8_t* data = dds.levelData(level, &size);
        // Each level is a grid of 4x4 blocks rounded up. Example: a 10x6 DXT1 level is 3x2 blocks
        // of 8 bytes, 48 bytes; level data shorter than that ends the upload at that level.
        const std::size_t needed =
            std::size_t((width + 3) / 4) * std::size_t((height + 3) / 4) * std::size_t(blockBytes);
        if (!data || size < needed)
            break;
        glCompressedTexImage2D(GL_TEXTURE_2D, level, format, width, height, 0, GLsizei(needed),
                               data);
        // Halving stops at 1, so a 4x1 base gives 2x1 then 1x1.
        width = std::max(1, width / 2);
        height = std::max(1, height / 2);
    }
    entry.hasAlpha = dds.kind() != LoadDDS::KindDXT1;
    entry.textureWidth = entry.width = entry.pictureWidth = dds.width();
    entry.textureHeight = entry.height = entry.pictureHeight = dds.height();
    entry.textureDepth = entry.depth = 1;
    entry.bytesPerTexel = 4;
    // memory counts 4 bytes per texel of the base level, not the compressed size.
    entry.memory = std::size_t(dds.width()) * std::size_t(dds.height()) * 4;
    // Success is judged by GL's error flag alone.
    return glGetError() == GL_NO_ERROR;
}

bool loadPicture(cTextureManagerGL& manager, cGlDevice& gl, cTextureEntryGL& entry,
                 const std::string& path, const cTexturePath& parts)
{
    std::unique_ptr<cFile> file = openPath(path);
    if (!file)
        return false;
    std::unique_ptr<cLoadImage> image = loadImageFile(*file, parts.extension);
    if (!image)
        return false;
    // A compressed DDS goes to GL as stored only when the device has S3TC; otherwise it is decoded
    // like any picture.
    if (auto* dds = dynamic_cast<LoadDDS*>(image.get()))
    {
        if (dds->isCompressed() && gl.caps().compressionS3tc)
        {
            gl.logf(" (compressed DDS) ");
            return uploadCompressedDds(gl, entry, *dds);
        }
        gl.logf(" (uncompressed DDS) ");
    }
    return uploadDecoded(manager, gl, entry, *image, true);
}

bool loadCube(cTextureManagerGL& manager, cGlDevice& gl, cTextureEntryGL& entry,
              const cTexturePath& parts)
{
    cFileManager* files = fileManager();
    // Without cube maps, face 4 is loaded as a plain 2D picture with the parts of its own path.
    if (!gl.caps().cubeMap)
    {
        // Without cube maps the "_BK" face stands for the whole.
        std::string found;
        if (!files || !files->findFile(cubeFaceFile(parts, 4).c_str(), nullptr, found))
            return false;
        return loadPicture(manager, gl, entry, found, splitTexturePath(found));
    }
    bool any = false;
    for (int face = 0; face < kCubeFaceCount; ++face)
    {
        const std::string name = cubeFaceFile(parts, face);
        gl.logf("\nLoading cube texture: %s", name.c_str());
        std::string found;
        // A face not found is skipped, but a face found whose load or upload fails returns false.
        if (!files || !files->findFile(name.c_str(), nullptr, found))
            continue; // a missing face is skipped
        std::unique_ptr<cFile> file = openPath(found);
        std::unique_ptr<cLoadImage> image = file ? loadImageFile(*file, parts.extension) : nullptr;
        const uint8_t* pixels = image ? image->getPixels() : nullptr;
        // The first face found sets the cube up; a face that fails ends the loop.
        if (!pixels || !manager.uploadCubeFace(entry, face, pixels, image->width(),
                                               image->height(), int(image->stride()),
                                               image->hasAlpha()))
            return false;
        any = true;
    }
    // False when no face was found at all.
    return any;
}

bool loadVolumeSlices(cTextureManagerGL& manager, cGlDevice& gl, cTextureEntryGL& entry,
                      const cTexturePath& parts)
{
    cVolumePicture volume;
    // Slices are read only when the device has 3D textures, and within its largest 3D size.
    if (!gl.caps().texture3D ||
        !readVolumeSlices(gl.owner(), parts, gl.caps().max3DTextureSize, volume))
        return false;
    entry.flags |= cTextureEntryGL::FlagVolume;
    // Rows are packed at 4 bytes per texel with alpha and 3 without, and a slice is a row times
    // the height. Example: 64x64 RGB gives rows of 192 bytes and slices of 12288.
    const int row = volume.width * (volume.hasAlpha ? 4 : 3);
    return manager.uploadVolume(entry, volume.texels.data(), volume.width, volume.height,
                                volume.depth, row, row * volume.height, volume.hasAlpha);
}

bool loadVideo(cTextureManagerGL& manager, cTextureEntryGL& entry, const std::string& path)
{
    // The first frame is uploaded once the stream opens.
    if (!manager.openAviStream(path.c_str(), entry))
        return false;
    return manager.updateVideo(entry, 0);
}

// The texture from the file found for it, dispatched by kind.
bool loadFoundFile(cTextureManagerGL& manager, cGlDevice& gl, cTextureEntryGL& entry,
                   const std::string& path)
{
    const cTexturePath parts = splitTexturePath(path);
    switch (textureFileKind(path))
    {
    case eTextureFileKind::Video: return loadVideo(manager, entry, path);
    case eTextureFileKind::CubeFaces: return loadCube(manager, gl, entry, parts);
    case eTextureFileKind::VolumeSlices: return loadVolumeSlices(manager, gl, entry, parts);
    // A DDS holding a volume is decoded to pixels and uploaded as a 3D texture, a slice being its
    // stride times its height.
    case eTextureFileKind::VolumeDds:
    {
        std::unique_ptr<cFile> file = openPath(path);
        LoadDDS dds;
        gl.logf(" (3D texture DDS) ");
        const uint8_t* pixels = file && dds.load(*file) ? dds.getPixels() : nullptr;
        return pixels && manager.uploadVolume(entry, pixels, dds.width(), dds.height(),
                                              dds.depth(), int(dds.stride()),
                                              int(dds.stride()) * dds.height(), dds.hasAlpha());
    }
    // A plain picture leaves the switch for loadPicture, as does any kind the switch does not
    // return for.
    case eTextureFileKind::Picture: break;
    }
    return loadPicture(manager, gl, entry, path, parts);
}
} // namespace


// A name not found is no failure: the entry gets a placeholder and true is returned. Otherwise
// unit 0 is made active, the file is loaded by kind, and an allocation failure while decoding is
// caught and reported as an error; memory is logged either way.
bool loadTextureFile(cTextureManagerGL& manager, cTextureEntryGL& entry, const char* name)
{
    cGlDevice& gl = manager.device();
    gl.logf("Texture Loading: %s", name);
    cFileManager* files = fileManager();
    std::string path;
    if (!files || !files->findFile(name, kTextureExtensions, path))
    {
        manager.uploadPlaceholder(entry);
        gl.logf("  ... NOT FOUND\n");
        return true;
    }
    gl.state().activeUnit(0);
    gl.logf("  from: %s", path.c_str());
    bool loaded = false;
    try
    {
        loaded = loadFoundFile(manager, gl, entry, path);
    }
    catch (const std::bad_alloc&)
    {
        // A picture within the limits can still be more than the memory there is.
        gl.logf("  ... out of memory");
    }
    gl.logf(" (%.1f K)", double(entry.memory) / 1024.0);
    gl.logf(loaded ? "  ... OK\n" : "  ... ERROR\n");
    return loaded;
}

bool loadTextureFromMemory(cTextureManagerGL& manager, cTextureEntryGL& entry, const char* name,
                           cFile& file)
{
    cGlDevice& gl = manager.device();
    // Data whose name has no extension is read as DDS.
    std::string extension = splitTexturePath(name ? name : "").extension;
    if (extension.empty())
        extension = "dds";
    try
    {
        std::unique_ptr<cLoadImage> image = loadImageFile(file, extension);
        if (!image)
            return false;
        if (auto* dds = dynamic_cast<LoadDDS*>(image.get());
            dds && dds->isCompressed() && gl.caps().compressionS3tc)
            return uploadCompressedDds(gl, entry, *dds);
        return uploadDecoded(manager, gl, entry, *image, false);
    }
    catch (const std::bad_alloc&)
    {
        gl.logf("Texture from memory: out of memory\n");
        return false;
    }
}

// ---- the manager's file entry points ----------------------------------------------------------

cTextureHandle* cTextureManagerGL::loadTexture(const char* name, bool compress,
                                               bool alphaFromSource)
{
    if (!name)
        return nullptr;
    // A name already loaded returns a shared handle and loads nothing.
    if (cTextureHandle* shared = shareExisting(name))
        return shared;
    auto* entry = new cTextureEntryGL(gl_);
    cTextureHandle* handle = addEntry(entry, name);
    // The flags are set before the load, which reads palettised to decide whether to keep indices.
    entry->compress = compress;
    entry->palettised = alphaFromSource;
    // Without the context held the entry stays registered but unloaded; the load's result is not
    // checked, so a handle comes back either way.
    if (cGlContextScope held(gl_); held)
        loadTextureFile(*this, *entry, name);
    return handle;
}

cTextureHandle* cTextureManagerGL::createFromMemoryFile(const char* name, cFile* file)
{
    auto* entry = new cTextureEntryGL(gl_);
    cTextureHandle* handle = addEntry(entry, name);
    cGlContextScope held(gl_);
    // A null file or no context leaves the entry registered but empty; a failed load is only
    // logged.
    if (file && held && !loadTextureFromMemory(*this, *entry, name, *file))
        gl_.logf("  ... ERROR\n");
    return handle;
}

} // namespace qelt::gl
