// Whether the scene builder optimises its meshes, and what they held before and after.
#pragma once

#include <cstddef>

namespace qelt::builder
{

struct cMeshStatistics
{
    bool optimise = true;
    std::size_t facesBefore = 0, verticesBefore = 0;
    std::size_t facesAfter = 0, verticesAfter = 0;
};

} // namespace qelt::builder
