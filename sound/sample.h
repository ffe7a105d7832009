// A sample: the PCM data of one WAV file, shared by name between the sounds that play it, with
// the device buffers made from it.
#pragma once

#include "sound/wav_reader.h"

#include <memory>
#include <string>
#include <vector>

namespace qelt
{

namespace platform
{
class cOpenAlVoices;
}

class cSample
{
  public:
    cSample(std::string name, cSampleData data) : name_(std::move(name)), data_(std::move(data)) {}
    ~cSample();
    cSample(const cSample&) = delete;
    cSample& operator=(const cSample&) = delete;

    const std::string& name() const { return name_; }
    const cSampleData& data() const { return data_; }

    // The device buffer for a loop (frames) and a channel count (a positional voice plays a mono
    // down-mix of a stereo sample); made on first use, kept until the device goes. 0 on failure.
    unsigned buffer(platform::cOpenAlVoices& device, uint32_t loopStart, uint32_t loopEnd, bool mono);
    // Forgets the buffers of a device that is closing (it deletes them itself).
    void releaseBuffers(platform::cOpenAlVoices& device);

  private:
    struct cBuffer
    {
        platform::cOpenAlVoices* device; // not owned
        uint32_t loopStart, loopEnd;
        bool mono;
        unsigned id;
    };

    std::string name_;
    cSampleData data_;
    std::vector<cBuffer> buffers_;
};

// Loads the WAV file at path (a path the file manager opens: on disk, in an archive, over http)
// within the budget left; the code is 0 or the error, warnings are added to warnings.
int16_t loadSample(const std::string& path, uint64_t budgetLeft, std::shared_ptr<cSample>& sample,
                   std::vector<int16_t>& warnings);

} // namespace qelt
