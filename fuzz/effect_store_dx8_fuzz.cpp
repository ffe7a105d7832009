// Feeds arbitrary bytes to the Vulkan renderer's effect store as one effect's file (the first byte
// picks the id, inside the table or just outside it), then lays every pass it keeps over a draw
// state with parameter values taken from the same bytes. A kept pass must index nothing out of
// range, and an effect called valid must have a technique.
#include "plugins/dx8/effect_store_dx8.h"
#include "plugins/dx8/pass_state.h"
#include "render/effect_table.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int id = int(data[0]) % (qelt::kEffectCount + 2) - 1; // -1 .. 40
    qelt::dx8::cEffectStoreDX8 store;
    store.build(id, data + 1, size - 1, {});
    const qelt::dx8::cEffectDX8* effect = store.effect(id);
    if (id < 0 || id >= qelt::kEffectCount)
    {
        if (effect || store.isValid(id))
            std::abort();
        return 0;
    }
    if (!effect || (store.isValid(id) && !effect->technique()))
        std::abort();
    const qelt::dx8::cTechniqueDX8* technique = effect->technique();
    if (!technique)
        return 0;
    std::size_t at = 0;
    const qelt::dx8::cDwordLookup dwords = [&](const std::string&, uint32_t& value)
    {
        value = uint32_t(data[at++ % size]) * 0x01010101u;
        return true;
    };
    for (const qelt::dx8::cPassDX8& pass : technique->passes)
    {
        qelt::cPassData checked;
        checked.records = pass.records;
        if (!qelt::dx8::passRefusal(checked).empty())
            std::abort();
        qelt::dx8::cDrawState state;
        std::string texture;
        qelt::dx8::applyPass(pass, dwords, state, texture);
        if (state.depthCompare < 1 || state.depthCompare > 8 || state.key.alphaTest > 8 ||
            state.stencilPass < 1 || state.stencilPass > 8 || state.key.colourWrite > 15)
            std::abort();
    }
    return 0;
}
