// The guard in front of the model importer: header counts that cannot fit in the file are refused
// before the importer reserves memory for them; real files and counts that just fit pass.
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"
#include "tools/scene_builder/declared_counts.h"

#include <gtest/gtest.h>

#include <fstream>

namespace qelt
{
namespace
{

const std::string kModels = "/usr/share/assimp/models/";

// Three vertices and one triangle, the least an ASCII body can be for them.
const std::string kTinyPlyHeader = "ply\nformat ascii 1.0\ncomment made by hand\n"
                                   "element vertex 3\nproperty float x\nproperty float y\n"
                                   "property float z\nelement face 1\n"
                                   "property list uchar int vertex_indices\nend_header\n";
const std::string kTinyPlyBody = "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";

// A binary STL head: 80 bytes of header starting with the given text, then the triangle count.
std::string binaryStl(const std::string& headerText, uint32_t triangles)
{
    std::string head = headerText;
    head.resize(80, ' ');
    for (int i = 0; i < 4; ++i)
        head += char(triangles >> (8 * i) & 0xFF);
    return head;
}

std::string binaryPly(int vertices)
{
    return "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(vertices) +
           "\nproperty float x\nproperty float y\nproperty float z\nend_header\n";
}

TEST(DeclaredCounts, RefusesCountsTheFileCannotHoldAndPassesTheRest)
{
    const std::string offBody = "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
    const struct
    {
        const char* name;
        std::string head;
        uint64_t fileSize; // 0: the head is the whole file
        bool fits;
        const char* reasonPart; // in the reason when refused
        const char* extension = "";
    } cases[] = {
        {"OFF that fits", "OFF\n3 1 0\n" + offBody, 0, true, ""},
        {"OFF with counts on its keyword line and comments",
         "# made by hand\nOFF 3 1 0\n" + offBody, 0, true, ""},
        {"OFF with a trillion vertices", "OFF\n353535235358 6 0\n" + offBody, 0, false,
         "353535235358 vertices"},
        {"OFF with more vertices than bytes", "OFF\n40 1 0\n" + offBody, 0, false, "vertices"},
        {"OFF with a count past 64 bits", "OFF\n99999999999999999999999 1 0\n", 0, false,
         "more elements"},
        {"OFF whose body lies beyond the head", "OFF\n1000 100 0\n", 100000, true, ""},
        {"nOFF with an impossible dimension", "nOFF\n1000000\n1 1 0\n", 0, false, "dimension"},
        {"nOFF with four coordinates", "4nOFF\n3\n3 1 0\n" + offBody, 1000, true, ""},
        {"OFF with words for counts (the importer's to refuse)", "OFF\nmany few\n", 0, true, ""},
        {"PLY that fits", kTinyPlyHeader + kTinyPlyBody, 0, true, ""},
        {"PLY whose face count exceeds its body", kTinyPlyHeader, 8, false, "PLY"},
        {"binary PLY that just fits", binaryPly(100), binaryPly(100).size() + 1200, true, ""},
        {"binary PLY one vertex short", binaryPly(100), binaryPly(100).size() + 1187, false, "PLY"},
        {"PLY without the header's end", "ply\nformat ascii 1.0\nelement vertex 3\n", 0, false,
         "does not end"},
        {"PLY with a type it does not know (the importer's to refuse)",
         "ply\nformat ascii 1.0\nelement vertex 9999999\nproperty quaternion q\nend_header\n", 0,
         true, ""},
        {"text of another format", "v 0 0 0\nv 1 0 0\nf 1 2 3\n", 0, true, ""},
        {"binary STL that fits", binaryStl("made by hand", 2), 184, true, "", "stl"},
        {"binary STL with a header starting \"solid\" that fits", binaryStl("solid box", 2), 184,
         true, "", "stl"},
        {"binary STL one triangle short", binaryStl("made by hand", 3), 184, false, "3 triangles",
         "stl"},
        {"binary STL claiming four billion triangles", binaryStl("x", 4000000000u), 300, false,
         "4000000000 triangles", "stl"},
        // 84 + 50 x 85899346 is 2^32 + 88: modulo 2^32 the size of an 88-byte file.
        {"\"solid\" STL whose count wraps to the file's size", binaryStl("solid", 85899346), 88,
         false, "85899346 triangles", "stl"},
        {"text STL",
         "solid box\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n"
         "   vertex 1 0 0\n   vertex 0 1 0\n  endloop\n endfacet\nendsolid box\n",
         0, true, "", "stl"},
        {"the same bytes under another extension", binaryStl("made by hand", 3), 184, true, ""},
        {"empty file", "", 0, true, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string reason;
        const uint64_t size = c.fileSize != 0 ? c.fileSize : c.head.size();
        EXPECT_EQ(builder::declaredCountsFit(c.head, size, reason, c.extension), c.fits) << reason;
        if (!c.fits)
        {
            EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << reason;
            EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
        }
    }
}

TEST(DeclaredCounts, RealOffPlyAndStlFilesPassUnlessCutShort)
{
    const struct
    {
        const char* name;
        bool fits;
    } cases[] = {
        {"OFF/Cube.off", true},
        {"OFF/Wuson.off", true},
        {"PLY/Wuson.ply", true},
        {"PLY/cube.ply", true},
        {"PLY/cube_binary.ply", true},
        {"PLY/cube_uv.ply", true},
        {"PLY/float-color.ply", true},
        {"STL/3DSMaxExport.STL", true},
        {"STL/Spider_ascii.stl", true},
        {"STL/Spider_binary.stl", true},
        {"STL/Wuson.stl", true},
        {"STL/triangle.stl", true},
        // 70051 points of 31 bytes declared, 69 bytes of the last ones missing.
        {"PLY/pond.0.ply", false},
        {"invalid/OutOfMemory.off", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string reason;
        EXPECT_EQ(builder::declaredCountsFitFile(kModels + c.name, reason), c.fits) << reason;
    }
}

// Hostile headers, each a few hundred bytes claiming about a billion elements: the builder refuses
// them with the reason before the importer reserves memory for them (that took gigabytes and most
// of a minute), and writes nothing.
TEST(DeclaredCounts, BuilderRefusesHostileHeadersWithTheirReason)
{
    testing::cTempFolder folder;
    std::string hostilePly = "ply\nformat ascii 1.0\nelement vertex 1000000000\nproperty float x\n"
                             "property float y\nproperty float z\nend_header\n";
    hostilePly.resize(200, '0');
    std::string hostileStl = binaryStl("made by hand", 1000000000u);
    hostileStl.resize(200, '\0');
    const struct
    {
        const char* name;
        std::string content;
        const char* reason;
    } cases[] = {
        {"billion.ply", hostilePly,
         "billion.ply: the PLY header declares elements that need "
         "more than the file's 200 bytes"},
        {"billion.off", "OFF\n1000000000 1000000000 0\n0 0 0\n",
         "billion.off: the OFF header declares 1000000000 vertices"},
        {"billion.stl", hostileStl, "billion.stl: the STL file declares 1000000000 triangles"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string model = folder / c.name;
        std::ofstream(model, std::ios::binary) << c.content;
        const std::string out = folder / (std::string(c.name) + ".arc");
        const testing::cProcessResult built = testing::runProcess(
            QELT_BUILD_PATH, {model, "-o", out}, {}, "", std::chrono::seconds(30));
        EXPECT_EQ(built.exitCode, 1) << built.out << built.err;
        EXPECT_NE(built.err.find(c.reason), std::string::npos) << built.err;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// The file that once took the builder most of a minute and gigabytes of memory is refused with
// the reason, before the importer reads it.
TEST(DeclaredCounts, BuilderRefusesTheOutOfMemoryFileWithItsReason)
{
    testing::cTempFolder folder;
    const testing::cProcessResult built = testing::runProcess(
        QELT_BUILD_PATH, {kModels + "invalid/OutOfMemory.off", "-o", folder / "out.arc"}, {}, "",
        std::chrono::seconds(60));
    EXPECT_EQ(built.exitCode, 1) << built.out << built.err;
    EXPECT_NE(built.err.find("OutOfMemory.off: the OFF header declares 353535235358 vertices"),
              std::string::npos)
        << built.err;
    EXPECT_FALSE(std::filesystem::exists(folder / "out.arc"));
}

} // namespace
} // namespace qelt
