// Tests of the mesh collision tree: shapes of the build, ray and sphere cases, the counters, and a
// brute-force search in double precision that the tree must agree with on random meshes.
#include "render/collision_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace qelt
{
namespace
{

// Non-finite values for building bad meshes and for the limits and radii the queries must cope
// with.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Positions and faces as plain arrays, three indices per face.
struct cMesh
{
    // Each add appends three new positions, so triangles made this way share no vertices.
    std::vector<cVector3f> positions;
    std::vector<std::uint32_t> faces;

    // Indices are taken from the current size before the insert, so the new face names exactly the
    // three positions just added.
    void add(cVector3f a, cVector3f b, cVector3f c)
    {
        const auto first = static_cast<std::uint32_t>(positions.size());
        positions.insert(positions.end(), {a, b, c});
        faces.insert(faces.end(), {first, first + 1, first + 2});
    }
};

// The input points into the mesh's vectors. faceCount drops a trailing incomplete triple: 10
// indices give 3 faces.
cCollisionTreeInput inputOf(const cMesh& mesh)
{
    cCollisionTreeInput input;
    input.positions = mesh.positions.data();
    input.positionCount = mesh.positions.size();
    input.faces = mesh.faces.data();
    input.faceCount = mesh.faces.size() / 3;
    return input;
}

void buildTree(cCollisionTree& tree, const cMesh& mesh)
{
    tree.build(inputOf(mesh));
}

// Distances that are both NaN count as equal. Every field is compared, counters included, so a
// query that should leave the record alone can be checked.
bool sameRecord(const cHitRecord& a, const cHitRecord& b)
{
    auto same = [](float x, float y) { return x == y || (std::isnan(x) && std::isnan(y)); };
    return a.segment == b.segment && same(a.distance, b.distance) && a.contact == b.contact &&
           a.normal == b.normal && a.weights[0] == b.weights[0] && a.weights[1] == b.weights[1] &&
           a.nodesVisited == b.nodesVisited && a.trianglesTested == b.trianglesTested;
}

// A triangle in the plane z = height whose front side faces +z, with its right angle at v0, v1
// along y and v2 along x.
void addFloorTriangle(cMesh& mesh, float x, float y, float size, float height)
{
    // (v2 - v0) x (v1 - v0) = (size, 0, 0) x (0, size, 0) points along +z.
    mesh.add({x, y, height}, {x, y + size, height}, {x + size, y, height});
}

// ---- build shapes ------------------------------------------------------------------------------

struct cEmptyCase
{
    const char* name;
    cMesh mesh;
};

// Every mesh here has faces, or no faces, that the tree cannot keep, so each must build the same
// empty tree.
std::vector<cEmptyCase> emptyCases()
{
    std::vector<cEmptyCase> cases;
    cases.push_back({"no_faces", {}});
    cMesh repeated;
    repeated.add({0, 0, 0}, {0, 0, 0}, {1, 0, 0});
    repeated.add({0, 0, 0}, {1, 0, 0}, {1, 0, 0});
    repeated.add({1, 2, 3}, {0, 1, 0}, {1, 2, 3});
    cases.push_back({"faces_with_two_equal_positions", repeated});
    cMesh beyond;
    beyond.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // With three positions, each of the three faces has one index out of range: 3, 7 and
    // 0xFFFFFFFF.
    beyond.faces = {0, 1, 3, 7, 1, 2, 0xFFFFFFFFu, 0, 1};
    cases.push_back({"indices_beyond_the_positions", beyond});
    cMesh nonFinite;
    nonFinite.add({kNaN, 0, 0}, {1, 0, 0}, {0, 1, 0});
    nonFinite.add({0, 0, 0}, {kInf, 0, 0}, {0, 1, 0});
    nonFinite.add({0, 0, 0}, {1, 0, 0}, {0, -kInf, 0});
    cases.push_back({"non_finite_coordinates", nonFinite});
    cMesh collinear;
    collinear.add({0, 0, 0}, {1, 1, 1}, {2, 2, 2});
    collinear.add({0, 0, 0}, {0, 0, 1}, {0, 0, -3});
    cases.push_back({"collinear_positions", collinear});
    cMesh overflow;
    // The edge cross product of coordinates near 3e38 overflows float, so the plane cannot be
    // formed.
    overflow.add({-3e38f, 0, 0}, {3e38f, 0, 0}, {0, 3e38f, 0});
    cases.push_back({"plane_beyond_float_range", overflow});
    return cases;
}

// An empty tree is one leaf with no references and an inverted box, minimum 1e30 and maximum
// -1e30.
TEST(CollisionTreeBuild, MeshesWithoutUsableFacesGiveOneEmptyLeaf)
{
    for (const cEmptyCase& c : emptyCases())
    {
        SCOPED_TRACE(c.name);
        cCollisionTree tree;
        buildTree(tree, c.mesh);
        EXPECT_EQ(tree.nodeCount(), 1);
        EXPECT_EQ(tree.triangleReferenceCount(), 0);
        EXPECT_EQ(tree.faceCount(), 0);
        EXPECT_EQ(tree.bounds().minimum, (cVector3f{1e30f, 1e30f, 1e30f}));
        EXPECT_EQ(tree.bounds().maximum, (cVector3f{-1e30f, -1e30f, -1e30f}));

        cHitRecord ray;
        EXPECT_FALSE(tree.intersectRay({{0.1f, 0.1f, 5}, {0, 0, -10}}, ray));
        // A miss leaves the default record's distance of 1. The ray query still counts its visit
        // to the root, while the sphere query below leaves every field as it was.
        EXPECT_EQ(ray.distance, 1);
        EXPECT_EQ(ray.nodesVisited, 1);
        EXPECT_EQ(ray.trianglesTested, 0);

        cHitRecord sphere;
        sphere.nodesVisited = 7;
        const cHitRecord before = sphere;
        EXPECT_FALSE(tree.intersectSphere({{0, 0, 0}, 1e6f}, sphere));
        EXPECT_TRUE(sameRecord(sphere, before));
    }
}

// Of the six faces only the two floor triangles are usable.
TEST(CollisionTreeBuild, BadFacesAreLeftOutAndTheRestKept)
{
    cMesh mesh;
    addFloorTriangle(mesh, 0, 0, 1, 0);
    mesh.add({0, 0, 0}, {1, 1, 1}, {3, 3, 3});       // collinear
    mesh.add({kNaN, 0, 0}, {1, 1, 1}, {3, 3, 4});    // not finite
    mesh.add({5, 5, 5}, {5, 5, 5}, {6, 5, 5});       // two equal positions
    mesh.faces.insert(mesh.faces.end(), {0, 1, 99}); // index beyond
    addFloorTriangle(mesh, 2, 0, 1, 0);
    cCollisionTree tree;
    buildTree(tree, mesh);
    EXPECT_EQ(tree.faceCount(), 2);
    EXPECT_EQ(tree.rejectedFaceCount(), 3);
    // The kept floors span x from 0 to 1 and from 2 to 3 at height 0, so the bounds are (0, 0, 0)
    // to (3, 1, 0).
    EXPECT_EQ(tree.bounds().minimum, (cVector3f{0, 0, 0}));
    EXPECT_EQ(tree.bounds().maximum, (cVector3f{3, 1, 0}));
    cHitRecord hit;
    // Down from z = 1 with a direction of length 2 onto the second floor: z = 0 is reached at t =
    // 0.5.
    EXPECT_TRUE(tree.intersectRay({{2.25f, 0.25f, 1}, {0, 0, -2}}, hit));
    EXPECT_FLOAT_EQ(hit.distance, 0.5f);
}

TEST(CollisionTreeBuild, NodesOfFourOrFewerTrianglesAreNeverSplit)
{
    // Triangles far apart along x: any node big enough to split is split.
    struct cCase
    {
        int triangles;
        bool split;
    };
    // Two and four triangles stay in one leaf; five and forty do not.
    for (const cCase c : {cCase{2, false}, cCase{4, false}, cCase{5, true}, cCase{40, true}})
    {
        SCOPED_TRACE(c.triangles);
        cMesh mesh;
        for (int i = 0; i < c.triangles; ++i)
            addFloorTriangle(mesh, 10.0f * i, 0, 1, 0);
        cCollisionTree tree;
        buildTree(tree, mesh);
        EXPECT_EQ(tree.faceCount(), c.triangles);
        EXPECT_EQ(tree.nodeCount() > 1, c.split);
        // Each split adds two children to the root, so the count is 1 + 2k.
        EXPECT_EQ(tree.nodeCount() % 2, 1); // children come in pairs
        // A leaf may hold a triangle that another leaf holds too, so references can exceed faces.
        EXPECT_GE(tree.triangleReferenceCount(), c.triangles);
    }
}

// The 30 floors lie 2 apart; the ray at x = 20.25 hits the eleventh, which spans x from 20 to 21.
TEST(CollisionTreeBuild, TheTreeKeepsItsAnswersWhenTheInputChangesLater)
{
    cMesh mesh;
    for (int i = 0; i < 30; ++i)
        addFloorTriangle(mesh, 2.0f * i, 0, 1, 0);
    cCollisionTree tree;
    buildTree(tree, mesh);
    const cRay ray{{20.25f, 0.25f, 1}, {0, 0, -2}};
    cHitRecord before;
    ASSERT_TRUE(tree.intersectRay(ray, before));
    // Moving every position and zeroing every index after the build must not change the answer, so
    // the tree has to keep its own copy of what it uses.
    for (cVector3f& p : mesh.positions)
        p.z = 100;
    mesh.faces.assign(mesh.faces.size(), 0);
    cHitRecord after;
    ASSERT_TRUE(tree.intersectRay(ray, after));
    EXPECT_EQ(after.distance, before.distance);
    EXPECT_EQ(after.weights[0], before.weights[0]);
    EXPECT_EQ(after.weights[1], before.weights[1]);
}

TEST(CollisionTreeBuild, HostileShapesStayWithinTheDepthCap)
{
    // Stacks of coplanar, identical and nested triangles: the kinds of input that make a
    // heuristic split forever or copy triangles into every leaf.
    cMesh mesh;
    // Three stacks of 2000: identical floors at z = 0, floors at z = 1 whose size and offset halve
    // over 50 steps, and large parallel planes below at z = -1 - i.
    for (int i = 0; i < 2000; ++i)
        addFloorTriangle(mesh, 0, 0, 1, 0);
    for (int i = 0; i < 2000; ++i)
        addFloorTriangle(mesh, std::ldexp(1.0f, -(i % 50)), 0, std::ldexp(1.0f, -(i % 50)), 1);
    for (int i = 0; i < 2000; ++i)
        mesh.add({0, 0, -1.0f - i}, {5000, 0, -1.0f - i}, {0, 5000, -1.0f - i});
    cCollisionTree tree;
    buildTree(tree, mesh);
    EXPECT_LE(tree.depth(), cCollisionTree::kMaxDepth);
    EXPECT_EQ(tree.faceCount(), 6000);
    cHitRecord hit;
    // From z = 0.5 with a unit direction, the first plane below is z = 0, reached at t = 0.5.
    EXPECT_TRUE(tree.intersectRay({{0.1f, 0.1f, 0.5f}, {0, 0, -1}}, hit));
    EXPECT_FLOAT_EQ(hit.distance, 0.5f);
    cHitRecord contact;
    // The z = 1 layer lies 0.25 below the centre, half the radius of 0.5, so the reported distance
    // is 0.5.
    EXPECT_TRUE(tree.intersectSphere({{0.001f, 0.001f, 1.25f}, 0.5f}, contact));
    EXPECT_NEAR(contact.distance, 0.5f, 1e-5f);
}

// ---- ray cases ---------------------------------------------------------------------------------

struct cRayCase
{
    const char* name;
    cRay ray;
    float distance; // the record's distance before the query
    bool hits;
    float t; // expected distance after a hit
    // Expected weights[0] and weights[1] after a hit; with this triangle they are x / 2 and y / 2
    // of the hit point.
    cVector2f weights;
};

TEST(CollisionTreeRay, CasesAgainstOneTriangle)
{
    // Right angle at the origin, v1 = (0, 2, 0), v2 = (2, 0, 0), front side facing +z.
    cMesh mesh;
    addFloorTriangle(mesh, 0, 0, 2, 0);
    // For example, front_hit starts at z = 4 with a direction of -8 along z, so it reaches z = 0
    // at t = 0.5, at (0.5, 1), giving weights (0.5 / 2, 1 / 2) = (0.25, 0.5).
    const cRayCase cases[] = {
        {"front_hit", {{0.5f, 1, 4}, {0, 0, -8}}, 1, true, 0.5f, {0.25f, 0.5f}},
        {"unnormalised_direction", {{1, 0.5f, 3}, {0, 0, -2}}, 2, true, 1.5f, {0.5f, 0.25f}},
        {"from_behind", {{0.5f, 0.5f, -4}, {0, 0, 8}}, 1, false, 0, {}},
        {"parallel_in_the_plane", {{-1, 0.5f, 0}, {4, 0, 0}}, 1, false, 0, {}},
        {"parallel_above", {{-1, 0.5f, 0.5f}, {4, 0, 0}}, 1, false, 0, {}},
        {"exactly_at_the_end", {{0.5f, 0.5f, 1}, {0, 0, -1}}, 1, true, 1, {0.25f, 0.25f}},
        {"just_short", {{0.5f, 0.5f, 1}, {0, 0, -1}}, 0.999f, false, 0, {}},
        {"behind_the_origin", {{0.5f, 0.5f, -1}, {0, 0, -1}}, 1, false, 0, {}},
        {"beyond_the_long_edge", {{1.1f, 1.1f, 1}, {0, 0, -2}}, 1, false, 0, {}},
        {"on_a_corner", {{0, 0, 1}, {0, 0, -2}}, 1, true, 0.5f, {0, 0}},
        {"slanted", {{0, 0, 1}, {1, 1, -2}}, 1, true, 0.5f, {0.25f, 0.25f}},
        {"nan_distance_is_the_farthest", {{0.5f, 1, 4}, {0, 0, -2}}, kNaN, true, 2, {0.25f, 0.5f}},
        {"infinite_distance", {{0.5f, 1, 4}, {0, 0, -2}}, kInf, true, 2, {0.25f, 0.5f}},
        {"nan_origin", {{kNaN, 1, 4}, {0, 0, -8}}, 1, false, 0, {}},
        {"infinite_direction", {{0.5f, 1, 4}, {0, 0, -kInf}}, 1, false, 0, {}},
    };
    cCollisionTree tree;
    buildTree(tree, mesh);
    for (const cRayCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        cHitRecord hit;
        // The record's distance is the limit: a hit counts only if t is at most this, so t = 1
        // with a limit of 1 hits and a limit of 0.999 misses.
        hit.distance = c.distance;
        // A marker value; ray queries must never write the contact point.
        hit.contact = {7, 7, 7};
        ASSERT_EQ(tree.intersectRay(c.ray, hit), c.hits);
        if (c.hits)
        {
            EXPECT_FLOAT_EQ(hit.distance, c.t);
            EXPECT_NEAR(hit.weights[0], c.weights.x, 1e-6f);
            EXPECT_NEAR(hit.weights[1], c.weights.y, 1e-6f);
        }
        else if (!std::isnan(c.distance))
        {
            EXPECT_EQ(hit.distance, c.distance);
        }
        EXPECT_EQ(hit.contact, (cVector3f{7, 7, 7})); // rays never touch the contact point
        EXPECT_EQ(hit.segment, nullptr);
    }
}

TEST(CollisionTreeRay, TheNearerOfTwoTrianglesInOneLeafWinsInEitherOrder)
{
    for (bool nearFirst : {true, false})
    {
        SCOPED_TRACE(nearFirst);
        cMesh mesh;
        // Two floors, one at z = 1 and one at z = 0, added in either order, stay in one leaf
        // (asserted below).
        addFloorTriangle(mesh, 0, 0, 2, nearFirst ? 1.0f : 0.0f);
        addFloorTriangle(mesh, 0, 0, 2, nearFirst ? 0.0f : 1.0f);
        cCollisionTree tree;
        buildTree(tree, mesh);
        ASSERT_EQ(tree.nodeCount(), 1);
        cHitRecord hit;
        // From z = 3 with a direction of -4 along z, the upper floor is at t = 0.5; both triangles
        // are tested in either order.
        ASSERT_TRUE(tree.intersectRay({{0.5f, 0.5f, 3}, {0, 0, -4}}, hit));
        EXPECT_FLOAT_EQ(hit.distance, 0.5f);
        EXPECT_EQ(hit.trianglesTested, 2);
    }
}

TEST(CollisionTreeRay, CountersAddUpTheWalk)
{
    // One leaf: the root and all its triangles.
    cMesh small;
    for (int i = 0; i < 3; ++i)
        addFloorTriangle(small, 0, 0, 1, static_cast<float>(i));
    cCollisionTree leaf;
    buildTree(leaf, small);
    cHitRecord hit;
    hit.nodesVisited = 10;
    hit.trianglesTested = 20;
    // Counters add to what the record held: 10 + 1 node and 20 + 3 triangles.
    EXPECT_TRUE(leaf.intersectRay({{0.1f, 0.1f, 5}, {0, 0, -5}}, hit));
    EXPECT_EQ(hit.nodesVisited, 11);
    EXPECT_EQ(hit.trianglesTested, 23);

    // A row of 64 triangles: a ray down onto one of them sees a small part of the tree.
    cMesh row;
    for (int i = 0; i < 64; ++i)
        addFloorTriangle(row, 2.0f * i, 0, 1, 0);
    cCollisionTree tree;
    buildTree(tree, row);
    cHitRecord down;
    // x = 40.2 lies on the twenty-first floor, which spans x from 40 to 41.
    EXPECT_TRUE(tree.intersectRay({{40.2f, 0.2f, 1}, {0, 0, -2}}, down));
    EXPECT_GT(down.nodesVisited, 1);
    EXPECT_LT(down.nodesVisited, tree.nodeCount() / 2);
    EXPECT_GE(down.trianglesTested, 1);
    EXPECT_LT(down.trianglesTested, 8);
    // A ray along the whole row, above it, visits every leaf and finds nothing.
    cHitRecord along;
    EXPECT_FALSE(tree.intersectRay({{-1, 0.2f, 1}, {200, 0, 0}}, along));
    // Each reference is tested once along the row, so the count matches the tree's reference
    // total.
    EXPECT_EQ(along.trianglesTested, tree.triangleReferenceCount());
}

// ---- sphere cases ------------------------------------------------------------------------------

struct cSphereCase
{
    const char* name;
    cSphere sphere;
    // The record's distance before the query: a limit counted in radii.
    float distance;
    bool hits;
    // Expected distance after a hit: the distance from centre to contact divided by the radius.
    float fraction;
    cVector3f contact;
    cVector3f normal;
};

TEST(CollisionTreeSphere, CasesAgainstOneTriangle)
{
    cMesh mesh;
    addFloorTriangle(mesh, 0, 0, 2, 0);
    // s is sqrt(0.5), the distance from (1.5, 1.5) to the long edge's nearest point (1, 1).
    const float s = std::sqrt(0.5f);
    // For example, at_the_corner_v2 is 0.3 and -0.4 from corner (2, 0), a distance of 0.5 along
    // (0.6, -0.8). exactly_at_the_reach shows that a contact at the limit is not a hit, whereas a
    // ray ending exactly on the triangle is.
    const cSphereCase cases[] = {
        {"above_the_face", {{0.5f, 0.5f, 0.5f}, 1}, 1, true, 0.5f, {0.5f, 0.5f, 0}, {0, 0, 1}},
        {"beside_the_edge_x0", {{-0.5f, 1, 0}, 1}, 1, true, 0.5f, {0, 1, 0}, {-1, 0, 0}},
        {"beyond_the_long_edge", {{1.5f, 1.5f, 0}, 1}, 1, true, s, {1, 1, 0}, {s, s, 0}},
        {"at_the_corner_v2", {{2.3f, -0.4f, 0}, 1}, 1, true, 0.5f, {2, 0, 0}, {0.6f, -0.8f, 0}},
        {"at_the_corner_v0", {{-0.6f, -0.8f, 0}, 2}, 1, true, 0.5f, {0, 0, 0}, {-0.6f, -0.8f, 0}},
        {"behind_the_plane", {{0.5f, 0.5f, -0.25f}, 1}, 1, false, 0, {}, {}},
        {"too_far", {{0.5f, 0.5f, 1.5f}, 1}, 1, false, 0, {}, {}},
        {"exactly_at_the_reach", {{0.5f, 0.5f, 0.5f}, 1}, 0.5f, false, 0, {}, {}},
        {"corner_exactly_at_the_reach", {{2, -1, 0}, 1}, 1, false, 0, {}, {}},
        {"zero_radius", {{0.5f, 0.5f, 0}, 0}, 1, false, 0, {}, {}},
        {"negative_radius", {{0.5f, 0.5f, 0.5f}, -1}, 1, false, 0, {}, {}},
        {"nan_radius", {{0.5f, 0.5f, 0.5f}, kNaN}, 1, false, 0, {}, {}},
        {"infinite_radius", {{0.5f, 0.5f, 0.5f}, kInf}, 1, false, 0, {}, {}},
        {"nan_centre", {{0.5f, kNaN, 0.5f}, 1}, 1, false, 0, {}, {}},
        {"nan_distance_is_the_farthest",
         {{0.5f, 0.5f, 0.75f}, 1},
         kNaN,
         true,
         0.75f,
         {0.5f, 0.5f, 0},
         {0, 0, 1}},
        {"record_reaching_beyond_the_radius",
         {{0.5f, 0.5f, 3}, 1},
         4,
         true,
         3,
         {0.5f, 0.5f, 0},
         {0, 0, 1}},
        {"centre_on_the_face", {{0.5f, 0.5f, 0}, 1}, 1, true, 0, {0.5f, 0.5f, 0}, {0, 0, 1}},
    };
    cCollisionTree tree;
    buildTree(tree, mesh);
    for (const cSphereCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        cHitRecord hit;
        hit.distance = c.distance;
        // Marker weights; sphere queries must never write them.
        hit.weights[0] = 3;
        hit.weights[1] = 4;
        ASSERT_EQ(tree.intersectSphere(c.sphere, hit), c.hits);
        if (c.hits)
        {
            EXPECT_NEAR(hit.distance, c.fraction, 1e-6f);
            EXPECT_NEAR(hit.contact.x, c.contact.x, 1e-6f);
            EXPECT_NEAR(hit.contact.y, c.contact.y, 1e-6f);
            EXPECT_NEAR(hit.contact.z, c.contact.z, 1e-6f);
            EXPECT_NEAR(hit.normal.x, c.normal.x, 1e-6f);
            EXPECT_NEAR(hit.normal.y, c.normal.y, 1e-6f);
            EXPECT_NEAR(hit.normal.z, c.normal.z, 1e-6f);
        }
        else if (!std::isnan(c.distance))
        {
            EXPECT_EQ(hit.distance, c.distance);
        }
        EXPECT_EQ(hit.weights[0], 3); // spheres never touch the weights
        EXPECT_EQ(hit.weights[1], 4);
    }
}

// A centre that lies on the triangle's boundary can be classified just outside it, with the
// nearest point equal to the centre: the normal is then the plane's, never a NaN.
TEST(CollisionTreeSphere, CentresOnTheBoundaryGetAUnitNormal)
{
    // A fixed seed keeps the random triangles the same on every run.
    std::mt19937 random(15);
    std::uniform_real_distribution<float> coordinate(-3, 3);
    std::uniform_real_distribution<float> along(0, 1);
    int tested = 0;
    for (int t = 0; t < 200; ++t)
    {
        const cVector3f v[3] = {{coordinate(random), coordinate(random), coordinate(random)},
                                {coordinate(random), coordinate(random), coordinate(random)},
                                {coordinate(random), coordinate(random), coordinate(random)}};
        cMesh mesh;
        mesh.add(v[0], v[1], v[2]);
        cCollisionTree tree;
        buildTree(tree, mesh);
        // Skips random triangles the build rejected.
        if (tree.faceCount() != 1)
            continue;
        for (int i = 0; i < 3; ++i)
        {
            const cVector3f a = v[i];
            const cVector3f b = v[(i + 1) % 3];
            for (float u : {0.0f, along(random), along(random), 1.0f})
            {
                // Centres lie on the edges themselves, at both ends and at two random points
                // between them.
                const cVector3f centre = a + u * (b - a);
                // Rounding may put the centre just behind the plane, where nothing collides.
                cHitRecord hit;
                if (!tree.intersectSphere({centre, 0.5f}, hit))
                    continue;
                EXPECT_NEAR(hit.distance, 0, 1e-5f);
                EXPECT_NEAR(length(hit.normal), 1, 1e-5f);
                ++tested;
            }
        }
    }
    // At most 200 * 3 * 4 = 2400 probes; more than 1000 must actually collide.
    EXPECT_GT(tested, 1000);
}

// The sphere's centre lies left of the split between two clusters, the nearer contact right of it:
// the walk must go on into the far side after the near side reported a contact.
TEST(CollisionTreeSphere, AContactBeyondTheSplitPlaneThatIsNearerWins)
{
    // The right walls start 0.15 from the centre's x of 1.05, the left walls end 0.25 from it, so
    // the right side holds the nearer contact.
    cMesh mesh;
    // Left cluster: leaning walls at x in [0.7, 0.8], facing +x. Right cluster: walls at x in
    // [1.2, 1.3], facing -x. The only split worth making is at x = 1.2.
    for (int i = 0; i < 6; ++i)
    {
        const float z = 0.01f * i;
        mesh.add({0.7f, 0, z}, {0.8f, 0, z + 2}, {0.8f, 2, z});
        mesh.add({1.2f, 0, z}, {1.3f, 2, z}, {1.2f, 0, z + 2});
    }
    cCollisionTree tree;
    buildTree(tree, mesh);
    ASSERT_GT(tree.nodeCount(), 1);
    const cSphere sphere{{1.05f, 0.6f, 0.2f}, 1};
    cHitRecord hit;
    ASSERT_TRUE(tree.intersectSphere(sphere, hit));
    // The contact must lie on a right wall, which faces -x.
    EXPECT_LT(hit.contact.x, 1.25f);
    EXPECT_GT(hit.contact.x, 1.15f);
    EXPECT_LT(hit.normal.x, 0);
}

// The record carries the nearest hit over several trees asked in a row.
TEST(CollisionTreeSphere, OneRecordOverSeveralTreesEndsWithTheNearest)
{
    // Both floors cover (0, 0); the far one is at z = 0 and the near one at z = 0.5.
    cMesh far;
    addFloorTriangle(far, -1, -1, 4, 0);
    cMesh near;
    addFloorTriangle(near, -1, -1, 4, 0.5f);
    cCollisionTree farTree;
    cCollisionTree nearTree;
    buildTree(farTree, far);
    buildTree(nearTree, near);
    // From z = 0.8 with radius 1, the near floor is 0.3 away and the far one 0.8.
    const cSphere sphere{{0, 0, 0.8f}, 1};
    for (bool nearFirst : {true, false})
    {
        SCOPED_TRACE(nearFirst);
        cHitRecord hit;
        const cCollisionTree& first = nearFirst ? nearTree : farTree;
        const cCollisionTree& second = nearFirst ? farTree : nearTree;
        EXPECT_TRUE(first.intersectSphere(sphere, hit));
        // The second tree reports a hit only when it beats the record: after the near floor, the
        // far one cannot.
        EXPECT_EQ(second.intersectSphere(sphere, hit), !nearFirst);
        EXPECT_NEAR(hit.distance, 0.3f, 1e-6f);
        EXPECT_NEAR(hit.contact.z, 0.5f, 1e-6f);
    }
}

// ---- agreement with a brute-force search -------------------------------------------------------

struct cVec
{
    // Double-precision vector for the reference search, so float rounding in the tree shows up as
    // disagreement.
    double x, y, z;
};
cVec vec(cVector3f v)
{
    return {v.x, v.y, v.z};
}
cVec operator+(cVec a, cVec b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
cVec operator-(cVec a, cVec b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
cVec operator*(cVec a, double s)
{
    return {a.x * s, a.y * s, a.z * s};
}
double dotd(cVec a, cVec b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
cVec crossd(cVec a, cVec b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double lengthd(cVec a)
{
    return std::sqrt(dotd(a, a));
}

// Closest point of a triangle to p, by its regions (vertices, edges, face).
cVec closestPoint(cVec p, cVec a, cVec b, cVec c)
{
    const cVec ab = b - a, ac = c - a, ap = p - a;
    const double d1 = dotd(ab, ap), d2 = dotd(ac, ap);
    if (d1 <= 0 && d2 <= 0)
        return a;
    const cVec bp = p - b;
    const double d3 = dotd(ab, bp), d4 = dotd(ac, bp);
    if (d3 >= 0 && d4 <= d3)
        return b;
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0)
        return a + ab * (d1 / (d1 - d3));
    const cVec cp = p - c;
    const double d5 = dotd(ab, cp), d6 = dotd(ac, cp);
    if (d6 >= 0 && d5 <= d6)
        return c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0)
        return a + ac * (d2 / (d2 - d6));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const double denom = 1 / (va + vb + vc);
    return a + ab * (vb * denom) + ac * (vc * denom);
}

// What the search finds for one query; `clear` is false when a triangle lies too close to a
// decision (an edge, the plane, the reach) for float and double to be sure to agree.
struct cExpected
{
    // False when any triangle lies within the margin of a decision; such queries are left out of
    // the comparison.
    bool clear = true;
    bool hit = false;
    double distance = 0;
    bool unique = true; // no second hit close to the nearest
    cVec point{}, normal{};
    // Barycentric weights of c and of b at the ray's hit; they are compared with the record's
    // weights[0] and weights[1].
    double w2 = 0, w1 = 0;
};

class cBruteForce
{
  public:
    // Every complete index triple becomes a triangle with the unit normal (c - a) x (b - a), the
    // winding of a front side. It does not check indices or degenerate faces, and the meshes given
    // to it have none.
    explicit cBruteForce(const cMesh& mesh)
    {
        for (std::size_t f = 0; f + 2 < mesh.faces.size(); f += 3)
        {
            const cVec a = vec(mesh.positions[mesh.faces[f]]);
            const cVec b = vec(mesh.positions[mesh.faces[f + 1]]);
            const cVec c = vec(mesh.positions[mesh.faces[f + 2]]);
            const cVec n = crossd(c - a, b - a);
            triangles_.push_back({a, b, c, n * (1 / lengthd(n))});
        }
    }

    // limit is in units of the ray's direction, as the record's distance is. Triangles facing away
    // or seen edge-on never hit.
    cExpected ray(const cRay& ray, double limit) const
    {
        constexpr double kMargin = 1e-4;
        const cVec o = vec(ray.origin), d = vec(ray.direction);
        const double scale = lengthd(d);
        cExpected best;
        double second = INFINITY;
        for (const cTriangle& tri : triangles_)
        {
            // The cosine between the direction and the normal; near zero means the ray grazes the
            // plane, and those queries are marked unclear.
            const double dn = dotd(d, tri.n) / scale;
            if (dn > -1e-5)
            {
                best.clear = best.clear && dn > 1e-5; // grazing rays are unclear
                continue;
            }
            // Ray parameter at the plane: the offset to a along the normal, divided by the
            // direction's share of the normal.
            const double t = dotd(tri.a - o, tri.n) / dotd(d, tri.n);
            const cVec p = o + d * t;
            // Barycentric weights by areas.
            const cVec nn = crossd(tri.c - tri.a, tri.b - tri.a);
            // The squared length of the cross product, by which both weights are divided.
            const double area = dotd(nn, nn);
            const double w2 = dotd(crossd(p - tri.a, tri.b - tri.a), nn) / area;
            const double w1 = dotd(crossd(tri.c - tri.a, p - tri.a), nn) / area;
            const double w0 = 1 - w1 - w2;
            const double inside = std::min({w0, w1, w2});
            // The triangle's height over its longest edge; it turns the smallest weight into
            // something that can be compared with the margin, as a fraction of a length.
            const double edgeScale = std::sqrt(area) / std::max(lengthd(tri.b - tri.a),
                                                                std::max(lengthd(tri.c - tri.b),
                                                                         lengthd(tri.a - tri.c)));
            // The margin is a world distance, so in units of t it shrinks as the direction grows
            // longer.
            const double tMargin = kMargin / scale;
            // Clearly outside (behind the start, past the limit, or beyond an edge by more than
            // the margin): this triangle cannot matter.
            if (t < -tMargin || t > limit + tMargin || inside * edgeScale < -kMargin)
                continue;
            // Close to the start, the limit or an edge: float and double may decide differently,
            // so the whole query becomes unclear.
            if (t < tMargin || t > limit - tMargin || inside * edgeScale < kMargin)
            {
                best.clear = false;
                continue;
            }
            if (!best.hit || t < best.distance)
            {
                second = best.hit ? best.distance : second;
                best.hit = true;
                best.distance = t;
                best.w2 = w2;
                best.w1 = w1;
            }
            else
                second = std::min(second, t);
        }
        // With a single hit, second stays infinite and the hit is unique.
        best.unique = !(second - best.distance < kMargin / scale);
        return best;
    }

    // The reach is a world distance: limit radii. For example, a radius of 2 and a limit of 0.5
    // reach 1.
    cExpected sphere(const cSphere& sphere, double limit) const
    {
        constexpr double kMargin = 1e-4;
        const cVec c = vec(sphere.centre);
        const double reach = limit * sphere.radius;
        cExpected best;
        double second = INFINITY;
        for (const cTriangle& tri : triangles_)
        {
            // The signed height of the centre over the front side; a centre behind the plane never
            // collides.
            const double h = dotd(c - tri.a, tri.n);
            const cVec q = closestPoint(c, tri.a, tri.b, tri.c);
            const double distance = lengthd(c - q);
            // Clearly behind the plane or out of reach: skip. Within the margin of the plane or of
            // the reach: unclear.
            if (h < -kMargin || distance > reach + kMargin)
                continue;
            if (h < kMargin || distance > reach - kMargin)
            {
                best.clear = false;
                continue;
            }
            if (!best.hit || distance < best.distance)
            {
                second = best.hit ? best.distance : second;
                best.hit = true;
                best.distance = distance;
                best.point = q;
                best.normal = (c - q) * (1 / distance);
            }
            else
                second = std::min(second, distance);
        }
        // Uniqueness is judged in world units, before the division into radii below.
        best.unique = !(second - best.distance < kMargin);
        if (best.hit)
            best.distance /= sphere.radius;
        return best;
    }

  private:
    struct cTriangle
    {
        cVec a, b, c, n;
    };
    std::vector<cTriangle> triangles_;
};

// Random meshes of the kinds the scenes hold: loose triangles of mixed sizes, and a bumpy
// height field whose triangles share their edges.
cMesh randomSoup(std::mt19937& random, int count, float extent, float size)
{
    std::uniform_real_distribution<float> place(-extent, extent);
    std::uniform_real_distribution<float> offset(-size, size);
    cMesh mesh;
    while (static_cast<int>(mesh.faces.size()) < 3 * count)
    {
        const cVector3f centre{place(random), place(random), place(random)};
        const cVector3f a = centre + cVector3f{offset(random), offset(random), offset(random)};
        const cVector3f b = centre + cVector3f{offset(random), offset(random), offset(random)};
        const cVector3f c = centre + cVector3f{offset(random), offset(random), offset(random)};
        // Keep the brute force's margins meaningful: no slivers.
        const float twiceArea = length(cross(b - a, c - a));
        const float longest = std::max({length(b - a), length(c - b), length(a - c)});
        // Twice the area must be at least a tenth of the longest edge squared: a longest edge of 1
        // needs twice an area of 0.1.
        if (twiceArea < 0.1f * longest * longest)
            continue;
        mesh.add(a, b, c);
    }
    return mesh;
}

// A grid of (cells + 1)² positions over [-extent, extent] with z bumped by up to 0.3; each cell
// gives two triangles, 1800 for 30 cells.
cMesh heightField(std::mt19937& random, int cells, float extent)
{
    std::uniform_real_distribution<float> bump(-0.3f, 0.3f);
    cMesh mesh;
    // With 30 cells over 20 units, each step is 2/3.
    const float step = 2 * extent / cells;
    for (int j = 0; j <= cells; ++j)
        for (int i = 0; i <= cells; ++i)
            mesh.positions.push_back({-extent + i * step, -extent + j * step, bump(random)});
    const auto at = [cells](int i, int j)
    { return static_cast<std::uint32_t>(j * (cells + 1) + i); };
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i)
        {
            // Front sides face +z: (v2 - v0) x (v1 - v0) has a positive z.
            mesh.faces.insert(mesh.faces.end(), {at(i, j), at(i, j + 1), at(i + 1, j)});
            mesh.faces.insert(mesh.faces.end(), {at(i + 1, j), at(i, j + 1), at(i + 1, j + 1)});
        }
    return mesh;
}

struct cRandomCase
{
    const char* name;
    cMesh (*make)(std::mt19937&);
};

// Each maker draws from the generator the test seeds, so the meshes are the same on every run.
const cRandomCase kRandomCases[] = {
    {"soup_of_small_triangles", [](std::mt19937& r) { return randomSoup(r, 1500, 10, 0.8f); }},
    {"soup_of_large_triangles", [](std::mt19937& r) { return randomSoup(r, 300, 10, 6); }},
    {"soup_of_few_triangles", [](std::mt19937& r) { return randomSoup(r, 12, 3, 2); }},
    {"height_field", [](std::mt19937& r) { return heightField(r, 30, 10); }},
};

cVector3f randomPoint(std::mt19937& random, float extent)
{
    std::uniform_real_distribution<float> place(-extent, extent);
    return {place(random), place(random), place(random)};
}

TEST(CollisionTreeOracle, RaysAgreeWithTheBruteForceSearch)
{
    for (const cRandomCase& c : kRandomCases)
    {
        SCOPED_TRACE(c.name);
        std::mt19937 random(2615);
        const cMesh mesh = c.make(random);
        cCollisionTree tree;
        buildTree(tree, mesh);
        // The random meshes keep every face, so the reference search and the tree see the same
        // triangles.
        ASSERT_EQ(tree.faceCount() * 3, static_cast<int>(mesh.faces.size()));
        const cBruteForce oracle(mesh);
        // The limit is a fraction of the segment from `from` to `to`, from 0.2 to 1.5 of it.
        std::uniform_real_distribution<float> limit(0.2f, 1.5f);
        int compared = 0, hits = 0;
        for (int i = 0; i < 1500; ++i)
        {
            const cVector3f from = randomPoint(random, 14);
            const cVector3f to = randomPoint(random, 14);
            const cRay ray{from, to - from};
            const float distance = limit(random);
            const cExpected expected = oracle.ray(ray, distance);
            if (!expected.clear)
                continue;
            ++compared;
            cHitRecord hit;
            hit.distance = distance;
            ASSERT_EQ(tree.intersectRay(ray, hit), expected.hit) << "ray " << i;
            EXPECT_GT(hit.nodesVisited, 0);
            if (!expected.hit)
            {
                EXPECT_EQ(hit.distance, distance);
                continue;
            }
            ++hits;
            // A tolerance relative to the distance, so far hits are allowed proportionally more
            // rounding.
            EXPECT_NEAR(hit.distance, expected.distance, 1e-5 * (1 + expected.distance))
                << "ray " << i;
            // With another hit within the margin, either triangle may win, so the weights are only
            // compared when the nearest is unique.
            if (expected.unique)
            {
                EXPECT_NEAR(hit.weights[0], expected.w2, 1e-3) << "ray " << i;
                EXPECT_NEAR(hit.weights[1], expected.w1, 1e-3) << "ray " << i;
            }
        }
        EXPECT_GT(compared, 1300);
        EXPECT_GT(hits, 20);
    }
}

TEST(CollisionTreeOracle, SpheresAgreeWithTheBruteForceSearch)
{
    for (const cRandomCase& c : kRandomCases)
    {
        SCOPED_TRACE(c.name);
        std::mt19937 random(1506);
        const cMesh mesh = c.make(random);
        cCollisionTree tree;
        buildTree(tree, mesh);
        const cBruteForce oracle(mesh);
        std::uniform_real_distribution<float> radius(0.05f, 4);
        // The sphere reaches 0.3 to 1 radius along its limit.
        std::uniform_real_distribution<float> limit(0.3f, 1.0f);
        int compared = 0, hits = 0;
        for (int i = 0; i < 1500; ++i)
        {
            const cSphere sphere{randomPoint(random, 12), radius(random)};
            const float distance = limit(random);
            const cExpected expected = oracle.sphere(sphere, distance);
            if (!expected.clear)
                continue;
            ++compared;
            cHitRecord hit;
            hit.distance = distance;
            ASSERT_EQ(tree.intersectSphere(sphere, hit), expected.hit) << "sphere " << i;
            if (!expected.hit)
            {
                EXPECT_EQ(hit.distance, distance);
                continue;
            }
            ++hits;
            // Both distances are in radii: the tree's directly, the reference's after its
            // division.
            EXPECT_NEAR(hit.distance, expected.distance, 1e-5) << "sphere " << i;
            EXPECT_NEAR(length(hit.normal), 1, 1e-5) << "sphere " << i;
            if (expected.unique)
            {
                EXPECT_NEAR(hit.contact.x, expected.point.x, 1e-4) << "sphere " << i;
                EXPECT_NEAR(hit.contact.y, expected.point.y, 1e-4) << "sphere " << i;
                EXPECT_NEAR(hit.contact.z, expected.point.z, 1e-4) << "sphere " << i;
                EXPECT_NEAR(hit.normal.x, expected.normal.x, 1e-3) << "sphere " << i;
                EXPECT_NEAR(hit.normal.y, expected.normal.y, 1e-3) << "sphere " << i;
                EXPECT_NEAR(hit.normal.z, expected.normal.z, 1e-3) << "sphere " << i;
            }
        }
        EXPECT_GT(compared, 1000);
        EXPECT_GT(hits, 20);
    }
}

// One record handed to the trees of three meshes in turn ends as the search over all of them.
TEST(CollisionTreeOracle, ARecordPassedAlongSeveralTreesEndsWithTheNearestOfAll)
{
    std::mt19937 random(77);
    cMesh parts[3];
    cMesh all;
    for (cMesh& part : parts)
    {
        // Each part gets its own tree, while `all` copies every face for one reference search over
        // all three.
        part = randomSoup(random, 300, 8, 1.5f);
        for (std::size_t f = 0; f < part.faces.size(); f += 3)
            all.add(part.positions[part.faces[f]], part.positions[part.faces[f + 1]],
                    part.positions[part.faces[f + 2]]);
    }
    cCollisionTree trees[3];
    for (int i = 0; i < 3; ++i)
        buildTree(trees[i], parts[i]);
    const cBruteForce oracle(all);
    int rayHits = 0, sphereHits = 0;
    for (int i = 0; i < 400; ++i)
    {
        const cVector3f from = randomPoint(random, 12);
        const cRay ray{from, randomPoint(random, 12) - from};
        const cExpected expectedRay = oracle.ray(ray, 1);
        if (expectedRay.clear)
        {
            cHitRecord hit;
            bool any = false;
            for (const cCollisionTree& tree : trees)
                any = tree.intersectRay(ray, hit) || any;
            ASSERT_EQ(any, expectedRay.hit);
            if (any)
            {
                ++rayHits;
                EXPECT_NEAR(hit.distance, expectedRay.distance, 1e-5);
            }
        }
        // A fixed radius of 2 with a limit of 1 radius.
        const cSphere sphere{randomPoint(random, 10), 2};
        const cExpected expectedSphere = oracle.sphere(sphere, 1);
        if (expectedSphere.clear)
        {
            cHitRecord hit;
            bool any = false;
            for (const cCollisionTree& tree : trees)
                any = tree.intersectSphere(sphere, hit) || any;
            ASSERT_EQ(any, expectedSphere.hit);
            if (any)
            {
                ++sphereHits;
                EXPECT_NEAR(hit.distance, expectedSphere.distance, 1e-5);
            }
        }
    }
    EXPECT_GT(rayHits, 50);
    EXPECT_GT(sphereHits, 50);
}

} // namespace
} // namespace qelt
