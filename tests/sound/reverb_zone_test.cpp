// Tests of the reverb zones of the audio index: a listener walking in and out of a turned zone
// switches the environment, says so once each way, and a zone that goes away takes its reverb
// with it.
#include "index/index_audio_dummy.h"
#include "platform/system.h"
#include "scene/scene.h"
#include "scene/segment_camera.h"
#include "scene/segment_dummy.h"
#include "scene/segment_reverb.h"

#include "tests/sound/sound_capture.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace qelt
{
namespace
{

using namespace qelt::testing;

class ReverbZones : public cSoundCapture
{
  protected:
    void SetUp() override
    {
        debugWas_ = platform::debugOutputEnabled();
        platform::setDebugOutputEnabled(true);
        scene_->setWorldRoot(world_.get());
        world_->addChild(camera_.get());
        scene_->setViewerCamera(camera_.get());
    }
    void TearDown() override
    {
        platform::setDebugOutputEnabled(debugWas_);
        cSoundCapture::TearDown();
    }

    // A cube zone of half-size 2 at centre, turned by 45 degrees about z.
    cSegmentReverb& addZone(const std::string& name, cVector3f centre, const std::array<float, 6>& values)
    {
        cRef<cSegmentReverb> zone(new cSegmentReverb(name));
        const float c = std::sqrt(0.5f);
        cMatrix4f m = translationMatrix(centre);
        m(0, 0) = c, m(0, 1) = c, m(1, 0) = -c, m(1, 1) = c;
        zone->setTransform(m);
        zone->setLocalBounds({{-2, -2, -2}, {2, 2, 2}});
        for (int i = 0; i < 6; ++i)
            zone->parameters[std::size_t(i)] = std::bit_cast<uint32_t>(values[std::size_t(i)]);
        zone->setEnabled(true);
        world_->addChild(zone.get());
        scene_->update(0);
        return *zone;
    }

    // Puts the camera at p and runs the scene's sound step.
    void visit(cVector3f p)
    {
        camera_->setTransform(translationMatrix(p));
        scene_->update(0);
        scene_->updateAudio(nullptr);
    }

    cIndexAudioDummy& index() { return *dynamic_cast<cIndexAudioDummy*>(scene_->audioIndex()); }

    cRef<cScene> scene_{new cScene("S")};
    cRef<cSegmentDummy> world_{new cSegmentDummy("World")};
    cRef<cSegmentCamera> camera_{new cSegmentCamera("Eye")};
    bool debugWas_ = false;
};

int count(const std::vector<std::string>& texts, const std::string& text)
{
    return int(std::count(texts.begin(), texts.end(), text));
}

TEST_F(ReverbZones, WalkingThroughAZoneSwitchesTheEnvironment)
{
    cSoundSystem& system = start();
    addZone("Hall", {10, 0, 0}, {20, 4, 0.5f, 0.3f, 0.4f, 0.8f});
    addZone("Closet", {-10, 0, 0}, {5, 0.5f, 1, 0.9f, 0.1f, 0.2f});
    ASSERT_NE(scene_->audioIndex(), nullptr);
    const std::array<float, 8> hall = {20, 4, 0.5f, 0.3f, 0.5f, 0.4f, 1.0f, 0.8f};

    struct Step
    {
        std::string name;
        cVector3f at;
        const char* zone; // null: none
    };
    const Step walk[] = {
        {"outside", {0, 0, 0}, nullptr},
        {"at the centre", {10, 0, 0}, "Hall"},
        {"still inside", {11, 1, 0.5f}, "Hall"},
        {"inside near a turned corner", {10, 2.7f, 0}, "Hall"},
        {"in the world bounds but beyond the turned box", {12.5f, 2.5f, 0}, nullptr},
        {"outside again", {0, 5, 0}, nullptr},
        {"back inside", {9, -1, 0}, "Hall"},
    };
    cLogCapture log;
    for (const Step& step : walk)
    {
        visit(step.at);
        const cSegmentReverb* current = index().currentReverb();
        ASSERT_EQ(current ? current->name() : "(none)", step.zone ? step.zone : "(none)") << step.name;
        if (step.zone)
            EXPECT_EQ(system.environment(), hall) << step.name;
        else
            EXPECT_EQ(system.environment()[6], 0.0f) << step.name;
    }
    // Each crossing is said once, not every frame.
    const std::vector<std::string> texts = log.texts();
    EXPECT_EQ(count(texts, "REVERB Entering Hall\n"), 2);
    EXPECT_EQ(count(texts, "REVERB Leaving Hall\n"), 1);
    EXPECT_EQ(count(texts, "REVERB Entering Closet\n"), 0);
    // The listener stands where the camera does, z negated.
    EXPECT_EQ(system.snapshot().listener[0], 9);
    EXPECT_EQ(system.snapshot().listener[1], -1);
}

TEST_F(ReverbZones, AZoneThatGoesAwayTakesItsReverb)
{
    cSoundSystem& system = start();
    cSegmentReverb& zone = addZone("Hall", {0, 0, 0}, {20, 4, 0.5f, 0.3f, 0.4f, 0.8f});
    visit({0, 0, 0});
    ASSERT_EQ(index().currentReverb(), &zone);
    EXPECT_EQ(system.environment()[6], 1.0f);
    world_->removeChild(&zone); // the last reference: the zone and its entry die
    EXPECT_EQ(index().currentReverb(), nullptr);
    EXPECT_EQ(system.environment()[6], 0.0f);
    cLogCapture log;
    visit({0, 0, 0});
    EXPECT_EQ(count(log.texts(), "REVERB Leaving Hall\n"), 0);
}

TEST_F(ReverbZones, WithoutASoundSystemNothingHappens)
{
    addZone("Hall", {0, 0, 0}, {20, 4, 0.5f, 0.3f, 0.4f, 0.8f});
    cLogCapture log;
    visit({0, 0, 0});
    EXPECT_EQ(index().currentReverb(), nullptr);
    EXPECT_TRUE(log.texts().empty());
}

} // namespace
} // namespace qelt
