// Shared pieces of the OpenGL renderer tests: a renderer made directly on a headless target,
// quads in buffers and frames (the log callback, the picture checks and the comparison with
// reviewed reference pictures are in tests/support/renderer_pictures.h).
#pragma once

#include "plugins/gl/renderer_gl.h"
#include "render/render_material.h"
#include "render/renderer_callback.h"
#include "render/renderer_handle.h"
#include "tests/support/renderer_pictures.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qelt::testing
{

struct cRendererDeleter
{
    void operator()(cRenderer* renderer) const { renderer->destroy(); }
};
using cRendererOwner = std::unique_ptr<gl::cRendererGL, cRendererDeleter>;

// A renderer on a headless target of the size (no window), made as CreateRenderer makes it.
inline cRendererOwner makeRenderer(cRendererCallback& callback, int width, int height,
                                   cRendererTargetHandle** target = nullptr)
{
    auto* renderer = new gl::cRendererGL(&callback);
    cRendererParams params;
    params.right = width;
    params.bottom = height;
    cRendererTargetHandle* first = nullptr;
    if (!renderer->create(params, &first))
    {
        delete renderer;
        return nullptr;
    }
    if (target)
        *target = first;
    return cRendererOwner(renderer);
}

// A quad in normalised device coordinates (x0, y0)-(x1, y1) at depth z, one colour (ARGB),
// texture coordinates 0..1 with v = 0 at the top, drawn as a fan. Clockwise on the screen, as
// scenes store their faces, unless counter-clockwise is asked, which the renderer culls.
class cQuad
{
  public:
    cQuad(cRenderer& renderer, float x0, float y0, float x1, float y1, uint32_t argb,
          bool counterClockwise = false, float z = 0.5f)
    {
        const uint32_t format = eVertexPosition | eVertexColour | eVertexTex0;
        buffer_ = renderer.createVertexBuffer(format, 0, {{0, 3}}, false);
        float corners[4][5] = {{x0, y0, 0, 1}, {x0, y1, 0, 0}, {x1, y1, 1, 0}, {x1, y0, 1, 1}};
        if (counterClockwise)
            std::swap(corners[1], corners[3]);
        auto* positions = static_cast<float*>(buffer_->lock(eVertexPosition, 0, 0, 3, 0));
        auto* colours = static_cast<uint32_t*>(buffer_->lock(eVertexColour, 0, 0, 3, 0));
        auto* coordinates = static_cast<float*>(buffer_->lock(eVertexTex0, 0, 0, 3, 0));
        for (int i = 0; i < 4; ++i)
        {
            positions[i * 3 + 0] = corners[i][0];
            positions[i * 3 + 1] = corners[i][1];
            positions[i * 3 + 2] = z;
            colours[i] = argb;
            coordinates[i * 2 + 0] = corners[i][2];
            coordinates[i * 2 + 1] = corners[i][3];
        }
        buffer_->unlock(eVertexPosition, 0);
        buffer_->unlock(eVertexColour, 0);
        buffer_->unlock(eVertexTex0, 0);
    }

    cRendererVBHandle* buffer() const { return buffer_.get(); }
    const std::vector<cPrimitiveBatch>& batches() const { return batches_; }

  private:
    cRef<cRendererVBHandle> buffer_;
    std::vector<cPrimitiveBatch> batches_{{cPrimitiveBatch::TriangleFan, 0, 0, 2}};
};

// Frames a test draws in: lock, identity transforms, begin; end and unlock with the scope.
class cFrame
{
  public:
    cFrame(cRenderer& renderer, cRendererTargetHandle* target) : renderer_(renderer)
    {
        EXPECT_TRUE(renderer_.lock());
        static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        for (int kind = 0; kind < 3; ++kind)
            renderer_.setTransform(kind, identity);
        EXPECT_EQ(renderer_.beginScene(target), 0);
    }
    ~cFrame() { renderer_.unlock(); }

  private:
    cRenderer& renderer_;
};

} // namespace qelt::testing
