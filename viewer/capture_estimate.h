// What the capture dialog shows while a video records: the time recorded so far and the size the
// video file will take at 30 frames a second of the view's size.
#pragma once

#include <cstdint>
#include <string>

namespace qelt
{

// "%dm:%2ds": whole minutes, a colon, the seconds of the minute right-aligned in two places
// (65 s: "1m: 5s").
std::string captureTimeText(uint32_t elapsedMs);

// "%d MB" for the whole seconds recorded: 30 frames of width x height 32-bit pixels and 4,096 bytes
// each per second, and 192,000 bytes a second more with sound.
std::string captureSizeText(uint32_t elapsedMs, int width, int height, bool sound);

} // namespace qelt
