// What the renderer tests of every plug-in share: a callback that keeps the log, pixels read back
// and compared, and the comparison with reviewed reference pictures.
#pragma once

#include "render/renderer.h"
#include "render/renderer_callback.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <ostream>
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

// A pixel as read back: blue, green, red, alpha.
struct cPixel
{
    uint8_t blue, green, red, alpha;
    bool operator==(const cPixel&) const = default;
};

inline void PrintTo(const cPixel& pixel, std::ostream* out)
{
    *out << "(b " << int(pixel.blue) << ", g " << int(pixel.green) << ", r " << int(pixel.red)
         << ", a " << int(pixel.alpha) << ")";
}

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

// Within 2 in each colour channel (for checks that print both pixels).
inline bool nearColour(cPixel a, cPixel b)
{
    return near(a, b);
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
            const cPixel p = pixelAt(frame, pitch, x, y);
            rgb += {char(p.red), char(p.green), char(p.blue)};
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

} // namespace qelt::testing
