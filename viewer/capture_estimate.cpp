// The capture dialog's time and size texts.
#include "viewer/capture_estimate.h"

#include <cstdio>

namespace qelt
{

std::string captureTimeText(uint32_t elapsedMs)
{
    const uint32_t seconds = elapsedMs / 1000;
    char text[32];
    // Minutes come from the milliseconds and seconds from the whole seconds modulo 60, with %2u
    // padding by a space: 125,400 ms gives "2m: 5s".
    std::snprintf(text, sizeof text, "%um:%2us", elapsedMs / 60000, seconds % 60);
    return text;
}

std::string captureSizeText(uint32_t elapsedMs, int width, int height, bool sound)
{
    const double bytesPerSecond = 30.0 * 4096 + 30.0 * double(height) * (double(width) * 4) +
                                  (sound ? 2.0 * 16 * 48000 / 8 : 0.0);
    const uint32_t seconds = elapsedMs / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%lld MB",
                  static_cast<long long>(bytesPerSecond / 1024 * double(seconds) / 1024));
    return text;
}

} // namespace qelt
