// The mesh segment: places a triangle mesh in the world, draws it and tests rays and spheres
// against it.
#pragma once

#include "scene/segment.h"

namespace qelt
{

class cSegmentMesh : public cSegment
{
  public:
    explicit cSegmentMesh(std::string name = {});
    ~cSegmentMesh() override;

    // "Component.Segment.Mesh": field "mesh".
    static cComponentType& staticType();
    const cComponentType& getType() const override;
    void serialise(cStream& stream) override;
    cIndex* getIndex() override;
    // Sets the renderer's world transform, fills the draw record and draws the mesh when the
    // visibility is above 0.5.
    void render(cRenderContext& context) override;
    // 0 without a mesh; else the classes of the parts' materials, with 2 for parts whose own
    // style draws wireframe or sketch.
    int renderClasses() override;
    // False when disabled or without a mesh; else the mesh's answer in local space.
    bool rayTest(const cRay& ray, cHitRecord& hit) override;
    bool collisionTest(const cSphere& sphere, cHitRecord& hit) override;
    cTriMesh* getMesh() override { return mesh_.get(); }
    void dropReferences() override;

    // The "mesh" setter: a component that is not a triangle mesh is taken as null. The local
    // bounds become the mesh's, and the index entry is rebuilt at the next update.
    void setMesh(cComponent* mesh);
    cComponent* meshField() const;

  private:
    cRef<cTriMesh> mesh_;
};

} // namespace qelt
