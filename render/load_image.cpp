// The loader base: the row stride rule, the size limits and the pixel block.
#include "render/load_image.h"

#include "core/file.h"
#include "core/file_memory.h"
#include "platform/text_compare.h"

#include <new>

namespace qelt
{

// Rounds the bit count up to whole bytes, then up to a multiple of 4. For example, width 5 at 24
// bits gives 120 bits, which is 15 bytes and becomes 16; width 3 gives 9 bytes, which becomes 12.
int64_t imageRowStride(int64_t width, int bitsPerPixel)
{
    if (width <= 0 || bitsPerPixel <= 0)
        return 0;
    return ((width * bitsPerPixel + 7) / 8 + 3) & ~int64_t(3);
}

cLoadImage::~cLoadImage() = default;

uint8_t* cLoadImage::getPixels()
{
    return pixels_.get();
}

bool cLoadImage::load(cFile* file)
{
    if (!file)
    {
        clear();
        return false;
    }
    return load(*file);
}

bool cLoadImage::load(const void* data, std::size_t size)
{
    // A null block of size 0 is allowed through and loads as an empty memory file.
    if (!data && size > 0)
    {
        clear();
        return false;
    }
    // The memory file lives only for this call, so the block is read but not kept.
    cFileMemory file(data, size);
    return load(file);
}

void cLoadImage::clear()
{
    height_ = 0;
    width_ = 0;
    pixels_.reset();
    hasAlpha_ = false;
    pendingPalette_ = false;
}

bool cLoadImage::sizeAllowed(int64_t width, int64_t height, bool hasAlpha, int64_t depth)
{
    // The sides are bounded first, which keeps the byte products below within 64 bits.
    if (width <= 0 || height <= 0 || depth <= 0 || width > kImageMaxSide ||
        height > kImageMaxSide || depth > kImageMaxSide)
        return false;
    const int64_t sliceBytes = imageRowStride(width, hasAlpha) * height;
    // Both one slice and the whole volume must fit the byte limit.
    return sliceBytes <= kImageMaxBytes && sliceBytes * depth <= kImageMaxBytes;
}

bool cLoadImage::allocatePixels(int width, int height, bool hasAlpha, int depth)
{
    // Clearing first means every false return leaves an empty picture.
    clear();
    if (!sizeAllowed(width, height, hasAlpha, depth))
        return false;
    const int64_t bytes = imageRowStride(width, hasAlpha) * height * depth;
    // Zeroed: the padding at the end of each row is never written by the decoders, and
    // uninitialised bytes must not reach textures or written files.
    pixels_.reset(new (std::nothrow) uint8_t[std::size_t(bytes)]());
    if (!pixels_)
        return false;
    // Width, height and alpha are set only after the block exists, so a failed allocation leaves
    // them at 0.
    width_ = width;
    height_ = height;
    hasAlpha_ = hasAlpha;
    return true;
}

bool readWholeFile(cFile& file, std::vector<uint8_t>& bytes, int64_t limit)
{
    bytes.clear();
    // Grow only by what really arrives, so a file that claims much and holds little costs little.
    constexpr std::size_t kChunk = 64 * 1024;
    for (;;)
    {
        const std::size_t used = bytes.size();
        // Checked before each chunk, so at most one chunk past the limit is read before the loop
        // gives up.
        if (int64_t(used) > limit)
            return false;
        bytes.resize(used + kChunk);
        const std::size_t got = file.read(bytes.data() + used, kChunk);
        bytes.resize(used + got);
        // A read of 0 bytes is taken as the end of the file.
        if (got == 0)
            break;
    }
    return int64_t(bytes.size()) <= limit;
}

std::unique_ptr<cLoadImage> makeImageLoader(std::string_view extension)
{
    // Lowercasing first lets "PNG" and "png" pick the same loader.
    const std::string kind = platform::lowerCase(std::string(extension));
    if (kind == "bmp")
        return std::make_unique<LoadBMP>();
    if (kind == "tga")
        return std::make_unique<LoadTGA>();
    if (kind == "jpg" || kind == "jpeg")
        return std::make_unique<LoadJPEG>();
    if (kind == "png")
        return std::make_unique<LoadPNG>();
    if (kind == "dds")
        return std::make_unique<LoadDDS>();
    return nullptr;
}

std::unique_ptr<cLoadImage> loadImageFile(cFile& file, std::string_view extension)
{
    std::unique_ptr<cLoadImage> image = makeImageLoader(extension);
    if (!image || !image->load(file))
        return nullptr;
    return image;
}

} // namespace qelt
