// The scene's event types, registered when the module loads.
#include "scene/scene_events.h"

#include "core/event.h"
#include "core/event_dispatcher.h"
#include "core/event_type.h"

#include <memory>

namespace qelt
{
namespace
{
cEventType sceneEvent(nullptr, "Scene");
cEventType updateBeginEvent("Scene", "UpdateBegin");
cEventType updateEndEvent("Scene", "UpdateEnd");
cEventType renderBeginEvent("Scene", "RenderBegin");
cEventType renderEndEvent("Scene", "RenderEnd");
cEventType renderOverlayEvent("Scene", "RenderOverlay");
cEventType uiEvent(nullptr, "UI");
cEventType uiUpdate("UI", "Update");
} // namespace

const cEventType& sceneUpdateBeginEvent()
{
    return updateBeginEvent;
}

const cEventType& sceneUpdateEndEvent()
{
    return updateEndEvent;
}

const cEventType& sceneRenderBeginEvent()
{
    return renderBeginEvent;
}

const cEventType& sceneRenderEndEvent()
{
    return renderEndEvent;
}

const cEventType& sceneRenderOverlayEvent()
{
    return renderOverlayEvent;
}

const cEventType& uiUpdateEvent()
{
    return uiUpdate;
}

void postUiUpdate()
{
    if (uiUpdate.hasSinks())
        eventDispatcher().post(std::make_unique<cEvent>(uiUpdate), nullptr);
}

// Under the dispatcher's lock: a loader thread attaches the sinks of the objects it reads while
// the view thread dispatches.
void attachSink(const char* typeName, cEventSink& sink)
{
    cEventDispatcher& dispatcher = eventDispatcher();
    if (cEventType* type = dispatcher.findType(typeName))
        dispatcher.addSink(*type, &sink);
}

void detachSink(const char* typeName, cEventSink& sink)
{
    cEventDispatcher& dispatcher = eventDispatcher();
    if (cEventType* type = dispatcher.findType(typeName))
        dispatcher.removeSink(*type, &sink);
}

} // namespace qelt
