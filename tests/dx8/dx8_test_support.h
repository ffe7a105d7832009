// Shared pieces of the Vulkan renderer tests: a renderer made directly on a headless target with
// the validation layers on, the validation lines of its log, quads in buffers and frames (the
// log callback and the picture checks are in tests/support/renderer_pictures.h).
#pragma once

#include "plugins/dx8/renderer_dx8.h"
#include "render/effect_table.h"
#include "render/image_writer.h"
#include "render/render_material.h"
#include "render/renderer_callback.h"
#include "render/renderer_handle.h"
#include "render/plugin_folders.h"
#include "render/renderer_loader.h"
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

// Every renderer the tests make runs under the validation layers (with synchronisation
// validation); call before the first renderer is made.
inline void askForValidation()
{
    setenv("QELT_VK_VALIDATION", "1", 1);
}

// The lines the validation layers reported through the renderer's log; empty when they are silent.
inline std::string validationLines(const std::string& log)
{
    std::string found;
    std::size_t at = 0;
    while ((at = log.find("DX8: validation", at)) != std::string::npos)
    {
        const std::size_t end = log.find('\n', at);
        found += log.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
        at = end == std::string::npos ? log.size() : end;
    }
    return found;
}

struct cRendererDeleter
{
    void operator()(cRenderer* renderer) const { renderer->destroy(); }
};
using cRendererOwner = std::unique_ptr<dx8::CD3DApplication, cRendererDeleter>;

// A renderer on a headless target of the size (no window), made as CreateRenderer makes it.
inline cRendererOwner makeRenderer(cRendererCallback& callback, int width, int height,
                                   cRendererTargetHandle** target = nullptr)
{
    askForValidation();
    auto* renderer = new dx8::CD3DApplication(&callback);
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

// The number of pixels of a width x height picture that differ from colour.
inline int pixelsOtherThan(const std::vector<uint8_t>& frame, int pitch, int width, int height,
                           cPixel colour)
{
    int other = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            other += pixelAt(frame, pitch, x, y) == colour ? 0 : 1;
    return other;
}

// A quad in normalised device coordinates (x0, y0)-(x1, y1) at depth z, one colour (ARGB), drawn
// as a fan. Clockwise on the screen, as scenes store their faces, unless counter-clockwise is
// asked. extra components (a normal, say) are filled with a pattern that is no colour.
class cQuad
{
  public:
    cQuad(cRenderer& renderer, float x0, float y0, float x1, float y1, uint32_t argb,
          bool counterClockwise = false, float z = 0.5f, uint32_t extra = 0)
    {
        const uint32_t format = eVertexPosition | eVertexColour | eVertexTex0 | extra;
        buffer_ = renderer.createVertexBuffer(format, 0, {{0, 3}}, false);
        float corners[4][4] = {{x0, y0, 0, 1}, {x0, y1, 0, 0}, {x1, y1, 1, 0}, {x1, y0, 1, 1}};
        if (counterClockwise)
            std::swap(corners[1], corners[3]);
        auto* positions = static_cast<float*>(buffer_->lock(eVertexPosition, 0, 0, 3, 0));
        auto* coordinates = static_cast<float*>(buffer_->lock(eVertexTex0, 0, 0, 3, 0));
        for (int i = 0; i < 4; ++i)
        {
            positions[i * 3 + 0] = corners[i][0];
            positions[i * 3 + 1] = corners[i][1];
            positions[i * 3 + 2] = z;
            coordinates[i * 2 + 0] = corners[i][2];
            coordinates[i * 2 + 1] = corners[i][3];
        }
        buffer_->unlock(eVertexPosition, 0);
        buffer_->unlock(eVertexTex0, 0);
        setColour(argb);
        for (uint32_t flag = 1; flag != 0; flag <<= 1)
        {
            if (!(extra & flag))
                continue;
            auto* bytes = static_cast<uint8_t*>(buffer_->lock(flag, 0, 0, 3, 0));
            for (int i = 0; i < 4 * vertexComponentSize(flag); ++i)
                bytes[i] = uint8_t(0x5A + i);
            buffer_->unlock(flag, 0);
        }
    }

    void setColour(uint32_t argb)
    {
        auto* colours = static_cast<uint32_t*>(buffer_->lock(eVertexColour, 0, 0, 3, 0));
        for (int i = 0; i < 4; ++i)
            colours[i] = argb;
        buffer_->unlock(eVertexColour, 0);
    }

    cRendererVBHandle* buffer() const { return buffer_.get(); }
    const std::vector<cPrimitiveBatch>& batches() const { return batches_; }

  private:
    cRef<cRendererVBHandle> buffer_;
    std::vector<cPrimitiveBatch> batches_{{cPrimitiveBatch::TriangleFan, 0, 0, 2}};
};

// A test that installs renderers by driver name through the engine's loader, which finds the
// plug-ins in the build folder; it ends with none installed and the validation layers silent.
template <typename Base = ::testing::Test>
class cInstalledRendererTest : public Base
{
  protected:
    void SetUp() override
    {
        askForValidation();
        addPluginFolder(QELT_BINARY_DIR);
    }
    void TearDown() override
    {
        setRenderer("none");
        removePluginFolder(QELT_BINARY_DIR);
        EXPECT_EQ(validationLines(callback_.text()), "");
    }
    cKeepingCallback callback_;
};

// A renderer made directly on a headless target of the size, clearing to background; the
// validation layers must stay silent.
class cHeadlessDX8Test : public ::testing::Test
{
  protected:
    cHeadlessDX8Test(int width, int height, cPixel background)
        : width_(width), height_(height), background_(background)
    {
    }
    void SetUp() override
    {
        renderer_ = makeRenderer(callback_, width_, height_, &target_);
        ASSERT_NE(renderer_, nullptr) << callback_.text();
        renderer_->setBackgroundColour(background_.red, background_.green, background_.blue);
    }
    void TearDown() override
    {
        renderer_.reset();
        EXPECT_EQ(validationLines(callback_.text()), "");
    }

    cPixel at(const std::vector<uint8_t>& frame, int x, int y)
    {
        return pixelAt(frame, width_ * 4, x, y);
    }

    int width_, height_;
    cPixel background_;
    cKeepingCallback callback_;
    cRendererOwner renderer_;
    cRendererTargetHandle* target_ = nullptr;
};

// Identity transforms and a new frame.
inline void beginFrame(cRenderer& renderer, cRendererTargetHandle* target)
{
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int kind = 0; kind < 3; ++kind)
        renderer.setTransform(kind, identity);
    EXPECT_EQ(renderer.beginScene(target), 0);
}

// Installs the renderer of driver on a square headless target of side pixels, clears it dark grey
// and begins a frame with identity world and view and a camera 90 degrees across looking along
// -z; null (a failure added) when it does not start.
inline cRenderer* startSquareFrame(const char* driver, int side, cKeepingCallback& callback)
{
    cRendererParams params;
    params.right = side;
    params.bottom = side;
    cRendererTargetHandle* target = nullptr;
    if (!setRenderer(driver, &params, &target, &callback))
    {
        ADD_FAILURE() << driver << " does not start:\n" << callback.text();
        return nullptr;
    }
    cRenderer& renderer = *currentRenderer();
    renderer.setBackgroundColour(40, 40, 40);
    beginFrame(renderer, target);
    const float n = 0.1f, f = 1000.0f;
    const float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, (n + f) / (n - f), -1,
                                  0, 0, 2 * n * f / (n - f), 0};
    renderer.setTransform(cRenderer::TransformProjection, projection);
    return &renderer;
}

// Keeps a frame read back (blue-green-red-alpha, side x side) as name.png in QELT_SHOTS_DIR when
// that is set, for a person to look at.
inline void keepSquareFrame(const std::vector<uint8_t>& frame, int side, const std::string& name)
{
    const char* folder = std::getenv("QELT_SHOTS_DIR");
    if (folder == nullptr || frame.size() != std::size_t(side * side * 4))
        return;
    std::vector<uint8_t> rgb;
    for (std::size_t i = 0; i + 3 < frame.size(); i += 4)
        rgb.insert(rgb.end(), {frame[i + 2], frame[i + 1], frame[i]});
    cPngWriter writer;
    const std::string path = std::string(folder) + "/" + name + ".png";
    ASSERT_TRUE(writer.open(path.c_str(), side, side, false, false)) << path;
    ASSERT_TRUE(writer.writeRows(rgb.data(), side)) << path;
    ASSERT_TRUE(writer.close()) << path;
}

} // namespace qelt::testing
