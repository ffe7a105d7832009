// The mesh segment.
#include "scene/segment_mesh.h"

#include "core/component_type.h"
#include "core/field.h"
#include "index/index.h"
#include "render/collision_query.h"
#include "render/render_context.h"
#include "render/renderer.h"
#include "render/renderer_loader.h"
#include "render/tri_mesh.h"
#include "scene/material.h"
#include "scene/scene.h"
#include "scene/timeline.h"

namespace qelt
{
namespace
{
const cFieldDescriptionMethod<cSegmentMesh, cComponent*> meshDescription("mesh", &cSegmentMesh::setMesh,
                                                                   &cSegmentMesh::meshField);
[[maybe_unused]] const cComponentType& registered = cSegmentMesh::staticType();
} // namespace

cSegmentMesh::cSegmentMesh(std::string name) : cSegment(std::move(name))
{
    cSegment::setEnabled(true);
}

cSegmentMesh::~cSegmentMesh() = default;

cComponentType& cSegmentMesh::staticType()
{
    static cComponentType type("Mesh", &cSegment::staticType(), &createComponentOf<cSegmentMesh>,
                               {&meshDescription});
    return type;
}

const cComponentType& cSegmentMesh::getType() const
{
    return staticType();
}

void cSegmentMesh::serialise(cStream& stream)
{
    cSegment::serialise(stream);
    ioTyped(stream, mesh_, "mesh");
    if (stream.isLoading() && !stream.failed())
        flags_ |= eSegmentBoundsChanged | eSegmentReindex;
}

cIndex* cSegmentMesh::getIndex()
{
    return scene() ? scene()->visibilityIndex() : nullptr;
}

// The new mesh is held before the old one is let go, so setting the same mesh again keeps it.
void cSegmentMesh::setMesh(cComponent* mesh)
{
    const cRef<cTriMesh> next(dynamic_cast<cTriMesh*>(mesh));
    mesh_ = next;
    if (next)
        next->bounds(localBounds_);
    else
        localBounds_ = kEmptyBox;
    flags_ |= eSegmentBoundsChanged | eSegmentReindex;
}

cComponent* cSegmentMesh::meshField() const
{
    return mesh_.get();
}

int cSegmentMesh::renderClasses()
{
    if (!mesh_)
        return 0;
    int classes = 0;
    for (const cTriMeshPartMaterial& part : mesh_->partMaterials)
    {
        if (part.material)
            classes |= part.material->effectClass();
        if ((part.style & (eStyleWireframe | eStyleSketch)) != 0)
            classes |= 2;
    }
    return classes;
}

void cSegmentMesh::render(cRenderContext& context)
{
    const cRef<cTriMesh> mesh = mesh_;
    if (!mesh)
        return;
    if (cRenderer* renderer = currentRenderer())
        renderer->setTransform(cRenderer::TransformWorld, worldTransform_.m);
    const cTimeline* timeline = findTimeline();
    context.time = timeline != nullptr ? timeline->output() : 0;
    context.transform = worldTransform_;
    context.visibility = visibility_;
    if (visibility_ > 0.5f)
        mesh->draw(context);
}

bool cSegmentMesh::rayTest(const cRay& ray, cHitRecord& hit)
{
    const cRef<cTriMesh> mesh = mesh_;
    if (!isEnabled() || !mesh)
        return false;
    cMatrix4f toLocal;
    if (!inverse(worldTransform_, toLocal))
        return false;
    cRay local;
    local.origin = transformPoint(ray.origin, toLocal);
    local.direction = transformPoint(ray.origin + ray.direction, toLocal) - local.origin;
    return mesh->intersectRay(local, hit);
}

bool cSegmentMesh::collisionTest(const cSphere& sphere, cHitRecord& hit)
{
    const cRef<cTriMesh> mesh = mesh_;
    if (!isEnabled() || !mesh)
        return false;
    cMatrix4f toLocal;
    if (!inverse(worldTransform_, toLocal))
        return false;
    cSphere local;
    local.centre = transformPoint(sphere.centre, toLocal);
    local.radius =
        length(transformPoint(sphere.centre + cVector3f{sphere.radius, 0, 0}, toLocal) -
               local.centre);
    if (!mesh->intersectSphere(local, hit))
        return false;
    hit.contact = transformPoint(hit.contact, worldTransform_);
    const cVector3f normal = transformVector(hit.normal, transposed(toLocal));
    if (length(normal) > 0)
        hit.normal = normalised(normal);
    return true;
}

void cSegmentMesh::dropReferences()
{
    cRef<cTriMesh> mesh = std::move(mesh_);
    cSegment::dropReferences();
}

} // namespace qelt
