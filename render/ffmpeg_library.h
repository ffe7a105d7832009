// FFmpeg's functions, found in its libraries the first time a video is read or written: most
// scenes play no video, and FFmpeg's libraries with the codec libraries they bring are most of
// what starting the engine would otherwise load.
#pragma once

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <thread>

namespace qelt
{

// The functions the AVI services call, each with the library that holds it.
#define QELT_FFMPEG_FUNCTIONS(X)                                                                   \
    X(avformat, av_find_input_format)                                                              \
    X(avformat, av_guess_format)                                                                   \
    X(avformat, av_interleaved_write_frame)                                                        \
    X(avformat, av_read_frame)                                                                     \
    X(avformat, av_seek_frame)                                                                     \
    X(avformat, av_write_trailer)                                                                  \
    X(avformat, avformat_alloc_context)                                                            \
    X(avformat, avformat_alloc_output_context2)                                                    \
    X(avformat, avformat_close_input)                                                              \
    X(avformat, avformat_free_context)                                                             \
    X(avformat, avformat_new_stream)                                                               \
    X(avformat, avformat_open_input)                                                               \
    X(avformat, avformat_query_codec)                                                              \
    X(avformat, avformat_write_header)                                                             \
    X(avformat, avio_closep)                                                                       \
    X(avformat, avio_open)                                                                         \
    X(avcodec, av_codec_is_encoder)                                                                \
    X(avcodec, av_codec_iterate)                                                                   \
    X(avcodec, av_new_packet)                                                                      \
    X(avcodec, av_packet_alloc)                                                                    \
    X(avcodec, av_packet_free)                                                                     \
    X(avcodec, av_packet_rescale_ts)                                                               \
    X(avcodec, av_packet_unref)                                                                    \
    X(avcodec, avcodec_alloc_context3)                                                             \
    X(avcodec, avcodec_find_best_pix_fmt_of_list)                                                  \
    X(avcodec, avcodec_find_decoder)                                                               \
    X(avcodec, avcodec_find_encoder_by_name)                                                       \
    X(avcodec, avcodec_flush_buffers)                                                              \
    X(avcodec, avcodec_free_context)                                                               \
    X(avcodec, avcodec_open2)                                                                      \
    X(avcodec, avcodec_parameters_from_context)                                                    \
    X(avcodec, avcodec_parameters_to_context)                                                      \
    X(avcodec, avcodec_receive_frame)                                                              \
    X(avcodec, avcodec_receive_packet)                                                             \
    X(avcodec, avcodec_send_frame)                                                                 \
    X(avcodec, avcodec_send_packet)                                                                \
    X(avutil, av_channel_layout_default)                                                           \
    X(avutil, av_frame_alloc)                                                                      \
    X(avutil, av_frame_free)                                                                       \
    X(avutil, av_frame_get_buffer)                                                                 \
    X(avutil, av_frame_make_writable)                                                              \
    X(avutil, av_log_set_level)                                                                    \
    X(swscale, sws_freeContext)                                                                    \
    X(swscale, sws_getCachedContext)                                                               \
    X(swscale, sws_getContext)                                                                     \
    X(swscale, sws_scale)

struct cFFmpeg
{
#define QELT_FFMPEG_POINTER(library, name) decltype(&::name) name = nullptr;
    QELT_FFMPEG_FUNCTIONS(QELT_FFMPEG_POINTER)
#undef QELT_FFMPEG_POINTER
};

// FFmpeg's libraries of the versions the engine was built with, loaded on the first call (from
// any thread), with FFmpeg's own messages silenced; null when a library or a function is missing,
// said once in the log.
const cFFmpeg* ffmpeg();
// Starts loading them on a thread of its own, for a caller that knows a video will be read soon:
// loading takes tens of milliseconds, which then pass beside its other work, and the first
// ffmpeg() call finds them loaded or waits only for the rest. The thread is joined when the
// returned one goes, so it never outlives its caller's work (nor the engine library, whose code it
// runs); once they are loaded it ends at once.
std::jthread loadFFmpegAhead();

} // namespace qelt
