// Writing a generated scene as OBJ.
#include "tools/scene_builder/large_scene_obj.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace qelt::builder
{
namespace
{

// A colour per kind of box, so that pictures of the scene tell walls, floors and furniture apart.
std::string colourOf(const std::string& kind)
{
    static const std::map<std::string, std::string> colours = {
        {"floor", "0.55 0.55 0.5"}, {"wall", "0.85 0.8 0.7"},   {"lintel", "0.7 0.6 0.5"},
        {"table", "0.5 0.3 0.15"},  {"chair", "0.6 0.2 0.1"},   {"cabinet", "0.3 0.35 0.5"},
        {"ground", "0.3 0.5 0.25"}, {"house", "0.8 0.55 0.45"}, {"chimney", "0.4 0.3 0.3"},
        {"trunk", "0.35 0.25 0.1"}, {"crown", "0.2 0.6 0.2"},   {"lamp", "0.2 0.2 0.2"},
    };
    const auto found = colours.find(kind);
    return found != colours.end() ? found->second : "0.7 0.7 0.7";
}

} // namespace

bool writeSceneObj(const cGeneratedScene& scene, const std::string& objPath, std::string& error)
{
    const std::filesystem::path obj(objPath);
    const std::filesystem::path mtl = std::filesystem::path(obj).replace_extension(".mtl");
    std::ostringstream text;
    text << "mtllib " << mtl.filename().string() << "\n";
    std::map<std::string, bool> kinds;
    // Corner c takes high.x for bit 0, high.y for bit 1, high.z for bit 2; each face lists its
    // corners counter-clockwise seen from outside.
    static const int kFaces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                     {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    std::size_t number = 0;
    for (const cSceneBox& box : scene.boxes)
    {
        kinds[box.name] = true;
        text << "o " << box.name << "_" << number << "\nusemtl " << box.name << "\n";
        // OBJ stands y up: the scene's (x, y, z) is written as (x, z, -y).
        for (int c = 0; c < 8; ++c)
            text << "v " << (c & 1 ? box.high.x : box.low.x) << " "
                 << (c & 4 ? box.high.z : box.low.z) << " " << -(c & 2 ? box.high.y : box.low.y)
                 << "\n";
        const std::size_t first = number * 8 + 1;
        for (const auto& face : kFaces)
            text << "f " << first + face[0] << " " << first + face[1] << " " << first + face[2]
                 << " " << first + face[3] << "\n";
        ++number;
    }
    std::ostringstream materials;
    for (const auto& [kind, used] : kinds)
        materials << "newmtl " << kind << "\nKd " << colourOf(kind) << "\n";
    for (const auto& [path, content] :
         {std::pair{obj, text.str()}, std::pair{mtl, materials.str()}})
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out.flush())
        {
            error = "cannot write " + path.string();
            return false;
        }
    }
    return true;
}

} // namespace qelt::builder
