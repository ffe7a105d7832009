// Feeds arbitrary bytes to the effect file reader, and whatever it accepts to the disassembler,
// whose text must assemble to the same bytes, and to the translation of every shader block.
#include "plugins/gl/effect/effect_data.h"
#include "plugins/gl/effect/effect_log.h"
#include "plugins/gl/effect/vertex_shader_arb.h"
#include "tools/effect_asm/effect_assembler.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = []
    {
        qelt::setEffectLogHooks({[](const char*) {}, [](const char*, const char*) {}});
        return true;
    }();
    (void)quiet;
    qelt::cEffectData effect;
    std::string error;
    if (!qelt::readEffectData(data, size, effect, error))
        return 0;
    std::string text;
    if (!qelt::effect_asm::disassembleEffect(data, size, text, error))
        std::abort();
    std::vector<uint8_t> again;
    if (!qelt::effect_asm::assembleEffect(text, "fuzz", again, error) ||
        again != std::vector<uint8_t>(data, data + size))
        std::abort();
    for (const qelt::cTechniqueData& technique : effect.techniques)
        for (const qelt::cPassData& pass : technique.passes)
            for (const std::vector<uint8_t>& block : pass.shaderBlocks)
            {
                // No device: the translation runs, nothing is loaded.
                qelt::cVertexShaderARB shader{qelt::cVertexProgramCaps{}};
                shader.parse(block.data(), block.size());
            }
    return 0;
}
