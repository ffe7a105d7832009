// The viewer's command numbers (style choices, playback, capture) and the state of the context
// menu's items before it opens.
#pragma once

#include "platform/window/popup_menu.h"

#include <array>

namespace qelt
{

class cRenderer;
class cScene;

// Command numbers of the menus and the capture dialog.
enum eViewCommand : int
{
    eCommandShaded = 152,
    eCommandWireframe = 1016,
    eCommandTransparent = 1020,
    eCommandTextured = 1027,
    eCommandStatistics = 1094,
    eCommandCaptureStop = 1260,
    eCommandPlay = 40020,
    eCommandStop = 40021,
    eCommandForwardFrame = 40022,
    eCommandBackFrame = 40023,
    eCommandRewind = 40024,
    eCommandSilhouette = 40029,
    eCommandFillNone = 40030,
    eCommandBackground = 40031,
    eCommandSketch = 40032,
    eCommandCartoon = 40033,
    eCommandPencil = 40034,
    eCommandReverse = 40036,
    eCommandCaptureImage = 40037,
    eCommandCaptureVideo = 40038,
    eCommandConsole = 40040, // shows the command console (also the key F3)
};

// Runs a style or playback command number on the calling thread (the view thread, under the
// viewer lock): style choices execute their "scene.material" or "scene.styletoggle" text at once;
// playback acts on the current scene. Numbers that need a scene, or the scene's world timeline,
// are ignored without them. The console number shows the command console. True when the number
// is one of these; capture numbers are not handled here.
bool runViewCommand(int number);

// One item of the context menu.
struct cViewMenuItem
{
    int command = 0;
    bool checked = false;
    bool greyed = false;
};

// The fill items ("Transparent", "Shaded", "Textured", "Cartoon", "Pencil", "Background",
// "None"), the edge items ("Silhouette", "Wireframe", "Sketch"), then "Play" and "Stop".
using cViewMenuState = std::array<cViewMenuItem, 12>;

// The checks and greyed items for the scene's style and override material and for what the
// renderer can draw (nothing greyed without a renderer). scene may be null.
cViewMenuState viewMenuState(const cScene* scene, cRenderer* renderer);

// The viewer's context menu "Menu" with these states: a separator, the pop-up "Fill Style"
// ("Transparent", "Shaded", "Textured", "Cartoon", "Pencil", "Background", "None", a
// separator), the pop-up "Edge Style" ("Silhouette", "Wireframe", "Sketch"), a separator,
// "Capture Image" and "Capture Video".
platform::cPopupMenu viewContextMenu(const cViewMenuState& state);

} // namespace qelt
