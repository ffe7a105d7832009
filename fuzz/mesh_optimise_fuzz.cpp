// Optimises a mesh made of arbitrary vertices and faces (any floats, any indices, any parts and
// edge flags), as a damaged model file hands them to the builder; the result must be a mesh that
// draws: every index inside its range, every face inside the vertices.
#include "fuzz/fuzz_bytes.h"
#include "scene/tri_mesh.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{

using qelt::fuzz::cBytes;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    cBytes in(data, size);
    const uint8_t header = in.byte();
    const bool small = (header & 1) != 0;
    const int mode = (header >> 1) % 3;
    const uint32_t vertexCount = in.byte() + 1u;
    qelt::cRef<qelt::cTriMesh> mesh(new qelt::cTriMesh("fuzzed"));
    for (uint32_t v = 0; v < vertexCount; ++v)
    {
        qelt::cTriMeshVertex vertex;
        vertex.position = {in.coordinate(small), in.coordinate(small), in.coordinate(small)};
        vertex.normal = {in.coordinate(true), in.coordinate(true), in.coordinate(true)};
        vertex.colour = in.byte() * 0x01010101u;
        vertex.texCoordCount = in.byte() % 5;
        mesh->vertices.push_back(vertex);
    }
    qelt::cTriMeshFaceGroup& group = mesh->faceGroups.emplace_back();
    group.parts.resize(in.byte() % 4);
    while (!in.empty())
    {
        qelt::cTriMeshFace face;
        // Now and then an index beyond the vertices.
        for (uint32_t& index : face.vertices)
            index = in.byte() % (vertexCount + 2);
        face.part = in.byte() % 6;
        face.edgeFlags = in.byte() & 0x3F;
        group.faces.push_back(face);
    }
    mesh->optimise(mode);
    if (!mesh->validate())
        std::abort();
    return 0;
}
