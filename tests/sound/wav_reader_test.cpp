// Tests of the WAV reader on files built here: every refusal gives its code, odd but valid files
// (chunks out of order, pad bytes, cut data, the extensible form) read, loops are checked.
#include "sound/wav_reader.h"

#include "tests/sound/wav_fixture.h"

#include <gtest/gtest.h>

#include <ostream>

namespace qelt
{
namespace
{

using namespace qelt::testing;

// Makes n bytes that follow the pattern i * 7, wrapping at 256, so the data is not all zeros. For
// the mono 16-bit format used here, n bytes are n / 2 frames.
Bytes pcm(std::size_t n)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i * 7);
    return b;
}

// Keeps only the first n bytes. smplBody gives 60 bytes, so cutting it to 40 keeps the loop count
// and the cue id. It drops the loop's type, start and end, leaving a stated count of 0xFFFFFFFF
// with no loop behind it.
Bytes cut(Bytes b, std::size_t n)
{
    b.resize(n);
    return b;
}

// Builds a stereo 16-bit, 22050 Hz format with tag 0xFFFE and a 22-byte extension, 40 bytes in
// all. The 14 zero bytes at the end fill out the rest of the 16-byte sub-format. With kData's 200
// bytes at 4 bytes a frame, this reads as 50 frames.
Bytes extensibleFmt(uint16_t subFormat)
{
    Bytes b = fmtBody(2, 16, 22050, 0xFFFE);
    put16(b, 22);        // extension size
    put16(b, 16);        // valid bits
    put32(b, 3);         // channel mask
    put16(b, subFormat); // first two bytes of the sub-format
    b.resize(b.size() + 14, 0);
    return b;
}

// One file with the code and warnings it should give. Frames and loop bounds are checked only when
// the code is eSoundOk.
struct Case
{
    const char* name;
    Bytes file;
    int16_t code;
    std::vector<int16_t> warnings = {};
    uint32_t frames = 0; // expected frames when read
    // With no usable loop, the expected loop spans the whole sample, from 0 to frames.
    uint32_t loopStart = 0, loopEnd = 0;
};

// Lets gtest print a case by its name in failure output.
std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

// Mono, 16 bits, 44100 Hz: 2 bytes a frame.
const Bytes kFmt = chunk("fmt ", fmtBody(1, 16, 44100));
const Bytes kData = chunk("data", pcm(200)); // 100 frames

std::vector<Case> cases()
{
    // Where a stated size is wrong, the expected frames come from the bytes actually present. A
    // stated size of 4000 over 51 unpadded bytes gives 25 whole frames, and the odd byte is
    // dropped. A stated block alignment of 7 still gives 100 frames, as do 8-bit stereo frames of
    // 2 bytes each.
    return {
        {"plain", riffWave({kFmt, kData}), eSoundOk, {}, 100, 0, 100},
        {"data before fmt, unknown chunks between", riffWave({chunk("LIST", pcm(9)), kData, chunk("junk", pcm(3)), kFmt}), eSoundOk, {}, 100, 0, 100},
        {"odd chunk padded", riffWave({chunk("note", pcm(5)), kFmt, kData}), eSoundOk, {}, 100, 0, 100},
        {"stereo 8-bit", riffWave({chunk("fmt ", fmtBody(2, 8, 8000)), kData}), eSoundOk, {}, 100, 0, 100},
        {"block alignment lies", riffWave({chunk("fmt ", fmtBody(1, 16, 44100, 1, 7)), kData}), eSoundOk, {}, 100, 0, 100},
        {"data size unknown", riffWave({kFmt, chunk("data", pcm(201), 0xFFFFFFFF, false)}), eSoundOk, {}, 100, 0, 100},
        {"data size past the end", riffWave({kFmt, chunk("data", pcm(51), 4000, false)}), eSoundOk, {}, 25, 0, 25},
        {"extensible PCM", riffWave({chunk("fmt ", extensibleFmt(1)), kData}), eSoundOk, {}, 50, 0, 50},
        {"extensible float", riffWave({chunk("fmt ", extensibleFmt(3)), kData}), eSoundWavNotPcm},
        {"not RIFF", Bytes{'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, eSoundWavNotWave},
        {"RIFF of another form", riffWave({kFmt, kData}, "AVI "), eSoundWavNotWave},
        {"shorter than a RIFF header", Bytes{'R', 'I', 'F', 'F'}, eSoundWavNotWave},
        {"no fmt", riffWave({kData}), eSoundWavNoFormat},
        {"fmt too short", riffWave({chunk("fmt ", Bytes(14, 1)), kData}), eSoundWavNoFormat},
        {"fmt cut by the end", riffWave({kData, chunk("fmt ", Bytes(6, 1), 16)}), eSoundWavNoFormat},
        {"rate too low", riffWave({chunk("fmt ", fmtBody(1, 16, 999)), kData}), eSoundWavNoFormat},
        {"rate too high", riffWave({chunk("fmt ", fmtBody(1, 16, 192001)), kData}), eSoundWavNoFormat},
        {"float format", riffWave({chunk("fmt ", fmtBody(1, 32, 44100, 3)), kData}), eSoundWavNotPcm},
        {"three channels", riffWave({chunk("fmt ", fmtBody(3, 16, 44100)), kData}), eSoundWavTooManyChannels},
        {"no channels", riffWave({chunk("fmt ", fmtBody(0, 16, 44100)), kData}), eSoundWavNoChannels},
        {"24 bits", riffWave({chunk("fmt ", fmtBody(1, 24, 44100)), kData}), eSoundWavBadBits},
        {"no data", riffWave({kFmt}), eSoundWavNoData},
        {"empty data", riffWave({kFmt, chunk("data", {})}), eSoundWavNoData},
        {"data less than a frame", riffWave({kFmt, chunk("data", pcm(1))}), eSoundWavNoData},
        {"one loop", riffWave({kFmt, kData, chunk("smpl", smplBody(1, 0, 10, 60))}), eSoundOk, {}, 100, 10, 60},
        {"two loops, first used", riffWave({kFmt, kData, chunk("smpl", smplBody(2, 1, 10, 60))}), eSoundOk, {eSoundWavMoreLoops}, 100, 10, 60},
        {"loop end before start", riffWave({kFmt, kData, chunk("smpl", smplBody(1, 0, 60, 10))}), eSoundOk, {eSoundWavLoopInvalid}, 100, 0, 100},
        {"loop past the data", riffWave({kFmt, kData, chunk("smpl", smplBody(1, 0, 10, 101))}), eSoundOk, {eSoundWavLoopInvalid}, 100, 0, 100},
        {"loop type 3", riffWave({kFmt, kData, chunk("smpl", smplBody(1, 3, 10, 60))}), eSoundOk, {eSoundWavLoopInvalid}, 100, 10, 60},
        {"loop of no length at 0", riffWave({kFmt, kData, chunk("smpl", smplBody(1, 0, 0, 0))}), eSoundOk, {}, 100, 0, 100},
        {"loop of no length at 40", riffWave({kFmt, kData, chunk("smpl", smplBody(1, 0, 40, 40))}), eSoundOk, {}, 100, 0, 40},
        {"huge loop count, record cut", riffWave({kFmt, kData, chunk("smpl", cut(smplBody(0xFFFFFFFF, 0, 1, 2), 40))}), eSoundOk, {eSoundWavLoopInvalid}, 100, 0, 100},
        {"smpl without loops", riffWave({kFmt, kData, chunk("smpl", Bytes(36, 0))}), eSoundOk, {}, 100, 0, 100},
    };
}

// A fixture with no members: each Case becomes its own test.
class WavReader : public ::testing::TestWithParam<Case>
{
};

TEST_P(WavReader, GivesTheCodeAndTheSample)
{
    const Case& c = GetParam();
    cWavSourceBytes source(c.file);
    cSampleData sample;
    // The name is only for messages; the bytes come from the in-memory source.
    const cWavResult result = readWav(source, "case.wav", sample);
    EXPECT_EQ(result.code, c.code) << result.message;
    EXPECT_EQ(result.warnings, c.warnings);
    // A refused file must say why and leave the sample empty.
    if (c.code != eSoundOk)
    {
        EXPECT_FALSE(result.message.empty());
        EXPECT_TRUE(sample.data.empty());
        return;
    }
    EXPECT_EQ(sample.frames, c.frames);
    // The stored data holds whole frames only, so a cut data chunk is trimmed to a frame boundary.
    EXPECT_EQ(sample.data.size(), std::size_t(c.frames) * sample.bytesPerFrame);
    EXPECT_EQ(sample.loopStart, c.loopStart);
    EXPECT_EQ(sample.loopEnd, c.loopEnd);
}

// gtest accepts only letters, digits and underscores in test names, so every other character
// becomes '_'. For example, "one loop" becomes "one_loop". The case names must stay distinct after
// this change.
INSTANTIATE_TEST_SUITE_P(Files, WavReader, ::testing::ValuesIn(cases()),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

TEST(WavReaderData, KeepsTheSamplesAndTheirOrder)
{
    // 80 frames at 8 kHz are ten periods of the 1 kHz tone.
    const Bytes file = sineWav(1000, 8000, 80);
    cWavSourceBytes source(file);
    cSampleData sample;
    ASSERT_EQ(readWav(source, "sine.wav", sample).code, eSoundOk);
    EXPECT_EQ(sample.rate, 8000);
    EXPECT_EQ(sample.bits, 16);
    // 1 kHz at 8 kHz: a quarter period is 2 frames, the peak 0.5.
    EXPECT_NEAR(sample.frameValue(2, 0), 0.5f, 1e-3f);
    // Frame 6 is three quarters of a period, the trough: round(-0.5 × 32767) = -16384.
    EXPECT_NEAR(sample.frameValue(6, 0), -0.5f, 1e-3f);
}

TEST(WavReaderData, RefusesSamplesOverTheCapAndTheBudgetBeforeReading)
{
    // The sample needs 200 bytes of data. A cap of 199 or a budget of 100 is refused, while 200
    // for each is accepted, so both limits include their own value.
    const Bytes file = riffWave({kFmt, kData});
    cSampleData sample;
    cWavSourceBytes source(file);
    EXPECT_EQ(readWav(source, "big.wav", sample, {.maxSampleBytes = 199}).code, eSoundSystemError);
    EXPECT_EQ(readWav(source, "big.wav", sample, {.budgetLeft = 100}).code, eSoundSystemError);
    EXPECT_EQ(readWav(source, "fits.wav", sample, {.maxSampleBytes = 200, .budgetLeft = 200}).code, eSoundOk);
}

} // namespace
} // namespace qelt
