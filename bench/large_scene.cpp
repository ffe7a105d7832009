// qelt_large_scene: writes a generated building or town as a model file and a scene description
// that stands the visitor in its middle room or street, turning round once every 20 seconds, for
// the frame-time comparison of the visibility indices (bench/frame_time_compare.sh --indices).
#include "tools/scene_builder/large_scene_obj.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace qelt;

int main(int argc, char** argv)
{
    const std::string kind = argc == 4 ? argv[1] : "";
    const int count = argc == 4 ? std::atoi(argv[2]) : 0;
    if ((kind != "building" && kind != "town") || count < 1 || count > 100000)
    {
        std::fprintf(stderr, "usage: qelt_large_scene building|town COUNT FOLDER\n"
                             "writes FOLDER/KIND.obj, its material library and FOLDER/KIND.toml\n");
        return 2;
    }
    const std::filesystem::path folder = argv[3];
    std::filesystem::create_directories(folder);
    const builder::cGeneratedScene scene =
        kind == "building" ? builder::buildingScene(count) : builder::townScene(count);
    std::string error;
    if (!builder::writeSceneObj(scene, folder / (kind + ".obj"), error))
    {
        std::fprintf(stderr, "qelt_large_scene: %s\n", error.c_str());
        return 1;
    }
    // The middle room, or the street in front of the middle lot.
    cVector3f feet = scene.eyeAt(scene.across / 2, scene.across / 2);
    if (kind == "town")
        feet.y -= scene.spacing / 2 - 0.9f;
    std::ofstream description(folder / (kind + ".toml"));
    description << "[[model]]\nfile = \"" << kind << ".obj\"\nname = \"Model\"\n"
                << "[start]\nposition = [" << feet.x << ", " << feet.y << ", 0]\nheading = 0\n"
                << "[[timeline]]\nname = \"Turn\"\nsegment = \"Nav-Body\"\nlength = 20\n"
                   "loop = true\nautostart = true\n";
    // A key every quarter turn, so that each step turns the short way round.
    for (int quarter = 0; quarter <= 4; ++quarter)
        description << "  [[timeline.key]]\n  time = " << quarter * 5 << "\n  position = ["
                    << feet.x << ", " << feet.y << ", 0]\n  rotation = [0, 0, " << quarter * 90
                    << "]\n";
    std::printf("%s: %zu boxes\n", (folder / (kind + ".obj")).c_str(), scene.boxes.size());
    return 0;
}
