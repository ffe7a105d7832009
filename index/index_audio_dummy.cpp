// The list audio index.
#include "index/index_audio_dummy.h"

#include "core/component_type.h"
#include "scene/segment_camera.h"
#include "scene/segment_emitter.h"
#include "scene/segment_reverb.h"
#include "sound/sound_system.h"

#include <algorithm>

namespace qelt
{
namespace
{
[[maybe_unused]] const cComponentType& registered = cIndexAudioDummy::staticType();
} // namespace

cIndexEntryAudioDummy::~cIndexEntryAudioDummy()
{
    if (index_ != nullptr)
        index_->unlink(this);
}

cIndexAudioDummy::~cIndexAudioDummy()
{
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
    const bool reverb = dynamic_cast<cSegmentReverb*>(&segment) != nullptr;
    if (!reverb && dynamic_cast<cSegmentEmitter*>(&segment) == nullptr)
        return nullptr;
    auto* entry = new cIndexEntryAudioDummy(segment, this, reverb);
    (reverb ? reverbs_ : emitters_).push_back(entry);
    return entry;
}

void cIndexAudioDummy::unlink(cIndexEntryAudioDummy* entry)
{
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
    system->setListenerPosition(w(3, 0), w(3, 1), -w(3, 2));
    const float front[3] = {w(1, 0), w(1, 1), -w(1, 2)};
    const float up[3] = {w(2, 0), w(2, 1), -w(2, 2)};
    system->setListenerOrientation(front, up);
}

} // namespace qelt
