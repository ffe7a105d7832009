// Parsing the qelt_viewer command line.
#include "app/command_line.h"

#include "viewer/key_help.h"

#include <filesystem>

namespace qelt
{

namespace
{

// The "%KEYS%" marker is replaced by the view's key help in viewerUsage.
const char* const kUsageText =
    "usage: qelt_viewer [OPTION]... [SCENE]\n"
    "       qelt_viewer -embed TARGET ARCHIVE\n"
    "\n"
    "Shows SCENE, or the scene the program carries. SCENE is a scene archive (.arc) or a model\n"
    "file (.obj .gltf .glb .dae .3ds .ifc .fbx .ply .stl ...), which is first built into a\n"
    "temporary scene archive by qelt_build (found beside the program or on PATH).\n"
    "\n"
    "  -gl               draw with the OpenGL renderer plinth_gl (the default)\n"
    "  -dx8              draw with the renderer plinth_dx8\n"
    "  -vis NAME         visibility back-end name handed to the engine\n"
    "  -nodlls           do not unpack the carried libraries; the engine is found in lib/qelt\n"
    "                    beside the program's folder (where the package installs it), else\n"
    "                    where the system looks for libraries\n"
    "  -noscene          accepted and ignored\n"
    "  -embed TARGET     write TARGET: a copy of this program that carries the scene ARCHIVE\n"
    "  --size WxH        the window's size (default 800x600; each side 64 to 16384)\n"
    "  --fullscreen      the window covers the screen\n"
    "  --screenshot FILE draw the scene's first frame, save it as the PNG picture FILE, end\n"
    "  --frames N        end after the scene's first N frames\n"
    "  --seconds S       end S seconds after the scene's first frame (S may have a fraction)\n"
    "  --console         the command console on the terminal: each line of standard input runs\n"
    "                    as a command in the view, all output goes to standard output\n"
    "  -h, --help        print this text and end\n"
    "\n"
    "Keys and mouse in the view:\n"
    "%KEYS%"
    "\n"
    "Without a display (no DISPLAY) the program runs headless: it says so once on stderr and\n"
    "runs until Ctrl+C, SIGTERM, the console's Exit, --frames or --seconds ends it; a scene\n"
    "that cannot be opened or loaded is reported on stderr, and without any scene it says so\n"
    "and ends.\n"
    "\n"
    "Exit codes:\n"
    "  0   viewing ended normally; headless without a scene; the engine library could not be\n"
    "      loaded; publishing done\n"
    "  10  the scene (or model) could not be opened or loaded; the window could not be made; an\n"
    "      engine function is missing; headless, the renderer could not be started; publishing\n"
    "      failed; an unknown option or a bad option value; --screenshot could not save\n"
    "  20  the program could not be copied to the publishing target\n";


// A whole positive integer ("12"), nothing around it.
std::optional<long> positiveInteger(const std::string& text)
{
    // Nine digits at most keep std::stol within even a 32-bit long (999999999 < 2^31), and the
    // digit check means stol cannot throw. "0" or "000" passes these checks and is refused by the
    // value test below.
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const long value = std::stol(text);
    return value > 0 ? std::optional<long>(value) : std::nullopt;
}

// A positive number of seconds ("2", "0.5"), at most a day.
std::optional<double> positiveSeconds(const std::string& text)
{
    // Only the first dot splits the text, so a second dot lands in fraction and fails the digit
    // check ("1.2.3" is refused).
    const std::size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    const bool digits = whole.find_first_not_of("0123456789") == std::string::npos &&
                        fraction.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || (whole.empty() && fraction.empty()) || whole.size() > 6 || fraction.size() > 6)
        return std::nullopt;
    // A zero is put before and after so stod always sees a well-formed number even when one part
    // is empty. For example, ".5" becomes "0.50" (0.5), "2" becomes "02.0" and "3." becomes
    // "03.0". Six whole digits allow up to 999999, which the 86400 limit then refuses.
    const double value = std::stod("0" + whole + "." + fraction + "0");
    return value > 0 && value <= 86400 ? std::optional<double>(value) : std::nullopt;
}

} // namespace

std::string viewerUsage()
{
    std::string text = kUsageText;
    const std::string marker = "%KEYS%";
    // The marker is always in kUsageText, so find never returns npos here.
    text.replace(text.find(marker), marker.size(), viewKeyHelpText());
    return text;
}

std::optional<cViewSize> parseViewSize(const std::string& text)
{
    // The split is at the first 'x': in "800x600x2" the height text "600x2" fails positiveInteger.
    const std::size_t x = text.find('x');
    if (x == std::string::npos)
        return std::nullopt;
    const std::optional<long> width = positiveInteger(text.substr(0, x));
    const std::optional<long> height = positiveInteger(text.substr(x + 1));
    // Both sides must lie within 64..16384, so "64x64" is taken and "63x600" or "800x20000" is
    // refused.
    auto fits = [](const std::optional<long>& side) { return side && *side >= 64 && *side <= 16384; };
    if (!fits(width) || !fits(height))
        return std::nullopt;
    return cViewSize{static_cast<int>(*width), static_cast<int>(*height)};
}

bool looksLikeUnknownOption(const std::string& scenePath)
{
    // A lone "-" or a name not starting with '-' is never treated as an option.
    if (scenePath.size() < 2 || scenePath[0] != '-')
        return false;
    std::error_code ec;
    // The error_code form of exists does not throw; when it fails it returns false, so an
    // unreadable path is reported as an unknown option.
    return !std::filesystem::exists(scenePath, ec);
}

cStartSettings parseCommandLine(const std::vector<std::string>& args)
{
    cStartSettings settings;
    // The value after an option, or absent when the option was the last argument.
    auto value = [&args](std::size_t& i) -> std::optional<std::string>
    {
        // i is advanced past the consumed argument, so the main loop skips it. When the option was
        // last, i reaches args.size() and the loop ends.
        if (++i < args.size())
            return args[i];
        return std::nullopt;
    };
    // The value of a long option read by read; a missing or unreadable one is an error.
    auto required = [&](std::size_t& i, const std::string& option, auto read)
    {
        const std::optional<std::string> text = value(i);
        // decltype(read(std::string()))() is an empty optional of whatever type the reader
        // returns, used when there was no value text.
        auto parsed = text ? read(*text) : decltype(read(std::string()))();
        // Only the first error is kept. "--frames abc" gives `--frames cannot take "abc"`, and a
        // final "--size" gives "--size needs a value".
        if (!parsed && settings.error.empty())
            settings.error = text ? option + " cannot take \"" + *text + "\""
                                  : option + " needs a value";
        return parsed;
    };
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h")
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
        else if (arg == "--fullscreen")
            settings.fullscreen = true;
        else if (arg == "--size")
            settings.size = required(i, arg, parseViewSize);
        else if (arg == "--frames")
            settings.frames = required(i, arg, positiveInteger);
        else if (arg == "--seconds")
            settings.seconds = required(i, arg, positiveSeconds);
        else if (arg == "--screenshot")
            settings.screenshot = required(i, arg,
                                           [](const std::string& file)
                                           {
                                               // An empty file name counts as unreadable, so
                                               // "--screenshot" "" sets error.
                                               return file.empty() ? std::optional<std::string>()
                                                                   : std::optional(file);
                                           });
        else
        {
            // Every unrecognised argument overwrites scenePath, so the last one counts. dashed
            // keeps each dash-led one in order for the unknown-option check.
            settings.scenePath = arg;
            if (!arg.empty() && arg[0] == '-')
                settings.dashed.push_back(arg);
        }
    }
    return settings;
}

std::string sceneStartPath(const std::string& path, const std::string& startFolder)
{
    const bool absolute = !path.empty() && (path[0] == '/' || path[0] == '\\');
    const bool drive = path.size() >= 2 && path[1] == ':';
    // compare with a count longer than the string compares the whole string and does not throw, so
    // short paths are simply not "http:".
    const bool internet = path.compare(0, 5, "http:") == 0;
    if (path.empty() || absolute || drive || internet || startFolder.empty())
        return path;
    // "scene.arc" with start folder "/home/u" gives "/home/u/scene.arc"; a start folder ending in
    // '/' gets no second slash.
    return startFolder.back() == '/' ? startFolder + path : startFolder + "/" + path;
}

} // namespace qelt
