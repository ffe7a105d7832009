// A short video for the video-texture tests, made by the ffmpeg tool: half a second of red, then
// half a second of blue, at 10 frames a second, as uncompressed 24-bit frames in an AVI file.
#pragma once

#include "tests/support/process.h"

#include <cstdlib>
#include <string>

namespace qelt::testing
{

// The ffmpeg tool, or "" when it is not installed (the tests then skip).
inline std::string videoTool()
{
    return findProgram("ffmpeg");
}

// Writes the red-then-blue clip of size ("32x16") to path; false when ffmpeg fails.
inline bool writeRedThenBlueClip(const std::string& ffmpeg, const std::string& size,
                                 const std::string& path)
{
    const std::string command =
        ffmpeg + " -loglevel error -y -f lavfi -i color=c=red:s=" + size +
        ":r=10:d=0.5 -f lavfi -i color=c=blue:s=" + size +
        ":r=10:d=0.5 -filter_complex \"[0][1]concat=n=2:v=1\" -c:v rawvideo -pix_fmt bgr24 " +
        path;
    return std::system(command.c_str()) == 0;
}

} // namespace qelt::testing
