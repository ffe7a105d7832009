// A fixture for scenes drawn by the OpenGL plug-in: plinth_gl loaded by driver name on a headless
// target of the test's size, and a scene whose world holds the camera it is viewed through.
#pragma once

#include "render/plugin_folders.h"
#include "render/renderer.h"
#include "render/renderer_loader.h"
#include "scene/scene.h"
#include "scene/segment_camera.h"
#include "scene/segment_dummy.h"

#include <gtest/gtest.h>

namespace qelt::testing
{

class cSceneOnGlTest : public ::testing::Test
{
  protected:
    // Call from SetUp, then place the camera.
    void startScene(int width, int height)
    {
        addPluginFolder(QELT_BINARY_DIR);
        cRendererParams params;
        params.right = width;
        params.bottom = height;
        ASSERT_TRUE(setRenderer("gl", &params));
        renderer_ = currentRenderer();
        ASSERT_NE(renderer_, nullptr);
        scene_.reset(new cScene("S"));
        world_.reset(new cSegmentDummy("World"));
        scene_->setWorldRoot(world_.get());
        camera_.reset(new cSegmentCamera("Camera"));
        world_->addChild(camera_.get());
        scene_->setViewerCamera(camera_.get());
    }
    void TearDown() override
    {
        if (scene_)
            scene_->dissolve();
        scene_.reset();
        world_.reset();
        camera_.reset();
        setRenderer("none");
        removePluginFolder(QELT_BINARY_DIR);
    }

    cRenderer* renderer_ = nullptr;
    cRef<cScene> scene_;
    cRef<cSegmentDummy> world_;
    cRef<cSegmentCamera> camera_;
};

} // namespace qelt::testing
