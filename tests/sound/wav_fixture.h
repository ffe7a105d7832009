// WAV files the sound tests write for themselves: a builder of chunks in any order and a sine
// tone in 16-bit PCM.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace qelt::testing
{

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

inline void put32(Bytes& b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// One chunk: its id, its body and (when not ~0) a size field that differs from the body's length.
inline Bytes chunk(const char* id, const Bytes& body, uint32_t statedSize = ~0u, bool pad = true)
{
    Bytes b(id, id + 4);
    put32(b, statedSize != ~0u ? statedSize : uint32_t(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (pad && (body.size() & 1))
        b.push_back(0);
    return b;
}

inline Bytes fmtBody(int channels, int bits, int rate, int tag = 1, int blockAlign = -1)
{
    Bytes b;
    put16(b, uint32_t(tag));
    put16(b, uint32_t(channels));
    put32(b, uint32_t(rate));
    const int align = blockAlign >= 0 ? blockAlign : channels * bits / 8;
    put32(b, uint32_t(rate * align));
    put16(b, uint32_t(align));
    put16(b, uint32_t(bits));
    return b;
}

// A "smpl" chunk with count loops stated and the first one (type, start, end) present.
inline Bytes smplBody(uint32_t count, uint32_t type, uint32_t start, uint32_t end)
{
    Bytes b(28, 0);
    put32(b, count);
    put32(b, 0);
    put32(b, 0); // cue id
    put32(b, type);
    put32(b, start);
    put32(b, end);
    put32(b, 0);
    put32(b, 0);
    return b;
}

inline Bytes riffWave(const std::vector<Bytes>& chunks, const char* form = "WAVE")
{
    Bytes body(form, form + 4);
    for (const Bytes& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    Bytes b{'R', 'I', 'F', 'F'};
    put32(b, uint32_t(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// Mono 16-bit samples of a sine of the given frequency and amplitude (0..1).
inline Bytes sinePcm16(double frequency, int rate, int frames, double amplitude = 0.5)
{
    Bytes b;
    for (int i = 0; i < frames; ++i)
        put16(b, uint16_t(int16_t(std::lround(amplitude * 32767.0 * std::sin(2.0 * M_PI * frequency * i / rate)))));
    return b;
}

// A mono 16-bit WAV file of a sine tone.
inline Bytes sineWav(double frequency, int rate, int frames, double amplitude = 0.5)
{
    return riffWave({chunk("fmt ", fmtBody(1, 16, rate)), chunk("data", sinePcm16(frequency, rate, frames, amplitude))});
}

inline void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace qelt::testing
