// The scene: its registries and the current-scene pointer, the frame's update and render, the
// style and timeline switches, and the stored form.
#include "scene/scene.h"

#include "core/component_type.h"
#include "core/event_dispatcher.h"
#include "core/field.h"
#include "core/log_manager.h"
#include "core/stream.h"
#include "platform/text_compare.h"
#include "render/render_context.h"
#include "render/renderer_handle.h"
#include "render/renderer_loader.h"
#include "scene/index.h"
#include "scene/material.h"
#include "scene/navigator.h"
#include "scene/scene_events.h"
#include "scene/scene_recording.h"
#include "scene/segment.h"
#include "scene/segment_camera.h"
#include "scene/segment_emitter.h"
#include "scene/segment_mesh.h"
#include "scene/timeline.h"
#include "scene/tri_mesh.h"

#include <algorithm>
#include <atomic>
#include <climits>

namespace qelt
{
namespace
{

// The worldTick field of the stored form reads and writes through setWorldTick and worldTick.
const cFieldDescriptionMethod<cScene, int32_t> worldTickField("worldTick", &cScene::setWorldTick,
                                                              &cScene::worldTick);

// Calling staticType during static initialisation builds the Scene type object at program start,
// not at its first use.
[[maybe_unused]] const cComponentType& registered = cScene::staticType();

// The live scenes in the order they were made or handed over; the current one is current_. The
// current scene is used on one thread at a time (the view thread, or a command under the viewer
// lock); a scene being read belongs to its reading thread alone and is not listed until it is
// handed over. Never destroyed, since a scene held by another static may die at the very end of
// the program.
std::vector<cScene*>& liveScenes()
{
    static auto* scenes = new std::vector<cScene*>;
    return *scenes;
}
// Read by currentScene and joinedScene; written by makeCurrent and by the destructor of the
// current scene.
std::atomic<cScene*> current_{nullptr};

// The read in progress on this thread, and the scene it made (null until the stream's scene is
// made).
thread_local bool reading_ = false;
// Set by the cScene constructor while reading_ holds, and cleared again if that scene dies during
// the read.
thread_local cScene* readingScene_ = nullptr;

// The scene new objects of this thread join.
cScene* joinedScene()
{
    // During a read, new objects join the scene being read, or no scene at all while it is not yet
    // made, never the current scene.
    return reading_ ? readingScene_ : current_.load();
}

// An index of class T made through the component factory by type name; null (with a debug line)
// when the type cannot be made or is of another class.
template <class T> cRef<T> makeIndex(const char* typeName, const char* name)
{
    // The returned reference is empty when the factory fails or makes another class; a made object
    // of the wrong class is released when made goes out of scope.
    const cRef<cComponent> made = createComponent(typeName, name);
    T* index = dynamic_cast<T*>(made.get());
    if (made && index == nullptr)
        debugf("%s is not an index of the expected kind\n", typeName);
    return cRef<T>(index);
}

template <class T> std::vector<T*> ownersOf(const std::vector<cSceneLink*>& links)
{
    std::vector<T*> out;
    out.reserve(links.size());
    for (cSceneLink* link : links)
        out.push_back(static_cast<T*>(&link->owner()));
    return out;
}

} // namespace

cScene* currentScene()
{
    return current_;
}

// The outer values are saved and restored, so reads nest: each guard leaves the thread as it found
// it.
cSceneReading::cSceneReading() : outerScene_(readingScene_), outerReading_(reading_)
{
    reading_ = true;
    readingScene_ = nullptr;
}

cSceneReading::~cSceneReading()
{
    reading_ = outerReading_;
    readingScene_ = outerScene_;
}

// ---- the stopwatch ------------------------------------------------------------------------------

cStopwatch::cStopwatch() : start_(std::chrono::steady_clock::now()) {}

uint32_t cStopwatch::read()
{
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    const uint32_t now = static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    // Milliseconds since the previous read. The unsigned subtraction stays right across the wrap
    // of the 32-bit count (about 49.7 days): now_ 4294967290 and now 5 give a delta of 11.
    const uint32_t delta = now - now_;
    now_ = now;
    return delta;
}

// ---- links --------------------------------------------------------------------------------------

cSceneLink::cSceneLink(cComponent& owner, eSceneRegistry kind) : owner_(owner), kind_(kind)
{
    // With no scene current and no read running, scene_ stays null and the link belongs to no
    // registry.
    scene_ = joinedScene();
    if (scene_ != nullptr)
        scene_->add(*this);
}

cSceneLink::~cSceneLink()
{
    // The scene's destructor nulls scene_, so a link that outlives its scene does not touch it.
    if (scene_ != nullptr)
        scene_->remove(*this);
}

void cScene::add(cSceneLink& link)
{
    registries_[link.kind()].push_back(&link);
}

// Removal keeps the order of the others.
void cScene::remove(cSceneLink& link)
{
    std::vector<cSceneLink*>& list = registries_[link.kind()];
    // Only the first occurrence is erased; a link added twice would stay listed once.
    const auto found = std::find(list.begin(), list.end(), &link);
    if (found != list.end())
        list.erase(found);
}

// ---- construction -------------------------------------------------------------------------------

cScene::cScene(std::string name) : cComponent(std::move(name))
{
    outlineMaterial_.effect = 33;
    silhouetteMaterial_.effect = 34;
    solidMaterial_.effect = 0;
    sketchMaterial_.effect = 35;
    // A scene made by a read does not become current; it is listed and made current only through
    // makeCurrent when it is handed over.
    if (reading_)
        readingScene_ = this;
    else
        makeCurrent();
    // Every index starts as the dummy kind; useVisibilityIndex can later replace the visibility
    // index.
    visibilityIndex_ =
        makeIndex<cIndexVisibility>("Component.Index.Visibility.Dummy", "VisibilityIndex");
    collisionIndex_ =
        makeIndex<cIndexCollision>("Component.Index.Collision.Dummy", "CollisionIndex");
    pickIndex_ = makeIndex<cIndexCollision>("Component.Index.Collision.Dummy", "PickIndex");
    triggerIndex_ = makeIndex<cIndexCollision>("Component.Index.Collision.Dummy", "TriggerIndex");
    audioIndex_ = makeIndex<cIndexAudio>("Component.Index.Audio.Dummy", "AudioIndex");
}

cScene::~cScene()
{
    // dissolve runs first, so references between objects are dropped while the indices still
    // exist.
    dissolve();
    visibilityIndex_.reset();
    collisionIndex_.reset();
    pickIndex_.reset();
    triggerIndex_.reset();
    audioIndex_.reset();
    // Objects still alive forget this scene.
    for (std::vector<cSceneLink*>& list : registries_)
    {
        for (cSceneLink* link : list)
            link->scene_ = nullptr;
        list.clear();
    }
    // Keeps a read on this thread from handing new objects to a destroyed scene.
    if (readingScene_ == this)
        readingScene_ = nullptr;
    std::vector<cScene*>& scenes = liveScenes();
    scenes.erase(std::remove(scenes.begin(), scenes.end(), this), scenes.end());
    // The current scene passes to the last listed live scene, or to none.
    if (current_ == this)
        current_ = scenes.empty() ? nullptr : scenes.back();
}

cComponentType& cScene::staticType()
{
    static cComponentType type("Scene", &cComponent::staticType(), &createComponentOf<cScene>,
                               {&worldTickField});
    return type;
}

const cComponentType& cScene::getType() const
{
    return staticType();
}

void cScene::makeCurrent()
{
    // A scene is listed once; making it current again does not move its place in the list.
    std::vector<cScene*>& scenes = liveScenes();
    if (std::find(scenes.begin(), scenes.end(), this) == scenes.end())
        scenes.push_back(this);
    current_ = this;
}

void cScene::dissolve()
{
    // The owners are copied and held first: dropping references can release objects, and their
    // link destructors erase from registries_, which would disturb iterating the lists directly.
    // Holding them keeps every object alive until the end.
    std::vector<cRef<cComponent>> held;
    for (const std::vector<cSceneLink*>& list : registries_)
        for (cSceneLink* link : list)
            held.emplace_back(&link->owner());
    for (const cRef<cComponent>& object : held)
    {
        if (auto* segment = dynamic_cast<cSegment*>(object.get()))
            segment->dropReferences();
        else if (auto* timeline = dynamic_cast<cTimeline*>(object.get()))
            timeline->dropReferences();
        else if (auto* mesh = dynamic_cast<cTriMesh*>(object.get()))
            mesh->dropReferences();
        object->setListeners({});
    }
    setListeners({});
    worldRoot_.reset();
    overlay_.reset();
    viewerCamera_.reset();
    startSegment_.reset();
    controller_.reset();
    worldTimeline_.reset();
    recordTimeline_.reset();
    overrideMaterial_.reset();
    for (cRef<cMaterial>& material : builtinMaterials_)
        material.reset();
    // Releasing the holds last destroys the objects with no other owner; their links then remove
    // themselves from the registries.
    held.clear();
}

// ---- the frame ----------------------------------------------------------------------------------

void cScene::update(int32_t deltaMs)
{
    // Keeps the scene alive if a handler or update drops the last other reference to it.
    const cRef<cScene> hold(this);
    const uint32_t elapsed = stopwatch_.read();
    cUpdateContext context;
    context.tick = worldTick_;
    // The tick wraps from INT32_MAX to 1, so it never becomes zero or negative.
    worldTick_ = worldTick_ == INT32_MAX ? 1 : worldTick_ + 1;
    // A zero deltaMs takes the stopwatch time since the previous update, capped at 200 ms: a
    // 3-second stall counts as 200.
    context.deltaMs = deltaMs != 0 ? deltaMs : static_cast<int32_t>(std::min(elapsed, 200u));

    eventDispatcher().sendScene(sceneUpdateBeginEvent(), 0, 0);
    cComponent::update(context, this);
    if (const cRef<cSegment> root = worldRoot_)
    {
        // The root is marked reached and stamped with this tick before it updates its subtree.
        root->setFlags(eSegmentReached);
        root->setUpdateStamp(context.tick);
        root->update(context, this);
    }
    // The record timeline updates only while recording, and is enabled again each frame.
    if (recording)
        if (const cRef<cTimeline> timeline = recordTimeline_)
        {
            timeline->setEnabled(true);
            timeline->setUpdateStamp(context.tick);
            timeline->update(context, this);
        }
    eventDispatcher().sendScene(sceneUpdateEndEvent(), 0, 0);
}

cSegmentCamera* cScene::currentCamera() const
{
    // The controller's camera wins; the viewer camera answers when there is no controller or it
    // has no camera.
    if (controller_)
        if (cSegmentCamera* camera = controller_->currentCamera())
            return camera;
    return viewerCamera_.get();
}

void cScene::moveController(int32_t deltaMs)
{
    const cRef<cNavigator> controller = controller_;
    if (!controller)
        return;
    const cRef<cScene> hold(this);
    cUpdateContext context;
    // The tick of the update that follows: the controller listens to its body, and the stamp
    // keeps that update from moving it a second time.
    context.tick = worldTick_;
    // Negative times become 0 and long frames count as 200 ms.
    context.deltaMs = std::clamp(deltaMs, 0, 200);
    controller->setUpdateStamp(context.tick);
    controller->update(context, this);
}

void cScene::teleport(cSegment* segment)
{
    const cRef<cScene> hold(this);
    const cRef<cSegment> target(segment);
    const cRef<cNavigator> controller = controller_;
    const cRef<cSegmentCamera> viewer = viewerCamera_;
    if (controller && viewer)
    {
        // A segment whose first child is a camera gives a fixed view: the viewer takes that
        // camera's settings and the controller looks from it without walking.
        cSegmentCamera* fixed = nullptr;
        if (target && !target->children().empty())
            fixed = dynamic_cast<cSegmentCamera*>(target->children().front().get());
        if (fixed != nullptr)
        {
            const cRef<cSegmentCamera> holdFixed(fixed);
            viewer->copySettings(*fixed);
            controller->lookFromCamera(fixed);
        }
        else if (target)
        {
            // The world transform is refreshed first, so placeAt reads the target's current
            // placement.
            target->refreshWorldTransform();
            controller->placeAt(viewer.get(), target.get(), 0);
        }
        else if (cSegmentCamera* from = controller->currentCamera())
        {
            const cRef<cSegmentCamera> at(from);
            // With no target, the walk restarts at the current camera: the body is lowered by the
            // camera height, so the camera, sitting that height above the body, stays where it
            // was.
            controller->placeAt(viewer.get(), at.get(), -controller->cameraHeight());
        }
    }
    // Posted even when nothing moved because the controller or viewer camera is missing.
    postUiUpdate();
}

bool cScene::useVisibilityIndex(const char* typeName)
{
    cRef<cIndexVisibility> next = makeIndex<cIndexVisibility>(typeName, "VisibilityIndex");
    // When the index cannot be made, false is returned and the old index stays.
    if (!next)
        return false;
    // The segments that were registered join again at once, the drawn ones in the new index: a
    // switch made inside an update (a start-up command) must not leave that frame with nothing to
    // draw and no camera to draw from.
    std::vector<cRef<cSegment>> registered;
    // A depth-first walk from the world root; the references keep the collected segments alive
    // while they move between indices.
    std::vector<cSegment*> open;
    if (worldRoot_)
        open.push_back(worldRoot_.get());
    while (!open.empty())
    {
        cSegment* segment = open.back();
        open.pop_back();
        if (segment->indexEntry() != nullptr)
            registered.emplace_back(segment);
        for (const cRef<cSegment>& child : segment->children())
            if (child)
                open.push_back(child.get());
    }
    // The subtree leaves the old index before the swap, and the old index is released when
    // visibilityIndex_ is replaced.
    if (worldRoot_)
        worldRoot_->unregisterSubtree();
    visibilityIndex_ = next;
    for (const cRef<cSegment>& segment : registered)
        segment->registerInIndex();
    return true;
}

bool cScene::render(cSegmentCamera* camera)
{
    const cRef<cScene> hold(this);
    eventDispatcher().sendScene(sceneRenderBeginEvent(), 0, 0);
    if (camera == nullptr)
        camera = currentCamera();
    cRenderer* renderer = currentRenderer();
    const cRef<cIndexVisibility> index = visibilityIndex_;
    // Without an index, a camera registered in it, a renderer and a render target, only the begin
    // and end events are sent; true is returned either way.
    if (index && camera != nullptr && camera->indexEntry() != nullptr && renderer != nullptr &&
        camera->target() != nullptr)
    {
        const cRef<cSegmentCamera> holdCamera(camera);
        cRenderContext context;
        camera->aim(context);
        context.tick = worldTick_;
        // The clear at the frame's start takes this camera's colour, the first frame's too.
        camera->applyClearSettings();
        renderer->beginScene(camera->target());
        // In stereo, eye 0 renders here and eye 1 through the shared call below, so the index
        // renders twice; an active off-screen target forces the single view of eye 2.
        if (camera->target()->params().stereo && !renderer->offScreenActive)
        {
            camera->selectEye(0);
            index->render(context);
            camera->selectEye(1);
        }
        else
            camera->selectEye(2);
        index->render(context);
        // Sent after the scene is drawn and before the frame is presented.
        eventDispatcher().sendScene(sceneRenderOverlayEvent(), 0, 0);
        renderer->present();
    }
    eventDispatcher().sendScene(sceneRenderEndEvent(), 0, 0);
    return true;
}

void cScene::updateAudio(cSegmentCamera* camera)
{
    if (camera == nullptr)
        camera = currentCamera();
    if (audioIndex_ && camera != nullptr)
        audioIndex_->updateListener(*camera);
}

// ---- styles and timelines -----------------------------------------------------------------------

void cScene::setOverrideMaterial(cMaterial* material)
{
    const cRef<cMaterial> hold(material);
    overrideMaterial_ = material;
    // A material named "none" clears the filled bit; any other material, or null, sets it.
    if (material != nullptr && material->name() == "none")
        style_ &= ~eStyleFilled;
    else
        style_ |= eStyleFilled;
    // Only meshes reached through mesh segments get the override here, each then handed back to
    // its segment through setMesh.
    for (cSegment* segment : segments())
        if (auto* meshSegment = dynamic_cast<cSegmentMesh*>(segment))
            if (cTriMesh* mesh = meshSegment->getMesh())
            {
                mesh->setOverride(material, style_);
                meshSegment->setMesh(mesh);
            }
    noteOverrideMaterial(material);
    postUiUpdate();
}

void cScene::setStyle(int32_t style)
{
    // The whole style is replaced, including the filled bit that setOverrideMaterial set; each
    // mesh keeps its own override material.
    style_ = style;
    for (cTriMesh* mesh : meshes())
        mesh->setOverride(mesh->overrideMaterial(), style);
    noteStyle(style);
    postUiUpdate();
}

void cScene::resetTimelines()
{
    for (cTimeline* timeline : timelines())
        timeline->reset();
    if (recordTimeline_)
        recordTimeline_->reset();
    for (cSegmentEmitter* emitter : emitters())
        emitter->stop();
}

void cScene::restartWorld()
{
    for (cTimeline* timeline : timelines())
        if (!timeline->isEnabled())
            timeline->setEnabled(timeline->freeRunning());
    if (worldTimeline_)
        worldTimeline_->setEnabled(true);
    postUiUpdate();
}

void cScene::stopTimelines()
{
    for (cTimeline* timeline : timelines())
        timeline->setEnabled(false);
    postUiUpdate();
}

void cScene::restart()
{
    // Keeps the world's running state: when the world timeline was stopped, or there is none,
    // every timeline stays stopped after the reset.
    const bool wasEnabled = worldTimeline_ && worldTimeline_->isEnabled();
    resetTimelines();
    if (!wasEnabled)
        stopTimelines();
}

void cScene::stepFrames(int32_t deltaMs)
{
    // One whole-scene update per timeline, each with that timeline forced on and the others as
    // they were; with no timelines nothing updates. The references keep the timelines alive across
    // the updates.
    std::vector<cRef<cTimeline>> held;
    for (cTimeline* timeline : timelines())
        held.emplace_back(timeline);
    for (const cRef<cTimeline>& timeline : held)
    {
        const bool enabled = timeline->isEnabled();
        timeline->setEnabled(true);
        update(deltaMs);
        timeline->setEnabled(enabled);
    }
}

void cScene::reverseWorld()
{
    if (worldTimeline_)
        worldTimeline_->speed =
            worldTimeline_->speed == INT32_MIN ? INT32_MAX : -worldTimeline_->speed;
}

void cScene::setOverlay(cSegment* segment)
{
    // The hold matters when segment is the current overlay: removing it from its parent could
    // otherwise release it before it is stored again.
    const cRef<cSegment> hold(segment);
    if (overlay_ && overlay_->parent() != nullptr)
        overlay_->parent()->removeChild(overlay_.get());
    overlay_ = segment;
    // Without a world root the new overlay is only held, not attached.
    if (worldRoot_ && segment != nullptr)
        worldRoot_->addChild(segment);
}

// ---- lookups ------------------------------------------------------------------------------------

cSegment* cScene::findSegment(const std::string& name) const
{
    // The first case-insensitive match in registration order.
    for (cSceneLink* link : registries_[eRegistrySegments])
        if (platform::equalIgnoringCase(link->owner().name(), name))
            return static_cast<cSegment*>(&link->owner());
    return nullptr;
}

std::vector<cComponent*> cScene::findComponents(const std::string& name) const
{
    std::vector<cComponent*> found;
    // The controller comes first in the result, then the matches of each registry in registry
    // order.
    if (controller_ && platform::equalIgnoringCase(controller_->name(), name))
        found.push_back(controller_.get());
    for (const std::vector<cSceneLink*>& registry : registries_)
        for (cSceneLink* link : registry)
            if (platform::equalIgnoringCase(link->owner().name(), name))
                found.push_back(&link->owner());
    return found;
}

cMaterial* cScene::findMaterial(const std::string& name) const
{
    for (cSceneLink* link : registries_[eRegistryMaterials])
        if (platform::equalIgnoringCase(link->owner().name(), name))
            return static_cast<cMaterial*>(&link->owner());
    return nullptr;
}

cTriMesh* cScene::findMesh(const std::string& name) const
{
    for (cSceneLink* link : registries_[eRegistryMeshes])
        if (platform::equalIgnoringCase(link->owner().name(), name))
            return static_cast<cTriMesh*>(&link->owner());
    return nullptr;
}

std::vector<cSegment*> cScene::segments() const
{
    return ownersOf<cSegment>(registries_[eRegistrySegments]);
}

std::vector<cMaterial*> cScene::materials() const
{
    return ownersOf<cMaterial>(registries_[eRegistryMaterials]);
}

std::vector<cSegmentCamera*> cScene::cameras() const
{
    return ownersOf<cSegmentCamera>(registries_[eRegistryCameras]);
}

std::vector<cSegmentEmitter*> cScene::emitters() const
{
    return ownersOf<cSegmentEmitter>(registries_[eRegistryEmitters]);
}

std::vector<cTimeline*> cScene::timelines() const
{
    return ownersOf<cTimeline>(registries_[eRegistryTimelines]);
}

std::vector<cTriMesh*> cScene::meshes() const
{
    return ownersOf<cTriMesh>(registries_[eRegistryMeshes]);
}

std::vector<cComponent*> cScene::sprites() const
{
    return ownersOf<cComponent>(registries_[eRegistrySprites]);
}

// ---- state --------------------------------------------------------------------------------------

void cScene::setWorldRoot(cSegment* root)
{
    worldRoot_ = root;
}

void cScene::setWorldTimeline(cTimeline* timeline)
{
    worldTimeline_ = timeline;
}

cMaterial* cScene::builtinMaterial(int which) const
{
    // An index out of range reads as null, and setBuiltinMaterial ignores it.
    return which >= 0 && which < eBuiltinCount ? builtinMaterials_[which].get() : nullptr;
}

void cScene::setBuiltinMaterial(int which, cMaterial* material)
{
    if (which >= 0 && which < eBuiltinCount)
        builtinMaterials_[which] = material;
}

void cScene::setViewerCamera(cSegmentCamera* camera)
{
    viewerCamera_ = camera;
}

void cScene::setController(cNavigator* controller)
{
    controller_ = controller;
}

void cScene::postUiUpdate()
{
    qelt::postUiUpdate();
}

// ---- stored form --------------------------------------------------------------------------------

void cScene::serialise(cStream& stream)
{
    // One function writes and reads, so the order of these steps is the stored layout itself; any
    // change alters both directions.
    cComponent::serialise(stream);
    for (cRef<cMaterial>& material : builtinMaterials_)
        ioTyped(stream, material, "built-in material");
    ioRenderMaterial(stream, outlineMaterial_);
    ioRenderMaterial(stream, silhouetteMaterial_);
    ioRenderMaterial(stream, solidMaterial_);
    ioRenderMaterial(stream, sketchMaterial_);
    stream.io(worldTick_);
    ioTyped(stream, worldTimeline_, "world timeline");
    ioTyped(stream, worldRoot_, "world root");
    stream.io(style_);
    ioTyped(stream, overrideMaterial_, "override material");
    stream.io(soundScale_);
    ioTyped(stream, viewerCamera_, "viewer camera");
    ioTyped(stream, startSegment_, "start segment");
    ioTyped(stream, controller_, "controller");
    stream.io(text_);
    stream.io(skinSelection_);
    // The repairs below run only after a successful load.
    if (!stream.isLoading() || stream.failed())
        return;

    // The world root first, then every segment of this scene: links that would close a cycle,
    // give a segment a second parent or hang too deep are dropped.
    std::vector<cSegment*> roots{worldRoot_.get()};
    for (cSegment* segment : segments())
        roots.push_back(segment);
    cSegment::repairHierarchy(roots);
    // The style is saved before setOverrideMaterial, which rewrites the filled bit, and then
    // restored whole.
    const int32_t style = style_;
    setOverrideMaterial(overrideMaterial_.get());
    setStyle(style);
}

} // namespace qelt
