// The triangle mesh: stored vertices, faces grouped into parts with their materials and index
// lists, the renderer buffers built from them, and the drawing of each part by the style rules.
#pragma once

#include "core/component.h"
#include "core/event_sink.h"
#include "core/ref_count.h"
#include "core/stream.h"
#include "core/vector.h"
#include "render/renderer.h"
#include "render/renderer_handle.h"
#include "scene/scene_link.h"

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

namespace qelt
{

class cCollisionTree;
class cMaterial;
class cRenderMaterial;
struct cHitRecord;
struct cRay;
struct cRenderContext;
struct cSphere;

// One vertex as held in memory.
struct cTriMeshVertex
{
    uint8_t texCoordCount = 0; // 0 to 4
    cVector3f position;
    cVector3f normal;
    uint32_t colour = 0;
    uint32_t colour2 = 0;
    cVector2f texCoords[4];
};
// Exact equality: position, normal, colours, count and the first count coordinate pairs.
bool operator==(const cTriMeshVertex& a, const cTriMeshVertex& b);

struct cTriMeshFace
{
    uint32_t vertices[3] = {0, 0, 0};
    uint16_t part = 0;
    uint16_t edgeFlags = 0;
};

// The four index lists of a part, each a vector of runs (one per vertex range it uses), and the
// batch lists that draw them from the index buffer.
struct cTriMeshPart
{
    std::array<std::vector<std::vector<uint16_t>>, 4> indexLists;
    std::array<std::vector<cPrimitiveBatch>, 4> batchLists;
};

struct cTriMeshFaceGroup
{
    std::vector<cTriMeshFace> faces;
    float value = 0; // stored, not used
    std::vector<cTriMeshPart> parts;
    cRef<cRendererIBHandle> indexBuffer; // not stored
};

struct cTriMeshPartMaterial
{
    cRef<cMaterial> material; // may be null
    uint32_t style = 1;
};

// Meshes are drawn on the view thread; the renderer events reach them there or under the viewer
// lock. A stored mesh whose indices or ranges do not fit its vertices is kept but marked broken:
// it draws nothing and collides with nothing.
class cTriMesh : public cComponent
{
  public:
    // The largest vertex range, so that 16-bit indices reach all of it.
    static constexpr int kMaxRangeVertices = 65536;
    static constexpr uint32_t kMaxSketchPasses = 64;

    enum BufferFlags : int32_t
    {
        BufferShared = 1,
        BufferWide = 2,
        BufferDynamic = 4,
    };

    explicit cTriMesh(std::string name = {});
    ~cTriMesh() override;

    // "Component.TriMesh".
    static cComponentType& staticType();
    const cComponentType& getType() const override;
    void serialise(cStream& stream) override;

    // ---- the mesh's operations, in slot order ---------------------------------------------------
    virtual void loadMaterials();
    virtual void buildIndexBuffer(cTriMeshFaceGroup& group);
    virtual void buildVertexBuffer();
    virtual void fillVertexBuffer(uint32_t format);
    // Draws every part in the context's pass by the style rules.
    virtual void draw(cRenderContext& context);
    // Cleans the first face group and builds the ranges and index lists from it: mode 0 runs
    // every step, 1 leaves out duplicates, T-junctions and caps, 2 also keeps the face order.
    virtual void optimise(int mode);
    virtual void hook(int) {}
    // The box of all vertex positions; zeros for an empty mesh.
    virtual void bounds(cBox3f& out) const;
    // Each returns the number of faces removed from the first face group.
    virtual int removeDegenerateFaces();
    virtual int removeDuplicateFaces();
    virtual bool vertexLess(const cTriMeshVertex& a, const cTriMeshVertex& b) const;

    // Bound to "Renderer.Invalidate" and "Renderer.Restore".
    void releaseBuffers();
    void buildBuffers();
    // The collision queries against the mesh's collision tree, built at the first query from the
    // vertices and the first face group as they are then, and never rebuilt. A broken mesh
    // answers false.
    bool intersectRay(const cRay& ray, cHitRecord& hit);
    bool intersectSphere(const cSphere& sphere, cHitRecord& hit);
    // Builds the collision tree now unless it exists, so that the first query does not stall a
    // frame: for the loader thread, under the viewer lock like every other use of the mesh.
    void prepareCollisionTree();
    // The tree; null until the first query or prepareCollisionTree.
    const cCollisionTree* collisionTree() const { return collisionTree_.get(); }

    // Checks indices and ranges against the vertices; false (with a debug line) marks the mesh
    // broken. Run after loading and by builders after filling a mesh.
    bool validate();
    bool broken() const { return broken_; }

    // ---- the scene's switches ------------------------------------------------------------------
    void setOverride(cMaterial* material, int32_t style);
    cMaterial* overrideMaterial() const { return overrideMaterial_.get(); }
    int32_t style() const { return style_; }
    void dropReferences();

    int32_t bufferFlags = 0;
    std::vector<cTriMeshVertex> vertices;
    std::list<cTriMeshFaceGroup> faceGroups;
    uint32_t vertexFormat = 0;
    std::vector<cTriMeshPartMaterial> partMaterials;
    uint32_t sketchPassCount = 4;
    float pencil1 = 4.0f;
    float sketchJitter = 0.01f;
    std::vector<cVertexRange> ranges;
    float pencil2 = 0;
    uint32_t sharedComponents = 0;

    cRendererVBHandle* vertexBuffer() const { return vertexBuffer_.get(); }
    bool buffersReady() const { return buffersReady_; }

  private:
    // Draws one part by the style rules.
    void drawPart(cRenderContext& context, cRenderer& renderer, std::size_t part,
                  cTriMeshFaceGroup& group);

    cRef<cMaterial> overrideMaterial_;
    int32_t style_ = 1;
    cRef<cRendererVBHandle> vertexBuffer_;
    bool buffersReady_ = false;
    bool broken_ = false;
    std::unique_ptr<cCollisionTree> collisionTree_; // owned; never stored
    cEventSinkMember<cTriMesh> invalidateSink_{*this, &cTriMesh::releaseBuffers};
    cEventSinkMember<cTriMesh> restoreSink_{*this, &cTriMesh::buildBuffers};
    cSceneLink link_{*this, eRegistryMeshes};
};

} // namespace qelt
