// What FFmpeg's own tools read in a video file the program wrote: ffprobe's fields of a stream,
// and the sound track decoded to 16-bit PCM.
#pragma once

#include "tests/support/process.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace qelt::testing
{

// ffprobe's answer for one stream ("v:0", "a:0") of a file: the entries asked for
// ("codec_name,sample_rate"), as key and value; frames are counted by decoding them.
inline std::map<std::string, std::string>
probeStream(const std::string& path, const std::string& stream, const std::string& entries)
{
    const cProcessResult probe =
        runProcess("/usr/bin/ffprobe",
                   {"-v", "error", "-select_streams", stream, "-count_frames", "-show_entries",
                    "stream=" + entries, "-of", "default=noprint_wrappers=1", path});
    std::map<std::string, std::string> fields;
    std::stringstream lines(probe.out);
    for (std::string line; std::getline(lines, line);)
        if (const std::size_t eq = line.find('='); eq != std::string::npos)
            fields[line.substr(0, eq)] = line.substr(eq + 1);
    return fields;
}

// The format of the file's first sound track as ffprobe reads it: "pcm_s16le 48000 Hz 2 ch 16
// bits".
inline std::string soundTrackFormat(const std::string& path)
{
    std::map<std::string, std::string> fields =
        probeStream(path, "a:0", "codec_name,sample_rate,channels,bits_per_sample");
    return fields["codec_name"] + " " + fields["sample_rate"] + " Hz " + fields["channels"] +
           " ch " + fields["bits_per_sample"] + " bits";
}

// The file's first sound track decoded by ffmpeg as interleaved 16-bit frames at the channels and
// rate it has; empty when there is none. The raw samples go through a file beside the video.
inline std::vector<int16_t> decodedSound(const std::string& path)
{
    const std::string raw = path + ".pcm";
    const cProcessResult decoded =
        runProcess("/usr/bin/ffmpeg", {"-v", "error", "-y", "-i", path, "-map", "0:a:0", "-f",
                                       "s16le", "-acodec", "pcm_s16le", raw});
    std::vector<int16_t> frames;
    if (decoded.exitCode != 0)
        return frames;
    std::ifstream in(raw, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    frames.resize(bytes.size() / 2);
    std::memcpy(frames.data(), bytes.data(), frames.size() * 2);
    std::filesystem::remove(raw);
    return frames;
}

} // namespace qelt::testing
