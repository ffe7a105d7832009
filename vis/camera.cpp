// The camera and the visibility query: a walk of the cell's hierarchy nearest box first, each box
// and object tested against the view and the depth buffer, and each visible object's write model
// drawn into the buffer before the walk goes on.
#include "vis/cell.h"
#include "vis/depth_buffer.h"
#include "vis/dpvs.h"
#include "vis/services.h"
#include "vis/vis_math.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace DPVS
{

struct Camera::Workspace
{
    DepthBuffer depth{kDepthWidth, kDepthHeight};
    std::vector<int32_t> stack;
    std::vector<Vector4> clipped; // a write model's vertices in clip space
    std::vector<Object*> leaf;    // a leaf's objects, nearest first
    // The occluders drawn by the last query, by their slot in the cell, drawn first by the next:
    // an entry whose slot no longer holds it is passed over, so an object released meanwhile is
    // never touched.
    std::vector<std::pair<int32_t, Object*>> lastOccluders;
    std::vector<std::pair<int32_t, Object*>> occluders;
    uint32_t query = 0; // numbered across all cameras, so an object's mark is never another's

    // Draws the object's write model into the depth buffer once per query.
    void drawWriteModel(Object& object, const Matrix4x4& cellToClip, const Vector3& eye,
                        Camera::Statistics& stats);
};

namespace
{

enum class Seen
{
    Outside,
    Hidden,
    Visible,
};

bool contains(const Vector3& low, const Vector3& high, const Vector3& p)
{
    return p.x >= low.x && p.x <= high.x && p.y >= low.y && p.y <= high.y && p.z >= low.z &&
           p.z <= high.z;
}

// The box from low to high, carried to clip space by toClip, against the view's planes and, when
// asked, the depth buffer. A box reaching behind the near plane is visible: its picture on the
// screen is unbounded there.
Seen testBox(const Vector3& low, const Vector3& high, const Matrix4x4& toClip, bool frustum,
             bool occlusion, const DepthBuffer& depth)
{
    unsigned outside = 0x3F;
    bool behindNear = false;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0, nearest = 0;
    Vector4 corners[8];
    for (int i = 0; i < 8; ++i)
    {
        const Vector4 p = transformPoint(
            {i & 1 ? high.x : low.x, i & 2 ? high.y : low.y, i & 4 ? high.z : low.z}, toClip);
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) ||
            !std::isfinite(p.w))
            return Seen::Visible;
        const unsigned codes = (p.x < -p.w ? 1u : 0u) | (p.x > p.w ? 2u : 0u) |
                               (p.y < -p.w ? 4u : 0u) | (p.y > p.w ? 8u : 0u) |
                               (p.z < -p.w ? 16u : 0u) | (p.z > p.w ? 32u : 0u);
        outside &= codes;
        if ((codes & 16u) != 0 || !(p.w > 0))
            behindNear = true;
        corners[i] = p;
    }
    if (frustum && outside != 0)
        return Seen::Outside;
    if (!occlusion || behindNear)
        return Seen::Visible;
    for (int i = 0; i < 8; ++i)
    {
        const float x = depth.screenX(corners[i]), y = depth.screenY(corners[i]);
        const float d = DepthBuffer::depthOf(corners[i]);
        if (i == 0)
        {
            x0 = x1 = x;
            y0 = y1 = y;
            nearest = d;
            continue;
        }
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
        nearest = std::min(nearest, d);
    }
    // Rounded towards the camera, and the rectangle outwards: the sums above round either way.
    const float slack = 1e-3f;
    return depth.testRect(x0 - slack, y0 - slack, x1 + slack, y1 + slack,
                          std::nextafter(nearest, -std::numeric_limits<float>::infinity()))
               ? Seen::Visible
               : Seen::Hidden;
}

// From the eye to the nearest point of the box.
float squaredDistanceToBox(const Vector3& low, const Vector3& high, const Vector3& eye)
{
    const float x = std::max({low.x - eye.x, 0.0f, eye.x - high.x});
    const float y = std::max({low.y - eye.y, 0.0f, eye.y - high.y});
    const float z = std::max({low.z - eye.z, 0.0f, eye.z - high.z});
    return x * x + y * y + z * z;
}

float squaredDistanceToCentre(const BvhNode& node, const Vector3& eye)
{
    const float x = (node.minimum.x + node.maximum.x) * 0.5f - eye.x;
    const float y = (node.minimum.y + node.maximum.y) * 0.5f - eye.y;
    const float z = (node.minimum.z + node.maximum.z) * 0.5f - eye.z;
    return x * x + y * y + z * z;
}

} // namespace

void Camera::Workspace::drawWriteModel(Object& object, const Matrix4x4& cellToClip,
                                       const Vector3& eye, Camera::Statistics& stats)
{
    const auto* writer = dynamic_cast<const MeshModel*>(object.getWriteModel());
    if (writer == nullptr || object.drawnQuery == query || !object.hasUsableMatrix())
        return;
    object.drawnQuery = query;
    occluders.emplace_back(object.cellSlot, &object);
    const Matrix4x4 toClip = multiply(object.getObjectToCellMatrix(), cellToClip);
    if (testBox(writer->boxMinimum(), writer->boxMaximum(), toClip, true, false, depth) ==
        Seen::Outside)
        return;
    clipped.resize(static_cast<std::size_t>(writer->vertexCount()));
    for (int v = 0; v < writer->vertexCount(); ++v)
        clipped[static_cast<std::size_t>(v)] = transformPoint(writer->vertices()[v], toClip);
    // Seen from outside a closed mesh, its faces turned away lie behind the others; from inside
    // its box every face may be in front.
    const Vector4 local = transformPoint(eye, object.cellToObject);
    const bool cull = writer->isClosed() && !contains(writer->boxMinimum(), writer->boxMaximum(),
                                                      {local.x, local.y, local.z});
    for (int f = 0; f < writer->faceCount(); ++f)
    {
        const MeshModel::Face& face = writer->faces()[f];
        if (cull)
        {
            const Vector3& p = writer->vertices()[face.corners[0]];
            const Vector3& n = face.normal;
            if (!(n.x * (local.x - p.x) + n.y * (local.y - p.y) + n.z * (local.z - p.z) > 0))
                continue;
        }
        Vector4 corners[4];
        for (int c = 0; c < face.count; ++c)
            corners[c] = clipped[static_cast<std::size_t>(face.corners[c])];
        depth.drawPolygon(corners, face.count);
    }
    ++stats.occludersDrawn;
}

Camera* Camera::create()
{
    return new (std::nothrow) Camera;
}

Camera::Camera() : workspace_(new Workspace) {}

Camera::~Camera()
{
    if (cell_ != nullptr)
        cell_->release();
    delete workspace_;
}

void Camera::setCell(Cell* cell)
{
    if (cell != nullptr)
        cell->addReference();
    if (cell_ != nullptr)
        cell_->release();
    cell_ = cell;
}

void Camera::setParameters(int width, int height, uint32_t properties, float, float)
{
    width_ = width;
    height_ = height;
    properties_ = properties;
}

void Camera::resolveVisibility(Commander* commander)
{
    if (commander == nullptr)
    {
        reportError("Camera::resolveVisibility: no commander");
        return;
    }
    Library::Services& services = currentServices();
    const double start = services.getTime();
    statistics_ = {};
    const auto say = [commander](Commander::Command command, Object* object, const char* text)
    {
        commander->instance_ = object;
        commander->text_ = text;
        commander->command(command);
    };
    const auto report = [&](Object* object)
    {
        ++statistics_.objectsVisible;
        say(Commander::INSTANCE_VISIBLE, object, "");
    };

    say(Commander::QUERY_BEGIN, nullptr, "");
    if (cell_ == nullptr)
    {
        say(Commander::TEXT_MESSAGE, nullptr, "the camera is in no cell; nothing is visible");
        say(Commander::QUERY_END, nullptr, "");
        return;
    }
    Cell::Contents& contents = cell_->contents();
    contents.refresh();
    // Objects whose place is unknown are always visible.
    for (Object* object : contents.unusable)
        report(object);

    Matrix4x4 cellToCamera;
    const bool placed = invert(cameraToCell_, cellToCamera) && isFinite(frustum_.projection);
    const Matrix4x4 cellToClip = multiply(cellToCamera, frustum_.projection);
    const bool frustum = (properties_ & VIEWFRUSTUM_CULLING) != 0;
    const bool occlusion = (properties_ & OCCLUSION_CULLING) != 0;
    const std::vector<BvhNode>& nodes = contents.hierarchy.nodes();
    const std::vector<Object*>& items = contents.hierarchy.items();
    if (!placed || (!frustum && !occlusion))
    {
        if (!placed)
            say(Commander::TEXT_MESSAGE, nullptr,
                "the camera's matrices cannot be used; every object is visible");
        for (Object* object : items)
            report(object);
        statistics_.objectsTested = static_cast<int>(items.size());
        say(Commander::QUERY_END, nullptr, "");
        statistics_.seconds = services.getTime() - start;
        return;
    }

    Workspace& work = *workspace_;
    DepthBuffer& depth = work.depth;
    depth.clear();
    static uint32_t queries = 0;
    work.query = ++queries;
    work.occluders.clear();
    const Vector3 eye{cameraToCell_.m[12], cameraToCell_.m[13], cameraToCell_.m[14]};
    // Last query's occluders first: most of them still hide most of what they hid.
    if (occlusion)
        for (const auto& [slot, object] : work.lastOccluders)
            if (slot >= 0 && static_cast<std::size_t>(slot) < contents.objects.size() &&
                contents.objects[static_cast<std::size_t>(slot)] == object)
                work.drawWriteModel(*object, cellToClip, eye, statistics_);
    std::vector<int32_t>& stack = work.stack;
    stack.clear();
    if (!nodes.empty())
        stack.push_back(0);
    while (!stack.empty())
    {
        const BvhNode& node = nodes[static_cast<std::size_t>(stack.back())];
        stack.pop_back();
        if (!contains(node.minimum, node.maximum, eye) &&
            testBox(node.minimum, node.maximum, cellToClip, frustum, occlusion, depth) !=
                Seen::Visible)
        {
            ++statistics_.nodesSkipped;
            continue;
        }
        if (node.count == 0)
        {
            // The nearer child is walked first: it goes on the stack last.
            const BvhNode& a = nodes[static_cast<std::size_t>(node.first)];
            const BvhNode& b = nodes[static_cast<std::size_t>(node.first + 1)];
            const bool aNearer = squaredDistanceToCentre(a, eye) <= squaredDistanceToCentre(b, eye);
            stack.push_back(aNearer ? node.first + 1 : node.first);
            stack.push_back(aNearer ? node.first : node.first + 1);
            continue;
        }
        // The leaf's objects nearest first, so its occluders are drawn before what they hide.
        std::vector<Object*>& leaf = work.leaf;
        leaf.assign(items.begin() + node.first, items.begin() + node.first + node.count);
        std::sort(leaf.begin(), leaf.end(),
                  [&eye](const Object* a, const Object* b)
                  {
                      return squaredDistanceToBox(a->cellMinimum, a->cellMaximum, eye) <
                             squaredDistanceToBox(b->cellMinimum, b->cellMaximum, eye);
                  });
        for (Object* object : leaf)
        {
            ++statistics_.objectsTested;
            const Model& test = *object->getTestModel();
            const Matrix4x4 toClip = multiply(object->getObjectToCellMatrix(), cellToClip);
            const Vector4 local = transformPoint(eye, object->cellToObject);
            const bool inside =
                contains(test.boxMinimum(), test.boxMaximum(), {local.x, local.y, local.z});
            if (!inside && testBox(test.boxMinimum(), test.boxMaximum(), toClip, frustum, occlusion,
                                   depth) != Seen::Visible)
                continue;
            report(object);
            if (occlusion)
                work.drawWriteModel(*object, cellToClip, eye, statistics_);
        }
    }
    work.lastOccluders.swap(work.occluders);
    say(Commander::QUERY_END, nullptr, "");
    statistics_.seconds = services.getTime() - start;
}

} // namespace DPVS
