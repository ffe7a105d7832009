// The 2D sprite pictures' type record.
#include "scene/sprite_2d.h"

#include "core/component_type.h"

namespace qelt
{

cComponentType& c2Dsprite::staticType()
{
    static cComponentType type("2Dsprite", &cComponent::staticType(), nullptr);
    return type;
}

const cComponentType& c2Dsprite::getType() const
{
    return staticType();
}

} // namespace qelt
