// The fragment half of the renderer's one shader pair: colour, texture stage and linear fog.
// Specialised per pass by its constants; the alpha test of the pass discards fragments.
#version 450

layout(constant_id = 1) const bool kTextured = false;
layout(constant_id = 2) const bool kFog = false;
// The alpha test's compare function in the effects' numbering (1 never .. 8 always), 0 for none.
layout(constant_id = 3) const int kAlphaTest = 0;
// Stage 0's alpha: 0 as drawn, 1 the texture factor's, 2 the drawn one times the factor's.
layout(constant_id = 4) const int kFactorAlpha = 0;
// How many coordinates the texture transform makes (0 for none): the last one divides the
// others when they are projected.
layout(constant_id = 6) const int kTransformCount = 0;
// Stage 0's texture: 0 2D, 1 cube (three coordinates as a direction), 2 volume.
layout(constant_id = 7) const int kTextureKind = 0;
layout(constant_id = 8) const bool kProjected = false;
// Stage 0's colour: 0 the texture times the drawn colour, 1 the texture's alone, 2 the dot
// product of the texture and the drawn colour (the texture factor's), both as signed vectors,
// in every colour channel.
layout(constant_id = 9) const int kStageColour = 0;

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
layout(set = 0, binding = 2) uniform samplerCube cubeTexture;
layout(set = 0, binding = 3) uniform sampler3D volumeTexture;

layout(location = 0) in vec4 colour;
layout(location = 1) in vec4 coordinates;
layout(location = 2) in float depth;

layout(location = 0) out vec4 result;

// Stage 0's texel: its coordinates divided by their last one when projected, read from the
// texture of the stage's kind.
vec4 stageTexel()
{
    vec4 at = coordinates;
    if (kProjected)
    {
        float last = kTransformCount == 2 ? at.y : kTransformCount == 3 ? at.z : at.w;
        at /= last != 0.0 ? last : 1.0;
    }
    if (kTextureKind == 1)
        return texture(cubeTexture, at.xyz);
    if (kTextureKind == 2)
        return texture(volumeTexture, at.xyz);
    return texture(baseTexture, at.xy);
}

void main()
{
    vec4 shaded = colour;
    if (kTextured)
    {
        vec4 texel = stageTexel();
        if (kStageColour == 1)
        {
            shaded = vec4(texel.rgb, shaded.a * texel.a);
        }
        else if (kStageColour == 2)
        {
            // The pass draws in the texture factor's colour, the other vector of the product.
            float product = clamp(4.0 * dot(texel.rgb - 0.5, shaded.rgb - 0.5), 0.0, 1.0);
            shaded = vec4(vec3(product), shaded.a);
        }
        else
        {
            shaded *= texel;
        }
    }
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
