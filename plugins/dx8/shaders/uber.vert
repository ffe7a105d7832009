// The vertex half of the renderer's one shader pair: transform, colour source, stage 0's texture
// coordinates (the vertices' own or generated in camera space, through the texture transform)
// and the view depth for fog. Specialised per pass by its constants.
#version 450

layout(constant_id = 0) const bool kVertexColour = true;
// Where stage 0's coordinates come from: 0 the vertices' set, 1 the camera-space normal, 2 the
// camera-space position, 3 the camera-space reflection of the view ray.
layout(constant_id = 5) const int kCoordinateSource = 0;
// How many coordinates the texture transform makes; 0 leaves them as they are.
layout(constant_id = 6) const int kTransformCount = 0;

layout(push_constant) uniform cDraw
{
    mat4 transform;    // world x view x projection, row vectors as given by the engine
    vec4 depthColumn;  // the third column of world x view: the view depth of a position
    vec4 fixedColour;  // red, green, blue, alpha when the vertices carry no colour
    vec4 fog;          // enabled, start, end
    vec4 fogColour;
} draw;

// The matrices generated coordinates need, row vectors as the engine gives them.
layout(set = 0, binding = 1) uniform cStage
{
    mat4 worldView;
    mat4 textureTransform;
} stage;

layout(location = 0) in vec3 position;
layout(location = 1) in vec4 colour;
layout(location = 2) in vec2 coordinates;
layout(location = 3) in vec3 normal;

layout(location = 0) out vec4 outColour;
layout(location = 1) out vec4 outCoordinates;
layout(location = 2) out float outDepth;

// Stage 0's coordinates before the texture transform: missing ones are 0, the last 1.
vec4 stageCoordinates()
{
    if (kCoordinateSource == 0)
        return vec4(coordinates, 0.0, 1.0);
    vec3 eye = (stage.worldView * vec4(position, 1.0)).xyz;
    if (kCoordinateSource == 2)
        return vec4(eye, 1.0);
    // Normals go through the inverse transpose of the camera's rotation part, unnormalised.
    mat3 rotation = mat3(stage.worldView);
    vec3 n = transpose(inverse(rotation)) * normal;
    if (kCoordinateSource == 1)
        return vec4(n, 1.0);
    vec3 ray = length(eye) > 0.0 ? normalize(eye) : vec3(0.0, 0.0, -1.0);
    return vec4(ray - 2.0 * n * dot(n, ray), 1.0);
}

void main()
{
    // The engine's matrices take row vectors; read as column-major they are transposed, which
    // turns v x M into M' x v.
    gl_Position = draw.transform * vec4(position, 1.0);
    gl_PointSize = 1.0;
    outColour = kVertexColour ? colour : draw.fixedColour;
    vec4 texel = stageCoordinates();
    outCoordinates = kTransformCount != 0 ? stage.textureTransform * texel : texel;
    outDepth = abs(dot(vec4(position, 1.0), draw.depthColumn));
}
