// The OpenGL effect interpreter: effects, techniques and passes read from the built-in effect
// files, their Direct3D-numbered states executed as OpenGL calls, named parameters set per draw.
#pragma once

#include "plugins/gl/effect/effect_data.h"
#include "plugins/gl/effect/vertex_shader.h"
#include "plugins/gl/state_cache.h"

#include <epoxy/gl.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qelt
{
class cTextureHandle;
}

namespace qelt::gl
{

class cGlDevice;

// A named parameter's value as the draw hands it over.
struct cParameterValue
{
    uint32_t dword = 0;
    float floats[16] = {};
    const cTextureHandle* texture = nullptr; // not owned: the material's, for this draw
    GLuint rawTexture = 0; // a texture of the renderer's own (the normalisation cube map)
    bool hasValue = false;
};

// One parameter record of a pass: where the value goes, and the value.
struct cParameterRecord
{
    int32_t kind = 0;
    int32_t state = 0;
    int32_t index = 0;
    std::string name;
    cParameterValue value;
};

// What a pass asks of the draw beyond its states.
struct cPassDraw
{
    int texCoordSet[8] = {-1, -1, -1, -1, -1, -1, -1, -1}; // -1: none or generated
    const cVertexShader* program = nullptr; // the bound program, null for the fixed pipeline
};

class cEffectGL;

// One pass. Owned by its technique; used only on the thread that holds the context.
class cPassGL
{
  public:
    cPassGL(cEffectGL& effect, std::string name);
    ~cPassGL();
    // Takes the records and shader blocks of the pass.
    void parse(const cPassData& data);
    // Binds the pass's program (if any), then sets every state of the pass.
    void apply(cPassDraw& draw);

    bool valid() const { return valid_; }
    const std::string& name() const { return name_; }
    std::vector<cParameterRecord>& parameters() { return parameters_; }
    const std::vector<std::unique_ptr<cVertexShader>>& shaders() const { return shaders_; }

  private:
    // ---- the states, in Direct3D numbering -----------------------------------------------
    void setRenderState(int32_t state, uint32_t value);
    void setTextureState(int32_t state, int32_t stage, uint32_t value);
    void setTextureTransform(int stage, const float* matrix);
    void bindTexture(int stage, const cParameterValue& value);
    void applyRecord(int32_t kind, int32_t state, int32_t index, const cParameterValue& value,
                     const std::string& name);
    void error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Per execution: the halves of split states and the stage table, then into GL.
    void resetExecution();
    void flushPending();
    void flushStages();
    bool setCombiner(int stage, bool alpha, uint32_t op);

    cEffectGL& effect_;
    std::string name_;
    std::vector<cStateRecord> fixed_; // in file order
    std::vector<cParameterRecord> parameters_;
    std::vector<std::unique_ptr<cVertexShader>> shaders_;
    GLuint list_ = 0; // the display list of fixed states, made on first use
    bool compiled_ = false;
    bool valid_ = true;
    bool compiling_ = false; // inside the display list: halves are remembered, not set

    // Split states, fixed half and parameter half meeting at execution (-1 unknown).
    int64_t srcBlend_ = -1, destBlend_ = -1;
    int64_t alphaFunc_ = -1, alphaRef_ = -1;
    int64_t stencilFunc_ = -1, stencilRef_ = -1, stencilMask_ = -1;
    int64_t stencilOps_[3] = {-1, -1, -1};
    int64_t textureFactor_ = -1;
    // The stage table of this execution.
    struct cStage
    {
        int64_t colourOp = -1, alphaOp = -1;
        int64_t colourArg[3] = {-1, -1, -1}; // arg1, arg2, arg0
        int64_t alphaArg[3] = {-1, -1, -1};
        int64_t coordIndex = -1;
        int64_t address[2] = {-1, -1}; // u, v
        const float* transform = nullptr; // not owned: a record's or a parameter's floats
        GLenum target = 0;                // the texture target bound this execution
    };
    cStage stages_[kMaxEffectStages];
    int disableFrom_ = -1; // "dBLN": the stage switched off after the parameter's stage
    int cleanupStage_ = -1;
    cPassDraw* draw_ = nullptr; // not owned: the draw of this execution
    // The pass state of the fixed records (kept out of the display list), and the one of this
    // execution: the fixed one with the parameters' states over it.
    cPassState fixedState_;
    cPassState state_;
};

class cTechniqueGL
{
  public:
    cTechniqueGL(cEffectGL& effect, std::string name);
    void parse(const cTechniqueData& data);
    int passCount() const { return int(passes_.size()); }
    // Runs pass index (debug "Technique %s").
    void beginPass(int index, cPassDraw& draw);
    // Restores the default state after the last pass.
    void end();
    bool valid() const { return valid_; }
    void setValid(bool valid) { valid_ = valid; }
    const std::string& name() const { return name_; }
    cPassGL& pass(int index) { return *passes_[index]; }

  private:
    cEffectGL& effect_;
    std::string name_;
    bool valid_ = true;
    std::vector<std::unique_ptr<cPassGL>> passes_;
};

// One effect of the table, with its chosen technique and its parameters by name.
class cEffectGL
{
  public:
    cEffectGL(cGlDevice& device, int id);
    ~cEffectGL();
    // Reads the file, chooses the technique and collects the chosen technique's parameters.
    bool build(const uint8_t* data, std::size_t size, const char* fileName);
    void addParameter(const std::string& name);

    // Stores a value in every parameter record of that name; false for a name not used.
    bool setDword(const std::string& name, uint32_t value);
    bool setFloats(const std::string& name, const float* values, int count);
    bool setTexture(const std::string& name, const cTextureHandle* texture);
    // A cube texture of the renderer's own, by its GL name.
    bool setCubeTexture(const std::string& name, GLuint texture);
    bool uses(const std::string& name) const { return parameters_.count(name) != 0; }

    int id() const { return id_; }
    bool valid() const { return valid_; }
    bool used() const { return used_; }
    void markUsed() { used_ = true; }
    // The time of the draw's context: video textures show their frame of that time.
    void setTime(int64_t timeMs) { timeMs_ = timeMs; }
    int64_t time() const { return timeMs_; }
    cTechniqueGL* technique() { return chosen_; }
    cGlDevice& device() { return device_; }
    const cVertexProgramCaps& programCaps() const { return programCaps_; }

  private:
    void chooseTechnique();

    cGlDevice& device_;
    int id_;
    cVertexProgramCaps programCaps_;
    std::vector<std::unique_ptr<cTechniqueGL>> techniques_;
    std::vector<std::string> names_; // every parameter name of the file
    cTechniqueGL* chosen_ = nullptr; // one of techniques_
    bool valid_ = false;
    bool used_ = false;
    int64_t timeMs_ = 0;
    std::map<std::string, std::vector<cParameterRecord*>> parameters_; // of the chosen technique
};

// Restores what every effect may have changed; shared by all techniques.
void endEffectState(cGlDevice& device);

} // namespace qelt::gl
