// Feeds arbitrary bytes to the vertex-shader token reader and both translations; the program
// text may only hold what an instruction may hold.
#include "plugins/gl/effect/effect_log.h"
#include "plugins/gl/effect/vertex_shader_arb.h"
#include "plugins/gl/effect/vertex_shader_nv.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{

// Program text is letters, digits, blanks, newlines and ".,;=!-+[]{}" only: a token cannot
// smuggle a statement of its own into the program.
void checkText(const std::string& text)
{
    for (char c : text)
    {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == ' ' || c == '\n' || c == '_';
        const bool punctuation = c == '.' || c == ',' || c == ';' || c == '=' || c == '!' ||
                                 c == '-' || c == '+' || c == '[' || c == ']' || c == '{' ||
                                 c == '}';
        if (!plain && !punctuation)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = []
    {
        qelt::setEffectLogHooks({[](const char*) {}, [](const char*, const char*) {}});
        return true;
    }();
    (void)quiet;
    qelt::cVertexShaderARB arb{qelt::cVertexProgramCaps{}};
    arb.parse(data, size);
    if (arb.valid())
        checkText(arb.programText(96));
    qelt::cVertexShaderNV nv{qelt::cVertexProgramCaps{}};
    nv.parse(data, size);
    if (nv.valid())
        checkText(nv.programText(0));
    // Every line ends its statement: exactly one ";" per instruction line.
    for (std::size_t i = 1; i + 1 < arb.lines().size(); ++i)
        if (arb.lines()[i].find(';') != arb.lines()[i].size() - 1)
            std::abort();
    return 0;
}
