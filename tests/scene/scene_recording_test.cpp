// The scene's recording and replay: transforms taken apart and blended, snapshots of what moved,
// replay at times between them, and the style changes kept on the record clock.
#include "core/matrix.h"
#include "scene/scene.h"
#include "scene/scene_recording.h"
#include "scene/segment_dummy.h"
#include "scene/timeline.h"
#include "scene/transform_parts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qelt
{
namespace
{

// ---- transform parts ----------------------------------------------------------------------------

cMatrix4f rows(std::initializer_list<float> values)
{
    // Fills the matrix's elements in storage order from the list and leaves the rest as identity;
    // with 16 values the last four at 12 to 14 are the translation.
    cMatrix4f m = cMatrix4f::identity();
    int i = 0;
    for (float v : values)
        m.m[i++] = v;
    return m;
}

// Every case must come back element by element within 1e-4 after being taken apart and put
// together, shear, mirroring, a stretch along a turned axis and very small even scales included.
TEST(TransformParts, TakenApartAndPutTogetherAgain)
{
    struct cCase
    {
        const char* name;
        cMatrix4f m;
    };
    const cMatrix4f turned = toMatrix(rotationAbout({0.3f, 1, 0.2f}, 1.1f));
    cMatrix4f moved = turned;
    setTranslation(moved, {4, -2, 7});
    const cCase cases[] = {
        {"identity", cMatrix4f::identity()},
        {"rotation and translation", moved},
        {"scale then rotation", scalingMatrix({2, 0.5f, 3}) * turned},
        {"sheared", rows({1, 0.4f, 0, 0, 0, 1, 0, 0, 0.2f, 0, 1.5f, 0, 1, 2, 3, 1}) * turned},
        {"mirrored", scalingMatrix({-1, 1, 1}) * moved},
        {"stretch along a turned axis", transposed(turned) * scalingMatrix({1, 1, 4}) * turned},
        {"even scale and rotation", scalingMatrix({2.5f, 2.5f, 2.5f}) * moved},
        {"even scale mirrored", scalingMatrix({-0.5f, -0.5f, -0.5f}) * moved},
        {"nearly even scale", scalingMatrix({1, 1, 1.001f}) * moved},
        {"tiny even scale", scalingMatrix({1e-4f, 1e-4f, 1e-4f}) * moved},
    };
    for (const cCase& c : cases)
    {
        const cMatrix4f back = composeTransform(decomposeTransform(c.m));
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(back.m[i], c.m.m[i], 1e-4f) << c.name << " element " << i;
    }
}

// A zero scale, a zero basis, dependent rows or a NaN element must still rebuild into a matrix of
// finite numbers.
TEST(TransformParts, SingularAndBrokenTransformsGiveNoNaN)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const cMatrix4f cases[] = {
        scalingMatrix({1, 0, 1}),
        rows({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 6, 7, 1}),
        rows({1, 2, 3, 0, 2, 4, 6, 0, 0, 0, 1, 0, 0, 0, 0, 1}),
        rows({nan, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}),
    };
    for (const cMatrix4f& m : cases)
    {
        const cMatrix4f back = composeTransform(decomposeTransform(m));
        for (float v : back.m)
            EXPECT_TRUE(std::isfinite(v));
    }
    // The sizes of a flattened transform survive.
    const cTransformParts flat = decomposeTransform(scalingMatrix({2, 0, 3}));
    EXPECT_NEAR(flat.scale.x, 2, 1e-5f);
    EXPECT_NEAR(flat.scale.z, 3, 1e-5f);
}

// At one half the scale 1 and 3 give 2, the angles 0.2 and 1.4 give 0.8, and the translations (0,
// 0) and (10, 20) give (5, 10).
TEST(TransformParts, BlendRunsFromOneToTheOther)
{
    cMatrix4f a = toMatrix(rotationAbout({0, 0, 1}, 0.2f));
    setTranslation(a, {0, 0, 0});
    cMatrix4f b = scalingMatrix({3, 3, 3}) * toMatrix(rotationAbout({0, 0, 1}, 1.4f));
    setTranslation(b, {10, 20, 0});
    const cTransformParts pa = decomposeTransform(a), pb = decomposeTransform(b);
    const cMatrix4f half = composeTransform(blendTransformParts(pa, pb, 0.5f));
    const cMatrix4f expected = scalingMatrix({2, 2, 2}) * toMatrix(rotationAbout({0, 0, 1}, 0.8f));
    // The first 12 elements hold rotation and scale; the translation is checked apart below.
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(half.m[i], expected.m[i], 1e-4f) << i;
    EXPECT_NEAR(half(3, 0), 5, 1e-4f);
    EXPECT_NEAR(half(3, 1), 10, 1e-4f);
}

// ---- recording and replay ----------------------------------------------------------------------

// A world with a running timeline, a segment that moves and one that stands still.
struct SceneRecording : ::testing::Test
{
    // The world holds a mover and a still segment at y = 5, plus an enabled timeline; the first
    // update starts the scene's clock before any recording.
    cRef<cScene> scene{new cScene("S")};
    cRef<cSegmentDummy> world{new cSegmentDummy("World")};
    cRef<cSegmentDummy> mover{new cSegmentDummy("Mover")};
    cRef<cSegmentDummy> still{new cSegmentDummy("Still")};
    cRef<cTimeline> timeline{new cTimeline("T")};

    void SetUp() override
    {
        scene->setWorldRoot(world.get());
        world->addChild(mover.get());
        world->addChild(still.get());
        still->setTransform(translationMatrix({0, 5, 0}));
        timeline->setEnabled(true);
        world->addTimeline(timeline.get());
        scene->update(1);
    }

    // Puts the mover at x, lets deltaMs pass on the record clock and takes a snapshot.
    void frame(float x, int32_t deltaMs, bool enabled = true)
    {
        mover->setTransform(translationMatrix({x, 0, 0}));
        mover->setEnabled(enabled);
        // With deltaMs of 0 the clock does not move, so two frames share one record time.
        if (deltaMs > 0)
            scene->update(deltaMs);
        scene->recordFrame();
    }

    // Reads the mover's local x translation from row 3.
    float moverX() const { return mover->transform()(3, 0); }
};

TEST_F(SceneRecording, ReplayBlendsBetweenSnapshotsAndKeepsTheLast)
{
    // Three snapshots at start, +100 and +200, with the mover disabled in the last.
    scene->beginRecording();
    frame(0, 0);
    const int32_t start = scene->recordTime();
    frame(10, 100);
    frame(20, 100, false);
    scene->stopRecording();
    ASSERT_NE(scene->recordHistory(), nullptr);
    ASSERT_EQ(scene->recordHistory()->snapshots.size(), 3u);
    EXPECT_EQ(scene->recordHistory()->snapshots[1].time, start + 100);

    struct cStep
    {
        int32_t at; // after start
        float x;
        bool enabled;
    };
    // Positions blend linearly between snapshots, so 50 ms gives x 5, while the enabled state
    // flips at the midpoint 150 of the 100 to 200 span; past the end the last snapshot holds.
    const cStep steps[] = {
        {0, 0, true},     {50, 5, true},     {100, 10, true},
        {140, 14, true},  {150, 15, false}, // the enabled state switches at one half
        {200, 20, false}, {5000, 20, false},
    };
    for (const cStep& step : steps)
    {
        scene->replayUntil(start + step.at);
        EXPECT_NEAR(moverX(), step.x, 1e-4f) << step.at;
        EXPECT_EQ(mover->isEnabled(), step.enabled) << step.at;
        EXPECT_NEAR(mover->worldTransform()(3, 0), step.x, 1e-4f) << step.at;
    }
    // Replaying past the snapshots leaves only the last one in the history.
    EXPECT_EQ(scene->recordHistory()->snapshots.size(), 1u);
}

TEST_F(SceneRecording, OnlyWhatChangedIsKeptAndStillSegmentsStayPut)
{
    scene->beginRecording();
    for (int i = 0; i < 10; ++i)
        frame(float(i), 33);
    scene->stopRecording();
    const cRecordHistory& history = *scene->recordHistory();
    ASSERT_EQ(history.snapshots.size(), 10u);
    // The first snapshot holds all three segments; after it only the mover changes, so each later
    // one keeps one state.
    EXPECT_EQ(history.snapshots[0].states.size(), 3u); // world, mover and still at the start
    for (std::size_t i = 1; i < history.snapshots.size(); ++i)
        EXPECT_EQ(history.snapshots[i].states.size(), 1u) << i;

    // Moved after recording so replay must put it back to y = 5 from the first snapshot.
    still->setTransform(translationMatrix({9, 9, 9}));
    scene->replayUntil(history.snapshots[0].time + 50);
    EXPECT_NEAR(still->transform()(3, 1), 5, 1e-5f);
    // Snapshots lie 33 ms apart with x rising by 1, so 50 ms in gives x = 50/33.
    EXPECT_NEAR(moverX(), 50.0f / 33.0f, 1e-3f);
}

TEST_F(SceneRecording, NoSnapshotsOrNoSpanDoNoHarm)
{
    mover->setTransform(translationMatrix({7, 0, 0}));
    // With no history, replay leaves transforms as they are.
    scene->replayUntil(100); // nothing recorded yet
    EXPECT_EQ(moverX(), 7);

    scene->beginRecording();
    frame(1, 0);
    frame(2, 0); // the same record time
    scene->stopRecording();
    // Before both: no span to blend over, the first stands.
    scene->replayUntil(scene->recordTime() - 10);
    EXPECT_TRUE(std::isfinite(moverX()));
    EXPECT_EQ(moverX(), 1);
    // At their time the first is passed and the second applies.
    scene->replayUntil(scene->recordTime());
    EXPECT_EQ(moverX(), 2);

    // After discarding, the history is empty and replay again changes nothing.
    scene->discardRecording();
    EXPECT_TRUE(scene->recordHistory()->snapshots.empty());
    mover->setTransform(translationMatrix({7, 0, 0}));
    scene->replayUntil(1000);
    EXPECT_EQ(moverX(), 7);
}

TEST_F(SceneRecording, StyleChangesApplyOnlyAfterTheirTime)
{
    scene->beginRecording();
    frame(0, 0);
    const int32_t start = scene->recordTime();
    // The style change falls at start + 100, before the next frame moves the clock another 100.
    scene->update(100);
    scene->setStyle(eStyleFilled | eStyleWireframe);
    frame(1, 100);
    scene->stopRecording();
    scene->setStyle(eStyleFilled);

    // A change applies only after its time: at exactly start + 100 the old style stands, at start
    // + 101 the recorded one.
    scene->replayUntil(start + 100);
    EXPECT_EQ(scene->style(), eStyleFilled);
    scene->replayUntil(start + 101);
    EXPECT_EQ(scene->style(), eStyleFilled | eStyleWireframe);
}

TEST_F(SceneRecording, ANewRecordingAppendsToTheOldHistory)
{
    scene->beginRecording();
    frame(0, 0);
    frame(1, 33);
    scene->stopRecording();
    // Stopping clears the recording flag; the next begin appends to the kept history, 2 + 1 = 3
    // snapshots.
    EXPECT_FALSE(scene->recording);
    scene->beginRecording();
    frame(2, 33);
    scene->stopRecording();
    EXPECT_EQ(scene->recordHistory()->snapshots.size(), 3u);
    // A frame taken while not recording adds nothing.
    scene->recordFrame(); // not recording: nothing is added
    EXPECT_EQ(scene->recordHistory()->snapshots.size(), 3u);
}

} // namespace
} // namespace qelt
