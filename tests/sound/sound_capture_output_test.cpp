// Tests of the capture output: capture blocks of the right length with the remainder carried,
// the mixed frames handed out in order, the environment and the master volume on its blocks, and
// the output as a video capture's sound track (start, frames, stop and the sound handed back).
#include "tests/sound/signal_measure.h"
#include "tests/sound/sound_capture.h"

#include "sound/sub_listener.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>

namespace qelt
{
namespace
{

using namespace qelt::testing;

// Frames numbered 1, 2, 3, ... on both channels (modulo 30000).
class cCountingSource : public cBlockSource
{
  public:
    // The output calls this when a source is attached; the test expects it to ask for 512-frame
    // blocks.
    void setBlockLength(int frames) override { length = frames; }
    bool renderBlock(int16_t* out, int frames) override
    {
        // Each requested frame count is kept so the test can check that only whole 512-frame
        // blocks were mixed.
        asked.push_back(frames);
        // Both channels get the same counter, wrapped at 30000 to fit int16_t; next keeps running
        // across calls, so handed-out frames must continue the sequence.
        for (int i = 0; i < frames; ++i)
            out[2 * i] = out[2 * i + 1] = int16_t(next++ % 30000);
        return true;
    }
    int length = 0;
    uint32_t next = 1;
    std::vector<int> asked;
};

TEST(CaptureOutput, BlocksCarryTheRemainderAndKeepTheOrder)
{
    struct Case
    {
        float fps;
        int updates;
        int64_t total; // frames after all updates
    };
    // Each total is updates * 48000 / fps with the fraction dropped, e.g. 300 updates at 29.97 fps
    // give 480480.48, so 480480 frames.
    for (const Case& c : {Case{7, 70, 480000}, Case{30, 30, 48000}, Case{29.97f, 300, 480480},
                          Case{320, 320, 48000}, Case{1, 3, 144000}, Case{44.1f, 441, 480000}})
    {
        cOutputCapture output(c.fps);
        cCountingSource source;
        output.attachSource(&source);
        EXPECT_EQ(source.length, 512);
        int64_t total = 0;
        uint32_t expected = 1;
        // The per-update frame count truncated: at 29.97 fps, 48000 / 29.97 = 1601.6, so each
        // update must give 1601 or 1602 frames as the remainder carries over.
        const int shortest = int(48000.0 / c.fps);
        for (int u = 0; u < c.updates; ++u)
        {
            // Read before update(), so it is the length of the block update() is about to produce.
            const int frames = output.captureFrames();
            output.update();
            const std::vector<int16_t>& block = output.block();
            ASSERT_EQ(block.size(), std::size_t(frames) * 2) << c.fps;
            ASSERT_TRUE(frames == shortest || frames == shortest + 1) << c.fps << " update " << u << ": " << frames;
            // expected is not reset per update, so a dropped or repeated frame between blocks
            // fails here.
            for (int i = 0; i < frames; ++i, ++expected)
                ASSERT_EQ(block[std::size_t(2 * i)], int16_t(expected % 30000)) << c.fps << " update " << u;
            total += frames;
        }
        EXPECT_EQ(total, c.total) << c.fps;
        // Only whole source blocks are mixed, and never more than one beyond what was handed out.
        for (int asked : source.asked)
            EXPECT_EQ(asked, 512);
        // At most one partial block of mixed frames may be waiting beyond those handed out.
        EXPECT_LT(int64_t(source.asked.size()) * 512 - total, 512) << c.fps;
    }
}

using CaptureSound = cSoundCapture;

// The level of a window of frames, in dB.
double levelDb(const std::vector<int16_t>& frames, std::size_t from, std::size_t to)
{
    // from and to count frames; doubling them steps over interleaved stereo samples, and only the
    // left channel is measured.
    return rmsDb(channel(std::vector<int16_t>(frames.begin() + std::ptrdiff_t(from) * 2,
                                              frames.begin() + std::ptrdiff_t(to) * 2),
                         0));
}

TEST_F(CaptureSound, ReverbTailFollowsTheSoundAndTheMasterVolumeSilencesIt)
{
    struct Case
    {
        std::string name;
        bool reverb;
        uint16_t volume;
        double tailAtLeast, tailAtMost; // dB, 50 to 150 ms after the sound stopped
    };
    const Case cases[] = {
        {"dry", false, 0xFFFF, -200, -90},
        {"reverb", true, 0xFFFF, -60, 0},
        {"reverb muted", true, 0, -200, -90},
    };
    for (const Case& c : cases)
    {
        cSoundSystem& system = start(100);
        cSound& sound = loopingSound(noise(1.0));
        sound.setStereoOverlay(true);
        if (c.reverb)
            system.setEnvironment({20, 3, 1, 0.3f, 0.3f, 0.8f, 1, 1});
        system.setMasterVolume(c.volume);
        ASSERT_EQ(sound.play(), eSoundOk);
        // The first two updates are skipped, while the tail below keeps every update from the
        // moment the sound stops.
        const std::vector<int16_t> sounding = render(20);
        sound.stop();
        const std::vector<int16_t> after = render(15, 0);
        // A muted mix is silent while sounding, so only its tail is checked.
        if (c.volume != 0)
        {
            EXPECT_GT(levelDb(sounding, 0, sounding.size() / 2), -40) << c.name;
        }
        // At 100 updates a second each update is 480 frames; frames 2400 to 7200 are 50 to 150 ms
        // at 48000 Hz.
        const double tail = levelDb(after, 2400, 7200);
        EXPECT_GE(tail, c.tailAtLeast) << c.name;
        EXPECT_LE(tail, c.tailAtMost) << c.name;
        // Stopped per case so the next start() builds a fresh system.
        cSoundSystem::stop();
    }
}

TEST_F(CaptureSound, VideoSoundTrackTakesTheSoundAndHandsItBack)
{
    cSoundSystem& before = start(100);
    before.setDistanceScale(2.5f);
    cOutputCapture track;
    std::optional<float> restartedWith;
    int restarts = 0;
    // The callback counts restarts and keeps the distance scale of any snapshot handed to it.
    track.setRestart([&](const cSoundSnapshot* kept) {
        ++restarts;
        if (kept)
            restartedWith = kept->scale;
    });

    // Formats other than the mix's are refused and change nothing.
    EXPECT_FALSE(track.start(44100, 2, 16, 25));
    EXPECT_FALSE(track.start(48000, 1, 16, 25));
    EXPECT_FALSE(track.start(48000, 2, 8, 25));
    // The refused starts leave the running system in place.
    EXPECT_EQ(soundSystem(), &before);
    EXPECT_TRUE(track.mixFrame().empty());

    ASSERT_TRUE(track.start(48000, 2, 16, 25));
    ASSERT_NE(soundSystem(), nullptr);
    // Once started, the running system mixes into the track and keeps its 2.5 distance scale.
    EXPECT_EQ(&soundSystem()->output(), &track);
    EXPECT_FLOAT_EQ(soundSystem()->distanceScale(), 2.5f);
    cSound& sound = loopingSound(tone(600));
    sound.setStereoOverlay(true);
    ASSERT_EQ(sound.play(), eSoundOk);
    std::vector<int16_t> heard;
    for (int i = 0; i < 10; ++i)
    {
        const std::vector<uint8_t>& bytes = track.mixFrame();
        // At 25 video frames a second: 48000 / 25 = 1920 frames, times 2 channels of 2 bytes.
        ASSERT_EQ(bytes.size(), 1920u * 4) << i;
        const std::size_t at = heard.size();
        heard.resize(at + bytes.size() / 2);
        // The bytes are interleaved 16-bit stereo, copied as they are into int16 frames.
        std::memcpy(heard.data() + at, bytes.data(), bytes.size());
    }
    const std::vector<double> left = channel(heard, 0);
    EXPECT_GT(rmsDb(left), -40);
    EXPECT_NEAR(peakFrequency(left, 400, 800, 1, 48000), 600, 2);

    track.stop();
    // Stopping hands the kept snapshot back through the callback exactly once.
    EXPECT_EQ(restarts, 1);
    ASSERT_TRUE(restartedWith.has_value());
    EXPECT_FLOAT_EQ(*restartedWith, 2.5f);
    EXPECT_EQ(soundSystem(), nullptr) << "the restart given started nothing, so nothing runs";
    EXPECT_TRUE(track.mixFrame().empty());
    // A second stop must not restart again.
    track.stop();
    EXPECT_EQ(restarts, 1);
}

} // namespace
} // namespace qelt
