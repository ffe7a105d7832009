// Texture files as both renderers read them: kinds, face and slice names, face turns, volumes.
#include "render/texture_files.h"

#include "core/file.h"
#include "core/file_manager.h"
#include "platform/text_compare.h"
#include "render/load_image.h"
#include "render/picture_scaling.h"
#include "render/renderer.h"

#include <cstring>
#include <memory>

namespace qelt
{

namespace
{
// This caps the number of slice names probed, so only _v0 to _v2047 are looked for.
constexpr int kMaxVolumeSlices = 2048;

bool endsWith(const std::string& text, const char* ending)
{
    const std::size_t length = std::strlen(ending);
    // The length check comes first so substr never starts past the end. The comparison ignores
    // case, so "_up" matches "_UP".
    return text.size() >= length &&
           platform::equalIgnoringCase(std::string_view(text).substr(text.size() - length), ending);
}

std::unique_ptr<cFile> openPath(const std::string& path)
{
    cFileManager* files = fileManager();
    // With no file manager the file is null, and callers treat that as unreadable.
    return std::unique_ptr<cFile>(files ? files->openFile(path.c_str()) : nullptr);
}

// The DDS header's kind: 1 cube, 2 volume, 0 picture.
int ddsKind(const std::string& path)
{
    std::unique_ptr<cFile> file = openPath(path);
    uint8_t header[128];
    // A missing file or a header shorter than 128 bytes counts as a plain picture.
    if (!file || file->read(header, sizeof header) != sizeof header)
        return 0;
    uint32_t flags = 0, depth = 0, caps2 = 0;
    // The fields are copied with memcpy from fixed byte offsets, which avoids unaligned reads;
    // they are taken in host byte order.
    std::memcpy(&flags, header + 8, 4);
    std::memcpy(&depth, header + 24, 4);
    std::memcpy(&caps2, header + 112, 4);
    // The cube bit is tested first, so a header that marks both cube and depth reads as a cube.
    if ((caps2 & 0x200) != 0)
        return 1;
    // A depth of 0 or 1 stays a picture even when that flag bit is set.
    if ((flags & 0x800000) != 0 && depth > 1)
        return 2;
    return 0;
}

// A picture's pixels in layout bytes (3 or 4) a pixel, rows width x bytes apart; alpha added
// as 255 where the picture has none.
std::vector<uint8_t> inLayout(const uint8_t* pixels, int width, int height, int pitch,
                              int inBytes, int bytes)
{
    // The output is packed tightly, width x bytes per row, whatever the input pitch.
    std::vector<uint8_t> converted(std::size_t(width) * std::size_t(height) * std::size_t(bytes));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const uint8_t* in = pixels + std::size_t(y) * std::size_t(pitch) +
                                std::size_t(x) * std::size_t(inBytes);
            uint8_t* out = converted.data() +
                           (std::size_t(y) * std::size_t(width) + std::size_t(x)) * std::size_t(bytes);
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            // Only three channels are copied, so going from 4 to 3 bytes drops the alpha. Going
            // from 3 to 4 turns (10,20,30) into (10,20,30,255).
            if (bytes == 4)
                out[3] = 255;
        }
    return converted;
}
} // namespace

cTexturePath splitTexturePath(const std::string& path)
{
    cTexturePath parts;
    // Either separator is accepted, and the folder keeps it, so folder + base + "." + extension
    // rebuilds the path. For "sky/clouds_UP.png" that is "sky/", "clouds_UP" and "png". Dots in
    // the folder are never taken for the extension.
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    parts.folder = path.substr(0, nameStart);
    const std::string name = path.substr(nameStart);
    const std::size_t dot = name.rfind('.');
    parts.base = dot == std::string::npos ? name : name.substr(0, dot);
    parts.extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    return parts;
}

eTextureFileKind textureFileKind(const std::string& path)
{
    const cTexturePath parts = splitTexturePath(path);
    const std::string extension = platform::lowerCase(parts.extension);
    // Name suffixes are checked before the DDS header, so "x_UP.dds" counts as cube faces without
    // the file being opened.
    if (extension == "avi")
        return eTextureFileKind::Video;
    if (parts.base.size() >= 4 && endsWith(parts.base, "_UP"))
        return eTextureFileKind::CubeFaces;
    if (parts.base.size() >= 3 && endsWith(parts.base, "_v0"))
        return eTextureFileKind::VolumeSlices;
    if (extension != "dds")
        return eTextureFileKind::Picture;
    // Only .dds files are opened to read their header.
    switch (ddsKind(path))
    {
    case 1: return eTextureFileKind::CubeFaces;
    case 2: return eTextureFileKind::VolumeDds;
    default: return eTextureFileKind::Picture;
    }
}

std::string cubeFaceFile(const cTexturePath& upFace, int face)
{
    static const char* const kEndings[kCubeFaceCount] = {"_UP", "_DN", "_RT", "_LF", "_BK", "_FR"};
    // The last three characters, the matched "_UP" in any case, are dropped. Folder "sky/", base
    // "clouds_up", extension "png" and face 2 give "sky/clouds_RT.png".
    const std::size_t keep = upFace.base.size() >= 3 ? upFace.base.size() - 3 : 0;
    // The face number wraps modulo kCubeFaceCount.
    return upFace.folder + upFace.base.substr(0, keep) + kEndings[face % kCubeFaceCount] + "." +
           upFace.extension;
}

void arrangeCubeFace(const uint8_t* square, int side, int bytes, int face, uint8_t* arranged)
{
    const int s = side;
    for (int y = 0; y < s; ++y)
        for (int x = 0; x < s; ++x)
        {
            int sx = x, sy = y;
            // Output pixel (x, y) is copied from source (sx, sy). With side 4 on face 2, output
            // (0,0) comes from source (3,0). Faces 1 and 5 turn half a turn; faces 0 and 4 copy
            // straight.
            switch (face)
            {
            case 1:
            case 5: sx = s - 1 - x; sy = s - 1 - y; break; // rows reversed, each row reversed
            case 2: sx = s - 1 - y; sy = x; break;         // each row reversed, then transposed
            case 3: sx = y; sy = s - 1 - x; break;         // transposed, then each row reversed
            default: break;
            }
            // memcpy needs square and arranged to be separate buffers.
            std::memcpy(arranged + (std::size_t(y) * std::size_t(s) + std::size_t(x)) * std::size_t(bytes),
                        square + (std::size_t(sy) * std::size_t(s) + std::size_t(sx)) * std::size_t(bytes),
                        std::size_t(bytes));
        }
}

bool readVolumeSlices(cRenderer& log, const cTexturePath& firstSlice, int maxSide,
                      cVolumePicture& out)
{
    // The output is reset first, so any failure leaves an empty volume.
    out = cVolumePicture{};
    const std::size_t keep = firstSlice.base.size() >= 3 ? firstSlice.base.size() - 3 : 0;
    const std::string stem = firstSlice.base.substr(0, keep);
    cFileManager* files = fileManager();
    // The slice files are found first, so the whole volume's size is known before any slice is
    // scaled: a large first slice followed by many tiny ones must not grow without limit.
    std::vector<std::string> paths;
    // Names are probed _v0, _v1 and so on, stopping at the first missing number; slices after a
    // gap are not loaded.
    for (int n = 0; n < kMaxVolumeSlices; ++n)
    {
        const std::string name = firstSlice.folder + stem + "_v" + std::to_string(n) + "." +
                                 firstSlice.extension;
        std::string found;
        if (!files || !files->findFile(name.c_str(), nullptr, found))
            break;
        paths.push_back(found);
    }
    int bytes = 3;
    int slices = 0;
    for (; slices < int(paths.size()); ++slices)
    {
        log.logf("\nLoading 3D texture: %s", paths[std::size_t(slices)].c_str());
        std::unique_ptr<cFile> file = openPath(paths[std::size_t(slices)]);
        std::unique_ptr<cLoadImage> image =
            file ? loadImageFile(*file, firstSlice.extension) : nullptr;
        const uint8_t* pixels = image ? image->getPixels() : nullptr;
        // A slice that cannot be read ends the volume at the slices already loaded. If five are
        // found and the third fails, the depth is 2.
        if (!pixels)
            break;
        if (slices == 0)
        {
            out.hasAlpha = image->hasAlpha();
            bytes = out.hasAlpha ? 4 : 3;
            // The first slice's size, passed through textureSide with maxSide, sets the size of
            // every slice.
            out.width = textureSide(image->width(), maxSide);
            out.height = textureSide(image->height(), maxSide);
            // The total uses int64 to avoid overflow. For example, 256 x 256 x 4 bytes x 64 slices
            // is 16,777,216 bytes, checked against kImageMaxBytes.
            const int64_t volumeBytes =
                int64_t(out.width) * int64_t(out.height) * bytes * int64_t(paths.size());
            if (volumeBytes > kImageMaxBytes)
            {
                log.logf("\n3D texture of %d x %d x %d is too large", out.width, out.height,
                         int(paths.size()));
                out = cVolumePicture{};
                return false;
            }
            // Reserving the whole volume once keeps the per-slice resize below from reallocating.
            out.texels.reserve(std::size_t(volumeBytes));
        }
        // Every slice is brought to the first one's layout, one at a time.
        std::vector<uint8_t> converted;
        const uint8_t* source = pixels;
        int sourcePitch = int(image->stride());
        // Conversion happens only when a slice's alpha differs from the first slice's; its rows
        // are then packed tightly.
        if (image->hasAlpha() != out.hasAlpha)
        {
            converted = inLayout(pixels, image->width(), image->height(), sourcePitch,
                                 image->hasAlpha() ? 4 : 3, bytes);
            source = converted.data();
            sourcePitch = image->width() * bytes;
        }
        const std::size_t sliceBytes =
            std::size_t(out.width) * std::size_t(out.height) * std::size_t(bytes);
        // The buffer grows by one slice each pass. With 64 x 64 x 3 (12,288 bytes a slice), the
        // third slice is scaled in at offset 24,576.
        out.texels.resize(sliceBytes * std::size_t(slices + 1));
        scalePicture(source, image->width(), image->height(), sourcePitch, bytes,
                     out.texels.data() + sliceBytes * std::size_t(slices), out.width, out.height);
    }
    // The depth is the number of slices loaded, which can be fewer than the files found.
    out.depth = slices;
    return slices > 0;
}

} // namespace qelt
