// The fragment half of the renderer's one shader pair: colour, texture stage and linear fog.
// Specialised per pass by its constants.
#version 450

layout(constant_id = 1) const bool kTextured = false;
layout(constant_id = 2) const bool kFog = false;

layout(push_constant) uniform cDraw
{
    mat4 transform;
    vec4 depthColumn;
    vec4 fixedColour;
    vec4 fog; // enabled, start, end
    vec4 fogColour;
} draw;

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
    if (kFog && draw.fog.z != draw.fog.y)
    {
        // Linear fog over view distances: clear at start, the fog colour from end on.
        float clear = clamp((draw.fog.z - depth) / (draw.fog.z - draw.fog.y), 0.0, 1.0);
        shaded.rgb = mix(draw.fogColour.rgb, shaded.rgb, clear);
    }
    result = shaded;
}
