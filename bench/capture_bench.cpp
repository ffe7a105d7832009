// The captures' own costs: a 8192 x 6144 picture streamed band by band into a PNG (time and the
// memory it takes above what the process held), one recorded frame of 1,000 moving segments, and
// one 800 x 600 frame through the mpeg4 video writer.
#include "render/avi_file.h"
#include "scene/scene.h"
#include "scene/segment_dummy.h"
#include "scene/timeline.h"
#include "viewer/capture_image.h"
#include "viewer/capture_tiling.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

using namespace qelt;

// ru_maxrss is the process's peak resident size, in kilobytes on Linux. It never falls, so a later
// reading minus an earlier one is growth above the earlier peak, not the current use.
long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A picture like a rendered room: smooth shading, a texture-like ripple and hard edges.
uint8_t shade(int x, int y, int c)
{
    // block alternates between 0 and 1 on a 640 x 480 checkerboard. For example, x = 700 and y =
    // 100 give (1 + 0) & 1 = 1, which adds 50.
    const int block = ((x / 640) + (y / 480)) & 1;
    const double ripple = 12 * std::sin(x * 0.05) * std::cos(y * 0.03);
    // Each channel is offset by c * 40, and the sum is clamped to 0..255 before the cast. For
    // example, x = 0, y = 0, c = 0 gives 60 + 0 + 0 + 0 + 0 = 60.
    return static_cast<uint8_t>(std::clamp(60 + c * 40 + block * 50 + (x + y) / 200 + ripple,
                                           0.0, 255.0));
}

void BM_LargePicture(benchmark::State& state)
{
    const std::string path =
        (std::filesystem::temp_directory_path() / "qelt_capture_bench.png").string();
    // The 8192 x 6144 picture is split into tiles whose sizes balancedTileSize works out with 2048
    // for each axis.
    const cCaptureTiling tiling = planCaptureTiles(8192, 6144, balancedTileSize(8192, 2048),
                                                   balancedTileSize(6144, 2048));
    // Each tile as a renderer reads it back: copied from a frame kept aside.
    std::vector<uint8_t> frame(std::size_t(tiling.tileWidth) * tiling.tileHeight * 4);
    // The source frame is filled once, outside the timing, so each iteration costs only the copies
    // and the PNG writing.
    for (int y = 0; y < tiling.tileHeight; ++y)
        for (int x = 0; x < tiling.tileWidth; ++x)
            for (int c = 0; c < 4; ++c)
                frame[(std::size_t(y) * tiling.tileWidth + x) * 4 + c] = shade(x, y, c);
    // The tile position arguments are ignored: every tile gets the same rows, each written at the
    // destination's pitch, and true reports success.
    auto drawTile = [&](int, int, uint8_t* destination, int pitch)
    {
        for (int y = 0; y < tiling.tileHeight; ++y)
            std::copy_n(&frame[std::size_t(y) * tiling.tileWidth * 4], tiling.tileWidth * 4,
                        destination + std::size_t(y) * pitch);
        return true;
    };
    // The peak is read once before all iterations, so "extra MiB" is the largest growth any of
    // them caused.
    const long before = peakKilobytes();
    for (auto _ : state)
        if (writeTiledPicture(path, tiling, 4, drawTile, nullptr, false) != eCaptureResult::Saved)
            state.SkipWithError("the picture was not written");
    state.counters["extra MiB"] = double(peakKilobytes() - before) / 1024.0;
    state.counters["file MiB"] = double(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
    std::filesystem::remove(path);
}
// Only two iterations are run, since each one writes the whole large file.
BENCHMARK(BM_LargePicture)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_RecordFrame(benchmark::State& state)
{
    constexpr int kSegments = 1000;
    // Setup: a scene whose world root holds an enabled timeline and 1,000 dummy segments as
    // children.
    const cRef<cScene> scene(new cScene("Bench"));
    const cRef<cSegmentDummy> world(new cSegmentDummy("World"));
    scene->setWorldRoot(world.get());
    const cRef<cTimeline> timeline(new cTimeline("T"));
    timeline->setEnabled(true);
    world->addTimeline(timeline.get());
    std::vector<cRef<cSegmentDummy>> movers;
    for (int i = 0; i < kSegments; ++i)
    {
        movers.emplace_back(new cSegmentDummy("Mover"));
        world->addChild(movers.back().get());
    }
    // The scene is updated once before recording begins.
    scene->update(16);
    scene->beginRecording();
    int frame = 0;
    for (auto _ : state)
    {
        // Moving every segment is paused out of the timing, so only recordFrame is measured.
        state.PauseTiming();
        for (int i = 0; i < kSegments; ++i)
            movers[i]->setTransform(translationMatrix({float(frame), float(i), 0}));
        // Every 1,000 frames the recording is thrown away and begun afresh, untimed, which keeps
        // the recording from growing over a long run.
        if (++frame % 1000 == 0)
        {
            scene->discardRecording();
            scene->beginRecording();
        }
        state.ResumeTiming();
        scene->recordFrame();
    }
    // The recording is discarded before the scene is dissolved.
    scene->discardRecording();
    state.counters["segments"] = kSegments;
    scene->dissolve();
}
BENCHMARK(BM_RecordFrame)->Unit(benchmark::kMicrosecond);

void BM_VideoFrame(benchmark::State& state)
{
    constexpr int kWidth = 800, kHeight = 600;
    const std::string path =
        (std::filesystem::temp_directory_path() / "qelt_capture_bench.avi").string();
    const std::unique_ptr<cAviWriter> writer = createAviWriter();
    // plain receives the uncompressed stream, and stream the compressed one made from it, which
    // the format and frames go to.
    int plain = -1, stream = -1;
    cAviStreamInfo info;
    info.rate = 30;
    info.right = kWidth;
    info.bottom = kHeight;
    cAviCompressOptions options;
    options.handler = "mpeg4";
    options.keyFrameEvery = 60;
    cBitmapHeader format;
    format.width = kWidth;
    format.height = kHeight;
    // 32 bits a pixel, matching the four bytes per pixel in the buffer below.
    format.bitCount = 32;
    if (writer->create(path) != kAviOk || writer->createStream(info, plain) != kAviOk ||
        writer->makeCompressedStream(plain, options, stream) != kAviOk ||
        writer->setFormat(stream, format) != kAviOk)
    {
        // The benchmark is skipped when any setup step fails, for example when no mpeg4 compressor
        // can be made.
        state.SkipWithError("no mpeg4 writer");
        return;
    }
    std::vector<uint8_t> pixels(std::size_t(kWidth) * kHeight * 4);
    int frame = 0;
    for (auto _ : state)
    {
        // The view moves a little from frame to frame.
        state.PauseTiming();
        // shade(x + frame, ...) shifts the picture one pixel per frame. Filling it is paused out
        // of the timing, so only the encoding is timed.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 4; ++c)
                    pixels[(std::size_t(y) * kWidth + x) * 4 + c] = shade(x + frame, y, c);
        state.ResumeTiming();
        int bytes = 0;
        // Flags 0 marks no frame as a key frame here. bytes receives the written size but is not
        // read.
        if (writer->write(stream, frame++, pixels.data(), int(pixels.size()), 0, bytes) != kAviOk)
            state.SkipWithError("write failed");
    }
    // The writer is released before its file is removed.
    writer->release();
    std::filesystem::remove(path);
}
BENCHMARK(BM_VideoFrame)->Unit(benchmark::kMillisecond);

} // namespace
