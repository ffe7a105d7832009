// The tie between an object of the scene model and the scene it registered with on construction.
#pragma once

namespace qelt
{

class cComponent;
class cScene;

// The scene's registries, by kind.
enum eSceneRegistry : int
{
    eRegistryMeshes = 0,
    eRegistryMaterials = 1,
    eRegistryCameras = 2,
    eRegistrySegments = 3,
    eRegistryEmitters = 4,
    eRegistryTimelines = 5,
    eRegistryUnused = 6,
    eRegistrySprites = 7,
    eRegistryCount = 8,
};

// A member of each registering object: joins the current scene's registry of its kind when made
// (nothing when there is no current scene) and leaves that same scene when destroyed, whichever
// scene is current by then. A scene that dies first cuts its links, so none dangles.
class cSceneLink
{
  public:
    // owner is the object that holds this link (not owned).
    cSceneLink(cComponent& owner, eSceneRegistry kind);
    ~cSceneLink();
    cSceneLink(const cSceneLink&) = delete;
    cSceneLink& operator=(const cSceneLink&) = delete;

    // The scene this object registered with; null when none or when it is gone.
    cScene* scene() const { return scene_; }
    cComponent& owner() const { return owner_; }
    eSceneRegistry kind() const { return kind_; }

  private:
    friend class cScene;

    cComponent& owner_;
    eSceneRegistry kind_;
    cScene* scene_ = nullptr; // not owned; cleared by the scene when it dies
};

} // namespace qelt
