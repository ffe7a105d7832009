// The viewer's command numbers, the context menu's item state, and the viewer's shell commands
// "toggleFullscreen", "Exit", "exitAfterFrames", "scene.qeltload" and "scene.qeltcamera".
#include "viewer/view_commands.h"

#include "core/file.h"
#include "core/file_manager.h"
#include "platform/window/message_queue.h"
#include "platform/window/messages.h"
#include "render/renderer.h"
#include "scene/material.h"
#include "scene/navigator.h"
#include "scene/scene.h"
#include "scene/segment_camera.h"
#include "scene/timeline.h"
#include "shell/command_console.h"
#include "shell/shell_entries.h"
#include "viewer/qelt_viewer.h"

#include <memory>
#include <string>

namespace qelt
{
namespace
{

// Pairs a menu command number with the shell text that runViewCommand executes for it.
struct cStyleCommand
{
    int command;
    const char* text;
};

// Fill choices set the scene's override material, and edge choices toggle a style flag. Choosing
// "Textured" sends the material "default", yet viewMenuState checks that item only when the
// override material's name is empty.
const cStyleCommand kStyleCommands[] = {
    {eCommandShaded, "scene.material \"shaded\""},
    {eCommandTransparent, "scene.material \"transparent\""},
    {eCommandTextured, "scene.material \"default\""},
    {eCommandCartoon, "scene.material \"cartoon\""},
    {eCommandPencil, "scene.material \"pencil\""},
    {eCommandBackground, "scene.material \"background\""},
    {eCommandFillNone, "scene.material \"none\""},
    {eCommandSilhouette, "scene.styletoggle \"silhouette\""},
    {eCommandWireframe, "scene.styletoggle \"wireframe\""},
    {eCommandSketch, "scene.styletoggle \"sketch\""},
};

// The fill items with the material name each stands for ("" is no override).
struct cFillItem
{
    int command;
    // Compared with the name of the scene's override material. The empty entry matches when there
    // is no override material, because the name then comes out as an empty string.
    const char* material;
};
// The order fixes the first seven slots of cViewMenuState: viewMenuState fills them in this order
// before the edge and playback slots.
const cFillItem kFillItems[] = {
    {eCommandTransparent, "transparent"},
    {eCommandShaded, "shaded"},
    {eCommandTextured, ""},
    {eCommandCartoon, "cartoon"},
    {eCommandPencil, "pencil"},
    {eCommandBackground, "background"},
    {eCommandFillNone, "none"},
};

// Returns true for every playback number even when there is no scene, so the caller counts the
// number as handled; any other number gives false.
bool runPlayback(int number)
{
    cScene* scene = currentScene();
    // One frame's length in whole milliseconds, using integer division: 30 frames a second gives
    // 1000 / 30 = 33, and 25 gives 40.
    const int32_t frame = scene ? 1000 / scene->framesPerSecond() : 0;
    switch (number)
    {
    case eCommandPlay:
        if (scene)
            scene->restartWorld();
        return true;
    case eCommandStop:
        if (scene)
            scene->stopTimelines();
        return true;
    case eCommandForwardFrame:
        if (scene)
            scene->stepFrames(frame);
        return true;
    // Steps by the same frame length as ForwardFrame, but negated.
    case eCommandBackFrame:
        if (scene)
            scene->stepFrames(-frame);
        return true;
    case eCommandRewind:
        if (scene)
            scene->restart();
        return true;
    case eCommandReverse:
        // Reverse needs the world timeline as well as a scene; without either it does nothing but
        // still counts as handled.
        if (scene && scene->worldTimeline())
            scene->reverseWorld();
        return true;
    default:
        return false;
    }
}

// ---- shell commands -----------------------------------------------------------------------------

// The same as the F2 key on the view: the view thread flips the mode and applies it.
void commandToggleFullscreen(cShellCall&)
{
    // Posting means the F2 handling runs later on the view thread, not on the calling thread; with
    // no view window nothing happens.
    if (platform::WindowHandle view = qeltViewer().viewWindow())
        platform::postMessage(view, platform::WM_KEYDOWN, platform::VK_F2, 0);
}

void commandExit(cShellCall&)
{
    // The view window's own WM_CLOSE handling decides whether it closes, since the command only
    // posts the message.
    if (platform::WindowHandle view = qeltViewer().viewWindow())
        platform::postMessage(view, platform::WM_CLOSE, 0, 0);
}

// "exitAfterFrames N": scripts and timed runs end the view after N more frames of the scene.
void commandExitAfterFrames(cShellCall& call)
{
    int32_t count = 0;
    // Zero, a negative count, or an argument that cannot be read as an integer all get the usage
    // text, and no countdown starts.
    if (call.argumentCount() != 1 || !call.argument(0).getInt(count) || count < 1)
    {
        call.reportf("expected <frames> (1 or more)");
        return;
    }
    qeltViewer().exitAfterFrames(count);
}

// The archive is loaded on the calling thread; the optional transform is checked and read, and
// the load takes none.
void commandQeltLoad(cShellCall& call)
{
    std::string path;
    std::string transform;
    if (call.argumentCount() == 0)
    {
        call.reportf("expected <scenefile> [,<transform>]");
        return;
    }
    // Only a string first argument is taken as the scene path.
    if (call.argument(0).kind() != eValueString || !call.argument(0).getString(path))
    {
        call.reportf("No scene");
        return;
    }
    if (call.argumentCount() > 1 &&
        (call.argument(1).kind() != eValueString || !call.argument(1).getString(transform)))
    {
        call.reportf("No transformS");
        return;
    }
    cFileManager* files = fileManager();
    // A missing file manager is treated the same as a file that cannot be opened.
    std::unique_ptr<cFile> file(files ? files->openFile(path.c_str()) : nullptr);
    if (!file)
    {
        call.reportf("Scene file not found");
        return;
    }
    // The opened file's ownership moves into loadScene.
    qeltViewer().loadScene(std::move(file), path);
    // The host learns that the load it asked for by command has ended, loaded or not.
    if (const platform::WindowHandle host = qeltViewer().messageWindow())
        platform::postMessage(host, platform::WM_USER, 0, 0);
}

// Only a camera segment of the scene becomes the current camera. With a navigation controller
// the view looks from it (the controller's camera is the current one); the viewer camera, which
// the controller walks with, stays.
void commandQeltCamera(cShellCall& call)
{
    cScene* scene = currentScene();
    std::string name;
    cSegmentCamera* camera = nullptr;
    // The dynamic_cast gives null for a segment that is not a camera, so a non-camera name, a
    // missing scene and a bad argument all get the same usage text.
    if (call.argumentCount() == 1 && call.argument(0).kind() == eValueString &&
        call.argument(0).getString(name) && scene != nullptr)
        camera = dynamic_cast<cSegmentCamera*>(scene->findSegment(name));
    if (camera == nullptr)
    {
        call.reportf("expected <camera>");
        return;
    }
    // The camera is enabled before either path uses it.
    camera->setEnabled(true);
    if (cNavigator* controller = scene->controller())
        controller->lookFromCamera(camera);
    else
        scene->setViewerCamera(camera);
}

// The entries live as long as the module and leave the shell when it unloads.
const cShellEntries
    entries(shell(), {
                         {"toggleFullscreen", commandToggleFullscreen,
                          "Toggles the view in/out of full screen mode"},
                         {"Exit", commandExit, "Exitss out of the viewer"},
                         {"exitAfterFrames", commandExitAfterFrames,
                          "Ends the view after the given number of frames"},
                         shellEnter("scene"),
                         {"qeltload", commandQeltLoad, "Load QELT file into viewer"},
                         {"qeltcamera", commandQeltCamera, "Set viewer to used named camera"},
                     });

} // namespace

bool runViewCommand(int number)
{
    // The console number is checked before the style and playback tables.
    if (number == eCommandConsole)
    {
        if (cCommandConsole* console = commandConsole())
            console->setVisible(true);
        return true;
    }
    for (const cStyleCommand& style : kStyleCommands)
        if (style.command == number)
        {
            // The style text runs only when there is a scene and a shell, but the number counts as
            // handled either way.
            if (currentScene() != nullptr)
                if (cShell* commands = shell())
                    commands->executeText(style.text);
            return true;
        }
    // Capture and other numbers fall through here and return false.
    return runPlayback(number);
}

cViewMenuState viewMenuState(const cScene* scene, cRenderer* renderer)
{
    cViewMenuState state;
    // n counts the filled slots: 7 fill items, 3 edge items and 2 playback items make 12, exactly
    // the array's size.
    std::size_t n = 0;
    for (const cFillItem& fill : kFillItems)
        state[n++].command = fill.command;
    state[n++].command = eCommandSilhouette;
    state[n++].command = eCommandWireframe;
    state[n++].command = eCommandSketch;
    state[n++].command = eCommandPlay;
    state[n++].command = eCommandStop;
    // Looks up a slot by command number; a number that is in no slot gets the first slot back.
    auto item = [&state](int command) -> cViewMenuItem&
    {
        for (cViewMenuItem& entry : state)
            if (entry.command == command)
                return entry;
        return state[0];
    };

    const cMaterial* material = scene ? scene->overrideMaterial() : nullptr;
    // Without a scene or an override material the fill name is empty, which checks "Textured".
    const std::string fill = material ? material->name() : std::string();
    // Without a scene the style is eStyleFilled, so the edge items are left unchecked.
    const int32_t style = scene ? scene->style() : eStyleFilled;
    // Greying is only set with a renderer. Each item that relies on a renderer effect is greyed
    // when the renderer reports that effect as invalid.
    if (renderer != nullptr)
    {
        item(eCommandWireframe).greyed = !renderer->isEffectValid(33);
        // Silhouette is also greyed and unchecked while the fill is "none", whatever the style
        // flag says.
        item(eCommandSilhouette).greyed = fill == "none" || !renderer->isEffectValid(34);
        item(eCommandSketch).greyed = !renderer->isEffectValid(35);
        item(eCommandPencil).greyed = !renderer->isEffectValid(38);
        item(eCommandCartoon).greyed = !renderer->isEffectValid(37);
    }
    item(eCommandWireframe).checked = (style & eStyleWireframe) != 0;
    item(eCommandSilhouette).checked = fill != "none" && (style & eStyleSilhouette) != 0;
    item(eCommandSketch).checked = (style & eStyleSketch) != 0;
    // At most one fill item is checked. An override material whose name is in none of the entries
    // leaves every fill item unchecked.
    for (const cFillItem& entry : kFillItems)
        item(entry.command).checked = fill == entry.material;

    const cTimeline* world = scene ? scene->worldTimeline() : nullptr;
    // Playing means the world timeline exists and is enabled. Exactly one of Play and Stop is
    // greyed: Play while playing, Stop otherwise.
    const bool playing = world != nullptr && world->isEnabled();
    item(eCommandPlay).greyed = playing;
    item(eCommandStop).greyed = !playing;
    return state;
}

platform::cPopupMenu viewContextMenu(const cViewMenuState& state)
{
    using platform::popupCommand;
    platform::cPopupMenu menu;
    menu.title = "Menu";
    // The items are built first, and the states are copied onto them afterwards by command number.
    menu.items = {
        platform::popupSeparator(),
        platform::popupSubMenu(
            "Fill Style",
            {popupCommand("Transparent", eCommandTransparent),
             popupCommand("Shaded", eCommandShaded), popupCommand("Textured", eCommandTextured),
             popupCommand("Cartoon", eCommandCartoon), popupCommand("Pencil", eCommandPencil),
             popupCommand("Background", eCommandBackground), popupCommand("None", eCommandFillNone),
             platform::popupSeparator()}),
        platform::popupSubMenu("Edge Style", {popupCommand("Silhouette", eCommandSilhouette),
                                              popupCommand("Wireframe", eCommandWireframe),
                                              popupCommand("Sketch", eCommandSketch)}),
        platform::popupSeparator(),
        popupCommand("Capture Image", eCommandCaptureImage),
        popupCommand("Capture Video", eCommandCaptureVideo),
    };
    // "Play" and "Stop" are not in this menu; their states have nowhere to go.
    for (const cViewMenuItem& entry : state)
        if (platform::cPopupMenuItem* item = platform::findPopupCommand(menu.items, entry.command))
        {
            // Only items that findPopupCommand finds in the built menu take their states.
            item->checked = entry.checked;
            item->greyed = entry.greyed;
        }
    return menu;
}

} // namespace qelt
