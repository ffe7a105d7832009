// qelt_demo_assets: writes the demo scene's models and textures into a folder: a furnished room
// as OBJ with its materials, and procedural TGA textures for floor, walls and wood.
#include "tools/scene_builder/texture_synthesis.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace qelt;

namespace
{

// ---- textures ----------------------------------------------------------------------------------

uint8_t clampByte(float v)
{
    return static_cast<uint8_t>(std::fmax(0.0f, std::fmin(255.0f, v)));
}

// A cheap repeatable noise in [0, 1).
float hashNoise(int x, int y, int seed)
{
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
                 static_cast<uint32_t>(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<float>((h ^ (h >> 16)) & 0xFFFF) / 65536.0f;
}

std::vector<uint8_t> floorBoards(int size)
{
    std::vector<uint8_t> rgba;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const int board = x / (size / 8);
            const int offset = (board * 37) % size;
            const bool seam = x % (size / 8) == 0 || (y + offset) % size == 0;
            const float grain = 0.85f + 0.15f * std::sin((y + offset) * 0.35f + board * 1.7f +
                                                          std::sin(x * 0.2f) * 2.0f);
            const float tone = (seam ? 0.55f : grain) * (0.9f + 0.1f * hashNoise(board, 0, 1));
            rgba.insert(rgba.end(), {clampByte(170 * tone), clampByte(118 * tone),
                                     clampByte(72 * tone), 255});
        }
    return rgba;
}

std::vector<uint8_t> plaster(int size)
{
    std::vector<uint8_t> rgba;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const float n = 0.94f + 0.06f * hashNoise(x / 2, y / 2, 7);
            const bool stripe = (x / 16) % 2 == 0;
            const float base = stripe ? 1.0f : 0.95f;
            rgba.insert(rgba.end(), {clampByte(236 * n * base), clampByte(226 * n * base),
                                     clampByte(200 * n * base), 255});
        }
    return rgba;
}

std::vector<uint8_t> wood(int size)
{
    std::vector<uint8_t> rgba;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const float ring = std::sin(std::sqrt(float(x * x) * 0.02f + float(y) * 0.9f) * 3.0f);
            const float tone = 0.75f + 0.2f * ring + 0.05f * hashNoise(x, y, 3);
            rgba.insert(rgba.end(), {clampByte(120 * tone), clampByte(74 * tone),
                                     clampByte(40 * tone), 255});
        }
    return rgba;
}

std::vector<uint8_t> rug(int size)
{
    std::vector<uint8_t> rgba;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const int d = std::min(std::min(x, y), std::min(size - 1 - x, size - 1 - y));
            const bool border = d < size / 10;
            const bool diamond = (std::abs(x - size / 2) + std::abs(y - size / 2)) % 24 < 6;
            const uint8_t r = border ? 40 : diamond ? 200 : 150;
            const uint8_t g = border ? 60 : diamond ? 160 : 30;
            const uint8_t b = border ? 120 : diamond ? 60 : 40;
            rgba.insert(rgba.end(), {r, g, b, 255});
        }
    return rgba;
}

// ---- geometry ----------------------------------------------------------------------------------

// OBJ text of boxes, each an object with its own material. Axes are those of the model files
// (y up); the builder turns them into the world's.
class cObjWriter
{
  public:
    void box(const std::string& name, const std::string& material, float x0, float y0, float z0,
             float x1, float y1, float z1, float uvScale = 1.0f, bool inward = false)
    {
        text_ += "o " + name + "\nusemtl " + material + "\n";
        const float p[8][3] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                               {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
        // Faces counter-clockwise seen from outside: -z, +z, -x, +x, -y, +y.
        static const int faces[6][4] = {{1, 0, 3, 2}, {4, 5, 6, 7}, {0, 4, 7, 3},
                                        {5, 1, 2, 6}, {0, 1, 5, 4}, {3, 7, 6, 2}};
        static const float normals[6][3] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0},
                                            {1, 0, 0},  {0, -1, 0}, {0, 1, 0}};
        for (int f = 0; f < 6; ++f)
        {
            const float sign = inward ? -1.0f : 1.0f;
            line("vn", normals[f][0] * sign, normals[f][1] * sign, normals[f][2] * sign);
            const int n = ++normals_;
            int ids[4];
            for (int k = 0; k < 4; ++k)
            {
                const float* v = p[faces[f][k]];
                line("v", v[0], v[1], v[2]);
                ids[k] = ++vertices_;
                // Texture coordinates follow the two axes the face spans, in metres.
                const int axis = f / 2; // 0 z, 1 x, 2 y
                const float u = axis == 1 ? v[2] : v[0];
                const float w = axis == 2 ? v[2] : v[1];
                text_ += "vt " + std::to_string(u * uvScale) + " " + std::to_string(w * uvScale) + "\n";
                ++uvs_;
            }
            auto corner = [&](int k) {
                return std::to_string(ids[k]) + "/" + std::to_string(uvs_ - 3 + k) + "/" +
                       std::to_string(n);
            };
            if (inward)
                text_ += "f " + corner(0) + " " + corner(3) + " " + corner(2) + " " + corner(1) + "\n";
            else
                text_ += "f " + corner(0) + " " + corner(1) + " " + corner(2) + " " + corner(3) + "\n";
        }
    }

    const std::string& text() const { return text_; }

  private:
    void line(const char* tag, float a, float b, float c)
    {
        char buffer[96];
        std::snprintf(buffer, sizeof buffer, "%s %.4f %.4f %.4f\n", tag, a, b, c);
        text_ += buffer;
    }

    std::string text_ = "# The demo room: floor, walls, furniture; metres, y up.\nmtllib room.mtl\n";
    int vertices_ = 0, normals_ = 0, uvs_ = 0;
};

bool writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return bool(out);
}

bool writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    return writeFile(path, std::string(bytes.begin(), bytes.end()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: qelt_demo_assets FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);

    cObjWriter room;
    // The room: 8 m wide (x), 3 m high (y), 10 m deep (z). Open at the top, so the viewer's
    // camera, placed in front of and a little above the whole model, looks in over the walls.
    room.box("Floor", "floor", -4, -0.1f, -5, 4, 0, 5, 0.5f);
    room.box("WallBack", "plaster", -4, 0, -5.1f, 4, 3, -5, 0.5f);
    room.box("WallLeft", "plaster", -4.1f, 0, -5, -4, 3, 5, 0.5f);
    room.box("WallRight", "plaster", 4, 0, -5, 4.1f, 3, 5, 0.5f);
    room.box("WallFrontLeft", "plaster", -4, 0, 5, -0.6f, 3, 5.1f, 0.5f);
    room.box("WallFrontRight", "plaster", 0.6f, 0, 5, 4, 3, 5.1f, 0.5f);
    room.box("WallFrontTop", "plaster", -0.6f, 2.1f, 5, 0.6f, 3, 5.1f, 0.5f);
    // Furniture: a table with four legs, two chairs, a shelf, a rug, a cabinet with a screen.
    room.box("TableTop", "wood", -1.0f, 0.72f, -1.6f, 1.0f, 0.78f, -0.4f);
    for (float x : {-0.9f, 0.85f})
        for (float z : {-1.5f, -0.55f})
            room.box("TableLeg", "wood", x, 0, z, x + 0.06f, 0.72f, z + 0.06f);
    for (float z : {-2.4f, 0.4f})
    {
        room.box("ChairSeat", "red", -0.25f, 0.42f, z, 0.25f, 0.47f, z + 0.5f);
        room.box("ChairBack", "red", -0.25f, 0.47f, z < 0 ? z : z + 0.45f, 0.25f, 1.0f,
                 z < 0 ? z + 0.05f : z + 0.5f);
        room.box("ChairLegs", "wood", -0.22f, 0, z + 0.03f, 0.22f, 0.42f, z + 0.47f);
    }
    room.box("Shelf", "wood", -3.9f, 0, -4.6f, -2.3f, 2.0f, -4.2f);
    room.box("Books", "blue", -3.7f, 1.2f, -4.55f, -2.6f, 1.5f, -4.25f);
    room.box("Rug", "rug", -1.6f, 0.0f, -2.8f, 1.6f, 0.01f, 0.8f, 0.3f);
    room.box("Cabinet", "wood", 2.6f, 0, -4.8f, 3.9f, 0.8f, -4.2f);
    room.box("Screen", "dark", 2.7f, 0.9f, -4.7f, 3.8f, 1.6f, -4.6f);
    room.box("Lamp", "yellow", -0.1f, 0.78f, -1.1f, 0.1f, 1.1f, -0.9f);
    if (!writeFile(folder / "room.obj", room.text()))
        return 1;

    const std::string mtl = "newmtl floor\nKd 1 1 1\nmap_Kd floor.tga\n"
                            "newmtl plaster\nKd 1 1 1\nmap_Kd plaster.tga\n"
                            "newmtl wood\nKd 1 1 1\nmap_Kd wood.tga\n"
                            "newmtl rug\nKd 1 1 1\nmap_Kd rug.tga\n"
                            "newmtl red\nKd 0.7 0.15 0.12\n"
                            "newmtl blue\nKd 0.2 0.3 0.7\n"
                            "newmtl dark\nKd 0.05 0.05 0.08\n"
                            "newmtl yellow\nKd 0.95 0.85 0.3\n";
    if (!writeFile(folder / "room.mtl", mtl))
        return 1;
    const bool written = writeFile(folder / "floor.tga", builder::tgaFile(256, 256, floorBoards(256))) &&
                         writeFile(folder / "plaster.tga", builder::tgaFile(128, 128, plaster(128))) &&
                         writeFile(folder / "wood.tga", builder::tgaFile(128, 128, wood(128))) &&
                         writeFile(folder / "rug.tga", builder::tgaFile(128, 128, rug(128)));
    return written ? 0 : 1;
}
