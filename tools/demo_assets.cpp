// qelt_demo_assets: writes the demo scene's generated sources into a folder: a furnished room, its
// door and a turning ornament as OBJ with their materials, procedural TGA textures, the control
// panel's state pictures and the sounds as WAV.
#include "tools/scene_builder/texture_synthesis.h"

#include <cmath>
#include <cstdlib>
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
    // std::fmin and std::fmax return the other argument when one is NaN, so a NaN input comes out
    // as 255; the cast then truncates, so 254.9 becomes 254.
    return static_cast<uint8_t>(std::fmax(0.0f, std::fmin(255.0f, v)));
}

// A cheap repeatable noise in [0, 1).
float hashNoise(int x, int y, int seed)
{
    // Each coordinate is scaled by its own odd constant in wrapping 32-bit arithmetic, and
    // negative inputs convert modulo 2^32, so nearby or negative cells still give unrelated
    // values.
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
                 static_cast<uint32_t>(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    // Only the low 16 bits survive, divided by 65536, so the largest result is 65535/65536 and 1
    // is never reached.
    return static_cast<float>((h ^ (h >> 16)) & 0xFFFF) / 65536.0f;
}

// Eight boards across the width; size must be at least 8, or size / 8 is zero and the divisions
// fail. With size 256 each board is 32 pixels wide, and board 3 (x 96 to 127) has offset 111, so
// its cross seam is the row where y + 111 is a multiple of 256, y = 145.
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
            // Seams are a flat dark 0.55, and each board gets a steady brightness between 0.9 and
            // 1.0 from hashNoise keyed on its index alone.
            const float tone = (seam ? 0.55f : grain) * (0.9f + 0.1f * hashNoise(board, 0, 1));
            // Pixels are appended as RGBA, row by row from y = 0, always opaque.
            rgba.insert(rgba.end(),
                        {clampByte(170 * tone), clampByte(118 * tone), clampByte(72 * tone), 255});
        }
    return rgba;
}

std::vector<uint8_t> plaster(int size)
{
    std::vector<uint8_t> rgba;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            // Noise is sampled at half resolution, so each value covers a 2 by 2 block, and n
            // stays between 0.94 and about 1.0.
            const float n = 0.94f + 0.06f * hashNoise(x / 2, y / 2, 7);
            // Vertical stripes 16 pixels wide alternate between full and 95% brightness.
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
            // Rings bend with x and drift with y: at x = 0, y = 10 the root is 3, so ring =
            // sin(9). tone then runs from about 0.55 to 1.0.
            const float ring = std::sin(std::sqrt(float(x * x) * 0.02f + float(y) * 0.9f) * 3.0f);
            const float tone = 0.75f + 0.2f * ring + 0.05f * hashNoise(x, y, 3);
            rgba.insert(rgba.end(),
                        {clampByte(120 * tone), clampByte(74 * tone), clampByte(40 * tone), 255});
        }
    return rgba;
}

std::vector<uint8_t> rug(int size)
{
    std::vector<uint8_t> rgba;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            // d is the distance to the nearest edge; with size 128 the border is the outer 12
            // pixels (d < 12).
            const int d = std::min(std::min(x, y), std::min(size - 1 - x, size - 1 - y));
            const bool border = d < size / 10;
            // Manhattan distance from the centre makes diamond bands 6 wide repeating every 24; at
            // (70, 64) with centre 64 the distance is 6, just outside a band.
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
    // Every face writes four fresh vertices, texture coordinates and a normal rather than sharing
    // corners, so each face gets its own texture mapping. The running counters make the 1-based
    // OBJ indices correct across all boxes in one file.
    void box(const std::string& name, const std::string& material, float x0, float y0, float z0,
             float x1, float y1, float z1, float uvScale = 1.0f, bool inward = false)
    {
        text_ += "o " + name + "\nusemtl " + material + "\n";
        const float p[8][3] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                               {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
        // Faces counter-clockwise seen from outside: -z, +z, -x, +x, -y, +y.
        static const int faces[6][4] = {{1, 0, 3, 2}, {4, 5, 6, 7}, {0, 4, 7, 3},
                                        {5, 1, 2, 6}, {0, 1, 5, 4}, {3, 7, 6, 2}};
        // Same order as faces, one outward normal per face.
        static const float normals[6][3] = {{0, 0, -1}, {0, 0, 1},  {-1, 0, 0},
                                            {1, 0, 0},  {0, -1, 0}, {0, 1, 0}};
        for (int f = 0; f < 6; ++f)
        {
            // Inward boxes flip the normal here and the winding below, so they are seen from
            // inside.
            const float sign = inward ? -1.0f : 1.0f;
            line("vn", normals[f][0] * sign, normals[f][1] * sign, normals[f][2] * sign);
            // The 1-based index of the normal just written.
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
                text_ +=
                    "vt " + std::to_string(u * uvScale) + " " + std::to_string(w * uvScale) + "\n";
                ++uvs_;
            }
            // uvs_ - 3 + k picks the four texture coordinates just written; after the first face
            // uvs_ is 4, so corner(0) uses 1.
            auto corner = [&](int k) {
                return std::to_string(ids[k]) + "/" + std::to_string(uvs_ - 3 + k) + "/" +
                       std::to_string(n);
            };
            // Reversing to 0, 3, 2, 1 flips the winding to match the flipped normal.
            if (inward)
                text_ +=
                    "f " + corner(0) + " " + corner(3) + " " + corner(2) + " " + corner(1) + "\n";
            else
                text_ +=
                    "f " + corner(0) + " " + corner(1) + " " + corner(2) + " " + corner(3) + "\n";
        }
    }

    // A one-sided quad in the z = z0 plane facing +z, texture coordinates 0 to 1 with v = 0 at
    // the top edge (pictures are stored top row first).
    void picture(const std::string& name, const std::string& material, float x0, float y0, float x1,
                 float y1, float z0)
    {
        text_ += "o " + name + "\nusemtl " + material + "\n";
        line("vn", 0, 0, 1);
        const int n = ++normals_;
        // Each row is x, y, u, v; the bottom edge y0 gets v = 1, because pictures are stored top
        // row first.
        const float corners[4][4] = {
            {x0, y0, 0, 1}, {x1, y0, 1, 1}, {x1, y1, 1, 0}, {x0, y1, 0, 0}};
        for (const auto& c : corners)
        {
            line("v", c[0], c[1], z0);
            ++vertices_;
            text_ += "vt " + std::to_string(c[2]) + " " + std::to_string(c[3]) + "\n";
            ++uvs_;
        }
        text_ += "f";
        // vertices_ - 3 + k indexes the four vertices this call just wrote.
        for (int k = 0; k < 4; ++k)
            text_ += " " + std::to_string(vertices_ - 3 + k) + "/" + std::to_string(uvs_ - 3 + k) +
                     "/" + std::to_string(n);
        text_ += "\n";
    }

    // Replaces all text written so far, so it must come before any box or picture; the default
    // header names room.mtl.
    void setHeader(const std::string& header) { text_ = header; }
    const std::string& text() const { return text_; }

  private:
    void line(const char* tag, float a, float b, float c)
    {
        char buffer[96];
        // Four decimals: coordinates are rounded to a tenth of a millimetre.
        std::snprintf(buffer, sizeof buffer, "%s %.4f %.4f %.4f\n", tag, a, b, c);
        text_ += buffer;
    }

    std::string text_ =
        "# The demo room: floor, walls, furniture; metres, y up.\nmtllib room.mtl\n";
    // OBJ indices start at 1, and each counter is the index of the last item written.
    int vertices_ = 0, normals_ = 0, uvs_ = 0;
};

bool writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    // The result reflects the stream state after writing, so a file that cannot be opened or
    // written gives false.
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return bool(out);
}

bool writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    return writeFile(path, std::string(bytes.begin(), bytes.end()));
}

// ---- the control panel --------------------------------------------------------------------------

// The panel's layout; the scene description names the same pixels (data/demo/demo.toml).
constexpr int kSkinWidth = 400, kSkinHeight = 300;
// Buttons start kButtonGap past kPanelLeft, one every 44 pixels; the eighth spans x 332 to 371,
// leaving plain panel up to 379.
constexpr int kPanelTop = 258, kPanelBottom = 295, kPanelLeft = 20, kPanelRight = 379;
constexpr int kButtonTop = 262, kButtonBottom = 291, kButtonWidth = 40, kButtonGap = 4;
constexpr int kButtonCount = 8; // play, stop, rewind, textured, shaded, cartoon, pencil, wireframe

// The glyph of button b at (x, y) inside it: transport symbols, colour swatches for the styles.
bool glyph(int button, int x, int y)
{
    // The button is 30 rows tall, so cy runs from -15 to 14 and cx from -20 to 19.
    const int cx = x - kButtonWidth / 2, cy = y - (kButtonBottom - kButtonTop + 1) / 2;
    switch (button)
    {
    case 0: // play: a triangle pointing right
        // The half height (8 - cx) / 2 + 1 narrows to the right: 8 at cx = -6 (capped at 8), and 1
        // at cx = 8.
        return cx >= -6 && cx <= 8 && std::abs(cy) <= (8 - cx) / 2 + 1 && std::abs(cy) <= 8;
    case 1: // stop: a square
        return std::abs(cx) <= 7 && std::abs(cy) <= 7;
    case 2: // rewind: a bar and a triangle pointing left
        return (cx >= -9 && cx <= -7 && std::abs(cy) <= 7) ||
               (cx >= -6 && cx <= 8 && std::abs(cy) <= (cx + 6) / 2 + 1 && std::abs(cy) <= 7);
    default: // styles: a swatch
        return std::abs(cx) <= 12 && std::abs(cy) <= 9;
    }
}

// One state picture of the panel: 0 disabled, 1 hover, 2 active, 3 normal. Outside the panel the
// picture is transparent.
std::vector<uint8_t> panelPicture(int state)
{
    static const uint8_t swatches[kButtonCount][3] = {
        {230, 230, 230}, {230, 230, 230}, {230, 230, 230}, {190, 150, 100},
        {160, 170, 190}, {250, 200, 60},  {200, 200, 200}, {90, 200, 120}};
    // States only scale brightness; for an active swatch 250 becomes 375 and clampByte caps it at
    // 255.
    const float light = state == 0 ? 0.45f : state == 1 ? 1.25f : state == 2 ? 1.5f : 1.0f;
    // All zero, so everything outside the panel is fully transparent.
    std::vector<uint8_t> rgba(size_t(kSkinWidth) * kSkinHeight * 4, 0);
    for (int y = kPanelTop; y <= kPanelBottom; ++y)
        for (int x = kPanelLeft; x <= kPanelRight; ++x)
        {
            uint8_t* p = &rgba[(size_t(y) * kSkinWidth + x) * 4];
            // Panel background, slightly translucent; button pixels below overwrite it.
            p[0] = 40, p[1] = 44, p[2] = 52, p[3] = 230;
            // At x = 70, inPanel is 46, so button 1 at bx 2; at x = 64, bx is 40, which falls in
            // the gap and stays background. Past the last button, button reaches 8 and is skipped.
            const int inPanel = x - kPanelLeft - kButtonGap;
            const int button = inPanel / (kButtonWidth + kButtonGap);
            const int bx = inPanel % (kButtonWidth + kButtonGap);
            if (inPanel < 0 || button >= kButtonCount || bx >= kButtonWidth || y < kButtonTop ||
                y > kButtonBottom)
                continue;
            const bool mark = glyph(button, bx, y - kButtonTop);
            for (int c = 0; c < 3; ++c)
            {
                // Button faces are a grey-blue (80, 90, 100), and the glyph takes the button's
                // swatch colour.
                const float base = mark ? swatches[button][c] : 80 + 10 * c;
                p[c] = clampByte(base * light);
            }
            p[3] = 255;
        }
    return rgba;
}

// ---- sounds ------------------------------------------------------------------------------------

// A 16-bit mono PCM WAV of a decaying tone (a chime) or a soft two-tone hum.
std::vector<uint8_t> wavTone(float seconds, float frequency, bool decaying)
{
    const uint32_t rate = 22050;
    // Truncated; 1.2 s gives 26460 samples.
    const uint32_t samples = static_cast<uint32_t>(seconds * rate);
    std::vector<uint8_t> bytes;
    auto put = [&](uint32_t value, int size)
    {
        for (int i = 0; i < size; ++i)
            bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    bytes.insert(bytes.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts what follows this field: 4 bytes for WAVE, 24 for the fmt chunk, 8 for
    // the data header, then the samples.
    put(36 + samples * 2, 4);
    bytes.insert(bytes.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(16, 4);
    put(1, 2); // PCM
    put(1, 2); // mono
    put(rate, 4);
    // Byte rate and block align follow from 2 bytes per sample in one channel.
    put(rate * 2, 4);
    put(2, 2);
    put(16, 2);
    bytes.insert(bytes.end(), {'d', 'a', 't', 'a'});
    put(samples * 2, 4);
    for (uint32_t i = 0; i < samples; ++i)
    {
        const float t = float(i) / rate;
        // The chime falls to about 0.027 of its start by 1.2 s; the hum stays at 0.5.
        const float envelope = decaying ? std::exp(-3.0f * t) : 0.5f;
        float v = std::sin(2 * 3.14159265f * frequency * t);
        if (!decaying)
            v = 0.6f * v + 0.4f * std::sin(2 * 3.14159265f * frequency * 1.5f * t);
        // The peak is 20000 times the envelope, inside the int16 range. The uint16 cast keeps the
        // two's-complement bits, which put writes low byte first: -20000 is written as 0xB1E0.
        put(static_cast<uint16_t>(static_cast<int16_t>(v * envelope * 20000)), 2);
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    // Bad usage exits with 2; any failed write exits with 1.
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: qelt_demo_assets FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code ec;
    // The error_code overload does not throw; a folder that cannot be made shows up as a failed
    // write below.
    std::filesystem::create_directories(folder, ec);

    cObjWriter room;
    // The room: 8 m wide (x), 3 m high (y), 10 m deep (z). Open at the top, so the viewer's
    // camera, placed in front of and a little above the whole model, looks in over the walls.
    room.box("Floor", "floor", -4, -0.1f, -5, 4, 0, 5, 0.5f);
    room.box("WallBack", "plaster", -4, 0, -5.1f, 4, 3, -5, 0.5f);
    room.box("WallLeft", "plaster", -4.1f, 0, -5, -4, 3, 5, 0.5f);
    room.box("WallRight", "plaster", 4, 0, -5, 4.1f, 3, 5, 0.5f);
    // The front wall leaves a doorway 1.2 m wide (x -0.6 to 0.6) and 2.1 m high, closed above by
    // WallFrontTop.
    room.box("WallFrontLeft", "plaster", -4, 0, 5, -0.6f, 3, 5.1f, 0.5f);
    room.box("WallFrontRight", "plaster", 0.6f, 0, 5, 4, 3, 5.1f, 0.5f);
    room.box("WallFrontTop", "plaster", -0.6f, 2.1f, 5, 0.6f, 3, 5.1f, 0.5f);
    // Furniture: a table with four legs, two chairs, a shelf, a rug, a cabinet with a screen.
    room.box("TableTop", "wood", -1.0f, 0.72f, -1.6f, 1.0f, 0.78f, -0.4f);
    // Legs at x -0.9 and 0.85 with 0.06 width stay inside the table top's x range of -1 to 1.
    for (float x : {-0.9f, 0.85f})
        for (float z : {-1.5f, -0.55f})
            room.box("TableLeg", "wood", x, 0, z, x + 0.06f, 0.72f, z + 0.06f);
    for (float z : {-2.4f, 0.4f})
    {
        room.box("ChairSeat", "red", -0.25f, 0.42f, z, 0.25f, 0.47f, z + 0.5f);
        // Both backs sit on the side away from the table: the chair at -2.4 gets z to z + 0.05,
        // the chair at 0.4 gets z + 0.45 to z + 0.5.
        room.box("ChairBack", "red", -0.25f, 0.47f, z < 0 ? z : z + 0.45f, 0.25f, 1.0f,
                 z < 0 ? z + 0.05f : z + 0.5f);
        room.box("ChairLegs", "wood", -0.22f, 0, z + 0.03f, 0.22f, 0.42f, z + 0.47f);
    }
    room.box("Shelf", "wood", -3.9f, 0, -4.6f, -2.3f, 2.0f, -4.2f);
    room.box("Books", "blue", -3.7f, 1.2f, -4.55f, -2.6f, 1.5f, -4.25f);
    room.box("Rug", "rug", -1.6f, 0.0f, -2.8f, 1.6f, 0.01f, 0.8f, 0.3f);
    room.box("Cabinet", "wood", 2.6f, 0, -4.8f, 3.9f, 0.8f, -4.2f);
    room.box("Screen", "dark", 2.7f, 0.9f, -4.7f, 3.8f, 1.6f, -4.6f);
    // 1 cm in front of the Screen box's front at z = -4.6, facing +z.
    room.picture("ScreenPicture", "screen", 2.75f, 0.95f, 3.75f, 1.55f, -4.59f);
    room.box("Lamp", "yellow", -0.1f, 0.78f, -1.1f, 0.1f, 1.1f, -0.9f);
    // Each failure returns at once, leaving any files already written in place.
    if (!writeFile(folder / "room.obj", room.text()))
        return 1;

    // Textured materials use a white Kd so the map shows unchanged; the screen has no map.
    const std::string mtl = "newmtl floor\nKd 1 1 1\nmap_Kd floor.tga\n"
                            "newmtl plaster\nKd 1 1 1\nmap_Kd plaster.tga\n"
                            "newmtl wood\nKd 1 1 1\nmap_Kd wood.tga\n"
                            "newmtl rug\nKd 1 1 1\nmap_Kd rug.tga\n"
                            "newmtl red\nKd 0.7 0.15 0.12\n"
                            "newmtl blue\nKd 0.2 0.3 0.7\n"
                            "newmtl dark\nKd 0.05 0.05 0.08\n"
                            "newmtl yellow\nKd 0.95 0.85 0.3\n"
                            "newmtl screen\nKd 1 1 1\n";
    if (!writeFile(folder / "room.mtl", mtl))
        return 1;
    // && stops at the first failed write.
    const bool written =
        writeFile(folder / "floor.tga", builder::tgaFile(256, 256, floorBoards(256))) &&
        writeFile(folder / "plaster.tga", builder::tgaFile(128, 128, plaster(128))) &&
        writeFile(folder / "wood.tga", builder::tgaFile(128, 128, wood(128))) &&
        writeFile(folder / "rug.tga", builder::tgaFile(128, 128, rug(128)));
    if (!written)
        return 1;

    // The door: a panel hinged at its origin edge, opened by the scene's door timeline.
    cObjWriter door;
    door.setHeader(
        "# The demo's door: hinge along the y axis at x = 0; metres, y up.\nmtllib door.mtl\n");
    // The panel starts at x = 0, the hinge line, and its 1.2 m by 2.08 m fits the 1.2 m by 2.1 m
    // doorway.
    door.box("DoorPanel", "wood", 0.0f, 0.0f, -0.03f, 1.2f, 2.08f, 0.03f);
    door.box("DoorHandle", "yellow", 1.0f, 0.95f, -0.09f, 1.1f, 1.0f, 0.09f);
    // The ornament: a small stepped tower turned by a looping timeline, centred on its origin.
    cObjWriter ornament;
    ornament.setHeader("# The demo's turning ornament; metres, y up.\nmtllib ornament.mtl\n");
    ornament.box("OrnamentBase", "blue", -0.15f, 0.0f, -0.15f, 0.15f, 0.08f, 0.15f);
    ornament.box("OrnamentBody", "yellow", -0.08f, 0.08f, -0.08f, 0.08f, 0.3f, 0.08f);
    ornament.box("OrnamentArm", "red", -0.2f, 0.22f, -0.03f, 0.2f, 0.26f, 0.03f);
    // The door and the ornament share one material set, written twice under different names.
    const std::string smallMtl = "newmtl wood\nKd 1 1 1\nmap_Kd wood.tga\n"
                                 "newmtl red\nKd 0.7 0.15 0.12\n"
                                 "newmtl blue\nKd 0.2 0.3 0.7\n"
                                 "newmtl yellow\nKd 0.95 0.85 0.3\n";
    if (!writeFile(folder / "door.obj", door.text()) || !writeFile(folder / "door.mtl", smallMtl) ||
        !writeFile(folder / "ornament.obj", ornament.text()) ||
        !writeFile(folder / "ornament.mtl", smallMtl))
        return 1;

    // Order matches the state numbers panelPicture takes.
    static const char* const stateNames[] = {"panel_disabled.tga", "panel_hover.tga",
                                             "panel_active.tga", "panel_normal.tga"};
    for (int state = 0; state < 4; ++state)
        if (!writeFile(folder / stateNames[state],
                       builder::tgaFile(kSkinWidth, kSkinHeight, panelPicture(state))))
            return 1;
    const bool sounds = writeFile(folder / "chime.wav", wavTone(1.2f, 880.0f, true)) &&
                        writeFile(folder / "hum.wav", wavTone(2.0f, 110.0f, false));
    return sounds ? 0 : 1;
}
