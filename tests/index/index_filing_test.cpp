// Which segments each index files, by the roles the segments declare: the visibility indices give
// a drawn segment a filed entry and a camera a plain one; the audio index keeps emitters and
// reverb zones in lists of their own; everything else gets no entry there.
#include "../scene/camera_scene.h"

#include "index/index_audio_dummy.h"
#include "index/index_visibility_dpvs.h"
#include "index/index_visibility_dummy.h"
#include "index/index_visibility_octree.h"
#include "platform/system.h"
#include "scene/segment_collision.h"
#include "scene/segment_emitter.h"
#include "scene/segment_reverb.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <typeinfo>

namespace qelt::testing
{
namespace
{

enum class eSeen
{
    None,   // no entry
    Plain,  // an entry the index keeps no list of (a camera's)
    Filed,  // an entry filed to be drawn
};

enum class eHeard
{
    None,
    Emitter,
    Reverb,
};

template <class T> bool listed(const std::vector<T*>& list, const cIndexEntry* entry)
{
    return std::find(list.begin(), list.end(), entry) != list.end();
}

eSeen seenByList(cIndexVisibilityDummy& index, const cIndexEntry* entry)
{
    if (entry == nullptr)
        return eSeen::None;
    return listed(index.entries(), entry) ? eSeen::Filed : eSeen::Plain;
}

eSeen seenByOctree(const cIndexEntry* entry)
{
    if (entry == nullptr)
        return eSeen::None;
    if (dynamic_cast<const cIndexEntryVisibilityOctree*>(entry) != nullptr)
        return eSeen::Filed;
    return dynamic_cast<const cIndexEntryVisibilityOctreeCamera*>(entry) != nullptr ? eSeen::Plain
                                                                                      : eSeen::None;
}

eSeen seenByOcclusion(const cIndexEntry* entry)
{
    if (entry == nullptr)
        return eSeen::None;
    if (dynamic_cast<const cIndexEntryVisibilityDPVS*>(entry) != nullptr ||
        dynamic_cast<const cIndexEntryVisibilityDPVSNoSort*>(entry) != nullptr)
        return eSeen::Filed;
    return typeid(*entry) == typeid(cIndexEntry) ? eSeen::Plain : eSeen::None;
}

eHeard heardBy(cIndexAudioDummy& index, const cIndexEntry* entry)
{
    if (entry == nullptr)
        return eHeard::None;
    if (listed(index.emitters(), entry))
        return eHeard::Emitter;
    return listed(index.reverbs(), entry) ? eHeard::Reverb : eHeard::None;
}

struct cFilingCase
{
    const char* what;
    std::function<cRef<cSegment>()> make;
    eSeen seen;
    eHeard heard;
};

TEST(IndexFiling, EachIndexFilesTheSegmentsOfItsRoles)
{
    const bool debugWas = platform::debugOutputEnabled();
    platform::setDebugOutputEnabled(false); // the occlusion index reports meshless models
    const cRef<cMaterial> wall = makeMaterial("wall", 0);
    const cFilingCase cases[] = {
        {"a mesh that draws",
         [&]
         {
             cRef<cSegmentMesh> mesh(new cSegmentMesh("mesh"));
             mesh->setMesh(makeQuad("quad", wall.get()).get());
             return cRef<cSegment>(mesh.get());
         },
         eSeen::Filed, eHeard::None},
        {"a mesh segment without a mesh", [] { return cRef<cSegment>(new cSegmentMesh("empty")); },
         eSeen::None, eHeard::None},
        {"a camera", [] { return cRef<cSegment>(new cSegmentCamera("camera")); }, eSeen::Plain,
         eHeard::None},
        {"an emitter", [] { return cRef<cSegment>(new cSegmentEmitter("emitter")); },
         eSeen::None, eHeard::Emitter},
        {"a reverb zone", [] { return cRef<cSegment>(new cSegmentReverb("reverb")); },
         eSeen::None, eHeard::Reverb},
        {"a collision segment", [] { return cRef<cSegment>(new cSegmentCollision("stand")); },
         eSeen::None, eHeard::None},
        {"a group", [] { return cRef<cSegment>(new cSegmentDummy("group")); }, eSeen::None,
         eHeard::None},
    };
    for (const cFilingCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        cRef<cIndexVisibilityDummy> list =
            makeIndex<cIndexVisibilityDummy>("Component.Index.Visibility.Dummy");
        cRef<cIndexVisibilityOctree> octree =
            makeIndex<cIndexVisibilityOctree>("Component.Index.Visibility.Octree");
        cRef<cIndexVisibilityDPVS> occlusion =
            makeIndex<cIndexVisibilityDPVS>("Component.Index.Visibility.DPVS");
        cRef<cIndexAudioDummy> audio = makeIndex<cIndexAudioDummy>("Component.Index.Audio.Dummy");
        ASSERT_TRUE(list && octree && occlusion && audio);
        const cRef<cSegment> segment = c.make();
        const std::unique_ptr<cIndexEntry> inList(list->createEntry(*segment));
        const std::unique_ptr<cIndexEntry> inOctree(octree->createEntry(*segment));
        const std::unique_ptr<cIndexEntry> inOcclusion(occlusion->createEntry(*segment));
        const std::unique_ptr<cIndexEntry> inAudio(audio->createEntry(*segment));
        EXPECT_EQ(seenByList(*list, inList.get()), c.seen);
        EXPECT_EQ(seenByOctree(inOctree.get()), c.seen);
        EXPECT_EQ(seenByOcclusion(inOcclusion.get()), c.seen);
        EXPECT_EQ(heardBy(*audio, inAudio.get()), c.heard);
    }
    platform::setDebugOutputEnabled(debugWas);
}

// A visibility index draws from the view point the context carries, filled from the context's
// camera when only the camera is given, and draws nothing from an empty context.
TEST(IndexFiling, VisibilityIndicesDrawFromTheContextsViewPoint)
{
    CameraScene set;
    set.makeCameraScene(false);
    set.camera->setEnabled(true);
    cRef<cSegmentCamera> past(new cSegmentCamera("Past"));
    past->setEnabled(true);
    past->setTransform(translationMatrix({0, 20, 0}));
    set.world->addChild(past.get());
    const cRef<cMaterial> wall = makeMaterial("wall", 0);
    cRef<cSegmentMesh> ahead(new cSegmentMesh("ahead"));
    ahead->setMesh(makeQuad("quad", wall.get()).get());
    ahead->setTransform(translationMatrix({0, 10, 0}));
    set.world->addChild(ahead.get());
    set.scene->update(10);
    const cRef<cIndexVisibilityDummy> list =
        makeIndex<cIndexVisibilityDummy>("Component.Index.Visibility.Dummy");
    ASSERT_TRUE(list);
    const std::unique_ptr<cIndexEntry> entry(list->createEntry(*ahead));
    ASSERT_NE(entry, nullptr);
    const auto* filed = static_cast<const cIndexEntryVisibilityDummy*>(entry.get());

    cRenderContext empty;
    list->render(empty);
    EXPECT_FALSE(filed->visible) << "nothing to draw from";

    cRenderContext cameraOnly;
    cameraOnly.camera = set.camera.get();
    list->render(cameraOnly);
    EXPECT_TRUE(filed->visible) << "the quad lies ahead of the camera at the origin";
    EXPECT_FLOAT_EQ(filed->distance, 100.0f);

    // The camera "Past" stands beyond the quad, which lies behind it: its view point wins over
    // the camera pointer the context also carries.
    cRenderContext aimed;
    past->aim(aimed);
    EXPECT_EQ(aimed.camera, past.get());
    aimed.camera = set.camera.get();
    list->render(aimed);
    EXPECT_FALSE(filed->visible);
    EXPECT_FLOAT_EQ(filed->distance, 100.0f);
}

} // namespace
} // namespace qelt::testing
