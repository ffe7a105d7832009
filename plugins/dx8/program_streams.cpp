// The components behind a vertex program's stream elements.
#include "plugins/dx8/program_streams.h"

#include "plugins/gl/effect/shader_tokens.h"

namespace qelt::dx8
{

// Scans the flags from the lowest bit and counts only the set ones: format 0b1011 with element 1
// returns 0b10. After bit 31 the shift gives 0, which ends the loop.
uint32_t streamComponent(uint32_t effectFormat, int element)
{
    int n = 0;
    for (uint32_t flag = 1; flag != 0; flag <<= 1)
        if ((effectFormat & flag) != 0 && n++ == element)
            return flag;
    return 0;
}

int streamElementBytes(const cStreamElement& stream)
{
    switch (stream.type)
    {
    // These take one 4-byte word whatever their count.
    case kStreamColour:
    case kStreamUbyte:
        return 4;
    case kStreamShort:
        return 2 * stream.count;
    default:
        return 4 * stream.count;
    }
}

} // namespace qelt::dx8
