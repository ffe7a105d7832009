// The Vulkan renderer's texture manager: entries, file loading through the image loaders, the
// size rules, mipmap levels and uploads.
#include "plugins/dx8/texture_manager_dx8.h"

#include "core/file.h"
#include "core/file_manager.h"
#include "core/log_manager.h"
#include "plugins/dx8/renderer_dx8.h"
#include "render/avi_file.h"
#include "render/load_image.h"
#include "render/picture_scaling.h"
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
    blockBytes = kind == LoadDDS::KindDXT1 ? 8 : 16;
    switch (kind)
    {
    case LoadDDS::KindDXT1: return VK_FORMAT_BC1_RGBA_UNORM_BLOCK;
    case LoadDDS::KindDXT3: return VK_FORMAT_BC2_UNORM_BLOCK;
    case LoadDDS::KindDXT5: return VK_FORMAT_BC3_UNORM_BLOCK;
    default: return VK_FORMAT_UNDEFINED;
    }
}
} // namespace

// ---- entries and handles ----------------------------------------------------------------------

cTextureEntryDX8::~cTextureEntryDX8()
{
    owner->retireImage(image);
}

cTextureHandleDX8::cTextureHandleDX8(CD3DApplication* renderer, int entry)
    : cTextureHandle(renderer, entry), owner_(renderer)
{
}

cTextureHandleDX8::~cTextureHandleDX8()
{
    std::lock_guard<std::recursive_mutex> guard(owner_->deviceLock());
    if (cTextureManager* manager = owner_->textureManager())
        manager->DecreaseReference(entry_);
}

bool cTextureHandleDX8::updatePixels(const void* pixels, bool hasAlpha, int width, int height,
                                     int pitch, int)
{
    std::lock_guard<std::recursive_mutex> guard(owner_->deviceLock());
    auto* manager = static_cast<cTextureManagerDX8*>(owner_->textureManager());
    cTextureEntryDX8* entry = manager ? manager->entryOf(this) : nullptr;
    return entry && manager->uploadPicture(*entry, static_cast<const uint8_t*>(pixels), width,
                                           height, pitch, hasAlpha, false);
}

bool cTextureHandleDX8::updateRectPixels(const void*, bool, const cTextureRect&, int)
{
    return false; // parts of a texture are not updated yet
}

bool cTextureHandleDX8::updateVolumePixels(const void*, bool, const cTextureBox&, int, int)
{
    return false; // volume textures are not made yet
}

void cTextureHandleDX8::info(cTextureInfo& out)
{
    auto* manager = static_cast<cTextureManagerDX8*>(owner_->textureManager());
    const cTextureEntryDX8* entry = manager ? manager->entryOf(this) : nullptr;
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
    if (!handle || handle->renderer() != owner_)
        return nullptr;
    const int index = handle->entry();
    if (index < 0 || index >= int(entries_.size()))
        return nullptr;
    return static_cast<cTextureEntryDX8*>(entries_[std::size_t(index)]);
}

cTextureHandle* cTextureManagerDX8::addEntry(cTextureEntryDX8* entry, const char* name)
{
    entry->name = platform::lowerCase(name ? name : "");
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
    for (std::size_t i = 0; i < entries_.size(); ++i)
    {
        if (entries_[i] && entries_[i]->name == lowered)
        {
            ++entries_[i]->refCount;
            return new cTextureHandleDX8(owner_, int(i));
        }
    }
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
    if (!files || !files->findFile(name, kTextureExtensions, path))
    {
        owner_->logf("  ... NOT FOUND\n");
        return false;
    }
    owner_->logf("  from: %s", path.c_str());
    bool loaded = false;
    if (platform::lowerExtension(path) == "avi")
    {
        loaded = openAviStream(path.c_str(), entry) && updateVideo(entry, 0);
        owner_->logf(loaded ? "  ... OK\n" : "  ... ERROR\n");
        return loaded;
    }
    try
    {
        std::unique_ptr<cFile> file(files->openFile(path.c_str()));
        std::unique_ptr<cLoadImage> image =
            file ? loadImageFile(*file, platform::lowerExtension(path)) : nullptr;
        loaded = image && uploadDecoded(entry, *image, true);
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

cTextureHandle* cTextureManagerDX8::createFromMemoryFile(const char* name, cFile* file)
{
    std::lock_guard<std::recursive_mutex> guard(owner_->deviceLock());
    auto* entry = new cTextureEntryDX8(owner_);
    cTextureHandle* handle = addEntry(entry, name);
    std::string extension = platform::lowerExtension(name ? name : "");
    if (extension.empty())
        extension = "dds";
    try
    {
        std::unique_ptr<cLoadImage> image = file ? loadImageFile(*file, extension) : nullptr;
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
    return handle;
}

cTextureHandle* cTextureManagerDX8::createEmpty(const char* name, int width, int height,
                                                bool hasAlpha, bool, bool)
{
    std::lock_guard<std::recursive_mutex> guard(owner_->deviceLock());
    auto* entry = new cTextureEntryDX8(owner_);
    cTextureHandle* handle = addEntry(entry, name);
    if (width >= 1 && height >= 1 && width <= 16384 && height <= 16384)
    {
        const std::vector<uint8_t> black(std::size_t(width) * std::size_t(height) * 4, 0);
        uploadPicture(*entry, black.data(), width, height, width * 4, hasAlpha, false);
    }
    return handle;
}

cTextureHandle* cTextureManagerDX8::createVolume(const char* name, int, int, int, bool, bool)
{
    std::lock_guard<std::recursive_mutex> guard(owner_->deviceLock());
    // Volume textures are not made yet: an entry without a picture, drawn untextured.
    auto* entry = new cTextureEntryDX8(owner_);
    return addEntry(entry, name);
}

cTextureHandle* cTextureManagerDX8::createPadded(const char* name, const void* pixels, int width,
                                                 int height, int, float& scaleU, float& scaleV)
{
    std::lock_guard<std::recursive_mutex> guard(owner_->deviceLock());
    // The device samples any size: the picture fills its texture.
    scaleU = 1.0f;
    scaleV = 1.0f;
    auto* entry = new cTextureEntryDX8(owner_);
    entry->flags |= cTextureEntry::FlagPadded;
    cTextureHandle* handle = addEntry(entry, name);
    if (pixels && width >= 1 && height >= 1)
    {
        const int maximum = int(owner_->device().properties().limits.maxImageDimension2D);
        if (width <= maximum && height <= maximum)
        {
            std::vector<std::vector<uint8_t>> level(1);
            level[0].assign(static_cast<const uint8_t*>(pixels),
                            static_cast<const uint8_t*>(pixels) + std::size_t(width) * height * 4);
            entry->width = width;
            entry->height = height;
            entry->depth = 1;
            uploadLevels(*entry, VK_FORMAT_B8G8R8A8_UNORM, false, width, height, level);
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
        int blockBytes = 16;
        const VkFormat format = blockFormat(dds->kind(), blockBytes);
        if (format != VK_FORMAT_UNDEFINED && owner_->device().canSample(format))
        {
            std::vector<std::vector<uint8_t>> levels;
            int width = dds->width(), height = dds->height();
            for (int level = 0; level < dds->levelCount() && level < 16; ++level)
            {
                std::size_t size = 0;
                const uint8_t* data = dds->levelData(level, &size);
                const std::size_t needed = std::size_t((width + 3) / 4) *
                                           std::size_t((height + 3) / 4) * std::size_t(blockBytes);
                if (!data || size < needed)
                    break;
                levels.emplace_back(data, data + needed);
                width = std::max(width / 2, 1);
                height = std::max(height / 2, 1);
            }
            if (!levels.empty())
            {
                owner_->logf(" (%d x %d BC) ", dds->width(), dds->height());
                entry.width = dds->width();
                entry.height = dds->height();
                entry.depth = 1;
                return uploadLevels(entry, format, false, dds->width(), dds->height(), levels);
            }
        }
    }
    const uint8_t* pixels = image.getPixels();
    if (!pixels)
        return false;
    owner_->logf(" (%d x %d %s) ", image.width(), image.height(), image.hasAlpha() ? "RGBA" : "RGB");
    return uploadPicture(entry, pixels, image.width(), image.height(), int(image.stride()),
                         image.hasAlpha(), reduce);
}

bool cTextureManagerDX8::uploadPicture(cTextureEntryDX8& entry, const uint8_t* pixels, int width,
                                       int height, int pitch, bool hasAlpha, bool reduce)
{
    const int bytes = hasAlpha ? 4 : 3;
    if (!pixels || width < 1 || height < 1 || pitch < width * bytes)
        return false;
    int wanted[2] = {width, height};
    const int reduction = owner_->textureReduction();
    if (reduce && reduction > 0)
    {
        for (int& side : wanted)
            side = int((int64_t(side) + (int64_t(1) << reduction) - 1) >> reduction);
    }
    const int maximum = int(std::min<uint32_t>(
        owner_->device().properties().limits.maxImageDimension2D, 16384));
    const int textureWidth = textureSide(wanted[0], maximum);
    const int textureHeight = textureSide(wanted[1], maximum);

    // Level 0 at the texture size, then each level halved from the one above, all as 4 bytes a
    // texel (an opaque picture gets alpha 255, and its view reads alpha as one as well).
    std::vector<uint8_t> scaled(std::size_t(textureWidth) * std::size_t(textureHeight) *
                                std::size_t(bytes));
    scalePicture(pixels, width, height, pitch, bytes, scaled.data(), textureWidth, textureHeight);
    std::vector<std::vector<uint8_t>> levels;
    std::vector<uint8_t> top(std::size_t(textureWidth) * std::size_t(textureHeight) * 4);
    for (std::size_t i = 0, o = 0; o < top.size(); i += std::size_t(bytes), o += 4)
    {
        top[o + 0] = scaled[i + 0];
        top[o + 1] = scaled[i + 1];
        top[o + 2] = scaled[i + 2];
        top[o + 3] = hasAlpha ? scaled[i + 3] : 255;
    }
    levels.push_back(std::move(top));
    for (int w = textureWidth, h = textureHeight; w > 1 || h > 1;)
    {
        std::vector<uint8_t> next(std::size_t(std::max(w / 2, 1)) * std::size_t(std::max(h / 2, 1)) * 4);
        halvePicture(levels.back().data(), w, h, 4, next.data());
        levels.push_back(std::move(next));
        w = std::max(w / 2, 1);
        h = std::max(h / 2, 1);
    }
    entry.hasAlpha = hasAlpha;
    entry.width = textureWidth;
    entry.height = textureHeight;
    entry.depth = 1;
    return uploadLevels(entry, VK_FORMAT_B8G8R8A8_UNORM, !hasAlpha, textureWidth, textureHeight,
                        levels);
}

bool cTextureManagerDX8::updateVideo(cTextureEntryDX8& entry, int64_t timeMs)
{
    const int frame = videoFrameShownAt(entry, timeMs);
    if (frame < 0)
        return false;
    if (frame == entry.lastVideoFrame && entry.image.image)
        return true;
    cVideoFrame picture;
    if (!videoFrameOf(entry.avi->frame(frame), picture))
        return false;
    const int frameWidth = picture.width;
    const int frameHeight = picture.height;
    const int maximum = int(std::min<uint32_t>(
        owner_->device().properties().limits.maxImageDimension2D, 16384));
    const int width = textureSide(frameWidth, maximum);
    const int height = textureSide(frameHeight, maximum);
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
        const uint8_t* source =
            picture.rows + std::size_t(picture.bottomUp ? frameHeight - 1 - y : y) * picture.pitch;
        uint8_t* target = level[0].data() + std::size_t(y) * std::size_t(width) * 4;
        for (int x = 0; x < width; ++x)
        {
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
    if (!uploadLevels(entry, VK_FORMAT_B8G8R8A8_UNORM, true, width, height, level))
        return false;
    entry.lastVideoFrame = frame;
    return true;
}

bool cTextureManagerDX8::uploadLevels(cTextureEntryDX8& entry, VkFormat format, bool alphaOne,
                                      int width, int height,
                                      const std::vector<std::vector<uint8_t>>& levels)
{
    cVulkanDevice& device = owner_->device();
    const int count = int(levels.size());
    if (count < 1)
        return false;
    // The same size and format keep the image; otherwise a new one replaces it.
    if (!entry.image.image || entry.image.width != width || entry.image.height != height ||
        entry.image.format != format || entry.image.levels != count ||
        entry.alphaOne != alphaOne)
    {
        owner_->retireImage(entry.image);
        if (!createTextureImage(device, width, height, count, format, alphaOne, entry.image))
            return false;
    }
    entry.levels = count;
    entry.alphaOne = alphaOne;
    std::size_t total = 0;
    for (const auto& level : levels)
        total += (level.size() + 15) & ~std::size_t(15);
    cBufferVK staging;
    if (!createBuffer(device, total, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, staging))
        return false;
    std::vector<VkBufferImageCopy> regions;
    std::size_t offset = 0;
    for (int level = 0; level < count; ++level)
    {
        std::memcpy(static_cast<uint8_t*>(staging.mapped) + offset, levels[level].data(),
                    levels[level].size());
        VkBufferImageCopy region{};
        region.bufferOffset = offset;
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, uint32_t(level), 0, 1};
        region.imageExtent = {uint32_t(std::max(width >> level, 1)),
                              uint32_t(std::max(height >> level, 1)), 1};
        regions.push_back(region);
        offset += (levels[level].size() + 15) & ~std::size_t(15);
    }
    flushBuffer(device, staging);
    const bool done = owner_->submitOnce([&](VkCommandBuffer commands) {
        transition(commands, entry.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        vkCmdCopyBufferToImage(commands, staging.buffer, entry.image.image,
                               VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, uint32_t(regions.size()),
                               regions.data());
        transition(commands, entry.image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    });
    destroyBuffer(device, staging);
    return done;
}

} // namespace qelt::dx8
