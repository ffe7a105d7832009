// Shared pieces of the OpenGL renderer tests: a renderer made directly on a headless target, a
// callback that keeps the log, quads in buffers, picture checks and the comparison with reviewed
// reference pictures.
#pragma once

#include "plugins/gl/renderer_gl.h"
#include "render/render_material.h"
#include "render/renderer_callback.h"
#include "render/renderer_handle.h"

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

// Keeps every line a renderer logs.
class cKeepingCallback : public cRendererCallback
{
  public:
    void onLoad(const cRendererParams*, cRendererTargetHandle*) override {}
    void onUnload() override {}
    void onInvalidate() override {}
    void onRestore() override {}
    void log(const char* format, va_list args) override
    {
        char line[4096];
        std::vsnprintf(line, sizeof line, format, args);
        std::lock_guard<std::mutex> guard(lock_);
        text_ += line;
    }
    std::string text()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return text_;
    }

  private:
    std::mutex lock_;
    std::string text_;
};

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

// Writes the frame (rows of pitch bytes, top first, each pixel blue, green, red, alpha) as a binary
// PPM at path when QELT_UPDATE_REFERENCES is set; otherwise compares it with the stored picture:
// every channel within 6, at most 1% of the pixels further off (rasterisation at edges).
inline void expectReferencePicture(const std::vector<uint8_t>& frame, int pitch, int width,
                                   int height, const std::string& path)
{
    std::string rgb;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const uint8_t* p = frame.data() + std::size_t(y) * std::size_t(pitch) +
                               std::size_t(x) * 4;
            rgb += {char(p[2]), char(p[1]), char(p[0])};
        }
    const std::string header =
        "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    if (std::getenv("QELT_UPDATE_REFERENCES"))
    {
        std::ofstream(path, std::ios::binary) << header << rgb;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    const std::string stored((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    ASSERT_EQ(stored.size(), header.size() + rgb.size()) << "no reference picture " << path;
    int off = 0;
    for (std::size_t i = 0; i < rgb.size(); i += 3)
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(uint8_t(rgb[i + c])) - int(uint8_t(stored[header.size() + i + c]))) >
                6)
            {
                ++off;
                break;
            }
    EXPECT_LE(off, width * height / 100) << path;
}

// A pixel as read back: blue, green, red, alpha.
struct cPixel
{
    uint8_t blue, green, red, alpha;
};

inline cPixel pixelAt(const std::vector<uint8_t>& frame, int pitch, int x, int y)
{
    const uint8_t* at = frame.data() + std::size_t(y) * std::size_t(pitch) + std::size_t(x) * 4;
    return {at[0], at[1], at[2], at[3]};
}

inline bool near(cPixel a, cPixel b, int tolerance = 2)
{
    auto close = [tolerance](int x, int y) { return x - y <= tolerance && y - x <= tolerance; };
    return close(a.blue, b.blue) && close(a.green, b.green) && close(a.red, b.red);
}

// The whole current frame, top row first unless bottomUp.
inline std::vector<uint8_t> readFrame(cRenderer& renderer, bool bottomUp = false)
{
    int width = 0, height = 0, pitch = 0;
    renderer.frameSize(width, height, pitch);
    std::vector<uint8_t> frame(std::size_t(pitch) * std::size_t(height));
    EXPECT_TRUE(renderer.readPixels(frame.data(), pitch, bottomUp));
    return frame;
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
