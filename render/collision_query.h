// The records of picking and collision queries: a ray, a sphere and the hit record that every
// tested segment and mesh in turn may fill with a nearer hit.
#pragma once

#include "core/vector.h"

#include <cstdint>

namespace qelt
{

class cSegment;

// The points origin + t x direction; direction is not normalised, so t counts fractions of it.
struct cRay
{
    cVector3f origin;
    cVector3f direction;
};

// The volume of collision tests.
struct cSphere
{
    cVector3f centre;
    float radius = 0;
};

// One record handed to every candidate of a query; each accepts only hits within distance and
// lowers it, so the record ends with the nearest hit. A caller starts a query with reset().
struct cHitRecord
{
    cSegment* segment = nullptr; // the collision segment that reported the hit; not owned
    float distance = 1;          // ray: largest parameter accepted; sphere: fraction of the radius
    cVector3f contact;           // sphere hits
    cVector3f normal;            // sphere hits, unit length
    float weights[2] = {0, 0};   // ray hits: weight of the third vertex, then of the second
    int32_t nodesVisited = 0;
    int32_t trianglesTested = 0;

    void reset() { *this = cHitRecord{}; }
};

} // namespace qelt
