// The scene: the world tree of segments, its timelines, materials and indices, the frame's update
// and render, and the one current scene of the process.
#pragma once

#include "core/component.h"
#include "core/ref_count.h"
#include "render/render_material.h"
#include "scene/scene_link.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qelt
{

class cComponentType;
class cIndexAudio;
class cIndexCollision;
class cIndexVisibility;
class cMaterial;
class cNavigator;
struct cRecordHistory;
class cRenderer;
class cSegment;
class cSegmentCamera;
class cSegmentEmitter;
class cStream;
class cTimeline;
class cTriMesh;

// Render style bits of the scene and of each mesh.
enum eRenderStyle : int32_t
{
    eStyleFilled = 1,
    eStyleWireframe = 2,
    eStyleSilhouette = 4,
    eStyleSketch = 8,
};

// The scene's built-in style materials, in stored order.
enum eBuiltinMaterial : int
{
    eBuiltinTransparent = 0,
    eBuiltinShaded = 1,
    eBuiltinCartoon = 2,
    eBuiltinPencil = 3,
    eBuiltinNone = 4,
    eBuiltinBackground = 5,
    eBuiltinCount = 6,
};

// Milliseconds on the monotonic clock; each reading also gives the time since the previous one.
class cStopwatch
{
  public:
    cStopwatch();
    // Takes a reading; returns the milliseconds since the previous one.
    uint32_t read();
    uint32_t nowMs() const { return now_; }

  private:
    std::chrono::steady_clock::time_point start_;
    uint32_t now_ = 0;
};

// The scene takes no locks: the view thread runs update, render and updateAudio, and whatever
// changes the scene from elsewhere holds the viewer lock (the loader, shell commands).
//
// A new scene becomes the current scene, unless it is made while a cSceneReading lives on its
// thread: then it is current only for the objects made on that thread, which join it, and
// becomes current for everyone when makeCurrent hands it over. When the current scene dies, the
// most recently made (or handed over) scene still alive becomes current (none when there is none),
// so replacing a scene never leaves the pointer dangling.
class cScene : public cComponent
{
  public:
    explicit cScene(std::string name = {});
    ~cScene() override;

    // "Component.Scene", field "worldTick".
    static cComponentType& staticType();
    const cComponentType& getType() const override;
    // The stored form; after loading the hierarchy is repaired and the stored override material
    // and style are applied.
    void serialise(cStream& stream) override;

    // ---- the frame -----------------------------------------------------------------------------
    using cComponent::update;
    // One frame of simulation; 0 takes the stopwatch's elapsed time, at most 200 ms.
    void update(int32_t deltaMs);
    // Draws one frame from camera, or from the current camera when null. Returns true.
    bool render(cSegmentCamera* camera);
    // Hands the camera (the current one when null) to the audio index.
    void updateAudio(cSegmentCamera* camera);
    // The camera render and updateAudio use when given none: the controller's, else the
    // viewer camera.
    cSegmentCamera* currentCamera() const;
    // One frame of the navigation controller over deltaMs (at most 200 ms, so a stalled frame
    // cannot carry the visitor through a wall), before update; the update that follows does not
    // run it again. Nothing without a controller.
    void moveController(int32_t deltaMs);
    // Moves the viewer: to the camera that is segment's first child (looking from it), to
    // segment's position and heading, or, for null, back to walking from where the current
    // camera is. Posts UI.Update.
    void teleport(cSegment* segment);

    // ---- styles and timelines ------------------------------------------------------------------
    void setOverrideMaterial(cMaterial* material);
    void setStyle(int32_t style);
    void resetTimelines();
    void restartWorld();
    void stopTimelines();
    void restart();
    void stepFrames(int32_t deltaMs);
    void reverseWorld();
    // Hangs the overlay segment under the world root, detaching the previous one.
    void setOverlay(cSegment* segment);

    // ---- recording and replay (scene_recording.cpp) --------------------------------------------
    // Sets recording (making the record clock on first use) and switches every emitter to
    // logging; an earlier history stays and is appended to.
    void beginRecording();
    // While recording: a snapshot at the record time of every segment driven by a timeline.
    void recordFrame();
    // Clears recording; emitters back to direct mode; the history stays for replay.
    void stopRecording();
    // Empties the history, clears recording, emitters back to direct mode.
    void discardRecording();
    // Applies the history up to record time t, consuming what it passes; the last snapshot stays.
    void replayUntil(int32_t t);
    // Milliseconds on the record clock (0 without one).
    int32_t recordTime() const;
    // Null until something was recorded.
    const cRecordHistory* recordHistory() const;

    // ---- lookups (first registry entry whose name matches ignoring case) ------------------------
    cSegment* findSegment(const std::string& name) const;
    cMaterial* findMaterial(const std::string& name) const;
    cTriMesh* findMesh(const std::string& name) const;
    // Every object of that name the scene knows: its controller, then each registry in turn.
    std::vector<cComponent*> findComponents(const std::string& name) const;
    // Copies of the registries.
    std::vector<cSegment*> segments() const;
    std::vector<cMaterial*> materials() const;
    std::vector<cSegmentCamera*> cameras() const;
    std::vector<cSegmentEmitter*> emitters() const;
    std::vector<cTimeline*> timelines() const;
    std::vector<cTriMesh*> meshes() const;
    std::vector<cComponent*> sprites() const;
    std::size_t registryCount(eSceneRegistry kind) const { return registries_[kind].size(); }

    // ---- making it current ---------------------------------------------------------------------
    // Makes the scene the current one for every thread; the hand-over of a scene read under a
    // cSceneReading.
    void makeCurrent();
    // Asks every object of the scene to drop the references it holds to others, breaking the
    // cycles a damaged stream can build; the objects stay, empty.
    void dissolve();

    // ---- state ---------------------------------------------------------------------------------
    int32_t worldTick() const { return worldTick_; }
    void setWorldTick(int32_t tick) { worldTick_ = tick; }
    int32_t style() const { return style_; }
    cSegment* worldRoot() const { return worldRoot_.get(); }
    void setWorldRoot(cSegment* root);
    cTimeline* worldTimeline() const { return worldTimeline_.get(); }
    void setWorldTimeline(cTimeline* timeline);
    cTimeline* recordTimeline() const { return recordTimeline_.get(); }
    cMaterial* overrideMaterial() const { return overrideMaterial_.get(); }
    cMaterial* builtinMaterial(int which) const;
    void setBuiltinMaterial(int which, cMaterial* material);
    cRenderMaterial& outlineMaterial() { return outlineMaterial_; }
    cRenderMaterial& silhouetteMaterial() { return silhouetteMaterial_; }
    cRenderMaterial& solidMaterial() { return solidMaterial_; }
    cRenderMaterial& sketchMaterial() { return sketchMaterial_; }
    cIndexVisibility* visibilityIndex() const { return visibilityIndex_.get(); }
    // Makes a visibility index of the named type ("Component.Index.Visibility.Octree", ...) the
    // scene's: the world's segments leave their indices and those that were in one join again at
    // once, the new one among them. False, index kept, when the type makes no visibility index.
    bool useVisibilityIndex(const char* typeName);
    cIndexCollision* collisionIndex() const { return collisionIndex_.get(); }
    cIndexCollision* pickIndex() const { return pickIndex_.get(); }
    cIndexCollision* triggerIndex() const { return triggerIndex_.get(); }
    cIndexAudio* audioIndex() const { return audioIndex_.get(); }
    cSegmentCamera* viewerCamera() const { return viewerCamera_.get(); }
    void setViewerCamera(cSegmentCamera* camera);
    cSegment* startSegment() const { return startSegment_.get(); }
    // The navigation controller; null when the scene has none.
    cNavigator* controller() const { return controller_.get(); }
    void setController(cNavigator* controller);
    float soundScale() const { return soundScale_; }
    void setSoundScale(float scale) { soundScale_ = scale; }
    int framesPerSecond() const { return framesPerSecond_; }
    const std::string& text() const { return text_; }
    const std::string& skinSelection() const { return skinSelection_; }
    void setSkinSelection(std::string text) { skinSelection_ = std::move(text); }
    bool capturing = false;
    bool recording = false;
    cSegment* overlay() const { return overlay_.get(); }

  private:
    friend class cSceneLink;

    void add(cSceneLink& link);
    void remove(cSceneLink& link);
    void postUiUpdate();
    // Makes the visibility index draw one eye (or both) from the camera.
    void renderEye(cSegmentCamera& camera, int eye);
    cRecordHistory& history();
    // The recording's hooks in setStyle and setOverrideMaterial.
    void noteStyle(int32_t style);
    void noteOverrideMaterial(cMaterial* material);

    std::array<std::vector<cSceneLink*>, eRegistryCount> registries_; // not owned
    cStopwatch stopwatch_;
    int framesPerSecond_ = 30;
    int32_t worldTick_ = 1;
    cRef<cTimeline> worldTimeline_;
    cRef<cTimeline> recordTimeline_;
    cRef<cSegment> worldRoot_;
    int32_t style_ = eStyleFilled;
    cRef<cMaterial> overrideMaterial_;
    cRenderMaterial outlineMaterial_;
    cRenderMaterial silhouetteMaterial_;
    cRenderMaterial solidMaterial_;
    cRenderMaterial sketchMaterial_;
    std::array<cRef<cMaterial>, eBuiltinCount> builtinMaterials_;
    cRef<cIndexVisibility> visibilityIndex_;
    cRef<cIndexCollision> collisionIndex_;
    cRef<cIndexCollision> pickIndex_;
    cRef<cIndexCollision> triggerIndex_;
    cRef<cIndexAudio> audioIndex_;
    cRef<cSegmentCamera> viewerCamera_;
    float soundScale_ = 1.0f;
    cRef<cSegment> startSegment_;
    cRef<cNavigator> controller_;
    cRef<cSegment> overlay_;
    struct cTimedStyle
    {
        int32_t time = 0;
        int32_t style = eStyleFilled;
    };
    struct cTimedMaterial
    {
        int32_t time = 0;
        std::string name = "default";
    };
    cTimedStyle initialStyle_;
    cTimedMaterial initialMaterial_;
    std::string text_;
    std::string skinSelection_;
    std::unique_ptr<cRecordHistory> history_; // owned; made by the first recording
};

// The current scene; null when none exists.
cScene* currentScene();

// Marks a stream being read on this thread for as long as it lives: a scene made meanwhile does
// not become current, so commands from other threads never meet a half-read scene; the objects
// made on this thread join it instead of the current scene. Whoever hands the scene over calls
// its makeCurrent.
class cSceneReading
{
  public:
    cSceneReading();
    ~cSceneReading();
    cSceneReading(const cSceneReading&) = delete;
    cSceneReading& operator=(const cSceneReading&) = delete;

  private:
    cScene* outerScene_; // the scene an enclosing read was filling, put back at the end
    bool outerReading_;
};

// The deepest a segment may hang below a root: deeper links are dropped when a stream is read
// and refused by addChild, so walks over the tree stay within the stack.
inline constexpr int kMaxSegmentDepth = 256;

} // namespace qelt
