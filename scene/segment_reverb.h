// The reverb zone segment: six reverb values for the audio index, active inside its local bounds.
#pragma once

#include "scene/segment.h"

#include <array>

namespace qelt
{

class cSegmentReverb : public cSegment
{
  public:
    explicit cSegmentReverb(std::string name = {});

    // "Component.Segment.Reverb".
    static cComponentType& staticType();
    const cComponentType& getType() const override;
    void serialise(cStream& stream) override;
    cIndex* getIndex() override;
    int renderClasses() override { return 0; }
    uint32_t roles() override { return eSegmentRoleReverbZone; }
    // The value as a float; the raw 32 bits are what is stored.
    float value(int i) const;

    std::array<uint32_t, 6> parameters{};
};

} // namespace qelt
