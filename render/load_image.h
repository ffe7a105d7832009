// The image file loaders: BMP, DDS, JPEG, PNG and TGA pictures turned into one in-memory layout.
//
// The layout every loader produces and every picture user relies on:
// - rows run from the top of the picture to the bottom;
// - a pixel is 3 bytes blue, green, red, or 4 bytes blue, green, red, alpha when hasAlpha();
// - each row takes imageRowStride(width, bits) bytes (bits 32 with alpha, 24 without): rows start
//   on 4-byte boundaries and the bytes behind a row's last pixel mean nothing;
// - the block holds height x stride bytes (times depth for a volume DDS).
//
// A loader is used by one thread at a time. Loading never throws and never ends the process: a
// damaged, truncated or hostile file makes load() return false and leaves an empty picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace qelt
{

class cFile;

// Limits for pictures from outside: a larger one is refused before anything is allocated.
inline constexpr int kImageMaxSide = 16384;
inline constexpr int64_t kImageMaxBytes = int64_t(256) << 20;

// Bytes per row of a picture of this width: ((width x bits + 7) / 8 + 3) with the low two bits
// cleared. Computed in 64 bits; a negative width gives 0.
int64_t imageRowStride(int64_t width, int bitsPerPixel);
// The same for the layout: 32 bits with alpha, 24 without.
inline int64_t imageRowStride(int64_t width, bool hasAlpha)
{
    return imageRowStride(width, hasAlpha ? 32 : 24);
}

// ================================================================================================
// The loader base
// ================================================================================================

class cLoadImage
{
  public:
    virtual ~cLoadImage();
    cLoadImage(const cLoadImage&) = delete;
    cLoadImage& operator=(const cLoadImage&) = delete;

    // The picture in the layout above, null when there is none. A loader with a pending palette
    // (or a DDS not yet decoded) builds it on this first call. The block belongs to the loader.
    virtual uint8_t* getPixels();
    // Reads one picture from a file positioned at its start; true on success. On failure the
    // picture is empty (width and height 0, no pixels).
    virtual bool load(cFile& file) = 0;
    // The same for a file that may be null (null fails).
    bool load(cFile* file);
    // Wraps a memory block (not copied, not kept) in a memory file and loads it.
    bool load(const void* data, std::size_t size);

    int width() const { return width_; }
    int height() const { return height_; }
    bool hasAlpha() const { return hasAlpha_; }
    // True while a loader keeps palette indices that getPixels() has not yet expanded.
    bool pendingPalette() const { return pendingPalette_; }
    // Bytes per row of the layout for this picture.
    int64_t stride() const { return imageRowStride(width_, hasAlpha_); }

  protected:
    cLoadImage() = default;

    // Empties the picture: width, height, flags and pixels.
    virtual void clear();
    // Checks width x height (x depth) against the limits and allocates the block for the layout;
    // false (picture left empty) when the size is refused or memory is short.
    bool allocatePixels(int width, int height, bool hasAlpha, int depth = 1);
    // True when a picture of this size is within the limits.
    static bool sizeAllowed(int64_t width, int64_t height, bool hasAlpha, int64_t depth = 1);

    int32_t height_ = 0;
    int32_t width_ = 0;
    std::unique_ptr<uint8_t[]> pixels_; // owned
    bool hasAlpha_ = false;
    bool pendingPalette_ = false;
};

// ================================================================================================
// The concrete loaders. Each can be made empty, from an open file (loads at once) or from a
// memory block (wrapped in a memory file and loaded at once; the block is not kept).
// ================================================================================================

class LoadBMP : public cLoadImage
{
  public:
    LoadBMP() = default;
    explicit LoadBMP(cFile& file) { load(file); }
    explicit LoadBMP(cFile* file) { cLoadImage::load(file); }
    LoadBMP(const void* data, std::size_t size) { cLoadImage::load(data, size); }

    using cLoadImage::load;
    bool load(cFile& file) override;

    // Writes a BMP file: 32 bits per pixel with alpha, 24 without; with narrow 16 with alpha and
    // 8 (grey palette) without. The rows are copied from the block as they are, height rows of
    // imageRowStride(width, bits) bytes, in the order the caller wants them stored (bottom row
    // first for an ordinary BMP). False when the path cannot be written or the size is refused.
    static bool save(const char* path, const void* pixels, int width, int height, bool hasAlpha,
                     bool narrow);
};

class LoadTGA : public cLoadImage
{
  public:
    LoadTGA() = default;
    explicit LoadTGA(cFile& file) { load(file); }
    explicit LoadTGA(cFile* file) { cLoadImage::load(file); }
    LoadTGA(const void* data, std::size_t size) { cLoadImage::load(data, size); }

    using cLoadImage::load;
    bool load(cFile& file) override;
};

class LoadJPEG : public cLoadImage
{
  public:
    LoadJPEG() = default;
    explicit LoadJPEG(cFile& file) { load(file); }
    explicit LoadJPEG(cFile* file) { cLoadImage::load(file); }
    LoadJPEG(const void* data, std::size_t size) { cLoadImage::load(data, size); }

    using cLoadImage::load;
    bool load(cFile& file) override;
};

// A palette picture keeps its indices (one byte per pixel, rows of imageRowStride(width, 8)
// bytes) until getPixels() expands them.
class LoadPNG : public cLoadImage
{
  public:
    LoadPNG() = default;
    explicit LoadPNG(cFile& file) { load(file); }
    explicit LoadPNG(cFile* file) { cLoadImage::load(file); }
    LoadPNG(const void* data, std::size_t size) { cLoadImage::load(data, size); }

    using cLoadImage::load;
    bool load(cFile& file) override;
    uint8_t* getPixels() override;

    // The palette of a palette picture: its entry count, blue-green-red triples, the alpha of
    // each entry (255 where the file gives none) and blue-green-red-alpha quadruples. 256
    // entries are always there; those beyond the count are 0 (alpha 255).
    int paletteCount() const { return paletteCount_; }
    const uint8_t* palette() const { return palette_; }
    const uint8_t* alphaTable() const { return alphaTable_; }
    const uint8_t* paletteWithAlpha() const { return paletteWithAlpha_; }
    // The index rows while pendingPalette(), null otherwise.
    const uint8_t* indices() const { return indices_.get(); }

  protected:
    void clear() override;

  private:
    int paletteCount_ = 0;
    uint8_t palette_[256 * 3] = {};
    uint8_t alphaTable_[256] = {};
    uint8_t paletteWithAlpha_[256 * 4] = {};
    std::unique_ptr<uint8_t[]> indices_; // owned
};

// DDS surfaces: DXT1, DXT3 and DXT5 blocks, or uncompressed pixels described by channel masks.
// The file image is kept; the picture (all slices of a volume one after another) is decoded on
// the first getPixels(). Cube maps are refused: they come from six files.
class LoadDDS : public cLoadImage
{
  public:
    enum Kind : int
    {
        KindNone = 0,
        KindDXT1,
        KindDXT3,
        KindDXT5,
        KindUncompressed,
    };

    LoadDDS() = default;
    explicit LoadDDS(cFile& file) { load(file); }
    explicit LoadDDS(cFile* file) { cLoadImage::load(file); }
    LoadDDS(const void* data, std::size_t size) { cLoadImage::load(data, size); }

    using cLoadImage::load;
    bool load(cFile& file) override;
    uint8_t* getPixels() override;

    Kind kind() const { return kind_; }
    bool isCompressed() const { return kind_ >= KindDXT1 && kind_ <= KindDXT5; }
    // Slices of a volume texture, 1 otherwise.
    int depth() const { return depth_; }
    bool decoded() const { return decoded_; }
    // Stored mip levels whose data is complete (at least 1 after a successful load).
    int levelCount() const { return levelCount_; }
    // The stored bytes of one mip level (all slices), as in the file; null beyond levelCount().
    const uint8_t* levelData(int level, std::size_t* size) const;
    // The surface data of the top level, as stored, and the whole file image.
    const uint8_t* surfaceData() const { return surface_; }
    const std::vector<uint8_t>& fileImage() const { return file_; }

    // Uncompressed kinds: bits per pixel and the channel masks of the file.
    int bitCount() const { return bitCount_; }

  protected:
    void clear() override;

  private:
    bool decode();

    std::vector<uint8_t> file_;        // the whole file image
    const uint8_t* surface_ = nullptr; // into file_
    Kind kind_ = KindNone;
    int depth_ = 0;
    int levelCount_ = 0;
    bool decoded_ = false;
    int bitCount_ = 0;
    uint32_t maskRed_ = 0, maskGreen_ = 0, maskBlue_ = 0, maskAlpha_ = 0;
};

// A loader for pictures of this file extension (without its dot, in any case: "png", "JPG",
// "jpeg"); null for an extension no loader reads.
std::unique_ptr<cLoadImage> makeImageLoader(std::string_view extension);

// The picture in a file of this extension, loaded; null when no loader reads the extension or the
// file does not load.
std::unique_ptr<cLoadImage> loadImageFile(cFile& file, std::string_view extension);

// Reads a whole file into a byte block through its read operation, at most limit bytes; false
// when the file is longer than that.
bool readWholeFile(cFile& file, std::vector<uint8_t>& bytes, int64_t limit);

} // namespace qelt
