// The object view beside the walk: the camera turns round a centre, comes nearer and moves the
// centre with the pointer, keeps the centre in the middle of the view, and goes back to the start
// in either view; the view toggle switches in any scene.
#include "room_fixture.h"

#include "scene/segment_camera.h"

#include <cmath>
#include <limits>

namespace qelt::testing
{
namespace
{

constexpr cVector3f kCentre{0, 0, 1.8f};
constexpr cVector3f kFeet{0, -5, 0}; // eyes (1.8 up) level with the centre, 5 in front of it

// Where a point lies in the camera's view: x right, y up, -z ahead.
cVector3f inView(const cSegmentCamera& camera, cVector3f point)
{
    return transformPoint(point, camera.view());
}

cVector3f eyeOf(const cSegmentCamera& camera)
{
    return translationOf(camera.worldTransform());
}

struct ObjectViewTest : RoomTest
{
    void SetUp() override
    {
        RoomTest::SetUp();
        addBox("object", {-0.5f, -0.5f, 1.3f}, {0.5f, 0.5f, 2.3f});
        cRef<cSegmentDummy> centre(new cSegmentDummy(cController::kOrbitCentreName));
        centre->setTransform(translationMatrix(kCentre));
        world->addChild(centre.get());
        // The camera at eye height on the body, as the builder mounts it.
        camera->setTransform(translationMatrix({0, 0, controller->eyeHeight}));
        placeBody(kFeet);
    }

    // The point the view turns round lies straight ahead, distance away.
    void expectCentred(cVector3f centre, float distance)
    {
        const cVector3f seen = inView(*camera, centre);
        EXPECT_NEAR(seen.x, 0, 1e-3f * distance);
        EXPECT_NEAR(seen.y, 0, 1e-3f * distance);
        EXPECT_NEAR(-seen.z, distance, 1e-3f * distance);
    }
};

TEST_F(ObjectViewTest, StartsRoundTheNamedCentreLookingAtIt)
{
    EXPECT_TRUE(controller->orbiting());
    EXPECT_NEAR(controller->orbitDistance(), 5, 1e-4f);
    expectCentred(kCentre, 5);
    // A frame without input leaves the view where it was.
    const cVector3f eye = eyeOf(*camera);
    run(3);
    EXPECT_NEAR(length(eyeOf(*camera) - eye), 0, 1e-4f);
}

TEST_F(ObjectViewTest, DragsAndTheWheelTurnZoomAndPanTheView)
{
    const struct
    {
        const char* name;
        cViewRequests requests;
        float distance;    // from the eyes to the centre afterwards
        bool centreMoves;  // the point turned round leaves kCentre
        float eyeAbove;    // sign of the eyes' height above the centre afterwards (0 level)
        float objectRight; // sign of where the object appears across the view (0 middle)
    } cases[] = {
        {"drag right turns round the object", {{100, 0}, {}, 0}, 5, false, 0, 0},
        {"drag down rises above it", {{0, 60}, {}, 0}, 5, false, 1, 0},
        {"drag up sinks below it", {{0, -60}, {}, 0}, 5, false, -1, 0},
        {"two notches of the wheel come nearer", {{}, {}, 2}, 5 * 0.8f * 0.8f, false, 0, 0},
        {"the wheel turned back goes away", {{}, {}, -1}, 5 / 0.8f, false, 0, 0},
        {"a pan to the right drags the object right", {{}, {100, 0}, 0}, 5, true, 0, 1},
        {"a pan down drags the object down", {{}, {0, 100}, 0}, 5, true, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        controller->resetToStart();
        run(1);
        const cVector3f startEye = eyeOf(*camera);
        reader.requests = c.requests;
        run(1);
        EXPECT_TRUE(controller->orbiting());
        EXPECT_NEAR(controller->orbitDistance(), c.distance, 1e-3f);
        expectCentred(controller->orbitCentre(), c.distance);
        EXPECT_EQ(length(controller->orbitCentre() - kCentre) > 1e-3f, c.centreMoves);
        const float above = eyeOf(*camera).z - controller->orbitCentre().z;
        if (c.eyeAbove == 0)
        {
            EXPECT_NEAR(above, 0, 1e-3f);
        }
        else
        {
            EXPECT_GT(above * c.eyeAbove, 0.5f);
        }
        const cVector3f object = inView(*camera, kCentre);
        if (c.objectRight == 0)
        {
            EXPECT_NEAR(object.x, 0, 1e-3f);
        }
        else
        {
            EXPECT_GT(object.x * c.objectRight, 0.5f);
        }
        if (c.requests.pan.y > 0)
        {
            EXPECT_LT(object.y, -0.5f) << "the object follows the pointer down";
        }
        if (c.requests.orbit.x != 0)
        {
            // A hundred pixels turn the eyes a radian round the centre, in the ground plane.
            const cVector3f from = startEye - kCentre, to = eyeOf(*camera) - kCentre;
            EXPECT_NEAR(std::acos(dot(from, to) / (length(from) * length(to))),
                        100 * cController::kOrbitPerPixel, 1e-3f);
        }
    }
}

TEST_F(ObjectViewTest, ResetGoesBackToTheStartFromEitherView)
{
    const cMatrix4f startCamera = camera->worldTransform();
    const cViewRequests moves[] = {{{80, 30}, {}, 0}, {{}, {}, 3}, {{}, {40, -20}, 0}};
    for (const cViewRequests& move : moves)
    {
        reader.requests = move;
        run(1);
    }
    EXPECT_GT(length(eyeOf(*camera) - translationOf(startCamera)), 1);
    reader.requests.reset = true;
    run(1);
    EXPECT_TRUE(controller->orbiting());
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            EXPECT_NEAR(camera->worldTransform()(row, col), startCamera(row, col), 1e-4f)
                << row << "," << col;

    // Walked away in the other view, reset brings the object view back.
    reader.requests.toggleView = true;
    run(1);
    EXPECT_FALSE(controller->orbiting());
    reader.moveValue = {0, 0, 1}; // backwards, away from the object
    run(30);
    reader.moveValue = {};
    EXPECT_GT(length(eyeOf(*camera) - translationOf(startCamera)), 0.1f);
    reader.requests.reset = true;
    run(1);
    EXPECT_TRUE(controller->orbiting());
    EXPECT_NEAR(length(eyeOf(*camera) - translationOf(startCamera)), 0, 1e-4f);
    expectCentred(kCentre, 5);
}

TEST_F(ObjectViewTest, BrokenRequestsLeaveTheViewFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const cViewRequests broken[] = {{{nan, nan}, {nan, nan}, nan},
                                    {{inf, -inf}, {inf, inf}, inf},
                                    {{}, {}, 1e9f},
                                    {{}, {}, -1e9f}};
    for (const cViewRequests& requests : broken)
    {
        reader.requests = requests;
        run(1);
        const cVector3f eye = eyeOf(*camera);
        ASSERT_TRUE(std::isfinite(eye.x) && std::isfinite(eye.y) && std::isfinite(eye.z));
        // The distance stays within a thousand times the start either way.
        EXPECT_GE(controller->orbitDistance(), 5e-3f * 0.999f);
        EXPECT_LE(controller->orbitDistance(), 5e3f * 1.001f);
        expectCentred(controller->orbitCentre(), controller->orbitDistance());
    }
}

// A room has no centre segment: it starts walking, and the view toggle turns round a point a few
// steps ahead until toggled back to walking.
TEST_F(RoomTest, TheViewToggleOrbitsAPointAheadInARoom)
{
    buildRoom();
    placeBody({0, -2, 0});
    run(1);
    EXPECT_FALSE(controller->orbiting());
    const cVector3f eye = translationOf(camera->worldTransform());
    reader.requests.toggleView = true;
    run(1);
    ASSERT_TRUE(controller->orbiting());
    const cVector3f ahead = eye + cVector3f{0, 3 * controller->eyeHeight, 0};
    EXPECT_NEAR(length(controller->orbitCentre() - ahead), 0, 1e-3f);
    reader.requests.orbit = {314, 0}; // about half a turn: the eyes go round to the far side
    run(1);
    EXPECT_GT(translationOf(camera->worldTransform()).y, ahead.y);
    const cVector3f seen = transformPoint(ahead, camera->view());
    EXPECT_NEAR(seen.x, 0, 1e-3f);
    EXPECT_NEAR(seen.y, 0, 1e-3f);
    reader.requests.toggleView = true;
    run(1);
    EXPECT_FALSE(controller->orbiting());
    // Walking again, level, where the object view left the eyes.
    const cVector3f view = transformVector({0, 1, 0}, camera->worldTransform());
    EXPECT_NEAR(view.z, 0, 1e-4f);
}

// Walking off into a scene and turning round, Home (or Enter) stands the visitor where the scene
// started, looking the way it looked, still walking.
TEST_F(RoomTest, ResetWalksBackToTheStart)
{
    buildRoom();
    camera->setTransform(translationMatrix({0, 0, controller->eyeHeight}));
    placeBody({0, -2, 0});
    run(1);
    const cMatrix4f startCamera = camera->worldTransform();
    reader.moveValue = {0.5f, 0, -1};
    reader.turnValue = {0, 1, 0};
    reader.lookValue = {0.3f, 0, 0};
    run(40);
    reader.moveValue = reader.turnValue = {};
    EXPECT_GT(length(translationOf(camera->worldTransform()) - translationOf(startCamera)), 0.5f);
    reader.requests.reset = true;
    run(1);
    EXPECT_FALSE(controller->orbiting());
    EXPECT_EQ(reader.lookValue, cVector3f{}) << "the look up or down is forgotten";
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            EXPECT_NEAR(camera->worldTransform()(row, col), startCamera(row, col), 1e-4f)
                << row << "," << col;
}

} // namespace
} // namespace qelt::testing
