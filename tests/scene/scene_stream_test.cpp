// Scene streams: every scene component type written and read back byte for byte, damaged and
// truncated streams, stored references of the wrong class, and cycles built by a stream.
#include "scene_fixture.h"

#include "core/component_type.h"
#include "scene/index.h"
#include "scene/segment_2dsprite.h"
#include "scene/segment_collision.h"
#include "scene/segment_emitter.h"
#include "scene/segment_grid.h"
#include "scene/segment_light.h"
#include "scene/segment_pick.h"
#include "scene/segment_reverb.h"
#include "scene/segment_trigger.h"
#include "scene/timeline.h"

#include <algorithm>
#include <iterator>

namespace qelt::testing
{
namespace
{

// A dummy whose children list a test may fill as a damaged stream would.
struct cRawDummy : cSegmentDummy
{
    using cSegmentDummy::cSegmentDummy;
    std::vector<cRef<cSegment>>& rawChildren() { return children_; }
};

// A scene with one of every scene component type that a stream can create, in a consistent
// state (as a stream leaves it), so that reading and writing it again gives the same bytes.
cRef<cScene> buildSmallScene()
{
    cRef<cScene> scene(new cScene("Default-Scene"));
    static const char* const builtins[] = {"transparent", "shaded", "cartoon",
                                           "pencil",      "none",   "background"};
    static const uint32_t effects[] = {9, 0, 37, 38, 0, 5};
    for (int i = 0; i < eBuiltinCount; ++i)
        scene->setBuiltinMaterial(i, makeMaterial(builtins[i], effects[i]).get());
    scene->builtinMaterial(eBuiltinCartoon)->renderMaterial().textures["t3Shade"].textureName =
        "64shade.dds";
    scene->sketchMaterial().dwords["dFIX"] = 0xFF000000u;
    scene->sketchMaterial().vectors["vFOG2"] = {1, 2, 3, 4};
    scene->silhouetteMaterial().matrices["mX"] = {1, 2,  3,  4,  5,  6,  7,  8,
                                                  9, 10, 11, 12, 13, 14, 15, 16};

    cRef<cSegmentDummy> world(new cSegmentDummy("World"));
    scene->setWorldRoot(world.get());
    cRef<cTimeline> timeline(new cTimeline("worldTimeline"));
    timeline->setFreeRunning(true);
    timeline->out = 12000;
    timeline->attachTo(*world);
    world->addTimeline(timeline.get());
    scene->setWorldTimeline(timeline.get());

    const cRef<cMaterial> own = makeMaterial("No node name", 3);
    own->renderMaterial().textures["tBAS"].textureName = "wall.png";
    own->renderMaterial().paletteName = "warm";
    own->renderMaterial().alphaFromSource = 1;
    cRef<cSegmentMesh> meshSegment(new cSegmentMesh("Box"));
    meshSegment->setMesh(makeQuad("BoxMesh", own.get(), {0, 5, 0}).get());
    cMatrix4f moved = cMatrix4f::identity();
    setTranslation(moved, {-22.0018f, 3.1254f, 0});
    meshSegment->setTransform(moved);
    world->addChild(meshSegment.get());

    cRef<cSegmentLight> light(new cSegmentLight("Lamp"));
    light->point = true;
    light->colour = cColouri::fromBytes(1, 2, 3, 4);
    world->addChild(light.get());
    cRef<cSegmentGrid> grid(new cSegmentGrid("Grid"));
    grid->spacing = 2.5f;
    world->addChild(grid.get());
    cRef<cSegmentReverb> reverb(new cSegmentReverb("Hall"));
    reverb->parameters = {1, 2, 3, 4, 5, 0x3F800000u};
    world->addChild(reverb.get());
    cRef<cSegmentCollision> collision(new cSegmentCollision("Wall"));
    collision->setSegment(meshSegment.get());
    world->addChild(collision.get());
    cRef<cSegmentTrigger> trigger(new cSegmentTrigger("Door"));
    trigger->setSegment(meshSegment.get());
    world->addChild(trigger.get());
    cRef<cSegmentPick> pick(new cSegmentPick("Button"));
    pick->setSegment(meshSegment.get());
    meshSegment->addChild(pick.get());
    cRef<cSegmentEmitter> emitter(new cSegmentEmitter("Radio"));
    emitter->volume = 0.5f;
    emitter->loop = true;
    emitter->files = {"music.wav", "noise.wav"};
    world->addChild(emitter.get());
    cRef<cSegment2Dsprite> sprite(new cSegment2Dsprite("Tree"));
    sprite->tint = 0x80FF00FFu;
    world->addChild(sprite.get());
    cRef<cSegmentCamera> camera(new cSegmentCamera("Camera01"));
    camera->setFov(0.8f);
    camera->fogEnabled = true;
    camera->fogColour = cColouri::fromBytes(9, 8, 7, 6);
    world->addChild(camera.get());
    scene->setViewerCamera(camera.get());
    scene->setOverrideMaterial(scene->builtinMaterial(eBuiltinCartoon));
    scene->setStyle(eStyleFilled | eStyleWireframe);
    return scene;
}

cRef<cScene> readBack(const std::vector<uint8_t>& bytes, std::string& error)
{
    cFileBuffer file(bytes);
    cStreamLoad reader(file);
    reader.setShowMessageBox(false);
    cRef<cScene> scene = readScene(reader, error);
    if (scene)
        scene->makeCurrent(); // handed over, as the viewer does
    return scene;
}

TEST(SceneStream, EveryTypeReadsBackAndWritesTheSameBytes)
{
    const cRef<cScene> original = buildSmallScene();
    const std::vector<uint8_t> first = writeStream(original.get());

    std::string error;
    const cRef<cScene> copy = readBack(first, error);
    ASSERT_TRUE(copy) << error;
    EXPECT_EQ(currentScene(), copy.get());
    EXPECT_EQ(writeStream(copy.get()), first);

    // What was read is really there, not just the same bytes.
    ASSERT_NE(copy->worldRoot(), nullptr);
    EXPECT_EQ(copy->worldRoot()->name(), "World");
    EXPECT_EQ(copy->style(), eStyleFilled | eStyleWireframe);
    ASSERT_NE(copy->overrideMaterial(), nullptr);
    EXPECT_EQ(copy->overrideMaterial()->name(), "cartoon");
    EXPECT_EQ(copy->viewerCamera()->fov(), 0.8f);
    auto* box = dynamic_cast<cSegmentMesh*>(copy->findSegment("box"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getMesh()->vertices.size(), 4u);
    EXPECT_EQ(box->getMesh()->overrideMaterial(), copy->overrideMaterial());
    EXPECT_EQ(box->flags() & 0xFF, 0x94u) << "loading leaves localChanged, boundsChanged, reindex";
    auto* pick = dynamic_cast<cSegmentPick*>(copy->findSegment("Button"));
    ASSERT_NE(pick, nullptr);
    EXPECT_EQ(pick->parent(), box);
    EXPECT_EQ(pick->segment(), box);
    auto* radio = dynamic_cast<cSegmentEmitter*>(copy->findSegment("Radio"));
    ASSERT_NE(radio, nullptr);
    EXPECT_EQ(radio->files, (std::vector<std::string>{"music.wav", "noise.wav"}));
    EXPECT_EQ(copy->findMaterial("NO NODE NAME")->renderMaterial().textures.at("tBAS").textureName,
              "wall.png");
    EXPECT_EQ(copy->sketchMaterial().vectors.at("vFOG2")[2], 3.0f);
}

// Commands from other threads act on the current scene: a scene still being read must not be it.
// It becomes current when it is handed over; until then the objects read join it, and objects
// made elsewhere join the scene that is current.
TEST(SceneStream, AReadSceneBecomesCurrentOnlyWhenHandedOver)
{
    const cRef<cScene> original = buildSmallScene();
    const std::vector<uint8_t> bytes = writeStream(original.get());
    ASSERT_EQ(currentScene(), original.get());
    const std::size_t originalSegments = original->segments().size();

    cFileBuffer file(bytes);
    cStreamLoad reader(file);
    std::string error;
    const cRef<cScene> copy = readScene(reader, error);
    ASSERT_TRUE(copy) << error;
    EXPECT_EQ(currentScene(), original.get()) << "a scene read is not current before its hand-over";
    EXPECT_EQ(copy->segments().size(), originalSegments) << "what was read joined the copy";
    EXPECT_EQ(original->segments().size(), originalSegments) << "and not the current scene";
    {
        const cRef<cSegmentDummy> elsewhere(new cSegmentDummy("elsewhere"));
        EXPECT_EQ(original->segments().size(), originalSegments + 1);
        EXPECT_EQ(copy->segments().size(), originalSegments);
    }

    copy->makeCurrent();
    EXPECT_EQ(currentScene(), copy.get());
    const cRef<cSegmentDummy> later(new cSegmentDummy("later"));
    EXPECT_EQ(copy->segments().size(), originalSegments + 1);
    original->makeCurrent();
}

// A segment keeps the flag word it was read with only to write the same bytes back: the running
// scene sees "local changed" and "bounds changed" after the load, whatever was stored.
TEST(SceneStream, ALoadedSegmentRunsWithFreshFlagsAndWritesBackTheStoredOnes)
{
    const cRef<cSegmentDummy> part(new cSegmentDummy("Part"));
    std::vector<uint8_t> bytes = writeStream(part.get());
    // Definition number, type and name texts, the enabled byte, the empty listener list.
    const std::size_t flagsAt = 4 + part->getType().fullName().size() + 1 + 5 + 1 + 4;
    ASSERT_LT(flagsAt + 4, bytes.size());
    bytes[flagsAt] = 0xEF;
    cFileBuffer file(bytes);
    cStreamLoad reader(file);
    cRef<cComponent> read;
    ASSERT_TRUE(reader.readRoot(read)) << reader.error();
    auto* segment = dynamic_cast<cSegment*>(read.get());
    ASSERT_NE(segment, nullptr);
    EXPECT_EQ(segment->flags(), 0x14u);
    EXPECT_EQ(writeStream(segment), bytes);
}

// Index runs are read a piece at a time, each in one call: a run longer than a piece and than
// the reader's blocks, and a short one after it, read back whole; a run whose count no data backs
// is refused before anything is made for it.
TEST(SceneStream, IndexRunsOfAnyLengthReadBackAndHugeCountsAreRefused)
{
    const cRef<cTriMesh> mesh = makeQuad("Runs", makeMaterial("Runs", 3).get());
    std::vector<uint16_t> longRun(70001);
    for (std::size_t i = 0; i < longRun.size(); ++i)
        longRun[i] = static_cast<uint16_t>(i * 7);
    cTriMeshPart& part = mesh->faceGroups.front().parts.front();
    part.indexLists[0].push_back(longRun);
    part.indexLists[0].push_back({5, 6, 7});
    const std::vector<uint8_t> bytes = writeStream(mesh.get());
    {
        cFileBuffer file(bytes);
        cStreamLoad reader(file);
        cRef<cComponent> read;
        ASSERT_TRUE(reader.readRoot(read)) << reader.error();
        auto* copy = dynamic_cast<cTriMesh*>(read.get());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->faceGroups.front().parts.front().indexLists, part.indexLists);
        EXPECT_EQ(writeStream(copy), bytes);
    }

    // The long run's count, 70001, made 0x7F011171.
    const uint8_t count[4] = {0x71, 0x11, 0x01, 0x00};
    const auto at = std::search(bytes.begin(), bytes.end(), std::begin(count), std::end(count));
    ASSERT_NE(at, bytes.end());
    std::vector<uint8_t> damaged = bytes;
    damaged[static_cast<std::size_t>(at - bytes.begin()) + 3] = 0x7F;
    cFileBuffer file(damaged);
    cStreamLoad reader(file);
    reader.setShowMessageBox(false);
    cRef<cComponent> read;
    EXPECT_FALSE(reader.readRoot(read));
    EXPECT_NE(reader.error().find("count 2130776433 is larger than"), std::string::npos)
        << reader.error();
}

TEST(SceneStream, TruncatedAtEveryOffsetFailsCleanlyAndKeepsThePreviousScene)
{
    const cRef<cScene> original = buildSmallScene();
    const std::vector<uint8_t> bytes = writeStream(original.get());
    ASSERT_GT(bytes.size(), 500u);
    for (std::size_t size = 0; size < bytes.size(); ++size)
    {
        std::string error;
        const cRef<cScene> read =
            readBack(std::vector<uint8_t>(bytes.begin(), bytes.begin() + size), error);
        EXPECT_FALSE(read) << "at " << size;
        EXPECT_FALSE(error.empty()) << "at " << size;
        ASSERT_EQ(currentScene(), original.get()) << "at " << size;
    }
}

// A scene record written item by item, with a material where segments and a camera belong.
TEST(SceneStream, StoredReferencesOfTheWrongClassReadAsNull)
{
    cFileBuffer file;
    const cRef<cMaterial> material = makeMaterial("impostor", 0);
    {
        cStreamSave writer(file);
        uint32_t definition = 0x80000064u; // a number the writer does not give out
        std::string type = "Component.Scene", name = "S", empty;
        bool enabled = false;
        writer.io(definition).io(type).io(name).io(enabled);
        writer.writeCount(0);
        for (int i = 0; i < eBuiltinCount; ++i)
            writer.writeComponent(material.get()); // the first defines it, the others name it
        cRenderMaterial plain;
        for (int i = 0; i < 4; ++i)
            ioRenderMaterial(writer, plain);
        int32_t tick = 7, style = 1;
        float scale = 1;
        writer.io(tick);
        writer.writeComponent(material.get()); // world timeline
        writer.writeComponent(material.get()); // world root
        writer.io(style);
        writer.writeComponent(material.get()); // override material: the right class
        writer.io(scale);
        writer.writeComponent(material.get()); // viewer camera
        writer.writeComponent(material.get()); // start segment
        writer.writeComponent(nullptr);
        writer.io(empty).io(empty);
    }
    std::string error;
    const cRef<cScene> scene = readBack(file.bytes, error);
    ASSERT_TRUE(scene) << error;
    EXPECT_EQ(scene->worldTick(), 7);
    EXPECT_EQ(scene->worldRoot(), nullptr);
    EXPECT_EQ(scene->worldTimeline(), nullptr);
    EXPECT_EQ(scene->viewerCamera(), nullptr);
    EXPECT_EQ(scene->startSegment(), nullptr);
    ASSERT_NE(scene->overrideMaterial(), nullptr);
    EXPECT_EQ(scene->overrideMaterial()->name(), "impostor");
    scene->update(10);
    EXPECT_TRUE(scene->render(nullptr));
}

TEST(SceneStream, CyclesAndSecondParentsAreDroppedAfterReading)
{
    cRef<cScene> built(new cScene("S"));
    cRef<cRawDummy> world(new cRawDummy("World"));
    cRef<cRawDummy> a(new cRawDummy("A"));
    cRef<cRawDummy> b(new cRawDummy("B"));
    built->setWorldRoot(world.get());
    world->rawChildren() = {a, b};
    a->rawChildren() = {b, world, a, nullptr}; // b twice in the tree, a cycle, itself, null
    b->rawChildren() = {a};
    const std::vector<uint8_t> bytes = writeStream(built.get());
    built->dissolve();

    std::string error;
    const cRef<cScene> scene = readBack(bytes, error);
    ASSERT_TRUE(scene) << error;
    cSegment* root = scene->worldRoot();
    ASSERT_EQ(root->children().size(), 2u);
    cSegment* readA = root->children()[0].get();
    cSegment* readB = root->children()[1].get();
    EXPECT_EQ(readA->parent(), root);
    EXPECT_EQ(readB->parent(), root);
    EXPECT_TRUE(readA->children().empty());
    EXPECT_TRUE(readB->children().empty());
    scene->update(10);
    EXPECT_EQ(readA->findTimeline(), nullptr);
}

TEST(SceneStream, ATreeDeeperThanTheLimitIsCutThere)
{
    cRef<cScene> built(new cScene("S"));
    cRef<cRawDummy> world(new cRawDummy("World"));
    built->setWorldRoot(world.get());
    cRawDummy* last = world.get();
    for (int i = 0; i < kMaxSegmentDepth + 40; ++i)
    {
        cRef<cRawDummy> next(new cRawDummy("D"));
        last->rawChildren().push_back(next);
        last = next.get();
    }
    const std::vector<uint8_t> bytes = writeStream(built.get());
    built.reset();

    std::string error;
    const cRef<cScene> scene = readBack(bytes, error);
    ASSERT_TRUE(scene) << error;
    int depth = 0;
    for (const cSegment* s = scene->worldRoot(); !s->children().empty();
         s = s->children().front().get())
        ++depth;
    EXPECT_EQ(depth, kMaxSegmentDepth);
    scene->update(10);
}

TEST(SceneStream, AStreamThatHoldsNoSceneIsRefused)
{
    const cRef<cMaterial> material = makeMaterial("m", 0);
    std::string error;
    EXPECT_FALSE(readBack(writeStream(material.get()), error));
    EXPECT_EQ(error, "the stream does not hold a scene");
}

TEST(SceneStream, MaterialEffectOutsideTheTableReadsAsZero)
{
    const cRef<cMaterial> material = makeMaterial("m", 9);
    std::vector<uint8_t> bytes = writeStream(material.get());
    // Definition, type and name texts, the null effect reference and the colour, then the render
    // material: its empty name and the effect id.
    const std::size_t effectAt = 4 + sizeof("Component.Material") + sizeof("m") + 4 + 4 + 1;
    ASSERT_EQ(bytes[effectAt], 9);
    bytes[effectAt] = 40;
    cFileBuffer file(bytes);
    cStreamLoad reader(file);
    cRef<cComponent> read;
    ASSERT_TRUE(reader.readRoot(read));
    auto* copy = dynamic_cast<cMaterial*>(read.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->renderMaterial().effect, 0u);
}

TEST(SceneStream, EffectNamesAreFoundIgnoringCase)
{
    EXPECT_EQ(effectByName("solidcoloralpha"), 9);
    EXPECT_EQ(effectByName("Pencil"), 38);
    EXPECT_EQ(effectByName("NoSuchEffect"), 0);
}

} // namespace
} // namespace qelt::testing
