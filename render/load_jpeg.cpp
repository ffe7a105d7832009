// The JPEG loader on libjpeg: colour and grey pictures, decoded to blue-green-red rows.
#include "render/load_image.h"

#include "core/file.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <new>
#include <type_traits>

#include <jerror.h>
#include <jpeglib.h>

namespace qelt
{

namespace
{

// libjpeg's error exit returns here through the jump buffer instead of ending the process.
struct cJpegErrors
{
    jpeg_error_mgr manager;
    jmp_buf jump;
};

// Reads the file through its read operation, a block at a time.
struct cJpegSource
{
    jpeg_source_mgr manager;
    cFile* file; // not owned
    JOCTET buffer[64 * 1024];
};

// Decoding stops when a progressive file asks for more scans than any encoder writes: each scan
// costs a pass over the whole picture, so a small file could keep the decoder busy for hours.
constexpr int kMostScans = 1000;

[[noreturn]] void errorExit(j_common_ptr info)
{
    longjmp(reinterpret_cast<cJpegErrors*>(info->err)->jump, 1);
}

// Warnings that mean damaged data fail the load; the decoder would otherwise fill in grey.
void emitMessage(j_common_ptr info, int level)
{
    if (level >= 0)
        return;
    switch (info->err->msg_code)
    {
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_JPEG_EOF:
    case JWRN_NOT_SEQUENTIAL:
        errorExit(info);
    default:
        break;
    }
}

void outputMessage(j_common_ptr) {}

void initSource(j_decompress_ptr) {}

// The end of the file ends the load: a truncated picture is a failed one.
boolean fillInputBuffer(j_decompress_ptr info)
{
    auto* source = reinterpret_cast<cJpegSource*>(info->src);
    const std::size_t got = source->file->read(source->buffer, sizeof(source->buffer));
    if (got == 0)
        ERREXIT(info, JERR_INPUT_EOF);
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = got;
    return TRUE;
}

void skipInputData(j_decompress_ptr info, long count)
{
    auto* source = reinterpret_cast<cJpegSource*>(info->src);
    while (count > 0)
    {
        if (long(source->manager.bytes_in_buffer) >= count)
        {
            source->manager.next_input_byte += count;
            source->manager.bytes_in_buffer -= std::size_t(count);
            return;
        }
        count -= long(source->manager.bytes_in_buffer);
        source->manager.bytes_in_buffer = 0;
        fillInputBuffer(info);
    }
}

void termSource(j_decompress_ptr) {}

void progress(j_common_ptr info)
{
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMostScans)
        ERREXIT(info, JERR_NOT_COMPILED);
}

} // namespace

bool LoadJPEG::load(cFile& file)
{
    clear();
    // Everything that lives across the jump is plain data: longjmp runs no destructors.
    jpeg_decompress_struct info;
    cJpegErrors errors;
    jpeg_progress_mgr monitor;
    static_assert(std::is_trivially_destructible_v<cJpegSource>);
    auto* source = new (std::nothrow) cJpegSource;
    if (!source)
        return false;

    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = errorExit;
    errors.manager.emit_message = emitMessage;
    errors.manager.output_message = outputMessage;
    if (setjmp(errors.jump))
    {
        jpeg_destroy_decompress(&info);
        delete source;
        clear();
        return false;
    }
    jpeg_create_decompress(&info);
    // The decoder's own working memory stays within the picture limit too.
    info.mem->max_memory_to_use = long(kImageMaxBytes);
    monitor.progress_monitor = progress;
    info.progress = &monitor;

    source->file = &file;
    source->manager.init_source = initSource;
    source->manager.fill_input_buffer = fillInputBuffer;
    source->manager.skip_input_data = skipInputData;
    source->manager.resync_to_restart = jpeg_resync_to_restart;
    source->manager.term_source = termSource;
    source->manager.next_input_byte = nullptr;
    source->manager.bytes_in_buffer = 0;
    info.src = &source->manager;

    jpeg_read_header(&info, TRUE);
    if (!sizeAllowed(info.image_width, info.image_height, false))
        errorExit(reinterpret_cast<j_common_ptr>(&info));
    // libjpeg-turbo writes blue-green-red itself, so the rows need no second pass.
    info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    if (info.output_components != 3 ||
        !allocatePixels(int(info.output_width), int(info.output_height), false))
        errorExit(reinterpret_cast<j_common_ptr>(&info));

    const int64_t rowStride = stride();
    uint8_t* const pixels = pixels_.get();
    JSAMPROW rows[16];
    while (info.output_scanline < info.output_height)
    {
        const JDIMENSION first = info.output_scanline;
        const JDIMENSION count = std::min<JDIMENSION>(16, info.output_height - first);
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = pixels + (first + i) * rowStride;
        jpeg_read_scanlines(&info, rows, count);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    delete source;
    return true;
}

} // namespace qelt
