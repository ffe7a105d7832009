// The scene description: a TOML file that says what model formats do not carry (where models go,
// the view mode, the start position, timelines, triggers, picks, sounds, videos, the control panel
// skin, overlays), read into plain records.
#pragma once

#include "core/vector.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qelt::builder
{

// A model file hung under a segment of its own, placed by position, rotation and scale.
struct cModelPlacement
{
    std::string file; // resolved against the description's folder
    std::string name; // the segment the model hangs under; the file's stem when not given
    cVector3f position;
    cVector3f rotation; // degrees about x, then y, then z
    float scale = 1.0f;
};

// One key of a timeline's transform animation; a channel left out keeps the segment's placement.
struct cTransformKey
{
    float time = 0; // seconds
    std::optional<cVector3f> position;
    std::optional<cVector3f> rotation; // degrees about x, then y, then z
    std::optional<cVector3f> scale;
};

// A command text run when the timeline crosses a time.
struct cTimedCommand
{
    float time = 0; // seconds
    std::string command;
};

// A timeline of a named segment, with the transform keys that animate that segment.
struct cTimelineDescription
{
    std::string name;
    std::string segment;
    float length = 1.0f; // seconds
    float speed = 1.0f;  // play rate, 1 is real time
    bool loop = false;
    bool bounce = false;
    bool autostart = false; // runs from the start instead of waiting for a command
    std::vector<cTransformKey> keys;
    std::vector<cTimedCommand> commands;
};

// A trigger or pick zone: the geometry of a named segment, or a box of its own in world
// coordinates, with the commands run when the zone is entered and left (or clicked and released).
struct cZoneDescription
{
    std::string name;
    std::string segment;
    std::optional<std::array<float, 6>> box; // x0, y0, z0, x1, y1, z1
    std::string onCommand;
    std::string offCommand;
};

struct cSoundDescription
{
    std::string name;
    std::string file;
    cVector3f position;
    float volume = 1.0f;
    bool loop = false;
    bool play = false; // starts when the scene starts
};

// A reverb zone: a box in world coordinates inside which the sound takes the zone's reverb.
struct cReverbDescription
{
    std::string name;
    std::array<float, 6> box{}; // x0, y0, z0, x1, y1, z1
    float delay = 20;           // pre-delay, ms
    float decay = 1.5f;         // decay time, 0 to 10
    float width = 1;            // stereo width, -1 to 1
    float damping = 0.5f;       // high-frequency damping, 0 to 1
    float reflections = 0.5f;   // early-reflection level, 0 to 1
    float level = 0.7f;         // reverb level, 0 to 1
};

// A video texture: the named material shows the AVI file.
struct cVideoDescription
{
    std::string material;
    std::string file;
};

struct cSkinButton
{
    std::string kind;              // a skin kind name ("play", "shaded", "viewpoint", ...)
    std::array<int32_t, 4> rect{}; // x0, y0, x1, y1, inclusive pixels of the skin
    std::string target;
    std::string secondTarget;
};

struct cSkinDescription
{
    std::string normal, hover, active, disabled; // picture files; hover to disabled optional
    int32_t width = 0, height = 0;               // the pictures' size
    std::optional<std::array<int32_t, 4>> panel; // pixels the skin covers beyond its buttons
    // A picture of the skin's size whose red channel says what covers each pixel: 0 nothing, n
    // from 1 to 254 button n, 255 the panel. Without it the buttons' rectangles and the panel
    // make the id map.
    std::string idMap;
    std::vector<cSkinButton> buttons;
};

// A picture shown over the view from a moment after the start until a key when closeOnKey.
struct cOverlayDescription
{
    std::string picture;
    float at = 0; // seconds after the start
    bool closeOnKey = true;
};

// Where the visitor starts: feet position and heading in degrees (0 looks along +y, 90 along -x).
struct cStartDescription
{
    cVector3f position;
    float heading = 0;
    float eyeHeight = 1.7f;
};

struct cSceneDescription
{
    std::string folder; // the description's folder; relative file names are resolved against it
    int32_t width = 800, height = 600;
    bool fullscreen = false;
    bool playOnStart = true;
    // The visibility index the scene draws through ("list", "octree", "occlusion"); empty lets
    // the builder choose by the size of the models.
    std::string visibility;
    std::optional<cStartDescription> start;
    std::vector<cModelPlacement> models;
    std::vector<cTimelineDescription> timelines;
    std::vector<cZoneDescription> triggers;
    std::vector<cZoneDescription> picks;
    std::vector<cSoundDescription> sounds;
    std::vector<cReverbDescription> reverbs;
    std::vector<cVideoDescription> videos;
    std::optional<cSkinDescription> skin;
    std::vector<cOverlayDescription> overlays;
};

// Reads a description from text; sourceName (the file's name) begins every error. False with one
// line in error ("demo.toml:12: key 'timeline.speed': expected a number") on a syntax error, a
// key of the wrong type or outside its range, an unknown key or a missing required key.
bool parseSceneDescription(const std::string& text, const std::string& sourceName,
                           cSceneDescription& out, std::string& error);

// Reads the file at path; its folder becomes the description's folder.
bool readSceneDescription(const std::string& path, cSceneDescription& out, std::string& error);

// The path of a file the description names: absolute names stay, others are taken from the
// description's folder.
std::string describedPath(const cSceneDescription& description, const std::string& name);

} // namespace qelt::builder
