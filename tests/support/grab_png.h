// Keeps a picture read back from the screen as a PNG file, for a person to look at what a test
// saw (the test's assertions never read it back).
#pragma once

#include "render/image_writer.h"
#include "tests/support/x_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace qelt::testing
{

// Writes the picture to path; a failure fails the test.
inline void savePng(const cGrab& picture, const std::string& path)
{
    ASSERT_FALSE(picture.pixels.empty()) << path;
    std::vector<uint8_t> rgb;
    rgb.reserve(picture.pixels.size() * 3);
    for (uint32_t p : picture.pixels)
        rgb.insert(rgb.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
    cPngWriter writer;
    ASSERT_TRUE(writer.open(path.c_str(), picture.width, picture.height, false, false)) << path;
    ASSERT_TRUE(writer.writeRows(rgb.data(), picture.height)) << path;
    ASSERT_TRUE(writer.close()) << path;
}

// Keeps the picture as name.png in the folder QELT_SHOTS_DIR names; nothing when it is not set.
inline void keepShot(const cGrab& picture, const std::string& name)
{
    const char* folder = std::getenv("QELT_SHOTS_DIR");
    if (folder != nullptr && !picture.pixels.empty())
        savePng(picture, std::string(folder) + "/" + name + ".png");
}

} // namespace qelt::testing
