// The WAV reader: a RIFF "WAVE" file of 8- or 16-bit PCM into a sample's description and data.
// WAV files come from anyone: every size is checked against the file and the limits below.
#pragma once

#include "sound/sound_codes.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qelt
{

// Where the reader finds the file's bytes.
class cWavSource
{
  public:
    virtual ~cWavSource() = default;
    // The file's length in bytes.
    virtual uint64_t size() = 0;
    // Reads exactly n bytes at offset into buffer; false when they cannot all be read.
    virtual bool readAt(uint64_t offset, void* buffer, std::size_t n) = 0;
};

// A file already in memory.
class cWavSourceBytes : public cWavSource
{
  public:
    explicit cWavSourceBytes(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint64_t size() override { return bytes_.size(); }
    bool readAt(uint64_t offset, void* buffer, std::size_t n) override;

  private:
    std::span<const uint8_t> bytes_;
};

// A sample as read: PCM frames (8-bit unsigned or 16-bit signed little-endian, interleaved) and
// the loop from the "smpl" chunk, in frames. Without a loop in the file the loop is the whole
// sample.
struct cSampleData
{
    int rate = 0;
    int channels = 0;
    int bits = 0;
    uint32_t bytesPerFrame = 0;
    uint32_t frames = 0;
    uint64_t dataOffset = 0; // where the data starts in the file
    std::vector<uint8_t> data;
    bool fileLoop = false; // the file names a valid loop
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;
    uint32_t loopType = 0;

    // The frame at index i of channel c as a float in -1..1.
    float frameValue(uint32_t i, int c) const;
};

struct cWavLimits
{
    // The largest sample data accepted.
    uint64_t maxSampleBytes = uint64_t(256) << 20;
    // What is left of the budget of all samples loaded; a sample larger than it is refused.
    uint64_t budgetLeft = uint64_t(1) << 30;
};

// The result of reading: the code (0, or an error), the warnings met on the way (1, 2) and a log
// line for the first problem.
struct cWavResult
{
    int16_t code = eSoundOk;
    std::vector<int16_t> warnings;
    std::string message;
};

// Reads the WAV file name from source into sample. On an error sample is left empty.
cWavResult readWav(cWavSource& source, const std::string& name, cSampleData& sample,
                   const cWavLimits& limits = {});

} // namespace qelt
