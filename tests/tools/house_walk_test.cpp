// A real house walked with collision: the IFC house of the test models built by qelt_build with
// no description, its scene read back from the archive, and the visitor's controller driven as
// the view drives it (the key reader with walk keys held, the controller moved and the scene
// updated once per frame) toward the walls around the start for many seconds.
#include "input/control_reader.h"
#include "input/controller.h"
#include "platform/window/messages.h"
#include "scene/scene.h"
#include "scene/segment_camera.h"
#include "scene/segment_mesh.h"
#include "scene/tri_mesh.h"
#include "tests/support/archive_scene.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

namespace qelt
{
namespace
{

constexpr int32_t kFrameMs = 33;

// The pointer stays put: the walk uses keys only.
class cStillPointer final : public cPointerAccess
{
  public:
    bool position(int* x, int* y) override
    {
        *x = 0;
        *y = 0;
        return true;
    }
    void moveTo(int, int) override {}
    void showCursor(bool) override {}
};

struct cTriangle
{
    cVector3f a, b, c;
};

// Every drawn triangle of the scene in world space.
std::vector<cTriangle> worldTriangles(cScene& scene)
{
    std::vector<cTriangle> triangles;
    for (cSegment* segment : scene.segments())
    {
        auto* holder = dynamic_cast<cSegmentMesh*>(segment);
        cTriMesh* mesh = holder != nullptr ? holder->getMesh() : nullptr;
        if (mesh == nullptr)
            continue;
        const cMatrix4f& world = holder->worldTransform();
        for (const cTriMeshFaceGroup& group : mesh->faceGroups)
            for (const cTriMeshFace& face : group.faces)
                triangles.push_back(
                    {transformPoint(mesh->vertices[face.vertices[0]].position, world),
                     transformPoint(mesh->vertices[face.vertices[1]].position, world),
                     transformPoint(mesh->vertices[face.vertices[2]].position, world)});
    }
    return triangles;
}

// Where the segment from p to q first meets the triangle, as a share of the way (0 to 1), or a
// negative number when it does not.
float crossingAt(const cTriangle& t, cVector3f p, cVector3f q)
{
    const cVector3f d = q - p;
    const cVector3f e1 = t.b - t.a, e2 = t.c - t.a;
    const cVector3f h = cross(d, e2);
    const float det = dot(e1, h);
    if (std::fabs(det) < 1e-12f)
        return -1;
    const cVector3f s = p - t.a;
    const float u = dot(s, h) / det;
    if (u < 0 || u > 1)
        return -1;
    const cVector3f k = cross(s, e1);
    const float v = dot(d, k) / det;
    if (v < 0 || u + v > 1)
        return -1;
    const float along = dot(e2, k) / det;
    return along >= 0 && along <= 1 ? along : -1;
}

class HouseWalk : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        const std::string archivePath = folder_ / "house.arc";
        const testing::cProcessResult built = testing::runProcess(
            QELT_BUILD_PATH, {"/usr/share/assimp/models/IFC/AC14-FZK-Haus.ifc", "-o", archivePath},
            {}, "", std::chrono::seconds(300));
        ASSERT_EQ(built.exitCode, 0) << built.out << built.err;
        std::ifstream in(archivePath, std::ios::binary);
        archive_.assign(std::istreambuf_iterator<char>(in), {});
        std::string error;
        scene_ = testing::readArchiveScene(archive_, error);
        ASSERT_TRUE(scene_) << error;
        controller_ = dynamic_cast<cController*>(scene_->controller());
        ASSERT_NE(controller_, nullptr);
        reader_.enable({});
        controller_->setReader(&reader_);
        scene_->update(kFrameMs); // geometry and body into their indices
        triangles_ = worldTriangles(*scene_);
        ASSERT_FALSE(triangles_.empty());
        lo_ = hi_ = triangles_.front().a;
        for (const cTriangle& t : triangles_)
            for (const cVector3f& p : {t.a, t.b, t.c})
            {
                lo_ = {std::min(lo_.x, p.x), std::min(lo_.y, p.y), std::min(lo_.z, p.z)};
                hi_ = {std::max(hi_.x, p.x), std::max(hi_.y, p.y), std::max(hi_.z, p.z)};
            }
    }

    void TearDown() override
    {
        if (controller_)
            controller_->setReader(nullptr);
        if (scene_)
            scene_->dissolve();
    }

    cVector3f feet() const { return translationOf(controller_->body()->worldTransform()); }

    // The nearest triangle straight below point; infinity when none.
    float dropToFloor(cVector3f point) const
    {
        float nearest = INFINITY;
        const cVector3f far = point - cVector3f{0, 0, 1000};
        for (const cTriangle& t : triangles_)
            if (const float at = crossingAt(t, point, far); at >= 0)
                nearest = std::min(nearest, at * 1000);
        return nearest;
    }

    testing::cTempFolder folder_;
    std::vector<uint8_t> archive_;
    cRef<cScene> scene_;
    cController* controller_ = nullptr;
    cStillPointer pointer_;
    cControlReaderKeyMouse reader_{pointer_};
    std::vector<cTriangle> triangles_;
    cVector3f lo_, hi_; // the house's bounds
};

TEST_F(HouseWalk, StartsInsideOnAFloorAndNeverPassesAWallOrTheFloor)
{
    auto* camera = dynamic_cast<cSegmentCamera*>(scene_->findSegment("Nav-Camera"));
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(scene_->viewerCamera(), camera);
    const cVector3f eye = translationOf(camera->worldTransform());
    const cVector3f start = feet();
    std::printf("house from (%.2f %.2f %.2f) to (%.2f %.2f %.2f); eye at (%.2f %.2f %.2f)\n", lo_.x,
                lo_.y, lo_.z, hi_.x, hi_.y, hi_.z, eye.x, eye.y, eye.z);
    // Inside the footprint, at a person's eye height above a floor.
    EXPECT_GT(eye.x, lo_.x);
    EXPECT_LT(eye.x, hi_.x);
    EXPECT_GT(eye.y, lo_.y);
    EXPECT_LT(eye.y, hi_.y);
    EXPECT_NEAR(dropToFloor(eye), controller_->eyeHeight, 0.3f) << "the floor under the eyes";
    EXPECT_FLOAT_EQ(controller_->eyeHeight, 1.7f);
    const cVector3f view = transformVector({0, 1, 0}, camera->worldTransform());
    EXPECT_GT(view.y, 0.99f) << "looking into the house";

    // The body's sphere rides a radius above the feet, higher when it has climbed a step (there
    // is no gravity): only walls that reach those heights can be crossed.
    const float r = controller_->radius;
    std::vector<cTriangle> walls;
    for (const cTriangle& t : triangles_)
    {
        const float low = std::min({t.a.z, t.b.z, t.c.z}), high = std::max({t.a.z, t.b.z, t.c.z});
        if (low <= start.z + r + 3 && high >= start.z + r - 0.5f)
            walls.push_back(t);
    }

    const struct
    {
        const char* name;
        uint32_t key;      // held the whole walk
        cVector3f heading; // where it takes the visitor, who faces +y
    } cases[] = {
        {"forward, deeper into the house", platform::VK_UP, {0, 1, 0}},
        {"sideways to the right", platform::VK_END, {1, 0, 0}},
        {"backward, toward the front facade", platform::VK_DOWN, {0, -1, 0}},
        {"sideways to the left", platform::VK_DELETE, {-1, 0, 0}},
    };
    const float freeSpeed = controller_->normalSpeed * 0.001f * kFrameMs; // per frame
    const cMatrix4f startPlace = controller_->body()->transform();
    uint32_t now = 1000;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int action = cControlReaderKeyMouse::actionForKey(c.key);
        ASSERT_GE(action, 0);
        reader_.setActionState(action, true);
        // Every walk sets out from the start.
        controller_->body()->setTransform(startPlace);
        scene_->update(0);
        const cVector3f from = feet();
        ASSERT_NEAR(length(from - start), 0, 0.05f);
        cVector3f previous = from;
        float lastSecond = 0; // progress along the heading in the last 30 frames
        bool crossed = false;
        // 15 seconds: far longer than the house is wide.
        const int frames = 15000 / kFrameMs;
        for (int i = 0; i < frames && !crossed; ++i)
        {
            now += kFrameMs;
            reader_.update(now);
            scene_->moveController(kFrameMs);
            scene_->update(0);
            const cVector3f at = feet();
            ASSERT_TRUE(std::isfinite(at.x) && std::isfinite(at.y) && std::isfinite(at.z));
            if (i >= frames - 30)
                lastSecond += dot(at - previous, c.heading);

            const cVector3f p = previous + cVector3f{0, 0, r}, q = at + cVector3f{0, 0, r};
            if (length(q - p) > 0)
                for (const cTriangle& t : walls)
                    if (crossingAt(t, p, q) >= 0)
                    {
                        ADD_FAILURE()
                            << "frame " << i << ": the body passed a wall between (" << p.x << " "
                            << p.y << ") and (" << q.x << " " << q.y << "): the triangle (" << t.a.x
                            << " " << t.a.y << " " << t.a.z << ") (" << t.b.x << " " << t.b.y << " "
                            << t.b.z << ") (" << t.c.x << " " << t.c.y << " " << t.c.z
                            << "), its front "
                            << (dot(cross(t.c - t.a, t.b - t.a), q - p) < 0 ? "toward"
                                                                            : "away from")
                            << " the body";
                        crossed = true;
                        break;
                    }
            EXPECT_GE(at.z, start.z - 0.05f) << "frame " << i << ": sank into the floor";
            if (at.z < start.z - 0.05f)
                break;
            previous = at;
        }
        reader_.setActionState(action, false);
        reader_.update(now);
        const cVector3f to = feet();
        std::printf("%s: from (%.2f %.2f) to (%.2f %.2f), last second %.3f\n", c.name, from.x,
                    from.y, to.x, to.y, lastSecond);
        // It walked, then something held it: with the key down it gets no further (it may still
        // slide along what holds it), inside the house's footprint, over a floor and never below
        // the one it started on.
        EXPECT_GT(dot(to - from, c.heading), 5 * freeSpeed) << "it never walked";
        EXPECT_LT(lastSecond, 3 * freeSpeed) << "still getting on after 15 s";
        EXPECT_GT(to.x, lo_.x + r * 0.5f);
        EXPECT_LT(to.x, hi_.x - r * 0.5f);
        EXPECT_GT(to.y, lo_.y + r * 0.5f);
        EXPECT_LT(to.y, hi_.y - r * 0.5f);
        EXPECT_TRUE(std::isfinite(dropToFloor(to + cVector3f{0, 0, r}))) << "no floor under it";
    }
}

} // namespace
} // namespace qelt
