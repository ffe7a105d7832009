// Fuzz target: a WAV file as anyone may hand one over.
#include "sound/wav_reader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qelt::cWavSourceBytes source({data, size});
    qelt::cSampleData sample;
    const qelt::cWavResult result = qelt::readWav(source, "fuzz.wav", sample);
    if (result.code == qelt::eSoundOk)
    {
        // A successful read must give at least one frame, exactly frames times bytesPerFrame bytes
        // of data, no more bytes than the input held, and a loop range that lies within the
        // frames.
        if (sample.frames == 0 || sample.data.size() != std::size_t(sample.frames) * sample.bytesPerFrame ||
            sample.data.size() > size || sample.loopStart > sample.loopEnd || sample.loopEnd > sample.frames)
            __builtin_trap();
        // Reads the last channel of the last frame; the negated range test below traps on NaN as
        // well as on values outside -1 to 1.
        float sum = sample.frameValue(sample.frames - 1, sample.channels - 1);
        if (!(sum >= -1.0f && sum <= 1.0f))
            __builtin_trap();
    }
    else if (!sample.data.empty() || result.message.empty())
        __builtin_trap();
    return 0;
}
