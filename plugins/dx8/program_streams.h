// Where a vertex program's stream elements come from, free of any device type: element n of the
// declaration is the n-th component of the effect's vertex format (in flag order).
#pragma once

#include "plugins/dx8/vertex_program_glsl.h"

#include <cstdint>

namespace qelt::dx8
{

// The component flag stream element `element` reads from a buffer of effectFormat; 0 when the
// format has fewer components.
uint32_t streamComponent(uint32_t effectFormat, int element);

// The bytes one vertex of the element takes as its type and count say.
int streamElementBytes(const cStreamElement& stream);

} // namespace qelt::dx8
