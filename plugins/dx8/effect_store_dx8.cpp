// The effect store: the built-in effect files read with the GL plug-in's distrustful reader, each
// pass checked against what this device builds, the first technique that builds chosen.
#include "plugins/dx8/effect_store_dx8.h"

#include "plugins/dx8/vertex_program_modules.h"
#include "plugins/gl/effect/effect_files.h"
#include "plugins/gl/effect/shader_tokens.h"
#include "render/effect_table.h"

namespace qelt::dx8
{

namespace
{
std::string effectName(int id)
{
    const cEffectInfo* info = effectInfo(id);
    return info ? info->name : "effect " + std::to_string(id);
}

bool namesTextureStage(int32_t kind)
{
    const int32_t value = isParameterKind(kind) ? valueKindOf(kind) : kind;
    return value == kTextureStateNumber || value == kTextureStateReal ||
           value == kTextureTransform || kind == kTextureParameter;
}

bool namesLight(int32_t kind)
{
    const int32_t value = isParameterKind(kind) ? valueKindOf(kind) : kind;
    return value == kLightingStateNumber || value == kLightingStateReal ||
           value == kLightingStateVector;
}

// True when the pass works on a texture stage after the first (binds a texture there or gives it
// a colour operation other than disable): the shader pair draws one stage, so a technique that
// spreads the same work over passes is drawn instead when the effect has one.
bool usesLaterStages(const cPassData& pass)
{
    constexpr int32_t kColourOp = 1;
    constexpr uint32_t kDisable = 1;
    for (const cStateRecord& record : pass.records)
    {
        if (record.index < 1)
            continue;
        if (record.kind == kTextureParameter)
            return true;
        const bool named = isParameterKind(record.kind);
        const int32_t kind = named ? valueKindOf(record.kind) : record.kind;
        if (kind == kTextureStateNumber && record.state == kColourOp &&
            (named || record.number() != kDisable))
            return true;
    }
    return false;
}

bool namesConstantRegister(int32_t kind)
{
    const int32_t value = isParameterKind(kind) ? valueKindOf(kind) : kind;
    return value == kVertexShaderConstant || value == kPixelShaderConstant;
}
} // namespace

std::string passRefusal(const cPassData& pass)
{
    // Every index is checked here again, whoever read the effect: a pass is never drawn with a
    // stage, light or register it would index out of range.
    for (const cStateRecord& record : pass.records)
    {
        if (namesTextureStage(record.kind) && (record.index < 0 || record.index >= kMaxEffectStages))
            return "texture stage " + std::to_string(record.index) + " out of range";
        if (namesLight(record.kind) && (record.index < 0 || record.index >= kMaxEffectLights))
            return "light " + std::to_string(record.index) + " out of range";
        if (namesConstantRegister(record.kind) &&
            (record.index < 0 || record.index >= kMaxConstantRegisters))
            return "constant register " + std::to_string(record.index) + " out of range";
    }
    for (const std::vector<uint8_t>& block : pass.shaderBlocks)
    {
        std::vector<cShaderToken> tokens;
        std::string error;
        if (!readShaderTokens(block.data(), block.size(), tokens, error))
            return "vertex shader: " + error;
    }
    return {};
}

bool needsVertexProgram(const cPassData& pass)
{
    for (const std::vector<uint8_t>& block : pass.shaderBlocks)
    {
        std::vector<cShaderToken> tokens;
        std::string error;
        if (!readShaderTokens(block.data(), block.size(), tokens, error))
            continue;
        // A stream declaration alone is the fixed pipeline; a version starts a program.
        for (const cShaderToken& token : tokens)
            if (token.tag == kTokenVersion || token.tag == kTokenOpcode)
                return true;
    }
    return false;
}

std::string passProgram(const cPassData& pass, cVertexProgramGLSL& program, int& module)
{
    module = -1;
    program = cVertexProgramGLSL();
    for (const std::vector<uint8_t>& block : pass.shaderBlocks)
    {
        cVertexProgramGLSL translated;
        std::string error;
        if (!translateVertexProgram(block.data(), block.size(), translated, error))
            return "vertex program: " + error;
        if (!translated.hasProgram())
            continue;
        // Every register read needs a stream, and each stream a register of its own.
        uint32_t declared = 0;
        for (const cStreamElement& stream : translated.streams)
        {
            const uint32_t bit = 1u << stream.reg;
            if (declared & bit)
                return "vertex program: two streams for v" + std::to_string(stream.reg);
            declared |= bit;
        }
        if ((translated.inputs & ~declared) != 0)
            return "vertex program: reads a register no stream declares";
        // Programs are compiled when the plug-in is built: others have no module to draw with.
        const cVertexProgramModule found = vertexProgramModule(vertexProgramSource(translated));
        if (!found.words)
            return "vertex program \"" + translated.name + "\" has no compiled module";
        program = std::move(translated);
        module = found.index;
        return {};
    }
    return "no vertex program in the pass's shader blocks";
}

void cEffectStoreDX8::buildAll(const cEffectLogLines& lines)
{
    for (int id = 0; id < kEffectFileCount; ++id)
        build(id, kEffectFiles[id].data, kEffectFiles[id].size, lines);
}

void cEffectStoreDX8::build(int id, const uint8_t* data, std::size_t size,
                            const cEffectLogLines& lines)
{
    cEffectData file;
    std::string error;
    if (id >= 0 && id < kEffectCount && !readEffectData(data, size, file, error))
    {
        if (lines.debug)
            lines.debug("Errors compiling effect " + effectName(id) + ":\n\t" + error + "\n");
        file.techniques.clear();
    }
    build(id, file, lines);
}

void cEffectStoreDX8::build(int id, const cEffectData& data, const cEffectLogLines& lines)
{
    if (id < 0 || id >= kEffectCount)
    {
        if (lines.debug)
            lines.debug("Effect " + std::to_string(id) + " is outside the effect table\n");
        return;
    }
    if (effects_.size() < std::size_t(kEffectCount))
        effects_.resize(std::size_t(kEffectCount));
    cEffectDX8 effect;
    effect.id = id;
    // The first technique whose passes all build is drawn. When none does, the effect is invalid
    // and, as on the GL renderer, draws with its last technique whose passes index nothing out
    // of range, their vertex programs replaced by the fixed transform.
    // A technique that needs later texture stages is taken only when no later one that builds
    // keeps to the first stage.
    int fallback = -1, multiStage = -1;
    for (std::size_t t = 0; t < data.techniques.size() && effect.chosen < 0; ++t)
    {
        const std::string name = "T" + std::to_string(t);
        bool safe = !data.techniques[t].passes.empty();
        bool builds = safe;
        bool oneStage = true;
        for (std::size_t p = 0; p < data.techniques[t].passes.size() && safe; ++p)
        {
            const cPassData& pass = data.techniques[t].passes[p];
            std::string refusal = passRefusal(pass);
            safe = refusal.empty();
            if (safe && needsVertexProgram(pass))
            {
                cVertexProgramGLSL program;
                int module = -1;
                refusal = passProgram(pass, program, module);
            }
            oneStage = oneStage && !usesLaterStages(pass);
            if (!refusal.empty())
            {
                builds = false;
                if (lines.debug)
                    lines.debug("Effect " + effectName(id) + " technique " + name + " pass " +
                                std::to_string(p) + ": " + refusal + "\n");
            }
        }
        if (builds && !oneStage && lines.debug)
            lines.debug("Effect " + effectName(id) + " technique " + name +
                        ": texture stages after the first are not drawn by this renderer\n");
        if (safe)
            fallback = int(t);
        if (builds && oneStage)
            effect.chosen = int(t);
        else if (builds && multiStage < 0)
            multiStage = int(t);
    }
    if (effect.chosen < 0)
        effect.chosen = multiStage;
    effect.validity = effect.chosen >= 0 ? kEffectValid : kEffectInvalid;
    if (lines.log)
    {
        if (effect.chosen >= 0)
            lines.log("Effect " + effectName(id) + " uses technique T" +
                      std::to_string(effect.chosen) + "\n");
        else
            lines.log("Effect " + effectName(id) + " has no valid technique\n");
    }
    const int drawn = effect.chosen >= 0 ? effect.chosen : fallback;
    if (drawn >= 0)
    {
        // Only the technique drawn is kept.
        cTechniqueDX8 technique;
        technique.name = "T" + std::to_string(drawn);
        for (const cPassData& source : data.techniques[std::size_t(drawn)].passes)
        {
            cPassDX8 pass;
            pass.records = source.records;
            pass.vertexProgram = needsVertexProgram(source);
            // An invalid effect draws its passes by the fixed transform.
            if (pass.vertexProgram && effect.validity == kEffectValid)
                passProgram(source, pass.program, pass.module);
            for (const cStateRecord& record : pass.records)
                effect.usesIdentity =
                    effect.usesIdentity || (isParameterKind(record.kind) && record.name() == "mID");
            technique.passes.push_back(std::move(pass));
        }
        effect.techniques.push_back(std::move(technique));
        effect.chosen = 0;
    }
    effects_[std::size_t(id)] = std::move(effect);
}

const cEffectDX8* cEffectStoreDX8::effect(int id) const
{
    if (id < 0 || std::size_t(id) >= effects_.size() || effects_[std::size_t(id)].id != id)
        return nullptr;
    return &effects_[std::size_t(id)];
}

bool cEffectStoreDX8::isValid(int id) const
{
    const cEffectDX8* found = effect(id);
    return found && found->validity == kEffectValid;
}

} // namespace qelt::dx8
