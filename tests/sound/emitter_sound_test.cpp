// Tests of the emitter segment with a running sound system: its instance comes with
// "Soundsystem.Load" and goes with "Soundsystem.Unload" (its sample kept for the next start), it
// hands over its settings and its place with z negated, and numbers that are not finite are
// refused.
#include "scene/scene.h"
#include "scene/scene_recording.h"
#include "scene/segment_dummy.h"
#include "scene/segment_emitter.h"
#include "scene/timeline.h"
#include "sound/sound_events.h"

#include "tests/sound/signal_measure.h"
#include "tests/sound/sound_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace qelt
{
namespace
{

using namespace qelt::testing;

class EmitterSound : public cSoundCapture
{
  protected:
    void SetUp() override { scene_->setWorldRoot(world_.get()); }

    cSegmentEmitter& addEmitter(const std::string& file)
    {
        cRef<cSegmentEmitter> emitter(new cSegmentEmitter("Tone"));
        emitter->files.push_back(file);
        emitter->volume = 0.5f;
        emitter->loop = true;
        emitter->setTransform(translationMatrix({3, 4, 5}));
        emitter->setEnabled(true);
        world_->addChild(emitter.get());
        scene_->update(0);
        return *emitter;
    }

    cRef<cScene> scene_{new cScene("S")};
    cRef<cSegmentDummy> world_{new cSegmentDummy("World")};
};

TEST_F(EmitterSound, TheInstanceComesWithTheSoundSystemAndTakesTheSettings)
{
    cSegmentEmitter& emitter = addEmitter(tone(500));
    EXPECT_FALSE(emitter.hasInstance());
    emitter.play(); // nothing without an instance
    EXPECT_FALSE(emitter.playing);

    cSoundSystem& system = start();
    sendSoundsystemLoad();
    ASSERT_TRUE(emitter.hasInstance());
    const cSoundSettings& s = emitter.instance()->settings();
    EXPECT_EQ(s.volume, 32767);
    EXPECT_EQ(s.frequency, 0); // the sample's own rate
    EXPECT_TRUE(s.loop);
    EXPECT_EQ(s.position[0], 3);
    EXPECT_EQ(s.position[1], 4);
    EXPECT_EQ(s.position[2], -5);

    emitter.play();
    EXPECT_TRUE(emitter.playing);
    EXPECT_EQ(system.voiceCount(), 1);
    // A move reaches the instance with the next update.
    emitter.setTransform(translationMatrix({1, 2, 3}));
    scene_->update(0);
    EXPECT_EQ(s.position[2], -3);
    // Numbers that are not finite are refused before they reach the field or the instance.
    emitter.setVolume(NAN);
    emitter.setFrequency(INFINITY);
    EXPECT_EQ(emitter.volume, 0.5f);
    EXPECT_EQ(s.frequency, 0);
    emitter.setFrequency(22050);
    EXPECT_EQ(s.frequency, 22050);
    // Turning the loop off restarts the instance, playing once.
    emitter.setLoop(false);
    EXPECT_FALSE(s.loop);
    EXPECT_EQ(system.voiceCount(), 1);
    emitter.stop();
    EXPECT_EQ(system.voiceCount(), 0);
}

TEST_F(EmitterSound, TheSampleOutlivesARestartOfTheSoundSystem)
{
    const std::string file = tone(500);
    cSegmentEmitter& emitter = addEmitter(file);
    start();
    sendSoundsystemLoad();
    ASSERT_TRUE(emitter.hasInstance());
    emitter.play();
    sendSoundsystemUnload();
    EXPECT_FALSE(emitter.hasInstance());
    cSoundSystem::stop();

    // The file is gone; the kept sample plays on after the next start.
    std::filesystem::remove(file);
    start();
    sendSoundsystemLoad();
    ASSERT_TRUE(emitter.hasInstance());
    EXPECT_EQ(soundSystem()->voiceCount(), 1);
    EXPECT_GT(rmsDb(channel(render(10), 0)), -60);
}

TEST_F(EmitterSound, AnEmitterMadeWhileSoundRunsGetsItsInstanceWithTheNextUpdate)
{
    start();
    sendSoundsystemLoad();
    cSegmentEmitter& emitter = addEmitter(tone(500));
    EXPECT_TRUE(emitter.hasInstance());
    cSegmentEmitter& missing = addEmitter(folder_ / "missing.wav");
    EXPECT_FALSE(missing.hasInstance());
    missing.play();
    EXPECT_EQ(soundSystem()->voiceCount(), 0);
}

// A walk recorded while an emitter is started or stopped: its replay (a video capture's) begins
// with the emitter as it was when the recording began, and the change is heard at its time.
TEST_F(EmitterSound, AReplayStartsFromThePlayStateTheRecordingBeganWith)
{
    struct cCase
    {
        const char* name;
        bool playingAtStart;
    };
    const cCase cases[] = {{"started during the walk", false}, {"stopped during the walk", true}};
    cRef<cTimeline> timeline(new cTimeline("T"));
    timeline->setEnabled(true);
    world_->addTimeline(timeline.get());
    cSegmentEmitter& emitter = addEmitter(tone(500));
    start();
    sendSoundsystemLoad();
    ASSERT_TRUE(emitter.hasInstance());
    for (const cCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.playingAtStart ? emitter.play() : emitter.stop();
        scene_->discardRecording();
        scene_->beginRecording();
        scene_->recordFrame();
        const int32_t begin = scene_->recordTime();
        scene_->update(100);
        c.playingAtStart ? emitter.stop() : emitter.play();
        scene_->recordFrame();
        scene_->update(100);
        scene_->recordFrame();
        scene_->stopRecording();
        ASSERT_EQ(emitter.playing, !c.playingAtStart);

        scene_->replayUntil(begin);
        EXPECT_EQ(emitter.playing, c.playingAtStart);
        EXPECT_EQ(emitter.instance()->playing(), c.playingAtStart);
        scene_->replayUntil(begin + 150);
        EXPECT_EQ(emitter.playing, !c.playingAtStart);
        EXPECT_EQ(emitter.instance()->playing(), !c.playingAtStart);
    }
}

} // namespace
} // namespace qelt
