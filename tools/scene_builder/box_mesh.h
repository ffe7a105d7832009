// A solid axis-aligned box as a triangle mesh: the builder's trigger and pick zones, and the
// rooms the navigation tests build.
#pragma once

#include "core/ref_count.h"
#include "core/vector.h"
#include "scene/tri_mesh.h"

#include <string>

namespace qelt::builder
{

// A closed box from low to high: eight corners (corner i takes high.x when bit 0 of i is set,
// high.y for bit 1, high.z for bit 2), twelve triangles wound clockwise seen from outside, as the
// renderer's culling and the collision tree's outward normals want. Positions only, no
// materials. The caller owns the returned mesh.
cRef<cTriMesh> boxMesh(const std::string& name, const cVector3f& low, const cVector3f& high);

} // namespace qelt::builder
