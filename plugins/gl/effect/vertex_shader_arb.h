// The ARB flavour of the vertex-shader translation: "!!ARBvp1.0" program text for
// "GL_ARB_vertex_program", loaded and bound through the device.
#pragma once

#include "plugins/gl/effect/vertex_shader.h"

namespace qelt
{

class cVertexShaderARB : public cVertexShader
{
  public:
    explicit cVertexShaderARB(const cVertexProgramCaps& caps);
    ~cVertexShaderARB() override;
    bool compile() override;
    void bind() override;
    // The header, the declarations (inputs, outputs, temporaries, constants; with the address
    // register the constants as one array), then the instructions. Constants are declared up to
    // the smaller of the limit and 96.
    std::string programText(int localParameterLimit) const override;

  protected:
    const char* translateOpcode(const std::string& lower) const override;
    std::string registerText(const cShaderRegister& reg,
                             const std::string& written) const override;

  private:
    cVertexProgramCaps caps_;
};

} // namespace qelt
