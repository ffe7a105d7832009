// The AVI file services on FFmpeg: the avi demuxer and muxer, the codecs' decoders and encoders,
// and swscale for the packed bottom-up bitmaps the renderers and the capture exchange.
#include "render/avi_file.h"

#include "render/ffmpeg_library.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qelt
{

namespace
{
// The largest picture side accepted from a file or a caller.
constexpr int kMaxSide = 16384;
// Row alignment and room behind the last row for the scaler's output (see pack).
constexpr int kScaleAlign = 64;
constexpr size_t kScaleSlack = 256;

// Rows of a packed 24-bit bitmap are padded to 4 bytes.
int packedPitch(int width, int bitCount)
{
    // The row length in bytes is rounded up to a multiple of 4, with integer division first. For
    // example, width 5 at 24 bits gives 15 bytes, then 18, which masks to 16. At 32 bits every row
    // is already a multiple of 4.
    return ((width * bitCount / 8) + 3) & ~3;
}

// Maps an FFmpeg open error onto a result code. A missing file, a denied access or a directory
// counts as an open failure. Out of memory and invalid data have their own codes, and any other
// error is reported as a read failure.
uint32_t openFailure(int error)
{
    if (error == AVERROR(ENOENT) || error == AVERROR(EACCES) || error == AVERROR(EISDIR))
        return kAviFileOpen;
    if (error == AVERROR(ENOMEM))
        return kAviMemory;
    if (error == AVERROR_INVALIDDATA)
        return kAviBadFormat;
    return kAviFileRead;
}
} // namespace

// Returns the symbolic name of a result code, or null for any code not listed here, so callers
// must be ready for a null name.
const char* aviResultName(uint32_t result)
{
    switch (result)
    {
    case kAviUnsupported:
        return "AVIERR_UNSUPPORTED";
    case kAviBadFormat:
        return "AVIERR_BADFORMAT";
    case kAviMemory:
        return "AVIERR_MEMORY";
    case kAviInternal:
        return "AVIERR_INTERNAL";
    case kAviBadFlags:
        return "AVIERR_BADFLAGS";
    case kAviBadParam:
        return "AVIERR_BADPARAM";
    case kAviBadSize:
        return "AVIERR_BADSIZE";
    case kAviBadHandle:
        return "AVIERR_BADHANDLE";
    case kAviFileRead:
        return "AVIERR_FILEREAD";
    case kAviFileWrite:
        return "AVIERR_FILEWRITE";
    case kAviFileOpen:
        return "AVIERR_FILEOPEN";
    case kAviCompressor:
        return "AVIERR_COMPRESSOR";
    case kAviNoCompressor:
        return "AVIERR_NOCOMPRESSOR";
    case kAviReadOnly:
        return "AVIERR_READONLY";
    case kAviNoData:
        return "AVIERR_NODATA";
    case kAviBufferTooSmall:
        return "AVIERR_BUFFERTOOSMALL";
    case kAviCantCompress:
        return "AVIERR_CANTCOMPRESS";
    case kAviUserAbort:
        return "AVIERR_USERABORT";
    case kAviError:
        return "AVIERR_ERROR";
    default:
        return nullptr;
    }
}

// ================================================================================================
// Reading
// ================================================================================================

namespace
{

// The calls run in order: open, then openVideoStream, then openDecoder, then frame(n) as often as
// needed. open sets format_, openVideoStream sets stream_, and openDecoder sets the decoder, frame
// and packet. release undoes all of them.
class cAviReaderFFmpeg final : public cAviReader
{
  public:
    ~cAviReaderFFmpeg() override { release(); }

    uint32_t open(const std::string& path) override;
    bool fileInfo(cAviFileInfo& out) override;
    uint32_t openVideoStream() override;
    bool streamInfo(cAviStreamInfo& out) override;
    uint32_t openDecoder() override;
    const uint8_t* frame(int n) override;
    void release() override;

  private:
    AVStream* videoStream() const;
    bool rewind();
    bool decodeNext();
    const uint8_t* pack();

    // When this is null, open returns kAviNoHandler, so format_ stays null and every later method
    // stops at its own null check.
    const cFFmpeg* const ff_ = ffmpeg(); // null when FFmpeg cannot be loaded
    AVFormatContext* format_ = nullptr;  // owned
    int stream_ = -1;
    AVCodecContext* decoder_ = nullptr; // owned
    SwsContext* scaler_ = nullptr;      // owned
    AVFrame* picture_ = nullptr;        // owned
    AVPacket* packet_ = nullptr;        // owned
    // Counts frames received since openDecoder or the last rewind. Frame numbers are therefore
    // positions in decoding order from the start, not timestamps.
    int nextFrame_ = 0;                 // the number of the frame decodeNext delivers
    // Set once reading has hit the end and a null packet was sent. After that, receive_frame only
    // hands out what the decoder still holds.
    bool draining_ = false;
    // Holds the header followed by the pixels. frame returns a pointer into it, which the next
    // pack rewrites.
    std::vector<uint8_t> bitmap_;
    std::vector<uint8_t> topDown_;
};

uint32_t cAviReaderFFmpeg::open(const std::string& path)
{
    // Releasing first means a second open drops the previous file, decoder and stream choice.
    release();
    if (!ff_)
        return kAviNoHandler;
    // The avi demuxer is forced, so the file is read as AVI whatever its name is.
    const AVInputFormat* avi = ff_->av_find_input_format("avi");
    if (!avi)
        return kAviNoHandler;
    format_ = ff_->avformat_alloc_context();
    if (!format_)
        return kAviMemory;
    const int error = ff_->avformat_open_input(&format_, path.c_str(), avi, nullptr);
    if (error < 0)
    {
        // avformat_open_input frees the context on failure.
        format_ = nullptr;
        return openFailure(error);
    }
    return kAviOk;
}

// Returns the first video stream in file order, or null before open or when the file has none.
AVStream* cAviReaderFFmpeg::videoStream() const
{
    if (!format_)
        return nullptr;
    for (unsigned i = 0; i < format_->nb_streams; ++i)
    {
        if (format_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            return format_->streams[i];
    }
    return nullptr;
}

bool cAviReaderFFmpeg::fileInfo(cAviFileInfo& out)
{
    const AVStream* video = videoStream();
    if (!video)
        return false;
    out.width = video->codecpar->width;
    out.height = video->codecpar->height;
    return true;
}

uint32_t cAviReaderFFmpeg::openVideoStream()
{
    if (!format_)
        return kAviBadHandle;
    const AVStream* video = videoStream();
    if (!video)
        return kAviNoData;
    // Keeps the index that streamInfo, openDecoder, rewind and decodeNext use.
    stream_ = video->index;
    return kAviOk;
}

bool cAviReaderFFmpeg::streamInfo(cAviStreamInfo& out)
{
    if (!format_ || stream_ < 0)
        return false;
    const AVStream* video = format_->streams[stream_];
    std::memcpy(out.type, "vids", 4);
    // Scale and rate come from the time base, so rate / scale is frames per second. For example, a
    // 1/25 time base gives scale 1, rate 25 and 25 frames per second. Negative parts become 0.
    out.scale = static_cast<uint32_t>(std::max(video->time_base.num, 0));
    out.rate = static_cast<uint32_t>(std::max(video->time_base.den, 0));
    // The start is in time-base units, clamped to 0..INT32_MAX, and is 0 when the stream gives
    // none.
    out.start = video->start_time != AV_NOPTS_VALUE
                    ? static_cast<int32_t>(std::clamp<int64_t>(video->start_time, 0, INT32_MAX))
                    : 0;
    // nb_frames is 0 when the container does not state it, and frame treats 0 as an unknown
    // length.
    out.length = static_cast<int32_t>(std::clamp<int64_t>(video->nb_frames, 0, INT32_MAX));
    out.left = 0;
    out.top = 0;
    out.right = video->codecpar->width;
    out.bottom = video->codecpar->height;
    return true;
}

uint32_t cAviReaderFFmpeg::openDecoder()
{
    if (!format_ || stream_ < 0)
        return kAviBadHandle;
    const AVCodecParameters* parameters = format_->streams[stream_]->codecpar;
    // The side limit also bounds the bitmap that pack allocates for each frame.
    if (parameters->width <= 0 || parameters->height <= 0 || parameters->width > kMaxSide ||
        parameters->height > kMaxSide)
        return kAviBadFormat;
    const AVCodec* codec = ff_->avcodec_find_decoder(parameters->codec_id);
    if (!codec)
        return kAviUnsupported;
    // Any earlier decoder is freed, so calling openDecoder again replaces it.
    ff_->avcodec_free_context(&decoder_);
    decoder_ = ff_->avcodec_alloc_context3(codec);
    if (!decoder_)
        return kAviMemory;
    if (ff_->avcodec_parameters_to_context(decoder_, parameters) < 0)
        return kAviBadFormat;
    decoder_->thread_count = 1;
    // Caps a decoded picture's area at 16384 x 16384 pixels, the same limit as kMaxSide.
    decoder_->max_pixels = static_cast<int64_t>(kMaxSide) * kMaxSide;
    if (ff_->avcodec_open2(decoder_, codec, nullptr) < 0)
    {
        ff_->avcodec_free_context(&decoder_);
        return kAviUnsupported;
    }
    picture_ = ff_->av_frame_alloc();
    packet_ = ff_->av_packet_alloc();
    if (!picture_ || !packet_)
        return kAviMemory;
    // A fresh decoder holds nothing, so the counters restart at frame 0.
    nextFrame_ = 0;
    draining_ = false;
    return kAviOk;
}

// Back to the first frame: seek to the start and forget what the decoder holds.
bool cAviReaderFFmpeg::rewind()
{
    // First tries to seek the stream back to its earliest timestamp, landing on any frame, not
    // only key frames. If that fails, it falls back to byte 0 of the file.
    if (ff_->av_seek_frame(format_, stream_, INT64_MIN, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) <
            0 &&
        ff_->av_seek_frame(format_, -1, 0, AVSEEK_FLAG_BYTE) < 0)
        return false;
    // Flushing drops frames queued before the seek, so the next frame received is frame 0 again.
    ff_->avcodec_flush_buffers(decoder_);
    nextFrame_ = 0;
    draining_ = false;
    return true;
}

// The next picture of the stream into picture_; false at the end or on a broken stream. Packets
// the decoder refuses are skipped; the file is read forward only, so this always ends.
bool cAviReaderFFmpeg::decodeNext()
{
    for (;;)
    {
        // Asking for a frame first lets frames the decoder already holds come out before more
        // packets are read.
        const int received = ff_->avcodec_receive_frame(decoder_, picture_);
        if (received == 0)
        {
            ++nextFrame_;
            return true;
        }
        // Any result other than EAGAIN, such as end of stream or a decoding error, ends the
        // stream. While draining, EAGAIN also ends it, because no more packets will come.
        if (received != AVERROR(EAGAIN) || draining_)
            return false;
        // At end of file or on a read error, a null packet puts the decoder in drain mode, and the
        // loop then collects its remaining frames.
        if (ff_->av_read_frame(format_, packet_) < 0)
        {
            draining_ = true;
            ff_->avcodec_send_packet(decoder_, nullptr);
            continue;
        }
        // Packets of other streams, such as audio, are dropped here.
        if (packet_->stream_index == stream_)
            ff_->avcodec_send_packet(decoder_, packet_);
        // Each packet is unreferenced, so packet_ can take the next read.
        ff_->av_packet_unref(packet_);
    }
}

// picture_ as a packed 24-bit bitmap, bottom row first.
const uint8_t* cAviReaderFFmpeg::pack()
{
    const int width = picture_->width;
    const int height = picture_->height;
    // The decoded picture is checked itself, because its size and format can differ from the
    // stream's parameters.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || picture_->format < 0)
        return nullptr;
    // The cached context is reused while size and format stay the same. Input and output share one
    // size and use point sampling, so only the pixel format changes.
    scaler_ = ff_->sws_getCachedContext(scaler_, width, height,
                                        static_cast<AVPixelFormat>(picture_->format), width, height,
                                        AV_PIX_FMT_BGR24, SWS_POINT, nullptr, nullptr, nullptr);
    if (!scaler_)
        return nullptr;
    const int pitch = packedPitch(width, 24);
    cBitmapHeader header;
    header.width = width;
    header.height = height;
    header.bitCount = 24;
    // For example, a 5 x 2 picture has a pitch of 16 and an image size of 32 bytes.
    header.imageSize = static_cast<uint32_t>(pitch) * height;
    // Zero-filling leaves each row's padding bytes at 0.
    bitmap_.assign(sizeof(header) + header.imageSize, 0);
    std::memcpy(bitmap_.data(), &header, sizeof(header));
    // Scaled top row first, then stored bottom row first: some of the library's converters do
    // not take a negative row pitch. Its vector converters write whole blocks of pixels, past
    // the end of a row whose width is not a multiple of the block (20 bytes past the last row of
    // a 2761-pixel-wide 4:2:0 picture), so the scaled rows are aligned and the buffer has room
    // behind its last row.
    const int scaledPitch = (pitch + kScaleAlign - 1) / kScaleAlign * kScaleAlign;
    // Example: a 100-pixel-wide row has a pitch of 300, which rounds up to a scaled pitch of 320.
    topDown_.resize(static_cast<size_t>(scaledPitch) * height + kScaleSlack);
    uint8_t* rows[4] = {topDown_.data(), nullptr, nullptr, nullptr};
    int pitches[4] = {scaledPitch, 0, 0, 0};
    // sws_scale returns the number of rows it wrote. Anything short of the full height gives no
    // frame.
    if (ff_->sws_scale(scaler_, picture_->data, picture_->linesize, 0, height, rows, pitches) !=
        height)
        return nullptr;
    uint8_t* pixels = bitmap_.data() + sizeof(header);
    // Bitmap row 0 takes the last scaled row, turning the top-down output into a bottom-up bitmap.
    for (int row = 0; row < height; ++row)
        std::memcpy(pixels + static_cast<size_t>(pitch) * row,
                    topDown_.data() + static_cast<size_t>(scaledPitch) * (height - 1 - row),
                    static_cast<size_t>(pitch));
    return bitmap_.data();
}

const uint8_t* cAviReaderFFmpeg::frame(int n)
{
    // Null before openDecoder succeeds, or for a negative frame number.
    if (!decoder_ || n < 0)
        return nullptr;
    // The end is checked here only when the file states its length. Otherwise decodeNext finds it.
    const int64_t length = format_->streams[stream_]->nb_frames;
    if (length > 0 && n >= length)
        return nullptr;
    // Going back means rewinding and decoding forward from frame 0. This includes asking for the
    // same frame twice, since nextFrame_ is already past it. Example: after frame 5, a request for
    // frame 3 decodes frames 0 to 3 again, while a request for frame 6 decodes just one frame.
    if (n < nextFrame_ && !rewind())
        return nullptr;
    // The loop stops with frame n in picture_.
    while (nextFrame_ <= n)
    {
        if (!decodeNext())
            return nullptr;
    }
    return pack();
}

void cAviReaderFFmpeg::release()
{
    // Without the library, nothing was ever allocated.
    if (!ff_)
        return;
    // The free calls null their pointers, so release can run again, for example from the
    // destructor after an explicit release.
    ff_->sws_freeContext(scaler_);
    scaler_ = nullptr;
    ff_->av_frame_free(&picture_);
    ff_->av_packet_free(&packet_);
    ff_->avcodec_free_context(&decoder_);
    ff_->avformat_close_input(&format_);
    stream_ = -1;
    nextFrame_ = 0;
    draining_ = false;
    bitmap_.clear();
}

} // namespace

// ================================================================================================
// Writing
// ================================================================================================

namespace
{

// One entry is kept per created stream, and its index in streams_ is the stream number callers
// use. createStream fills info, makeCompressedStream fills handler and options, and setFormat
// fills the rest.
struct cOutputStream
{
    AVStream* stream = nullptr; // owned by the muxer
    bool video = false;
    cAviStreamInfo info;
    std::string handler; // encoder name; empty for uncompressed
    cAviCompressOptions options;
    // Set by setFormat. It blocks a second format or a new compressor, and writeHeader requires it
    // on every stream.
    bool formatSet = false;
    cBitmapHeader bitmap;
    cPcmFormat pcm;
    AVCodecContext* encoder = nullptr; // owned
    SwsContext* scaler = nullptr;      // owned
    AVFrame* picture = nullptr;        // owned
    // Counts samples written so far and serves as the audio pts in a 1/samplesPerSec time base.
    int64_t samplesWritten = 0;        // audio position in samples
    std::vector<uint8_t> topDown;      // the frame being written, top row first
};

// The calls run in order: create, createStream for each stream, optionally makeCompressedStream,
// setFormat, then write. The first write writes the header, and release flushes the encoders and
// writes the trailer.
class cAviWriterFFmpeg final : public cAviWriter
{
  public:
    ~cAviWriterFFmpeg() override { release(); }

    uint32_t create(const std::string& path) override;
    uint32_t createStream(const cAviStreamInfo& info, int& out) override;
    std::vector<std::string> compressors() override;
    uint32_t makeCompressedStream(int stream, const cAviCompressOptions& options,
                                  int& out) override;
    uint32_t setFormat(int stream, const cBitmapHeader& format) override;
    uint32_t setFormat(int stream, const cPcmFormat& format) override;
    uint32_t write(int stream, int sample, const void* data, int size, uint32_t flags,
                   int& bytesWritten) override;
    uint32_t release() override;

  private:
    cOutputStream* find(int stream);
    uint32_t writeHeader();
    uint32_t drain(cOutputStream& out, int& bytesWritten);

    const cFFmpeg* const ff_ = ffmpeg(); // null when FFmpeg cannot be loaded
    AVFormatContext* format_ = nullptr;  // owned, with its file
    std::vector<cOutputStream> streams_;
    // Once set, no stream can be added and no format changed.
    bool headerWritten_ = false;
};

cOutputStream* cAviWriterFFmpeg::find(int stream)
{
    // Null when no file is open or the number is out of range.
    if (!format_ || stream < 0 || stream >= static_cast<int>(streams_.size()))
        return nullptr;
    return &streams_[stream];
}

uint32_t cAviWriterFFmpeg::create(const std::string& path)
{
    // Any file still open is finished first.
    release();
    if (!ff_)
        return kAviNoHandler;
    // The muxer is chosen by the name "avi". The output context does not open the file, so
    // avio_open does.
    if (ff_->avformat_alloc_output_context2(&format_, nullptr, "avi", path.c_str()) < 0 || !format_)
        return kAviNoHandler;
    if (ff_->avio_open(&format_->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
    {
        // format_ is left null, so later calls report kAviBadHandle.
        ff_->avformat_free_context(format_);
        format_ = nullptr;
        return kAviFileOpen;
    }
    return kAviOk;
}

uint32_t cAviWriterFFmpeg::createStream(const cAviStreamInfo& info, int& out)
{
    out = -1;
    if (!format_)
        return kAviBadHandle;
    if (headerWritten_)
        return kAviReadOnly;
    // The type must be one of these two four-character codes. Video also needs a nonzero rate and
    // scale, because they become the encoder's time base.
    const bool video = std::memcmp(info.type, "vids", 4) == 0;
    if (!video && std::memcmp(info.type, "auds", 4) != 0)
        return kAviUnsupported;
    if (video && (info.rate == 0 || info.scale == 0))
        return kAviBadParam;
    AVStream* stream = ff_->avformat_new_stream(format_, nullptr);
    if (!stream)
        return kAviMemory;
    // The entry is appended by value. Pointers into streams_ can move when it grows, which is why
    // each call looks its stream up again with find.
    cOutputStream entry;
    entry.stream = stream;
    entry.video = video;
    entry.info = info;
    streams_.push_back(entry);
    // The number is the count of streams created before this one.
    out = static_cast<int>(streams_.size() - 1);
    return kAviOk;
}

// Video encoders the avi muxer has a tag for, software only.
std::vector<std::string> cAviWriterFFmpeg::compressors()
{
    std::vector<std::string> names;
    if (!ff_)
        return names;
    const AVOutputFormat* avi = ff_->av_guess_format("avi", nullptr, nullptr);
    if (!avi)
        return names;
    void* state = nullptr;
    while (const AVCodec* codec = ff_->av_codec_iterate(&state))
    {
        // Keeps only video encoders that are neither hardware nor experimental and that list their
        // pixel formats, because setFormat picks from that list.
        if (!ff_->av_codec_is_encoder(codec) || codec->type != AVMEDIA_TYPE_VIDEO ||
            (codec->capabilities & (AV_CODEC_CAP_HARDWARE | AV_CODEC_CAP_EXPERIMENTAL)) ||
            !codec->pix_fmts)
            continue;
        // A result of 1 means the avi muxer can store that codec.
        if (ff_->avformat_query_codec(avi, codec->id, FF_COMPLIANCE_NORMAL) == 1)
            names.push_back(codec->name);
    }
    // Stored video is always possible.
    names.push_back("rawvideo");
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

uint32_t cAviWriterFFmpeg::makeCompressedStream(int stream, const cAviCompressOptions& options,
                                                int& out)
{
    out = -1;
    cOutputStream* entry = find(stream);
    if (!entry)
        return kAviBadHandle;
    if (!entry->video)
        return kAviUnsupported;
    if (entry->formatSet)
        return kAviReadOnly;
    // The handler must match a listed name exactly. The compressed stream is the same entry, so
    // out gets the same number.
    const std::vector<std::string> names = compressors();
    if (std::find(names.begin(), names.end(), options.handler) == names.end())
        return kAviNoCompressor;
    // The handler is only recorded here. setFormat builds the encoder from it, which is why a
    // stream with a format refuses the change.
    entry->handler = options.handler;
    entry->options = options;
    out = stream;
    return kAviOk;
}

uint32_t cAviWriterFFmpeg::setFormat(int stream, const cBitmapHeader& format)
{
    cOutputStream* entry = find(stream);
    if (!entry)
        return kAviBadHandle;
    if (!entry->video)
        return kAviBadFormat;
    if (entry->formatSet || headerWritten_)
        return kAviReadOnly;
    // Accepts only a 40-byte header with one plane, 24 or 32 bits and compression 0.
    if (format.size != 40 || format.width <= 0 || format.height <= 0 || format.width > kMaxSide ||
        format.height > kMaxSide || format.planes != 1 ||
        (format.bitCount != 24 && format.bitCount != 32) || format.compression != 0)
        return kAviBadFormat;

    // A stream with no compressor uses the rawvideo encoder.
    const std::string name = entry->handler.empty() ? "rawvideo" : entry->handler;
    const AVCodec* codec = ff_->avcodec_find_encoder_by_name(name.c_str());
    if (!codec)
        return kAviNoCompressor;
    const AVPixelFormat source = format.bitCount == 32 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24;
    // Stored uncompressed video keeps 24-bit pixels; an encoder gets its least lossy format.
    AVPixelFormat target = AV_PIX_FMT_BGR24;
    if (!entry->handler.empty())
    {
        int loss = 0;
        // Picks the codec's pixel format that loses least from the source. The loss flags
        // themselves are not used.
        target = ff_->avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, source, 0, &loss);
        if (target == AV_PIX_FMT_NONE)
            return kAviCantCompress;
    }

    AVCodecContext* encoder = ff_->avcodec_alloc_context3(codec);
    if (!encoder)
        return kAviMemory;
    encoder->width = format.width;
    encoder->height = format.height;
    encoder->pix_fmt = target;
    // The time base is scale/rate seconds per frame. For example, scale 1 and rate 30 give 1/30
    // and a frame rate of 30/1, so a frame's pts is its sample number.
    encoder->time_base =
        AVRational{static_cast<int>(entry->info.scale), static_cast<int>(entry->info.rate)};
    encoder->framerate = AVRational{encoder->time_base.den, encoder->time_base.num};
    // No B-frames. gop_size sets the key-frame interval, and without one every frame is a key
    // frame.
    encoder->max_b_frames = 0;
    encoder->thread_count = 1;
    encoder->gop_size = entry->options.keyFrameEvery > 0 ? entry->options.keyFrameEvery : 1;
    // Quality 0..10000 maps onto the quantiser 31..2; without one a fine quantiser is used.
    const int quality = entry->options.quality;
    // Examples: quality 10000 gives 31 - 29 = 2, quality 5000 gives 31 - 14 = 17, quality 0 gives
    // 31, and a negative quality gives 3.
    const int quantiser = quality >= 0 ? 31 - std::clamp(quality, 0, 10000) * 29 / 10000 : 3;
    encoder->flags |= AV_CODEC_FLAG_QSCALE;
    encoder->global_quality = FF_QP2LAMBDA * quantiser;
    // Codec headers go into the stream header when the muxer asks for global headers.
    if (format_->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (ff_->avcodec_open2(encoder, codec, nullptr) < 0)
    {
        ff_->avcodec_free_context(&encoder);
        return kAviCompressor;
    }
    // Stored before the later steps, so release frees the encoder if one of them fails.
    entry->encoder = encoder;
    if (ff_->avcodec_parameters_from_context(entry->stream->codecpar, encoder) < 0)
        return kAviInternal;
    // The muxer may change the stream's time base when it writes the header, so drain rescales
    // each packet from the encoder's time base.
    entry->stream->time_base = encoder->time_base;
    entry->stream->avg_frame_rate = encoder->framerate;

    // Converts the caller's BGR or BGRA pixels to the encoder's format at the same size.
    entry->scaler =
        ff_->sws_getContext(format.width, format.height, source, format.width, format.height,
                            target, SWS_POINT, nullptr, nullptr, nullptr);
    entry->picture = ff_->av_frame_alloc();
    if (!entry->scaler || !entry->picture)
        return kAviMemory;
    entry->picture->format = target;
    entry->picture->width = format.width;
    entry->picture->height = format.height;
    // The frame buffer is allocated once and reused by every write.
    if (ff_->av_frame_get_buffer(entry->picture, 0) < 0)
        return kAviMemory;
    entry->bitmap = format;
    entry->formatSet = true;
    return kAviOk;
}

uint32_t cAviWriterFFmpeg::setFormat(int stream, const cPcmFormat& format)
{
    cOutputStream* entry = find(stream);
    if (!entry)
        return kAviBadHandle;
    if (entry->video)
        return kAviBadFormat;
    if (entry->formatSet || headerWritten_)
        return kAviReadOnly;
    AVCodecID id = AV_CODEC_ID_NONE;
    // 8-bit PCM is unsigned, and the wider depths are signed little-endian.
    switch (format.bitsPerSample)
    {
    case 8:
        id = AV_CODEC_ID_PCM_U8;
        break;
    case 16:
        id = AV_CODEC_ID_PCM_S16LE;
        break;
    case 24:
        id = AV_CODEC_ID_PCM_S24LE;
        break;
    case 32:
        id = AV_CODEC_ID_PCM_S32LE;
        break;
    default:
        return kAviBadFormat;
    }
    // blockAlign must equal one sample across all channels. For example, 2 channels at 16 bits
    // give 4.
    if (format.formatTag != 1 || format.channels < 1 || format.channels > 8 ||
        format.samplesPerSec == 0 || format.samplesPerSec > 384000 ||
        format.blockAlign != format.channels * format.bitsPerSample / 8)
        return kAviBadFormat;
    AVCodecParameters* parameters = entry->stream->codecpar;
    parameters->codec_type = AVMEDIA_TYPE_AUDIO;
    parameters->codec_id = id;
    parameters->sample_rate = static_cast<int>(format.samplesPerSec);
    ff_->av_channel_layout_default(&parameters->ch_layout, format.channels);
    parameters->bits_per_coded_sample = format.bitsPerSample;
    parameters->block_align = format.blockAlign;
    // Example: 44100 Hz with 4-byte blocks gives 1411200 bits per second.
    parameters->bit_rate = static_cast<int64_t>(format.samplesPerSec) * format.blockAlign * 8;
    // A 1/rate time base lets pts count samples.
    entry->stream->time_base = AVRational{1, static_cast<int>(format.samplesPerSec)};
    entry->pcm = format;
    entry->formatSet = true;
    return kAviOk;
}

uint32_t cAviWriterFFmpeg::writeHeader()
{
    // Every stream needs its format before the header. After the header, createStream and
    // setFormat refuse.
    if (headerWritten_)
        return kAviOk;
    for (const cOutputStream& entry : streams_)
    {
        if (!entry.formatSet)
            return kAviBadFormat;
    }
    if (ff_->avformat_write_header(format_, nullptr) < 0)
        return kAviFileWrite;
    headerWritten_ = true;
    return kAviOk;
}

// Every packet the encoder has ready goes into the file.
uint32_t cAviWriterFFmpeg::drain(cOutputStream& out, int& bytesWritten)
{
    AVPacket* packet = ff_->av_packet_alloc();
    if (!packet)
        return kAviMemory;
    uint32_t result = kAviOk;
    // Packets are received until the encoder has none. A failed write is recorded but the loop
    // goes on, so the encoder is emptied, and bytesWritten sums only the packets that were
    // written.
    while (ff_->avcodec_receive_packet(out.encoder, packet) == 0)
    {
        packet->stream_index = out.stream->index;
        ff_->av_packet_rescale_ts(packet, out.encoder->time_base, out.stream->time_base);
        const int size = packet->size;
        if (ff_->av_interleaved_write_frame(format_, packet) < 0)
            result = kAviFileWrite;
        else
            bytesWritten += size;
    }
    ff_->av_packet_free(&packet);
    return result;
}

uint32_t cAviWriterFFmpeg::write(int stream, int sample, const void* data, int size, uint32_t flags,
                                 int& bytesWritten)
{
    bytesWritten = 0;
    cOutputStream* entry = find(stream);
    if (!entry)
        return kAviBadHandle;
    // Parameters are checked before anything is written.
    if (!data || size < 0 || sample < 0)
        return kAviBadParam;
    // The first write to any stream writes the header, so every stream must have its format before
    // the first write.
    if (const uint32_t header = writeHeader(); header != kAviOk)
        return header;

    if (!entry->video)
    {
        // Audio must come in whole blocks. For example, with 4-byte blocks, 4400 bytes are 1100
        // samples, while 4410 bytes are refused.
        if (size % entry->pcm.blockAlign != 0)
            return kAviBadSize;
        AVPacket* packet = ff_->av_packet_alloc();
        if (!packet || ff_->av_new_packet(packet, size) < 0)
        {
            ff_->av_packet_free(&packet);
            return kAviMemory;
        }
        std::memcpy(packet->data, data, static_cast<size_t>(size));
        packet->stream_index = entry->stream->index;
        // The position comes from the running sample count.
        packet->pts = packet->dts = entry->samplesWritten;
        packet->duration = size / entry->pcm.blockAlign;
        packet->flags |= AV_PKT_FLAG_KEY;
        entry->samplesWritten += packet->duration;
        const int result = ff_->av_interleaved_write_frame(format_, packet);
        ff_->av_packet_free(&packet);
        if (result < 0)
            return kAviFileWrite;
        bytesWritten = size;
        return kAviOk;
    }

    const cBitmapHeader& bitmap = entry->bitmap;
    // The buffer must hold a whole bottom-up image at the packed pitch. Any extra bytes are
    // ignored.
    const int pitch = packedPitch(bitmap.width, bitmap.bitCount);
    if (size < pitch * bitmap.height)
        return kAviBufferTooSmall;
    // The encoder may still hold the previous frame's buffer, so a writable one is obtained before
    // overwriting.
    if (ff_->av_frame_make_writable(entry->picture) < 0)
        return kAviMemory;
    // The caller's rows run bottom up; the encoder wants the top row first.
    entry->topDown.resize(static_cast<size_t>(pitch) * bitmap.height);
    for (int row = 0; row < bitmap.height; ++row)
        std::memcpy(entry->topDown.data() + static_cast<size_t>(pitch) * row,
                    static_cast<const uint8_t*>(data) +
                        static_cast<size_t>(pitch) * (bitmap.height - 1 - row),
                    static_cast<size_t>(pitch));
    const uint8_t* rows[4] = {entry->topDown.data(), nullptr, nullptr, nullptr};
    const int pitches[4] = {pitch, 0, 0, 0};
    ff_->sws_scale(entry->scaler, rows, pitches, 0, bitmap.height, entry->picture->data,
                   entry->picture->linesize);
    // The sample number is the pts in the encoder's frame time base.
    entry->picture->pts = sample;
    // The key-frame flag forces an intra picture. Otherwise the encoder chooses.
    entry->picture->pict_type = (flags & kAviKeyFrame) ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (ff_->avcodec_send_frame(entry->encoder, entry->picture) < 0)
        return kAviCantCompress;
    // A frame's packets may only come out on a later write, and release drains the rest.
    return drain(*entry, bytesWritten);
}

uint32_t cAviWriterFFmpeg::release()
{
    uint32_t result = kAviOk;
    if (format_)
    {
        // A file with streams but no writes still gets its header and trailer. If a stream has no
        // format, the header fails, its error is returned, and no trailer is written.
        if (!headerWritten_ && !streams_.empty())
            result = writeHeader();
        if (headerWritten_)
        {
            for (cOutputStream& entry : streams_)
            {
                if (!entry.encoder)
                    continue;
                int bytes = 0;
                // A null frame flushes the encoder, and drain writes what it releases.
                ff_->avcodec_send_frame(entry.encoder, nullptr);
                drain(entry, bytes);
            }
            if (ff_->av_write_trailer(format_) < 0)
                result = kAviFileWrite;
        }
        // The file is closed before the muxer context is freed.
        ff_->avio_closep(&format_->pb);
        ff_->avformat_free_context(format_);
        format_ = nullptr;
    }
    // Each stream's encoder, scaler and frame are freed whether or not a file was open.
    for (cOutputStream& entry : streams_)
    {
        ff_->avcodec_free_context(&entry.encoder);
        ff_->sws_freeContext(entry.scaler);
        ff_->av_frame_free(&entry.picture);
    }
    streams_.clear();
    headerWritten_ = false;
    return result;
}

} // namespace

// Creates the FFmpeg-based reader.
std::unique_ptr<cAviReader> createAviReader()
{
    return std::make_unique<cAviReaderFFmpeg>();
}

// Creates the FFmpeg-based writer.
std::unique_ptr<cAviWriter> createAviWriter()
{
    return std::make_unique<cAviWriterFFmpeg>();
}

} // namespace qelt
