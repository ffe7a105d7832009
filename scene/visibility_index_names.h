// The short names under which scenes, commands and the scene builder choose a visibility index,
// and the component types they stand for.
#pragma once

#include <string_view>

namespace qelt
{

// "list, octree or occlusion": the names accepted, for messages.
extern const char* const kVisibilityIndexNames;

// The full type name of the index a short name stands for ("occlusion" gives
// "Component.Index.Visibility.DPVS"); null for any other text. Names are exact and lower case.
const char* visibilityIndexType(std::string_view shortName);

// The short name of an index type by its full type name; null for a type no name stands for.
const char* visibilityIndexShortName(std::string_view typeName);

} // namespace qelt
