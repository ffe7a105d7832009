// The NV flavour of the vertex-shader translation: "!!VP1.0" program text for
// "GL_NV_vertex_program".
#pragma once

#include "plugins/gl/effect/vertex_shader.h"

namespace qelt
{

// Its text is complete without a device; loading needs the NV extension (caps).
class cVertexShaderNV : public cVertexShader
{
  public:
    explicit cVertexShaderNV(const cVertexProgramCaps& caps);
    ~cVertexShaderNV() override;
    bool compile() override;
    void bind() override;
    std::string programText(int localParameterLimit) const override;

  protected:
    const char* translateOpcode(const std::string& lower) const override;
    std::string registerText(const cShaderRegister& reg,
                             const std::string& written) const override;
    bool startSpecialOpcode(const std::string& lower) override;
    bool addSpecialOperand(const std::string& text, const std::string& selection,
                           bool negate) override;

  private:
    cVertexProgramCaps caps_;
    bool subtraction_ = false; // the current instruction is "sub"
    bool fraction_ = false;    // the current instruction is "frc" (four lines from firstLine_)
};

} // namespace qelt
