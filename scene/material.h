// The material: a named effect with its parameters, the textures it loads lazily into the
// renderer, and its effect class.
#pragma once

#include "core/colour.h"
#include "core/component.h"
#include "core/event_sink.h"
#include "render/render_material.h"
#include "scene/scene_link.h"

namespace qelt
{

class cStream;

// The effect id of a name ignoring case; 0 ("SolidColor") when none matches.
int effectByName(const char* name);

// Reads or writes a render material: name, effect id (an id outside the table reads as 0), the
// four parameter tables, alphaFromSource, the palette name.
void ioRenderMaterial(cStream& stream, cRenderMaterial& material);

// Materials are drawn on the view thread; the loader realises them under the viewer lock.
class cMaterial : public cComponent
{
  public:
    explicit cMaterial(std::string name = {});
    ~cMaterial() override;

    // "Component.Material": field "colour".
    static cComponentType& staticType();
    const cComponentType& getType() const override;
    // No component base: effect reference, colour, render material, effect class. A loaded
    // material lets go of its textures so the new ones load at the next draw.
    void serialise(cStream& stream) override;

    // Loads the textures into the current renderer unless they are loaded.
    void ensureLoaded();
    // Drops the textures.
    void unload();
    bool loaded() const { return loaded_; }

    cColouri colour() const { return colour_; }
    void setColour(cColouri colour) { colour_ = colour; }
    int effectClass() const { return effectClass_; }
    void setEffectClass(int effectClass) { effectClass_ = effectClass; }
    cRenderMaterial& renderMaterial() { return renderMaterial_; }
    const cRenderMaterial& renderMaterial() const { return renderMaterial_; }
    // Sets the effect id (0 outside the table) and takes its class from the renderer.
    void setEffect(uint32_t effect);

  private:
    cColouri colour_{0};
    cRenderMaterial renderMaterial_;
    int effectClass_ = 2;
    bool loaded_ = false;
    cEventSinkMember<cMaterial> invalidateSink_{*this, &cMaterial::unload};
    cEventSinkMember<cMaterial> restoreSink_{*this, &cMaterial::ensureLoaded};
    cSceneLink link_{*this, eRegistryMaterials};
};

} // namespace qelt
