// Builds a collision tree from arbitrary positions and faces (any floats, any indices) and asks it
// rays and spheres taken from the same bytes; every answer must be a sound one.
#include "fuzz/fuzz_bytes.h"
#include "render/collision_tree.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

using qelt::fuzz::cBytes;

// True only when none of the three coordinates is NaN or infinite.
bool finite(qelt::cVector3f v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The trap makes the fuzzer record a crash at the first broken expectation.
void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    cBytes in(data, size);
    // Bit 0 of the mode picks small coordinates and bit 1 multiplies the face count by 8, so up to
    // 2040 faces can index at most 255 positions.
    const uint8_t mode = in.byte();
    const bool small = (mode & 1) != 0;
    const size_t positionCount = in.byte();
    const size_t faceCount = in.byte() * ((mode & 2) ? 8 : 1);
    std::vector<qelt::cVector3f> positions(positionCount);
    for (qelt::cVector3f& p : positions)
        p = in.vector(small);
    std::vector<uint32_t> faces(3 * faceCount);
    // Each index is one byte, 0 to 255, and may point past the last position.
    for (uint32_t& index : faces)
        index = in.byte();

    qelt::cCollisionTreeInput input;
    input.positions = positions.data();
    input.positionCount = positions.size();
    input.faces = faces.data();
    input.faceCount = faceCount;
    qelt::cCollisionTree tree;
    tree.build(input);
    check(tree.depth() <= qelt::cCollisionTree::kMaxDepth);
    check(tree.faceCount() <= static_cast<int>(faceCount));
    check(tree.nodeCount() % 2 == 1);

    while (!in.empty())
    {
        const bool smallQuery = (in.byte() & 1) != 0;
        const qelt::cRay ray{in.vector(smallQuery), in.vector(smallQuery)};
        qelt::cHitRecord rayHit;
        rayHit.distance = in.coordinate(smallQuery);
        // A NaN starting distance is taken to mean no limit for the check below.
        const float rayLimit = std::isnan(rayHit.distance) ? INFINITY : rayHit.distance;
        if (tree.intersectRay(ray, rayHit))
        {
            check(rayHit.distance >= 0 && rayHit.distance <= rayLimit);
            check(rayHit.weights[0] >= 0 && rayHit.weights[1] >= 0 &&
                  rayHit.weights[0] + rayHit.weights[1] <= 1);
        }
        check(rayHit.nodesVisited >= 0 && rayHit.nodesVisited <= tree.nodeCount());
        check(rayHit.segment == nullptr);

        const qelt::cSphere sphere{in.vector(smallQuery), in.coordinate(smallQuery)};
        qelt::cHitRecord sphereHit;
        sphereHit.distance = in.coordinate(smallQuery);
        const float sphereLimit = std::isnan(sphereHit.distance) ? INFINITY : sphereHit.distance;
        if (tree.intersectSphere(sphere, sphereHit))
        {
            check(sphereHit.distance >= 0 && sphereHit.distance <= sphereLimit);
            check(finite(sphereHit.contact));
            // The normal of any sphere hit must have unit length within 1e-3.
            check(std::fabs(std::sqrt(qelt::dot(sphereHit.normal, sphereHit.normal)) - 1) < 1e-3f);
        }
        check(sphereHit.nodesVisited >= 0 && sphereHit.nodesVisited <= tree.nodeCount());
        check(sphereHit.trianglesTested >= 0 &&
              sphereHit.trianglesTested <= tree.triangleReferenceCount());
    }
    return 0;
}
