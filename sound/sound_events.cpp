// The sound system's events, sent at once as broadcasts.
#include "sound/sound_events.h"

#include "core/event.h"
#include "core/event_dispatcher.h"
#include "core/event_type.h"

#include <memory>

namespace qelt
{

namespace
{
cEventType soundsystemEvent(nullptr, "Soundsystem");
cEventType loadEvent("Soundsystem", "Load");
cEventType unloadEvent("Soundsystem", "Unload");

void sendBroadcast(const cEventType& type)
{
    // The copy registered first stands for the type when several modules carry it.
    const cEventType* registered = eventDispatcher().findType(type.fullName());
    const cEventType& target = registered != nullptr ? *registered : type;
    if (target.hasSinks())
        eventDispatcher().send(std::make_unique<cEvent>(target), nullptr);
}
} // namespace

const cEventType& soundsystemLoadEvent() { return loadEvent; }
const cEventType& soundsystemUnloadEvent() { return unloadEvent; }

void sendSoundsystemLoad() { sendBroadcast(loadEvent); }
void sendSoundsystemUnload() { sendBroadcast(unloadEvent); }

} // namespace qelt
