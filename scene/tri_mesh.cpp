// The triangle mesh: stored form with validation, bounds, the renderer buffers and the drawing of
// each part by the scene's style rules.
#include "scene/tri_mesh.h"

#include "core/component_type.h"
#include "core/log_manager.h"
#include "render/collision_query.h"
#include "render/collision_tree.h"
#include "render/render_context.h"
#include "render/renderer_loader.h"
#include "scene/material.h"
#include "scene/scene.h"
#include "scene/scene_events.h"
#include "scene/segment_io.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace qelt
{
namespace
{
// Calls staticType once during static initialisation, so the function-local type object is built
// when the program starts rather than at its first use.
[[maybe_unused]] const cComponentType& registered = cTriMesh::staticType();

constexpr uint32_t kEffectPencil = 38;
constexpr uint32_t kOpacityTransparent = 0x7F000000u;

// Compares bit patterns, not values: 0.0f and -0.0f count as different, and two NaNs with the same
// bits count as equal, so a vertex always equals its own copy.
bool sameFloat(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameVector(const cVector3f& a, const cVector3f& b)
{
    return sameFloat(a.x, b.x) && sameFloat(a.y, b.y) && sameFloat(a.z, b.z);
}

// A list of plain items: a count, the items, the end; read lists grow as items arrive.
template <typename T, typename Io> void ioVector(cStream& stream, std::vector<T>& list, Io ioItem)
{
    // Saving writes the count, each item, then the end marker. Loading reads into a separate
    // vector and swaps it in only if the stream has not failed, so a broken read leaves the
    // caller's list exactly as it was.
    if (!stream.isLoading())
    {
        stream.writeCount(static_cast<uint32_t>(list.size()));
        for (T& item : list)
            ioItem(item);
        stream.endList();
        return;
    }
    std::vector<T> read;
    // The stored count only bounds the loop. Reading stops at the first failure, so memory grows
    // only with items actually read, however large the count claims to be.
    for (uint32_t n = stream.readCount(); n > 0 && !stream.failed(); --n)
        ioItem(read.emplace_back());
    stream.endList();
    if (!stream.failed())
        list.swap(read);
}

void ioBatch(cStream& stream, cPrimitiveBatch& batch)
{
    // The chain order is the stored order of the four fields; saving and loading share it.
    stream.io(batch.type).io(batch.range).io(batch.start).io(batch.count);
}

// Read a piece at a time in one call each, so a count that no data backs costs no more memory
// than the data read.
void ioRun(cStream& stream, std::vector<uint16_t>& run)
{
    if (!stream.isLoading())
    {
        ioVector(stream, run, [&](uint16_t& index) { stream.io(index); });
        return;
    }
    // Each step grows the vector by at most 32768 entries and reads them in one call. For example,
    // a count of 100000 reads pieces of 32768, 32768, 32768 and 1696.
    constexpr uint32_t kPiece = 32 * 1024;
    std::vector<uint16_t> read;
    for (uint32_t left = stream.readCount(); left > 0 && !stream.failed();)
    {
        const uint32_t piece = std::min(left, kPiece);
        read.resize(read.size() + piece);
        // Reads into the tail that the resize just added; earlier pieces stay in place.
        stream.ioRun(read.data() + read.size() - piece, piece);
        left -= piece;
    }
    stream.endList();
    if (!stream.failed())
        run.swap(read);
}

void ioPart(cStream& stream, cTriMeshPart& part)
{
    // All four batch lists are stored first, then all four index lists, each as a counted list.
    for (std::vector<cPrimitiveBatch>& list : part.batchLists)
        ioVector(stream, list, [&](cPrimitiveBatch& batch) { ioBatch(stream, batch); });
    for (std::vector<std::vector<uint16_t>>& list : part.indexLists)
        ioVector(stream, list, [&](std::vector<uint16_t>& run) { ioRun(stream, run); });
}

void ioFace(cStream& stream, cTriMeshFace& face)
{
    // The part goes in the low 16 bits and the edge flags in the high 16 (part 5, flags 3 gives
    // 0x00030005). On saving, the unpacking below writes back the same values; on loading, the
    // read replaces packed before it is split.
    uint32_t packed = static_cast<uint32_t>(face.part) | static_cast<uint32_t>(face.edgeFlags)
                                                             << 16;
    stream.io(face.vertices[0]).io(face.vertices[1]).io(face.vertices[2]).io(packed);
    face.part = static_cast<uint16_t>(packed & 0xFFFFu);
    face.edgeFlags = static_cast<uint16_t>(packed >> 16);
}

void ioVertex(cStream& stream, cTriMeshVertex& vertex)
{
    // The colours pass through cColouri for the stream call and are copied back afterwards. On
    // saving, that copy-back leaves the values unchanged.
    cColouri colour{vertex.colour}, colour2{vertex.colour2};
    stream.io(vertex.position).io(vertex.normal).io(colour).io(colour2);
    stream.io(vertex.texCoordCount).io(vertex.texCoords[0]).io(vertex.texCoords[1]);
    vertex.colour = colour.argb;
    vertex.colour2 = colour2.argb;
}

} // namespace

// Floats are compared bitwise. Only the first texCoordCount pairs (at most 4) are compared, so
// values left in unused slots do not make otherwise equal vertices differ.
bool operator==(const cTriMeshVertex& a, const cTriMeshVertex& b)
{
    if (!sameVector(a.position, b.position) || !sameVector(a.normal, b.normal) ||
        a.colour != b.colour || a.colour2 != b.colour2 || a.texCoordCount != b.texCoordCount)
        return false;
    for (int k = 0; k < std::min<int>(a.texCoordCount, 4); ++k)
        if (!sameFloat(a.texCoords[k].x, b.texCoords[k].x) ||
            !sameFloat(a.texCoords[k].y, b.texCoords[k].y))
            return false;
    return true;
}

cTriMesh::cTriMesh(std::string name) : cComponent(std::move(name))
{
    // Fifteen random bits, so the value stays within 0..1 whatever the platform's RAND_MAX.
    pencil2 = static_cast<float>(std::rand() & 0x7FFF) / 32767.0f;
    // The scene's override material and style are taken once, at construction; setOverride
    // replaces them later.
    if (cScene* scene = link_.scene())
    {
        overrideMaterial_ = scene->overrideMaterial();
        style_ = scene->style();
    }
    // The destructor detaches these same two sinks by name.
    attachSink("Renderer.Invalidate", invalidateSink_);
    attachSink("Renderer.Restore", restoreSink_);
}

cTriMesh::~cTriMesh()
{
    detachSink("Renderer.Invalidate", invalidateSink_);
    detachSink("Renderer.Restore", restoreSink_);
    releaseBuffers();
}

cComponentType& cTriMesh::staticType()
{
    static cComponentType type("TriMesh", &cComponent::staticType(), &createComponentOf<cTriMesh>);
    return type;
}

const cComponentType& cTriMesh::getType() const
{
    return staticType();
}

// ---- stored form --------------------------------------------------------------------------------

void cTriMesh::serialise(cStream& stream)
{
    // The stored order is: base component, vertices, ranges, face groups, vertex format, shared
    // components, part materials, then the sketch values.
    cComponent::serialise(stream);
    ioVector(stream, vertices, [&](cTriMeshVertex& v) { ioVertex(stream, v); });
    ioVector(stream, ranges, [&](cVertexRange& r) { stream.io(r.first).io(r.last); });

    if (!stream.isLoading())
    {
        stream.writeCount(static_cast<uint32_t>(faceGroups.size()));
        for (cTriMeshFaceGroup& group : faceGroups)
        {
            ioVector(stream, group.faces, [&](cTriMeshFace& f) { ioFace(stream, f); });
            stream.io(group.value);
            ioVector(stream, group.parts, [&](cTriMeshPart& p) { ioPart(stream, p); });
        }
        stream.endList();
    }
    else
    {
        // Face groups are read into a fresh list and swapped in only after the whole list reads
        // without failure. The old groups' buffers are released first; the new groups arrive
        // without index buffers, so the next draw rebuilds them.
        std::list<cTriMeshFaceGroup> read;
        for (uint32_t n = stream.readCount(); n > 0 && !stream.failed(); --n)
        {
            cTriMeshFaceGroup& group = read.emplace_back();
            ioVector(stream, group.faces, [&](cTriMeshFace& f) { ioFace(stream, f); });
            stream.io(group.value);
            ioVector(stream, group.parts, [&](cTriMeshPart& p) { ioPart(stream, p); });
        }
        stream.endList();
        if (!stream.failed())
        {
            releaseBuffers();
            faceGroups.swap(read);
        }
    }

    stream.io(vertexFormat).io(sharedComponents);
    ioVector(stream, partMaterials,
             [&](cTriMeshPartMaterial& part)
             {
                 ioTyped(stream, part.material, "part material");
                 stream.io(part.style);
             });
    // The local starts from the member so that saving writes the current count. The member is
    // updated only after a load that did not fail.
    uint32_t passes = sketchPassCount;
    stream.io(passes).io(pencil2).io(passes).io(pencil1).io(sketchJitter);
    // A successful load drops every buffer and re-checks the data, so the next draw builds from
    // data that passed validate, or draws nothing if it did not.
    if (!stream.isLoading() || stream.failed())
        return;
    sketchPassCount = passes;
    releaseBuffers();
    validate();
}

// Clears broken_ and sets it again at the first failed check, logging why. A broken mesh reports
// no collision hits and is not drawn.
bool cTriMesh::validate()
{
    broken_ = false;
    const auto fail = [&](const char* what)
    {
        debugf("Mesh %s: %s; it is drawn as nothing\n", name().c_str(), what);
        broken_ = true;
        return false;
    };
    const std::size_t vertexCount = vertices.size();
    // first is checked to be non-negative and no greater than last before last is cast to size_t,
    // so the cast never sees a negative value. A range {10, 14} holds 5 vertices.
    for (const cVertexRange& range : ranges)
        if (range.first < 0 || range.first > range.last ||
            static_cast<std::size_t>(range.last) >= vertexCount ||
            range.last - range.first + 1 > kMaxRangeVertices)
            return fail("a vertex range lies outside the vertices or is too long");
    for (const cTriMeshFaceGroup& group : faceGroups)
    {
        // Face indices are checked against the whole vertex array, not against any range.
        for (const cTriMeshFace& face : group.faces)
            for (uint32_t v : face.vertices)
                if (v >= vertexCount)
                    return fail("a face names a vertex beyond the last");
        uint64_t total = 0;
        for (const cTriMeshPart& part : group.parts)
            for (const std::vector<std::vector<uint16_t>>& list : part.indexLists)
            {
                // Run r of each index list indexes into range r, so a list cannot have more runs
                // than there are ranges.
                if (list.size() > ranges.size())
                    return fail("an index list has more runs than there are ranges");
                for (std::size_t r = 0; r < list.size(); ++r)
                {
                    // Indices are relative to their range's first vertex: for range {10, 14} the
                    // span is 4, so indices 0 to 4 pass and 5 fails.
                    const int32_t span = ranges[r].last - ranges[r].first;
                    total += list[r].size();
                    for (uint16_t index : list[r])
                        if (index > span)
                            return fail("an index lies outside its vertex range");
                }
            }
        // Keeps the group's index total, and every batch start derived from it, within int32,
        // which buildIndexBuffer casts them to.
        if (total > 0x7FFFFFFFu)
            return fail("the index lists are too long");
    }
    return true;
}

// ---- geometry -----------------------------------------------------------------------------------

void cTriMesh::bounds(cBox3f& out) const
{
    // With no vertices the box is left default-constructed rather than seeded from a vertex.
    if (vertices.empty())
    {
        out = cBox3f{};
        return;
    }
    out = {vertices.front().position, vertices.front().position};
    for (const cTriMeshVertex& v : vertices)
    {
        out.minimum = {std::min(out.minimum.x, v.position.x), std::min(out.minimum.y, v.position.y),
                       std::min(out.minimum.z, v.position.z)};
        out.maximum = {std::max(out.maximum.x, v.position.x), std::max(out.maximum.y, v.position.y),
                       std::max(out.maximum.z, v.position.z)};
    }
}

// Orders lexicographically by position, normal, both colours, texture coordinate count, then the
// first texCoordCount pairs. It compares floats by value, so 0.0f and -0.0f tie here even though
// operator== tells them apart.
bool cTriMesh::vertexLess(const cTriMeshVertex& a, const cTriMeshVertex& b) const
{
    const float fa[6] = {a.position.x, a.position.y, a.position.z,
                         a.normal.x,   a.normal.y,   a.normal.z};
    const float fb[6] = {b.position.x, b.position.y, b.position.z,
                         b.normal.x,   b.normal.y,   b.normal.z};
    for (int i = 0; i < 6; ++i)
        if (fa[i] != fb[i])
            return fa[i] < fb[i];
    if (a.colour != b.colour)
        return a.colour < b.colour;
    if (a.colour2 != b.colour2)
        return a.colour2 < b.colour2;
    if (a.texCoordCount != b.texCoordCount)
        return a.texCoordCount < b.texCoordCount;
    for (int k = 0; k < std::min<int>(a.texCoordCount, 4); ++k)
    {
        if (a.texCoords[k].x != b.texCoords[k].x)
            return a.texCoords[k].x < b.texCoords[k].x;
        if (a.texCoords[k].y != b.texCoords[k].y)
            return a.texCoords[k].y < b.texCoords[k].y;
    }
    return false;
}

// The tree reads the three vertex indices at the start of each face.
static_assert(offsetof(cTriMeshFace, vertices) == 0);

// The tree is built once and then reused. It covers only the first face group, and an empty mesh
// builds it from empty input. The strides let the tree read each position and face in place inside
// the larger records.
void cTriMesh::prepareCollisionTree()
{
    if (collisionTree_)
        return;
    collisionTree_ = std::make_unique<cCollisionTree>();
    cCollisionTreeInput input;
    if (!vertices.empty() && !faceGroups.empty())
    {
        input.positions = &vertices.front().position;
        input.positionCount = vertices.size();
        input.positionStride = sizeof(cTriMeshVertex);
        const std::vector<cTriMeshFace>& faces = faceGroups.front().faces;
        input.faces = faces.data();
        input.faceCount = faces.size();
        input.faceStride = sizeof(cTriMeshFace);
    }
    collisionTree_->build(input);
}

bool cTriMesh::intersectRay(const cRay& ray, cHitRecord& hit)
{
    // A broken mesh reports no hit without building the tree.
    if (broken_)
        return false;
    prepareCollisionTree();
    return collisionTree_->intersectRay(ray, hit);
}

bool cTriMesh::intersectSphere(const cSphere& sphere, cHitRecord& hit)
{
    if (broken_)
        return false;
    prepareCollisionTree();
    return collisionTree_->intersectSphere(sphere, hit);
}

void cTriMesh::setOverride(cMaterial* material, int32_t style)
{
    overrideMaterial_ = material;
    style_ = style;
}

// The part materials and the override material are moved into locals, so the members are already
// empty when those references are released at return.
void cTriMesh::dropReferences()
{
    std::vector<cTriMeshPartMaterial> parts;
    parts.swap(partMaterials);
    cRef<cMaterial> dropped = std::move(overrideMaterial_);
    setListeners({});
}

// ---- buffers ------------------------------------------------------------------------------------

void cTriMesh::loadMaterials()
{
    for (cTriMeshPartMaterial& part : partMaterials)
        if (part.material)
            part.material->ensureLoaded();
}

// Clearing buffersReady_ makes the next draw rebuild every buffer.
void cTriMesh::releaseBuffers()
{
    vertexBuffer_.reset();
    for (cTriMeshFaceGroup& group : faceGroups)
        group.indexBuffer.reset();
    buffersReady_ = false;
}

// Without a renderer, buffersReady_ stays false and the build is retried at the next draw. An
// empty or broken mesh is marked ready with no buffers, so it is not retried every frame.
void cTriMesh::buildBuffers()
{
    if (currentRenderer() == nullptr)
        return;
    if (!vertices.empty() && !broken_)
    {
        buildVertexBuffer();
        for (cTriMeshFaceGroup& group : faceGroups)
            buildIndexBuffer(group);
    }
    buffersReady_ = true;
}

void cTriMesh::buildVertexBuffer()
{
    cRenderer* renderer = currentRenderer();
    if (renderer == nullptr)
        return;
    // A zero format is only logged; the buffer is still created, and no component gets filled.
    if (vertexFormat == 0)
        debugf("mesh has no active buffers\n");
    vertexBuffer_ = renderer->createVertexBuffer(vertexFormat, sharedComponents, ranges,
                                                 (bufferFlags & BufferDynamic) != 0);
    fillVertexBuffer(vertexFormat);
}

// For each range i, every component present in format is locked within sub-buffer i over entries 0
// to last-first, and one value per vertex is written. Positions and normals take 3 floats, colours
// one uint32, texture coordinates 2 floats. A range {4, 6} fills 3 entries, with the lock ending
// at 2.
void cTriMesh::fillVertexBuffer(uint32_t format)
{
    if (!vertexBuffer_ || ranges.empty())
        return;
    static constexpr uint32_t kOrder[] = {eVertexPosition, eVertexNormal, eVertexColour,
                                          eVertexColour2,  eVertexTex0,   eVertexTex1,
                                          eVertexTex2,     eVertexTex3};
    for (std::size_t i = 0; i < ranges.size(); ++i)
    {
        const cVertexRange range = ranges[i];
        const int count = range.last - range.first + 1;
        for (uint32_t component : kOrder)
        {
            if ((format & component) == 0)
                continue;
            void* target =
                vertexBuffer_->lock(component, static_cast<int>(i), 0, range.last - range.first, 1);
            // A component whose lock gives no memory is skipped and not unlocked.
            if (target == nullptr)
                continue;
            auto* f = static_cast<float*>(target);
            auto* u = static_cast<uint32_t*>(target);
            for (int n = 0; n < count; ++n)
            {
                const cTriMeshVertex& v = vertices[static_cast<std::size_t>(range.first + n)];
                switch (component)
                {
                case eVertexPosition:
                    f[3 * n] = v.position.x, f[3 * n + 1] = v.position.y,
                          f[3 * n + 2] = v.position.z;
                    break;
                case eVertexNormal:
                    f[3 * n] = v.normal.x, f[3 * n + 1] = v.normal.y, f[3 * n + 2] = v.normal.z;
                    break;
                case eVertexColour:
                    u[n] = v.colour;
                    break;
                case eVertexColour2:
                    u[n] = 0; // the materials of this system give every range 0
                    break;
                default:
                {
                    // Only the four texture flags reach this branch, because kOrder lists the
                    // other components as cases above.
                    const int k = component == eVertexTex0   ? 0
                                  : component == eVertexTex1 ? 1
                                  : component == eVertexTex2 ? 2
                                                             : 3;
                    // Slots at or beyond texCoordCount are written as zeros, so every vertex fills
                    // the full stride.
                    const bool present = v.texCoordCount > k;
                    f[2 * n] = present ? v.texCoords[k].x : 0.0f;
                    f[2 * n + 1] = present ? v.texCoords[k].y : 0.0f;
                }
                }
            }
            vertexBuffer_->unlock(component, static_cast<int>(i));
        }
    }
}

// All runs of all parts go into one index buffer, part by part, list 0 to 3, run by run. Each run
// becomes a batch that records its range, its start position and its primitive count. For example,
// list 0 with runs of 6 (range 0) and 3 (range 1), then list 1 with a run of 4 (range 0), gives
// triangles {r0, 0, 2}, {r1, 6, 1} and lines {r0, 9, 2}.
void cTriMesh::buildIndexBuffer(cTriMeshFaceGroup& group)
{
    std::size_t total = 0;
    for (cTriMeshPart& part : group.parts)
    {
        for (std::vector<cPrimitiveBatch>& list : part.batchLists)
            list.clear();
        for (const std::vector<std::vector<uint16_t>>& list : part.indexLists)
            for (const std::vector<uint16_t>& run : list)
                total += run.size();
    }
    group.indexBuffer.reset();
    cRenderer* renderer = currentRenderer();
    if (total == 0 || renderer == nullptr)
        return;
    const bool wide = (bufferFlags & BufferWide) != 0;
    const std::vector<cVertexRange> whole{{0, static_cast<int32_t>(total - 1)}};
    group.indexBuffer = renderer->createIndexBuffer(wide, (bufferFlags & BufferShared) != 0, whole,
                                                    (bufferFlags & BufferDynamic) != 0);
    if (!group.indexBuffer)
        return;
    void* target = group.indexBuffer->lock(0, 0, static_cast<int>(total - 1), 0);
    std::size_t position = 0;
    for (cTriMeshPart& part : group.parts)
        for (int k = 0; k < 4; ++k)
            for (std::size_t r = 0; r < part.indexLists[k].size(); ++r)
            {
                const std::vector<uint16_t>& run = part.indexLists[k][r];
                if (target != nullptr)
                {
                    // In wide mode, each 16-bit index is widened as it is copied into the 32-bit
                    // buffer.
                    if (wide)
                        std::copy(run.begin(), run.end(),
                                  static_cast<uint32_t*>(target) + position);
                    else
                        std::copy(run.begin(), run.end(),
                                  static_cast<uint16_t*>(target) + position);
                }
                const int32_t count =
                    static_cast<int32_t>(k == 0 ? run.size() / 3 : run.size() / 2);
                part.batchLists[k].push_back(
                    {k == 0 ? cPrimitiveBatch::TriangleList : cPrimitiveBatch::LineList,
                     static_cast<int32_t>(r), static_cast<int32_t>(position), count});
                position += run.size();
            }
    if (target != nullptr)
        group.indexBuffer->unlock(0);
}

// ---- drawing ------------------------------------------------------------------------------------

void cTriMesh::draw(cRenderContext& context)
{
    if (!buffersReady_)
        buildBuffers();
    cRenderer* renderer = currentRenderer();
    if (!vertexBuffer_ || renderer == nullptr || faceGroups.empty() || broken_)
        return;
    cTriMeshFaceGroup& group = faceGroups.front();
    // Only the first face group is drawn, and only parts that have both a material entry and
    // geometry.
    const std::size_t parts = std::min(partMaterials.size(), group.parts.size());
    for (std::size_t i = 0; i < parts; ++i)
        drawPart(context, *renderer, i, group);
}

void cTriMesh::drawPart(cRenderContext& context, cRenderer& renderer, std::size_t i,
                        cTriMeshFaceGroup& group)
{
    cTriMeshPart& part = group.parts[i];
    cMaterial* own = partMaterials[i].material.get();
    cMaterial* override = overrideMaterial_.get();
    cScene* scene = link_.scene();
    // With an override present, the mesh-wide style replaces the part's. OR-ing both into either
    // lets mesh-wide wireframe, sketch and silhouette bits add to any part.
    const int32_t style =
        override != nullptr ? style_ : static_cast<int32_t>(partMaterials[i].style);
    const int32_t either = style | style_;
    const bool transparentOverride = override != nullptr && override->name() == "transparent";
    const bool partOpaque =
        own != nullptr && renderer.isEffectOpaque(static_cast<int>(own->renderMaterial().effect));
    const bool silhouette = (either & eStyleSilhouette) != 0;
    cRendererVBHandle* vb = vertexBuffer_.get();
    cRendererIBHandle* ib = group.indexBuffer.get();

    if ((style & eStyleFilled) != 0 && own != nullptr)
    {
        cMaterial* material = override != nullptr ? override : own;
        bool substituted = false;
        // A non-transparent override on a part whose own effect is not opaque is replaced by the
        // scene's built-in transparent material, when the scene has one.
        if (override != nullptr && !partOpaque && !transparentOverride && scene != nullptr &&
            scene->builtinMaterial(eBuiltinTransparent) != nullptr)
        {
            material = scene->builtinMaterial(eBuiltinTransparent);
            substituted = true;
        }
        material->ensureLoaded();
        if (context.drawsClass(material->effectClass()))
        {
            cRenderMaterial& drawn = material->renderMaterial();
            // These values are written into the material's render settings just before the draw,
            // so meshes sharing the material each draw with their own pencil values.
            if (drawn.effect == kEffectPencil)
                drawn.vectors["vDAT"] = {pencil1, pencil2, 0, 1};
            if (transparentOverride || substituted)
                drawn.dwords["dOPC"] = kOpacityTransparent;
            // Depth writing is on only when a silhouette follows; the silhouette pass then reuses
            // the same triangle batches.
            drawn.dwords["dZWriteEnable"] = silhouette ? 1 : 0;
            renderer.draw(&context, vb, ib, drawn, part.batchLists[0]);
            if (silhouette && scene != nullptr)
                renderer.draw(&context, vb, ib, scene->silhouetteMaterial(), part.batchLists[0]);
        }
    }
    // The wireframe and sketch passes need the scene's materials and run only when the context
    // draws class 2.
    if (!context.drawsClass(2) || scene == nullptr)
        return;
    if ((either & eStyleWireframe) != 0)
    {
        // Lines of list 1 use the solid material over filled parts and the outline material
        // otherwise; list 2 always uses solid.
        renderer.draw(&context, vb, ib,
                      (style & eStyleFilled) != 0 ? scene->solidMaterial()
                                                  : scene->outlineMaterial(),
                      part.batchLists[1]);
        renderer.draw(&context, vb, ib, scene->solidMaterial(), part.batchLists[2]);
    }
    if ((either & eStyleSketch) != 0 && sketchPassCount >= 1)
    {
        cRenderMaterial& sketch = scene->sketchMaterial();
        // Each pass scales the vector by its pass number: with 3 passes it gets (191, 173), (382,
        // 346) and (573, 519), each followed by sketchJitter and 0.
        const uint32_t passes = std::min(sketchPassCount, kMaxSketchPasses);
        for (uint32_t j = 1; j <= passes; ++j)
        {
            sketch.vectors["vDAT"] = {191.0f * j, 173.0f * j, sketchJitter, 0};
            renderer.draw(&context, vb, ib, sketch, part.batchLists[3]);
        }
    }
}

} // namespace qelt
