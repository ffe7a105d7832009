// Helpers of the vertex-shader tests: token blocks from assembly text, and a debug-line capture.
#pragma once

#include "plugins/gl/effect/effect_data.h"
#include "plugins/gl/effect/effect_log.h"
#include "tools/effect_asm/effect_assembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qelt::testing
{

// The token block of a vertex shader written as assembly lines.
inline std::vector<uint8_t> shaderBlock(const std::string& lines)
{
    std::vector<uint8_t> effect;
    std::string error;
    const std::string source = "technique\npass\nvertexshader\n" + lines + "\nend\n";
    EXPECT_TRUE(effect_asm::assembleEffect(source, "test", effect, error)) << error;
    cEffectData data;
    if (!readEffectData(effect.data(), effect.size(), data, error))
        return {};
    return data.techniques[0].passes[0].shaderBlocks[0];
}

// Keeps the effect debug lines and boxes while it lives; one at a time.
class cEffectLogCapture
{
  public:
    cEffectLogCapture()
    {
        lines().clear();
        boxes().clear();
        setEffectLogHooks({[](const char* text) { lines().push_back(text); },
                           [](const char* caption, const char* text)
                           { boxes().push_back(std::string(caption) + ": " + text); }});
    }
    ~cEffectLogCapture() { setEffectLogHooks({}); }
    cEffectLogCapture(const cEffectLogCapture&) = delete;
    cEffectLogCapture& operator=(const cEffectLogCapture&) = delete;

    static std::vector<std::string>& lines()
    {
        static std::vector<std::string> kept;
        return kept;
    }
    static std::vector<std::string>& boxes()
    {
        static std::vector<std::string> kept;
        return kept;
    }
    bool saw(const std::string& part) const
    {
        for (const std::string& line : lines())
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }
};

} // namespace qelt::testing
