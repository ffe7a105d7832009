// The scene most drawing and index tests start from: a camera at the origin in an empty world,
// with the indices made by type name and the recording renderer to draw through.
#pragma once

#include "scene_fixture.h"

#include "core/component_type.h"

namespace qelt::testing
{

// An index of class T made by its type name, or null when the name makes none of that class.
template <class T> cRef<T> makeIndex(const char* typeName)
{
    cRef<cComponent> made(createComponent(typeName, "index"));
    return cRef<T>(dynamic_cast<T*>(made.get()));
}

// A scene "S" whose world root, the dummy "World", holds the camera "Camera" at the origin looking
// along +y, the scene's viewer camera unless asked otherwise. Made by makeCameraScene, after the
// renderer a test draws through is in place (a new camera takes its target), and let go by
// clearCameraScene before that renderer goes.
struct CameraScene
{
    cRef<cScene> scene;
    cRef<cSegmentDummy> world;
    cRef<cSegmentCamera> camera;

    void makeCameraScene(bool viewerCamera = true)
    {
        scene.reset(new cScene("S"));
        world.reset(new cSegmentDummy("World"));
        scene->setWorldRoot(world.get());
        camera.reset(new cSegmentCamera("Camera"));
        world->addChild(camera.get());
        if (viewerCamera)
            scene->setViewerCamera(camera.get());
    }
    void clearCameraScene()
    {
        camera.reset();
        world.reset();
        scene.reset();
    }
};

// The camera scene drawn through the recording renderer.
class RecordingSceneTest : public RecordingRendererTest, protected CameraScene
{
  protected:
    void SetUp() override
    {
        RecordingRendererTest::SetUp();
        makeCameraScene();
    }
    void TearDown() override
    {
        clearCameraScene();
        RecordingRendererTest::TearDown();
    }
};

} // namespace qelt::testing
