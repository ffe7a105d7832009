// Parsing the qelt_viewer command line.
#include "app/command_line.h"

namespace qelt
{

const char* const kViewerUsage =
    "usage: qelt_viewer [-nodlls] [-gl|-dx8] [-vis NAME] [-noscene] [--console] [SCENE]\n"
    "       qelt_viewer -embed TARGET ARCHIVE\n"
    "\n"
    "Shows SCENE, or the scene the program carries. SCENE is a scene archive (.arc) or a model\n"
    "file (.obj .gltf .glb .dae .3ds .ifc .fbx .ply .stl ...), which is first built into a\n"
    "temporary scene archive by qelt_build (found beside the program or on PATH).\n"
    "\n"
    "  -gl             draw with the OpenGL renderer plinth_gl (the default)\n"
    "  -dx8            draw with the renderer plinth_dx8\n"
    "  -vis NAME       visibility back-end name handed to the engine\n"
    "  -nodlls         do not unpack the carried libraries; the engine is found in lib/qelt\n"
    "                  beside the program's folder (where the package installs it), else\n"
    "                  where the system looks for libraries\n"
    "  -noscene        accepted and ignored\n"
    "  -embed TARGET   write TARGET: a copy of this program that carries the scene ARCHIVE\n"
    "  --console       the command console on the terminal: each line of standard input runs\n"
    "                  as a command in the view, all output goes to standard output\n"
    "  --help          print this text and end\n"
    "\n"
    "In the view: walk with the keys and mouse, right-click in the top rows for the menu, Esc\n"
    "ends. Without a display (no DISPLAY) the program runs headless: a scene that cannot be\n"
    "opened or loaded is reported on stderr, and without any scene it says so and ends.\n"
    "\n"
    "Exit codes:\n"
    "  0   viewing ended normally; headless without a scene; the engine library could not be\n"
    "      loaded; publishing done\n"
    "  10  the scene (or model) could not be opened or loaded; the window could not be made; an\n"
    "      engine function is missing; headless, the renderer could not be started; publishing\n"
    "      failed\n"
    "  20  the program could not be copied to the publishing target\n";

cStartSettings parseCommandLine(const std::vector<std::string>& args)
{
    cStartSettings settings;
    // The value after an option, or absent when the option was the last argument.
    auto value = [&args](std::size_t& i) -> std::optional<std::string>
    {
        if (++i < args.size())
            return args[i];
        return std::nullopt;
    };
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const std::string& arg = args[i];
        if (arg == "--help")
            settings.help = true;
        else if (arg == "--console")
            settings.console = true;
        else if (arg == "-nodlls")
            settings.usePackage = false;
        else if (arg == "-noscene")
            continue;
        else if (arg == "-gl")
            settings.driver = "gl";
        else if (arg == "-dx8")
            settings.driver = "dx8";
        else if (arg == "-vis")
            settings.visibility = value(i);
        else if (arg == "-embed")
            settings.publishTarget = value(i);
        else
            settings.scenePath = arg;
    }
    return settings;
}

std::string sceneStartPath(const std::string& path, const std::string& startFolder)
{
    const bool absolute = !path.empty() && (path[0] == '/' || path[0] == '\\');
    const bool drive = path.size() >= 2 && path[1] == ':';
    const bool internet = path.compare(0, 5, "http:") == 0;
    if (path.empty() || absolute || drive || internet || startFolder.empty())
        return path;
    return startFolder.back() == '/' ? startFolder + path : startFolder + "/" + path;
}

} // namespace qelt
