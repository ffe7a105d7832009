// The Direct3D 8 names of render states, texture-stage states and their values, as effect
// sources write them.
#include "tools/effect_asm/d3d_names.h"

#include <cstdio>
#include <cstring>

namespace qelt::effect_asm
{

namespace
{

// How a state's value is written as text: kPlainNumber and kHexNumber print the number itself, and
// every other family names the value through the kValues rows that carry the same family.
// kPlainNumber is also the fallback for state numbers that neither table lists.
enum eFamily
{
    kPlainNumber,
    kHexNumber,
    kBool,
    kZBuffer,
    kFill,
    kShade,
    kBlend,
    kCull,
    kCompare,
    kFog,
    kStencilOp,
    kMaterialSource,
    kBlendOp,
    kTextureOp,
    kTextureArg,
    kCoordIndex,
    kAddress,
    kFilter,
    kTransformFlags,
};

// One state as effect sources write it. Within each table every number appears once, so
// name-to-number and number-to-name lookups agree.
struct cState
{
    // The exact, case-sensitive spelling matched by renderStateNumber and textureStateNumber.
    const char* name;
    // The state number stored in records and looked up again on disassembly.
    int32_t number;
    // The family valueText uses to print this state's values.
    eFamily family;
};

// Render states, searched linearly by both name and number. Numbers missing from the table, such
// as 11, are still accepted and printed as renderstate[N] by the assembler.
const cState kRenderStates[] = {
    {"D3DRS_ZENABLE", 7, kZBuffer},
    {"D3DRS_FILLMODE", 8, kFill},
    {"D3DRS_SHADEMODE", 9, kShade},
    {"D3DRS_LINEPATTERN", 10, kHexNumber},
    {"D3DRS_ZWRITEENABLE", 14, kBool},
    {"D3DRS_ALPHATESTENABLE", 15, kBool},
    {"D3DRS_LASTPIXEL", 16, kBool},
    {"D3DRS_SRCBLEND", 19, kBlend},
    {"D3DRS_DESTBLEND", 20, kBlend},
    {"D3DRS_CULLMODE", 22, kCull},
    {"D3DRS_ZFUNC", 23, kCompare},
    {"D3DRS_ALPHAREF", 24, kPlainNumber},
    {"D3DRS_ALPHAFUNC", 25, kCompare},
    {"D3DRS_DITHERENABLE", 26, kBool},
    {"D3DRS_ALPHABLENDENABLE", 27, kBool},
    {"D3DRS_FOGENABLE", 28, kBool},
    {"D3DRS_SPECULARENABLE", 29, kBool},
    {"D3DRS_ZVISIBLE", 30, kBool},
    {"D3DRS_FOGCOLOR", 34, kHexNumber},
    {"D3DRS_FOGTABLEMODE", 35, kFog},
    {"D3DRS_FOGSTART", 36, kPlainNumber},
    {"D3DRS_FOGEND", 37, kPlainNumber},
    {"D3DRS_FOGDENSITY", 38, kPlainNumber},
    {"D3DRS_EDGEANTIALIAS", 40, kBool},
    {"D3DRS_ZBIAS", 47, kPlainNumber},
    {"D3DRS_RANGEFOGENABLE", 48, kBool},
    {"D3DRS_STENCILENABLE", 52, kBool},
    {"D3DRS_STENCILFAIL", 53, kStencilOp},
    {"D3DRS_STENCILZFAIL", 54, kStencilOp},
    {"D3DRS_STENCILPASS", 55, kStencilOp},
    {"D3DRS_STENCILFUNC", 56, kCompare},
    {"D3DRS_STENCILREF", 57, kPlainNumber},
    {"D3DRS_STENCILMASK", 58, kHexNumber},
    {"D3DRS_STENCILWRITEMASK", 59, kHexNumber},
    {"D3DRS_TEXTUREFACTOR", 60, kHexNumber},
    {"D3DRS_WRAP0", 128, kHexNumber},
    {"D3DRS_WRAP1", 129, kHexNumber},
    {"D3DRS_WRAP2", 130, kHexNumber},
    {"D3DRS_WRAP3", 131, kHexNumber},
    {"D3DRS_WRAP4", 132, kHexNumber},
    {"D3DRS_WRAP5", 133, kHexNumber},
    {"D3DRS_WRAP6", 134, kHexNumber},
    {"D3DRS_WRAP7", 135, kHexNumber},
    {"D3DRS_CLIPPING", 136, kBool},
    {"D3DRS_LIGHTING", 137, kBool},
    {"D3DRS_AMBIENT", 139, kHexNumber},
    {"D3DRS_FOGVERTEXMODE", 140, kFog},
    {"D3DRS_COLORVERTEX", 141, kBool},
    {"D3DRS_LOCALVIEWER", 142, kBool},
    {"D3DRS_NORMALIZENORMALS", 143, kBool},
    {"D3DRS_DIFFUSEMATERIALSOURCE", 145, kMaterialSource},
    {"D3DRS_SPECULARMATERIALSOURCE", 146, kMaterialSource},
    {"D3DRS_AMBIENTMATERIALSOURCE", 147, kMaterialSource},
    {"D3DRS_EMISSIVEMATERIALSOURCE", 148, kMaterialSource},
    {"D3DRS_VERTEXBLEND", 151, kPlainNumber},
    {"D3DRS_CLIPPLANEENABLE", 152, kHexNumber},
    {"D3DRS_SOFTWAREVERTEXPROCESSING", 153, kBool},
    {"D3DRS_POINTSIZE", 154, kPlainNumber},
    {"D3DRS_POINTSIZE_MIN", 155, kPlainNumber},
    {"D3DRS_POINTSPRITEENABLE", 156, kBool},
    {"D3DRS_POINTSCALEENABLE", 157, kBool},
    {"D3DRS_POINTSCALE_A", 158, kPlainNumber},
    {"D3DRS_POINTSCALE_B", 159, kPlainNumber},
    {"D3DRS_POINTSCALE_C", 160, kPlainNumber},
    {"D3DRS_MULTISAMPLEANTIALIAS", 161, kBool},
    {"D3DRS_MULTISAMPLEMASK", 162, kHexNumber},
    {"D3DRS_PATCHEDGESTYLE", 163, kPlainNumber},
    {"D3DRS_PATCHSEGMENTS", 164, kPlainNumber},
    {"D3DRS_DEBUGMONITORTOKEN", 165, kPlainNumber},
    {"D3DRS_POINTSIZE_MAX", 166, kPlainNumber},
    {"D3DRS_INDEXEDVERTEXBLENDENABLE", 167, kBool},
    {"D3DRS_COLORWRITEENABLE", 168, kHexNumber},
    {"D3DRS_TWEENFACTOR", 170, kPlainNumber},
    {"D3DRS_BLENDOP", 171, kBlendOp},
    {"D3DRS_POSITIONORDER", 172, kPlainNumber},
    {"D3DRS_NORMALORDER", 173, kPlainNumber},
};

// Texture-stage states. Number 12 is absent, so the assembler writes it as texturestate[12].
const cState kTextureStates[] = {
    {"D3DTSS_COLOROP", 1, kTextureOp},
    {"D3DTSS_COLORARG1", 2, kTextureArg},
    {"D3DTSS_COLORARG2", 3, kTextureArg},
    {"D3DTSS_ALPHAOP", 4, kTextureOp},
    {"D3DTSS_ALPHAARG1", 5, kTextureArg},
    {"D3DTSS_ALPHAARG2", 6, kTextureArg},
    {"D3DTSS_BUMPENVMAT00", 7, kHexNumber},
    {"D3DTSS_BUMPENVMAT01", 8, kHexNumber},
    {"D3DTSS_BUMPENVMAT10", 9, kHexNumber},
    {"D3DTSS_BUMPENVMAT11", 10, kHexNumber},
    {"D3DTSS_TEXCOORDINDEX", 11, kCoordIndex},
    {"D3DTSS_ADDRESSU", 13, kAddress},
    {"D3DTSS_ADDRESSV", 14, kAddress},
    {"D3DTSS_BORDERCOLOR", 15, kHexNumber},
    {"D3DTSS_MAGFILTER", 16, kFilter},
    {"D3DTSS_MINFILTER", 17, kFilter},
    {"D3DTSS_MIPFILTER", 18, kFilter},
    {"D3DTSS_MIPMAPLODBIAS", 19, kHexNumber},
    {"D3DTSS_MAXMIPLEVEL", 20, kPlainNumber},
    {"D3DTSS_MAXANISOTROPY", 21, kPlainNumber},
    {"D3DTSS_BUMPENVLSCALE", 22, kHexNumber},
    {"D3DTSS_BUMPENVLOFFSET", 23, kHexNumber},
    {"D3DTSS_TEXTURETRANSFORMFLAGS", 24, kTransformFlags},
    {"D3DTSS_ADDRESSW", 25, kAddress},
    {"D3DTSS_COLORARG0", 26, kTextureArg},
    {"D3DTSS_ALPHAARG0", 27, kTextureArg},
    {"D3DTSS_RESULTARG", 28, kTextureArg},
};

// One value name. Values repeat across families (TRUE and D3DZB_TRUE are both 1), so every reverse
// lookup must filter by family. Names are unique across the whole table, so valueOfName's first
// match is the only match.
struct cValueName
{
    eFamily family;
    const char* name;
    uint32_t value;
};

// Within a family, exact names come before flags; flag families (kTextureArg modifiers,
// kCoordIndex generation modes, kTransformFlags PROJECTED) are composed with "|".
const cValueName kValues[] = {
    {kBool, "FALSE", 0},
    {kBool, "TRUE", 1},
    {kZBuffer, "D3DZB_FALSE", 0},
    {kZBuffer, "D3DZB_TRUE", 1},
    {kZBuffer, "D3DZB_USEW", 2},
    {kFill, "D3DFILL_POINT", 1},
    {kFill, "D3DFILL_WIREFRAME", 2},
    {kFill, "D3DFILL_SOLID", 3},
    {kShade, "D3DSHADE_FLAT", 1},
    {kShade, "D3DSHADE_GOURAUD", 2},
    {kShade, "D3DSHADE_PHONG", 3},
    {kBlend, "D3DBLEND_ZERO", 1},
    {kBlend, "D3DBLEND_ONE", 2},
    {kBlend, "D3DBLEND_SRCCOLOR", 3},
    {kBlend, "D3DBLEND_INVSRCCOLOR", 4},
    {kBlend, "D3DBLEND_SRCALPHA", 5},
    {kBlend, "D3DBLEND_INVSRCALPHA", 6},
    {kBlend, "D3DBLEND_DESTALPHA", 7},
    {kBlend, "D3DBLEND_INVDESTALPHA", 8},
    {kBlend, "D3DBLEND_DESTCOLOR", 9},
    {kBlend, "D3DBLEND_INVDESTCOLOR", 10},
    {kBlend, "D3DBLEND_SRCALPHASAT", 11},
    {kBlend, "D3DBLEND_BOTHSRCALPHA", 12},
    {kBlend, "D3DBLEND_BOTHINVSRCALPHA", 13},
    {kCull, "D3DCULL_NONE", 1},
    {kCull, "D3DCULL_CW", 2},
    {kCull, "D3DCULL_CCW", 3},
    {kCompare, "D3DCMP_NEVER", 1},
    {kCompare, "D3DCMP_LESS", 2},
    {kCompare, "D3DCMP_EQUAL", 3},
    {kCompare, "D3DCMP_LESSEQUAL", 4},
    {kCompare, "D3DCMP_GREATER", 5},
    {kCompare, "D3DCMP_NOTEQUAL", 6},
    {kCompare, "D3DCMP_GREATEREQUAL", 7},
    {kCompare, "D3DCMP_ALWAYS", 8},
    {kFog, "D3DFOG_NONE", 0},
    {kFog, "D3DFOG_EXP", 1},
    {kFog, "D3DFOG_EXP2", 2},
    {kFog, "D3DFOG_LINEAR", 3},
    {kStencilOp, "D3DSTENCILOP_KEEP", 1},
    {kStencilOp, "D3DSTENCILOP_ZERO", 2},
    {kStencilOp, "D3DSTENCILOP_REPLACE", 3},
    {kStencilOp, "D3DSTENCILOP_INCRSAT", 4},
    {kStencilOp, "D3DSTENCILOP_DECRSAT", 5},
    {kStencilOp, "D3DSTENCILOP_INVERT", 6},
    {kStencilOp, "D3DSTENCILOP_INCR", 7},
    {kStencilOp, "D3DSTENCILOP_DECR", 8},
    {kMaterialSource, "D3DMCS_MATERIAL", 0},
    {kMaterialSource, "D3DMCS_COLOR1", 1},
    {kMaterialSource, "D3DMCS_COLOR2", 2},
    {kBlendOp, "D3DBLENDOP_ADD", 1},
    {kBlendOp, "D3DBLENDOP_SUBTRACT", 2},
    {kBlendOp, "D3DBLENDOP_REVSUBTRACT", 3},
    {kBlendOp, "D3DBLENDOP_MIN", 4},
    {kBlendOp, "D3DBLENDOP_MAX", 5},
    {kTextureOp, "D3DTOP_DISABLE", 1},
    {kTextureOp, "D3DTOP_SELECTARG1", 2},
    {kTextureOp, "D3DTOP_SELECTARG2", 3},
    {kTextureOp, "D3DTOP_MODULATE", 4},
    {kTextureOp, "D3DTOP_MODULATE2X", 5},
    {kTextureOp, "D3DTOP_MODULATE4X", 6},
    {kTextureOp, "D3DTOP_ADD", 7},
    {kTextureOp, "D3DTOP_ADDSIGNED", 8},
    {kTextureOp, "D3DTOP_ADDSIGNED2X", 9},
    {kTextureOp, "D3DTOP_SUBTRACT", 10},
    {kTextureOp, "D3DTOP_ADDSMOOTH", 11},
    {kTextureOp, "D3DTOP_BLENDDIFFUSEALPHA", 12},
    {kTextureOp, "D3DTOP_BLENDTEXTUREALPHA", 13},
    {kTextureOp, "D3DTOP_BLENDFACTORALPHA", 14},
    {kTextureOp, "D3DTOP_BLENDTEXTUREALPHAPM", 15},
    {kTextureOp, "D3DTOP_BLENDCURRENTALPHA", 16},
    {kTextureOp, "D3DTOP_PREMODULATE", 17},
    {kTextureOp, "D3DTOP_MODULATEALPHA_ADDCOLOR", 18},
    {kTextureOp, "D3DTOP_MODULATECOLOR_ADDALPHA", 19},
    {kTextureOp, "D3DTOP_MODULATEINVALPHA_ADDCOLOR", 20},
    {kTextureOp, "D3DTOP_MODULATEINVCOLOR_ADDALPHA", 21},
    {kTextureOp, "D3DTOP_BUMPENVMAP", 22},
    {kTextureOp, "D3DTOP_BUMPENVMAPLUMINANCE", 23},
    {kTextureOp, "D3DTOP_DOTPRODUCT3", 24},
    {kTextureOp, "D3DTOP_MULTIPLYADD", 25},
    {kTextureOp, "D3DTOP_LERP", 26},
    {kTextureArg, "D3DTA_DIFFUSE", 0},
    {kTextureArg, "D3DTA_CURRENT", 1},
    {kTextureArg, "D3DTA_TEXTURE", 2},
    {kTextureArg, "D3DTA_TFACTOR", 3},
    {kTextureArg, "D3DTA_SPECULAR", 4},
    {kTextureArg, "D3DTA_TEMP", 5},
    {kTextureArg, "D3DTA_COMPLEMENT", 0x10},
    {kTextureArg, "D3DTA_ALPHAREPLICATE", 0x20},
    {kCoordIndex, "D3DTSS_TCI_PASSTHRU", 0},
    {kCoordIndex, "D3DTSS_TCI_CAMERASPACENORMAL", 0x10000},
    {kCoordIndex, "D3DTSS_TCI_CAMERASPACEPOSITION", 0x20000},
    {kCoordIndex, "D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR", 0x30000},
    {kAddress, "D3DTADDRESS_WRAP", 1},
    {kAddress, "D3DTADDRESS_MIRROR", 2},
    {kAddress, "D3DTADDRESS_CLAMP", 3},
    {kAddress, "D3DTADDRESS_BORDER", 4},
    {kAddress, "D3DTADDRESS_MIRRORONCE", 5},
    {kFilter, "D3DTEXF_NONE", 0},
    {kFilter, "D3DTEXF_POINT", 1},
    {kFilter, "D3DTEXF_LINEAR", 2},
    {kFilter, "D3DTEXF_ANISOTROPIC", 3},
    {kFilter, "D3DTEXF_FLATCUBIC", 4},
    {kFilter, "D3DTEXF_GAUSSIANCUBIC", 5},
    {kTransformFlags, "D3DTTFF_DISABLE", 0},
    {kTransformFlags, "D3DTTFF_COUNT1", 1},
    {kTransformFlags, "D3DTTFF_COUNT2", 2},
    {kTransformFlags, "D3DTTFF_COUNT3", 3},
    {kTransformFlags, "D3DTTFF_COUNT4", 4},
    {kTransformFlags, "D3DTTFF_PROJECTED", 256},
};

// Linear scan for the first row that matches both family and value. For example, (kCull, 3) gives
// "D3DCULL_CCW". It returns null when the family has no name for the value, such as kBlend 0.
const char* exactName(eFamily family, uint32_t value)
{
    for (const cValueName& entry : kValues)
        if (entry.family == family && entry.value == value)
            return entry.name;
    return nullptr;
}

// Writes kHexNumber values as "0x" plus eight uppercase digits (255 gives "0x000000FF") and every
// other family as unsigned decimal. 24 bytes covers either form with its terminator.
std::string numberText(eFamily family, uint32_t value)
{
    char text[24];
    if (family == kHexNumber)
        std::snprintf(text, sizeof text, "0x%08X", value);
    else
        std::snprintf(text, sizeof text, "%u", value);
    return text;
}

std::string valueText(eFamily family, uint32_t value)
{
    // Picks a formatting rule by family. Each branch falls back to numberText when names cannot
    // say the value exactly, so no bits are ever dropped from the text.
    switch (family)
    {
    // Numeric families never consult kValues, so a mask of 1 stays "0x00000001" rather than
    // becoming "TRUE".
    case kPlainNumber:
    case kHexNumber:
        return numberText(family, value);
    case kTextureArg:
    {
        // A source in the low bits, modifiers above.
        const char* source = exactName(kTextureArg, value & 0x0f);
        // Only a source of 0..5 plus the two modifier bits 0x10 and 0x20 has a name form. Anything
        // else prints as a number; for example, 0x40 gives "64".
        if (source == nullptr || (value & ~0x3fu) != 0 || (value & 0x0f) > 5)
            return numberText(family, value);
        // For example, 0x32 gives "D3DTA_TEXTURE|D3DTA_COMPLEMENT|D3DTA_ALPHAREPLICATE", which
        // parseNumberValue ORs back to 0x32.
        std::string text = source;
        if (value & 0x10)
            text += "|D3DTA_COMPLEMENT";
        if (value & 0x20)
            text += "|D3DTA_ALPHAREPLICATE";
        return text;
    }
    case kCoordIndex:
    {
        // The high half selects the generation mode and the low half the coordinate set. 0x10001
        // splits into mode 0x10000 and set 1.
        const uint32_t mode = value & 0xffff0000u, set = value & 0xffffu;
        const char* name = exactName(kCoordIndex, mode);
        // A passthrough mode (0) prints as a plain number, so a bare set index 1 reads "1". An
        // unknown mode such as 0x40000 prints as "262144".
        if (mode == 0 || name == nullptr)
            return numberText(family, value);
        // 0x10001 gives "D3DTSS_TCI_CAMERASPACENORMAL|1", and 0x10000 gives the mode name alone.
        return set == 0 ? std::string(name) : std::string(name) + "|" + std::to_string(set);
    }
    case kTransformFlags:
    {
        // The count is the value without bit 256. It must be one of the exact names 0..4, so 5 or
        // 259+1 falls back to a number.
        const char* count = exactName(kTransformFlags, value & ~256u);
        if (count == nullptr)
            return numberText(family, value);
        // 3 gives "D3DTTFF_COUNT3" and 0 gives "D3DTTFF_DISABLE".
        if ((value & 256u) == 0)
            return count;
        // With the projected bit set, a zero count is dropped instead of printing
        // "D3DTTFF_DISABLE|…": 256 gives "D3DTTFF_PROJECTED", and 259 gives
        // "D3DTTFF_COUNT3|D3DTTFF_PROJECTED".
        return (value & ~256u) == 0 ? std::string("D3DTTFF_PROJECTED")
                                    : std::string(count) + "|D3DTTFF_PROJECTED";
    }
    default:
    {
        // Enumerated families accept only exact values. For example, kBool 2 prints "2" and
        // kZBuffer 0 prints "D3DZB_FALSE".
        const char* name = exactName(family, value);
        return name ? std::string(name) : numberText(family, value);
    }
    }
}

} // namespace

// Exact match against the table. state is written only on success and left untouched when the name
// is unknown.
bool renderStateNumber(const std::string& name, int32_t& state)
{
    for (const cState& entry : kRenderStates)
        if (name == entry.name)
            return state = entry.number, true;
    return false;
}

// Same lookup as renderStateNumber, over the texture-stage table.
bool textureStateNumber(const std::string& name, int32_t& state)
{
    for (const cState& entry : kTextureStates)
        if (name == entry.name)
            return state = entry.number, true;
    return false;
}

// Null for any number not in the table. The assembler then falls back to renderstate[N].
const char* renderStateName(int32_t state)
{
    for (const cState& entry : kRenderStates)
        if (entry.number == state)
            return entry.name;
    return nullptr;
}

// Null for unlisted numbers; the assembler then writes texturestate[N].
const char* textureStateName(int32_t state)
{
    for (const cState& entry : kTextureStates)
        if (entry.number == state)
            return entry.name;
    return nullptr;
}

// Searches all families at once, so any state accepts any family's name; "TRUE" or "D3DBLEND_ONE"
// both parse for a cull mode. value is set only on success.
bool valueOfName(const std::string& name, uint32_t& value)
{
    for (const cValueName& entry : kValues)
        if (name == entry.name)
            return value = entry.value, true;
    return false;
}

// Prints with the state's family. Unknown state numbers print as plain decimal.
std::string renderStateValueText(int32_t state, uint32_t value)
{
    for (const cState& entry : kRenderStates)
        if (entry.number == state)
            return valueText(entry.family, value);
    return numberText(kPlainNumber, value);
}

// Same as renderStateValueText, over the texture-stage table.
std::string textureStateValueText(int32_t state, uint32_t value)
{
    for (const cState& entry : kTextureStates)
        if (entry.number == state)
            return valueText(entry.family, value);
    return numberText(kPlainNumber, value);
}

} // namespace qelt::effect_asm
