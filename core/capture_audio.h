// Where a video capture takes its sound track from: the sound system's capture output, mixed one
// video frame at a time. The sound system implements it; the capture only asks.
#pragma once

#include <cstdint>
#include <vector>

namespace qelt
{

// Used by the thread that runs the capture, between start and stop.
class cCaptureAudioSource
{
  public:
    virtual ~cCaptureAudioSource() = default;
    // Switches the sound to the capture output: rate samples a second of channels x bits PCM,
    // framesPerSecond blocks a second. False when it cannot.
    virtual bool start(int rate, int channels, int bits, int framesPerSecond) = 0;
    // The PCM block of the next video frame (whole sample frames; may be empty).
    virtual const std::vector<uint8_t>& mixFrame() = 0;
    // Back to the output the sound had before start.
    virtual void stop() = 0;
};

} // namespace qelt
