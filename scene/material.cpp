// The material: effect lookup by name, the stored form of render materials, lazy texture loading
// and the renderer events.
#include "scene/material.h"

#include "core/component_type.h"
#include "core/field.h"
#include "core/log_manager.h"
#include "core/stream.h"
#include "platform/text_compare.h"
#include "render/effect_table.h"
#include "render/renderer.h"
#include "render/renderer_loader.h"
#include "scene/scene_events.h"
#include "scene/segment_io.h"


namespace qelt
{
namespace
{

// Binds the "colour" field to the setter and getter. It is handed to the type record in
// cMaterial::staticType.
const cFieldDescriptionMethod<cMaterial, cColouri> colourField("colour", &cMaterial::setColour,
                                                               &cMaterial::colour);

// Builds the material's type record during static initialisation rather than at its first use.
[[maybe_unused]] const cComponentType& registered = cMaterial::staticType();

// A parameter table: a count, then {name, value} pairs, read into a new map that replaces the old
// one when the whole table was read.
template <typename Map, typename Io> void ioTable(cStream& stream, Map& map, Io ioValue)
{
    // When writing: the count, then each name with its value, then the list end.
    if (!stream.isLoading())
    {
        stream.writeCount(static_cast<uint32_t>(map.size()));
        for (auto& [key, value] : map)
        {
            // The key is copied because stream.io takes a string it can also read into.
            std::string name = key;
            stream.io(name);
            ioValue(value);
        }
        stream.endList();
        return;
    }
    // Reading fills a fresh map, so if the stream fails partway the material keeps its old table.
    Map read;
    // The failed() test ends the loop early. For example, with a stored count of 1000 where the
    // stream breaks after 3 pairs, it stops there instead of reading 997 empty pairs.
    for (uint32_t n = stream.readCount(); n > 0 && !stream.failed(); --n)
    {
        std::string name;
        stream.io(name);
        typename Map::mapped_type value{};
        ioValue(value);
        read.emplace(std::move(name), std::move(value));
    }
    stream.endList();
    if (!stream.failed())
        map.swap(read);
}

} // namespace

// A linear search over the table. A match at id 0 and no match both give 0.
int effectByName(const char* name)
{
    for (int id = 0; id < kEffectCount; ++id)
        if (platform::equalIgnoringCase(kEffectTable[id].name, name))
            return id;
    return 0;
}

void ioRenderMaterial(cStream& stream, cRenderMaterial& material)
{
    stream.io(material.name);
    // The id goes through a local, so a stored id can be checked before it reaches the material.
    // When writing, the current id is written as it is.
    uint32_t effect = material.effect;
    stream.io(effect);
    if (stream.isLoading() && !stream.failed())
    {
        // For example, a stored 40 against a table of 30 effects is logged and becomes 0.
        if (effect >= static_cast<uint32_t>(kEffectCount))
        {
            debugf("Render material %s: effect %u is not one of the %d; effect 0 used\n",
                   material.name.c_str(), effect, kEffectCount);
            effect = 0;
        }
        material.effect = effect;
    }
    ioTable(stream, material.dwords, [&](uint32_t& value) { stream.io(value); });
    ioTable(stream, material.matrices,
            [&](std::array<float, 16>& value)
            {
                // The table holds plain float arrays, so each matrix goes through cMatrix4f for
                // the stream and back. The same lambda serves both reading and writing.
                cMatrix4f m;
                std::copy(value.begin(), value.end(), m.m);
                stream.io(m);
                std::copy(m.m, m.m + 16, value.begin());
            });
    ioTable(stream, material.vectors,
            [&](std::array<float, 4>& value)
            {
                cVector4f v{value[0], value[1], value[2], value[3]};
                stream.io(v);
                value = {v.x, v.y, v.z, v.w};
            });
    ioTable(stream, material.textures,
            [&](cRenderMaterialTexture& value) { stream.io(value.textureName); });
    stream.io(material.alphaFromSource);
    stream.io(material.paletteName);
}

cMaterial::cMaterial(std::string name) : cComponent(std::move(name))
{
    // Sets the effect first, so the effect class matches effect 0 from the start.
    setEffect(0);
    // Invalidate runs unload and Restore runs ensureLoaded, through the sink members. The
    // destructor detaches both.
    attachSink("Renderer.Invalidate", invalidateSink_);
    attachSink("Renderer.Restore", restoreSink_);
}

cMaterial::~cMaterial()
{
    detachSink("Renderer.Invalidate", invalidateSink_);
    detachSink("Renderer.Restore", restoreSink_);
}

cComponentType& cMaterial::staticType()
{
    static cComponentType type("Material", &cComponent::staticType(), &createComponentOf<cMaterial>,
                               {&colourField});
    return type;
}

const cComponentType& cMaterial::getType() const
{
    return staticType();
}

void cMaterial::setEffect(uint32_t effect)
{
    // Ids outside the table become 0. The class comes from the renderer when one exists, otherwise
    // from the static table.
    renderMaterial_.effect = effect < static_cast<uint32_t>(kEffectCount) ? effect : 0;
    if (cRenderer* renderer = currentRenderer())
        effectClass_ = renderer->effectClass(static_cast<int>(renderMaterial_.effect));
    else
        effectClass_ = kEffectTable[renderMaterial_.effect].effectClass;
}

// No effect component type exists, so a stored effect reference is always of a wrong class.
void cMaterial::serialise(cStream& stream)
{
    // Writing stores a null reference. Reading reads any stored one and drops it.
    cRef<cComponent> effect;
    if (stream.isLoading())
    {
        ioComponent(stream, effect);
        if (effect)
            debugf("Material %s: stored effect %s ignored\n", name().c_str(),
                   effect->getType().fullName().c_str());
    }
    else
        stream.writeComponent(nullptr);
    stream.io(colour_);
    ioRenderMaterial(stream, renderMaterial_);
    // effectClass_ is read after the render material and setEffect is not called, so the stored
    // class stays even if it differs from the effect's.
    stream.io(effectClass_);
    // Dropping the old textures here lets the next ensureLoaded resolve the names just read.
    if (stream.isLoading() && loaded_)
        unload();
}

void cMaterial::ensureLoaded()
{
    if (loaded_)
        return;
    cRenderer* renderer = currentRenderer();
    // With no renderer, loaded_ stays false, so a later call, such as from the Restore event,
    // tries again.
    if (renderer == nullptr)
        return;
    renderMaterial_.resolveTextures(*renderer);
    loaded_ = true;
}

void cMaterial::unload()
{
    // Calling this twice, or before anything was loaded, does nothing.
    if (!loaded_)
        return;
    renderMaterial_.releaseTextures();
    loaded_ = false;
}

} // namespace qelt
