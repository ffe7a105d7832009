// Comparing texts without regard to case (ASCII letters), as names of effects, textures and
// values are compared.
#pragma once

namespace qelt::platform
{

// True when the two texts are equal without regard to the case of ASCII letters.
bool equalIgnoringCase(const char* a, const char* b);

} // namespace qelt::platform
