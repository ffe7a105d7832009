// Tests of the voices through the loopback device on the capture output: the distance law, the
// listener's sides (and the handedness of the space), Doppler, cones, the low-pass cutoff, the
// pitch of samples at other rates, and the cap on voices.
#include "tests/sound/signal_measure.h"
#include "tests/sound/sound_capture.h"

#include <gtest/gtest.h>

namespace qelt
{
namespace
{

using namespace qelt::testing;

using SoundVoices = cSoundCapture;

// The level of both channels together of a looping sound placed at p.
double levelAt(cSound& sound, float x, float y, float z)
{
    sound.stop();
    sound.setPosition(x, y, z);
    sound.play();
    const std::vector<int16_t> frames = cSoundCapture::render(20);
    sound.stop();
    std::vector<double> both = channel(frames, 0);
    const std::vector<double> right = channel(frames, 1);
    both.insert(both.end(), right.begin(), right.end());
    return rmsDb(both);
}

TEST_F(SoundVoices, TwiceAsFarIsSixDecibelsQuieter)
{
    start();
    cSound* sound = &loopingSound(tone(500));
    for (float near : {2.0f, 5.0f})
    {
        const double a = levelAt(*sound, 0, 0, near);
        const double b = levelAt(*sound, 0, 0, 2 * near);
        EXPECT_NEAR(a - b, 20 * std::log10(2.0), 0.5) << "at " << near << " m";
    }
}

TEST_F(SoundVoices, TheDistanceScaleDividesPositions)
{
    cSoundSystem& system = start();
    cSound* sound = &loopingSound(tone(500));
    const double atFour = levelAt(*sound, 0, 0, 4);
    system.setDistanceScale(2);
    EXPECT_NEAR(levelAt(*sound, 0, 0, 8), atFour, 0.3);
    // A scale that is not usable counts as 1.
    for (float bad : {0.0f, -1.0f, NAN, INFINITY})
    {
        system.setDistanceScale(bad);
        EXPECT_EQ(system.distanceScale(), 1.0f) << bad;
        EXPECT_NEAR(levelAt(*sound, 0, 0, 4), atFour, 0.3) << bad;
    }
}

// The space is left-handed: facing +z with +y up, +x is on the right.
TEST_F(SoundVoices, ASourceOnTheRightIsLouderAndEarlierThere)
{
    cSoundSystem& system = start();
    cSound* sound = &loopingSound(noise());
    struct Pose
    {
        const char* name;
        float position[3];
        float front[3];
        int louder; // channel
    };
    const Pose poses[] = {
        {"right, facing +z", {2, 0, 0}, {0, 0, 1}, 1},
        {"left, facing +z", {-2, 0, 0}, {0, 0, 1}, 0},
        {"ahead at +z, facing +x", {0, 0, 2}, {1, 0, 0}, 0},
        {"behind at -z, facing +x", {0, 0, -2}, {1, 0, 0}, 1},
    };
    const float up[3] = {0, 1, 0};
    for (const Pose& pose : poses)
    {
        system.setListenerOrientation(pose.front, up);
        sound->stop();
        sound->setPosition(pose.position[0], pose.position[1], pose.position[2]);
        sound->play();
        const std::vector<int16_t> frames = render(20);
        const std::vector<double> near = channel(frames, pose.louder), far = channel(frames, 1 - pose.louder);
        EXPECT_GE(rmsDb(near) - rmsDb(far), 6.0) << pose.name;
        // The far ear hears the same sound later: it matches the near one delayed.
        EXPECT_GT(bestLag(far, near, 48), 0) << pose.name;
    }
}

// A 1 kHz tone approaching at a tenth of the speed of sound, and standing still.
TEST_F(SoundVoices, DopplerRaisesAnApproachingTone)
{
    cSoundSystem& system = start(100); // 480 frames, 3.45 m of sound per update
    for (int rate : {48000, 44100})
    {
        cSound* sound = &loopingSound(tone(1000, rate));
        float z = 200;
        sound->setPosition(0, 0, z);
        sound->play();
        render(0, 3);
        std::vector<int16_t> frames;
        for (int i = 0; i < 100; ++i)
        {
            z -= 0.345f;
            sound->setPosition(0, 0, z);
            const std::vector<int16_t> block = render(1, 0);
            frames.insert(frames.end(), block.begin(), block.end());
        }
        EXPECT_NEAR(peakFrequency(channel(frames, 0), 1050, 1130, 0.1, 48000), 1090.9, 2.0) << rate;
        EXPECT_NEAR(peakFrequency(channel(render(100, 0), 0), 950, 1050, 0.1, 48000), 1000, 1.0) << rate;
        // An overlay has no Doppler.
        sound->stop();
        sound->setStereoOverlay(true);
        sound->play();
        render(0, 2);
        frames.clear();
        for (int i = 0; i < 100; ++i)
        {
            z -= 0.345f;
            sound->setPosition(0, 0, z);
            const std::vector<int16_t> block = render(1, 0);
            frames.insert(frames.end(), block.begin(), block.end());
        }
        EXPECT_NEAR(peakFrequency(channel(frames, 0), 950, 1130, 0.1, 48000), 1000, 1.0) << rate;
        system.deleteSound(sound);
    }
}

TEST_F(SoundVoices, ATeleportRestartsTheDopplerHistory)
{
    start(100);
    cSound* sound = &loopingSound(tone(1000));
    sound->setPosition(0, 0, 500);
    sound->play();
    render(0, 3);
    // From 500 m to 0.1 m in one frame: no shift, no negative or infinite pitch.
    sound->setPosition(0, 0, 0.1f);
    const std::vector<int16_t> frames = render(100, 1);
    EXPECT_NEAR(peakFrequency(channel(frames, 0), 900, 1200, 0.1, 48000), 1000, 1.0);
}

TEST_F(SoundVoices, OutsideTheConeTheOuterGainHolds)
{
    start();
    cSound* sound = &loopingSound(tone(500));
    sound->setCone(60, 120, 0.25f);
    sound->setOrientation(0, 0, -1); // towards the listener
    const double facing = levelAt(*sound, 0, 0, 3);
    sound->setOrientation(0, 0, 1); // away
    const double away = levelAt(*sound, 0, 0, 3);
    EXPECT_NEAR(facing - away, -20 * std::log10(0.25), 0.5);
    // An outer angle of 0 is no cone: heard the same all round.
    sound->setCone(0, 0, 0);
    EXPECT_NEAR(levelAt(*sound, 0, 0, 3), facing, 0.3);
}

TEST_F(SoundVoices, TheLowPassCutoffLowersTheHighBand)
{
    cSoundSystem& system = start();
    for (const auto& [f, atLeast, atMost] : {std::tuple{4000.0, 6.0, 60.0}, std::tuple{100.0, -1.0, 1.5}})
    {
        cSound* sound = &loopingSound(tone(f));
        const double open = levelAt(*sound, 0, 0, 2);
        EXPECT_EQ(sound->setLowPass(1000), eSoundOk);
        const double muffled = levelAt(*sound, 0, 0, 2);
        EXPECT_GE(open - muffled, atLeast) << f << " Hz";
        EXPECT_LE(open - muffled, atMost) << f << " Hz";
        system.deleteSound(sound);
    }
}

TEST_F(SoundVoices, SamplesPlayAtTheirOwnRateOrTheOneSet)
{
    cSoundSystem& system = start();
    struct Case
    {
        int rate;
        float frequency;
        double heard;
    };
    for (const Case& c : {Case{22050, 0, 1000}, Case{44100, 0, 1000}, Case{44100, 22050, 500}, Case{8000, 16000, 2000}})
    {
        cSound* sound = &loopingSound(tone(1000, c.rate));
        sound->setFrequency(c.frequency);
        sound->setPosition(0, 0, 1);
        sound->play();
        EXPECT_NEAR(peakFrequency(channel(render(50), 0), 400, 2100, 0.5, 48000), c.heard, 1.0)
            << c.rate << " Hz sample at " << c.frequency;
        system.deleteSound(sound);
    }
}

TEST_F(SoundVoices, VoicesAreCappedAndTheQuietestGoesFirst)
{
    cSoundSystem& system = start();
    const std::string file = tone(500, 48000, 1.0);
    cSound* quiet = system.createSound(file);
    cSound* loud = system.createSound(file);
    ASSERT_TRUE(quiet && loud);
    quiet->setVolume(100);
    quiet->setPosition(0, 0, 1);
    loud->setPosition(0, 0, 1);
    EXPECT_EQ(quiet->play(), eSoundOk);
    for (int i = 0; i < 63; ++i)
        EXPECT_EQ(loud->play(), eSoundOk);
    EXPECT_EQ(system.voiceCount(), 64);
    // The 65th: warning 68, the quiet voice makes room.
    EXPECT_EQ(loud->play(), eSoundNoVoice);
    EXPECT_EQ(system.voiceCount(), 64);
    EXPECT_EQ(quiet->voiceCount(), 0);
    EXPECT_EQ(loud->voiceCount(), 64);
    // A new voice quieter than all others is the one dropped.
    EXPECT_EQ(quiet->play(), eSoundNoVoice);
    EXPECT_EQ(quiet->voiceCount(), 0);
    EXPECT_EQ(system.voiceCount(), 64);
    // Finished voices go: a 1 s sample is over after 1.2 s of updates.
    render(120, 0);
    EXPECT_EQ(system.voiceCount(), 0);
    EXPECT_FALSE(loud->playing());
}

TEST_F(SoundVoices, AConfiguredLimitRefusesFurtherVoices)
{
    cSoundSystem& system = start();
    EXPECT_EQ(system.configure({{4, 2}}), eSoundOk);
    cSound* sound = system.createSound(tone(500));
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->play(), eSoundOk);
    EXPECT_EQ(sound->play(), eSoundOk);
    EXPECT_EQ(sound->play(), eSoundNoVoice);
    EXPECT_EQ(system.voiceCount(), 2);
}

TEST_F(SoundVoices, TheMasterVolumeScalesTheBlocks)
{
    cSoundSystem& system = start();
    cSound* sound = &loopingSound(tone(500));
    const double full = levelAt(*sound, 0, 0, 1);
    system.setMasterVolume(32768);
    EXPECT_NEAR(levelAt(*sound, 0, 0, 1), full - 6.02, 0.2);
    system.setMasterVolume(0);
    EXPECT_LT(levelAt(*sound, 0, 0, 1), -150);
}

} // namespace
} // namespace qelt
