// The WAV reader: the chunks of the RIFF form are walked within the file's length, in any order;
// "fmt ", "data" and "smpl" are kept and checked, the data is read last, after every limit.
#include "sound/wav_reader.h"

#include "core/log_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qelt
{

namespace
{

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr uint32_t kMinRate = 1000;
constexpr uint32_t kMaxRate = 192000;
constexpr uint64_t kSmplHeader = 36;
constexpr uint64_t kSmplLoop = 24;

// A chunk's body: where it starts and how many of its bytes the file holds.
struct cChunk
{
    bool found = false;
    uint64_t offset = 0;
    uint64_t size = 0;  // as the header states it
    uint64_t present = 0; // bytes of the body inside the file
};

cWavResult fail(cWavResult result, int16_t code, const std::string& name, const char* why)
{
    result.code = code;
    result.message = "Sound: \"" + name + "\": " + why;
    debugf("%s (%d)\n", result.message.c_str(), code);
    return result;
}

void warn(cWavResult& result, int16_t code, const std::string& name, const char* why)
{
    result.warnings.push_back(code);
    if (result.message.empty())
        result.message = "Sound: \"" + name + "\": " + why;
    debugf("Sound: \"%s\": %s (%d)\n", name.c_str(), why, code);
}

// Reads the "smpl" chunk's first loop into sample, with its warnings.
void readLoop(cWavSource& source, const cChunk& smpl, const std::string& name, cSampleData& sample,
              cWavResult& result)
{
    if (smpl.present < kSmplHeader)
        return;
    uint8_t header[kSmplHeader];
    if (!source.readAt(smpl.offset, header, sizeof header))
        return;
    const uint32_t loops = le32(header + 28);
    if (loops == 0)
        return;
    uint8_t loop[kSmplLoop];
    if (smpl.present < kSmplHeader + kSmplLoop || !source.readAt(smpl.offset + kSmplHeader, loop, sizeof loop))
    {
        warn(result, eSoundWavLoopInvalid, name, "the loop record is cut short; the loop is ignored");
        return;
    }
    if (loops > 1)
        warn(result, eSoundWavMoreLoops, name, "more than one loop; the first is used");
    uint32_t type = le32(loop + 4);
    uint32_t start = le32(loop + 8);
    const uint32_t end = le32(loop + 12);
    if (end < start || end > sample.frames)
    {
        warn(result, eSoundWavLoopInvalid, name, "the loop ends before it starts or beyond the data; it is ignored");
        return;
    }
    if (type > 2)
    {
        warn(result, eSoundWavLoopInvalid, name, "unknown loop type; type 0 is used");
        type = 0;
    }
    // A loop of no length loops the whole sample up to its end (the whole sample when it is 0).
    if (start == end)
        start = 0;
    sample.fileLoop = true;
    sample.loopStart = start;
    sample.loopEnd = end == 0 ? sample.frames : end;
    sample.loopType = type;
}

} // namespace

bool cWavSourceBytes::readAt(uint64_t offset, void* buffer, std::size_t n)
{
    if (offset > bytes_.size() || n > bytes_.size() - offset)
        return false;
    if (n)
        std::memcpy(buffer, bytes_.data() + offset, n);
    return true;
}

float cSampleData::frameValue(uint32_t i, int c) const
{
    const std::size_t at = std::size_t(i) * bytesPerFrame + std::size_t(c) * (bits / 8);
    if (bits == 8)
        return (float(data[at]) - 128.0f) / 128.0f;
    return float(int16_t(le16(&data[at]))) / 32768.0f;
}

cWavResult readWav(cWavSource& source, const std::string& name, cSampleData& sample,
                   const cWavLimits& limits)
{
    sample = {};
    cWavResult result;
    const uint64_t fileSize = source.size();
    uint8_t riff[12];
    if (fileSize < sizeof riff || !source.readAt(0, riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
        return fail(result, eSoundWavNotWave, name, "not a RIFF form of type \"WAVE\"");

    // Walk the chunks; each body is bounded by the file, odd sizes are followed by a pad byte.
    cChunk fmt, data, smpl;
    for (uint64_t at = sizeof riff; at + 8 <= fileSize;)
    {
        uint8_t header[8];
        if (!source.readAt(at, header, sizeof header))
            break;
        const uint64_t size = le32(header + 4);
        cChunk chunk{true, at + 8, size, std::min(size, fileSize - (at + 8))};
        cChunk* kept = std::memcmp(header, "fmt ", 4) == 0   ? &fmt
                       : std::memcmp(header, "data", 4) == 0 ? &data
                       : std::memcmp(header, "smpl", 4) == 0 ? &smpl
                                                             : nullptr;
        if (kept && !kept->found)
            *kept = chunk;
        at = chunk.offset + size + (size & 1);
    }

    uint8_t format[40] = {};
    if (!fmt.found || fmt.present < 16 || !source.readAt(fmt.offset, format, std::min<uint64_t>(fmt.present, sizeof format)))
        return fail(result, eSoundWavNoFormat, name, "the \"fmt \" chunk is missing or unreadable");
    const uint16_t tag = le16(format);
    // The extensible form names its real format in the first two bytes of its sub-format.
    const bool pcm = tag == kFormatPcm ||
                     (tag == kFormatExtensible && fmt.present >= 40 && le16(format + 16) >= 22 && le16(format + 24) == kFormatPcm);
    if (!pcm)
        return fail(result, eSoundWavNotPcm, name, "not PCM");
    const uint16_t channels = le16(format + 2);
    const uint32_t rate = le32(format + 4);
    const uint16_t bits = le16(format + 14);
    if (channels > 2)
        return fail(result, eSoundWavTooManyChannels, name, "more than 2 channels");
    if (channels == 0)
        return fail(result, eSoundWavNoChannels, name, "no channels");
    if (bits != 8 && bits != 16)
        return fail(result, eSoundWavBadBits, name, "not 8 or 16 bits per sample");
    if (rate < kMinRate || rate > kMaxRate)
        return fail(result, eSoundWavNoFormat, name, "the sample rate is outside 1000..192000 Hz");

    // The frame size comes from the format, never from the file's block alignment. A data size
    // past the end (0xFFFFFFFF from a writer that never finished) means the bytes present.
    const uint32_t bytesPerFrame = uint32_t(channels) * (bits / 8);
    const uint64_t frames = data.found ? data.present / bytesPerFrame : 0;
    if (frames == 0)
        return fail(result, eSoundWavNoData, name, "the \"data\" chunk is missing or empty");
    const uint64_t bytes = frames * bytesPerFrame;
    if (bytes > limits.maxSampleBytes || frames > UINT32_MAX)
        return fail(result, eSoundSystemError, name, "the sample is larger than 256 MiB");
    if (bytes > limits.budgetLeft)
        return fail(result, eSoundSystemError, name, "the samples loaded would exceed their budget");

    sample.rate = int(rate);
    sample.channels = channels;
    sample.bits = bits;
    sample.bytesPerFrame = bytesPerFrame;
    sample.frames = uint32_t(frames);
    sample.dataOffset = data.offset;
    sample.loopEnd = sample.frames;
    sample.data.resize(std::size_t(bytes));
    if (!source.readAt(data.offset, sample.data.data(), sample.data.size()))
    {
        sample = {};
        return fail(result, eSoundWavDataPosition, name, "the data cannot be read");
    }
    if (smpl.found)
        readLoop(source, smpl, name, sample, result);
    return result;
}

} // namespace qelt
