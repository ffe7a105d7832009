// The vertex half of the renderer's one shader pair: transform, colour source, coordinates and
// the view depth for fog. Specialised per pass by its constants.
#version 450

layout(constant_id = 0) const bool kVertexColour = true;

layout(push_constant) uniform cDraw
{
    mat4 transform;    // world x view x projection, row vectors as given by the engine
    vec4 depthColumn;  // the third column of world x view: the view depth of a position
    vec4 fixedColour;  // red, green, blue, alpha when the vertices carry no colour
    vec4 fog;          // enabled, start, end
    vec4 fogColour;
} draw;

layout(location = 0) in vec3 position;
layout(location = 1) in vec4 colour;
layout(location = 2) in vec2 coordinates;

layout(location = 0) out vec4 outColour;
layout(location = 1) out vec2 outCoordinates;
layout(location = 2) out float outDepth;

void main()
{
    // The engine's matrices take row vectors; read as column-major they are transposed, which
    // turns v x M into M' x v.
    gl_Position = draw.transform * vec4(position, 1.0);
    gl_PointSize = 1.0;
    outColour = kVertexColour ? colour : draw.fixedColour;
    outCoordinates = coordinates;
    outDepth = abs(dot(vec4(position, 1.0), draw.depthColumn));
}
