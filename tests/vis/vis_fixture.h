// Shared pieces of the visibility library's suite: a camera looking down -z of its own space, box
// meshes, a commander that collects what it is told, and a ray-cast reference of what is seen.
#pragma once

#include "../support/ray_box.h"
#include "vis/dpvs.h"
#include "vis/vis_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qelt::testing
{

constexpr float kNear = 0.1f;
constexpr float kFar = 1000.0f;
constexpr float kAspect = 320.0f / 192.0f;
constexpr float kFov = 1.0471976f; // 60 degrees

// The perspective projection for row vectors, near plane at clip z = -w.
inline DPVS::Matrix4x4 perspective()
{
    const float c = std::cos(kFov / 2) / std::sin(kFov / 2);
    DPVS::Matrix4x4 m;
    for (float& v : m.m)
        v = 0;
    m.m[0] = c / kAspect;
    m.m[5] = c;
    m.m[10] = (kNear + kFar) / (kNear - kFar);
    m.m[11] = -1;
    m.m[14] = 2 * kNear * kFar / (kNear - kFar);
    return m;
}

inline DPVS::Matrix4x4 translation(float x, float y, float z)
{
    DPVS::Matrix4x4 m;
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

// A camera at eye, turned by yaw about y and then pitch about x, looking down its own -z.
inline DPVS::Matrix4x4 cameraPose(DPVS::Vector3 eye, float yaw, float pitch)
{
    DPVS::Matrix4x4 turnX, turnY;
    turnX.m[5] = std::cos(pitch);
    turnX.m[6] = std::sin(pitch);
    turnX.m[9] = -std::sin(pitch);
    turnX.m[10] = std::cos(pitch);
    turnY.m[0] = std::cos(yaw);
    turnY.m[2] = -std::sin(yaw);
    turnY.m[8] = std::sin(yaw);
    turnY.m[10] = std::cos(yaw);
    return DPVS::multiply(DPVS::multiply(turnX, turnY), translation(eye.x, eye.y, eye.z));
}

// The twelve triangles of the box from low to high.
struct BoxMesh
{
    std::vector<DPVS::Vector3> vertices;
    std::vector<DPVS::Vector3i> triangles;
};

inline BoxMesh boxMesh(DPVS::Vector3 low, DPVS::Vector3 high)
{
    BoxMesh box;
    for (int i = 0; i < 8; ++i)
        box.vertices.push_back(
            {i & 1 ? high.x : low.x, i & 2 ? high.y : low.y, i & 4 ? high.z : low.z});
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& f : faces)
    {
        box.triangles.push_back({f[0], f[1], f[2]});
        box.triangles.push_back({f[0], f[2], f[3]});
    }
    return box;
}

// Collects the visible objects of each query, the text messages, and the order of the commands.
struct Collector : DPVS::Commander
{
    std::vector<DPVS::Object*> visible;
    std::vector<std::string> messages;
    int begins = 0, ends = 0;
    void command(Command command) override
    {
        switch (command)
        {
        case QUERY_BEGIN:
            ++begins;
            visible.clear();
            break;
        case QUERY_END:
            ++ends;
            break;
        case INSTANCE_VISIBLE:
            visible.push_back(getInstanceObject());
            break;
        case TEXT_MESSAGE:
            messages.emplace_back(getTextMessage());
            break;
        }
    }
    bool saw(const DPVS::Object* object) const
    {
        for (const DPVS::Object* o : visible)
            if (o == object)
                return true;
        return false;
    }
};

// A box in the world: its place, and whether it hides what is behind it.
struct Thing
{
    std::string name;
    DPVS::Vector3 low, high;
    bool occludes = false;
};

// The library with a cell, a camera in it and one object per thing; released in order.
struct World
{
    DPVS::Cell* cell = nullptr;
    DPVS::Camera* camera = nullptr;
    std::vector<DPVS::Object*> objects;

    World()
    {
        DPVS::Library::init(0, nullptr);
        cell = DPVS::Cell::create();
        camera = DPVS::Camera::create();
        camera->setCell(cell);
        DPVS::Frustum frustum;
        frustum.projection = perspective();
        camera->setFrustum(frustum);
        camera->setParameters(320, 192, 3, 1, 1);
    }
    ~World()
    {
        for (DPVS::Object* object : objects)
            object->release();
        camera->release();
        cell->release();
        DPVS::Library::exit();
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // A box placed by its matrix: low and high are in its own space.
    DPVS::Object* add(const Thing& thing, const DPVS::Matrix4x4& matrix = {})
    {
        DPVS::Model* test = DPVS::OBBModel::create(thing.low, thing.high);
        EXPECT_NE(test, nullptr);
        DPVS::Object* object = DPVS::Object::create(test);
        test->release();
        if (thing.occludes)
        {
            const BoxMesh mesh = boxMesh(thing.low, thing.high);
            DPVS::MeshModel* writer = DPVS::MeshModel::create(
                mesh.vertices.data(), mesh.triangles.data(), static_cast<int>(mesh.vertices.size()),
                static_cast<int>(mesh.triangles.size()));
            EXPECT_NE(writer, nullptr);
            object->setWriteModel(writer);
            writer->release();
        }
        object->setObjectToCellMatrix(matrix);
        object->setCell(cell);
        objects.push_back(object);
        return object;
    }

    const std::vector<DPVS::Object*>& resolve(Collector& collector, const DPVS::Matrix4x4& pose)
    {
        camera->setCameraToCellMatrix(pose);
        camera->resolveVisibility(&collector);
        return collector.visible;
    }
};

// The distance along the ray to the box from low to high, if it hits it.
inline std::optional<double> rayHitsBox(const double* origin, const double* direction,
                                        DPVS::Vector3 low, DPVS::Vector3 high)
{
    const double lo[3] = {low.x, low.y, low.z}, hi[3] = {high.x, high.y, high.z};
    return rayEntersBox(origin, direction, lo, hi, 1e30);
}

// The things seen by rays through a grid of points across the screen (several per pixel of the
// library's buffer), nearest hit between the near and far planes: what a full picture shows.
inline std::set<std::size_t> seenByRays(const std::vector<Thing>& things,
                                        const DPVS::Matrix4x4& pose, int across, int down)
{
    const double c = std::cos(kFov / 2) / std::sin(kFov / 2);
    std::set<std::size_t> seen;
    const double origin[3] = {pose.m[12], pose.m[13], pose.m[14]};
    for (int j = 0; j < down; ++j)
        for (int i = 0; i < across; ++i)
        {
            const double nx = (i + 0.5) / across * 2 - 1, ny = (j + 0.5) / down * 2 - 1;
            // The view-space direction with unit depth, so the hit distance is the depth.
            const double view[3] = {nx * kAspect / c, ny / c, -1};
            double direction[3];
            for (int k = 0; k < 3; ++k)
                direction[k] =
                    view[0] * pose.m[k] + view[1] * pose.m[4 + k] + view[2] * pose.m[8 + k];
            double nearest = kFar;
            std::optional<std::size_t> hit;
            for (std::size_t t = 0; t < things.size(); ++t)
            {
                // The part of the ray before the near plane is not drawn.
                const double shifted[3] = {origin[0] + direction[0] * kNear,
                                           origin[1] + direction[1] * kNear,
                                           origin[2] + direction[2] * kNear};
                const std::optional<double> d =
                    rayHitsBox(shifted, direction, things[t].low, things[t].high);
                if (d && *d + kNear < nearest)
                {
                    nearest = *d + kNear;
                    hit = t;
                }
            }
            if (hit)
                seen.insert(*hit);
        }
    return seen;
}

} // namespace qelt::testing
