// Decoding frames of a 640 x 480 MJPEG AVI into the packed bottom-up bitmap, in frames per second.
#include "render/avi_file.h"

#include "platform/system.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

// Fifty frames at a rate of 25 make a two-second clip, and the benchmark's frame index wraps at
// kFrames.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFrames = 50;

// A clip written once by the services themselves: moving gradients, every frame a key frame.
struct Clip
{
    std::string path;
    // The file name carries the process id, so two runs at once write different files; any failed
    // setup step ends the process, since the benchmark has nothing to read without the clip.
    Clip()
    {
        path = (std::filesystem::temp_directory_path() /
                ("qelt_avi_bench_" + std::to_string(qelt::platform::processId()) + ".avi"))
                   .string();
        std::unique_ptr<qelt::cAviWriter> writer = qelt::createAviWriter();
        // Frames and the format go to the handle that makeCompressedStream returns in compressed,
        // not to the plain stream it is made from.
        int stream = -1, compressed = -1, written = 0;
        qelt::cAviStreamInfo info;
        info.rate = 25;
        info.right = kWidth;
        info.bottom = kHeight;
        qelt::cAviCompressOptions options;
        options.handler = "mjpeg";
        qelt::cBitmapHeader format;
        format.width = kWidth;
        format.height = kHeight;
        // Three bytes a pixel with no row padding: 640 * 3 * 480 = 921,600 bytes, the same size as
        // the pixels buffer below.
        format.imageSize = kWidth * 3 * kHeight;
        if (writer->create(path) != qelt::kAviOk ||
            writer->createStream(info, stream) != qelt::kAviOk ||
            writer->makeCompressedStream(stream, options, compressed) != qelt::kAviOk ||
            writer->setFormat(compressed, format) != qelt::kAviOk)
        {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            std::exit(1);
        }
        std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * 3 * kHeight);
        for (int n = 0; n < kFrames; ++n)
        {
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                {
                    // For example, x = 1 and y = 1 give (640 + 1) * 3 = byte 1923.
                    uint8_t* p = &pixels[(static_cast<size_t>(y) * kWidth + x) * 3];
                    // The cast wraps each value modulo 256, and the n terms shift the gradients so
                    // that no two frames are alike.
                    p[0] = static_cast<uint8_t>(x + n * 4);
                    p[1] = static_cast<uint8_t>(y + n * 2);
                    p[2] = static_cast<uint8_t>((x ^ y) + n);
                }
            writer->write(compressed, n, pixels.data(), static_cast<int>(pixels.size()),
                          qelt::kAviKeyFrame, written);
        }
        writer->release();
    }
    // The clip is a function-local static, so the file is removed when the program exits.
    ~Clip() { std::filesystem::remove(path); }
};

void BM_DecodeMjpegFrames(benchmark::State& state)
{
    // It is written on the first run only and shared by every later run of the benchmark.
    static const Clip clip;
    std::unique_ptr<qelt::cAviReader> reader = qelt::createAviReader();
    if (reader->open(clip.path) != qelt::kAviOk || reader->openVideoStream() != qelt::kAviOk ||
        reader->openDecoder() != qelt::kAviOk)
    {
        state.SkipWithError("cannot read the clip");
        return;
    }
    int n = 0;
    for (auto _ : state)
    {
        const uint8_t* bitmap = reader->frame(n);
        benchmark::DoNotOptimize(bitmap);
        if (!bitmap)
        {
            state.SkipWithError("frame missing");
            return;
        }
        // Frames in playing order; the wrap rewinds once per pass, as a looping texture does.
        n = (n + 1) % kFrames;
    }
    // kIsRate divides the iteration count by the elapsed time, so each decoded frame counts once
    // and the counter reads frames per second.
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeMjpegFrames)->Unit(benchmark::kMillisecond);

} // namespace
