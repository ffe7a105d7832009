// The video capture's writing step: the scene's recording replayed at a fixed rate into an AVI
// file, a frame rendered per step, with an optional sound track.
#pragma once

#include "viewer/capture_image.h"

#include <cstdint>
#include <string>

namespace qelt
{

class cCaptureAudioSource;
class cProgress;
class cScene;

struct cVideoCaptureParams
{
    int width = 0;            // 0 means 320
    int height = 0;           // 0 means 240
    int framesPerSecond = 30; // 0 means 15
    cScene* scene = nullptr;
    std::string path;
    cProgress* progress = nullptr; // optional: told the duration + 1 ms, asked for cancels
    bool video = true;
    bool interactive = true; // size messages, the space and AVI-limit questions, the compressor
    // The sound track, when there is one; none writes the video alone.
    cCaptureAudioSource* audio = nullptr;
    int audioRate = 48000;
    int audioChannels = 2;
    int audioBits = 16;
    // The FFmpeg encoder that compresses the video ("mpeg4", "mjpeg", "libx264", "rawvideo"); the
    // one offered first when interactive.
    std::string compressor = "mpeg4";
};

// The frame times of a replay from first to last (ms) at framesPerSecond: frame k at
// first + k x 1000 / framesPerSecond, rounded down, while not after last. Exact, so a long video
// does not drift from its sound.
int32_t captureFrameTime(int32_t first, int64_t frame, int framesPerSecond);
int64_t captureFrameCount(int32_t first, int32_t last, int framesPerSecond);

// Stops the scene's recording and replays it from its first snapshot to its last into the AVI
// file at params.path, on the rendering thread under the viewer lock. The file is written under a
// temporary name and renamed when complete: a cancel or a failure leaves none. The recording is
// discarded, and the renderer's target, the camera and the sound are as before, whatever happens.
eCaptureResult captureVideo(const cVideoCaptureParams& params);

} // namespace qelt
