// The sound system's events: "Soundsystem.Load" after a start, "Soundsystem.Unload" before a
// stop; sound holders make and delete their sounds on them.
#pragma once

namespace qelt
{

class cEventType;

const cEventType& soundsystemLoadEvent();
const cEventType& soundsystemUnloadEvent();

// Sends the event at once on the calling thread (the view thread), when something listens.
void sendSoundsystemLoad();
void sendSoundsystemUnload();

} // namespace qelt
