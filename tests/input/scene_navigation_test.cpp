// The scene and its navigation controller: which camera the view draws from, the controller's
// one move per frame over the frame's time, and teleporting to cameras, places and back.
#include "room_fixture.h"

#include "core/quaternion.h"
#include "shell/expression_function.h"
#include "shell/expression_holder.h"
#include "shell/shell.h"

#include <numbers>

namespace qelt::testing
{
namespace
{

constexpr cVector3f kForward{0, 0, -1};

// The room with its controller and camera handed to the scene as a loaded scene has them.
struct SceneNavigationTest : RoomTest
{
    void handToScene()
    {
        scene->setViewerCamera(camera.get());
        scene->setController(controller.get());
    }
    // The room handed over with the body at its middle, and a place "Spot" at (1, -2) to jump to.
    cRef<cSegmentDummy> roomWithASpot()
    {
        buildRoom();
        placeBody({0, 0, 0.05f});
        handToScene();
        cRef<cSegmentDummy> spot(new cSegmentDummy("Spot"));
        spot->setTransform(translationMatrix({1, -2, 0.05f}));
        world->addChild(spot.get());
        scene->update(kFrameMs);
        return spot;
    }
};

TEST_F(SceneNavigationTest, CurrentCameraIsTheControllersElseTheViewerCamera)
{
    buildRoom();
    placeBody({0, 0, 0.05f});
    cRef<cSegmentCamera> viewer(new cSegmentCamera("Viewer"));
    world->addChild(viewer.get());
    scene->setViewerCamera(viewer.get());

    EXPECT_EQ(scene->currentCamera(), viewer.get()) << "no controller";
    cRef<cController> bare(new cController("Bare"));
    scene->setController(bare.get());
    EXPECT_EQ(scene->currentCamera(), viewer.get()) << "a controller without a camera";
    scene->setController(controller.get());
    EXPECT_EQ(scene->currentCamera(), camera.get()) << "the controller's camera";
    controller->lookFromCamera(viewer.get());
    EXPECT_EQ(scene->currentCamera(), viewer.get()) << "the camera it looks from";
    scene->setController(nullptr);
    scene->setViewerCamera(nullptr);
    EXPECT_EQ(scene->currentCamera(), nullptr);
}

// The frame moves the controller once, by the frame time it is given; the scene's update that
// follows (with its own time) does not move it again. A stalled frame counts as 200 ms.
TEST_F(SceneNavigationTest, MoveControllerMovesOncePerFrameByTheFrameTime)
{
    buildRoom();
    placeBody({0, 0, 0.05f});
    handToScene();
    reader.moveValue = kForward;
    const struct
    {
        const char* name;
        int32_t frameMs;
        float distance;
    } cases[] = {
        {"a 100 ms frame", 100, 0.1f},
        {"a 5 s stall counts as 200 ms", 5000, 0.2f},
        {"a negative time does not move", -40, 0.0f},
        {"no time", 0, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const float before = feet().y;
        scene->moveController(c.frameMs);
        scene->update(kFrameMs);
        EXPECT_NEAR(feet().y - before, c.distance, 1e-4f);
    }
}

TEST_F(SceneNavigationTest, TeleportLooksFromCamerasWalksFromPlacesAndComesBack)
{
    buildRoom();
    placeBody({0, 0, 0.05f});
    handToScene();
    controller->eyeHeight = 1.5f;

    // A viewpoint: a segment whose first child is a camera with its own lens.
    cRef<cSegmentDummy> viewpoint(new cSegmentDummy("Window"));
    cMatrix4f at = toMatrix(rotationAbout({0, 0, 1}, std::numbers::pi_v<float> / 2));
    setTranslation(at, {3, 2, 1.9f});
    viewpoint->setTransform(at);
    cRef<cSegmentCamera> fixed(new cSegmentCamera("WindowCamera"));
    fixed->setFov(0.5f);
    viewpoint->addChild(fixed.get());
    world->addChild(viewpoint.get());
    // A place to stand, not yet updated: teleport brings its world transform up to date.
    cRef<cSegmentDummy> spot(new cSegmentDummy("Spot"));
    cMatrix4f spotAt = toMatrix(rotationAbout({0, 0, 1}, -std::numbers::pi_v<float> / 2));
    setTranslation(spotAt, {-2, -3, 0.05f});
    spot->setTransform(spotAt);
    scene->update(kFrameMs);
    world->addChild(spot.get());

    scene->teleport(viewpoint.get());
    EXPECT_EQ(scene->currentCamera(), fixed.get());
    EXPECT_EQ(controller->mode, eControllerLook);
    EXPECT_FLOAT_EQ(camera->fov(), 0.5f) << "the viewer camera takes the viewpoint's lens";

    scene->teleport(nullptr);
    scene->update(kFrameMs);
    EXPECT_EQ(scene->currentCamera(), camera.get());
    EXPECT_EQ(controller->mode, eControllerWalk);
    EXPECT_NEAR(feet().x, 3, 1e-4f);
    EXPECT_NEAR(feet().y, 2, 1e-4f);
    EXPECT_NEAR(feet().z, 1.9f - 1.5f, 1e-4f) << "the eyes where the viewpoint's camera was";

    scene->teleport(spot.get());
    scene->update(kFrameMs);
    EXPECT_EQ(scene->currentCamera(), camera.get());
    EXPECT_NEAR(feet().x, -2, 1e-4f);
    EXPECT_NEAR(feet().y, -3, 1e-4f);
    const cVector3f heading = transformVector({0, 1, 0}, body->worldTransform());
    EXPECT_NEAR(heading.x, 1, 1e-5f) << "heading along the place's direction";

    // Walking goes on from there.
    reader.moveValue = kForward;
    scene->moveController(100);
    scene->update(kFrameMs);
    EXPECT_NEAR(feet().x, -2 + 0.1f, 1e-4f);
}

// The stored action "scene.action.teleport" with the controller and a place moves the viewer
// there through the scene.
TEST_F(SceneNavigationTest, TeleportActionMovesTheViewerToThePlace)
{
    const cRef<cSegmentDummy> spot = roomWithASpot();

    const cRef<cExpression> callee = shell()->findPath("scene.action.teleport", nullptr);
    ASSERT_TRUE(callee);
    std::vector<cRef<cExpression>> arguments{
        cRef<cExpression>(new cExpressionRefHolder(controller.get())),
        cRef<cExpression>(new cExpressionRefHolder(spot.get()))};
    const cRef<cExpression> action(new cExpressionFunction(callee.get(), std::move(arguments)));
    action->execute();
    scene->update(kFrameMs);
    EXPECT_NEAR(feet().x, 1, 1e-4f);
    EXPECT_NEAR(feet().y, -2, 1e-4f);
    EXPECT_EQ(scene->currentCamera(), camera.get());
}

// Typed, the jump names the controller and the place (typed texts cannot hold components): names
// that find no controller or no segment move nothing.
TEST_F(SceneNavigationTest, TeleportTypedWithNamesMovesTheViewer)
{
    const cRef<cSegmentDummy> spot = roomWithASpot();
    const std::string named = "\"" + controller->name() + "\"";
    const struct
    {
        std::string line;
        bool moves;
    } cases[] = {
        {"scene.action.teleport " + named + ", \"spot\"", true},
        {"scene.action.teleport " + named + ", Spot", true},
        {"scene.action.teleport \"Spot\", \"Spot\"", false},
        {"scene.action.teleport " + named + ", \"Nowhere\"", false},
        {"scene.action.teleport " + named, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        placeBody({0, 0, 0.05f});
        scene->update(kFrameMs);
        ASSERT_TRUE(shell()->executeText(c.line.c_str()));
        scene->update(kFrameMs);
        EXPECT_NEAR(feet().x, c.moves ? 1 : 0, 1e-4f);
        EXPECT_NEAR(feet().y, c.moves ? -2 : 0, 1e-4f);
    }
}

// Without a controller or viewer camera, moving and teleporting change nothing and do not fail.
TEST(SceneWithoutController, MovesAndTeleportsNothing)
{
    cRef<cScene> scene(new cScene("Empty"));
    cRef<cSegmentDummy> world(new cSegmentDummy("World"));
    scene->setWorldRoot(world.get());
    cRef<cSegmentDummy> spot(new cSegmentDummy("Spot"));
    world->addChild(spot.get());
    scene->moveController(100);
    scene->update(16);
    scene->teleport(spot.get());
    scene->teleport(nullptr);
    EXPECT_EQ(scene->currentCamera(), nullptr);
    EXPECT_TRUE(translationOf(spot->worldTransform()) == cVector3f{});
    scene->dissolve();
}

} // namespace
} // namespace qelt::testing
