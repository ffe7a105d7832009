// The collision tree's packet kernels: the SSE2 and AVX2 leaf tests against the plain one on hard
// triangles (shared edges and corners, slivers, planes along every axis, far from the origin) and
// hard rays and spheres (grazing, parallel, from behind, ending exactly on the triangle).
#include "render/collision_packet.h"
#include "render/collision_tree.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace qelt
{
namespace
{

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct cTriangle
{
    cVector3f v[3];
};

// Triangles that make the projection and the barycentric step work hard; every one has a plane.
std::vector<cTriangle> hardTriangles()
{
    return {
        {{{0, 0, 0}, {0, 2, 0}, {2, 0, 0}}},                   // floor, facing +z
        {{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}},                   // the same, facing -z
        {{{0, 0, 0}, {0, 0, 2}, {0, 2, 0}}},                   // wall along x
        {{{0, 0, 0}, {2, 0, 0}, {0, 0, 2}}},                   // wall along y
        {{{0, 0, 0}, {1, 1, 0}, {0, 0, 1}}},                   // |nx| = |ny|: the tie between axes
        {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},                   // |nx| = |ny| = |nz|
        {{{0, 0, 0}, {1000, 0.001f, 0}, {0, 0.002f, 0.001f}}}, // a sliver
        {{{-1, -1, 5}, {3, -1, 5.5f}, {-1, 3, 4.5f}}},         // slanted
        {{{1e4f, 1e4f, 1e4f}, {1e4f, 1e4f + 1, 1e4f}, {1e4f + 1, 1e4f, 1e4f + 0.5f}}}, // far out
        {{{0.001f, 0, 0}, {0, 0.001f, 0}, {0, 0, 0.001f}}},                            // tiny
        {{{0, 2, 0}, {2, 2, 0}, {2, 0, 0}}}, // shares the floor's long edge
    };
}

void fillPackets(const std::vector<cTriangle>& triangles, std::vector<cTrianglePacket>& packets)
{
    packets.assign((triangles.size() + cTrianglePacket::kLanes - 1) / cTrianglePacket::kLanes,
                   cTrianglePacket{});
    for (cTrianglePacket& packet : packets)
        clearPacket(packet);
    for (std::size_t i = 0; i < triangles.size(); ++i)
    {
        cCollisionTree::cTriangleRecord r;
        const cTriangle& t = triangles[i];
        ASSERT_TRUE(cCollisionTree::makeRecord(t.v[0], t.v[1], t.v[2], r)) << "triangle " << i;
        setPacketLane(packets[i / cTrianglePacket::kLanes],
                      static_cast<int>(i % cTrianglePacket::kLanes), r.v, r.normal, r.planeOffset,
                      r.k, r.droppedAxis, static_cast<std::uint32_t>(i));
    }
}

std::vector<const cPacketKernels*> fastKernels()
{
    std::vector<const cPacketKernels*> kernels{&sse2PacketKernels()};
    if (avx2PacketKernels())
        kernels.push_back(avx2PacketKernels());
    return kernels;
}

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

cVector3f lerp(cVector3f a, cVector3f b, float f)
{
    return a + (b - a) * f;
}

// Points every ray aims at: corners, edge midpoints and ends just beyond them, the centroid.
std::vector<cVector3f> targetsOn(const cTriangle& t)
{
    const cVector3f centroid = (t.v[0] + t.v[1] + t.v[2]) * (1.0f / 3);
    std::vector<cVector3f> targets{centroid};
    for (int i = 0; i < 3; ++i)
    {
        const cVector3f a = t.v[i];
        const cVector3f b = t.v[(i + 1) % 3];
        targets.insert(targets.end(), {a, lerp(a, b, 0.5f), lerp(centroid, a, 1.0001f),
                                       lerp(centroid, lerp(a, b, 0.5f), 0.9999f)});
    }
    return targets;
}

struct cRayQuery
{
    cRay ray;
    float tmin;
    float tmax;
};

// Rays from both sides and from along the plane at every target, and some random ones.
std::vector<cRayQuery> hardRays(const std::vector<cTriangle>& triangles)
{
    std::vector<cRayQuery> rays;
    for (const cTriangle& t : triangles)
    {
        const cVector3f normal = cross(t.v[2] - t.v[0], t.v[1] - t.v[0]);
        const cVector3f along = t.v[1] - t.v[0];
        for (const cVector3f target : targetsOn(t))
        {
            for (const cVector3f from : {target + normal, target - normal, target - along,
                                         target + normal * 1e-7f - along})
            {
                rays.push_back({{from, target - from}, 0, 1});         // ends exactly on it
                rays.push_back({{from, (target - from) * 2}, 0, 1});   // passes through its middle
                rays.push_back({{from, target - from}, 0, 0.999999f}); // just short
                rays.push_back({{from, target - from}, 1, kInf});      // starts on it
            }
        }
    }
    std::mt19937 random(37);
    std::uniform_real_distribution<float> spread(-4, 4);
    for (int i = 0; i < 2000; ++i)
        rays.push_back({{{spread(random), spread(random), spread(random)},
                         {spread(random), spread(random), spread(random)}},
                        0,
                        4});
    rays.push_back({{{kNaN, 0, 1}, {0, 0, -1}}, 0, 2});
    rays.push_back({{{0.5f, 0.5f, 1}, {0, 0, -1}}, 0, kNaN});
    return rays;
}

TEST(CollisionPacket, FastRayTestsAgreeWithThePlainOneBitForBit)
{
    const std::vector<cTriangle> triangles = hardTriangles();
    std::vector<cTrianglePacket> packets;
    fillPackets(triangles, packets);
    const std::vector<cRayQuery> rays = hardRays(triangles);
    int hitsSeen = 0;
    for (const cPacketKernels* kernels : fastKernels())
        for (std::size_t r = 0; r < rays.size(); ++r)
            for (std::size_t p = 0; p < packets.size(); ++p)
            {
                const int used = static_cast<int>(std::min<std::size_t>(
                    cTrianglePacket::kLanes, triangles.size() - p * cTrianglePacket::kLanes));
                const cRayQuery& q = rays[r];
                cRayLaneHits expected;
                scalarPacketKernels().ray(packets[p], used, q.ray, q.tmin, q.tmax, expected);
                cRayLaneHits got;
                kernels->ray(packets[p], used, q.ray, q.tmin, q.tmax, got);
                SCOPED_TRACE(std::string(kernels->name) + " ray " + std::to_string(r) + " packet " +
                             std::to_string(p));
                ASSERT_EQ(got.mask, expected.mask);
                for (unsigned mask = got.mask; mask != 0; mask &= mask - 1)
                {
                    const int lane = std::countr_zero(mask);
                    EXPECT_TRUE(sameBits(got.t[lane], expected.t[lane])) << "lane " << lane;
                    EXPECT_TRUE(sameBits(got.weight2[lane], expected.weight2[lane]));
                    EXPECT_TRUE(sameBits(got.weight1[lane], expected.weight1[lane]));
                    ++hitsSeen;
                }
            }
    // The table must exercise hits, not only misses.
    EXPECT_GT(hitsSeen, 100);
}

TEST(CollisionPacket, PlainRayTestAnswersKnownCases)
{
    std::vector<cTrianglePacket> packets;
    fillPackets({{{{0, 0, 0}, {0, 2, 0}, {2, 0, 0}}}}, packets); // floor facing +z
    struct cCase
    {
        const char* name;
        cRay ray;
        float tmax;
        unsigned mask;
        float t;
    };
    const cCase cases[] = {
        {"down_onto_it", {{0.5f, 0.5f, 2}, {0, 0, -4}}, 1, 1, 0.5f},
        {"from_behind", {{0.5f, 0.5f, -2}, {0, 0, 4}}, 1, 0, 0},
        {"parallel", {{-1, 0.5f, 0}, {4, 0, 0}}, 1, 0, 0},
        {"beyond_the_long_edge", {{1.1f, 1.1f, 1}, {0, 0, -2}}, 1, 0, 0},
        {"too_short", {{0.5f, 0.5f, 2}, {0, 0, -4}}, 0.49f, 0, 0},
    };
    for (const cPacketKernels* kernels : {&scalarPacketKernels(), &sse2PacketKernels()})
        for (const cCase& c : cases)
        {
            SCOPED_TRACE(std::string(kernels->name) + " " + c.name);
            cRayLaneHits hits;
            kernels->ray(packets[0], 1, c.ray, 0, c.tmax, hits);
            ASSERT_EQ(hits.mask, c.mask);
            if (c.mask)
            {
                EXPECT_FLOAT_EQ(hits.t[0], c.t);
            }
        }
}

// Spheres at every target from in front, on the plane and behind, with hard reaches; spheres just
// beyond a corner's reach along each axis, where only the slack keeps the triangle; and spheres off
// each corner along the diagonals, which the box reaches axis by axis but not always straight.
std::vector<std::pair<cVector3f, float>> hardSpheres(const std::vector<cTriangle>& triangles)
{
    std::vector<std::pair<cVector3f, float>> spheres;
    for (const cTriangle& t : triangles)
    {
        const cVector3f normal = cross(t.v[2] - t.v[0], t.v[1] - t.v[0]);
        const float length = std::sqrt(dot(normal, normal));
        for (const cVector3f target : targetsOn(t))
            for (const float reach : {0.0f, 0.5f, 1.0f, 1.0001f, kInf, kNaN})
            {
                // Exactly one unit in front, on the plane, and behind it.
                spheres.push_back({target + normal * (1 / length), reach});
                spheres.push_back({target, reach});
                spheres.push_back({target - normal * (1 / length), reach});
            }
        for (const cVector3f& corner : t.v)
        {
            for (const cVector3f axis :
                 {cVector3f{1, 0, 0}, cVector3f{0, 1, 0}, cVector3f{0, 0, 1}})
                for (const float side : {1.0005f, -1.0005f})
                {
                    spheres.push_back({corner + axis * side, 1});
                    spheres.push_back({corner + axis * (side * 1e-3f), 1e-3f});
                }
            for (const float x : {-0.5f, 0.5f})
                for (const float y : {-0.5f, 0.5f})
                    for (const float z : {-0.5f, 0.5f})
                        for (const float reach : {0.6f, 0.86f, 0.87f})
                            spheres.push_back({corner + cVector3f{x, y, z}, reach});
        }
    }
    return spheres;
}

TEST(CollisionPacket, FastSphereTestsPickTheSameCandidates)
{
    const std::vector<cTriangle> triangles = hardTriangles();
    std::vector<cTrianglePacket> packets;
    fillPackets(triangles, packets);
    const std::vector<std::pair<cVector3f, float>> spheres = hardSpheres(triangles);
    int candidatesSeen = 0;
    for (const cPacketKernels* kernels : fastKernels())
        for (std::size_t s = 0; s < spheres.size(); ++s)
            for (std::size_t p = 0; p < packets.size(); ++p)
            {
                const int used = static_cast<int>(std::min<std::size_t>(
                    cTrianglePacket::kLanes, triangles.size() - p * cTrianglePacket::kLanes));
                const auto [centre, reach] = spheres[s];
                const float slack = sphereSlack(centre, reach);
                const unsigned expected =
                    scalarPacketKernels().sphere(packets[p], used, centre, reach, slack);
                EXPECT_EQ(kernels->sphere(packets[p], used, centre, reach, slack), expected)
                    << kernels->name << " sphere " << s << " packet " << p;
                candidatesSeen += std::popcount(expected);
            }
    EXPECT_GT(candidatesSeen, 100);
}

// The candidates only spare the exact test work: every triangle a sphere touches (the exact test
// of a one-triangle tree) is among them, while a box that the sphere reaches on each axis alone
// but not straight across its corner is not.
TEST(CollisionPacket, SphereCandidatesHoldEveryContactAndNoFarCorner)
{
    const std::vector<cTriangle> triangles = hardTriangles();
    std::vector<cTrianglePacket> packets;
    fillPackets(triangles, packets);
    constexpr int lanes = cTrianglePacket::kLanes;
    int contacts = 0;
    for (std::size_t i = 0; i < triangles.size(); ++i)
    {
        const cTriangle& t = triangles[i];
        const std::uint32_t face[3] = {0, 1, 2};
        cCollisionTreeInput input;
        input.positions = t.v;
        input.positionCount = 3;
        input.faces = face;
        input.faceCount = 1;
        cCollisionTree tree;
        tree.build(input);
        const cTrianglePacket& packet = packets[i / lanes];
        const int used =
            static_cast<int>(std::min<std::size_t>(lanes, triangles.size() - i / lanes * lanes));
        for (const auto& [centre, reach] : hardSpheres({t}))
        {
            if (!(reach > 0) || !std::isfinite(reach))
                continue;
            cHitRecord hit;
            if (!tree.intersectSphere({centre, reach}, hit))
                continue;
            ++contacts;
            const unsigned mask = scalarPacketKernels().sphere(packet, used, centre, reach,
                                                               sphereSlack(centre, reach));
            EXPECT_NE(mask & (1u << (i % lanes)), 0u)
                << "triangle " << i << " centre " << centre.x << ", " << centre.y << ", "
                << centre.z << " reach " << reach;
        }
    }
    EXPECT_GT(contacts, 100);

    // The floor (0, 0, 0), (0, 2, 0), (2, 0, 0), facing +z, seen from beyond its corner at the
    // origin: 0.6 off on x and y is within reach 0.7 on each axis, but 0.85 away straight.
    struct cCornerCase
    {
        cVector3f centre;
        float reach;
        bool candidate;
    };
    const cCornerCase cases[] = {
        {{-0.6f, -0.6f, 0.1f}, 0.7f, false},
        {{-0.4f, -0.4f, 0.1f}, 0.7f, true},
        {{-0.6f, -0.6f, 0.1f}, 0.86f, true},
    };
    std::vector<const cPacketKernels*> all = fastKernels();
    all.push_back(&scalarPacketKernels());
    for (const cPacketKernels* kernels : all)
        for (const cCornerCase& c : cases)
        {
            const unsigned mask = kernels->sphere(packets[0], lanes, c.centre, c.reach,
                                                  sphereSlack(c.centre, c.reach));
            EXPECT_EQ((mask & 1u) != 0, c.candidate)
                << kernels->name << " centre " << c.centre.x << " reach " << c.reach;
        }
}

TEST(CollisionPacket, UnusedLanesNeverAnswer)
{
    cTrianglePacket packet;
    clearPacket(packet);
    const std::vector<const cPacketKernels*> all = []
    {
        std::vector<const cPacketKernels*> kernels = fastKernels();
        kernels.push_back(&scalarPacketKernels());
        return kernels;
    }();
    for (const cPacketKernels* kernels : all)
    {
        SCOPED_TRACE(kernels->name);
        cRayLaneHits hits;
        kernels->ray(packet, cTrianglePacket::kLanes, {{0, 0, 1}, {0, 0, -2}}, 0, kInf, hits);
        EXPECT_EQ(hits.mask, 0u);
        EXPECT_EQ(kernels->sphere(packet, cTrianglePacket::kLanes, {0, 0, 0}, kInf, kInf), 0u);
    }
}

} // namespace
} // namespace qelt
