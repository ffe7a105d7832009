// The mesh segment.
#include "scene/segment_mesh.h"

#include "core/component_type.h"
#include "core/field.h"
#include "render/collision_query.h"
#include "render/render_context.h"
#include "render/renderer.h"
#include "render/renderer_loader.h"
#include "scene/index.h"
#include "scene/material.h"
#include "scene/scene.h"
#include "scene/timeline.h"
#include "scene/tri_mesh.h"

#include <algorithm>
#include <cmath>

namespace qelt
{
namespace
{
// Writing "mesh" goes through setMesh, so bounds and reindexing follow the change.
const cFieldDescriptionMethod<cSegmentMesh, cComponent*>
    meshDescription("mesh", &cSegmentMesh::setMesh, &cSegmentMesh::meshField);
[[maybe_unused]] const cComponentType& registered = cSegmentMesh::staticType();

// The world-bounds pre-test: false only when the world bounds, current since the last update,
// cannot be touched. Bounds that are empty (no mesh, or a mesh filled after it was set) or
// waiting for the next update let everything through to the mesh's own tree.
bool boundsUsable(const cSegment& segment)
{
    const cBox3f& box = segment.worldBounds();
    // The flag check means bounds not yet recomputed since a change let everything through; the
    // sum is finite only if all six coordinates are.
    return !segment.hasFlag(eSegmentBoundsChanged) && !isEmpty(box) &&
           std::isfinite(box.minimum.x + box.minimum.y + box.minimum.z + box.maximum.x +
                         box.maximum.y + box.maximum.z);
}

// Some room for the rounding of the trip into local space and back.
float slackAround(const cBox3f& box)
{
    const cVector3f extent = box.maximum - box.minimum;
    // Example: a box from (0,0,0) to (10,2,2) has largest extent 10 and minimum magnitude 0,
    // giving a slack of 0.011.
    return 1e-3f * (1 + std::max({extent.x, extent.y, extent.z, std::fabs(box.minimum.x),
                                  std::fabs(box.minimum.y), std::fabs(box.minimum.z)}));
}

bool rayMayTouch(const cSegment& segment, const cRay& ray, float distance)
{
    // A negative, NaN or infinite limit cannot bound the slab test, so the ray is passed on to the
    // mesh.
    if (!boundsUsable(segment) || !(distance >= 0) || !std::isfinite(distance))
        return true;
    const cBox3f& box = segment.worldBounds();
    const float slack = slackAround(box);
    const float origin[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const float direction[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    const float low[3] = {box.minimum.x - slack, box.minimum.y - slack, box.minimum.z - slack};
    const float high[3] = {box.maximum.x + slack, box.maximum.y + slack, box.maximum.z + slack};
    float tmin = 0;
    // The hit distance is used as the ray parameter, in lengths of the unnormalised direction.
    float tmax = distance;
    for (int axis = 0; axis < 3; ++axis)
    {
        // A ray parallel to an axis misses unless its origin lies within that slab.
        if (direction[axis] == 0)
        {
            if (origin[axis] < low[axis] || origin[axis] > high[axis])
                return false;
            continue;
        }
        // Example: origin x = -5, direction x = 1 and a slab 0..10 with slack 0.011 give t from
        // 4.989 to 15.011; with a limit of 3, tmin > tmax and the ray misses.
        float t1 = (low[axis] - origin[axis]) / direction[axis];
        float t2 = (high[axis] - origin[axis]) / direction[axis];
        if (t1 > t2)
            std::swap(t1, t2);
        tmin = std::max(tmin, t1);
        tmax = std::min(tmax, t2);
        if (std::isnan(tmin) || std::isnan(tmax))
            return true; // let the mesh decide
        if (tmin > tmax)
            return false;
    }
    return true;
}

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
    // ioTyped drops a stored mesh of the wrong class, leaving the segment without one.
    ioTyped(stream, mesh_, "mesh");
    // After a load the bounds are recomputed and the entry is reindexed, as after setMesh.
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
    // A component that is not a triangle mesh gives an empty reference, clearing the mesh and its
    // bounds.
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
    // Each part adds its material's effect class; a wireframe or sketch style also adds the value
    // 2.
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
    // The local reference keeps the mesh alive through the draw even if the field is replaced
    // meanwhile.
    const cRef<cTriMesh> mesh = mesh_;
    if (!mesh)
        return;
    if (cRenderer* renderer = currentRenderer())
        renderer->setTransform(cRenderer::TransformWorld, worldTransform_.m);
    const cTimeline* timeline = findTimeline();
    // Without a timeline the mesh is drawn at time 0.
    context.time = timeline != nullptr ? timeline->output() : 0;
    context.transform = worldTransform_;
    context.visibility = visibility_;
    // The context is filled either way, but the mesh draws only above half visibility.
    if (visibility_ > 0.5f)
        mesh->draw(context);
}

bool cSegmentMesh::rayTest(const cRay& ray, cHitRecord& hit)
{
    const cRef<cTriMesh> mesh = mesh_;
    // The bounds pre-test runs before the inverse is computed, so a miss skips that work.
    if (!isEnabled() || !mesh || !rayMayTouch(*this, ray, hit.distance))
        return false;
    cMatrix4f toLocal;
    // A transform that cannot be inverted has no local space, and the test fails.
    if (!inverse(worldTransform_, toLocal))
        return false;
    cRay local;
    local.origin = transformPoint(ray.origin, toLocal);
    // The direction is taken as the difference of two transformed points, so translation cancels
    // while scale and rotation carry over.
    local.direction = transformPoint(ray.origin + ray.direction, toLocal) - local.origin;
    return mesh->intersectRay(local, hit);
}

// The mesh is asked with the radius carried along x into its space; a stretching transform
// turns that sphere into a world ellipsoid, which reaches at most the radius carried along x
// times the largest stretch of the transform (bounded by the root of its squared elements).
void cSegmentMesh::computeWorldBounds(const cUpdateContext& context, cComponent* source)
{
    cSegment::computeWorldBounds(context, source);
    if (!hasFlag(eSegmentWorldBoundsChanged))
        return;
    // Zero switches off the sphere pre-test in collisionTest, which is the case for projective
    // matrices and for singular or non-finite results.
    sphereReach_ = 0;
    const cMatrix4f& m = worldTransform_;
    if (m(0, 3) != 0 || m(1, 3) != 0 || m(2, 3) != 0 || m(3, 3) != 1)
        return;
    // c00, c10 and c20 are the cofactors that make up the first row of the 3×3 inverse once
    // divided by det, that is, what a world unit along x becomes in local space.
    const float c00 = m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1);
    const float c01 = m(1, 2) * m(2, 0) - m(1, 0) * m(2, 2);
    const float c02 = m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0);
    const float c10 = m(0, 2) * m(2, 1) - m(0, 1) * m(2, 2);
    const float c20 = m(0, 1) * m(1, 2) - m(0, 2) * m(1, 1);
    const float det = m(0, 0) * c00 + m(0, 1) * c01 + m(0, 2) * c02;
    float stretch2 = 0;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            stretch2 += m(row, column) * m(row, column);
    // Example for a uniform scale of 2: cofactor 4 over det 8 gives 0.5, times the square root of
    // 12, about 3.464, so the reach is about 1.732.
    const float reach =
        std::sqrt(c00 * c00 + c10 * c10 + c20 * c20) / std::fabs(det) * std::sqrt(stretch2);
    if (std::isfinite(reach))
        sphereReach_ = reach;
    // The slack is refreshed only when the reach is recomputed.
    boundsSlack_ = slackAround(worldBounds_);
}

bool cSegmentMesh::collisionTest(const cSphere& sphere, cHitRecord& hit)
{
    const cRef<cTriMesh> mesh = mesh_;
    if (!isEnabled() || !mesh)
        return false;
    // The world-bounds pre-test.
    if (sphereReach_ > 0 && boundsUsable(*this) && hit.distance >= 0 &&
        std::isfinite(hit.distance))
    {
        // The box is grown by the reach scaled by the world radius and by the hit distance, never
        // by less than 1, plus the rounding slack.
        const float reach =
            std::max(1.0f, hit.distance) * sphere.radius * sphereReach_ + boundsSlack_;
        const cVector3f c = sphere.centre;
        const cBox3f& box = worldBounds_;
        if (c.x + reach < box.minimum.x || c.x - reach > box.maximum.x ||
            c.y + reach < box.minimum.y || c.y - reach > box.maximum.y ||
            c.z + reach < box.minimum.z || c.z - reach > box.maximum.z)
            return false;
    }
    cMatrix4f toLocal;
    if (!inverse(worldTransform_, toLocal))
        return false;
    cSphere local;
    local.centre = transformPoint(sphere.centre, toLocal);
    // The local radius is the world radius carried along x, which is the value the reach above was
    // computed for.
    local.radius = length(transformPoint(sphere.centre + cVector3f{sphere.radius, 0, 0}, toLocal) -
                          local.centre);
    if (!mesh->intersectSphere(local, hit))
        return false;
    // The contact goes back to world space; the normal uses the transpose of the inverse so that
    // it stays perpendicular under non-uniform scale.
    hit.contact = transformPoint(hit.contact, worldTransform_);
    const cVector3f normal = transformVector(hit.normal, transposed(toLocal));
    // A normal that transforms to zero length keeps the mesh's own value.
    if (length(normal) > 0)
        hit.normal = normalised(normal);
    return true;
}

void cSegmentMesh::dropReferences()
{
    // The field is emptied before the base drops its references, and the moved reference lets the
    // mesh go only when this method returns.
    cRef<cTriMesh> mesh = std::move(mesh_);
    cSegment::dropReferences();
}

} // namespace qelt
