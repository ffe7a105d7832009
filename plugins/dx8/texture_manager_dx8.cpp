// The Vulkan renderer's texture manager: entries, file loading through the image loaders, the
// size rules, mipmap levels and uploads.
#include "plugins/dx8/texture_manager_dx8.h"

#include "core/file.h"
#include "core/file_manager.h"
#include "core/log_manager.h"
#include "plugins/dx8/renderer_dx8.h"
#include "plugins/gl/effect/cube_conventions.h"
#include "render/avi_file.h"
#include "render/load_image.h"
#include "render/picture_scaling.h"
#include "render/texture_files.h"
#include "platform/text_compare.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace qelt::dx8
{

namespace
{
// The extensions a texture name is looked up with.
constexpr const char* kTextureExtensions = "jpg,tga,bmp,dds,png,avi,mpg";

// The block format of a DXT picture and its bytes per 4 x 4 block.
VkFormat blockFormat(LoadDDS::Kind kind, int& blockBytes)
{
    // DXT1 blocks are 8 bytes; DXT3, DXT5 and any other kind get 16. An unknown kind yields
    // VK_FORMAT_UNDEFINED, which makes uploadDecoded fall back to the decoded pixels.
    blockBytes = kind == LoadDDS::KindDXT1 ? 8 : 16;
    switch (kind)
    {
    case LoadDDS::KindDXT1:
        return VK_FORMAT_BC1_RGBA_UNORM_BLOCK;
    case LoadDDS::KindDXT3:
        return VK_FORMAT_BC2_UNORM_BLOCK;
    case LoadDDS::KindDXT5:
        return VK_FORMAT_BC3_UNORM_BLOCK;
    default:
        return VK_FORMAT_UNDEFINED;
    }
}

// Packed pixels of bytes (3 or 4) each as blue-green-red-alpha texels; pixels without alpha get
// 255.
std::vector<uint8_t> toTexels(const uint8_t* pixels, std::size_t count, int bytes)
{
    // The loop runs on the output size, so exactly count * bytes input bytes are read. With count
    // 2 and bytes 3, input bytes 0..5 become output 0..7, with alpha 255 at 3 and 7. The first
    // three bytes keep their order, so the input must already be blue-green-red.
    std::vector<uint8_t> texels(count * 4);
    for (std::size_t i = 0, o = 0; o < texels.size(); i += std::size_t(bytes), o += 4)
    {
        texels[o + 0] = pixels[i + 0];
        texels[o + 1] = pixels[i + 1];
        texels[o + 2] = pixels[i + 2];
        texels[o + 3] = bytes == 4 ? pixels[i + 3] : 255;
    }
    return texels;
}

// The mipmap levels of blue-green-red-alpha texels: the top one, then each halved from the one
// above down to one texel.
std::vector<std::vector<uint8_t>> levelChain(std::vector<uint8_t> top, int width, int height)
{
    std::vector<std::vector<uint8_t>> levels;
    levels.push_back(std::move(top));
    // Each step halves both sides, never below 1, until both are 1. Example: 8 x 2 gives 4 x 1, 2
    // x 1 and 1 x 1, four levels with the top. This matches the shift-based level sizes in
    // uploadLevels and uploadCubeFace.
    for (int w = width, h = height; w > 1 || h > 1;)
    {
        std::vector<uint8_t> next(std::size_t(std::max(w / 2, 1)) *
                                  std::size_t(std::max(h / 2, 1)) * 4);
        halvePicture(levels.back().data(), w, h, 4, next.data());
        levels.push_back(std::move(next));
        w = std::max(w / 2, 1);
        h = std::max(h / 2, 1);
    }
    return levels;
}

// The largest side the device takes for an image of this kind, within the pictures' limit.
int largestSide(const VkPhysicalDeviceLimits& limits, VkImageViewType type)
{
    const uint32_t side = type == VK_IMAGE_VIEW_TYPE_CUBE ? limits.maxImageDimensionCube
                          : type == VK_IMAGE_VIEW_TYPE_3D ? limits.maxImageDimension3D
                                                          : limits.maxImageDimension2D;
    // The device limit for the view type, capped at kImageMaxSide.
    return int(std::min<uint32_t>(side, uint32_t(kImageMaxSide)));
}
} // namespace

// ---- entries and handles ----------------------------------------------------------------------

cTextureEntryDX8::~cTextureEntryDX8()
{
    // The image is handed to the renderer's retireImage rather than destroyed here.
    owner->retireImage(image);
}

cTextureHandleDX8::cTextureHandleDX8(CD3DApplication* renderer, int entry)
    : cTextureHandle(renderer, entry), owner_(renderer)
{
}

cTextureHandleDX8::~cTextureHandleDX8()
{
    // The lock serialises with every other manager call. With no manager left, the reference is
    // not returned.
    std::lock_guard<std::recursive_mutex> guard(owner_->deviceLock());
    if (cTextureManager* manager = owner_->textureManager())
        manager->DecreaseReference(entry_);
}

bool cTextureHandleDX8::updatePixels(const void* pixels, bool hasAlpha, int width, int height,
                                     int pitch, int cubeFace)
{
    std::lock_guard<std::recursive_mutex> guard(owner_->deviceLock());
    auto* manager = static_cast<cTextureManagerDX8*>(owner_->textureManager());
    cTextureEntryDX8* entry = manager ? manager->entryOf(this) : nullptr;
    if (!entry)
        return false;
    const auto* picture = static_cast<const uint8_t*>(pixels);
    // Cube maps take the picture as face cubeFace; other entries replace their whole picture.
    // reduce is false, so the texture-reduction setting does not apply to runtime updates.
    if ((entry->flags & cTextureEntry::FlagCubeMap) != 0)
        return manager->uploadCubeFace(*entry, cubeFace, picture, width, height, pitch, hasAlpha);
    return manager->uploadPicture(*entry, picture, width, height, pitch, hasAlpha, false);
}

bool cTextureHandleDX8::updateRectPixels(const void* pixels, bool hasAlpha,
                                         const cTextureRect& rect, int pitch)
{
    std::lock_guard<std::recursive_mutex> guard(owner_->deviceLock());
    auto* manager = static_cast<cTextureManagerDX8*>(owner_->textureManager());
    cTextureEntryDX8* entry = manager ? manager->entryOf(this) : nullptr;
    // False for a null picture, a missing entry or any rectangle uploadRect refuses.
    return entry && pixels &&
           manager->uploadRect(*entry, static_cast<const uint8_t*>(pixels), hasAlpha, rect, pitch);
}

bool cTextureHandleDX8::updateVolumePixels(const void* pixels, bool hasAlpha,
                                           const cTextureBox& box, int rowPitch, int slicePitch)
{
    std::lock_guard<std::recursive_mutex> guard(owner_->deviceLock());
    auto* manager = static_cast<cTextureManagerDX8*>(owner_->textureManager());
    cTextureEntryDX8* entry = manager ? manager->entryOf(this) : nullptr;
    // The box gives the whole volume's new size, as a new picture of a 2D texture does.
    if (!entry || (entry->flags & cTextureEntryDX8::FlagVolume) == 0)
        return false;
    // Box extents are exclusive: left 0 and right 16 give width 16.
    return manager->uploadVolume(*entry, static_cast<const uint8_t*>(pixels), box.right - box.left,
                                 box.bottom - box.top, box.back - box.front, rowPitch, slicePitch,
                                 hasAlpha);
}

void cTextureHandleDX8::info(cTextureInfo& out)
{
    auto* manager = static_cast<cTextureManagerDX8*>(owner_->textureManager());
    const cTextureEntryDX8* entry = manager ? manager->entryOf(this) : nullptr;
    // out is left untouched when the handle has no entry.
    if (!entry)
        return;
    out.width = entry->width;
    out.height = entry->height;
    out.depth = entry->depth;
    out.flags = entry->flags;
}

// ---- the manager ------------------------------------------------------------------------------

cTextureManagerDX8::cTextureManagerDX8(CD3DApplication* renderer)
    : cTextureManager(renderer), owner_(renderer)
{
}

cTextureEntryDX8* cTextureManagerDX8::entryOf(const cTextureHandle* handle)
{
    std::lock_guard<std::recursive_mutex> guard(owner_->deviceLock());
    // A handle from another renderer is refused, so its entry index is never looked up here.
    if (!handle || handle->renderer() != owner_)
        return nullptr;
    const int index = handle->entry();
    if (index < 0 || index >= int(entries_.size()))
        return nullptr;
    // The slot itself may hold null, and callers check for it.
    return static_cast<cTextureEntryDX8*>(entries_[std::size_t(index)]);
}

cTextureHandle* cTextureManagerDX8::addEntry(cTextureEntryDX8* entry, const char* name)
{
    // Names are stored lower-cased so that loadTexture's lookup ignores case.
    entry->name = platform::lowerCase(name ? name : "");
    // The count starts at one, for the handle returned below.
    entry->refCount = 1;
    const int slot = allocateSlot();
    entries_[std::size_t(slot)] = entry;
    return new cTextureHandleDX8(owner_, slot);
}

cTextureHandle* cTextureManagerDX8::loadTexture(const char* name, bool, bool)
{
    std::lock_guard<std::recursive_mutex> guard(owner_->deviceLock());
    if (!name)
        return nullptr;
    const std::string lowered = platform::lowerCase(name ? name : "");
    // Linear scan: a second load of a known name shares its entry and bumps its count, without
    // reloading the file.
    for (std::size_t i = 0; i < entries_.size(); ++i)
    {
        if (entries_[i] && entries_[i]->name == lowered)
        {
            ++entries_[i]->refCount;
            return new cTextureHandleDX8(owner_, int(i));
        }
    }
    // The entry is registered before loading. A file that fails still gives a handle and an entry
    // under its name, and later loads of that name share that entry.
    auto* entry = new cTextureEntryDX8(owner_);
    cTextureHandle* handle = addEntry(entry, name);
    loadFile(*entry, name);
    return handle;
}

bool cTextureManagerDX8::loadFile(cTextureEntryDX8& entry, const char* name)
{
    owner_->logf("Texture Loading: %s", name);
    cFileManager* files = fileManager();
    std::string path;
    // The name is searched with each extension in kTextureExtensions.
    if (!files || !files->findFile(name, kTextureExtensions, path))
    {
        owner_->logf("  ... NOT FOUND\n");
        return false;
    }
    owner_->logf("  from: %s", path.c_str());
    bool loaded = false;
    // Out-of-memory and file errors end the load as a failure instead of leaving this method.
    try
    {
        loaded = loadFound(entry, path);
    }
    catch (const std::bad_alloc&)
    {
        owner_->logf("  ... out of memory");
    }
    catch (const cFileException&)
    {
        loaded = false;
    }
    owner_->logf(loaded ? "  ... OK\n" : "  ... ERROR\n");
    return loaded;
}

bool cTextureManagerDX8::loadFound(cTextureEntryDX8& entry, const std::string& path)
{
    cFileManager* files = fileManager();
    const cTexturePath parts = splitTexturePath(path);
    // The path's kind picks the decoder; plain pictures fall through the switch to the image
    // loaders below.
    switch (textureFileKind(path))
    {
    case eTextureFileKind::Video:
        // The stream is opened, then its frame at time 0 becomes the first picture.
        return openAviStream(path.c_str(), entry) && updateVideo(entry, 0);
    case eTextureFileKind::CubeFaces:
        return loadCube(entry, path);
    case eTextureFileKind::VolumeSlices:
    {
        cVolumePicture volume;
        // The device's 3D limit bounds the slices read from files.
        const int maximum =
            largestSide(owner_->device().properties().limits, VK_IMAGE_VIEW_TYPE_3D);
        if (!readVolumeSlices(*owner_, parts, maximum, volume))
            return false;
        // Rows are packed. A volume 64 texels wide without alpha has a 192-byte row and a 192 *
        // height-byte slice.
        const int row = volume.width * (volume.hasAlpha ? 4 : 3);
        return uploadVolume(entry, volume.texels.data(), volume.width, volume.height, volume.depth,
                            row, row * volume.height, volume.hasAlpha);
    }
    case eTextureFileKind::VolumeDds:
    {
        std::unique_ptr<cFile> file(files ? files->openFile(path.c_str()) : nullptr);
        LoadDDS dds;
        owner_->logf(" (3D texture DDS) ");
        // pixels stays null when the file does not open or does not load as DDS, and the && then
        // makes the result false.
        const uint8_t* pixels = file && dds.load(*file) ? dds.getPixels() : nullptr;
        return pixels &&
               uploadVolume(entry, pixels, dds.width(), dds.height(), dds.depth(),
                            int(dds.stride()), int(dds.stride()) * dds.height(), dds.hasAlpha());
    }
    case eTextureFileKind::Picture:
        break;
    }
    std::unique_ptr<cFile> file(files ? files->openFile(path.c_str()) : nullptr);
    std::unique_ptr<cLoadImage> image = file ? loadImageFile(*file, parts.extension) : nullptr;
    // reduce is true only for files, so the texture-reduction setting applies here.
    return image && uploadDecoded(entry, *image, true);
}

bool cTextureManagerDX8::loadCube(cTextureEntryDX8& entry, const std::string& path)
{
    cFileManager* files = fileManager();
    const cTexturePath parts = splitTexturePath(path);
    bool any = false;
    // Each face file is named from the cube's path and the face index, then looked up with no
    // extension list.
    for (int face = 0; face < kCubeFaceCount; ++face)
    {
        const std::string name = cubeFaceFile(parts, face);
        owner_->logf("\nLoading cube texture: %s", name.c_str());
        std::string found;
        if (!files || !files->findFile(name.c_str(), nullptr, found))
            continue; // a missing face is skipped and stays black
        std::unique_ptr<cFile> file(files->openFile(found.c_str()));
        std::unique_ptr<cLoadImage> image = file ? loadImageFile(*file, parts.extension) : nullptr;
        const uint8_t* pixels = image ? image->getPixels() : nullptr;
        // The first face found sets the cube up; a face that fails fails the cube.
        if (!pixels || !uploadCubeFace(entry, face, pixels, image->width(), image->height(),
                                       int(image->stride()), image->hasAlpha()))
            return false;
        any = true;
    }
    // With no face file found at all, the cube counts as not loaded.
    return any;
}

cTextureHandle* cTextureManagerDX8::createFromMemoryFile(const char* name, cFile* file)
{
    std::lock_guard<std::recursive_mutex> guard(owner_->deviceLock());
    auto* entry = new cTextureEntryDX8(owner_);
    cTextureHandle* handle = addEntry(entry, name);
    // When the name has no extension, the bytes are read as DDS.
    std::string extension = platform::lowerExtension(name ? name : "");
    if (extension.empty())
        extension = "dds";
    try
    {
        std::unique_ptr<cLoadImage> image = file ? loadImageFile(*file, extension) : nullptr;
        // A null file leaves the entry empty without logging; the handle is returned either way.
        if (file && !(image && uploadDecoded(*entry, *image, false)))
            owner_->logf("  ... ERROR\n");
    }
    catch (const std::bad_alloc&)
    {
        owner_->logf("Texture from memory: out of memory\n");
    }
    catch (const cFileException&)
    {
        owner_->logf("  ... ERROR\n");
    }
    return handle;
}

cTextureHandle* cTextureManagerDX8::createFromPixels(const char* name, const void* pixels,
                                                     int width, int height, int pitch,
                                                     bool hasAlpha)
{
    std::lock_guard<std::recursive_mutex> guard(owner_->deviceLock());
    auto* entry = new cTextureEntryDX8(owner_);
    cTextureHandle* handle = addEntry(entry, name);
    uploadPicture(*entry, static_cast<const uint8_t*>(pixels), width, height, pitch, hasAlpha,
                  false);
    // The handle is returned whether or not the upload succeeded.
    return handle;
}

cTextureHandle* cTextureManagerDX8::createEmpty(const char* name, int width, int height,
                                                bool hasAlpha, bool cube, bool)
{
    std::lock_guard<std::recursive_mutex> guard(owner_->deviceLock());
    auto* entry = new cTextureEntryDX8(owner_);
    cTextureHandle* handle = addEntry(entry, name);
    // A cube gets only its size and flags here. No image exists until the first face update, which
    // uploadCubeFace treats as fresh.
    if (cube)
    {
        // The faces come with their updates; the first one sets the cube up.
        entry->flags |= cTextureEntry::FlagCubeMap;
        entry->hasAlpha = hasAlpha;
        entry->width = width;
        entry->height = height;
        entry->depth = 1;
    }
    else if (width >= 1 && height >= 1 && width <= 16384 && height <= 16384)
    {
        // All-zero bytes, so alpha is 0 even where hasAlpha is set. The 4-byte row pitch also
        // passes for 3-byte pixels, since it is at least width * 3. Sizes outside 1..16384 leave
        // the entry without an image.
        const std::vector<uint8_t> black(std::size_t(width) * std::size_t(height) * 4, 0);
        uploadPicture(*entry, black.data(), width, height, width * 4, hasAlpha, false);
    }
    return handle;
}

cTextureHandle* cTextureManagerDX8::createVolume(const char* name, int width, int height, int depth,
                                                 bool hasAlpha, bool)
{
    std::lock_guard<std::recursive_mutex> guard(owner_->deviceLock());
    // The slices come with the handle's volume updates.
    auto* entry = new cTextureEntryDX8(owner_);
    // Only the shape is recorded, and uploadVolume makes the image on the first update. The
    // handle's volume update refuses entries without this flag.
    entry->flags |= cTextureEntryDX8::FlagVolume;
    entry->hasAlpha = hasAlpha;
    entry->width = width;
    entry->height = height;
    entry->depth = depth;
    return addEntry(entry, name);
}

cTextureHandle* cTextureManagerDX8::createPadded(const char* name, const void* pixels, int width,
                                                 int height, int format, float& scaleU,
                                                 float& scaleV)
{
    std::lock_guard<std::recursive_mutex> guard(owner_->deviceLock());
    // The device samples any size: the picture fills its texture.
    scaleU = 1.0f;
    scaleV = 1.0f;
    auto* entry = new cTextureEntryDX8(owner_);
    entry->flags |= cTextureEntry::FlagPadded;
    cTextureHandle* handle = addEntry(entry, name);
    // format: 1 (the skin's composite), 4 or 32 are 4 bytes a pixel with alpha, else 3, as the
    // GL plug-in reads them.
    const bool hasAlpha = format == 1 || format == 4 || format == 32;
    entry->hasAlpha = hasAlpha;
    // An absent picture, or one too large for the device, leaves the entry empty; nothing is
    // scaled here.
    if (pixels && width >= 1 && height >= 1)
    {
        const int maximum = int(owner_->device().properties().limits.maxImageDimension2D);
        if (width <= maximum && height <= maximum)
        {
            // One level at the exact picture size, with no mipmaps.
            const std::vector<std::vector<uint8_t>> level{
                toTexels(static_cast<const uint8_t*>(pixels), std::size_t(width) * height,
                         hasAlpha ? 4 : 3)};
            entry->width = width;
            entry->height = height;
            entry->depth = 1;
            uploadLevels(*entry, VK_FORMAT_B8G8R8A8_UNORM, !hasAlpha, width, height, level);
        }
    }
    return handle;
}

// ---- uploads ----------------------------------------------------------------------------------

bool cTextureManagerDX8::uploadDecoded(cTextureEntryDX8& entry, cLoadImage& image, bool reduce)
{
    // Block-compressed pictures go to the device as they are stored, where it samples them.
    if (auto* dds = dynamic_cast<LoadDDS*>(&image); dds && dds->isCompressed())
    {
        // Overwritten by blockFormat before use.
        int blockBytes = 16;
        const VkFormat format = blockFormat(dds->kind(), blockBytes);
        // A BC format the device cannot sample sends the picture down the decoded path below.
        if (format != VK_FORMAT_UNDEFINED && owner_->device().canSample(format))
        {
            std::vector<std::vector<uint8_t>> levels;
            int width = dds->width(), height = dds->height();
            // At most 16 levels are taken, and the loop stops at the first level that is missing
            // or shorter than its block count.
            for (int level = 0; level < dds->levelCount() && level < 16; ++level)
            {
                std::size_t size = 0;
                const uint8_t* data = dds->levelData(level, &size);
                // Block counts round up: a 10 x 10 DXT1 level needs 3 * 3 blocks of 8 bytes, 72
                // bytes in all. A 1 x 1 level still needs one block.
                const std::size_t needed = std::size_t((width + 3) / 4) *
                                           std::size_t((height + 3) / 4) * std::size_t(blockBytes);
                if (!data || size < needed)
                    break;
                // Only the needed bytes are kept, so any trailing data in a level is dropped.
                levels.emplace_back(data, data + needed);
                width = std::max(width / 2, 1);
                height = std::max(height / 2, 1);
            }
            // With no usable level, the decoded pixels below are used instead.
            if (!levels.empty())
            {
                owner_->logf(" (%d x %d BC) ", dds->width(), dds->height());
                entry.width = dds->width();
                entry.height = dds->height();
                entry.depth = 1;
                // alphaOne is false, so the block format's own alpha is sampled. The reduce flag
                // has no effect on this path.
                return uploadLevels(entry, format, false, dds->width(), dds->height(), levels);
            }
        }
    }
    const uint8_t* pixels = image.getPixels();
    if (!pixels)
        return false;
    owner_->logf(" (%d x %d %s) ", image.width(), image.height(),
                 image.hasAlpha() ? "RGBA" : "RGB");
    return uploadPicture(entry, pixels, image.width(), image.height(), int(image.stride()),
                         image.hasAlpha(), reduce);
}

bool cTextureManagerDX8::uploadPicture(cTextureEntryDX8& entry, const uint8_t* pixels, int width,
                                       int height, int pitch, bool hasAlpha, bool reduce)
{
    const int bytes = hasAlpha ? 4 : 3;
    // The pitch must cover one row: 100 pixels without alpha need at least 300 bytes.
    if (!pixels || width < 1 || height < 1 || pitch < width * bytes)
        return false;
    int wanted[2] = {width, height};
    const int reduction = owner_->textureReduction();
    // Each side is divided by 2^reduction, rounded up. 1000 with reduction 2 gives (1000 + 3) >> 2
    // = 250, and 1001 gives 251. The 64-bit sum keeps large sides from overflowing.
    if (reduce && reduction > 0)
    {
        for (int& side : wanted)
            side = int((int64_t(side) + (int64_t(1) << reduction) - 1) >> reduction);
    }
    // The device's 2D limit, never above 16384.
    const int maximum =
        int(std::min<uint32_t>(owner_->device().properties().limits.maxImageDimension2D, 16384));
    // textureSide gives the stored size for the wanted one within maximum; the picture is then
    // scaled to it.
    const int textureWidth = textureSide(wanted[0], maximum);
    const int textureHeight = textureSide(wanted[1], maximum);

    // Level 0 at the texture size, then each level halved from the one above, all as 4 bytes a
    // texel (an opaque picture gets alpha 255, and its view reads alpha as one as well).
    std::vector<uint8_t> scaled(std::size_t(textureWidth) * std::size_t(textureHeight) *
                                std::size_t(bytes));
    // scaled keeps the input's bytes per pixel, and toTexels widens it to four afterwards.
    scalePicture(pixels, width, height, pitch, bytes, scaled.data(), textureWidth, textureHeight);
    const std::vector<std::vector<uint8_t>> levels = levelChain(
        toTexels(scaled.data(), std::size_t(textureWidth) * std::size_t(textureHeight), bytes),
        textureWidth, textureHeight);
    entry.hasAlpha = hasAlpha;
    entry.width = textureWidth;
    entry.height = textureHeight;
    entry.depth = 1;
    return uploadLevels(entry, VK_FORMAT_B8G8R8A8_UNORM, !hasAlpha, textureWidth, textureHeight,
                        levels);
}

bool cTextureManagerDX8::updateVideo(cTextureEntryDX8& entry, int64_t timeMs)
{
    // A negative frame means the stream has no frame for this time.
    const int frame = videoFrameShownAt(entry, timeMs);
    if (frame < 0)
        return false;
    // The same frame with an image already in place needs no upload.
    if (frame == entry.lastVideoFrame && entry.image.image)
        return true;
    cVideoFrame picture;
    if (!videoFrameOf(entry.avi->frame(frame), picture))
        return false;
    const int frameWidth = picture.width;
    const int frameHeight = picture.height;
    const int maximum =
        int(std::min<uint32_t>(owner_->device().properties().limits.maxImageDimension2D, 16384));
    const int width = textureSide(frameWidth, maximum);
    const int height = textureSide(frameHeight, maximum);
    // This only applies after a first frame: a later frame of another size is refused rather than
    // reshaping the texture.
    if (entry.lastVideoFrame >= 0 && entry.image.image &&
        (width != entry.image.width || height != entry.image.height))
    {
        // A stream may change its frame size; a frame that does not cover the texture is not
        // shown (its rows would be read past their end).
        debugf("DX8: video frame %d is %d x %d, the texture %d x %d: not shown\n", frame,
               frameWidth, frameHeight, entry.image.width, entry.image.height);
        return false;
    }
    // The top-left part of the frame as the texture's one level, rows from the top down, as
    // the GL plug-in shows it.
    std::vector<std::vector<uint8_t>> level(1);
    level[0].resize(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y)
    {
        // Bottom-up frames are flipped: in a 240-row frame, y 0 reads row 239.
        const uint8_t* source =
            picture.rows + std::size_t(picture.bottomUp ? frameHeight - 1 - y : y) * picture.pitch;
        uint8_t* target = level[0].data() + std::size_t(y) * std::size_t(width) * 4;
        for (int x = 0; x < width; ++x)
        {
            // Source pixels are three bytes; each output texel gets alpha 255.
            target[x * 4 + 0] = source[x * 3 + 0];
            target[x * 4 + 1] = source[x * 3 + 1];
            target[x * 4 + 2] = source[x * 3 + 2];
            target[x * 4 + 3] = 255;
        }
    }
    entry.hasAlpha = false;
    entry.width = width;
    entry.height = height;
    entry.depth = 1;
    // On a failed upload, lastVideoFrame is left unchanged, so the frame is tried again on the
    // next call.
    if (!uploadLevels(entry, VK_FORMAT_B8G8R8A8_UNORM, true, width, height, level))
        return false;
    entry.lastVideoFrame = frame;
    return true;
}

bool cTextureManagerDX8::uploadCubeFace(cTextureEntryDX8& entry, int face, const uint8_t* pixels,
                                        int width, int height, int pitch, bool hasAlpha)
{
    const int bytes = hasAlpha ? 4 : 3;
    // Faces outside 0..kCubeFaceCount - 1 are refused.
    if (face < 0 || face >= kCubeFaceCount || !pixels || width < 1 || height < 1 ||
        pitch < width * bytes)
        return false;
    // Face 0, a missing image or an image of another kind starts a new cube; any other face reuses
    // the existing one.
    const bool fresh =
        face == 0 || !entry.image.image || entry.image.viewType != VK_IMAGE_VIEW_TYPE_CUBE;
    // Cube faces are square: the smaller side decides; later faces take the first one's side.
    const int side = fresh ? textureSide(std::min(width, height),
                                         largestSide(owner_->device().properties().limits,
                                                     VK_IMAGE_VIEW_TYPE_CUBE))
                           : entry.image.width;
    // Only the top-left square of the source is used: a 300 x 200 picture gives its 200 x 200
    // corner, scaled to side.
    const int square = std::min(width, height);
    std::vector<uint8_t> scaled(std::size_t(side) * std::size_t(side) * std::size_t(bytes));
    scalePicture(pixels, square, square, pitch, bytes, scaled.data(), side, side);
    const std::vector<uint8_t> texels =
        toTexels(scaled.data(), std::size_t(side) * std::size_t(side), bytes);
    std::vector<uint8_t> arranged(texels.size());
    // arrangeCubeFace reorders this face's texels before the mipmap chain is built from them.
    arrangeCubeFace(texels.data(), side, 4, face, arranged.data());
    const std::vector<std::vector<uint8_t>> levels = levelChain(std::move(arranged), side, side);
    if (fresh)
    {
        // shapeImage is asked for a cleared image, so faces not yet uploaded read as black.
        owner_->retireImage(entry.image);
        if (!shapeImage(entry, VK_IMAGE_VIEW_TYPE_CUBE, VK_FORMAT_B8G8R8A8_UNORM, !hasAlpha, side,
                        side, 1, int(levels.size()), true))
            return false;
        entry.flags |= cTextureEntry::FlagCubeMap;
        entry.hasAlpha = hasAlpha;
        entry.width = entry.height = side;
        entry.depth = 1;
    }
    std::vector<cTexelBlock> blocks;
    for (int level = 0; level < int(levels.size()); ++level)
    {
        // Level sizes follow the chain: side 256 at level 3 is 32.
        const int levelSide = std::max(side >> level, 1);
        blocks.push_back(
            {kCubeFaceSlot[face], level, levelSide, levelSide, 1, &levels[std::size_t(level)]});
    }
    return copyBlocks(entry, blocks);
}

bool cTextureManagerDX8::uploadVolume(cTextureEntryDX8& entry, const uint8_t* pixels, int width,
                                      int height, int depth, int rowPitch, int slicePitch,
                                      bool hasAlpha)
{
    const int bytes = hasAlpha ? 4 : 3;
    // Pitches are compared in 64 bits so that rowPitch * height cannot overflow.
    if (!pixels || width < 1 || height < 1 || depth < 1 || rowPitch < width * bytes ||
        int64_t(slicePitch) < int64_t(rowPitch) * height)
        return false;
    const int maximum = largestSide(owner_->device().properties().limits, VK_IMAGE_VIEW_TYPE_3D);
    // Each side must come back unchanged from textureSide, or the volume is refused with the log
    // below.
    if (textureSide(width, maximum) != width || textureSide(height, maximum) != height ||
        textureSide(depth, maximum) != depth)
    {
        owner_->logf("Width, Height and Depth must be power of two (3D texture / Pencil effect)\n");
        return false;
    }
    // Caps the total four-byte texel size at kImageMaxBytes.
    if (int64_t(width) * height * depth * 4 > kImageMaxBytes)
        return false;
    // Slice after slice, rows packed, as blue-green-red-alpha texels.
    std::vector<uint8_t> texels(std::size_t(width) * std::size_t(height) * std::size_t(depth) * 4);
    for (int z = 0; z < depth; ++z)
        for (int y = 0; y < height; ++y)
        {
            // Rows are converted one at a time, since source rows and slices may carry padding
            // past width * bytes.
            const std::vector<uint8_t> row =
                toTexels(pixels + std::size_t(z) * std::size_t(slicePitch) +
                             std::size_t(y) * std::size_t(rowPitch),
                         std::size_t(width), bytes);
            std::memcpy(texels.data() + (std::size_t(z) * std::size_t(height) + std::size_t(y)) *
                                            std::size_t(width) * 4,
                        row.data(), row.size());
        }
    // One level, not cleared, because the copy below writes every texel.
    if (!shapeImage(entry, VK_IMAGE_VIEW_TYPE_3D, VK_FORMAT_B8G8R8A8_UNORM, !hasAlpha, width,
                    height, depth, 1, false))
        return false;
    entry.flags |= cTextureEntryDX8::FlagVolume;
    entry.hasAlpha = hasAlpha;
    entry.width = width;
    entry.height = height;
    entry.depth = depth;
    return copyBlocks(entry, {{0, 0, width, height, depth, &texels}});
}

bool cTextureManagerDX8::uploadLevels(cTextureEntryDX8& entry, VkFormat format, bool alphaOne,
                                      int width, int height,
                                      const std::vector<std::vector<uint8_t>>& levels)
{
    const int count = int(levels.size());
    if (count < 1 ||
        !shapeImage(entry, VK_IMAGE_VIEW_TYPE_2D, format, alphaOne, width, height, 1, count, false))
        return false;
    std::vector<cTexelBlock> blocks;
    for (int level = 0; level < count; ++level)
        blocks.push_back({0, level, std::max(width >> level, 1), std::max(height >> level, 1), 1,
                          &levels[std::size_t(level)]});
    return copyBlocks(entry, blocks);
}

cTextureEntryDX8* cTextureManagerDX8::normalisationCube()
{
    std::lock_guard<std::recursive_mutex> guard(owner_->deviceLock());
    // After a failed build the entry stays with no image, so later calls return null without
    // trying again.
    if (normalisationCube_)
        return normalisationCube_->image.image ? normalisationCube_.get() : nullptr;
    normalisationCube_ = std::make_unique<cTextureEntryDX8>(owner_);
    cTextureEntryDX8& entry = *normalisationCube_;
    constexpr int kSide = kNormalisationCubeSide;
    if (!shapeImage(entry, VK_IMAGE_VIEW_TYPE_CUBE, VK_FORMAT_B8G8R8A8_UNORM, true, kSide, kSide,
                    1, 1, false))
        return nullptr;
    entry.flags |= cTextureEntry::FlagCubeMap;
    entry.width = entry.height = kSide;
    std::vector<uint8_t> rgb(std::size_t(kSide * kSide * 3));
    std::vector<std::vector<uint8_t>> faces(kCubeFaceCount);
    std::vector<cTexelBlock> blocks;
    for (int face = 0; face < kCubeFaceCount; ++face)
    {
        // The faces come in the device's order already, as red-green-blue bytes.
        normalisationCubeFace(face, rgb.data());
        std::vector<uint8_t>& texels = faces[std::size_t(face)];
        texels.resize(std::size_t(kSide * kSide * 4));
        for (std::size_t i = 0; i < std::size_t(kSide * kSide); ++i)
        {
            // Red and blue swap places: rgb holds red-green-blue, and the texels are
            // blue-green-red-alpha.
            texels[4 * i] = rgb[3 * i + 2];
            texels[4 * i + 1] = rgb[3 * i + 1];
            texels[4 * i + 2] = rgb[3 * i];
            texels[4 * i + 3] = 255;
        }
        // The layer is the face index itself, without kCubeFaceSlot, since these faces already
        // come in the device's order.
        blocks.push_back({face, 0, kSide, kSide, 1, &texels});
    }
    if (!copyBlocks(entry, blocks))
    {
        // A failed copy drops the image, so later calls return null.
        owner_->retireImage(entry.image);
        return nullptr;
    }
    return &entry;
}

bool cTextureManagerDX8::shapeImage(cTextureEntryDX8& entry, VkImageViewType type, VkFormat format,
                                    bool alphaOne, int width, int height, int depth, int levels,
                                    bool cleared)
{
    // The same shape keeps the image; otherwise a new one replaces it.
    const cImageVK& image = entry.image;
    // Every property, alphaOne included, must match to keep the image. Any difference gives a new
    // image, and the old contents are gone.
    if (image.image && image.viewType == type && image.width == width && image.height == height &&
        image.depth == depth && image.format == format && image.levels == levels &&
        entry.alphaOne == alphaOne)
        return true;
    owner_->retireImage(entry.image);
    if (!createTextureImage(owner_->device(), width, height, levels, format, alphaOne, entry.image,
                            type, depth))
        return false;
    entry.levels = levels;
    entry.alphaOne = alphaOne;
    // Without cleared, the new image's contents are undefined until something is copied in.
    if (!cleared)
        return true;
    return owner_->submitOnce(
        [&](VkCommandBuffer commands)
        {
            transition(commands, entry.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
            const VkClearColorValue black{};
            // All levels and all layers are cleared, so every cube face starts black.
            const VkImageSubresourceRange all{VK_IMAGE_ASPECT_COLOR_BIT, 0, uint32_t(levels), 0,
                                              uint32_t(entry.image.layers)};
            vkCmdClearColorImage(commands, entry.image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                 &black, 1, &all);
            transition(commands, entry.image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        });
}

bool cTextureManagerDX8::copyBlocks(cTextureEntryDX8& entry, const std::vector<cTexelBlock>& blocks)
{
    cVulkanDevice& device = owner_->device();
    std::size_t total = 0;
    for (const cTexelBlock& block : blocks)
        total += (block.bytes->size() + 15) & ~std::size_t(15);
    cBufferVK staging;
    // An empty block list is refused.
    if (blocks.empty() || !createBuffer(device, total, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, staging))
        return false;
    std::vector<VkBufferImageCopy> regions;
    std::size_t offset = 0;
    for (const cTexelBlock& block : blocks)
    {
        std::memcpy(static_cast<uint8_t*>(staging.mapped) + offset, block.bytes->data(),
                    block.bytes->size());
        VkBufferImageCopy region{};
        region.bufferOffset = offset;
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, uint32_t(block.level),
                                   uint32_t(block.layer), 1};
        region.imageOffset = {block.x, block.y, 0};
        region.imageExtent = {uint32_t(block.width), uint32_t(block.height), uint32_t(block.depth)};
        regions.push_back(region);
        offset += (block.bytes->size() + 15) & ~std::size_t(15);
    }
    // flushBuffer is called after all the memcpy calls and before the submit that reads the
    // buffer.
    flushBuffer(device, staging);
    const bool done = owner_->submitOnce(
        [&](VkCommandBuffer commands)
        {
            // All blocks go in one submit, between a move to transfer destination and a move back
            // to shader reading.
            transition(commands, entry.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
            vkCmdCopyBufferToImage(commands, staging.buffer, entry.image.image,
                                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, uint32_t(regions.size()),
                                   regions.data());
            transition(commands, entry.image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        });
    destroyBuffer(device, staging);
    return done;
}

bool cTextureManagerDX8::uploadRect(cTextureEntryDX8& entry, const uint8_t* pixels, bool hasAlpha,
                                    const cTextureRect& rect, int pitch)
{
    const cImageVK& image = entry.image;
    const int bytes = hasAlpha ? 4 : 3;
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (width < 1 || height < 1 || pitch < width * bytes)
        return false;
    const bool plain =
        (entry.flags & (cTextureEntry::FlagCubeMap | cTextureEntryDX8::FlagVolume)) == 0;
    // A rectangle covering the whole of a plain texture replaces it. A non-padded entry goes
    // through uploadPicture, which rescales and builds new mipmaps. A padded entry keeps exactly
    // the rectangle's size with one level.
    if (plain && rect.left <= 0 && rect.top <= 0 && rect.right >= entry.width &&
        rect.bottom >= entry.height)
    {
        if ((entry.flags & cTextureEntry::FlagPadded) == 0)
            return uploadPicture(entry, pixels, width, height, pitch, hasAlpha, false);
        std::vector<std::vector<uint8_t>> level(1);
        level[0].resize(std::size_t(width) * std::size_t(height) * 4);
        for (int y = 0; y < height; ++y)
            std::memcpy(
                level[0].data() + std::size_t(y) * std::size_t(width) * 4,
                toTexels(pixels + std::size_t(y) * std::size_t(pitch), std::size_t(width), bytes)
                    .data(),
                std::size_t(width) * 4);
        entry.hasAlpha = hasAlpha;
        entry.width = width;
        entry.height = height;
        entry.depth = 1;
        return uploadLevels(entry, VK_FORMAT_B8G8R8A8_UNORM, !hasAlpha, width, height, level);
    }
    // In place only where the lower levels do not need the rectangle again.
    if (!plain || !image.image || image.format != VK_FORMAT_B8G8R8A8_UNORM || entry.levels != 1 ||
        hasAlpha != entry.hasAlpha)
        return false;
    // The rectangle is clipped to the image, and the source pointer below is offset to match.
    // Example: left -4 becomes 0, and each row skips 4 source pixels.
    const int left = std::max(rect.left, 0);
    const int top = std::max(rect.top, 0);
    const int right = std::min(rect.right, image.width);
    const int bottom = std::min(rect.bottom, image.height);
    if (right <= left || bottom <= top)
        return false;
    std::vector<uint8_t> texels;
    texels.reserve(std::size_t(right - left) * std::size_t(bottom - top) * 4);
    for (int y = top; y < bottom; ++y)
    {
        const uint8_t* row = pixels + std::size_t(y - rect.top) * std::size_t(pitch) +
                             std::size_t(left - rect.left) * std::size_t(bytes);
        const std::vector<uint8_t> four = toTexels(row, std::size_t(right - left), bytes);
        texels.insert(texels.end(), four.begin(), four.end());
    }
    // The block's last two fields place it at left, top in the image.
    return copyBlocks(entry, {{0, 0, right - left, bottom - top, 1, &texels, left, top}});
}

bool cTextureManagerDX8::readTexels(cTextureEntryDX8& entry, int face, std::vector<uint8_t>& out)
{
    std::lock_guard<std::recursive_mutex> guard(owner_->deviceLock());
    cImageVK& image = entry.image;
    // Only four-byte BGRA images are read, and face must be one of the image's layers.
    if (!image.image || image.format != VK_FORMAT_B8G8R8A8_UNORM || face < 0 ||
        face >= image.layers)
        return false;
    cVulkanDevice& device = owner_->device();
    // Reads level 0 of one layer only; depth counts for volumes.
    const std::size_t size =
        std::size_t(image.width) * std::size_t(image.height) * std::size_t(image.depth) * 4;
    cBufferVK readback;
    if (!createBuffer(device, size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, readback))
        return false;
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, uint32_t(face), 1};
    region.imageExtent = {uint32_t(image.width), uint32_t(image.height), uint32_t(image.depth)};
    const bool done = owner_->submitOnce(
        [&](VkCommandBuffer commands)
        {
            // After the copy the image goes back to shader reading, so sampling still works after
            // a read.
            transition(commands, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
            vkCmdCopyImageToBuffer(commands, image.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                   readback.buffer, 1, &region);
            // Recorded between the copy and the host's read of readback below.
            makeTransfersVisibleToHost(commands);
            transition(commands, image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        });
    if (done)
    {
        invalidateBuffer(device, readback);
        const auto* bytes = static_cast<const uint8_t*>(readback.mapped);
        // out is replaced only when the submit succeeded.
        out.assign(bytes, bytes + size);
    }
    destroyBuffer(device, readback);
    return done;
}

} // namespace qelt::dx8
