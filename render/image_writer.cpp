// The PNG writer on libpng: a header, then rows as they come, then the end.
#include "render/image_writer.h"

#include "core/file_stdio_writeable.h"
#include "render/load_image.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include <png.h>

namespace qelt
{

namespace
{

// Installed as libpng's error handler in open. It never returns: it jumps back to the setjmp of
// whichever of open, writeRows or close is running, and that call then returns false. The message
// is dropped.
[[noreturn]] void pngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// Warnings are ignored, so libpng prints nothing of its own.
void pngWarning(png_structp, png_const_charp) {}

// libpng's output callback, whose io pointer is the file open() passed to png_set_write_fn. A
// failed write becomes png_error, so it ends in pngError's jump and the running call fails.
void pngWrite(png_structp png, png_bytep data, png_size_t length)
{
    auto* file = static_cast<cFile*>(png_get_io_ptr(png));
    if (!file->write(data, length))
        png_error(png, "write");
}

void pngFlush(png_structp png)
{
    static_cast<cFile*>(png_get_io_ptr(png))->flush();
}

} // namespace

// Everything of one open file. open builds it in a local and moves it into state_ only after the
// header is written, so a failed open leaves the writer closed.
struct cPngWriter::State
{
    std::unique_ptr<cFileStdioWriteable> file; // owned
    png_structp png = nullptr;
    png_infop info = nullptr;
    int width = 0;
    int height = 0;
    bool hasAlpha = false;
    int rowsWritten = 0;
    // Set when a libpng error ended writeRows. Later writeRows calls refuse, and close writes
    // nothing more.
    bool failed = false;

    // The body runs before the members are destroyed, so libpng's structures are freed before the
    // file they write into.
    ~State()
    {
        if (png)
            png_destroy_write_struct(&png, &info);
    }
};

cPngWriter::cPngWriter() = default;

cPngWriter::~cPngWriter()
{
    if (state_)
        close();
}

bool cPngWriter::open(const char* path, int width, int height, bool hasAlpha, bool blueGreenRed)
{
    if (state_)
        close();
    if (!path || width <= 0 || height <= 0 || width > kImageMaxSide || height > kImageMaxSide)
        return false;
    auto state = std::make_unique<State>();
    try
    {
        state->file = std::make_unique<cFileStdioWriteable>(path);
    }
    catch (const cFileException&)
    {
        std::fprintf(stderr, "can't open %s\n", path);
        return false;
    }
    state->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!state->png)
        return false;
    state->info = png_create_info_struct(state->png);
    if (!state->info)
        return false;
    state->width = width;
    state->height = height;
    state->hasAlpha = hasAlpha;
    png_structp png = state->png;
    // A libpng error in the calls below lands here. Returning drops the local state, whose
    // destructor frees the structures and the file.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, state->file.get(), pngWrite, pngFlush);
    png_set_IHDR(png, state->info, png_uint_32(width), png_uint_32(height), 8,
                 hasAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, state->info);
    if (blueGreenRed)
        png_set_bgr(png);
    state_ = std::move(state);
    return true;
}

bool cPngWriter::writeRows(const void* rows, int count)
{
    if (!state_ || state_->failed || !rows || count < 0)
        return false;
    State& state = *state_;
    // Rows beyond the height are cut: with height 100 and 90 rows written, count 20 writes 10 rows
    // and returns false.
    const int take = std::min(count, state.height - state.rowsWritten);
    const int64_t rowStride = imageRowStride(state.width, state.hasAlpha);
    const auto* bytes = static_cast<const uint8_t*>(rows);
    if (setjmp(png_jmpbuf(state.png)))
    {
        state.failed = true;
        return false;
    }
    for (int i = 0; i < take; ++i)
    {
        png_write_row(state.png, bytes + i * rowStride);
        ++state.rowsWritten;
    }
    return take == count;
}

// Drops the State without png_write_end or padding; its destructor frees libpng's structures and
// the file object.
void cPngWriter::discard()
{
    state_.reset();
}

bool cPngWriter::close()
{
    if (!state_)
        return false;
    // Moved out first, so the writer is closed on every return below and the State is freed with
    // this local.
    std::unique_ptr<State> state = std::move(state_);
    // Decided before padding, because padding raises rowsWritten to the height. With height 10 and
    // 7 rows given, 3 zero rows are written and the result is false.
    bool complete = !state->failed && state->rowsWritten == state->height;
    if (!state->failed)
    {
        // Rows never given become zeros, so the file is still a whole picture. Allocated before
        // the jump point: longjmp runs no destructors.
        const std::size_t bytes = std::size_t(imageRowStride(state->width, state->hasAlpha));
        std::unique_ptr<uint8_t[]> zeros(new (std::nothrow) uint8_t[bytes]());
        if (!zeros || setjmp(png_jmpbuf(state->png)))
            return false;
        for (; state->rowsWritten < state->height; ++state->rowsWritten)
            png_write_row(state->png, zeros.get());
        png_write_end(state->png, state->info);
    }
    return state->file->flush() && complete;
}

} // namespace qelt
