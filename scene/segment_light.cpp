// The light segment.
#include "scene/segment_light.h"

#include "core/component_type.h"
#include "core/field.h"
#include "scene/index.h"
#include "scene/scene.h"

namespace qelt
{
namespace
{
// The fields are bound to the members themselves, so writing one by name stores the value with no
// check.
const cFieldDescriptionMember<cSegmentLight, bool> pointField("point", &cSegmentLight::point);
const cFieldDescriptionMember<cSegmentLight, float> innerField("innerCone",
                                                               &cSegmentLight::innerCone);
const cFieldDescriptionMember<cSegmentLight, float> outerField("outerCone",
                                                               &cSegmentLight::outerCone);
const cFieldDescriptionMember<cSegmentLight, cColouri> colourField("colour",
                                                                   &cSegmentLight::colour);
// Reading the type at static initialisation registers "Light" with its fields before any scene
// asks for it by name.
[[maybe_unused]] const cComponentType& registered = cSegmentLight::staticType();
} // namespace

// The enabled state is left as the base sets it, unlike the dummy, grid and mesh constructors.
cSegmentLight::cSegmentLight(std::string name) : cSegment(std::move(name)) {}

cComponentType& cSegmentLight::staticType()
{
    static cComponentType type("Light", &cSegment::staticType(), &createComponentOf<cSegmentLight>,
                               {&pointField, &innerField, &outerField, &colourField});
    return type;
}

const cComponentType& cSegmentLight::getType() const
{
    return staticType();
}

void cSegmentLight::serialise(cStream& stream)
{
    cSegment::serialise(stream);
    // The stored order is point, inner cone, outer cone and colour; loading reads them in that
    // order.
    stream.io(point).io(innerCone).io(outerCone).io(colour);
}

cIndex* cSegmentLight::getIndex()
{
    // A light asks the scene for a visibility index entry, or for none outside a scene.
    return scene() ? scene()->visibilityIndex() : nullptr;
}

} // namespace qelt
