// Texture files of the OpenGL renderer: lookup, dispatch by kind, decoding through the image
// loaders and upload through the texture manager.
#include "plugins/gl/texture/texture_files_gl.h"

#include "core/file.h"
#include "core/file_manager.h"
#include "plugins/gl/gl_device.h"
#include "plugins/gl/texture/texture_manager_gl.h"
#include "render/load_image.h"
#include "render/picture_scaling.h"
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
constexpr int kMaxVolumeSlices = 2048;

// A path cut into folder (with its separator), base name and extension (without the dot).
struct cPathParts
{
    std::string folder;
    std::string base;
    std::string extension;
};

cPathParts splitPath(const std::string& path)
{
    cPathParts parts;
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    parts.folder = path.substr(0, nameStart);
    const std::string name = path.substr(nameStart);
    const std::size_t dot = name.rfind('.');
    parts.base = dot == std::string::npos ? name : name.substr(0, dot);
    parts.extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    return parts;
}

bool endsWith(const std::string& text, const char* ending)
{
    const std::size_t length = std::strlen(ending);
    return text.size() >= length &&
           platform::equalIgnoringCase(std::string_view(text).substr(text.size() - length), ending);
}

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
    if (png && png->pendingPalette() && entry.palettised && png->indices())
    {
        gl.logf(" (%d x %d %s) ", image.width(), image.height(), "P8");
        return manager.uploadIndexed(entry, png->indices(), image.width(), image.height(),
                                     int(imageRowStride(image.width(), 8)),
                                     png->paletteWithAlpha());
    }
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
    GLenum format = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    int blockBytes = 16;
    switch (dds.kind())
    {
    case LoadDDS::KindDXT1: format = GL_COMPRESSED_RGBA_S3TC_DXT1_EXT; blockBytes = 8; break;
    case LoadDDS::KindDXT3: format = GL_COMPRESSED_RGBA_S3TC_DXT3_EXT; break;
    default: break;
    }
    if (!entry.texture)
        glGenTextures(1, &entry.texture);
    entry.target = GL_TEXTURE_2D;
    gl.state().bindTexture(0, GL_TEXTURE_2D, entry.texture);
    const int levels = dds.levelCount();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    levels > 1 ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels > 1 ? levels - 1 : 0);
    int width = dds.width(), height = dds.height();
    for (int level = 0; level < levels; ++level)
    {
        std::size_t size = 0;
        const uint8_t* data = dds.levelData(level, &size);
        const std::size_t needed =
            std::size_t((width + 3) / 4) * std::size_t((height + 3) / 4) * std::size_t(blockBytes);
        if (!data || size < needed)
            break;
        glCompressedTexImage2D(GL_TEXTURE_2D, level, format, width, height, 0, GLsizei(needed),
                               data);
        width = std::max(1, width / 2);
        height = std::max(1, height / 2);
    }
    entry.hasAlpha = dds.kind() != LoadDDS::KindDXT1;
    entry.textureWidth = entry.width = entry.pictureWidth = dds.width();
    entry.textureHeight = entry.height = entry.pictureHeight = dds.height();
    entry.textureDepth = entry.depth = 1;
    entry.bytesPerTexel = 4;
    entry.memory = std::size_t(dds.width()) * std::size_t(dds.height()) * 4;
    return glGetError() == GL_NO_ERROR;
}

bool loadPicture(cTextureManagerGL& manager, cGlDevice& gl, cTextureEntryGL& entry,
                 const std::string& path, const cPathParts& parts)
{
    std::unique_ptr<cFile> file = openPath(path);
    if (!file)
        return false;
    std::unique_ptr<cLoadImage> image = loadImageFile(*file, parts.extension);
    if (!image)
        return false;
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
              const cPathParts& parts)
{
    static const char* const kEndings[6] = {"_UP", "_DN", "_RT", "_LF", "_BK", "_FR"};
    const std::string stem = parts.base.substr(0, parts.base.size() - 3);
    cFileManager* files = fileManager();
    if (!gl.caps().cubeMap)
    {
        // Without cube maps the "_BK" face stands for the whole.
        const std::string back = parts.folder + stem + "_BK." + parts.extension;
        std::string found;
        if (!files || !files->findFile(back.c_str(), nullptr, found))
            return false;
        return loadPicture(manager, gl, entry, found, splitPath(found));
    }
    bool any = false;
    for (int face = 0; face < 6; ++face)
    {
        const std::string name = parts.folder + stem + kEndings[face] + "." + parts.extension;
        gl.logf("\nLoading cube texture: %s", name.c_str());
        std::string found;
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
    return any;
}

bool loadVolumeSlices(cTextureManagerGL& manager, cGlDevice& gl, cTextureEntryGL& entry,
                      const cPathParts& parts)
{
    if (!gl.caps().texture3D)
        return false;
    const std::string stem = parts.base.substr(0, parts.base.size() - 3);
    cFileManager* files = fileManager();
    // The slice files are found first, so the whole volume's size is known before any slice is
    // scaled: a large first slice followed by many tiny ones must not grow without limit.
    std::vector<std::string> paths;
    for (int n = 0; n < kMaxVolumeSlices; ++n)
    {
        const std::string name =
            parts.folder + stem + "_v" + std::to_string(n) + "." + parts.extension;
        std::string found;
        if (!files || !files->findFile(name.c_str(), nullptr, found))
            break;
        paths.push_back(found);
    }
    int width = 0, height = 0, sliceWidth = 0, sliceHeight = 0;
    bool hasAlpha = false;
    int bytes = 3;
    std::vector<uint8_t> volume;
    int slices = 0;
    for (; slices < int(paths.size()); ++slices)
    {
        gl.logf("\nLoading 3D texture: %s", paths[std::size_t(slices)].c_str());
        std::unique_ptr<cFile> file = openPath(paths[std::size_t(slices)]);
        std::unique_ptr<cLoadImage> image = file ? loadImageFile(*file, parts.extension) : nullptr;
        const uint8_t* pixels = image ? image->getPixels() : nullptr;
        if (!pixels)
            break;
        if (slices == 0)
        {
            sliceWidth = image->width();
            sliceHeight = image->height();
            hasAlpha = image->hasAlpha();
            bytes = hasAlpha ? 4 : 3;
            width = textureSide(sliceWidth, gl.caps().max3DTextureSize);
            height = textureSide(sliceHeight, gl.caps().max3DTextureSize);
            const int64_t volumeBytes =
                int64_t(width) * int64_t(height) * bytes * int64_t(paths.size());
            if (volumeBytes > kImageMaxBytes)
            {
                gl.logf("\n3D texture of %d x %d x %d is too large", width, height,
                        int(paths.size()));
                return false;
            }
            volume.reserve(std::size_t(volumeBytes));
        }
        // Every slice is brought to the first one's layout, one at a time.
        std::vector<uint8_t> converted;
        const uint8_t* source = pixels;
        int sourcePitch = int(image->stride());
        if (image->hasAlpha() != hasAlpha)
        {
            const int inBytes = image->hasAlpha() ? 4 : 3;
            converted.resize(std::size_t(image->width()) * std::size_t(image->height()) *
                             std::size_t(bytes));
            for (int y = 0; y < image->height(); ++y)
                for (int x = 0; x < image->width(); ++x)
                {
                    const uint8_t* in = pixels + std::size_t(y) * std::size_t(sourcePitch) +
                                        std::size_t(x) * std::size_t(inBytes);
                    uint8_t* out = converted.data() +
                                   (std::size_t(y) * std::size_t(image->width()) + std::size_t(x)) *
                                       std::size_t(bytes);
                    out[0] = in[0];
                    out[1] = in[1];
                    out[2] = in[2];
                    if (bytes == 4)
                        out[3] = 255;
                }
            source = converted.data();
            sourcePitch = image->width() * bytes;
        }
        const std::size_t sliceBytes = std::size_t(width) * std::size_t(height) * std::size_t(bytes);
        volume.resize(sliceBytes * std::size_t(slices + 1));
        scalePicture(source, image->width(), image->height(), sourcePitch, bytes,
                     volume.data() + sliceBytes * std::size_t(slices), width, height);
    }
    if (slices == 0)
        return false;
    entry.flags |= cTextureEntryGL::FlagVolume;
    return manager.uploadVolume(entry, volume.data(), width, height, slices, width * bytes,
                                width * bytes * height, hasAlpha);
}

bool loadVideo(cTextureManagerGL& manager, cTextureEntryGL& entry, const std::string& path)
{
    if (!manager.openAviStream(path.c_str(), entry))
        return false;
    return manager.updateVideo(entry, 0);
}

// The DDS header's kind: 1 cube, 2 volume, 0 picture.
int ddsKind(const std::string& path)
{
    std::unique_ptr<cFile> file = openPath(path);
    uint8_t header[128];
    if (!file || file->read(header, sizeof header) != sizeof header)
        return 0;
    uint32_t flags = 0, depth = 0, caps2 = 0;
    std::memcpy(&flags, header + 8, 4);
    std::memcpy(&depth, header + 24, 4);
    std::memcpy(&caps2, header + 112, 4);
    if ((caps2 & 0x200) != 0)
        return 1;
    if ((flags & 0x800000) != 0 && depth > 1)
        return 2;
    return 0;
}

// The texture from the file found for it, dispatched by kind.
bool loadFoundFile(cTextureManagerGL& manager, cGlDevice& gl, cTextureEntryGL& entry,
                   const std::string& path)
{
    const cPathParts parts = splitPath(path);
    const std::string extension = platform::lowerCase(parts.extension);
    bool loaded = false;
    if (extension == "avi")
        loaded = loadVideo(manager, entry, path);
    else if (parts.base.size() >= 4 && endsWith(parts.base, "_UP"))
        loaded = loadCube(manager, gl, entry, parts);
    else if (parts.base.size() >= 3 && endsWith(parts.base, "_v0"))
        loaded = loadVolumeSlices(manager, gl, entry, parts);
    else if (extension != "dds")
        loaded = loadPicture(manager, gl, entry, path, parts);
    else
    {
        const int kind = ddsKind(path);
        if (kind == 1)
            loaded = loadCube(manager, gl, entry, parts);
        else if (kind == 2)
        {
            std::unique_ptr<cFile> file = openPath(path);
            LoadDDS dds;
            gl.logf(" (3D texture DDS) ");
            const uint8_t* pixels = file && dds.load(*file) ? dds.getPixels() : nullptr;
            loaded = pixels && manager.uploadVolume(entry, pixels, dds.width(), dds.height(),
                                                    dds.depth(), int(dds.stride()),
                                                    int(dds.stride()) * dds.height(),
                                                    dds.hasAlpha());
        }
        else
            loaded = loadPicture(manager, gl, entry, path, parts);
    }
    return loaded;
}
} // namespace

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
    std::string extension = splitPath(name ? name : "").extension;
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
    if (cTextureHandle* shared = shareExisting(name))
        return shared;
    auto* entry = new cTextureEntryGL(gl_);
    cTextureHandle* handle = addEntry(entry, name);
    entry->compress = compress;
    entry->palettised = alphaFromSource;
    if (cGlContextScope held(gl_); held)
        loadTextureFile(*this, *entry, name);
    return handle;
}

cTextureHandle* cTextureManagerGL::createFromMemoryFile(const char* name, cFile* file)
{
    auto* entry = new cTextureEntryGL(gl_);
    cTextureHandle* handle = addEntry(entry, name);
    cGlContextScope held(gl_);
    if (file && held && !loadTextureFromMemory(*this, *entry, name, *file))
        gl_.logf("  ... ERROR\n");
    return handle;
}

} // namespace qelt::gl
