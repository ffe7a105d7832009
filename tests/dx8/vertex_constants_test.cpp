// The constant registers of a pass's vertex program: its definitions beneath the pass's records,
// fixed values and named vectors (the renderer's matrices by rows of their transposes, the fog
// vector, the material's vectors), names nobody sets skipped.
#include "plugins/dx8/vertex_constants.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>

namespace qelt::testing
{
namespace
{

// Builds a record that sets register reg to four fixed values, one setReal call per component in
// x, y, z, w order.
cStateRecord fixedConstant(int reg, float x, float y, float z, float w)
{
    cStateRecord record;
    record.kind = kVertexShaderConstant;
    record.index = reg;
    const float values[4] = {x, y, z, w};
    for (int i = 0; i < 4; ++i)
        record.setReal(values[i], i);
    return record;
}

// Builds a record that names a vector for register reg; its kind is offset by kFirstParameterKind,
// and its value comes through the lookup when the constants are filled.
cStateRecord namedConstant(int reg, const char* name)
{
    cStateRecord record;
    record.kind = kFirstParameterKind + kVertexShaderConstant;
    record.index = reg;
    record.setName(name);
    return record;
}

using cVector = std::array<float, 4>;

// Copies the four floats of register reg into an array, so one EXPECT_EQ compares and prints the
// whole register.
cVector registerOf(const dx8::cVertexConstants& constants, int reg)
{
    return {constants.c[reg][0], constants.c[reg][1], constants.c[reg][2], constants.c[reg][3]};
}

TEST(VertexConstants, DefinitionsThenRecordsInFileOrder)
{
    dx8::cPassDX8 pass;
    pass.program.constants.push_back({10, {0, 0.5f, 1, 0}});
    pass.program.constants.push_back({12, {0.5f, 1, 0, 3}});
    pass.records.push_back(fixedConstant(8, 0.3f, 0.59f, 0.11f, 0));
    pass.records.push_back(fixedConstant(12, 9, 8, 7, 6)); // over the definition
    pass.records.push_back(namedConstant(9, "vFOG"));
    pass.records.push_back(namedConstant(10, "vNone")); // nobody sets it: the definition stays
    pass.records.push_back(namedConstant(3, "vDAT"));
    pass.records.push_back(namedConstant(3, "vDAT2"));     // the later record wins
    pass.records.push_back(fixedConstant(96, 1, 1, 1, 1)); // out of range: never written
    pass.records.push_back(fixedConstant(-1, 1, 1, 1, 1));
    const std::map<std::string, cVector> named = {
        {"vFOG", {1, 0.01f, 0.2f, 0}}, {"vDAT", {1, 2, 3, 4}}, {"vDAT2", {5, 6, 7, 8}}};
    // Stands in for the vector sources: an unknown name returns false without touching value,
    // which is how "vNone" leaves c10 holding its definition.
    const dx8::cVectorLookup lookup = [&named](const std::string& name, float value[4])
    {
        const auto found = named.find(name);
        if (found == named.end())
            return false;
        for (int i = 0; i < 4; ++i)
            value[i] = found->second[std::size_t(i)];
        return true;
    };
    dx8::cVertexConstants constants;
    std::memset(&constants, 0x7F, sizeof constants); // whatever was there before
    // The 0x7F bytes make every float nonzero beforehand, so the zeros expected in c0 and c95 show
    // that filling clears registers that no definition or record sets.
    dx8::fillVertexConstants(pass, lookup, constants);

    // c3 ends with vDAT2's vector because the records apply in order, and c12 takes the record's
    // values over its definition.
    const struct
    {
        int reg;
        cVector value;
    } expected[] = {
        {0, {0, 0, 0, 0}},        {3, {5, 6, 7, 8}},     {8, {0.3f, 0.59f, 0.11f, 0}},
        {9, {1, 0.01f, 0.2f, 0}}, {10, {0, 0.5f, 1, 0}}, {12, {9, 8, 7, 6}},
        {95, {0, 0, 0, 0}},
    };
    for (const auto& item : expected)
        EXPECT_EQ(registerOf(constants, item.reg), item.value) << "c" << item.reg;
}

TEST(VertexConstants, RendererVectorsAreRowsOfTheTransposedMatrices)
{
    // Each matrix is filled in storage order, worldView[i] = i + 1, so row r of its transpose is
    // elements r, r + 4, r + 8, r + 12: "mWV0" gives 1, 5, 9, 13 and "mPR3" gives 103, 107, 111,
    // 115.
    float worldView[16], projection[16], total[16];
    for (int i = 0; i < 16; ++i)
    {
        worldView[i] = float(i + 1);
        projection[i] = float(100 + i);
        total[i] = float(-i);
    }
    const float fog[4] = {1, 0.5f, 0.25f, 0};
    // Names are refused when the row digit is past 3, missing or followed by another digit, when
    // the letters are not WV, PR or TO, and for vectors other than the fog vector.
    const struct
    {
        const char* name;
        bool known;
        cVector value;
    } cases[] = {
        {"mWV0", true, {1, 5, 9, 13}},
        {"mWV2", true, {3, 7, 11, 15}},
        {"mPR3", true, {103, 107, 111, 115}},
        {"mTO1", true, {-1, -5, -9, -13}},
        {"vFOG", true, {1, 0.5f, 0.25f, 0}},
        {"mTO4", false, {}},
        {"mTO", false, {}},
        {"mXY0", false, {}},
        {"vDAT", false, {}},
        {"mWV01", false, {}},
    };
    for (const auto& c : cases)
    {
        // Zeroed so a known name's comparison sees only what rendererVector wrote.
        float value[4] = {};
        EXPECT_EQ(dx8::rendererVector(c.name, worldView, projection, total, fog, value), c.known)
            << c.name;
        if (c.known)
            EXPECT_EQ((cVector{value[0], value[1], value[2], value[3]}), c.value) << c.name;
    }
}

} // namespace
} // namespace qelt::testing
