// The real qelt_viewer, headless, heard through OpenAL Soft's wave backend: a scene built by
// qelt_build with a looping tone ahead of the visitor, whom a timeline walks up to it, one whose
// visitor walks through a reverb zone, one whose visitor stands behind a wall, the demo room with
// its hum, and a video captured with its sound track while the view is heard. The wave file the
// backend writes is measured.
#include "tests/sound/signal_measure.h"
#include "tests/sound/wav_fixture.h"
#include "tests/support/floor_scene.h"
#include "tests/support/process.h"
#include "tests/support/video_probe.h"
#include "tests/support/viewer_launch.h"

#include "sound/wav_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qelt::testing
{
namespace
{

// A timeline "Walk" of length seconds that runs at once and moves the visitor through the keys:
// times in seconds with positions ("[x, y, z]").
std::string walkTimeline(int length, const std::vector<std::pair<double, std::string>>& keys)
{
    std::string text = "\n[[timeline]]\nname = \"Walk\"\nsegment = \"Nav-Body\"\nlength = " +
                       std::to_string(length) + "\nautostart = true\n";
    for (const auto& [time, position] : keys)
        text += "\n  [[timeline.key]]\n  time = " + std::to_string(time) +
                "\n  position = " + position + "\n";
    return text;
}

// The visitor stands still for 4 s, 24 m from the tone, then walks to 2 m from it by 8 s.
const std::string kWalkScene = kFloorSceneHead + R"(
[[sound]]
name = "Tone"
file = "tone.wav"
position = [0, 24, 1.5]
volume = 1.0
loop = true
play = true

)" + walkTimeline(8, {{0.0, "[0, 0, 0]"}, {4.0, "[0, 0, 0]"}, {8.0, "[0, 22, 0]"}});

// Clicks from 7.5 m ahead; a timeline walks the visitor from outside a reverb zone into it, past
// the clicks, and out again behind where it started.
const std::string kZoneScene = kFloorSceneHead + R"(
[[sound]]
name = "Clicks"
file = "clicks.wav"
position = [0, 7.5, 1.5]
volume = 1.0
loop = true
play = true

[[reverb]]
name = "Hall"
box = [-5, 10, 0, 5, 20, 4]
delay = 10
decay = 6
width = 1
damping = 0.2
reflections = 0.6
level = 1

)" +
                               walkTimeline(14, {{0.0, "[0, 0, 0]"},
                                                 {4.0, "[0, 0, 0]"},
                                                 {4.5, "[0, 15, 0]"},
                                                 {9.0, "[0, 15, 0]"},
                                                 {9.5, "[0, 0, 0]"},
                                                 {14.0, "[0, 0, 0]"}});

// A wall stands between the visitor and a low and a high tone 8 m ahead; after 4 s a timeline
// takes the visitor past it to 2 m before the tones, still straight ahead of them.
const std::string kWallScene =
    kFloorSceneHead + R"(
[[model]]
file = "wall.obj"
name = "Wall"

[[sound]]
name = "Tones"
file = "tones.wav"
position = [0, 8, 1.5]
volume = 1.0
loop = true
play = true

)" +
    walkTimeline(12,
                 {{0.0, "[0, 0, 0]"}, {4.0, "[0, 0, 0]"}, {4.5, "[0, 6, 0]"}, {12.0, "[0, 6, 0]"}});

// 2 m wide, 3 m high, 20 cm thick, across the line from the visitor to the tones at y = 4.
const char* const kWallModel = "o Wall\n"
                               "v -1 3.9 0\nv 1 3.9 0\nv 1 4.1 0\nv -1 4.1 0\n"
                               "v -1 3.9 3\nv 1 3.9 3\nv 1 4.1 3\nv -1 4.1 3\n"
                               "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";

constexpr int kRate = 48000;
// The clicks: 20 ms of noise every 0.6 s.
constexpr int kClickPeriod = kRate * 6 / 10;
constexpr int kClickLength = kRate / 50;

Bytes clicksWav()
{
    Bytes pcm;
    uint32_t state = 12345;
    for (int i = 0; i < kClickPeriod; ++i)
    {
        state = state * 1664525u + 1013904223u;
        const int v = i < kClickLength ? int(state >> 17) - 16384 : 0;
        put16(pcm, uint16_t(int16_t(v)));
    }
    return riffWave({chunk("fmt ", fmtBody(1, 16, kRate)), chunk("data", pcm)});
}

// A second of 300 Hz and 6 kHz at equal levels, looped without a seam.
Bytes tonesWav()
{
    Bytes pcm;
    for (int i = 0; i < kRate; ++i)
    {
        const double t = double(i) / kRate;
        const double v =
            0.3 * std::sin(2.0 * M_PI * 300.0 * t) + 0.3 * std::sin(2.0 * M_PI * 6000.0 * t);
        put16(pcm, uint16_t(int16_t(std::lround(v * 32767.0))));
    }
    return riffWave({chunk("fmt ", fmtBody(1, 16, kRate)), chunk("data", pcm)});
}

class SoundProgram : public ::testing::Test
{
  protected:
    // Runs qelt_viewer on archive for the given time after the first sound started, with the wave
    // backend writing into the scratch folder; gives the left channel of what it wrote.
    std::vector<double> play(const std::string& archive, std::chrono::seconds heard)
    {
        return channel(playBoth(archive, heard), 0);
    }

    // The same, both channels as they were written; with until given, heard counts from when the
    // program has said it (a slow machine walks its visitor late).
    std::vector<int16_t> playBoth(const std::string& archive, std::chrono::seconds heard,
                                  const std::string& until = {})
    {
        const std::string wave = program_.folder() / "heard.wav";
        const std::string conf = program_.folder() / "alsoft.conf";
        std::ofstream(conf) << "drivers=wave\nfrequency=48000\nsample-type=int16\n[wave]\nfile="
                            << wave << "\n";
        program_.start(QELT_VIEWER_PATH, {archive},
                       {{"QELT_WINDOW_SYSTEM", std::string("headless")},
                        {"DISPLAY", std::nullopt},
                        {"ALSOFT_CONF", conf},
                        {"ALSOFT_DRIVERS", std::nullopt}});
        // A loaded machine takes its time to start the program and load the scene.
        EXPECT_TRUE(program_.waitForText("Kestrin: using software\n", std::chrono::seconds(60)))
            << program_.err();
        EXPECT_TRUE(program_.waitForText("Sound Play ", std::chrono::seconds(60)))
            << program_.err();
        if (!until.empty())
        {
            EXPECT_TRUE(program_.waitForText(until, std::chrono::seconds(120))) << program_.err();
        }
        std::this_thread::sleep_for(heard);
        program_.stop();
        std::ifstream in(wave, std::ios::binary);
        const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        cWavSourceBytes source(bytes);
        cSampleData written;
        EXPECT_EQ(readWav(source, wave, written).code, eSoundOk) << "no wave file was written";
        std::vector<int16_t> frames(std::size_t(written.frames) * written.channels);
        if (written.bits == 16 && written.channels == 2)
            std::memcpy(frames.data(), written.data.data(), frames.size() * 2);
        return frames;
    }

    // One second of x from frame from on.
    static std::vector<double> secondAt(const std::vector<double>& x, std::size_t from)
    {
        from = std::min(x.size(), from);
        const std::size_t to = std::min(x.size(), from + kRate);
        return {x.begin() + std::ptrdiff_t(from), x.begin() + std::ptrdiff_t(to)};
    }
    static std::vector<double> second(const std::vector<double>& x, std::size_t s)
    {
        return secondAt(x, s * kRate);
    }

    // The first frame of the first tenth of a second that is not silent: the output starts with
    // the view, the sound once the scene has loaded.
    static std::size_t onset(const std::vector<double>& x)
    {
        for (std::size_t at = 0; at + kRate / 10 <= x.size(); at += kRate / 10)
            if (rmsDb({x.begin() + std::ptrdiff_t(at),
                       x.begin() + std::ptrdiff_t(at + kRate / 10)}) > -70)
                return at;
        return x.size();
    }

    cViewerLaunch program_;
};

TEST_F(SoundProgram, TheEmitterIsHeardAndLouderWhenTheVisitorWalksUpToIt)
{
    const cTempFolder scene;
    writeFile(scene / "tone.wav", sineWav(440, 44100, 44100 * 2));
    ASSERT_NO_FATAL_FAILURE(buildFloorScene(scene, kWalkScene));

    const std::vector<double> left = play(scene / "scene.arc", std::chrono::seconds(14));
    ASSERT_GE(left.size(), std::size_t(12 * kRate)) << program_.err();
    // Half a second after the tone starts: far away. The last second: standing 2 m from it.
    const std::vector<double> far = secondAt(left, onset(left) + kRate / 2),
                              near = second(left, left.size() / kRate - 1);
    EXPECT_NEAR(peakFrequency(far, 400, 480, 0.5, kRate), 440, 1.0);
    EXPECT_NEAR(peakFrequency(near, 400, 480, 0.5, kRate), 440, 1.0);
    EXPECT_GT(rmsDb(near) - rmsDb(far), 12.0);
}

int occurrences(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST_F(SoundProgram, InsideTheReverbZoneTheClicksRingOn)
{
    const cTempFolder scene;
    writeFile(scene / "clicks.wav", clicksWav());
    ASSERT_NO_FATAL_FAILURE(buildFloorScene(scene, kZoneScene));
    // Heard until 8 s after the visitor has left the zone: long enough for the ring to die even
    // when a loaded machine runs the program late.
    const std::vector<int16_t> frames =
        playBoth(scene / "scene.arc", std::chrono::seconds(8), "REVERB Leaving Hall\n");
    const std::vector<double> left = channel(frames, 0);
    ASSERT_GE(left.size(), std::size_t(14 * kRate)) << program_.err();

    // For every 0.6 s from the first sound on: how loud the quiet between the clicks is against
    // the clicks (dB): the median of its 10 ms pieces against the loudest one.
    std::vector<double> ring;
    constexpr std::size_t kPiece = kRate / 100;
    for (std::size_t at = onset(left); at + kClickPeriod <= left.size(); at += kClickPeriod)
    {
        std::vector<double> pieces;
        for (std::size_t p = at; p + kPiece <= at + kClickPeriod; p += kPiece)
            pieces.push_back(rmsDb(
                {left.begin() + std::ptrdiff_t(p), left.begin() + std::ptrdiff_t(p + kPiece)}));
        std::sort(pieces.begin(), pieces.end());
        ring.push_back(pieces[pieces.size() / 2] - pieces.back());
    }
    ASSERT_GE(ring.size(), 15u);
    // Outside (the first clicks) the clicks stop dead; inside they ring on; out again the ring
    // dies away.
    const double outside = *std::max_element(ring.begin(), ring.begin() + 3);
    const double inside = *std::max_element(ring.begin(), ring.end());
    const double last = ring.back();
    EXPECT_GT(inside, -30.0);
    EXPECT_GT(inside - outside, 20.0);
    EXPECT_GT(inside - last, 20.0);

    const std::string err = program_.err();
    EXPECT_EQ(occurrences(err, "REVERB Entering Hall\n"), 1) << err;
    EXPECT_EQ(occurrences(err, "REVERB Leaving Hall\n"), 1) << err;
}

// The high tone against the low one (dB) over a second of x.
double highOverLow(const std::vector<double>& x)
{
    return 10.0 * std::log10(goertzel(x, 6000, kRate) / (goertzel(x, 300, kRate) + 1e-20) + 1e-20);
}

TEST_F(SoundProgram, AWallBetweenTheVisitorAndTheEmitterMufflesItsHighs)
{
    const cTempFolder scene;
    writeFile(scene / "tones.wav", tonesWav());
    std::ofstream(scene / "wall.obj") << kWallModel;
    ASSERT_NO_FATAL_FAILURE(buildFloorScene(scene, kWallScene));

    const std::vector<double> left = play(scene / "scene.arc", std::chrono::seconds(9));
    ASSERT_GE(left.size(), std::size_t(8 * kRate)) << program_.err();
    // Behind the wall (a second from the first sound on) and past it (the last second). The
    // distance changes the level of both tones alike; the wall takes the high one down.
    const std::vector<double> behind = secondAt(left, onset(left) + kRate),
                              past = second(left, left.size() / kRate - 1);
    ASSERT_GT(rmsDb(behind), -60.0) << "nothing heard behind the wall";
    const double muffled = highOverLow(past) - highOverLow(behind);
    EXPECT_GT(muffled, 6.0) << "high over low: behind " << highOverLow(behind) << " dB, past "
                            << highOverLow(past) << " dB";
}

TEST_F(SoundProgram, TheDemoRoomHums)
{
    const std::vector<double> left = play(QELT_DEMO_ARCHIVE, std::chrono::seconds(6));
    ASSERT_GE(left.size(), std::size_t(4 * kRate)) << program_.err();
    // The hum's two tones, 110 Hz and 165 Hz, from a 22050 Hz sample: each well above the
    // frequencies beside it.
    const std::vector<double> heard = second(left, left.size() / kRate - 2);
    EXPECT_GT(rmsDb(heard), -60);
    for (double f : {110.0, 165.0})
    {
        EXPECT_NEAR(peakFrequency(heard, f - 15, f + 15, 0.5, kRate), f, 1.0);
        EXPECT_GT(goertzel(heard, f, kRate), 100 * goertzel(heard, f * 1.3, kRate)) << f;
    }
    // The visitor starts in the room, and the room rings.
    EXPECT_EQ(occurrences(program_.err(), "REVERB Entering RoomReverb\n"), 1) << program_.err();
}

// A looping tone 4 m ahead of the visitor, who stands still.
const std::string kToneScene = kFloorSceneHead + R"(
[[sound]]
name = "Tone"
file = "tone.wav"
position = [0, 4, 1.5]
volume = 1.0
loop = true
play = true
)";

// Video captures while the view is heard: the program reads commands from a pipe the test writes
// when it is ready. A capture that fails (its folder does not exist) and one that is written both
// give the view its own sound back; the written one carries the tone in a sound track as long as
// the video.
TEST_F(SoundProgram, AVideoCarriesTheToneAndTheViewIsHeardAgainAfterwards)
{
    const cTempFolder scene;
    writeFile(scene / "tone.wav", sineWav(440, 44100, 44100 * 2));
    ASSERT_NO_FATAL_FAILURE(buildFloorScene(scene, kToneScene));

    const std::string wave = program_.folder() / "heard.wav";
    const std::string conf = program_.folder() / "alsoft.conf";
    std::ofstream(conf) << "drivers=wave\nfrequency=48000\nsample-type=int16\n[wave]\nfile=" << wave
                        << "\n";
    const std::string pipe = program_.folder() / "commands";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    program_.start(
        "/bin/sh",
        {"-c", "exec \"$0\" \"$@\" < commands", QELT_VIEWER_PATH, "--console", scene / "scene.arc"},
        {{"QELT_WINDOW_SYSTEM", std::string("headless")},
         {"DISPLAY", std::nullopt},
         {"ALSOFT_CONF", conf},
         {"ALSOFT_DRIVERS", std::nullopt}});
    std::ofstream commands(pipe);
    const auto send = [&](const std::string& line) { commands << line << "\n" << std::flush; };
    const auto started = [&] { return occurrences(program_.err(), "Kestrin: using software\n"); };
    ASSERT_TRUE(program_.waitForText("Sound Play Tone", std::chrono::seconds(60)))
        << program_.err();
    ASSERT_EQ(started(), 1) << program_.err();

    send("captureVideoStart");
    ASSERT_TRUE(program_.waitForText("video recording started\n", std::chrono::seconds(60)))
        << program_.err();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    send("captureVideoStop \"/nonexistent-qelt-folder/lost.avi\"");
    ASSERT_TRUE(program_.waitForText("no video saved to /nonexistent-qelt-folder/lost.avi\n",
                                     std::chrono::seconds(120)))
        << program_.err();
    EXPECT_EQ(started(), 2) << "the failed capture gives the sound back\n" << program_.err();

    const std::string video = program_.folder() / "tone.avi";
    send("captureVideoStart");
    ASSERT_TRUE(program_.waitFor([](const std::string& err)
                                 { return occurrences(err, "video recording started\n") == 2; },
                                 std::chrono::seconds(60)))
        << program_.err();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    send("captureVideoStop \"" + video + "\"");
    ASSERT_TRUE(program_.waitForText("video saved to " + video + "\n", std::chrono::seconds(300)))
        << program_.err();
    EXPECT_EQ(started(), 3) << program_.err();
    // The view is heard again for a while before it ends.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    commands.close();
    program_.stop();

    EXPECT_EQ(soundTrackFormat(video), "pcm_s16le 48000 Hz 2 ch 16 bits");
    const int videoFrames =
        std::atoi(probeStream(video, "v:0", "nb_read_frames")["nb_read_frames"].c_str());
    EXPECT_GE(videoFrames, 15);
    const std::vector<int16_t> track = decodedSound(video);
    const int64_t trackFrames = int64_t(track.size() / 2);
    // 30 video frames a second: 1600 sound frames each, to within one video frame.
    EXPECT_LE(std::llabs(trackFrames - int64_t(videoFrames) * 1600), 1600)
        << trackFrames << " sound frames for " << videoFrames << " video frames";
    const std::vector<double> left = channel(track, 0);
    EXPECT_GT(rmsDb(left), -40);
    EXPECT_NEAR(peakFrequency(left, 400, 480, 0.5, kRate), 440, 1.0);
    // Heard from its start: no silent first frames while the sound switched over.
    EXPECT_GT(rmsDb({left.begin(), left.begin() + std::min<std::ptrdiff_t>(left.size(), 4800)}),
              -40);

    // The playback device took the sound again: the tone in the last second it wrote.
    std::ifstream in(wave, std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    cWavSourceBytes source(bytes);
    cSampleData written;
    ASSERT_EQ(readWav(source, wave, written).code, eSoundOk) << "no wave file was written";
    ASSERT_EQ(written.channels, 2);
    std::vector<int16_t> frames(std::size_t(written.frames) * 2);
    std::memcpy(frames.data(), written.data.data(), frames.size() * 2);
    const std::vector<double> heard = channel(frames, 0);
    ASSERT_GE(heard.size(), std::size_t(2 * kRate));
    const std::vector<double> last = second(heard, heard.size() / kRate - 1);
    EXPECT_GT(rmsDb(last), -40);
    EXPECT_NEAR(peakFrequency(last, 400, 480, 0.5, kRate), 440, 1.0);
}

TEST_F(SoundProgram, WithoutASoundDeviceTheRoomIsShownSilently)
{
    // A driver list of no real backend stands for a machine without a sound card.
    program_.start(QELT_VIEWER_PATH, {QELT_DEMO_ARCHIVE},
                   {{"QELT_WINDOW_SYSTEM", std::string("headless")},
                    {"DISPLAY", std::nullopt},
                    {"ALSOFT_DRIVERS", std::string("qelt-none")}});
    ASSERT_TRUE(program_.waitForText("First frame of the scene drawn\n", std::chrono::seconds(60)))
        << program_.err();
    EXPECT_EQ(program_.stop(), 0);
    const std::string err = program_.err();
    const std::string said =
        "Sound: no sound device can be opened; the program goes on without sound\n";
    const std::size_t first = err.find(said);
    ASSERT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find(said, first + 1), std::string::npos) << "said more than once";
    EXPECT_NE(err.find("Kestrin: failed to initialize\n"), std::string::npos);
    EXPECT_EQ(err.find("Kestrin: using"), std::string::npos);
}

} // namespace
} // namespace qelt::testing
