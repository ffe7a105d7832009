// The library's set-up and services, reference counting, cells, models and objects.
#include "vis/cell.h"
#include "vis/dpvs.h"
#include "vis/services.h"
#include "vis/vis_math.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <tuple>

namespace DPVS
{
namespace
{

// A function-local static, built on first use, so the defaults exist whenever no init has supplied
// services, including before the first init and after the last exit.
Library::Services& defaultServices()
{
    static Library::Services services;
    return services;
}

// The library's one shared set-up: users counts the inits not yet matched by an exit, and services
// stays null when that first init passed null.
struct LibraryState
{
    int users = 0;
    Library::Services* services = nullptr; // not owned; the first init's
};

LibraryState& state()
{
    static LibraryState s;
    return s;
}

} // namespace

// Falls back to the defaults when no init is active or the first init passed null, so allocation
// and error reporting always have somewhere to go.
Library::Services& currentServices()
{
    return state().services != nullptr ? *state().services : defaultServices();
}

void reportError(const char* message)
{
    currentServices().error(message);
}

namespace
{

// Each block of library memory starts with the services that gave it, so it goes back to them.
constexpr std::size_t kHeader = alignof(std::max_align_t) > sizeof(void*)
                                    ? alignof(std::max_align_t)
                                    : sizeof(void*);

// Asks for kHeader extra bytes and writes the giving services' address into them, so deallocate
// can return the block to the same services even after the current ones change (for example after
// the last exit). memcpy writes the pointer without depending on the block's type. Returns null,
// writing nothing, when the services have no memory.
void* allocate(std::size_t bytes)
{
    Library::Services& from = currentServices();
    void* block = from.allocateMemory(bytes + kHeader);
    if (block == nullptr)
        return nullptr;
    Library::Services* owner = &from;
    std::memcpy(block, &owner, sizeof owner);
    return static_cast<char*>(block) + kHeader;
}

// Reads the owner back from kHeader bytes before the pointer, so it must only be given pointers
// that came from allocate. Null is accepted and ignored, which the mesh destructor relies on after
// a failed allocation.
void deallocate(void* memory)
{
    if (memory == nullptr)
        return;
    char* block = static_cast<char*>(memory) - kHeader;
    Library::Services* owner = nullptr;
    std::memcpy(&owner, block, sizeof owner);
    owner->releaseMemory(block);
}

// The byte count is the element size times count, with count widened to size_t first; nothing is
// constructed, so only trivially copyable element types are used with it.
template <class T> T* allocateArray(int count)
{
    return static_cast<T*>(allocate(sizeof(T) * static_cast<std::size_t>(count)));
}

} // namespace

// ---- library ------------------------------------------------------------------------------------

void* Library::Services::allocateMemory(std::size_t bytes)
{
    return std::malloc(bytes);
}

void Library::Services::releaseMemory(void* memory)
{
    std::free(memory);
}

double Library::Services::getTime()
{
    using namespace std::chrono;
    // The steady clock's epoch is unspecified, so only differences between two calls mean
    // anything.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The format is checked before the library's state is touched, so the error goes to the services
// passed here or, when they are null, to the defaults.
bool Library::init(int matrixFormat, Services* services)
{
    if (matrixFormat != ROW_MAJOR_ROW_VECTORS)
    {
        (services != nullptr ? *services : defaultServices())
            .error("unsupported matrix format; only row-major row-vector matrices (0)");
        return false;
    }
    LibraryState& s = state();
    // Only the first of nested inits installs its services; later inits count a user but their
    // services are ignored until every user has exited.
    if (s.users++ == 0)
        s.services = services;
    return true;
}

void Library::exit()
{
    LibraryState& s = state();
    // An exit without a matching init is ignored, so the count never goes below zero.
    if (s.users == 0)
        return;
    if (--s.users == 0)
        s.services = nullptr;
}

bool Library::isInitialised()
{
    return state().users > 0;
}

// ---- reference counting -------------------------------------------------------------------------

void ReferenceCount::release()
{
    // delete runs the virtual destructor and then the class's operator delete, which hands the
    // memory back to the services that allocated it.
    if (--references_ == 0)
        delete this;
}

// Goes through allocate, so every library object carries its owning services in the header in
// front of it.
void* ReferenceCount::operator new(std::size_t bytes, const std::nothrow_t&) noexcept
{
    return allocate(bytes);
}

void ReferenceCount::operator delete(void* memory)
{
    deallocate(memory);
}

void ReferenceCount::operator delete(void* memory, const std::nothrow_t&) noexcept
{
    deallocate(memory);
}

// ---- cells --------------------------------------------------------------------------------------

Cell* Cell::create()
{
    // Null when the services have no memory, because of the nothrow form of new.
    return new (std::nothrow) Cell;
}

Cell::Cell() : contents_(new Contents) {}

Cell::~Cell()
{
    for (Object* object : contents_->objects)
        object->setCell(nullptr);
    delete contents_;
}

int Cell::objectCount() const
{
    return static_cast<int>(contents_->objects.size());
}

// Work happens only when an object joined, left or moved since the last call; each such change
// sets the changed flag. Objects with a usable matrix go into the rebuilt hierarchy and the rest
// are collected in unusable, which is cleared first so that no object is listed twice.
void Cell::Contents::refresh()
{
    if (!changed)
        return;
    changed = false;
    std::vector<Object*> usable;
    usable.reserve(objects.size());
    unusable.clear();
    for (Object* object : objects)
        (object->hasUsableMatrix() ? usable : unusable).push_back(object);
    hierarchy.build(usable);
}

// ---- models -------------------------------------------------------------------------------------

OBBModel* OBBModel::create(const Vector3& minimum, const Vector3& maximum)
{
    // Equal minimum and maximum on any axis pass, so a flat or single-point box is accepted. The
    // negated comparisons are not needed for NaN because isFinite has already rejected it.
    if (!isFinite(minimum) || !isFinite(maximum) || minimum.x > maximum.x ||
        minimum.y > maximum.y || minimum.z > maximum.z)
    {
        reportError("OBBModel::create: the box is empty or not finite");
        return nullptr;
    }
    return new (std::nothrow) OBBModel(minimum, maximum);
}

namespace
{

Vector3 minus(const Vector3& a, const Vector3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Vector3 cross(const Vector3& a, const Vector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float dot(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// True when the quad p0 p1 p2 p3 is flat and strictly convex, so it can be drawn as one polygon.
bool flatConvexQuad(const Vector3* v, const int32_t* q)
{
    // n is the normal of the first three corners and nn is its length; nn of zero or NaN
    // (collinear or degenerate corners) rejects the quad.
    const Vector3 n = cross(minus(v[q[1]], v[q[0]]), minus(v[q[2]], v[q[0]]));
    const float nn = std::sqrt(dot(n, n));
    if (!(nn > 0))
        return false;
    float size = 0;
    // size is the longest edge seen so far and makes the tolerances scale with the quad. Each
    // corner's turn, the cross product of consecutive edges projected on n, must be positive,
    // meaning all four turns go the same way as the first.
    for (int i = 0; i < 4; ++i)
    {
        const Vector3 e = minus(v[q[(i + 1) % 4]], v[q[i]]);
        size = std::max(size, std::sqrt(dot(e, e)));
        const Vector3 f = minus(v[q[(i + 2) % 4]], v[q[(i + 1) % 4]]);
        if (!(dot(cross(e, f), n) > 1e-6f * nn * size))
            return false;
    }
    // dot(n, p3 - p0) is nn times the distance of the fourth corner from the plane of the first
    // three, so the test allows a distance of 1e-4 of the longest edge: 0.001 units for edges 10
    // units long.
    return std::fabs(dot(n, minus(v[q[3]], v[q[0]]))) <= 1e-4f * nn * size;
}

} // namespace

MeshModel* MeshModel::create(const Vector3* vertices, const Vector3i* triangles, int vertexCount,
                             int triangleCount)
{
    // Rejects null arrays and non-positive counts before anything is read, so the later loops may
    // index vertices[0] and triangles[0].
    if (vertices == nullptr || triangles == nullptr || vertexCount <= 0 || triangleCount <= 0)
    {
        reportError("MeshModel::create: no vertices or no triangles");
        return nullptr;
    }
    for (int i = 0; i < vertexCount; ++i)
        if (!isFinite(vertices[i]))
        {
            reportError("MeshModel::create: a vertex is not finite");
            return nullptr;
        }
    // Every index is checked before welding, because welded and the vertex array are indexed by
    // these values with no further checks.
    for (int t = 0; t < triangleCount; ++t)
    {
        const Vector3i& tri = triangles[t];
        for (int32_t index : {tri.i, tri.j, tri.k})
            if (index < 0 || index >= vertexCount)
            {
                reportError("MeshModel::create: a triangle names a vertex that does not exist");
                return nullptr;
            }
    }

    // Vertices at one place are one vertex, so triangles that share an edge are found even when
    // the mesh splits its vertices for normals or texture coordinates.
    std::vector<int32_t> welded(static_cast<std::size_t>(vertexCount));
    // emplace keeps the first index stored for a position, so welded[i] is the lowest index at
    // vertex i's exact coordinates. Because the tuple compares with <, -0.0 and 0.0 count as one
    // place. The same loop gathers the bounding box.
    std::map<std::tuple<float, float, float>, int32_t> seen;
    Vector3 low = vertices[0], high = vertices[0];
    for (int i = 0; i < vertexCount; ++i)
    {
        const Vector3& p = vertices[i];
        welded[static_cast<std::size_t>(i)] =
            seen.emplace(std::make_tuple(p.x, p.y, p.z), i).first->second;
        low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
    const auto at = [&](int32_t index) { return welded[static_cast<std::size_t>(index)]; };

    // Pairs of triangles across a shared edge that make a flat convex quad become one face.
    std::map<std::pair<int32_t, int32_t>, std::vector<int32_t>> byEdge;
    // Lists each triangle under its three undirected edges, ordered as minmax pairs, so neighbours
    // are found whichever way they wind the shared edge.
    for (int t = 0; t < triangleCount; ++t)
    {
        const int32_t c[3] = {at(triangles[t].i), at(triangles[t].j), at(triangles[t].k)};
        for (int e = 0; e < 3; ++e)
            byEdge[std::minmax(c[e], c[(e + 1) % 3])].push_back(t);
    }
    std::vector<Face> faces;
    faces.reserve(static_cast<std::size_t>(triangleCount));
    std::vector<bool> used(static_cast<std::size_t>(triangleCount), false);
    // Each triangle becomes one face, either alone or merged with the first unused neighbour that
    // makes a flat convex quad; used keeps a triangle from joining two faces. Marking t before the
    // search keeps it from pairing with itself.
    for (int t = 0; t < triangleCount; ++t)
    {
        if (used[static_cast<std::size_t>(t)])
            continue;
        used[static_cast<std::size_t>(t)] = true;
        const int32_t c[3] = {at(triangles[t].i), at(triangles[t].j), at(triangles[t].k)};
        Face face{{c[0], c[1], c[2], 0}, 3, {}};
        for (int e = 0; e < 3 && face.count == 3; ++e)
        {
            // opposite is the corner of t not on edge a-b. The neighbour's corner that is off the
            // edge becomes fourth; a neighbour that repeats t's corners, or a degenerate
            // neighbour, is skipped.
            const int32_t a = c[e], b = c[(e + 1) % 3], opposite = c[(e + 2) % 3];
            for (int32_t other : byEdge[std::minmax(a, b)])
            {
                if (used[static_cast<std::size_t>(other)])
                    continue;
                const int32_t o[3] = {at(triangles[other].i), at(triangles[other].j),
                                      at(triangles[other].k)};
                int32_t fourth = -1;
                for (int32_t corner : o)
                    if (corner != a && corner != b)
                        fourth = corner;
                if (fourth < 0 || fourth == opposite)
                    continue;
                // The order opposite, a, fourth, b goes round the quad in the same direction as
                // t's own order opposite, a, b, so the merged face keeps t's winding.
                const int32_t quad[4] = {opposite, a, fourth, b};
                if (!flatConvexQuad(vertices, quad))
                    continue;
                face = {{quad[0], quad[1], quad[2], quad[3]}, 4, {}};
                used[static_cast<std::size_t>(other)] = true;
                break;
            }
        }
        faces.push_back(face);
    }

    // Closed: every edge is met once in each direction. Wound outwards when the signed volume is
    // positive.
    std::map<std::pair<int32_t, int32_t>, int> directed;
    bool closed = true;
    double volume = 0;
    // A triangle with two equal welded corners makes the mesh open and stops the loop. Each
    // directed edge is counted so that the next loop can check it.
    for (int t = 0; t < triangleCount && closed; ++t)
    {
        const int32_t c[3] = {at(triangles[t].i), at(triangles[t].j), at(triangles[t].k)};
        closed = c[0] != c[1] && c[1] != c[2] && c[0] != c[2];
        for (int e = 0; e < 3; ++e)
            ++directed[{c[e], c[(e + 1) % 3]}];
        const Vector3& p0 = vertices[c[0]];
        // p0 . (p1 x p2) is six times the signed volume of the tetrahedron made by the triangle
        // and the origin; the sum gives six times the mesh's volume, positive when the triangles
        // wind counter-clockwise seen from outside.
        volume += dot(p0, cross(vertices[c[1]], vertices[c[2]]));
    }
    for (const auto& [edge, uses] : directed)
    {
        if (!closed)
            break;
        const auto back = directed.find({edge.second, edge.first});
        // Closed needs each directed edge used exactly once and its reverse present exactly once;
        // a T-junction, a hole or a flipped triangle fails this.
        closed = uses == 1 && back != directed.end() && back->second == 1;
    }
    // A zero volume, such as a flat double-sided sheet, is not treated as closed even when its
    // edges pair up.
    closed = closed && volume != 0;
    // Non-positive volume flips every normal, so an inward-wound mesh still gets outward normals;
    // an open mesh gets this flip as well.
    const float outwards = volume > 0 ? 1.0f : -1.0f;
    for (Face& face : faces)
    {
        const Vector3& p0 = vertices[face.corners[0]];
        const Vector3 n =
            cross(minus(vertices[face.corners[1]], p0), minus(vertices[face.corners[2]], p0));
        // The normal is not normalised: its length is twice the area of the triangle made by
        // corners 0 to 2.
        face.normal = {n.x * outwards, n.y * outwards, n.z * outwards};
    }

    auto* model = new (std::nothrow) MeshModel(low, high);
    if (model == nullptr)
        return nullptr;
    // The faces hold welded indices, which always name a vertex in the original array, so the
    // vertices are copied unchanged.
    model->vertices_ = allocateArray<Vector3>(vertexCount);
    model->faces_ = allocateArray<Face>(static_cast<int>(faces.size()));
    if (model->vertices_ == nullptr || model->faces_ == nullptr)
    {
        // release deletes the model, and its destructor passes any null array to deallocate, which
        // ignores it.
        model->release();
        return nullptr;
    }
    std::copy(vertices, vertices + vertexCount, model->vertices_);
    std::copy(faces.begin(), faces.end(), model->faces_);
    model->vertexCount_ = vertexCount;
    model->faceCount_ = static_cast<int>(faces.size());
    model->closed_ = closed;
    return model;
}

MeshModel::~MeshModel()
{
    deallocate(vertices_);
    deallocate(faces_);
}

// ---- objects ------------------------------------------------------------------------------------

Object* Object::create(Model* testModel)
{
    if (testModel == nullptr)
    {
        reportError("Object::create: an object needs a test model");
        return nullptr;
    }
    return new (std::nothrow) Object(testModel);
}

// testModel_ is set in the member initialiser before the call, so the identity matrix can build
// the cell box; cell_ is still null, so no cell is marked as changed.
Object::Object(Model* testModel) : testModel_(testModel)
{
    testModel_->addReference();
    setObjectToCellMatrix(Matrix4x4{});
}

Object::~Object()
{
    setCell(nullptr);
    testModel_->release();
    if (writeModel_ != nullptr)
        writeModel_->release();
}

// Leaving a cell moves the list's last object into this object's slot and updates that object's
// cellSlot, so removal takes constant time and the slots stay exact. When this object is last, it
// writes itself back before the pop. Both the old cell and the new one are marked changed.
void Object::setCell(Cell* cell)
{
    if (cell == cell_)
        return;
    if (cell_ != nullptr)
    {
        std::vector<Object*>& list = cell_->contents().objects;
        Object* last = list.back();
        list[static_cast<std::size_t>(cellSlot)] = last;
        last->cellSlot = cellSlot;
        list.pop_back();
        cell_->contents().changed = true;
        cellSlot = -1;
    }
    cell_ = cell;
    if (cell_ != nullptr)
    {
        std::vector<Object*>& list = cell_->contents().objects;
        cellSlot = static_cast<int32_t>(list.size());
        list.push_back(this);
        cell_->contents().changed = true;
    }
}

void Object::setObjectToCellMatrix(const Matrix4x4& matrix)
{
    objectToCell_ = matrix;
    // In row-vector form the projective terms are elements 3, 7 and 11, so an affine matrix has 0,
    // 0, 0 and 1 in the last column.
    const bool affine =
        matrix.m[3] == 0 && matrix.m[7] == 0 && matrix.m[11] == 0 && matrix.m[15] == 1;
    const bool usable = affine && invert(matrix, cellToObject);
    // The error is reported only when an object goes from usable to unusable. usable_ starts true,
    // so an object's first bad matrix is always reported.
    if (!usable && usable_)
        reportError("Object::setObjectToCellMatrix: the matrix is not finite, not affine or "
                    "cannot be inverted; the object is always visible");
    usable_ = usable;
    if (usable_)
    {
        const Vector3& low = testModel_->boxMinimum();
        const Vector3& high = testModel_->boxMaximum();
        // Bits 0, 1 and 2 of i choose the high or low x, y and z, covering all eight corners; for
        // example, i = 5 gives (high.x, low.y, high.z). w is ignored because an affine matrix
        // leaves it at 1. An unusable matrix keeps the previous cell box.
        for (int i = 0; i < 8; ++i)
        {
            const Vector4 p = transformPoint(
                {i & 1 ? high.x : low.x, i & 2 ? high.y : low.y, i & 4 ? high.z : low.z}, matrix);
            if (i == 0)
            {
                cellMinimum = cellMaximum = {p.x, p.y, p.z};
                continue;
            }
            cellMinimum = {std::min(cellMinimum.x, p.x), std::min(cellMinimum.y, p.y),
                           std::min(cellMinimum.z, p.z)};
            cellMaximum = {std::max(cellMaximum.x, p.x), std::max(cellMaximum.y, p.y),
                           std::max(cellMaximum.z, p.z)};
        }
    }
    if (cell_ != nullptr)
        cell_->contents().changed = true;
}

void Object::setWriteModel(Model* model)
{
    if (model != nullptr && dynamic_cast<MeshModel*>(model) == nullptr)
    {
        reportError("Object::setWriteModel: only a mesh model can hide other objects");
        return;
    }
    // The new model gains its reference before the old one is released, so setting the current
    // write model again never drops its count to zero. A rejected model leaves the current write
    // model in place.
    if (model != nullptr)
        model->addReference();
    if (writeModel_ != nullptr)
        writeModel_->release();
    writeModel_ = model;
}

} // namespace DPVS
