// The list audio index.
#include "index/index_audio_dummy.h"

#include "core/component_type.h"
#include "core/log_manager.h"
#include "core/matrix.h"
#include "scene/segment_camera.h"
#include "scene/segment_reverb.h"
#include "sound/sound_system.h"

#include <algorithm>

namespace qelt
{
namespace
{
// Calls staticType while the program's statics are made, so the type object exists before main
// rather than on first use.
[[maybe_unused]] const cComponentType& registered = cIndexAudioDummy::staticType();

bool holds(const cBox3f& box, const cVector3f& p)
{
    // An empty box holds nothing; the bounds are inclusive, so a point on a face counts as inside.
    return !isEmpty(box) && p.x >= box.minimum.x && p.y >= box.minimum.y && p.z >= box.minimum.z &&
           p.x <= box.maximum.x && p.y <= box.maximum.y && p.z <= box.maximum.z;
}

// Inside the zone's world bounds, and inside its own box in its own coordinates (a turned zone
// has world bounds larger than itself).
bool inZone(cSegmentReverb& reverb, const cVector3f& p)
{
    // The world-bounds test turns most points away before any matrix is inverted.
    if (!holds(reverb.worldBounds(), p))
        return false;
    cMatrix4f toLocal;
    // A transform that cannot be inverted counts as outside. For example, a zone turned 45 degrees
    // about z has world bounds wider than itself, so a point near a corner of those bounds passes
    // the first test but fails here.
    return inverse(reverb.worldTransform(), toLocal) && holds(reverb.localBounds(), transformPoint(p, toLocal));
}

} // namespace

cIndexEntryAudioDummy::~cIndexEntryAudioDummy()
{
    // A detached entry (index_ null) has outlived its index and must not call back into it.
    if (index_ != nullptr)
        index_->unlink(this);
}

cIndexAudioDummy::~cIndexAudioDummy()
{
    // The segments own the entries and may outlive the index; detaching keeps their destructors
    // from unlinking from a destroyed index.
    for (cIndexEntryAudioDummy* entry : emitters_)
        entry->detach();
    for (cIndexEntryAudioDummy* entry : reverbs_)
        entry->detach();
}

cComponentType& cIndexAudioDummy::staticType()
{
    static cComponentType type("Dummy", &cIndexAudio::staticType(),
                               &createComponentOf<cIndexAudioDummy>);
    return type;
}

const cComponentType& cIndexAudioDummy::getType() const
{
    return staticType();
}

cIndexEntry* cIndexAudioDummy::createEntry(cSegment& segment)
{
    const uint32_t roles = segment.roles();
    // A segment that is both a reverb zone and an emitter is filed only in the reverb list.
    const bool reverb = (roles & eSegmentRoleReverbZone) != 0;
    if (!reverb && (roles & eSegmentRoleEmitsSound) == 0)
        return nullptr;
    auto* entry = new cIndexEntryAudioDummy(segment, this, reverb);
    (reverb ? reverbs_ : emitters_).push_back(entry);
    return entry;
}

void cIndexAudioDummy::unlink(cIndexEntryAudioDummy* entry)
{
    // current_ must never point at a destroyed entry, and the environment it set must not keep
    // playing.
    if (entry == current_)
    {
        // The zone the listener was in is gone: so is its sound.
        current_ = nullptr;
        if (cSoundSystem* system = soundSystem())
            system->setEnvironmentOff();
    }
    // The list is picked by the flag the entry was made with, matching the list createEntry put it
    // in.
    std::vector<cIndexEntryAudioDummy*>& list = entry->isReverb() ? reverbs_ : emitters_;
    const auto found = std::find(list.begin(), list.end(), entry);
    if (found != list.end())
        list.erase(found);
}

void cIndexAudioDummy::updateListener(cSegmentCamera& camera)
{
    cSoundSystem* system = soundSystem();
    if (system == nullptr)
        return;
    const cMatrix4f& w = camera.worldTransform();
    // With row vectors the translation is row 3 of the world transform.
    const cVector3f position{w(3, 0), w(3, 1), w(3, 2)};
    cIndexEntryAudioDummy* found = nullptr;
    for (cIndexEntryAudioDummy* entry : reverbs_)
        if (inZone(static_cast<cSegmentReverb&>(entry->segment()), position))
        {
            found = entry;
            break;
        }
    // The environment is switched off once, on the frame the listener leaves; while inside a zone
    // it is set again every frame.
    if (found == nullptr && current_ != nullptr)
    {
        debugf("REVERB Leaving %s\n", current_->segment().name().c_str());
        system->setEnvironmentOff();
        current_ = nullptr;
    }
    else if (found != nullptr)
    {
        const auto& reverb = static_cast<const cSegmentReverb&>(found->segment());
        if (found != current_)
            debugf("REVERB Entering %s\n", reverb.name().c_str());
        // The zone's six values fill the fields in order, and the fifth and seventh fields are
        // fixed at 0.5 and 1.
        system->setEnvironment({reverb.value(0), reverb.value(1), reverb.value(2), reverb.value(3), 0.5f,
                                reverb.value(4), 1.0f, reverb.value(5)});
        current_ = found;
    }
    system->setListenerPosition(w(3, 0), w(3, 1), -w(3, 2));
    const float front[3] = {w(1, 0), w(1, 1), -w(1, 2)};
    const float up[3] = {w(2, 0), w(2, 1), -w(2, 2)};
    system->setListenerOrientation(front, up);
}

cSegmentReverb* cIndexAudioDummy::currentReverb() const
{
    // Entries in reverbs_ come only from reverb-zone segments, and these are always
    // cSegmentReverb, so the cast holds.
    return current_ ? static_cast<cSegmentReverb*>(&current_->segment()) : nullptr;
}

} // namespace qelt
