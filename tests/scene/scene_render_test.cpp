// Drawing through the recording renderer plug-in: passes and their order, the frustum, the
// style and override rules per mesh part, cameras, and the mesh's buffers.
#include "camera_scene.h"

#include "scene/segment_light.h"

#include <cmath>
#include <numbers>

namespace qelt::testing
{
namespace
{

// A scene with its camera at the origin looking along +y, and meshes placed by the tests.
struct SceneRenderTest : RecordingSceneTest
{
    // Material with effect 0. The tests below find its parts in pass 2, while parts using glass
    // (effect 9) land in pass 8.
    cRef<cMaterial> opaque;
    cRef<cMaterial> glass;

    void SetUp() override
    {
        RecordingSceneTest::SetUp();
        ASSERT_TRUE(camera->isEnabled()) << "a camera made with a renderer enables itself";
        opaque = makeMaterial("wall", 0);
        glass = makeMaterial("glass", 9);
        // Both arrays are indexed by builtin slot and hold six entries, so eBuiltinCount must not
        // exceed six. The names matter because the tests look these materials up by name, for
        // example "none" and "pencil".
        const char* names[] = {"transparent", "shaded", "cartoon", "pencil", "none", "background"};
        const uint32_t effects[] = {9, 0, 37, 38, 0, 5};
        for (int i = 0; i < eBuiltinCount; ++i)
            scene->setBuiltinMaterial(i, makeMaterial(names[i], effects[i]).get());
    }
    void TearDown() override
    {
        clearCameraScene();
        opaque.reset();
        glass.reset();
        RecordingSceneTest::TearDown();
    }
    // Builds a quad mesh and places it at `at` by translation only. The pointer returned stays
    // usable only while the world holds the segment, because the local reference ends on return.
    cSegmentMesh* addMesh(const char* name, cMaterial* material, cVector3f at)
    {
        cRef<cSegmentMesh> segment(new cSegmentMesh(name));
        segment->setMesh(makeQuad(name, material).get());
        segment->setTransform(translationMatrix(at));
        world->addChild(segment.get());
        return segment.get();
    }
    // Clearing the log first keeps each frame's assertions to that frame's records, which matters
    // when one test renders several frames.
    void frame()
    {
        log().clear();
        scene->update(10);
        scene->render(nullptr);
    }
    // Keeps the log's order, so the tests can check draw order within a pass. The const_cast is
    // needed because log() is only callable on a non-const fixture.
    std::vector<cRecordedDraw> drawsIn(int pass) const
    {
        std::vector<cRecordedDraw> out;
        for (const cRecordedDraw& d : const_cast<SceneRenderTest*>(this)->log().draws)
            if (d.pass == pass)
                out.push_back(d);
        return out;
    }
    // Element 13 of the world matrix holds the y translation. A mesh added at {0, 10, 0} reads
    // back 10 here.
    static float yOf(const cRecordedDraw& d) { return d.world[13]; }
};

TEST_F(SceneRenderTest, OpaqueNearestFirstBlendedFarthestFirstAndNothingOutsideTheFrustum)
{
    // The meshes are added out of distance order, so any ordering seen in the log comes from the
    // renderer's sort.
    addMesh("mid", opaque.get(), {0, 20, 0});
    addMesh("near", opaque.get(), {0, 10, 0});
    addMesh("far", opaque.get(), {0, 30, 0});
    addMesh("behind", opaque.get(), {0, -20, 0});
    addMesh("glassNear", glass.get(), {0, 12, 0});
    addMesh("glassFar", glass.get(), {0, 25, 0});
    frame();
    EXPECT_EQ(log().beginScenes, 1);
    EXPECT_EQ(log().presents, 1);
    EXPECT_EQ(log().eyes, std::vector<int>{2});

    const std::vector<cRecordedDraw> opaqueDraws = drawsIn(2);
    ASSERT_EQ(opaqueDraws.size(), 3u);
    EXPECT_EQ(yOf(opaqueDraws[0]), 10);
    EXPECT_EQ(yOf(opaqueDraws[1]), 20);
    EXPECT_EQ(yOf(opaqueDraws[2]), 30);
    // Blended parts come back farthest first: 25 before 12, the reverse of the opaque order 10,
    // 20, 30.
    const std::vector<cRecordedDraw> blended = drawsIn(8);
    ASSERT_EQ(blended.size(), 2u);
    EXPECT_EQ(yOf(blended[0]), 25);
    EXPECT_EQ(yOf(blended[1]), 12);
    for (const cRecordedDraw& d : log().draws)
        EXPECT_NE(yOf(d), -20) << "the segment behind the camera is never drawn";
    EXPECT_EQ(opaqueDraws[0].primitives, 2) << "the two triangles of list 0";
}

TEST_F(SceneRenderTest, VisibilityMustExceedOneHalf)
{
    cSegmentMesh* half = addMesh("half", opaque.get(), {0, 10, 0});
    cSegmentMesh* more = addMesh("more", opaque.get(), {0, 20, 0});
    // Exactly 0.5 is culled and 0.51 is drawn, so the test passes only with a strict greater-than
    // comparison.
    half->setVisibility(0.5f);
    more->setVisibility(0.51f);
    frame();
    ASSERT_EQ(drawsIn(2).size(), 1u);
    EXPECT_EQ(yOf(drawsIn(2)[0]), 20);
}

// Which effects draw a glass part and a wall part under each override and style.
TEST_F(SceneRenderTest, OverrideMaterialsAndStylesPerPart)
{
    addMesh("wall", opaque.get(), {0, 10, 0});
    addMesh("glass", glass.get(), {0, 20, 0});
    // Each case lists the (pass, effect) pairs for the whole frame in log order.
    // transparentOpacity also requires every effect-9 draw to carry opacity 0x7F000000.
    struct Case
    {
        const char* name;
        const char* override; // null: none
        int32_t style;
        std::vector<std::pair<int, uint32_t>> draws; // pass and effect, in order
        bool transparentOpacity;
    };
    // Default traced: the wall draws in pass 2 with effect 0 and the glass in pass 8 with effect
    // 9. Under the "transparent" override both parts move to pass 8 with effect 9. Under "none"
    // with wireframe, each of the two parts gives an effect-33 draw followed by an effect-0 draw,
    // four in all.
    const Case cases[] = {
        {"default", nullptr, eStyleFilled, {{2, 0}, {8, 9}}, false},
        {"cartoon keeps glass see-through", "cartoon", eStyleFilled, {{2, 37}, {8, 9}}, true},
        {"transparent on all", "transparent", eStyleFilled, {{8, 9}, {8, 9}}, true},
        {"none with wireframe draws outlines only",
         "none",
         eStyleWireframe,
         {{2, 33}, {2, 0}, {2, 33}, {2, 0}},
         false},
        {"wireframe over filled uses the solid material",
         nullptr,
         eStyleFilled | eStyleWireframe,
         {{2, 0}, {2, 0}, {2, 0}, {2, 0}, {2, 0}, {8, 9}},
         false},
        {"silhouette draws again with the silhouette material",
         "shaded",
         eStyleFilled | eStyleSilhouette,
         {{2, 0}, {2, 34}, {8, 9}, {8, 34}},
         true},
    };
    for (const Case& c : cases)
    {
        // Override and style carry over from one case to the next, so each case sets both, and
        // null removes the previous override.
        scene->setOverrideMaterial(c.override ? scene->findMaterial(c.override) : nullptr);
        scene->setStyle(c.style);
        frame();
        std::vector<std::pair<int, uint32_t>> seen;
        for (const cRecordedDraw& d : log().draws)
            seen.emplace_back(d.pass, d.effect);
        EXPECT_EQ(seen, c.draws) << c.name;
        for (const cRecordedDraw& d : log().draws)
        {
            // Opacity is checked only when the case asks for it.
            if (d.effect == 9 && c.transparentOpacity)
                EXPECT_EQ(d.opacity, 0x7F000000u) << c.name;
        }
    }
}

TEST_F(SceneRenderTest, OverrideNoneClearsFilledOnlyWithThatExactName)
{
    // Only the exact name "none" removes the filled bit. After "None" the bit is present again,
    // and it stays present with no override set.
    scene->setOverrideMaterial(scene->findMaterial("none"));
    EXPECT_EQ(scene->style() & eStyleFilled, 0);
    const cRef<cMaterial> otherCase = makeMaterial("None", 0);
    scene->setOverrideMaterial(otherCase.get());
    EXPECT_EQ(scene->style() & eStyleFilled, eStyleFilled);
    scene->setOverrideMaterial(nullptr);
    EXPECT_EQ(scene->style() & eStyleFilled, eStyleFilled);
}

TEST_F(SceneRenderTest, SilhouetteWritesDepthAndSketchJittersEachPass)
{
    cSegmentMesh* wall = addMesh("wall", opaque.get(), {0, 10, 0});
    wall->getMesh()->sketchPassCount = 3;
    // Expected pass-2 order: the filled draw writing depth, then the silhouette (effect 34), then
    // one effect-35 draw per sketch pass.
    scene->setStyle(eStyleFilled | eStyleSilhouette | eStyleSketch);
    frame();
    const std::vector<cRecordedDraw> draws = drawsIn(2);
    ASSERT_EQ(draws.size(), 5u);
    EXPECT_EQ(draws[0].zWrite, 1u);
    EXPECT_EQ(draws[1].effect, 34u);
    for (int j = 1; j <= 3; ++j)
    {
        EXPECT_EQ(draws[1 + j].effect, 35u);
        // The jitter grows with the pass number. Pass j=2 expects vDAT {382, 346, 0.01}.
        EXPECT_EQ(draws[1 + j].vDAT[0], 191.0f * j);
        EXPECT_EQ(draws[1 + j].vDAT[1], 173.0f * j);
        EXPECT_EQ(draws[1 + j].vDAT[2], 0.01f);
    }
    // An oversized pass count is capped: filled and silhouette plus kMaxSketchPasses sketch draws.
    wall->getMesh()->sketchPassCount = 100000;
    frame();
    EXPECT_EQ(drawsIn(2).size(), 2u + cTriMesh::kMaxSketchPasses);
}

TEST_F(SceneRenderTest, PencilGetsTheMeshParameters)
{
    cSegmentMesh* wall = addMesh("wall", opaque.get(), {0, 10, 0});
    scene->setOverrideMaterial(scene->findMaterial("pencil"));
    frame();
    ASSERT_EQ(drawsIn(2).size(), 1u);
    // The pencil override takes vDAT[0] from the mesh's pencil1, with 0.25 and 1.0 fixed in slots
    // 1 and 3.
    EXPECT_EQ(drawsIn(2)[0].vDAT[0], wall->getMesh()->pencil1);
    EXPECT_EQ(drawsIn(2)[0].vDAT[1], 0.25f);
    EXPECT_EQ(drawsIn(2)[0].vDAT[3], 1.0f);
}

TEST_F(SceneRenderTest, TargetsWithoutStereoDrawBothEyesAtOnce)
{
    addMesh("wall", opaque.get(), {0, 10, 0});
    frame();
    // A target without stereo records a single eye entry, 2, so the scene is drawn once for both
    // eyes.
    EXPECT_EQ(log().eyes, std::vector<int>{2});
    EXPECT_EQ(log().background[2], 224);
}

// Every frame clears with the camera's background as it is when the frame begins: the first
// frame too, and a change shows in the very next frame.
TEST_F(SceneRenderTest, EachFrameClearsWithTheCamerasBackgroundOfThatFrame)
{
    addMesh("wall", opaque.get(), {0, 10, 0});
    const struct
    {
        const char* name;
        uint8_t red, green, blue;
    } frames[] = {{"first frame", 12, 34, 56}, {"after a change", 200, 100, 50}};
    for (const auto& f : frames)
    {
        SCOPED_TRACE(f.name);
        // Alpha is given as 0 and the expected clear word has no alpha byte. For example, bytes
        // 12, 34, 56 give 0x0C2238.
        camera->backgroundColour = cColouri::fromBytes(f.red, f.green, f.blue, 0);
        frame();
        EXPECT_EQ(log().clears,
                  std::vector<uint32_t>{uint32_t(f.red) << 16 | uint32_t(f.green) << 8 | f.blue});
    }
}

TEST_F(SceneRenderTest, BrokenMeshesDrawNothing)
{
    cSegmentMesh* wall = addMesh("wall", opaque.get(), {0, 10, 0});
    // The quad's indices must stay below its vertex count, so 9 fails validation.
    wall->getMesh()->faceGroups.front().parts[0].indexLists[0][0][1] = 9; // beyond the range
    EXPECT_FALSE(wall->getMesh()->validate());
    // Releasing the buffers keeps the frame from drawing with buffers built before the damage.
    wall->getMesh()->releaseBuffers();
    frame();
    EXPECT_TRUE(drawsIn(2).empty());
}

TEST_F(SceneRenderTest, IndexBufferBatchesFollowTheRunsOfEveryList)
{
    cRef<cTriMesh> mesh(new cTriMesh("m"));
    // 348 vertices in one range, 0..347, so index value 1 is in range for every list.
    mesh->vertices.resize(348);
    mesh->ranges.push_back({0, 347});
    cTriMeshPart& part = mesh->faceGroups.emplace_back().parts.emplace_back();
    // Index counts for lists 0 to 3. List 2 is empty to show that an empty run still gets a batch.
    const std::size_t sizes[] = {2076, 696, 0, 692};
    for (int k = 0; k < 4; ++k)
        part.indexLists[k].push_back(std::vector<uint16_t>(sizes[k], 1));
    mesh->vertexFormat = eVertexPosition;
    ASSERT_TRUE(mesh->validate());
    mesh->buildBuffers();
    const auto& batches = mesh->faceGroups.front().parts[0].batchLists;
    // All four lists share one index buffer, so each start is the running total of earlier lists:
    // 0, 2076, then 2076+696=2772 twice. Counts are primitives: 2076/3=692 triangles, 696/2=348
    // lines, 0, and 692/2=346 lines.
    const cPrimitiveBatch expected[] = {
        {cPrimitiveBatch::TriangleList, 0, 0, 692},
        {cPrimitiveBatch::LineList, 0, 2076, 348},
        {cPrimitiveBatch::LineList, 0, 2772, 0},
        {cPrimitiveBatch::LineList, 0, 2772, 346},
    };
    for (int k = 0; k < 4; ++k)
    {
        ASSERT_EQ(batches[k].size(), 1u) << k;
        EXPECT_EQ(batches[k][0].type, expected[k].type) << k;
        EXPECT_EQ(batches[k][0].start, expected[k].start) << k;
        EXPECT_EQ(batches[k][0].count, expected[k].count) << k;
        EXPECT_EQ(batches[k][0].range, 0) << k;
    }
    EXPECT_EQ(log().indexBuffers, 1);

    // A mesh whose parts hold no indices must not add a second index buffer.
    cRef<cTriMesh> empty(new cTriMesh("e"));
    empty->vertices.resize(3);
    empty->ranges.push_back({0, 2});
    empty->faceGroups.emplace_back().parts.emplace_back();
    empty->buildBuffers();
    EXPECT_EQ(log().indexBuffers, 1) << "no index buffer for no indices";
}

TEST_F(SceneRenderTest, MeshBoundsAndSegmentBounds)
{
    cRef<cTriMesh> none(new cTriMesh("none"));
    cBox3f box;
    none->bounds(box);
    EXPECT_EQ(box, cBox3f{});
    cRef<cSegmentMesh> segment(new cSegmentMesh("s"));
    segment->setMesh(makeQuad("q", opaque.get(), {1, 2, 3}).get());
    // A quad placed at {1,2,3} spans x 0..2 and z 2..4 at y 2.
    EXPECT_EQ(segment->localBounds(), (cBox3f{{0, 2, 2}, {2, 2, 4}}));
    // A material passed where a mesh belongs leaves the segment without a mesh, with empty bounds
    // and no render classes.
    segment->setMesh(opaque.get());
    EXPECT_EQ(segment->getMesh(), nullptr);
    EXPECT_TRUE(isEmpty(segment->localBounds()));
    EXPECT_EQ(segment->renderClasses(), 0);
    cRef<cTriMesh> kept = makeQuad("k", glass.get());
    cTriMesh* raw = kept.get();
    segment->setMesh(raw);
    // From here on the segment holds the only reference, so re-setting the same pointer must not
    // release it before taking it again.
    kept.reset();
    segment->setMesh(raw); // the same mesh again must survive
    ASSERT_EQ(segment->getMesh(), raw);
    EXPECT_EQ(raw->refCount(), 1);
    // 8 for a glass mesh, the same number as the blended pass seen above.
    EXPECT_EQ(segment->renderClasses(), 8);
}

TEST(SegmentCamera, ProjectionFollowsTheLensAndRefusesUnusableOnes)
{
    cRef<cSegmentCamera> camera(new cSegmentCamera("c"));
    camera->setAspect(2);
    // With aspect 2, the x scale is half the y scale.
    EXPECT_FLOAT_EQ(camera->projection()(0, 0) * 2, camera->projection()(1, 1));
    EXPECT_FLOAT_EQ(camera->projection()(1, 1), 1 / std::tan(1.0471976f / 2));
    EXPECT_EQ(camera->screenProjection(), cMatrix4f::identity());
    const cMatrix4f before = camera->projection();
    // Each of these field-of-view values leaves the projection unchanged from before the loop.
    for (float fov : {0.0f, std::numbers::pi_v<float>, NAN, -1.0f})
    {
        camera->setFov(fov);
        EXPECT_EQ(camera->projection(), before) << fov;
    }
    EXPECT_EQ(camera->fov(), -1.0f) << "the field keeps what was given";
    camera->setFov(1.0f);
    // Equal near and far planes must still leave the y scale following the field of view:
    // 1/tan(0.5) for fov 1.
    camera->setYon(camera->hither());
    EXPECT_FLOAT_EQ(camera->projection()(1, 1), 1 / std::tan(0.5f));
    // An aspect of 0 must not produce infinite or NaN entries anywhere in the matrix.
    camera->setAspect(0);
    for (float f : camera->projection().m)
        EXPECT_TRUE(std::isfinite(f));
}

} // namespace
} // namespace qelt::testing
