// The renderer's effects, free of any device type: per effect id the techniques and passes read
// from the assembled effect files (the state records both renderers read), the technique chosen
// for this device and whether the effect is valid.
#pragma once

#include "plugins/dx8/vertex_program_glsl.h"
#include "plugins/gl/effect/effect_data.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qelt::dx8
{

// The validity states of an effect record.
enum eEffectValidity : int
{
    kEffectValid = 0,
    kEffectInvalid = 1,
    kEffectNotValidated = 2,
};

struct cPassDX8
{
    std::vector<cStateRecord> records; // in file order, fixed values and named parameters
    bool vertexProgram = false;        // a shader block holds a program (drawn by the fixed
                                       // transform when the effect is invalid)
    cVertexProgramGLSL program;        // the program drawn, when the effect is valid
    int module = -1;                   // its compiled module (vertex_program_modules.h), or -1
};

struct cTechniqueDX8
{
    std::string name; // "T0", "T1", ... in file order
    std::vector<cPassDX8> passes;
};

struct cEffectDX8
{
    int id = -1;
    std::vector<cTechniqueDX8> techniques; // the one drawn, or none
    int chosen = -1; // index of the technique drawn in techniques; -1 when it draws nothing
    int validity = kEffectNotValidated;
    bool usesIdentity = false; // a pass names "mID", which holds the identity matrix

    const cTechniqueDX8* technique() const
    {
        return chosen >= 0 ? &techniques[std::size_t(chosen)] : nullptr;
    }
};

// Why the pass must never be drawn (a texture stage, light or constant register out of range, an
// unreadable vertex-shader block), or an empty text when it may.
std::string passRefusal(const cPassData& pass);
// True when a shader block of the pass holds a program.
bool needsVertexProgram(const cPassData& pass);
// The program of the pass translated, with its compiled module; an empty text when it has one,
// else why it cannot be drawn.
std::string passProgram(const cPassData& pass, cVertexProgramGLSL& program, int& module);

// Where the store's lines go: the renderer's log and the debug log.
struct cEffectLogLines
{
    std::function<void(const std::string&)> log;
    std::function<void(const std::string&)> debug;
};

class cEffectStoreDX8
{
  public:
    // Builds every effect id from the plug-in's built-in effect files.
    void buildAll(const cEffectLogLines& lines);
    // Builds effect id from the bytes of its file: read with every bounds check, then the first
    // technique whose passes all build is chosen. An id outside the table, an unreadable file or
    // an effect without a technique that builds leaves the effect invalid (it draws nothing).
    void build(int id, const uint8_t* data, std::size_t size, const cEffectLogLines& lines);
    // The same from an effect already read.
    void build(int id, const cEffectData& data, const cEffectLogLines& lines);

    // The effect of id, or null for an id outside the table.
    const cEffectDX8* effect(int id) const;
    // True once id is built with a technique this device draws.
    bool isValid(int id) const;

  private:
    std::vector<cEffectDX8> effects_; // by id once built
};

} // namespace qelt::dx8
