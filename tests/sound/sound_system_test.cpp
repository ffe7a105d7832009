// Tests of the sound system's codes: starting and stopping, configurations, the clamps of the
// sound settings, sounds from files that cannot be read, and the outputs: the capture frame
// rate, no playback device (silent, said once), and the playback device on OpenAL Soft's wave
// backend.
#include "tests/sound/signal_measure.h"
#include "tests/sound/sound_capture.h"
#include "tests/sound/wave_backend.h"

#include "sound/wav_reader.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

namespace qelt
{
namespace
{

using namespace qelt::testing;

using SoundSystem = cSoundCapture;

// Two starts in a row leave one running system that reports no sounds, so the sound made and
// played after the first start is not carried over; stop() then leaves soundSystem() null.
TEST_F(SoundSystem, StartsOnceAndStopsClean)
{
    EXPECT_EQ(soundSystem(), nullptr);
    start();
    cSoundSystem* first = soundSystem();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->output().kind(), 3);
    first->createSound(tone(500))->play();
    start();
    EXPECT_EQ(soundSystem()->soundCount(), 0);
    cSoundSystem::stop();
    EXPECT_EQ(soundSystem(), nullptr);
    // There is no hardware output here: the caller falls back to the software one.
    EXPECT_EQ(cSoundSystem::startHardware(48000, 2, 16, nullptr, 4096), -61);
    // The failed start's code stays readable through lastCode() after the call returns, and no
    // system is left running.
    EXPECT_EQ(cSoundSystem::lastCode(), -61);
    EXPECT_EQ(soundSystem(), nullptr);
}

// At 48000 Hz a capture block holds 48000 / fps frames, and each case checks the code and the
// block size together.
TEST_F(SoundSystem, CaptureFrameRatesAreClamped)
{
    struct Case
    {
        float fps;
        int16_t code;
        int frames;
    };
    // For example, 25 fps gives 1920 frames and 30 gives 1600. 400 fps comes back with code 32 and
    // 150 frames, which is 320 fps. Zero and negative rates come back with code 33 and 48000
    // frames, one block a second. NaN is handled like a rate that is too high.
    for (const Case& c : {Case{25, 0, 1920}, Case{400, 32, 150}, Case{0, 33, 48000}, Case{-5, 33, 48000},
                          Case{NAN, 32, 150}, Case{30, 0, 1600}})
    {
        EXPECT_EQ(cSoundSystem::startCapture(48000, 2, 16, nullptr, c.fps), c.code) << c.fps;
        ASSERT_NE(soundSystem(), nullptr);
        // One update fills the capture block. Its length counts both interleaved channels, so 1920
        // frames make 3840 samples.
        soundSystem()->update(0.0);
        EXPECT_EQ(soundSystem()->captureBlock().size(), std::size_t(c.frames) * 2) << c.fps;
    }
}

TEST_F(SoundSystem, ConfigurationsAreChecked)
{
    cSoundSystem& system = start();
    // A configuration naming 9 is refused as an unknown listener. Naming 4 twice is refused even
    // though the two pairs carry different second values.
    EXPECT_EQ(system.configure({{4, -1}, {9, -1}}), eSoundUnknownListener);
    EXPECT_EQ(system.configure({{4, -1}, {1, -1}, {4, 3}}), eSoundListenerTwice);
    EXPECT_EQ(system.configure({{1, -1}, {4, -1}}), eSoundOk);
    // Without the voice renderer in the configuration no sound finds a voice.
    EXPECT_EQ(system.configure({{2, -1}}), eSoundOk);
    cSound* sound = system.createSound(tone(500));
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->play(), eSoundNoVoice);
    // The refused play also leaves the voice count at zero, so a failed play holds nothing.
    EXPECT_EQ(system.voiceCount(), 0);
}

// The cases run in order on one sound, so each expectation sees the state the earlier cases left.
// "frequency NaN refused" expects 0 from the case before it, and "cone infinite refused" expects
// the outer cone of 60 set by "outer gain 2".
TEST_F(SoundSystem, SettingsAreClampedWithTheirWarnings)
{
    cSoundSystem& system = start();
    cSound* sound = system.createSound(tone(500));
    ASSERT_NE(sound, nullptr);
    const cSoundSettings& s = sound->settings();
    struct Case
    {
        const char* name;
        std::function<int16_t()> set;
        int16_t code;
        std::function<bool()> holds;
    };
    // Each case holds the setter to call, the code it must return, and a check on the stored
    // settings after the call. A refused value leaves the earlier setting in place rather than
    // storing a clamped one.
    const Case cases[] = {
        {"frequency 50", [&] { return sound->setFrequency(50); }, 5, [&] { return s.frequency == 100; }},
        {"frequency 200000", [&] { return sound->setFrequency(200000); }, 5, [&] { return s.frequency == 96000; }},
        {"frequency 0 is the sample's", [&] { return sound->setFrequency(0); }, 0, [&] { return s.frequency == 0; }},
        {"frequency NaN refused", [&] { return sound->setFrequency(NAN); }, 5, [&] { return s.frequency == 0; }},
        {"outer cone 400", [&] { return sound->setCone(10, 400, 0.5f); }, 6, [&] { return s.outerCone == 360; }},
        {"inner beyond outer", [&] { return sound->setCone(90, 60, 0.5f); }, 7, [&] { return s.innerCone == 60; }},
        {"inner without cone", [&] { return sound->setCone(400, 0, 0.5f); }, 7, [&] { return s.innerCone == 360; }},
        {"outer gain 2", [&] { return sound->setCone(10, 60, 2); }, 8, [&] { return s.outerConeGain == 1; }},
        {"cone infinite refused", [&] { return sound->setCone(10, INFINITY, 0.5f); }, 6, [&] { return s.outerCone == 60; }},
        {"orientation normalised", [&] { return sound->setOrientation(3, 0, 4); }, 10,
         [&] { return std::fabs(s.orientation[0] - 0.6f) < 1e-6f && std::fabs(s.orientation[2] - 0.8f) < 1e-6f; }},
        {"frequency randomisation off", [&] { return sound->setFrequencyRandomize(-3); }, 11, [&] { return s.frequencyRandomize == -1; }},
        {"volume randomisation off", [&] { return sound->setVolumeRandomize(-3); }, 12, [&] { return s.volumeRandomize == -1; }},
        {"volume randomisation doubled", [&] { return sound->setVolumeRandomize(100); }, 0, [&] { return s.volumeRandomize == 200; }},
        {"loop out of order", [&] { return sound->setLoop(true, 60, 10); }, 13, [&] { return s.loopStart == 0 && s.loopEnd == -1; }},
        {"loop of nothing is the whole", [&] { return sound->setLoop(true, 0, 0); }, 0, [&] { return s.loopStart == 0 && s.loopEnd == -1; }},
        {"loop kept", [&] { return sound->setLoop(true, 10, 60); }, 0, [&] { return s.loopStart == 10 && s.loopEnd == 60; }},
        {"cutoff 10", [&] { return sound->setLowPass(10); }, 14, [&] { return s.cutoff == 50; }},
        {"cutoff 9000", [&] { return sound->setLowPass(9000); }, 14, [&] { return s.cutoff == 8000; }},
        {"position NaN refused", [&] { return sound->setPosition(NAN, 0, 0); }, eSoundSystemError, [&] { return s.position[0] == 0; }},
    };
    // Every setter is checked three ways: its return value, the stored setting, and codes().last,
    // which must match even when the code is 0.
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.set(), c.code) << c.name;
        EXPECT_TRUE(c.holds()) << c.name;
        EXPECT_EQ(sound->codes().last, c.code) << c.name;
    }
    // The last warning is 14, from the cutoff cases, while the last error is the later NaN
    // position. Warnings and errors are therefore kept apart, and a warning set before an error is
    // not overwritten by it.
    EXPECT_EQ(sound->codes().lastWarning, 14);
    EXPECT_EQ(sound->codes().lastError, eSoundSystemError);
}

TEST_F(SoundSystem, SoundsOfUnreadableFilesAreRefusedWithTheirCodes)
{
    cSoundSystem& system = start();
    const std::string threeChannels = folder_ / "three.wav";
    // The three files fail in different ways. Two have a valid RIFF layout but format chunks built
    // from (3, 16, 44100) and (1, 24, 44100). The third is 100 'x' bytes with no RIFF header at
    // all.
    writeFile(threeChannels, riffWave({chunk("fmt ", fmtBody(3, 16, 44100)), chunk("data", Bytes(60))}));
    const std::string twentyFour = folder_ / "deep.wav";
    writeFile(twentyFour, riffWave({chunk("fmt ", fmtBody(1, 24, 44100)), chunk("data", Bytes(60))}));
    const std::string text = folder_ / "text.wav";
    writeFile(text, Bytes(100, 'x'));
    struct Case
    {
        std::string file;
        int16_t code;
    };
    // A missing file, an empty name and each written file must all give a null sound, with the
    // same expected code in both last and lastError.
    for (const Case& c : {Case{folder_ / "missing.wav", -126}, Case{"", -124}, Case{threeChannels, -116},
                          Case{twentyFour, -114}, Case{text, -118}})
    {
        EXPECT_EQ(system.createSound(c.file), nullptr) << c.file;
        EXPECT_EQ(system.codes().last, c.code) << c.file;
        EXPECT_EQ(system.codes().lastError, c.code) << c.file;
    }
    // A sound with one good variation keeps it when a further file fails.
    cSound* sound = system.createSound(tone(500));
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->addFile(threeChannels), -116);
    EXPECT_EQ(sound->variationCount(), 1);
    // The loop warnings of a file reach the sound.
    const std::string twoLoops = folder_ / "loops.wav";
    writeFile(twoLoops, riffWave({chunk("fmt ", fmtBody(1, 16, 44100)), chunk("data", Bytes(200)),
                                  chunk("smpl", smplBody(2, 0, 10, 60))}));
    // The loop warning is returned by addFile, yet the file is still added as a second variation:
    // a warning does not refuse a file.
    EXPECT_EQ(sound->addFile(twoLoops), eSoundWavMoreLoops);
    EXPECT_EQ(sound->variationCount(), 2);
}

// Two sounds made from the same file name share one sample through keepSample(). A kept shared_ptr
// outlives stop(), and a new system can make a sound from it directly.
TEST_F(SoundSystem, SamplesAreSharedByNameAndSurviveARestart)
{
    cSoundSystem& system = start();
    const std::string file = tone(500);
    cSound* a = system.createSound(file);
    cSound* b = system.createSound(file);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->keepSample(), b->keepSample());
    std::shared_ptr<cSample> kept = a->keepSample();
    cSoundSystem::stop();
    cSoundSystem& again = start();
    cSound* c = again.createSound(kept);
    ASSERT_NE(c, nullptr);
    c->setPosition(0, 0, 1);
    c->setLoop(true);
    EXPECT_EQ(c->play(), eSoundOk);
    // The level check shows that the kept sample's data still plays after the system that loaded
    // it was stopped.
    EXPECT_GT(rmsDb(channel(render(10), 0)), -40);
}

// ---- the playback device: each case runs in a fresh process, since OpenAL Soft reads its
// drivers and configuration once per process. --------------------------------------------------

class SoundPlayback : public ::testing::Test
{
  protected:
    // With the threadsafe style, each death test runs the test binary again from the start.
    // Environment variables set in the parent are therefore in place before OpenAL Soft reads them
    // in the child.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Two starts both fail with eSoundNoDevice and no system is left. The captured log lines are
// searched for "without sound", and the child exits with 0 only if that text appears exactly once.
TEST_F(SoundPlayback, WithoutADeviceTheSystemSaysSoOnceAndStaysAway)
{
    // A driver list of no real backend: no playback device opens. The process that plays gets
    // the variables from its start, before anything reads them.
    const cEnvironmentOverride drivers("ALSOFT_DRIVERS", "qelt-none"), debug("QELT_DEBUG_LOG", "true");
    EXPECT_EXIT(
        {
            cCaptureHandler handler(~0u, ~0u);
            cLogManager* log = logManager();
            log->addHandler(&handler);
            const int16_t first = cSoundSystem::startSoftware(48000, 2, 16, 8192);
            const int16_t second = cSoundSystem::startSoftware(48000, 2, 16, 8192);
            int said = 0;
            for (const cLogLine& line : handler.lines())
                said += line.text.find("without sound") != std::string::npos;
            log->removeHandler(&handler);
            std::exit(first == eSoundNoDevice && second == eSoundNoDevice && soundSystem() == nullptr &&
                              cSoundSystem::lastCode() == eSoundNoDevice && said == 1
                          ? 0
                          : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(SoundPlayback, TheWaveBackendWritesWhatIsPlayed)
{
    // The process that plays runs this test again from the start: it finds the parent's folder
    // through the environment.
    const char* const kFolder = "QELT_SOUND_TEST_FOLDER";
    std::optional<cTempFolder> made;
    // In the parent the variable is unset, so a temporary folder is made. In the re-run child it
    // holds the parent's folder, so both processes use the same files and the child makes no
    // folder of its own.
    std::string folder = getenv(kFolder) ? getenv(kFolder) : "";
    // The optional made keeps the parent's folder alive until the end of the test, after the
    // child's wave file has been read.
    if (folder.empty())
        folder = made.emplace().path();
    const std::string wave = folder + "/out.wav", conf = folder + "/alsoft.conf", tonePath = folder + "/tone.wav";
    // The configuration sends OpenAL Soft's output to its wave driver at 48000 Hz with int16
    // samples, writing to out.wav in the shared folder.
    std::ofstream(conf) << "drivers=wave\nfrequency=48000\nsample-type=int16\n[wave]\nfile=" << wave << "\n";
    writeFile(tonePath, sineWav(750, 48000, 48000));
    // The overrides are set before EXPECT_EXIT so that the re-run child inherits them.
    const cEnvironmentOverride folderVariable(kFolder, folder), confVariable("ALSOFT_CONF", conf),
        drivers("ALSOFT_DRIVERS", "wave");
    EXPECT_EXIT(
        {
            if (cSoundSystem::startSoftware(48000, 2, 16, 8192) != eSoundOk || !soundSystem())
                std::exit(2);
            cSound* sound = soundSystem()->createSound(tonePath);
            if (!sound)
                std::exit(3);
            sound->setLoop(true);
            sound->setPosition(0, 0, 1);
            sound->play();
            for (int i = 0; i < 40; ++i)
            {
                // Forty updates 20 ms apart keep the looping sound playing for about 0.8 s before
                // the stop.
                soundSystem()->update();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            cSoundSystem::stop();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // This runs in the parent after the child has exited, reading what the wave driver wrote.
    std::ifstream in(wave, std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    cWavSourceBytes source(bytes);
    cSampleData written;
    ASSERT_EQ(readWav(source, wave, written).code, eSoundOk);
    ASSERT_EQ(written.channels, 2);
    ASSERT_EQ(written.bits, 16);
    ASSERT_GT(written.frames, 12000u) << "the wave file holds less than a quarter second";
    std::vector<int16_t> frames(std::size_t(written.frames) * 2);
    // frames.size() counts samples of two bytes each, so the byte count is frames.size() * 2. For
    // example, 12001 frames make 24002 samples and 48004 bytes.
    std::memcpy(frames.data(), written.data.data(), frames.size() * 2);
    const std::vector<double> left = channel(frames, 0);
    EXPECT_GT(rmsDb(left), -40);
    // The strongest frequency between 500 and 1000 Hz on the left channel must be within 1 Hz of
    // the 750 Hz tone that was played.
    EXPECT_NEAR(peakFrequency(left, 500, 1000, 0.5, 48000), 750, 1.0);
}

} // namespace
} // namespace qelt
