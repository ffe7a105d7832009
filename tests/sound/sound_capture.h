// A sound system on the capture output for tests: WAV fixtures in a scratch folder, and the
// mixed frames of a number of updates.
#pragma once

#include "sound/sound.h"
#include "sound/sound_output.h"
#include "sound/sound_system.h"

#include "tests/sound/wav_fixture.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <random>

namespace qelt::testing
{

class cSoundCapture : public ::testing::Test
{
  protected:
    void TearDown() override { cSoundSystem::stop(); }

    // Starts the capture output with updates of 48000 / framesPerSecond frames.
    cSoundSystem& start(float framesPerSecond = 100)
    {
        const int16_t code = cSoundSystem::startCapture(48000, 2, 16, nullptr, framesPerSecond);
        EXPECT_EQ(code, eSoundOk);
        cSoundSystem* system = soundSystem();
        if (!system)
            throw std::runtime_error("the sound system did not start");
        return *system;
    }

    // A looping sound of file in the running system; a file that cannot be read ends the test.
    static cSound& loopingSound(const std::string& file)
    {
        cSound* sound = soundSystem()->createSound(file);
        if (!sound)
            throw std::runtime_error("no sound of " + file);
        sound->setLoop(true);
        return *sound;
    }

    // A mono 16-bit tone file of f Hz at rate, seconds long; gives its path.
    std::string tone(double f, int rate = 48000, double seconds = 2.0)
    {
        const std::string path = folder_ / ("tone" + std::to_string(int(f)) + "_" + std::to_string(rate) + ".wav");
        writeFile(path, sineWav(f, rate, int(rate * seconds)));
        return path;
    }

    // A mono 16-bit file of white noise, seconds long.
    std::string noise(double seconds = 2.0)
    {
        std::minstd_rand random(7);
        std::uniform_int_distribution<int> sample(-12000, 12000);
        Bytes pcm;
        for (int i = 0; i < int(48000 * seconds); ++i)
            put16(pcm, uint16_t(int16_t(sample(random))));
        const std::string path = folder_ / "noise.wav";
        writeFile(path, riffWave({chunk("fmt ", fmtBody(1, 16, 48000)), chunk("data", pcm)}));
        return path;
    }

  public:
    // The frames of count updates, after skip updates that are not kept.
    static std::vector<int16_t> render(int count, int skip = 2)
    {
        std::vector<int16_t> frames;
        for (int i = 0; i < skip + count; ++i)
        {
            soundSystem()->update(0.0);
            if (i >= skip)
                frames.insert(frames.end(), soundSystem()->captureBlock().begin(), soundSystem()->captureBlock().end());
        }
        return frames;
    }

  protected:
    cTempFolder folder_;
};

} // namespace qelt::testing
