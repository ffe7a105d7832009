// qelt_build: builds a scene archive from a scene description or from model files (OBJ, glTF 2,
// 3DS, Collada, IFC, FBX, ...).
#include "scene/visibility_index_names.h"
#include "tools/pack_writer.h"
#include "tools/scene_builder/import_memory_limit.h"
#include "tools/scene_builder/scene_build.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>

using namespace qelt;

namespace
{

// Printed to stdout for --help, and to stderr after every usage error.
const char* const kUsage =
    "usage: qelt_build DESCRIPTION.toml -o OUT.arc\n"
    "       qelt_build MODEL... -o OUT.arc [--size WIDTHxHEIGHT] [--fullscreen] [--stopped]\n"
    "                  [--animation NAME|NUMBER]\n"
    "       (either form also takes --no-optimise and --visibility list|octree|occlusion)\n"
    "\n"
    "With a scene description (a .toml file), builds the scene it describes: its models placed,\n"
    "the view mode, timelines, triggers, picks, sounds, videos, the control panel and overlays.\n"
    "Otherwise imports each MODEL (any format the model importer reads: OBJ, glTF 2, 3DS,\n"
    "Collada, IFC, FBX, ...) into one scene, places a camera that sees it whole, and writes the\n"
    "scene archive OUT.arc for qelt_viewer.\n"
    "\n"
    "  -o OUT.arc               the archive to write (through a temporary name, then renamed)\n"
    "  --size WIDTHxHEIGHT      the viewer's window size (default 800x600)\n"
    "  --fullscreen             the viewer covers the screen\n"
    "  --stopped                timelines do not start when the scene has loaded\n"
    "  --animation NAME|NUMBER  the node animation each model plays (its name, or its number from\n"
    "                           1); by default the first one a model has, looping\n"
    "  --no-optimise            keep the meshes as imported: no clean-up, crease caps or\n"
    "                           reordering for the vertex cache (for comparison)\n"
    "  --visibility NAME        the visibility index the scene draws through: list, octree or\n"
    "                           occlusion (walls hide most of the scene: buildings, streets); by\n"
    "                           default occlusion from 200 drawn mesh segments on, else list;\n"
    "                           over a description's own [view] visibility\n"
    "  --help                   this text\n"
    "\n"
    "A description's tables (file names are taken from the description's folder; metres, degrees\n"
    "and seconds; x right, y ahead, z up):\n"
    "  [view]        width, height, fullscreen, play_on_start, visibility (list, octree or\n"
    "                occlusion)\n"
    "  [start]       position (the feet), heading (0 looks along +y), eye_height\n"
    "  [[model]]     file, name (the segment it hangs under), position, rotation, scale\n"
    "  [[timeline]]  name, segment, length, speed, loop, bounce, autostart;\n"
    "                [[timeline.key]] time, position, rotation, scale;\n"
    "                [[timeline.command]] time, run (a command text)\n"
    "  [[trigger]]   name, segment or box [x0, y0, z0, x1, y1, z1], enter, leave (commands)\n"
    "  [[pick]]      name, segment or box, click, release (commands)\n"
    "  [[sound]]     name, file (WAV), position, volume, loop, play (from the start)\n"
    "  [[reverb]]    name, box [x0, y0, z0, x1, y1, z1], delay (ms), decay (0 to 10), width\n"
    "                (-1 to 1), damping, reflections, level (0 to 1): sound heard inside the box\n"
    "                carries this reverb\n"
    "  [[video]]     material (a material of the models), file (AVI)\n"
    "  [skin]        size, normal, hover, active, disabled (pictures), panel [x0, y0, x1, y1],\n"
    "                idmap (red: 0 nothing, n button n, 255 panel);\n"
    "                [[skin.button]] kind, rect, target, second_target\n"
    "  [[overlay]]   picture, at (seconds after the start), close_on_key\n";

// Errors are printed on one line whatever names they quote.
std::string oneLine(std::string text)
{
    // Turns newlines and carriage returns into spaces, so "bad\nname" is printed as "bad name".
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

int usageError(const std::string& reason)
{
    // Exit status 2 marks a bad command line. Failures of the build or the write return 1.
    std::fprintf(stderr, "qelt_build: %s\n%s", reason.c_str(), kUsage);
    return 2;
}

bool isDescription(const std::string& path)
{
    // The extension is compared without regard to case, so "Scene.TOML" counts as a description. A
    // path with no extension gives an empty string and is treated as a model.
    const std::string extension = std::filesystem::path(path).extension().string();
    return strcasecmp(extension.c_str(), ".toml") == 0;
}

bool parseSize(const char* text, builder::cViewMode& mode)
{
    int width = 0, height = 0;
    char tail = 0;
    // The trailing %c only fills in when something follows the height. "800x600" matches 2 fields,
    // "800x600px" matches 3 and is refused, and "800x" matches 1. On any refusal mode is left
    // unchanged.
    if (std::sscanf(text, "%dx%d%c", &width, &height, &tail) != 2)
        return false;
    if (width < 64 || height < 64 || width > 16384 || height > 16384)
        return false;
    mode.width = width;
    mode.height = height;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    builder::cBuildRequest request;
    builder::cMeshStatistics meshes;
    std::string out;
    // Arguments are handled in order, so an error in an earlier argument returns before a later
    // --help is seen. An option given twice keeps its last value.
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
        {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "-o")
        {
            // The pre-increment takes the next argument as the option's value, so it is not later
            // read as a model.
            if (++i >= argc)
                return usageError("-o needs a file name");
            out = argv[i];
        }
        else if (arg == "--size")
        {
            if (++i >= argc || !parseSize(argv[i], request.mode))
                return usageError("--size needs WIDTHxHEIGHT between 64 and 16384");
        }
        else if (arg == "--fullscreen")
            request.mode.fullscreen = true;
        else if (arg == "--stopped")
            request.playOnStart = false;
        else if (arg == "--animation")
        {
            if (++i >= argc || argv[i][0] == '\0')
                return usageError("--animation needs a name or a number");
            request.animation = argv[i];
        }
        else if (arg == "--visibility")
        {
            // visibilityIndexType returns null for a name it does not know, which refuses anything
            // other than the listed index names.
            if (++i >= argc || visibilityIndexType(argv[i]) == nullptr)
                return usageError(std::string("--visibility needs one of ") +
                                  kVisibilityIndexNames);
            request.visibility = argv[i];
        }
        else if (arg == "--no-optimise")
            meshes.optimise = false;
        else if (!arg.empty() && arg[0] == '-')
            return usageError("unknown option " + arg);
        else
            request.models.push_back(arg);
    }
    if (request.models.empty())
        return usageError("no model given");
    if (out.empty())
        return usageError("no output given (-o OUT.arc)");
    for (const std::string& model : request.models)
    {
        std::error_code ignored;
        // The error_code overload does not throw. When the output does not exist yet, equivalent
        // returns false, so only an existing file that is the same file as a model stops the
        // build.
        if (std::filesystem::equivalent(model, out, ignored))
            return usageError("the output would overwrite the model " + model);
    }

    // Only the first path decides the form of the build.
    const bool described = isDescription(request.models.front());
    if (described && request.models.size() > 1)
        return usageError("a description is built alone; its models are listed inside it");
    if (described && !request.animation.empty())
        return usageError("--animation is for model files; a description moves its models with "
                          "its own timelines");
    // This can only see values that differ from the defaults. A description given "--size 800x600"
    // or no flags at all passes.
    if (described && (request.mode.width != 800 || request.mode.height != 600 ||
                      request.mode.fullscreen || !request.playOnStart))
        return usageError("the view mode of a description is set inside it ([view])");

    std::vector<uint8_t> archive;
    std::string warnings, error;
    // A failure to limit import memory is reported, but the build still goes on.
    if (!builder::limitImportMemory(error))
        std::fprintf(stderr, "qelt_build: %s\n", error.c_str());
    bool built = false;
    try
    {
        if (described)
        {
            builder::cSceneDescription description;
            built = builder::readSceneDescription(request.models.front(), description, error);
            // --visibility is applied after the description is read, so it takes precedence over
            // the description's own [view] visibility.
            if (built && !request.visibility.empty())
                description.visibility = request.visibility;
            // The && stops here if reading failed, so the build is not attempted and error keeps
            // the reader's message.
            built = built &&
                    builder::buildDescribedScene(description, archive, warnings, error, &meshes);
        }
        else
            built = builder::buildSceneArchive(request, archive, warnings, error, &meshes);
    }
    catch (const std::bad_alloc&)
    {
        // The throw happens before built is assigned, so built stays false. Any partly built
        // archive is dropped, and the error message replaces whatever was there.
        archive = {};
        error = "the scene " + builder::outOfMemoryReason();
    }
    // Warnings are printed whether or not the build succeeded, and before any error.
    if (!warnings.empty())
        std::fprintf(stderr, "%s", warnings.c_str());
    if (!built)
    {
        std::fprintf(stderr, "qelt_build: %s\n", oneLine(error).c_str());
        return 1;
    }
    // The archive is written only after a successful build, so a failed build leaves any existing
    // OUT file untouched.
    if (!tools::writeWholeFile(out, archive, &error))
    {
        std::fprintf(stderr, "qelt_build: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: %zu bytes\n", out.c_str(), archive.size());
    // Counts from before optimisation are printed only when optimisation ran. Otherwise only the
    // final face and vertex counts are shown.
    if (meshes.optimise)
        std::printf("meshes optimised from %zu faces and %zu vertices to %zu faces and %zu "
                    "vertices\n",
                    meshes.facesBefore, meshes.verticesBefore, meshes.facesAfter,
                    meshes.verticesAfter);
    else
        std::printf("meshes not optimised: %zu faces and %zu vertices\n", meshes.facesAfter,
                    meshes.verticesAfter);
    return 0;
}
