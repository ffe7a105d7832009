// Mesh optimisation step by step on small meshes that show each step, and as a whole on random
// triangle soups: what must go goes, what must stay stays, and the index lists fit the ranges.
#include "scene/mesh_steps.h"
#include "scene/tri_mesh.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>

namespace qelt::testing
{
namespace
{

cTriMeshVertex vertexAt(float x, float y, float z, cVector3f normal = {0, 0, 1})
{
    cTriMeshVertex v;
    v.position = {x, y, z};
    v.normal = normal;
    v.colour = 0xFF808080u;
    return v;
}

cTriMeshFace faceOf(uint32_t a, uint32_t b, uint32_t c, uint16_t part = 0, uint16_t flags = 0)
{
    cTriMeshFace face;
    face.vertices[0] = a;
    face.vertices[1] = b;
    face.vertices[2] = c;
    face.part = part;
    face.edgeFlags = flags;
    return face;
}

cRef<cTriMesh> meshOf(std::vector<cTriMeshVertex> vertices, std::vector<cTriMeshFace> faces,
                      std::size_t parts = 1)
{
    cRef<cTriMesh> mesh(new cTriMesh("m"));
    mesh->vertices = std::move(vertices);
    cTriMeshFaceGroup& group = mesh->faceGroups.emplace_back();
    group.faces = std::move(faces);
    group.parts.resize(parts);
    return mesh;
}

std::vector<cTriMeshFace>& facesOf(cTriMesh& mesh)
{
    return mesh.faceGroups.front().faces;
}

// The three positions of a face, as one comparable record.
using cCorners = std::array<float, 9>;
cCorners cornersOf(const std::vector<cTriMeshVertex>& vertices, const cTriMeshFace& face)
{
    cCorners out;
    for (int k = 0; k < 3; ++k)
    {
        const cVector3f& p = vertices[face.vertices[k]].position;
        out[3 * k] = p.x;
        out[3 * k + 1] = p.y;
        out[3 * k + 2] = p.z;
    }
    return out;
}

// The same triangle whatever corner it starts at: the least of its three rotations.
cCorners canonical(const cCorners& c)
{
    const cCorners r1 = {c[3], c[4], c[5], c[6], c[7], c[8], c[0], c[1], c[2]};
    const cCorners r2 = {c[6], c[7], c[8], c[0], c[1], c[2], c[3], c[4], c[5]};
    return std::min({c, r1, r2});
}

// ---- degenerate and duplicate faces ---------------------------------------------------------

TEST(MeshOptimiseTest, DegenerateFacesAreThoseWithTwoEqualVerticesOrNoPlaceToBe)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct cCase
    {
        const char* what;
        std::vector<cTriMeshVertex> vertices;
        cTriMeshFace face;
        bool removed;
    };
    const cTriMeshVertex a = vertexAt(0, 0, 0), b = vertexAt(1, 0, 0), c = vertexAt(0, 1, 0);
    const cTriMeshVertex aOtherNormal = vertexAt(0, 0, 0, {1, 0, 0});
    const cCase cases[] = {
        {"vertices 0 and 2 equal (separate copies)", {a, b, a}, faceOf(0, 1, 2), true},
        {"vertices 0 and 1 the same index", {a, b, c}, faceOf(0, 0, 2), true},
        {"vertices 2 and 1 equal", {a, b, b}, faceOf(0, 1, 2), true},
        {"a shared position with another normal", {a, aOtherNormal, b}, faceOf(0, 1, 2), false},
        {"a proper triangle", {a, b, c}, faceOf(0, 1, 2), false},
        {"a position that is not a number", {a, b, vertexAt(nan, 0, 0)}, faceOf(0, 1, 2), true},
        {"an infinite position", {a, b, vertexAt(0, inf, 0)}, faceOf(0, 1, 2), true},
        {"an index beyond the vertices", {a, b, c}, faceOf(0, 1, 7), true},
    };
    for (const cCase& test : cases)
    {
        cRef<cTriMesh> mesh = meshOf(test.vertices, {test.face});
        EXPECT_EQ(mesh->removeDegenerateFaces(), test.removed ? 1 : 0) << test.what;
        EXPECT_EQ(facesOf(*mesh).size(), test.removed ? 0u : 1u) << test.what;
    }
}

TEST(MeshOptimiseTest, RemovingAFaceMovesTheLastIntoItsPlaceAndTestsItToo)
{
    cRef<cTriMesh> mesh = meshOf({vertexAt(0, 0, 0), vertexAt(1, 0, 0), vertexAt(0, 1, 0)},
                                 {faceOf(0, 0, 1), faceOf(0, 1, 2, 1), faceOf(1, 1, 2),
                                  faceOf(2, 2, 2), faceOf(0, 1, 2, 4)});
    EXPECT_EQ(mesh->removeDegenerateFaces(), 3);
    ASSERT_EQ(facesOf(*mesh).size(), 2u);
    // The last face took the first place; the second stayed where it was.
    EXPECT_EQ(facesOf(*mesh)[0].part, 4);
    EXPECT_EQ(facesOf(*mesh)[1].part, 1);
}

TEST(MeshOptimiseTest, DuplicatesAreTheSamePositionsInTheSameWindingInAnyRotation)
{
    // Normals differ between the copies: only positions count.
    std::vector<cTriMeshVertex> vertices = {vertexAt(0, 0, 0), vertexAt(1, 0, 0),
                                            vertexAt(0, 1, 0), vertexAt(0, 0, 0, {0, 0, -1}),
                                            vertexAt(1, 0, 0, {0, 0, -1}),
                                            vertexAt(0, 1, 0, {0, 0, -1})};
    struct cCase
    {
        const char* what;
        cTriMeshFace second;
        bool duplicate;
    };
    const cCase cases[] = {
        {"the same corners", faceOf(3, 4, 5), true},
        {"rotated once", faceOf(4, 5, 3), true},
        {"rotated twice", faceOf(5, 3, 4), true},
        {"the opposite winding (the back of two-sided geometry)", faceOf(3, 5, 4), false},
        {"another triangle", faceOf(3, 4, 4), false},
    };
    for (const cCase& test : cases)
    {
        cRef<cTriMesh> mesh = meshOf(vertices, {faceOf(0, 1, 2), test.second});
        EXPECT_EQ(mesh->removeDuplicateFaces(), test.duplicate ? 1 : 0) << test.what;
        EXPECT_EQ(facesOf(*mesh).size(), test.duplicate ? 1u : 2u) << test.what;
    }
}

TEST(MeshOptimiseTest, DuplicatesAtNegativeAndHugeCoordinatesAreFound)
{
    const float huge = 3e38f;
    cRef<cTriMesh> mesh =
        meshOf({vertexAt(-huge, -5, -7), vertexAt(huge, -1e-30f, 0), vertexAt(-0.5f, huge, -huge)},
               {faceOf(0, 1, 2), faceOf(1, 2, 0), faceOf(2, 0, 1), faceOf(0, 2, 1)});
    EXPECT_EQ(mesh->removeDuplicateFaces(), 2);
    EXPECT_EQ(facesOf(*mesh).size(), 2u);
}

// ---- T-junctions ----------------------------------------------------------------------------

// A large triangle whose bottom edge runs from (0,0) to (2,0), and below it two small triangles
// that meet at (1,0): a T-junction in the large triangle's edge.
struct TJunctionTest : ::testing::Test
{
    std::vector<cTriMeshVertex> vertices;
    std::vector<cTriMeshFace> faces;
    void SetUp() override
    {
        cTriMeshVertex left = vertexAt(0, 0, 0, {0, 0, 1});
        left.colour = 0xFF000000u;
        left.texCoordCount = 1;
        left.texCoords[0] = {0, 0};
        cTriMeshVertex right = vertexAt(2, 0, 0, {1, 0, 0});
        right.colour = 0xFF0000FFu;
        right.texCoordCount = 1;
        right.texCoords[0] = {1, 0.5f};
        vertices = {left, right, vertexAt(0, 2, 0), vertexAt(1, 0, 0), vertexAt(1, -1, 0)};
        faces = {faceOf(0, 1, 2, 0, 1 | 4 | 8), faceOf(0, 4, 3, 1), faceOf(3, 4, 1, 1)};
    }
};

TEST_F(TJunctionTest, TheFaceIsSplitAtTheVertexWithInterpolatedAttributes)
{
    const mesh::cTJunctionResult result = mesh::removeTJunctions(vertices, faces);
    EXPECT_EQ(result.added, 1);
    ASSERT_EQ(faces.size(), 4u);
    ASSERT_EQ(vertices.size(), 6u);
    const cTriMeshVertex& middle = vertices[5];
    EXPECT_FLOAT_EQ(middle.position.x, 1);
    EXPECT_FLOAT_EQ(middle.position.y, 0);
    // Normal (0.5, 0, 0.5) normalised; colour and coordinates half way.
    EXPECT_NEAR(middle.normal.x, std::sqrt(0.5f), 1e-6);
    EXPECT_NEAR(middle.normal.z, std::sqrt(0.5f), 1e-6);
    EXPECT_EQ(middle.colour, 0xFF000080u);
    EXPECT_FLOAT_EQ(middle.texCoords[0].x, 0.5f);
    EXPECT_FLOAT_EQ(middle.texCoords[0].y, 0.25f);

    // (0, 1, 2) became (0, m, 2) and (m, 1, 2): the split edge's halves keep its outline and
    // crease bits, the other edges keep theirs, the new inner edge has none.
    EXPECT_EQ(faces[0].vertices[0], 0u);
    EXPECT_EQ(faces[0].vertices[1], 5u);
    EXPECT_EQ(faces[0].vertices[2], 2u);
    EXPECT_EQ(faces[0].edgeFlags, 1 | 8 | 4);
    EXPECT_EQ(faces[3].vertices[0], 5u);
    EXPECT_EQ(faces[3].vertices[1], 1u);
    EXPECT_EQ(faces[3].vertices[2], 2u);
    EXPECT_EQ(faces[3].edgeFlags, 1 | 8);
    EXPECT_EQ(faces[3].part, 0);
}

TEST_F(TJunctionTest, VerticesOffTheEdgeOrAtItsEndsSplitNothing)
{
    struct cCase
    {
        const char* what;
        cVector3f at;
    };
    const cCase cases[] = {
        {"below the edge", {1, -0.001f, 0}},
        {"beyond its end", {3, 0, 0}},
        {"before its start", {-1, 0, 0}},
    };
    for (const cCase& test : cases)
    {
        // The large triangle, and a face that only brings the vertex in.
        vertices[3].position = test.at;
        std::vector<cTriMeshFace> mine = {faces[0], faceOf(3, 4, 3)};
        EXPECT_EQ(mesh::removeTJunctions(vertices, mine).added, 0) << test.what;
        EXPECT_EQ(mine.size(), 2u) << test.what;
    }
}

TEST_F(TJunctionTest, ZeroLengthEdgesAndOppositeNormalsNeitherDivideByZeroNorSplit)
{
    // A face with two vertices at one place (different normals, so not degenerate) has a
    // zero-length edge; the split of an edge between opposite normals meets a zero normal.
    vertices[1].normal = {0, 0, -1};
    vertices.push_back(vertexAt(1, 0, 0, {0, 1, 0}));
    faces.push_back(faceOf(3, 5, 4, 2));
    mesh::removeTJunctions(vertices, faces);
    for (const cTriMeshVertex& v : vertices)
        for (float value : {v.position.x, v.position.y, v.position.z, v.normal.x, v.normal.y,
                            v.normal.z})
            EXPECT_TRUE(std::isfinite(value));
}

TEST(MeshOptimiseTest, SeveralVerticesOnOneEdgeSplitItIntoAFan)
{
    // Vertices at x = 1, 2 and 3 along the edge from (0,0) to (4,0).
    std::vector<cTriMeshVertex> vertices = {vertexAt(0, 0, 0), vertexAt(4, 0, 0),
                                            vertexAt(2, 3, 0)};
    std::vector<cTriMeshFace> faces = {faceOf(0, 1, 2)};
    for (int x = 1; x <= 3; ++x)
    {
        vertices.push_back(vertexAt(float(x), 0, 0));
        vertices.push_back(vertexAt(float(x), -1, 0));
        faces.push_back(faceOf(uint32_t(vertices.size() - 2), uint32_t(vertices.size() - 1),
                               uint32_t(vertices.size() - 2)));
    }
    mesh::removeTJunctions(vertices, faces);
    // The first face and the halves made from it cover the edge in four pieces.
    std::multiset<std::pair<float, float>> pieces;
    double area = 0;
    for (const cTriMeshFace& face : faces)
    {
        const cVector3f a = vertices[face.vertices[0]].position;
        const cVector3f b = vertices[face.vertices[1]].position;
        const cVector3f c = vertices[face.vertices[2]].position;
        const double twice = std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
        if (twice == 0)
            continue;
        area += twice / 2;
        std::vector<float> onEdge;
        for (const cVector3f& p : {a, b, c})
            if (p.y == 0)
                onEdge.push_back(p.x);
        ASSERT_EQ(onEdge.size(), 2u);
        pieces.insert(std::minmax(onEdge[0], onEdge[1]));
    }
    EXPECT_EQ(pieces, (std::multiset<std::pair<float, float>>{{0, 1}, {1, 2}, {2, 3}, {3, 4}}));
    EXPECT_DOUBLE_EQ(area, 6.0);
}

// ---- crease caps ----------------------------------------------------------------------------

// Two faces folded along the edge from (0,0,0) to (1,0,0); each face's own vertices carry its
// normals when flat is set, shared vertices otherwise.
void foldedPair(bool flat, std::vector<cTriMeshVertex>& vertices, std::vector<cTriMeshFace>& faces)
{
    if (flat)
    {
        vertices = {vertexAt(0, 0, 0, {0, 0, 1}), vertexAt(1, 0, 0, {0, 0, 1}),
                    vertexAt(0, 1, 0, {0, 0, 1}), vertexAt(0, 0, 0, {0, 1, 0}),
                    vertexAt(1, 0, 0, {0, 1, 0}), vertexAt(0, 0, -1, {0, 1, 0})};
        faces = {faceOf(0, 1, 2), faceOf(4, 3, 5)};
    }
    else
    {
        const cVector3f n = normalised(cVector3f{0, 1, 1});
        vertices = {vertexAt(0, 0, 0, n), vertexAt(1, 0, 0, n), vertexAt(0, 1, 0, {0, 0, 1}),
                    vertexAt(0, 0, -1, {0, 1, 0})};
        faces = {faceOf(0, 1, 2), faceOf(1, 0, 3)};
    }
}

TEST(MeshOptimiseTest, ACreaseGetsAZeroAreaCapAtEachEndAndIsMarkedOnBothFaces)
{
    std::vector<cTriMeshVertex> vertices;
    std::vector<cTriMeshFace> faces;
    foldedPair(true, vertices, faces);
    EXPECT_EQ(mesh::addCreaseCaps(vertices, faces), 2);
    ASSERT_EQ(faces.size(), 4u);
    EXPECT_EQ(faces[0].edgeFlags, 8);  // edge 0 of the first face
    EXPECT_EQ(faces[1].edgeFlags, 8);  // edge 0 of the second face, the other way round
    for (std::size_t f = 2; f < 4; ++f)
    {
        const cTriMeshFace& cap = faces[f];
        // Two vertices at one position with different normals and one at the other end.
        const cVector3f& a = vertices[cap.vertices[0]].position;
        const cVector3f& b = vertices[cap.vertices[1]].position;
        EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z);
        EXPECT_NE(cap.vertices[0], cap.vertices[1]);
        EXPECT_EQ(length(cross(vertices[cap.vertices[2]].position - a, b - a)), 0.0f);
    }
    // The caps are not degenerate, so the clean-up keeps them.
    EXPECT_EQ(mesh::removeDegenerates(vertices, faces), 0);
}

TEST(MeshOptimiseTest, ASmoothEdgeIsNotCapped)
{
    std::vector<cTriMeshVertex> vertices;
    std::vector<cTriMeshFace> faces;
    foldedPair(false, vertices, faces);
    EXPECT_EQ(mesh::addCreaseCaps(vertices, faces), 0);
    EXPECT_EQ(faces.size(), 2u);
    EXPECT_EQ(faces[0].edgeFlags | faces[1].edgeFlags, 0);
}

// ---- connections ----------------------------------------------------------------------------

TEST(MeshOptimiseTest, OutlineEdgesSharedGoToListOneAndSingleOnesToListTwo)
{
    // A quad of two faces, every edge marked as an outline; the first face's diagonal also a
    // crease.
    cRef<cTriMesh> mesh = meshOf({vertexAt(0, 0, 0), vertexAt(1, 0, 0), vertexAt(1, 1, 0),
                                  vertexAt(0, 1, 0)},
                                 {faceOf(0, 1, 2, 0, 7 | 32), faceOf(0, 2, 3, 0, 7)});
    mesh->optimise(1);
    const cTriMeshPart& part = mesh->faceGroups.front().parts.at(0);
    ASSERT_EQ(mesh->ranges.size(), 1u);
    ASSERT_EQ(part.indexLists[0].size(), 1u);
    EXPECT_EQ(part.indexLists[0][0].size(), 6u);
    ASSERT_EQ(part.indexLists[1].size(), 1u);
    ASSERT_EQ(part.indexLists[2].size(), 1u);
    ASSERT_EQ(part.indexLists[3].size(), 1u);
    // The diagonal once in list 1, the four sides in list 2, the crease in list 3.
    const auto positions = [&](const std::vector<uint16_t>& run)
    {
        std::set<std::pair<std::pair<float, float>, std::pair<float, float>>> edges;
        for (std::size_t i = 0; i + 1 < run.size(); i += 2)
        {
            const cVector3f a = mesh->vertices[run[i]].position;
            const cVector3f b = mesh->vertices[run[i + 1]].position;
            auto pa = std::pair(a.x, a.y), pb = std::pair(b.x, b.y);
            edges.insert(pa < pb ? std::pair(pa, pb) : std::pair(pb, pa));
        }
        return edges;
    };
    using cEdge = std::pair<std::pair<float, float>, std::pair<float, float>>;
    const cEdge diagonal{{0, 0}, {1, 1}};
    EXPECT_EQ(part.indexLists[1][0].size(), 2u);
    EXPECT_EQ(positions(part.indexLists[1][0]), std::set<cEdge>{diagonal});
    EXPECT_EQ(part.indexLists[2][0].size(), 8u);
    EXPECT_EQ(positions(part.indexLists[2][0]),
              (std::set<cEdge>{{{0, 0}, {1, 0}}, {{1, 0}, {1, 1}}, {{0, 1}, {1, 1}},
                               {{0, 0}, {0, 1}}}));
    EXPECT_EQ(positions(part.indexLists[3][0]), std::set<cEdge>{diagonal});
    EXPECT_TRUE(mesh->validate());
}

TEST(MeshOptimiseTest, MoreThan65536VerticesAreCutIntoRangesThatSixteenBitIndicesReach)
{
    // Separate triangles of three vertices each, in two parts taking turns.
    std::vector<cTriMeshVertex> vertices;
    std::vector<cTriMeshFace> faces;
    for (uint32_t t = 0; t < 30000; ++t)
    {
        const float x = float(t);
        vertices.push_back(vertexAt(x, 0, 0));
        vertices.push_back(vertexAt(x + 0.5f, 0, 0));
        vertices.push_back(vertexAt(x, 1, 0));
        faces.push_back(faceOf(3 * t, 3 * t + 1, 3 * t + 2, uint16_t(t % 2)));
    }
    cRef<cTriMesh> mesh = meshOf(vertices, faces, 2);
    mesh->optimise(0);
    ASSERT_EQ(mesh->ranges.size(), 2u);
    EXPECT_EQ(mesh->ranges[0].first, 0);
    EXPECT_EQ(mesh->ranges[0].last, cTriMesh::kMaxRangeVertices - 2); // 21845 whole triangles
    EXPECT_EQ(mesh->ranges[1].first, mesh->ranges[0].last + 1);
    EXPECT_EQ(std::size_t(mesh->ranges[1].last) + 1, mesh->vertices.size());
    EXPECT_EQ(mesh->vertices.size(), 90000u);
    // Sorted by part, the first part's 15,000 triangles fit the first range; the second part
    // fills it up and goes on in the second.
    const auto& parts = mesh->faceGroups.front().parts;
    EXPECT_EQ(parts[0].indexLists[0].size(), 1u);
    EXPECT_EQ(parts[1].indexLists[0].size(), 2u);
    std::size_t triangles = 0;
    for (const cTriMeshPart& part : parts)
        for (const std::vector<uint16_t>& run : part.indexLists[0])
            triangles += run.size() / 3;
    EXPECT_EQ(triangles, 30000u);
    EXPECT_TRUE(mesh->validate());
}

TEST(MeshOptimiseTest, ModeTwoKeepsTheFaceOrderAndModeOneSortsByPart)
{
    const auto build = [](int mode)
    {
        cRef<cTriMesh> mesh = meshOf({vertexAt(0, 0, 0), vertexAt(1, 0, 0), vertexAt(0, 1, 0),
                                      vertexAt(1, 1, 0)},
                                     {faceOf(0, 1, 2, 1), faceOf(1, 3, 2, 0), faceOf(0, 3, 1, 1)},
                                     2);
        mesh->optimise(mode);
        std::vector<uint16_t> order;
        for (const cTriMeshFace& face : facesOf(*mesh))
            order.push_back(face.part);
        return order;
    };
    EXPECT_EQ(build(2), (std::vector<uint16_t>{1, 0, 1}));
    EXPECT_EQ(build(1), (std::vector<uint16_t>{0, 1, 1}));
}

TEST(MeshOptimiseTest, WeldingMakesOneVertexOfIdenticalCopies)
{
    // Two triangles whose shared corners are separate but identical copies.
    cRef<cTriMesh> mesh = meshOf({vertexAt(0, 0, 0), vertexAt(1, 0, 0), vertexAt(0, 1, 0),
                                  vertexAt(1, 0, 0), vertexAt(0, 1, 0), vertexAt(1, 1, 0)},
                                 {faceOf(0, 1, 2), faceOf(3, 5, 4)});
    mesh->optimise(0);
    EXPECT_EQ(mesh->vertices.size(), 4u);
    EXPECT_EQ(facesOf(*mesh).size(), 2u);
}

TEST(MeshOptimiseTest, AMeshWithoutFacesOptimisesToNothing)
{
    for (int mode = 0; mode < 3; ++mode)
    {
        cRef<cTriMesh> mesh = meshOf({vertexAt(0, 0, 0), vertexAt(1, 0, 0)}, {});
        mesh->optimise(mode);
        EXPECT_TRUE(mesh->vertices.empty()) << mode;
        EXPECT_TRUE(mesh->ranges.empty()) << mode;
        EXPECT_TRUE(mesh->validate()) << mode;
    }
}

// ---- random soups ---------------------------------------------------------------------------

// Whether p lies on the triangle (a, b, c), allowing for rounding.
bool onTriangle(const cVector3f& p, const cVector3f& a, const cVector3f& b, const cVector3f& c)
{
    const cVector3f n = cross(b - a, c - a);
    const float area = length(n);
    if (!(area > 1e-6f))
        return false;
    if (std::abs(dot(p - a, n)) / area > 1e-3f)
        return false;
    const cVector3f edges[3][2] = {{a, b}, {b, c}, {c, a}};
    for (const auto& edge : edges)
        if (dot(cross(edge[1] - edge[0], p - edge[0]), n) < -1e-4f * area)
            return false;
    return true;
}

TEST(MeshOptimiseTest, RandomSoupsKeepTheirSurfaceTheirPartsAndFitTheirRanges)
{
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round)
    {
        // Positions on a small lattice, so that shared corners, duplicates, T-junctions and
        // degenerate faces all occur; some vertices differ only in their normals.
        std::uniform_int_distribution<int> lattice(0, 3), pick(0, 59), partOf(0, 2);
        std::vector<cTriMeshVertex> vertices;
        for (int v = 0; v < 60; ++v)
            vertices.push_back(vertexAt(float(lattice(random)), float(lattice(random)),
                                        float(lattice(random) % 2),
                                        v % 3 ? cVector3f{0, 0, 1} : cVector3f{0, 1, 0}));
        std::vector<cTriMeshFace> faces;
        for (int f = 0; f < 80; ++f)
            faces.push_back(faceOf(uint32_t(pick(random)), uint32_t(pick(random)),
                                   uint32_t(pick(random)), uint16_t(partOf(random)), 7));
        const std::vector<cTriMeshVertex> inputVertices = vertices;
        const std::vector<cTriMeshFace> inputFaces = faces;

        cRef<cTriMesh> mesh = meshOf(vertices, faces, 3);
        mesh->optimise(0);
        ASSERT_TRUE(mesh->validate()) << "round " << round;

        // Every face with area lies on an input face of the same part.
        for (const cTriMeshFace& face : facesOf(*mesh))
        {
            const cVector3f a = mesh->vertices[face.vertices[0]].position;
            const cVector3f b = mesh->vertices[face.vertices[1]].position;
            const cVector3f c = mesh->vertices[face.vertices[2]].position;
            if (length(cross(b - a, c - a)) < 1e-6f)
                continue;
            const cVector3f centre = (a + b + c) * (1.0f / 3.0f);
            bool covered = false;
            for (const cTriMeshFace& input : inputFaces)
                covered |= input.part == face.part &&
                           onTriangle(centre, inputVertices[input.vertices[0]].position,
                                      inputVertices[input.vertices[1]].position,
                                      inputVertices[input.vertices[2]].position);
            EXPECT_TRUE(covered) << "round " << round;
        }
        // The triangle lists hold exactly the faces, part by part.
        std::map<uint16_t, std::multiset<cCorners>> fromFaces, fromLists;
        for (const cTriMeshFace& face : facesOf(*mesh))
            fromFaces[face.part].insert(canonical(cornersOf(mesh->vertices, face)));
        const auto& parts = mesh->faceGroups.front().parts;
        for (std::size_t p = 0; p < parts.size(); ++p)
            for (std::size_t r = 0; r < parts[p].indexLists[0].size(); ++r)
            {
                const auto& run = parts[p].indexLists[0][r];
                const uint32_t first = uint32_t(mesh->ranges[r].first);
                for (std::size_t i = 0; i + 2 < run.size(); i += 3)
                    fromLists[uint16_t(p)].insert(canonical(cornersOf(
                        mesh->vertices,
                        faceOf(first + run[i], first + run[i + 1], first + run[i + 2]))));
            }
        EXPECT_EQ(fromFaces, fromLists) << "round " << round;
    }
}

} // namespace
} // namespace qelt::testing
