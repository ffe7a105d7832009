// The records that picking and collision queries pass around: a ray, a sphere and the hit record.
#pragma once

#include "core/vector.h"

namespace qelt
{

class cSegmentCollision;

// The points origin + t x direction. The direction is not normalised, so t measures fractions of
// the direction vector and means the same in every space the ray is carried into.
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

// What a ray or sphere query reports. A default record is the one every query starts with: no
// segment, distance 1, counters 0. Each test accepts only hits nearer than the current distance
// (a ray hit exactly at it counts, a sphere contact exactly at it does not) and lowers the distance
// to its own, so one record handed to several meshes in a row ends with the nearest hit among
// them. A NaN distance counts as the farthest: any real hit replaces it, and a test that computes
// a NaN never reports it.
struct cHitRecord
{
    // The collision segment that reported the hit; set only by collision segments, never by a
    // mesh. Not owned: a caller that keeps it takes its own reference.
    cSegmentCollision* segment = nullptr;
    // Ray queries: the largest ray parameter still accepted, and after a hit the hit's parameter.
    // Sphere queries: the nearest contact's distance as a fraction of the radius.
    float distance = 1;
    cVector3f contact; // set by sphere hits
    cVector3f normal;  // set by sphere hits, unit length
    // Barycentric weights of a ray hit: x is the weight of the triangle's third vertex, y that of
    // its second.
    cVector2f weights;
    int nodesVisited = 0;
    int trianglesTested = 0;
};

} // namespace qelt
