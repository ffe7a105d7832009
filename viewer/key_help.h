// Every key and mouse action of the view with what it does, in one list: the program's "--help",
// the help overlay and the README's table show the same lines.
#pragma once

#include <span>
#include <string>

namespace qelt
{

struct cKeyHelp
{
    const char* keys;
    const char* action;
};

inline std::span<const cKeyHelp> viewKeyHelp()
{
    static constexpr cKeyHelp kKeys[] = {
        {"Up, Down", "walk forward, back"},
        {"Left, Right", "turn left, right"},
        {"Delete, End", "step left, right"},
        {"Page Up, Page Down", "rise, sink"},
        {"Shift, Control (held)", "run, creep"},
        {"right button held", "look around (below the top 20 rows)"},
        {"left click", "the control panel's buttons, what reacts in the scene"},
        {"right click, top 20 rows", "the menu: styles, playback, captures"},
        {"H, F1", "this help on the view, again to hide it"},
        {"I", "frame time, draws, triangles, renderer; again to hide"},
        {"F2", "full screen on or off"},
        {"F3", "the command console"},
        {"F4", "frame statistics in the window title, on or off"},
        {"F5", "end the view and the program"},
        {"F6", "draw with the OpenGL renderer"},
        {"F7", "draw with plinth_dx8 (when missing, back to the last)"},
        {"F8", "no renderer: the view stays blank until F6"},
        {"F9", "save a large picture of the view"},
        {"F10", "start or stop recording a video"},
        {"Esc, F12", "end the program"},
    };
    return kKeys;
}

// The list as lines of text, each indented by two spaces with the keys in a column.
inline std::string viewKeyHelpText()
{
    std::string text;
    for (const cKeyHelp& key : viewKeyHelp())
    {
        std::string line = "  ";
        line += key.keys;
        line.resize(28, ' ');
        text += line + key.action + "\n";
    }
    return text;
}

} // namespace qelt
