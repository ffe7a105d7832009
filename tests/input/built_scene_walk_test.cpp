// A built scene can be walked: the demo room goes through the scene builder and the archive, and
// the scene read back carries the visitor, which starts inside the room at eye height, walks,
// and stops at the walls the builder made collide.
#include "room_fixture.h"

#include "index/index_collision_dummy.h"
#include "index/index_visibility_dummy.h"
#include "tests/support/archive_scene.h"
#include "tools/scene_builder/navigation_assembly.h"
#include "tools/scene_builder/scene_build.h"

namespace qelt::testing
{
namespace
{

// The demo room: 8 wide (x from -4 to 4), 10 deep, walls 3 high, floor top at 0.
constexpr float kHalfWidth = 4;
constexpr float kHalfDepth = 5;
constexpr int32_t kFrameMs = 33;

class BuiltDemoRoom : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        builder::cBuildRequest request;
        request.models = {QELT_DEMO_MODEL};
        std::string warnings, error;
        ASSERT_TRUE(builder::buildSceneArchive(request, archive_, warnings, error)) << error;
        scene_ = readArchiveScene(archive_, error);
        ASSERT_TRUE(scene_) << error;
        controller_ = dynamic_cast<cController*>(scene_->controller());
        ASSERT_NE(controller_, nullptr);
        controller_->setReader(&reader_);
        scene_->update(kFrameMs); // geometry and body into their indices
    }

    void TearDown() override
    {
        if (scene_)
            scene_->dissolve();
    }

    void walk(int frames)
    {
        for (int i = 0; i < frames; ++i)
        {
            scene_->moveController(kFrameMs);
            scene_->update(kFrameMs);
        }
    }

    cVector3f feet() const { return translationOf(controller_->body()->worldTransform()); }

    std::vector<uint8_t> archive_;
    cRef<cScene> scene_;
    cController* controller_ = nullptr;
    cScriptedReader reader_;
};

TEST_F(BuiltDemoRoom, CarriesTheVisitorStandingInsideAtEyeHeight)
{
    cSegment* body = scene_->findSegment("Nav-Body");
    auto* camera = dynamic_cast<cSegmentCamera*>(scene_->findSegment("Nav-Camera"));
    ASSERT_NE(body, nullptr);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(controller_->name(), "Nav-Controller");
    EXPECT_EQ(controller_->body(), body);
    EXPECT_EQ(controller_->camera(), camera);
    EXPECT_EQ(camera->parent(), body);
    EXPECT_EQ(scene_->viewerCamera(), camera);
    EXPECT_EQ(scene_->currentCamera(), camera);
    EXPECT_EQ(controller_->mode, eControllerWalk);
    EXPECT_TRUE(controller_->collide);
    EXPECT_FLOAT_EQ(controller_->eyeHeight, 1.7f);
    EXPECT_GT(controller_->radius, 0.2f);
    EXPECT_LT(controller_->radius, 0.5f);
    EXPECT_GT(controller_->normalSpeed, 0.5f);
    EXPECT_GT(controller_->fastSpeed, controller_->normalSpeed);
    EXPECT_LT(controller_->slowSpeed, controller_->normalSpeed);
    EXPECT_TRUE(camera->isEnabled());

    const cVector3f eye = translationOf(camera->worldTransform());
    EXPECT_GT(eye.x, -kHalfWidth);
    EXPECT_LT(eye.x, kHalfWidth);
    EXPECT_GT(eye.y, -kHalfDepth);
    EXPECT_LT(eye.y, kHalfDepth);
    EXPECT_NEAR(eye.z, 1.7f, 0.2f) << "eye height above the floor";
    const cVector3f view = transformVector({0, 1, 0}, camera->worldTransform());
    EXPECT_GT(view.y, 0.99f) << "looking into the room";
}

// Sideways to either side wall from the start: free walking first, then the wall holds the
// sphere a radius away however long the key stays down.
TEST_F(BuiltDemoRoom, WalkingIntoEitherSideWallStopsInsideTheRoom)
{
    const cVector3f start = feet();
    const struct
    {
        const char* name;
        float side; // the reader's move x: +1 right
    } cases[] = {{"right wall", 1}, {"left wall", -1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const cVector3f from = feet();
        reader_.moveValue = {c.side, 0, 0};
        walk(10);
        const float walked = std::fabs(feet().x - from.x);
        EXPECT_NEAR(walked, controller_->normalSpeed * 10 * kFrameMs * 0.001f, 0.02f)
            << "free walking covers speed x time";
        walk(600); // 20 s, far more than the room is wide
        const float wallX = c.side * kHalfWidth;
        EXPECT_NEAR(std::fabs(feet().x - wallX), controller_->radius, 0.05f)
            << "the wall holds the sphere a radius from its inner face";
        EXPECT_NEAR(feet().y, start.y, 0.05f);
        EXPECT_NEAR(feet().z, start.z, 0.05f);
    }
}

} // namespace
} // namespace qelt::testing
