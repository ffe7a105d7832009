// Samples: WAV files read through the file manager, and the device buffers made from them.
#include "sound/sample.h"

#include "core/file.h"
#include "core/file_manager.h"
#include "core/log_manager.h"
#include "platform/openal_voices.h"

#include <cerrno>

namespace qelt
{

namespace
{

// A WAV file read through the file interface.
class cWavSourceFile : public cWavSource
{
  public:
    // Keeps a reference only, so the file must outlive this source; in loadSample both are locals
    // and the file is declared first.
    explicit cWavSourceFile(cFile& file) : file_(file) {}
    uint64_t size() override
    {
        // A negative size from the file is reported as an empty file (0), so the reader sees
        // nothing to read rather than a huge length.
        const int64_t n = file_.size();
        return n < 0 ? 0 : uint64_t(n);
    }
    bool readAt(uint64_t offset, void* buffer, std::size_t n) override
    {
        try
        {
            // Every read seeks from the start first, so reads at any offset work in any order; a
            // short read counts as failure.
            return file_.seek(int64_t(offset), cFile::Begin) && file_.read(buffer, n) == n;
        }
        catch (const cFileException&)
        {
            // File exceptions become a plain false, so the WAV reader sees failure through its
            // return value alone.
            return false;
        }
    }

  private:
    cFile& file_;
};

// A stereo sample's frames as one channel: 16-bit (left + right) / 2, 8-bit around 128.
std::vector<uint8_t> monoDownMix(const cSampleData& d)
{
    // One channel's worth of bytes per frame: a 16-bit stereo sample of 1000 frames gives 2000
    // bytes.
    std::vector<uint8_t> mono(std::size_t(d.frames) * (d.bits / 8));
    for (uint32_t i = 0; i < d.frames; ++i)
    {
        // Frames are stepped by the source's own frame size, 2 bytes for 8-bit stereo and 4 for
        // 16-bit.
        const uint8_t* f = &d.data[std::size_t(i) * d.bytesPerFrame];
        if (d.bits == 8)
            mono[i] = uint8_t(((int(f[0]) - 128) + (int(f[1]) - 128)) / 2 + 128);
        else
        {
            // Little-endian samples; the int16_t cast restores the sign, and summing in int keeps
            // 32767 + 32767 = 65534 from overflowing before the halving.
            const int l = int16_t(f[0] | f[1] << 8), r = int16_t(f[2] | f[3] << 8);
            const int16_t m = int16_t((l + r) / 2);
            // Written back little-endian, low byte first, matching the source layout.
            mono[2 * i] = uint8_t(m);
            mono[2 * i + 1] = uint8_t(uint16_t(m) >> 8);
        }
    }
    return mono;
}

} // namespace

cSample::~cSample()
{
    // Deletes each buffer on the device that made it; buffers of a closed device are gone from the
    // list already through releaseBuffers.
    for (const cBuffer& b : buffers_)
        b.device->deleteBuffer(b.id);
}

unsigned cSample::buffer(platform::cOpenAlVoices& device, uint32_t loopStart, uint32_t loopEnd, bool mono)
{
    // The mono flag only matters for stereo data, so a mono sample asked for mono shares the entry
    // of a plain request.
    mono = mono && data_.channels == 2;
    // Buffers are cached by device, loop points and channel request together.
    for (const cBuffer& b : buffers_)
        if (b.device == &device && b.loopStart == loopStart && b.loopEnd == loopEnd && b.mono == mono)
            return b.id;
    unsigned id = 0;
    if (mono)
    {
        const std::vector<uint8_t> down = monoDownMix(data_);
        id = device.createBuffer(down.data(), down.size(), 1, data_.bits, data_.rate, loopStart, loopEnd);
    }
    else
        id = device.createBuffer(data_.data.data(), data_.data.size(), data_.channels, data_.bits, data_.rate,
                                 loopStart, loopEnd);
    // A failed creation (id 0) is not cached, so the next call tries again.
    if (id)
        buffers_.push_back({&device, loopStart, loopEnd, mono, id});
    return id;
}

void cSample::releaseBuffers(platform::cOpenAlVoices& device)
{
    // Entries are dropped without deleteBuffer, so the destructor will not touch this device's
    // ids.
    std::erase_if(buffers_, [&](const cBuffer& b) { return b.device == &device; });
}

int16_t loadSample(const std::string& path, uint64_t budgetLeft, std::shared_ptr<cSample>& sample,
                   std::vector<int16_t>& warnings)
{
    // Cleared first, so every failing return leaves the caller with no sample.
    sample.reset();
    if (path.empty())
    {
        debugf("Sound: a sound was made with an empty file name\n");
        return eSoundFileInvalid;
    }
    cFileManager* files = fileManager();
    // Cleared so an open that fails without setting errno maps to eSoundFileNotFound below rather
    // than a stale value.
    errno = 0;
    std::unique_ptr<cFile> file(files ? files->openFile(path.c_str()) : nullptr);
    if (!file)
    {
        int16_t code = eSoundSystemError;
        if (errno == EACCES)
            code = eSoundFileAccessDenied;
        else if (errno == ENOENT || errno == 0)
            code = eSoundFileNotFound;
        else if (errno == EMFILE || errno == ENFILE)
            code = eSoundFileTooManyOpen;
        debugf("Sound: \"%s\" cannot be opened (%d)\n", path.c_str(), code);
        return code;
    }
    cWavSourceFile source(*file);
    cSampleData data;
    cWavLimits limits;
    limits.budgetLeft = budgetLeft;
    const cWavResult result = readWav(source, path, data, limits);
    // Warnings are passed on even when the read fails.
    warnings.insert(warnings.end(), result.warnings.begin(), result.warnings.end());
    if (result.code != eSoundOk)
        return result.code;
    sample = std::make_shared<cSample>(path, std::move(data));
    return eSoundOk;
}

} // namespace qelt
