// The table of visibility index names.
#include "scene/visibility_index_names.h"

namespace qelt
{
namespace
{

struct cVisibilityIndexName
{
    const char* shortName;
    const char* typeName;
};

// Each short name and each type name appears once, so the two lookups below find at most one match
// and undo each other; the order of entries does not matter.
constexpr cVisibilityIndexName kNames[] = {
    {"list", "Component.Index.Visibility.Dummy"},
    {"octree", "Component.Index.Visibility.Octree"},
    {"occlusion", "Component.Index.Visibility.DPVS"},
};

} // namespace

// This text is not built from kNames, so a new table entry needs a matching edit here.
const char* const kVisibilityIndexNames = "list, octree or occlusion";

// A linear scan with exact, case-sensitive comparison; the pointer returned points into the static
// table and stays valid for the whole process.
const char* visibilityIndexType(std::string_view shortName)
{
    for (const cVisibilityIndexName& name : kNames)
        if (shortName == name.shortName)
            return name.typeName;
    return nullptr;
}

// The reverse of visibilityIndexType over the same table, with the same exact comparison.
const char* visibilityIndexShortName(std::string_view typeName)
{
    for (const cVisibilityIndexName& name : kNames)
        if (typeName == name.typeName)
            return name.shortName;
    return nullptr;
}

} // namespace qelt
