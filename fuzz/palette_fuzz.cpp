// Fuzz target: palette texts ("count, then red green blue flags" lines) as the OpenGL renderer
// reads them from ".pal" files. The parse must refuse damaged texts without reading or writing
// beyond the 256 entries.
#include "plugins/gl/texture/palette_manager_gl.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qelt::cPaletteColour colours[qelt::kPaletteSize] = {};
    const std::string text(reinterpret_cast<const char*>(data), size);
    qelt::gl::parsePaletteText(text, colours);
    return 0;
}
