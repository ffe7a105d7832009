// The reverb zone segment.
#include "scene/segment_reverb.h"

#include "core/component_type.h"
#include "scene/index.h"
#include "scene/scene.h"

#include <bit>

namespace qelt
{
namespace
{
[[maybe_unused]] const cComponentType& registered = cSegmentReverb::staticType();
} // namespace

cSegmentReverb::cSegmentReverb(std::string name) : cSegment(std::move(name))
{
    // Zero-size bounds sit at the origin until they are set, and are marked as changed.
    localBounds_ = {{0, 0, 0}, {0, 0, 0}};
    flags_ |= eSegmentBoundsChanged;
}

cComponentType& cSegmentReverb::staticType()
{
    static cComponentType type("Reverb", &cSegment::staticType(),
                               &createComponentOf<cSegmentReverb>);
    return type;
}

const cComponentType& cSegmentReverb::getType() const
{
    return staticType();
}

void cSegmentReverb::serialise(cStream& stream)
{
    cSegment::serialise(stream);
    // Each of the six values is stored as its raw 32 bits, in index order.
    for (uint32_t& value : parameters)
        stream.io(value);
}

cIndex* cSegmentReverb::getIndex()
{
    return scene() ? scene()->audioIndex() : nullptr;
}

float cSegmentReverb::value(int i) const
{
    // An index outside 0..5 gives 0. Otherwise the bits are read as a float, so 0x3F800000 gives
    // 1.0.
    return i >= 0 && i < 6 ? std::bit_cast<float>(parameters[i]) : 0.0f;
}

} // namespace qelt
