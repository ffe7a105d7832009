// The 2D sprite pictures a sprite segment draws: only what the segment reads of them; the pictures,
// their stored form and their drawing belong to the sprite work.
#pragma once

#include "core/component.h"

namespace qelt
{

class cComponentType;

// Abstract here: no factory is registered, so a stream naming "Component.2Dsprite" is refused
// until the sprite pictures are read for real.
class c2Dsprite : public cComponent
{
  public:
    using cComponent::cComponent;

    // "Component.2Dsprite" (no factory yet).
    static cComponentType& staticType();
    const cComponentType& getType() const override;

    // Width of one picture over its height.
    virtual float width() const { return 1.0f; }
    // Phase advance per unit of distance moved; 0 animates by time.
    virtual float stride() const { return 0.0f; }
    // Phase advance per millisecond of timeline.
    virtual float rate() const { return 0.0f; }
};

} // namespace qelt
