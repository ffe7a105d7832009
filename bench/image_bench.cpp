// Image loader benchmarks: 2048 x 2048 JPEG and PNG decoding through the loaders against the bare
// library loop into a plain buffer, and DXT1 / DXT5 decoding in pixels per second.
#include "render/image_writer.h"
#include "render/load_image.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace
{

// Side of every test picture in pixels; each decoder reports kSide * kSide = 4,194,304 items per
// iteration.
constexpr int kSide = 2048;

// The bare loops allocate a fresh buffer for each picture, as any decoder of a new picture must;
// the loaders do the same, so the comparison shows what the layout itself costs.

// A picture with smooth areas and noise, so both codecs have real work.
std::vector<uint8_t> testPicture(int channels)
{
    // Interleaved rows of kSide * channels bytes each, so a three-channel picture takes 12,582,912
    // bytes.
    std::vector<uint8_t> rgb(std::size_t(kSide) * kSide * channels);
    // The fixed seed keeps the picture, and with it the encoded files, the same from run to run.
    std::mt19937 random(7);
    // Each sample is a diagonal ramp whose slope depends on the channel, plus noise of 0 to 15
    // from the low four bits; at x = 8, y = 0, c = 0 the ramp part is (8 + 0) / 8 = 1, and sums
    // above 255 wrap in the uint8_t.
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            for (int c = 0; c < channels; ++c)
                rgb[(std::size_t(y) * kSide + x) * channels + c] =
                    uint8_t((x * (c + 1) + y * (3 - c)) / 8 + (random() & 15));
    return rgb;
}

std::vector<uint8_t> jpegFile()
{
    // The encoded file is kept in a static after the first call, so later benchmarks skip the
    // encoding, but each call still returns its own copy.
    static std::vector<uint8_t> file;
    if (!file.empty())
        return file;
    const std::vector<uint8_t> rgb = testPicture(3);
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // The library allocates the output memory and fills in buffer and size; the bytes are copied
    // into the cache and the buffer is released with free.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = kSide;
    info.image_height = kSide;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // Quality 90, with TRUE forcing baseline-compatible quantisation tables.
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    // Writes one scanline per call; next_scanline advances by the rows written, so the loop ends
    // after kSide rows.
    while (info.next_scanline < info.image_height)
    {
        JSAMPROW row = const_cast<uint8_t*>(&rgb[std::size_t(info.next_scanline) * kSide * 3]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    file.assign(buffer, buffer + size);
    std::free(buffer);
    return file;
}

// Encodes through the project's PNG writer into a temporary file named by channel count, reads it
// back into memory and removes it; if the file cannot be opened the result is empty.
std::vector<uint8_t> pngFile(bool alpha)
{
    const int channels = alpha ? 4 : 3;
    const std::vector<uint8_t> rgb = testPicture(channels);
    const std::string path = "/tmp/qelt_image_bench_" + std::to_string(channels) + ".png";
    qelt::cPngWriter writer;
    writer.open(path.c_str(), kSide, kSide, alpha, false);
    // Rows of 2048 pixels are already 4-byte aligned, so the plain picture is in the layout.
    writer.writeRows(rgb.data(), kSide);
    writer.close();
    std::vector<uint8_t> file;
    if (FILE* in = std::fopen(path.c_str(), "rb"))
    {
        // Reads in 64 KiB chunks, appending each until fread returns 0.
        uint8_t block[65536];
        std::size_t got;
        while ((got = std::fread(block, 1, sizeof(block), in)) > 0)
            file.insert(file.end(), block, block + got);
        std::fclose(in);
    }
    std::remove(path.c_str());
    return file;
}

// ---- JPEG --------------------------------------------------------------------------------------

void JpegBareLibrary(benchmark::State& state)
{
    const std::vector<uint8_t> file = jpegFile();
    for (auto _ : state)
    {
        // The output buffer is allocated inside the timed loop, so the bare loop pays for a new
        // picture just as the loader does.
        std::unique_ptr<uint8_t[]> plain(new uint8_t[std::size_t(kSide) * kSide * 3]);
        jpeg_decompress_struct info;
        jpeg_error_mgr errors;
        info.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, file.data(), file.size());
        jpeg_read_header(&info, TRUE);
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&info);
        while (info.output_scanline < info.output_height)
        {
            // Up to 16 rows are requested per call, each pointing into the contiguous buffer; 2048
            // rows take 128 full calls and the shorter final batch never arises.
            JSAMPROW rows[16];
            const JDIMENSION first = info.output_scanline;
            const JDIMENSION count = std::min<JDIMENSION>(16, info.output_height - first);
            for (JDIMENSION i = 0; i < count; ++i)
                rows[i] = plain.get() + std::size_t(first + i) * kSide * 3;
            jpeg_read_scanlines(&info, rows, count);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        // Keeps the compiler from discarding the decode as unused.
        benchmark::DoNotOptimize(plain.get());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(JpegBareLibrary)->Unit(benchmark::kMillisecond);

void JpegLoader(benchmark::State& state)
{
    const std::vector<uint8_t> file = jpegFile();
    for (auto _ : state)
    {
        qelt::LoadJPEG image(file.data(), file.size());
        // A width other than kSide marks the benchmark as failed in the report.
        if (image.width() != kSide)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image.getPixels());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(JpegLoader)->Unit(benchmark::kMillisecond);

// ---- PNG ---------------------------------------------------------------------------------------

struct cMemoryReader
{
    const uint8_t* data;
    std::size_t size;
    std::size_t position;
};

// libpng read callback that copies the next length bytes from the memory image and advances the
// position, raising a libpng error when fewer than length bytes remain.
void readMemory(png_structp png, png_bytep out, png_size_t length)
{
    auto* reader = static_cast<cMemoryReader*>(png_get_io_ptr(png));
    // Comparing the remaining bytes rather than position + length cannot overflow, because
    // position never passes size.
    if (reader->size - reader->position < length)
        png_error(png, "short");
    std::memcpy(out, reader->data + reader->position, length);
    reader->position += length;
}

void PngBareLibrary(benchmark::State& state)
{
    // Argument 1 selects the four-channel picture with alpha, 0 the three-channel one.
    const bool alpha = state.range(0) != 0;
    const std::vector<uint8_t> file = pngFile(alpha);
    // The row pointer array is reused across iterations; only the pixel buffer is new each time.
    std::vector<png_bytep> rows(kSide);
    for (auto _ : state)
    {
        std::unique_ptr<uint8_t[]> plain(new uint8_t[std::size_t(kSide) * kSide * (alpha ? 4 : 3)]);
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        cMemoryReader reader{file.data(), file.size(), 0};
        png_set_read_fn(png, &reader, readMemory);
        png_read_info(png, info);
        // Row bytes are queried after update_info so they match the output format; 2048 RGB pixels
        // give 6144 bytes per row.
        png_read_update_info(png, info);
        const std::size_t rowBytes = png_get_rowbytes(png, info);
        for (int y = 0; y < kSide; ++y)
            rows[y] = plain.get() + y * rowBytes;
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(plain.get());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(PngBareLibrary)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void PngLoader(benchmark::State& state)
{
    const std::vector<uint8_t> file = pngFile(state.range(0) != 0);
    for (auto _ : state)
    {
        qelt::LoadPNG image(file.data(), file.size());
        if (image.width() != kSide)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image.getPixels());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(PngLoader)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- DXT ---------------------------------------------------------------------------------------

std::vector<uint8_t> ddsFile(const char* code, int blockBytes)
{
    // A 128-byte header followed by one block per 4 x 4 pixels, 512 x 512 blocks in all, so 2 MiB
    // of blocks for 8-byte blocks and 4 MiB for 16-byte blocks.
    std::vector<uint8_t> file(128 + std::size_t(kSide / 4) * (kSide / 4) * blockBytes);
    std::memcpy(file.data(), "DDS ", 4);
    // Stores a 32-bit value in host byte order at a byte offset into the file.
    auto put32 = [&](std::size_t at, uint32_t v) { std::memcpy(&file[at], &v, 4); };
    put32(4, 124);
    put32(8, 0x1007);
    put32(12, kSide);
    put32(16, kSide);
    put32(4 + 72, 32);
    put32(4 + 76, 0x4);
    // The format code passed in is copied as four characters at offset 84.
    std::memcpy(&file[4 + 80], code, 4);
    std::mt19937 random(11);
    // Block data is random bytes from a fixed seed, the same in every run.
    for (std::size_t i = 128; i < file.size(); ++i)
        file[i] = uint8_t(random());
    return file;
}

// Decoding only: the file image is loaded once per round, outside the timing.
void DxtDecode(benchmark::State& state, const char* code, int blockBytes)
{
    const std::vector<uint8_t> file = ddsFile(code, blockBytes);
    for (auto _ : state)
    {
        state.PauseTiming();
        qelt::LoadDDS image(file.data(), file.size());
        state.ResumeTiming();
        // A null pixel pointer marks the benchmark as failed in the report.
        if (!image.getPixels())
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image.getPixels());
        state.PauseTiming();
        image.load(nullptr, 0); // frees the picture outside the timing
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
// The block sizes of 8 and 16 bytes set how large ddsFile makes each file.
BENCHMARK_CAPTURE(DxtDecode, DXT1, "DXT1", 8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DxtDecode, DXT5, "DXT5", 16)->Unit(benchmark::kMillisecond);

} // namespace
