// The navigation controller in a box room with fixed frame times: walls stop and slide the
// body, steps up to its radius are climbed, moving ground carries it, triggers and collision
// actions run once per contact, the pitch is clamped, and no input makes the body NaN.
#include "room_fixture.h"

#include "core/component_type.h"
#include "core/quaternion.h"
#include "core/stream_load.h"
#include "core/stream_save.h"
#include "../support/file_buffer.h"

#include <cmath>
#include <numbers>

namespace qelt::testing
{
namespace
{

// True only when all three components are finite; a NaN or infinite component makes it false.
bool finite(cVector3f v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Forward (Up arrow) is -z of the reader's move.
constexpr cVector3f kForward{0, 0, -1};

TEST_F(RoomTest, WalkingForwardStopsAtTheWall)
{
    buildRoom();
    placeBody({0, 0, 0});
    // At this speed, 40 frames cover 40 × 0.016 s × 4 = 2.56. The reader's -z move comes out as +y
    // of the feet.
    controller->normalSpeed = 4;
    reader.moveValue = kForward;
    run(40); // 2.56 m
    EXPECT_NEAR(feet().y, 2.56f, 0.05f) << "free walking covers speed x time";
    run(200);
    // The feet may reach at most 4.5; the 4.3 floor shows the walk was not stopped early.
    EXPECT_LE(feet().y, 4.5f + 1e-3f) << "the sphere stays out of the wall";
    EXPECT_GE(feet().y, 4.3f) << "and reaches it";
    EXPECT_NEAR(feet().x, 0, 1e-3f);
    EXPECT_NEAR(feet().z, 0, 0.05f);
}

// A whole move in one frame, far longer than the body: 20 units, and a million, whose steps would
// be more than a frame may take. Either stops at the wall instead of going through it.
struct LongMove : RoomTest, ::testing::WithParamInterface<float>
{
};

TEST_P(LongMove, InOneFrameStopsAtTheWall)
{
    buildRoom();
    placeBody({0, 0, 0});
    // The speed is chosen so one frame of kFrameMs milliseconds covers the whole distance: speed ×
    // kFrameMs / 1000 = GetParam().
    controller->normalSpeed = GetParam() * 1000.0f / kFrameMs;
    reader.moveValue = kForward;
    run(1);
    EXPECT_LE(feet().y, 4.5f + 1e-3f);
    EXPECT_GE(feet().y, 4.3f);
    EXPECT_TRUE(finite(feet()));
}

INSTANTIATE_TEST_SUITE_P(Distances, LongMove, ::testing::Values(20.0f, 1e6f));

TEST_F(RoomTest, WalkingObliquelyIntoAWallSlidesAlongIt)
{
    buildRoom();
    // The body starts at y 4.4, already at the wall, so from the first frame the forward part of
    // the move is blocked.
    placeBody({0, 4.4f, 0});
    controller->normalSpeed = 2;
    reader.moveValue = {1, 0, -1}; // forward and right
    run(60);
    EXPECT_LE(feet().y, 4.5f + 1e-3f);
    // Only the x part of the diagonal move survives. It must pass 1, yet stay within the same 4.5
    // bound.
    EXPECT_GT(feet().x, 1.0f) << "the part along the wall is kept";
    EXPECT_LE(feet().x, 4.5f + 1e-3f);
}

// One step case: the trace name, the step's height, and whether the body should end up standing on
// it.
struct cStepCase
{
    const char* name;
    float height;
    bool climbed;
};

TEST_F(RoomTest, StepsUpToTheRadiusAreClimbedHigherOnesStop)
{
    const cStepCase cases[] = {
        {"low_step", 0.2f, true},
        {"step_just_below_the_radius", 0.4f, true},
        {"step_above_the_radius", 0.6f, false},
    };
    for (const cStepCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh room is built for each case and set up and torn down by hand, so no body or step
        // carries over from the previous case.
        cRoom room;
        room.setUp();
        room.buildRoom();
        // The box spans x -5..5, y 2..5 and z 0..height, so walking along +y meets its face at y
        // 2.
        room.addBox("step", {-5, 2, 0}, {5, 5, c.height});
        room.placeBody({0, 0, 0});
        room.controller->normalSpeed = 2;
        room.reader.moveValue = kForward;
        room.run(150);
        // A climbed step leaves the feet past y 2.5 at the step's height. A refused one holds them
        // at or before y 1.5, on the floor.
        if (c.climbed)
        {
            EXPECT_GT(room.feet().y, 2.5f);
            EXPECT_NEAR(room.feet().z, c.height, 0.05f);
        }
        else
        {
            EXPECT_LE(room.feet().y, 1.5f + 1e-3f);
            EXPECT_NEAR(room.feet().z, 0, 0.05f);
        }
        room.tearDown();
    }
}

TEST_F(RoomTest, MovingGroundCarriesTheBody)
{
    // The platform is a child of this dummy segment, so changing the carrier's transform moves the
    // platform.
    cRef<cSegmentDummy> carrier(new cSegmentDummy("carrier"));
    world->addChild(carrier.get());
    addBox("platform", {-1, -1, -0.5f}, {1, 1, 0}, carrier.get());
    // Feet a little inside the platform: the first frame pushes the body up and stands it there.
    placeBody({0, 0, -0.02f});
    run(2);
    ASSERT_NE(controller->ground(), nullptr);
    EXPECT_EQ(controller->ground()->name(), "platform");
    // Each frame moves the carrier 0.02 further along x. After 50 frames it sits at x 1.0, which
    // the feet are expected to follow while keeping z 0.
    for (int i = 1; i <= 50; ++i)
    {
        carrier->setTransform(translationMatrix({0.02f * i, 0, 0}));
        run(1);
    }
    run(1);
    EXPECT_NEAR(feet().x, 1.0f, 0.03f);
    EXPECT_NEAR(feet().z, 0, 0.03f);
}

TEST_F(RoomTest, ATriggerRunsItsOnAndOffActionsOnceEach)
{
    buildRoom();
    // The gate is a trigger across the path at y 2.
    cSegmentCollision* gate = addGate("gate", 2);
    cRef<cCountingAction> on(new cCountingAction), off(new cCountingAction);
    gate->setActionOn(on.get());
    gate->setActionOff(off.get());
    placeBody({0, 0, 0});
    controller->normalSpeed = 2;
    reader.moveValue = kForward;
    run(55); // the sphere's front has passed y = 2, its centre not
    EXPECT_EQ(on->runs, 1);
    EXPECT_EQ(off->runs, 0) << "still in the gate";
    // After 60 more frames the whole sphere has left the gate, so the off action has run exactly
    // once.
    run(60);
    EXPECT_EQ(on->runs, 1);
    EXPECT_EQ(off->runs, 1);
    EXPECT_GT(feet().y, 2.6f) << "a trigger does not block";
}

TEST_F(RoomTest, GroundActionsRunWhenTheTouchedSegmentChanges)
{
    // Two floors meet at x 0 with their tops at z 0. Only A has an off action.
    cSegmentCollision* floorA = addBox("a", {-5, -5, -1}, {0, 5, 0});
    cSegmentCollision* floorB = addBox("b", {0, -5, -1}, {5, 5, 0});
    cRef<cCountingAction> onA(new cCountingAction), offA(new cCountingAction),
        onB(new cCountingAction);
    floorA->setActionOn(onA.get());
    floorA->setActionOff(offA.get());
    floorB->setActionOn(onB.get());
    // The feet start on A at x -2, slightly inside it, so the first frame stands the body on A and
    // runs onA.
    placeBody({-2, 0, -0.02f});
    controller->normalSpeed = 2;
    reader.moveValue = {1, -0.3f, 0}; // right and a little down, to keep touching the floor
    run(100);
    EXPECT_EQ(onA->runs, 1);
    EXPECT_GE(offA->runs, 1);
    EXPECT_GE(onB->runs, 1);
    // With onA at exactly 1, this says onB equals offA: each time the touched floor changes from A
    // to B, offA and onB run once each.
    EXPECT_EQ(onA->runs + onB->runs, offA->runs + 1) << "every change runs one off and one on";
}

TEST_F(RoomTest, AnActionThatLetsGoOfEverythingDoesNotPullTheFrameAway)
{
    buildRoom();
    cSegmentCollision* gate = addGate("gate", 1);
    cRef<cCountingAction> on(new cCountingAction);
    // This runs from inside the gate's on action, that is, while run() is still stepping the
    // controller. It drops every reference the test holds to the controller, body and camera.
    on->also = [this]
    {
        // The last outside reference to the controller, the body and the scene go.
        controller->dropReferences();
        controller.reset();
        world->removeChild(body.get());
        body.reset();
        camera.reset();
    };
    gate->setActionOn(on.get());
    placeBody({0, 0, 0});
    controller->normalSpeed = 2;
    reader.moveValue = kForward;
    run(40);
    EXPECT_EQ(on->runs, 1);
    // A null controller shows the lambda ran to its end.
    EXPECT_EQ(controller, nullptr);
}

TEST_F(RoomTest, PitchIsClampedAndMouseYawIsUsedOnce)
{
    buildRoom();
    placeBody({0, 0, 0});
    // In lookValue, x is pitch and y is yaw. A pitch of 2.0 exceeds the limit, and the yaw is 0.5
    // rad.
    reader.lookValue = {2.0f, 0.5f, 0};
    run(1);
    EXPECT_FLOAT_EQ(reader.lookValue.x, controller->pitchUpLimit);
    EXPECT_EQ(reader.lookValue.y, 0) << "the yaw is turned into the body";
    // The body's +y axis is its heading; after a 0.5 rad left turn about z, atan2(-x, y) gives
    // back 0.5.
    const cVector3f heading = transformVector({0, 1, 0}, body->worldTransform());
    EXPECT_NEAR(std::atan2(-heading.x, heading.y), 0.5f, 1e-4f) << "positive yaw turns left";
    run(5);
    const cVector3f still = transformVector({0, 1, 0}, body->worldTransform());
    EXPECT_NEAR(std::atan2(-still.x, still.y), 0.5f, 1e-4f) << "and only once";

    // The down limit is stored as a positive number, so the clamped pitch is its negative.
    reader.lookValue = {-2.0f, 0, 0};
    run(1);
    EXPECT_FLOAT_EQ(reader.lookValue.x, -controller->pitchDownLimit);
    // The camera looks down by the limit: its forward axis points below the horizon.
    const cVector3f view = transformVector({0, 1, 0}, camera->transform());
    EXPECT_NEAR(std::asin(view.z), -controller->pitchDownLimit, 1e-4f);
    EXPECT_NEAR(translationOf(camera->transform()).z, controller->eyeHeight, 1e-5f);
}

TEST_F(RoomTest, TurnRateRisesAndFallsSmoothly)
{
    buildRoom();
    placeBody({0, 0, 0});
    // The turn rate rises at 5 per second: one 0.016 s frame gives 5 × 0.016 = 0.08.
    reader.turnValue = {0, 1, 0};
    run(1);
    EXPECT_NEAR(controller->turnRate, 5 * 0.016f, 1e-5f);
    // After 61 frames an uncapped rise would be 5 × 0.976 = 4.88, so the 1.6 seen is the cap.
    run(60);
    EXPECT_NEAR(controller->turnRate, 1.6f, 1e-5f) << "at most the turn factor";
    reader.turnValue = {};
    // Ten frames without turn input take off 2 × 0.16 = 0.32, leaving 1.28.
    run(10);
    EXPECT_NEAR(controller->turnRate, 1.6f - 2 * 0.16f, 1e-4f) << "falls at 2 per second";
    // A further 1.6 s would take off 3.2, more than is left; the rate stops at exactly 0 and does
    // not go negative.
    run(100);
    EXPECT_EQ(controller->turnRate, 0);
}

// One set of bad settings: radius, speed, and move and turn input, which may be zero, infinite or
// NaN.
struct cDegenerateCase
{
    const char* name;
    float radius;
    float normalSpeed;
    cVector3f move;
    cVector3f turn;
};

TEST_F(RoomTest, NoInputAndBrokenSettingsLeaveTheBodyFinite)
{
    const float inf = INFINITY;
    const cDegenerateCase cases[] = {
        {"zero_move", 0.5f, 1, {}, {}},
        {"zero_radius", 0, 1, kForward, {0, 1, 0}},
        {"negative_radius", -1, 1, kForward, {}},
        {"zero_normal_speed", 0.5f, 0, kForward, {0, 1, 0}},
        {"infinite_move", 0.5f, 1, {inf, 0, 0}, {}},
        {"nan_move", 0.5f, 1, {NAN, 0, NAN}, {0, NAN, 0}},
    };
    for (const cDegenerateCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        cRoom room;
        room.setUp();
        room.buildRoom();
        room.placeBody({0, 0, 0});
        room.controller->radius = c.radius;
        room.controller->normalSpeed = c.normalSpeed;
        room.reader.moveValue = c.move;
        room.reader.turnValue = c.turn;
        // Five frames at each speed setting, so every speed is run with the bad input.
        for (int speed : {eSpeedSlow, eSpeedNormal, eSpeedFast})
        {
            room.reader.speed = speed;
            room.run(5);
        }
        // The feet, the turn rate and the camera's world position must all stay finite.
        EXPECT_TRUE(finite(room.feet()));
        EXPECT_TRUE(std::isfinite(room.controller->turnRate));
        EXPECT_TRUE(finite(translationOf(room.camera->worldTransform())));
        room.tearDown();
    }
}

TEST_F(RoomTest, WithoutBodyOrCameraNothingMoves)
{
    buildRoom();
    // The controller is wired by hand instead of by placeBody, leaving the camera out.
    world->addChild(body.get());
    controller->setReader(&reader);
    controller->setBody(body.get()); // no camera
    reader.moveValue = kForward;
    run(10);
    EXPECT_NEAR(feet().y, 0, 1e-6f);
}

TEST_F(RoomTest, ASingularGroundTransformIsNotCarried)
{
    cRef<cSegmentDummy> carrier(new cSegmentDummy("carrier"));
    world->addChild(carrier.get());
    addBox("platform", {-1, -1, -0.5f}, {1, 1, 0}, carrier.get());
    placeBody({0, 0, -0.02f});
    run(2);
    ASSERT_NE(controller->ground(), nullptr);
    // A zero scale makes the carrier's transform singular for one frame; a plain translation
    // follows, and the body must stay finite through both.
    carrier->setTransform(scalingMatrix({0, 0, 0}));
    run(1);
    carrier->setTransform(translationMatrix({3, 0, 0}));
    run(1);
    EXPECT_TRUE(finite(feet()));
}

TEST_F(RoomTest, PlacingTheBodyHeadsAlongTheTargetOnTheGround)
{
    buildRoom();
    placeBody({0, 0, 0});
    cRef<cSegmentDummy> target(new cSegmentDummy("Start"));
    // A quarter turn left about z, tilted a little up: the heading on the ground is -x.
    cMatrix4f at = toMatrix(rotationAbout({1, 0, 0}, 0.3f)) *
                   toMatrix(rotationAbout({0, 0, 1}, std::numbers::pi_v<float> / 2));
    // The target stands at (2, -1, 0). Its up tilt must not reach the body, which is only turned
    // to head along -x.
    setTranslation(at, {2, -1, 0});
    target->setTransform(at);
    world->addChild(target.get());
    // The scene is updated on each side of placeAt: once after the target is added, and once
    // before the body's world transform is read.
    scene->update(kFrameMs);
    // The feet land on the target's x and y, at the given height of 0.25, and the controller
    // switches to walk mode.
    controller->placeAt(camera.get(), target.get(), 0.25f);
    scene->update(kFrameMs);
    const cVector3f heading = transformVector({0, 1, 0}, body->worldTransform());
    EXPECT_NEAR(heading.x, -1, 1e-5f);
    EXPECT_NEAR(heading.y, 0, 1e-5f);
    EXPECT_NEAR(heading.z, 0, 1e-5f);
    EXPECT_NEAR(feet().x, 2, 1e-4f);
    EXPECT_NEAR(feet().y, -1, 1e-4f);
    EXPECT_NEAR(feet().z, 0.25f, 1e-4f);
    EXPECT_EQ(controller->mode, eControllerWalk);
}

TEST_F(RoomTest, LookModeTurnsTheCameraAndMovesNothing)
{
    buildRoom();
    placeBody({1, 1, 0});
    // In look mode the move input is ignored, and the look turns only the camera.
    controller->lookFromCamera(camera.get());
    EXPECT_EQ(controller->mode, eControllerLook);
    reader.moveValue = kForward;
    reader.lookValue = {0.2f, 0.4f, 0};
    run(10);
    EXPECT_NEAR(feet().x, 1, 1e-6f);
    EXPECT_NEAR(feet().y, 1, 1e-6f);
    const cVector3f view = transformVector({0, 1, 0}, camera->transform());
    EXPECT_NEAR(std::asin(view.z), 0.2f, 1e-4f);
    // The sign is the opposite of walk mode, where a yaw of 0.5 gave a heading angle of +0.5.
    EXPECT_NEAR(std::atan2(-view.x, view.y), -0.4f, 1e-4f) << "minus the look's yaw about up";
}

TEST(ControllerStoredForm, RoundTripsItsFieldsByItsDottedName)
{
    // A component made by its registered type name, then given values that differ from its
    // defaults.
    cRef<cScene> scene(new cScene("S"));
    ASSERT_NE(findComponentType("Component.Controller"), nullptr);
    cRef<cComponent> made(createComponent("Component.Controller", "Nav-Controller"));
    auto* controller = dynamic_cast<cController*>(made.get());
    ASSERT_NE(controller, nullptr);
    controller->mode = eControllerLook;
    controller->radius = 0.75f;
    controller->eyeHeight = 1.5f;
    controller->collide = false;
    controller->counters[1] = 7;
    controller->pitchDownLimit = 0.5f;
    cFileBuffer file;
    {
        cStreamSave writer(file);
        writer.writeComponent(controller);
    }
    file.seek(0, cFile::Begin);
    cStreamLoad reader(file);
    cRef<cComponent> read(reader.readComponent(nullptr));
    auto* back = dynamic_cast<cController*>(read.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->mode, eControllerLook);
    EXPECT_EQ(back->radius, 0.75f);
    EXPECT_EQ(back->eyeHeight, 1.5f);
    EXPECT_FALSE(back->collide);
    EXPECT_EQ(back->counters[1], 7u);
    EXPECT_EQ(back->pitchDownLimit, 0.5f);
    // forward and side are never set here; their values come with the component as it is made and
    // read back.
    EXPECT_EQ(back->forward.y, 1);
    EXPECT_EQ(back->side.x, -1);
    // Reading the component back made a second controller, but registered() still returns the
    // first.
    EXPECT_EQ(cController::registered(), controller) << "the second one is not registered";
}

} // namespace
} // namespace qelt::testing
