// The command line of qelt_viewer: what to unpack, which renderer, and whether to view or publish.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qelt
{

struct cViewSize
{
    int width = 0;
    int height = 0;
    bool operator==(const cViewSize&) const = default;
};

struct cStartSettings
{
    bool usePackage = true;                         // "-nodlls" clears it
    std::string driver = "gl";                      // "-gl", "-dx8"
    std::optional<std::string> visibility = "DPVS"; // "-vis NAME"; absent after a last "-vis"
    std::optional<std::string> publishTarget;       // "-embed TARGET"
    std::optional<std::string> scenePath;           // any other argument; the last one counts
    // The other arguments that start with '-', in order: options the program does not know
    // unless a file has that name (see looksLikeUnknownOption).
    std::vector<std::string> dashed;
    bool help = false;                              // "--help" or "-h": print viewerUsage() and end
    bool console = false; // "--console": commands from standard input, output to standard output
    bool fullscreen = false;                  // "--fullscreen": the window covers the screen
    std::optional<cViewSize> size;            // "--size WxH": the window's size
    std::optional<std::string> screenshot;    // "--screenshot FILE": first frame as PNG, then end
    std::optional<long> frames;               // "--frames N": end after N frames
    std::optional<double> seconds;            // "--seconds S": end after S seconds
    // Why the command line cannot be followed (an option's value missing or malformed), for
    // the program to print before it ends; empty when it can.
    std::string error;
};

// What "qelt_viewer --help" prints: the options, the keys and mouse actions of the view, the exit
// codes and what happens without a display.
std::string viewerUsage();

// Examines the arguments (without the program name) from first to last, each compared whole and
// case-sensitively. An option that takes a value consumes the next argument whatever it is; as
// the last argument it leaves its value absent. The long options ("--size", "--frames", ...)
// need their value: without one, or with one they cannot read, they set error.
cStartSettings parseCommandLine(const std::vector<std::string>& args);

// "WIDTHxHEIGHT" with each side from 64 to 16384; absent for anything else.
std::optional<cViewSize> parseViewSize(const std::string& text);

// The scene path names an option the program does not know (it starts with '-' and names no
// file), which is then reported instead of being opened as a scene.
bool looksLikeUnknownOption(const std::string& scenePath);

// The scene path as the program opens it once it has made the unpack folder its current
// directory: a relative name is joined to the folder the program started in. Absolute names
// (either separator), names with a drive prefix, "http:" names and the empty name stay as they
// are.
std::string sceneStartPath(const std::string& path, const std::string& startFolder);

} // namespace qelt
