// The event types the scene sends: "Scene.UpdateBegin", "Scene.UpdateEnd", "Scene.RenderBegin",
// "Scene.RenderEnd" around each frame, "Scene.RenderOverlay" after the scene is drawn and before
// the frame is shown (for the view's own overlays), and "UI.Update" after a change the menus
// show.
#pragma once

namespace qelt
{

class cEventType;

const cEventType& sceneUpdateBeginEvent();
const cEventType& sceneUpdateEndEvent();
const cEventType& sceneRenderBeginEvent();
const cEventType& sceneRenderEndEvent();
const cEventType& sceneRenderOverlayEvent();
const cEventType& uiUpdateEvent();

// Queues "UI.Update" as a broadcast when something listens to it.
void postUiUpdate();

class cEventSink;
// Attaches a sink to, or detaches it from, the event type of that full name ("Renderer.Restore");
// nothing when no such type is registered.
void attachSink(const char* typeName, cEventSink& sink);
void detachSink(const char* typeName, cEventSink& sink);

} // namespace qelt
