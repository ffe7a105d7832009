// The PNG loader on libpng: every colour type and depth, interlaced or not, with gamma; palette
// pictures keep their indices until the pixels are first asked for.
#include "render/load_image.h"

#include "core/file.h"

#include <cstring>
#include <new>

#include <png.h>

namespace qelt
{

namespace
{

// Ancillary chunks (text, colour profiles) are refused beyond this size.
constexpr png_alloc_size_t kMostChunkBytes = 8u << 20;

// libpng's error exits return through its jump buffer; nothing is written anywhere.
[[noreturn]] void pngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// A short read is a damaged file.
void pngRead(png_structp png, png_bytep data, png_size_t length)
{
    auto* file = static_cast<cFile*>(png_get_io_ptr(png));
    if (file->read(data, length) != length)
        png_error(png, "truncated");
}

} // namespace

void LoadPNG::clear()
{
    cLoadImage::clear();
    paletteCount_ = 0;
    std::memset(palette_, 0, sizeof(palette_));
    std::memset(alphaTable_, 255, sizeof(alphaTable_));
    std::memset(paletteWithAlpha_, 0, sizeof(paletteWithAlpha_));
    for (int i = 0; i < 256; ++i)
        paletteWithAlpha_[i * 4 + 3] = 255;
    indices_.reset();
}

bool LoadPNG::load(cFile& file)
{
    clear();
    png_byte signature[8];
    if (file.read(signature, 8) != 8 || png_sig_cmp(signature, 0, 8) != 0)
        return false;

    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info)
    {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // Plain data only from here on: longjmp runs no destructors.
    png_bytep* volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png)))
    {
        delete[] rows;
        png_destroy_read_struct(&png, &info, nullptr);
        clear();
        return false;
    }
    png_set_read_fn(png, &file, pngRead);
    png_set_sig_bytes(png, 8);
    png_set_user_limits(png, kImageMaxSide, kImageMaxSide);
    png_set_chunk_malloc_max(png, kMostChunkBytes);
    png_read_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int depth = png_get_bit_depth(png, info);
    const int colourType = png_get_color_type(png, info);
    const bool isPalette = colourType == PNG_COLOR_TYPE_PALETTE;
    // A palette picture may gain alpha from its transparency chunk: refuse by the larger size.
    const bool pictureAlpha = isPalette || (colourType & PNG_COLOR_MASK_ALPHA) != 0;
    if (!sizeAllowed(width, height, pictureAlpha))
        png_error(png, "size");

    double fileGamma = 0.0;
    if (png_get_gAMA(png, info, &fileGamma) && fileGamma > 0.0)
        png_set_gamma(png, 2.2, fileGamma);
    if (depth == 16)
        png_set_strip_16(png);
    if (isPalette)
        png_set_packing(png); // one byte per index
    else
    {
        if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        {
            if (depth < 8)
                png_set_expand_gray_1_2_4_to_8(png);
            png_set_gray_to_rgb(png);
        }
        png_set_bgr(png);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const bool hasAlpha = (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) != 0;
    const int64_t rowStride =
        isPalette ? imageRowStride(width, 8) : imageRowStride(width, hasAlpha);
    // Each row is read at its own stride offset; the library's row length must fit in it.
    if (int64_t(png_get_rowbytes(png, info)) > rowStride)
        png_error(png, "row length");

    uint8_t* block = nullptr;
    if (isPalette)
    {
        indices_.reset(new (std::nothrow) uint8_t[std::size_t(rowStride * height)]()); // padding zeroed
        block = indices_.get();
    }
    else if (allocatePixels(int(width), int(height), hasAlpha))
        block = pixels_.get();
    rows = new (std::nothrow) png_bytep[height];
    if (!block || !rows)
        png_error(png, "memory");
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = block + y * rowStride;
    png_read_image(png, rows);
    png_read_end(png, nullptr);

    if (isPalette)
    {
        png_colorp entries = nullptr;
        int count = 0;
        if (!png_get_PLTE(png, info, &entries, &count) || count <= 0 || count > 256)
            png_error(png, "palette");
        paletteCount_ = count;
        for (int i = 0; i < count; ++i)
        {
            palette_[i * 3 + 0] = entries[i].blue;
            palette_[i * 3 + 1] = entries[i].green;
            palette_[i * 3 + 2] = entries[i].red;
        }
        png_bytep alphas = nullptr;
        int alphaCount = 0;
        png_color_16p unused = nullptr;
        if (png_get_tRNS(png, info, &alphas, &alphaCount, &unused) && alphas)
        {
            hasAlpha_ = true;
            for (int i = 0; i < alphaCount && i < 256; ++i)
                alphaTable_[i] = alphas[i];
        }
        for (int i = 0; i < 256; ++i)
        {
            std::memcpy(&paletteWithAlpha_[i * 4], &palette_[i * 3], 3);
            paletteWithAlpha_[i * 4 + 3] = alphaTable_[i];
        }
        // An index beyond the palette has no colour: the file is damaged.
        for (png_uint_32 y = 0; y < height; ++y)
            for (png_uint_32 x = 0; x < width; ++x)
                if (rows[y][x] >= count)
                    png_error(png, "index");
        width_ = int32_t(width);
        height_ = int32_t(height);
        pendingPalette_ = true;
    }
    delete[] rows;
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

uint8_t* LoadPNG::getPixels()
{
    if (!pendingPalette_)
        return pixels_.get();
    const int64_t rowStride = stride();
    const int64_t indexStride = imageRowStride(width_, 8);
    pixels_.reset(new (std::nothrow) uint8_t[std::size_t(rowStride * height_)]()); // padding zeroed
    if (!pixels_)
        return nullptr;
    const int bytes = hasAlpha_ ? 4 : 3;
    const uint8_t* table = hasAlpha_ ? paletteWithAlpha_ : palette_;
    for (int64_t y = 0; y < height_; ++y)
    {
        const uint8_t* in = indices_.get() + y * indexStride;
        uint8_t* out = pixels_.get() + y * rowStride;
        for (int64_t x = 0; x < width_; ++x, out += bytes)
            std::memcpy(out, table + in[x] * bytes, std::size_t(bytes));
    }
    indices_.reset();
    pendingPalette_ = false;
    return pixels_.get();
}

} // namespace qelt
