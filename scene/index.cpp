// The type records of the index bases.
#include "scene/index.h"

#include "core/component_type.h"

namespace qelt
{
namespace
{
// Calling each subclass's staticType during static initialisation builds its record, and through
// the parent pointer cIndex's record too, when the program starts rather than at first use.
[[maybe_unused]] const cComponentType& registeredVisibility = cIndexVisibility::staticType();
[[maybe_unused]] const cComponentType& registeredAudio = cIndexAudio::staticType();
[[maybe_unused]] const cComponentType& registeredCollision = cIndexCollision::staticType();
} // namespace

cComponentType& cIndex::staticType()
{
    // The function-local static is built once, on the first call. Its parent is cComponent's
    // record. The creator slot is null here, where cMaterial passes createComponentOf.
    static cComponentType type("Index", &cComponent::staticType(), nullptr);
    return type;
}

const cComponentType& cIndex::getType() const
{
    return staticType();
}

cComponentType& cIndexVisibility::staticType()
{
    // The parent is cIndex's record, so this type's name sits under "Index". The Audio and
    // Collision records below follow the same pattern.
    static cComponentType type("Visibility", &cIndex::staticType(), nullptr);
    return type;
}

const cComponentType& cIndexVisibility::getType() const
{
    return staticType();
}

cComponentType& cIndexAudio::staticType()
{
    static cComponentType type("Audio", &cIndex::staticType(), nullptr);
    return type;
}

const cComponentType& cIndexAudio::getType() const
{
    return staticType();
}

cComponentType& cIndexCollision::staticType()
{
    static cComponentType type("Collision", &cIndex::staticType(), nullptr);
    return type;
}

const cComponentType& cIndexCollision::getType() const
{
    return staticType();
}

} // namespace qelt
