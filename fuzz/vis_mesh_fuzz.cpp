// Gives the visibility library meshes, matrices and cameras made of arbitrary bytes (any floats,
// any indices): models are made or refused, and queries report each object at most once, those
// whose matrix cannot place them always.
#include "fuzz/fuzz_bytes.h"
#include "vis/dpvs.h"

#include <cstdint>
#include <set>
#include <vector>

namespace
{

using qelt::fuzz::cBytes;

// Traps so that a broken promise shows as a crash.
void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

DPVS::Vector3 vector(cBytes& in, bool small)
{
    const qelt::cVector3f v = in.vector(small);
    return {v.x, v.y, v.z};
}

// The first byte is a mask: bit i%8 decides whether elements i and i+8 are read, so mask 0x01
// fills only m[0] and m[8]; the rest keep the default-constructed values.
DPVS::Matrix4x4 matrix(cBytes& in, bool small)
{
    DPVS::Matrix4x4 m;
    const uint8_t filled = in.byte();
    for (int i = 0; i < 16; ++i)
        if ((filled & (1u << (i % 8))) != 0)
            m.m[i] = in.coordinate(small);
    return m;
}

// Collects the object of every INSTANCE_VISIBLE command so that repeats can be counted afterwards.
struct Seen : DPVS::Commander
{
    std::vector<DPVS::Object*> visible;
    void command(Command command) override
    {
        if (command == INSTANCE_VISIBLE)
            visible.push_back(getInstanceObject());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    cBytes in(data, size);
    const uint8_t mode = in.byte();
    const bool small = (mode & 1) != 0;
    DPVS::Library::init(0, nullptr);
    DPVS::Cell* cell = DPVS::Cell::create();
    DPVS::Camera* camera = DPVS::Camera::create();
    camera->setCell(cell);
    DPVS::Frustum frustum;
    frustum.projection = matrix(in, small);
    camera->setFrustum(frustum);
    // The top two bits of the mode byte give 0..3 here; bit 0 chose small coordinates.
    camera->setParameters(320, 192, mode >> 6, 1, 1);

    std::vector<DPVS::Object*> objects;
    // Up to 7 objects, each with 0..31 vertices and 0..31 triangles.
    const int objectCount = in.byte() % 8;
    for (int n = 0; n < objectCount; ++n)
    {
        const int vertexCount = in.byte() % 32;
        const int triangleCount = in.byte() % 32;
        std::vector<DPVS::Vector3> vertices(static_cast<std::size_t>(vertexCount));
        for (DPVS::Vector3& v : vertices)
            v = vector(in, small);
        std::vector<DPVS::Vector3i> triangles(static_cast<std::size_t>(triangleCount));
        for (DPVS::Vector3i& t : triangles)
            t = {in.byte() - 2, in.byte(), in.byte()};
        DPVS::MeshModel* mesh =
            DPVS::MeshModel::create(vertices.data(), triangles.data(), vertexCount, triangleCount);
        // A refused mesh falls back to a box made from two vectors; if that is refused too, no
        // object is made.
        DPVS::Model* test = mesh;
        if (test == nullptr)
            test = DPVS::OBBModel::create(vector(in, small), vector(in, small));
        if (test == nullptr)
            continue;
        DPVS::Object* object = DPVS::Object::create(test);
        check(object != nullptr);
        if (mesh != nullptr)
        {
            // Faces must number between half the triangles, rounded up, and all of them: 5
            // triangles allow 3 to 5.
            check(mesh->faceCount() >= (triangleCount + 1) / 2 &&
                  mesh->faceCount() <= triangleCount);
            object->setWriteModel(mesh);
        }
        test->release();
        object->setObjectToCellMatrix(matrix(in, small));
        object->setCell(cell);
        objects.push_back(object);
    }

    // Each pass reads at least the mask byte while input remains, so the loop ends; each pass
    // places the camera anew and runs one query.
    while (!in.empty())
    {
        camera->setCameraToCellMatrix(matrix(in, small));
        Seen seen;
        camera->resolveVisibility(&seen);
        const std::set<DPVS::Object*> once(seen.visible.begin(), seen.visible.end());
        // The set drops repeats, so equal sizes mean no object was reported twice.
        check(once.size() == seen.visible.size());
        for (DPVS::Object* object : objects)
            if (!object->hasUsableMatrix())
                check(once.count(object) == 1);
    }
    for (DPVS::Object* object : objects)
        object->release();
    camera->release();
    cell->release();
    DPVS::Library::exit();
    return 0;
}
