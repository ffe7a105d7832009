// Shared pieces of the Vulkan renderer tests: a renderer made directly on a headless target with
// the validation layers on, a callback that keeps the log and fails on any validation message,
// and picture checks.
#pragma once

#include "plugins/dx8/renderer_dx8.h"
#include "render/renderer_callback.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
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

// A pixel as read back: blue, green, red, alpha.
struct cPixel
{
    uint8_t blue, green, red, alpha;
    bool operator==(const cPixel&) const = default;
};

inline cPixel pixelAt(const std::vector<uint8_t>& frame, int pitch, int x, int y)
{
    const uint8_t* at = frame.data() + std::size_t(y) * std::size_t(pitch) + std::size_t(x) * 4;
    return {at[0], at[1], at[2], at[3]};
}

inline void PrintTo(const cPixel& pixel, std::ostream* out)
{
    *out << "(b " << int(pixel.blue) << ", g " << int(pixel.green) << ", r " << int(pixel.red)
         << ", a " << int(pixel.alpha) << ")";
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

} // namespace qelt::testing
