// Tests of the streaming output on a real OpenAL Soft playback device (the wave backend): a
// numbered signal arrives whole, without gaps or repeated blocks, the master volume scales it
// from the block it is set on, and stopping ends the thread.
#include "sound/sound_output.h"
#include "sound/sub_listener.h"
#include "tests/sound/wave_backend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

namespace qelt
{
namespace
{

using namespace qelt::testing;

// A signal whose every frame tells its number: the low 14 bits on the left, the next on the right.
struct cNumbered
{
    static int16_t left(uint32_t n) { return int16_t(int(n & 0x3FFF) - 8192); }
    static int16_t right(uint32_t n) { return int16_t(int((n >> 14) & 0x3FFF) - 8192); }
};

class cNumberedSource : public cBlockSource
{
  public:
    void setBlockLength(int frames) override { length_ = frames; }
    bool renderBlock(int16_t* out, int frames) override
    {
        for (int i = 0; i < frames; ++i)
        {
            const uint32_t n = next_++;
            out[2 * i] = cNumbered::left(n);
            out[2 * i + 1] = cNumbered::right(n);
        }
        blocks_.fetch_add(1);
        return true;
    }
    int blocks() const { return blocks_.load(); }
    int length() const { return length_; }

  private:
    uint32_t next_ = 1; // streaming thread
    std::atomic<int> blocks_{0};
    int length_ = 0;
};

int16_t scaled(int16_t sample, uint16_t volume) { return int16_t((int32_t(sample) * int32_t(volume)) >> 16); }

// The playback output, in the process that plays; that process ends with 2 when there is none.
std::unique_ptr<cOutputPlayback> openOrExit()
{
    int16_t code = 0;
    std::unique_ptr<cOutputPlayback> output = cOutputPlayback::open(eOutputSoftware, code);
    if (!output)
        std::exit(2);
    return output;
}

class SoundStreaming : public ::testing::Test
{
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(SoundStreaming, NumberedSignalArrivesWholeAndTheVolumeScalesIt)
{
    constexpr uint16_t kQuarter = 0x4000;
    const cWaveBackend backend;
    EXPECT_EXIT(
        {
            const std::unique_ptr<cOutputPlayback> output = openOrExit();
            cNumberedSource source;
            output->attachSource(&source);
            if (source.length() != cOutputPlayback::kBlockFrames)
                std::exit(3);
            output->startStreaming();
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            output->setMasterVolume(kQuarter);
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            output->stopStreaming();
            // Stopped means joined: nothing asks for blocks any more.
            const int blocks = source.blocks();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (output->streaming() || source.blocks() != blocks)
                std::exit(4);
            std::ofstream(backend.folder() + "/underruns") << output->underruns();
            std::exit(output->blocksQueued() == uint64_t(blocks) ? 0 : 5);
        },
        ::testing::ExitedWithCode(0), "");

    const std::vector<int16_t> frames = backend.written();
    const std::size_t count = frames.size() / 2;
    int underruns = -1;
    std::ifstream(backend.folder() + "/underruns") >> underruns;
    // Frame by frame the numbers follow on, first at full volume, then at a quarter from the
    // start of one block. Silence comes before the first block, after the last, and where the
    // device ran dry (counted by the output): never a number lost or played twice.
    uint32_t n = 1;
    bool quarter = false;
    int silentRuns = 0;
    std::size_t silentFrames = 0;
    for (std::size_t i = 0; i < count; ++i)
    {
        const int16_t l = frames[2 * i], r = frames[2 * i + 1];
        if (l == 0 && r == 0)
        {
            silentRuns += i == 0 || frames[2 * i - 2] != 0 || frames[2 * i - 1] != 0;
            silentFrames += n > 1;
            continue;
        }
        if (!quarter && l == cNumbered::left(n) && r == cNumbered::right(n))
        {
            ++n;
            continue;
        }
        if (!quarter && n > 1 && (n - 1) % cOutputPlayback::kBlockFrames == 0)
            quarter = true;
        ASSERT_TRUE(quarter && l == scaled(cNumbered::left(n), kQuarter) && r == scaled(cNumbered::right(n), kQuarter))
            << "frame " << i << " is not number " << n << ": " << l << ", " << r;
        ++n;
    }
    EXPECT_TRUE(quarter) << "the volume change never arrived";
    // Numbers and the silence of underruns together fill the time streamed.
    EXPECT_GT(double(n - 1) / 48000.0, 1.0) << "too few numbers arrived";
    EXPECT_GT(double(n - 1 + silentFrames) / 48000.0, 4.5);
    // The silence before the first block and after the last are no underruns.
    EXPECT_LE(silentRuns - 2, underruns) << "gaps in the stream that the output did not notice";
    std::printf("underruns while streaming: %d\n", underruns);
}

TEST_F(SoundStreaming, WithoutASourceItStreamsSilence)
{
    const cWaveBackend backend;
    EXPECT_EXIT(
        {
            const std::unique_ptr<cOutputPlayback> output = openOrExit();
            output->startStreaming();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            output->stopStreaming();
            std::exit(output->blocksQueued() >= 10 && !output->deviceLost() ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
    const std::vector<int16_t> frames = backend.written();
    EXPECT_GT(frames.size(), 2u * 4800);
    EXPECT_EQ(std::count(frames.begin(), frames.end(), int16_t(0)), std::ptrdiff_t(frames.size()));
}

} // namespace
} // namespace qelt
