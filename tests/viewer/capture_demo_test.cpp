// The captures of the demo, taken headless with the real engine library and GL plug-in through
// qelt_tour: the large picture (ten times the view's size, and the same view as a frame once
// scaled down) and the video of a walk (what ffprobe reads in it, its frames and its sound track).
#include "render/avi_file.h"
#include "tests/sound/signal_measure.h"
#include "tests/support/png_picture.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/video_probe.h"
#include "tests/viewer/demo_tour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace qelt::testing
{
namespace
{

// The picture made factor times smaller, each pixel the mean of its factor x factor block.
cPicture shrink(const cPicture& big, int factor)
{
    cPicture small;
    small.width = big.width / factor;
    small.height = big.height / factor;
    small.pixels.assign(std::size_t(small.width) * small.height * 3, 0);
    std::vector<uint32_t> sums(std::size_t(small.width) * 3);
    for (int y = 0; y < small.height; ++y)
    {
        std::fill(sums.begin(), sums.end(), 0u);
        for (int dy = 0; dy < factor; ++dy)
            for (int x = 0; x < small.width * factor; ++x)
                for (int c = 0; c < 3; ++c)
                    sums[std::size_t(x / factor) * 3 + c] += big.at(x, y * factor + dy)[c];
        for (std::size_t i = 0; i < sums.size(); ++i)
            small.pixels[std::size_t(y) * small.width * 3 + i] =
                static_cast<uint8_t>((sums[i] + factor * factor / 2) / (factor * factor));
    }
    return small;
}

double psnr(const cPicture& a, const cPicture& b)
{
    double squares = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
    {
        const double d = double(a.pixels[i]) - double(b.pixels[i]);
        squares += d * d;
    }
    const double mean = squares / double(a.pixels.size());
    return mean == 0 ? 100.0 : 10 * std::log10(255.0 * 255.0 / mean);
}

// How many of the video's frames are key frames.
int keyFrames(const std::string& path)
{
    const cProcessResult probe =
        runProcess("/usr/bin/ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                        "frame=key_frame", "-of", "csv=p=0", path});
    int keys = 0;
    std::stringstream lines(probe.out);
    for (std::string line; std::getline(lines, line);)
        keys += line.rfind("1", 0) == 0 ? 1 : 0;
    return keys;
}

// Frame n of the video as a picture, read back through the AVI services.
bool videoFrame(const std::string& path, int n, cPicture& picture)
{
    const std::unique_ptr<cAviReader> reader = createAviReader();
    cAviFileInfo info;
    if (reader->open(path) != kAviOk || !reader->fileInfo(info) ||
        reader->openVideoStream() != kAviOk || reader->openDecoder() != kAviOk)
        return false;
    const uint8_t* packed = reader->frame(n);
    if (packed == nullptr)
        return false;
    cBitmapHeader header;
    std::memcpy(&header, packed, sizeof header);
    picture.width = header.width;
    picture.height = header.height;
    const int pitch = (header.width * 3 + 3) & ~3;
    picture.pixels.resize(std::size_t(picture.width) * picture.height * 3);
    for (int y = 0; y < picture.height; ++y)
        std::memcpy(&picture.pixels[std::size_t(y) * picture.width * 3],
                    packed + sizeof header + std::size_t(picture.height - 1 - y) * pitch,
                    std::size_t(picture.width) * 3);
    reader->release();
    return true;
}

// The tour walks three steps while the engine records, then writes the video at 30 frames a
// second: an mpeg4 AVI of the view's size whose encoder chose its key frames, and whose last frame
// shows the view the walk ended in.
TEST(CaptureDemo, VideoOfTheWalk)
{
    cTempFolder folder;
    // The view's sound goes to OpenAL Soft's wave backend: a sound device on any machine.
    const std::string conf = folder / "alsoft.conf";
    std::ofstream(conf) << "drivers=wave\nfrequency=48000\nsample-type=int16\n[wave]\nfile="
                        << (folder / "heard.wav") << "\n";
    const cProcessResult result =
        runDemoTour(folder, {"--steps", "3", "--capture"},
                    {{"ALSOFT_CONF", conf}, {"ALSOFT_DRIVERS", std::nullopt}});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    const std::string video = folder / "pictures/capture.avi";
    ASSERT_TRUE(std::filesystem::exists(video)) << result.out << result.err;

    std::map<std::string, std::string> probe =
        probeStream(video, "v:0", "codec_name,width,height,r_frame_rate,nb_read_frames");
    EXPECT_EQ(probe["codec_name"], "mpeg4");
    EXPECT_EQ(probe["width"], "800");
    EXPECT_EQ(probe["height"], "600");
    EXPECT_EQ(probe["r_frame_rate"], "30/1");
    // The walk holds keys for 2.7 s and settles between the steps: several seconds of frames.
    const int frames = std::atoi(probe["nb_read_frames"].c_str());
    EXPECT_GE(frames, 90);
    // Key frames about two seconds apart, not one per frame.
    const int keys = keyFrames(video);
    EXPECT_GE(keys, 1);
    EXPECT_LE(keys, frames / 60 + 1);

    cPicture last, end;
    ASSERT_TRUE(videoFrame(video, frames - 1, last));
    ASSERT_TRUE(readPng(folder / "pictures/capture_end.png", end));
    ASSERT_EQ(last.width, end.width);
    ASSERT_EQ(last.height, end.height);
    EXPECT_GE(psnr(last, end), 25.0);

    // The sound track: the replayed walk heard through the capture output, as long as the video
    // to within a frame, carrying the hum of the room (110 and 165 Hz). Walking shifts the tones
    // a little, so they are looked for a little wider than standing still.
    EXPECT_EQ(soundTrackFormat(video), "pcm_s16le 48000 Hz 2 ch 16 bits");
    const std::vector<int16_t> track = decodedSound(video);
    const int64_t soundFrames = int64_t(track.size() / 2);
    EXPECT_LE(std::llabs(soundFrames - int64_t(frames) * 1600), 1600)
        << soundFrames << " sound frames for " << frames << " video frames";
    const std::vector<double> left = channel(track, 0);
    EXPECT_GT(rmsDb(left), -60);
    for (double f : {110.0, 165.0})
    {
        EXPECT_NEAR(peakFrequency(left, f - 15, f + 15, 0.5, 48000), f, 2.0);
        EXPECT_GT(goertzel(left, f, 48000), 10 * goertzel(left, f * 1.3, 48000)) << f;
    }
}

// The tour stands still in the textured style (--styles, one step), pictures the view, then asks
// the engine for the large picture of the same view.
TEST(CaptureDemo, LargePictureScaledDownMatchesTheViewsFrame)
{
    cTempFolder folder;
    const cProcessResult result = runDemoTour(folder, {"--styles", "--steps", "1", "--capture"});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    const std::string frameFile = folder / "pictures/textured.png";
    const std::string captureFile = folder / "pictures/capture.png";
    EXPECT_NE(result.out.find(captureFile), std::string::npos) << result.out;

    cPicture frame, capture;
    ASSERT_TRUE(readPng(frameFile, frame));
    ASSERT_TRUE(readPng(captureFile, capture));
    ASSERT_EQ(frame.width, 800);
    ASSERT_EQ(frame.height, 600);
    ASSERT_EQ(capture.width, 8000);
    ASSERT_EQ(capture.height, 6000);
    // No temporary file is left: the pictures were renamed into place.
    for (const auto& entry : std::filesystem::directory_iterator(folder / "pictures"))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();

    const cPicture small = shrink(capture, 10);
    EXPECT_GE(psnr(small, frame), 30.0);
}

} // namespace
} // namespace qelt::testing
