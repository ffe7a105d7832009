// Optimises a mesh made of arbitrary vertices and faces (any floats, any indices, any parts and
// edge flags), as a damaged model file hands them to the builder; the result must be a mesh that
// draws: every index inside its range, every face inside the vertices.
#include "render/tri_mesh.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{

// Reads the input front to back; past the end everything reads as zero.
class cBytes
{
  public:
    cBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return offset_ >= size_; }
    uint8_t byte() { return offset_ < size_ ? data_[offset_++] : 0; }
    float real()
    {
        uint8_t bytes[4] = {byte(), byte(), byte(), byte()};
        float value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }
    // Small whole numbers make shared corners, T-junctions and creases likely.
    float coordinate(bool small) { return small ? static_cast<int8_t>(byte()) / 4.0f : real(); }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
};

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
