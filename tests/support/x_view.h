// The program's view on a test's X display as a user meets it: the view window inside the
// "qelt Viewer" host, its picture read back with XGetImage, and input sent with xdotool.
#pragma once

#include "tests/support/eventually.h"
#include "tests/support/process.h"
#include "tests/support/x_peer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace qelt::testing
{

struct cRgb
{
    int red, green, blue;
};

inline cRgb rgbOf(uint32_t pixel)
{
    return {int(pixel >> 16) & 0xFF, int(pixel >> 8) & 0xFF, int(pixel) & 0xFF};
}

// Each channel within tolerance.
inline bool near(cRgb a, cRgb b, int tolerance = 24)
{
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.blue - b.blue) <= tolerance;
}

inline std::string rgbText(cRgb c)
{
    return "(" + std::to_string(c.red) + "," + std::to_string(c.green) + "," +
           std::to_string(c.blue) + ")";
}

// The picture of a window: 0xRRGGBB per pixel, rows top first; empty when it could not be read.
struct cGrab
{
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
    cRgb rgb(int x, int y) const { return rgbOf(at(x, y)); }
};

inline cGrab grab(Display* display, ::Window window)
{
    cGrab result;
    XSync(display, False);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0)
        return result;
    XImage* image = XGetImage(display, window, 0, 0, unsigned(attributes.width),
                              unsigned(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return result;
    result.width = attributes.width;
    result.height = attributes.height;
    result.pixels.resize(std::size_t(result.width) * result.height);
    for (int y = 0; y < result.height; ++y)
        for (int x = 0; x < result.width; ++x)
        {
            const unsigned long p = XGetPixel(image, x, y);
            result.pixels[std::size_t(y) * result.width + x] =
                uint32_t((p & image->red_mask) >> 16) << 16 |
                uint32_t((p & image->green_mask) >> 8) << 8 | uint32_t(p & image->blue_mask);
        }
    XDestroyImage(image);
    return result;
}

// Share of pixels that differ by more than a little in any channel; 1 for pictures of other
// sizes or none.
inline double changedShare(const cGrab& a, const cGrab& b)
{
    if (a.pixels.size() != b.pixels.size() || a.pixels.empty())
        return 1.0;
    std::size_t changed = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        changed += near(rgbOf(a.pixels[i]), rgbOf(b.pixels[i])) ? 0 : 1;
    return double(changed) / double(a.pixels.size());
}

// Share of the pixels in rows [top, bottom) within tolerance of colour; 1 for an empty range (a
// missing picture must not pass for one without that colour).
inline double colourShare(const cGrab& picture, cRgb colour, int tolerance, int top, int bottom)
{
    std::size_t matching = 0, all = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, picture.height); ++y)
        for (int x = 0; x < picture.width; ++x)
        {
            ++all;
            matching += near(picture.rgb(x, y), colour, tolerance) ? 1 : 0;
        }
    return all == 0 ? 1.0 : double(matching) / double(all);
}

// The program's view: the one child of its "qelt Viewer" host window, once it is on the screen;
// 0 when it does not come within the limit.
inline ::Window viewerView(cXPeer& peer, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    ::Window view = 0;
    eventually(
        [&]
        {
            const ::Window host = peer.findTopLevel("qelt Viewer");
            const std::vector<::Window> children =
                host != 0 ? peer.children(host) : std::vector<::Window>{};
            view = children.size() == 1 ? children[0] : 0;
            return view != 0 && peer.attributes(view).map_state == IsViewable;
        },
        limit);
    return view != 0 && peer.attributes(view).map_state == IsViewable ? view : 0;
}

// Runs xdotool on the display; its exit code (-1 when it is not installed).
inline int xdotool(const std::string& display, const std::vector<std::string>& arguments)
{
    const std::string program = findProgram("xdotool");
    if (program.empty())
        return -1;
    return runProcess(program, arguments, {{"DISPLAY", display}}).exitCode;
}

} // namespace qelt::testing
