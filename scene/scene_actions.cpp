// The "scene.action" shell group: the actions stored scenes attach to timelines, picks and
// triggers, and that the user interface issues. Registered when the module loads.
//
// Every action checks its arguments first and reports the first problem through the command's
// error output, then does nothing when there is no current scene. They run under the shell's lock
// on the view thread (or under the viewer lock), as everything that changes the scene does.
#include "core/component_type.h"
#include "core/matrix.h"
#include "scene/navigator.h"
#include "scene/popup_picture.h"
#include "scene/scene.h"
#include "scene/scene_command_arguments.h"
#include "scene/segment.h"
#include "scene/segment_emitter.h"
#include "scene/timeline.h"
#include "shell/shell_entries.h"

namespace qelt
{
namespace
{

void actionStartWorld(cShellCall&)
{
    if (cScene* scene = currentScene())
        scene->resetTimelines();
}

// The first argument must be the navigation controller; the scene moves the viewer through its
// own controller. Both may be named, so the jump can be typed ("Nav-Controller", "Door").
void actionTeleport(cShellCall& call)
{
    cNavigator* controller = componentOrNamedArgument<cNavigator>(call, 0);
    cSegment* target = componentOrNamedArgument<cSegment>(call, 1);
    if (controller == nullptr || target == nullptr)
    {
        call.reportf("Expected <camera>,<target>\n");
        return;
    }
    if (cScene* scene = currentScene())
        scene->teleport(target);
}

// Shows a picture file over the view, replacing an earlier one; the option closes it at the next
// key.
void actionPopup(cShellCall& call)
{
    std::string file;
    bool closeOnKey = true;
    textArgument(call, 0, file);
    if (hasArgument(call, 1))
        call.argument(1).getBool(closeOnKey);
    cScene* scene = currentScene();
    if (file.empty() || scene == nullptr)
        return;
    const cRef<cOverlaySegment> popup(new cOverlaySegment(file, closeOnKey));
    scene->setOverlay(popup.get());
}

void actionReverse(cShellCall& call)
{
    cTimeline* timeline = componentArgument<cTimeline>(call, 0);
    if (timeline == nullptr)
    {
        call.reportf("Expected <Timeline>\n");
        return;
    }
    if (currentScene() != nullptr)
        timeline->reverseSpeed();
}

void actionEnable(cShellCall& call)
{
    cComponent* component = componentArgument<cComponent>(call, 0);
    bool on = component != nullptr && component->isEnabled();
    if (component == nullptr || !hasArgument(call, 1) || !call.argument(1).getBool(on))
    {
        call.reportf("Expected <component>, <bool>\n");
        return;
    }
    if (currentScene() != nullptr)
        component->setEnabled(on);
}

void actionStart(cShellCall& call)
{
    cTimeline* timeline = componentArgument<cTimeline>(call, 0);
    if (timeline == nullptr)
    {
        call.reportf("Expected <Timeline>\n");
        return;
    }
    if (currentScene() == nullptr)
        return;
    timeline->input = 0;
    timeline->setEnabled(true);
}

// The direction of play stays: a timeline playing backwards gets the negated speed.
void actionSpeed(cShellCall& call)
{
    cTimeline* timeline = componentArgument<cTimeline>(call, 0);
    double seconds = 0;
    if (timeline == nullptr || !realArgument(call, 1, seconds))
    {
        call.reportf("Expected <timeline>, <speed>\n");
        return;
    }
    if (currentScene() != nullptr)
        timeline->speed = thousandths(timeline->speed > 0 ? seconds : -seconds);
}

void actionPosition(cShellCall& call)
{
    cTimeline* timeline = componentArgument<cTimeline>(call, 0);
    double seconds = 0;
    if (timeline == nullptr || !realArgument(call, 1, seconds))
    {
        call.reportf("Expected <Timeline>, <position>\n");
        return;
    }
    if (currentScene() == nullptr)
        return;
    timeline->input = thousandths(seconds);
    timeline->setEnabled(true);
}

void actionSound(cShellCall& call, bool play)
{
    cComponent* component = componentArgument<cComponent>(call, 0);
    if (component == nullptr)
    {
        call.reportf("Expected <component>\n");
        return;
    }
    auto* emitter = dynamic_cast<cSegmentEmitter*>(component);
    if (emitter == nullptr)
    {
        call.reportf("Component was not an emitter\n");
        return;
    }
    if (currentScene() == nullptr)
        return;
    if (play)
        emitter->play();
    else
        emitter->stop();
}

enum class eMove
{
    Absolute,
    Local,
    World,
};

void actionMove(cShellCall& call, eMove how)
{
    cSegment* segment = componentArgument<cSegment>(call, 0);
    cMatrix4f m;
    if (segment == nullptr || !hasArgument(call, 1) || !call.argument(1).getMatrix4(m))
    {
        call.reportf("Expected <segment>,<transform>\n");
        return;
    }
    if (currentScene() == nullptr)
        return;
    switch (how)
    {
    case eMove::Absolute:
        segment->setTransform(m);
        break;
    case eMove::Local:
        segment->setTransform(segment->transform() * m);
        break;
    case eMove::World:
        segment->setWorldTransform(m * segment->transform());
        break;
    }
}

void actionScript(cShellCall& call)
{
    std::string text;
    if (!hasArgument(call, 0) || call.argument(0).kind() != eValueString ||
        !call.argument(0).getString(text))
    {
        call.reportf("Expected <string>\n");
        return;
    }
    if (currentScene() != nullptr)
        if (cShell* commands = shell())
            commands->executeText(text.c_str());
}

// The entries live as long as the module and leave the shell when it unloads.
const cShellEntries
    entries(shell(),
            {
                shellGroup("scene", "action", "Scene Actions"),
                {"startworld", actionStartWorld, "restart world"},
                {"teleport", actionTeleport, "Jump viewer to camera or start position"},
                {"popup", actionPopup, "Show a picture from an image file"},
                {"reverse", actionReverse, "Reverse object direction"},
                {"enable", actionEnable, "Enable/disable a component"},
                {"start", actionStart, "restart object"},
                {"speed", actionSpeed, "Set animation speed"},
                {"position", actionPosition, "Set animation position"},
                {"soundplay", [](cShellCall& call) { actionSound(call, true); },
                 "Trigger a new instance of a sound"},
                {"soundstop", [](cShellCall& call) { actionSound(call, false); },
                 "Stop all instances of a sound"},
                {"moveabs", [](cShellCall& call) { actionMove(call, eMove::Absolute); },
                 "Set segment transform"},
                {"movelocal", [](cShellCall& call) { actionMove(call, eMove::Local); },
                 "Set segment transform in local space"},
                {"moveworld", [](cShellCall& call) { actionMove(call, eMove::World); },
                 "Set segment transform in world space"},
                {"script", actionScript, "Call an arbirary script"},
            });

} // namespace
} // namespace qelt
