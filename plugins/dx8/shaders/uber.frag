// The fragment half of the renderer's one shader pair: colour, texture stage and linear fog.
// Specialised per pass by its constants; the alpha test of the pass discards fragments.
#version 450

layout(constant_id = 1) const bool kTextured = false;
layout(constant_id = 2) const bool kFog = false;
// The alpha test's compare function in the effects' numbering (1 never .. 8 always), 0 for none.
layout(constant_id = 3) const int kAlphaTest = 0;
// Stage 0's alpha: 0 as drawn, 1 the texture factor's, 2 the drawn one times the factor's.
layout(constant_id = 4) const int kFactorAlpha = 0;

layout(push_constant) uniform cDraw
{
    mat4 transform;
    vec4 depthColumn;
    vec4 fixedColour;
    vec4 fog; // enabled, start, end, the alpha test's reference (0 .. 1)
    vec4 fogColour; // red, green, blue, the texture factor's alpha
} draw;

// Whether alpha passes the alpha test against reference, both in byte steps.
bool passesAlphaTest(float alpha, float reference)
{
    float a = floor(alpha * 255.0 + 0.5);
    float r = floor(reference * 255.0 + 0.5);
    switch (kAlphaTest)
    {
    case 1: return false;
    case 2: return a < r;
    case 3: return a == r;
    case 4: return a <= r;
    case 5: return a > r;
    case 6: return a != r;
    case 7: return a >= r;
    default: return true;
    }
}

layout(set = 0, binding = 0) uniform sampler2D baseTexture;

layout(location = 0) in vec4 colour;
layout(location = 1) in vec2 coordinates;
layout(location = 2) in float depth;

layout(location = 0) out vec4 result;

void main()
{
    vec4 shaded = colour;
    if (kTextured)
        shaded *= texture(baseTexture, coordinates);
    if (kFactorAlpha == 1)
        shaded.a = draw.fogColour.a;
    else if (kFactorAlpha == 2)
        shaded.a *= draw.fogColour.a;
    if (kAlphaTest != 0 && !passesAlphaTest(shaded.a, draw.fog.w))
        discard;
    if (kFog && draw.fog.z != draw.fog.y)
    {
        // Linear fog over view distances: clear at start, the fog colour from end on.
        float clear = clamp((draw.fog.z - depth) / (draw.fog.z - draw.fog.y), 0.0, 1.0);
        shaded.rgb = mix(draw.fogColour.rgb, shaded.rgb, clear);
    }
    result = shaded;
}
