// A model as the scene builder takes it from any file format: nodes, meshes, materials, cameras and
// lights in the engine's axes (z up, right-handed, row vectors), before it becomes a scene.
#pragma once

#include "core/colour.h"
#include "core/matrix.h"
#include "core/quaternion.h"
#include "core/vector.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qelt::builder
{

struct cImportedVertex
{
    cVector3f position;
    cVector3f normal;
    cVector2f uv[2];
    uint8_t uvCount = 0;
    cColouri colour{0xFFFFFFFF};
};

struct cImportedMesh
{
    std::string name;
    std::vector<cImportedVertex> vertices;
    std::vector<uint32_t> indices; // three per triangle, into vertices
    uint32_t material = 0;         // index into cImportedModel::materials
};

struct cImportedMaterial
{
    std::string name;
    cColouri diffuse{0xFFC0C0C0};
    float opacity = 1.0f;
    std::string texture;       // resolved path of the base texture on disk, or empty
    std::string detailTexture; // resolved path of a second texture (light map, detail), or empty
    bool textureHasAlpha = false;
    // A base texture carried inside the model file (glTF binaries): its file bytes and a name
    // with the extension of its format. Used when texture is empty.
    std::string embeddedName;
    std::vector<uint8_t> embeddedBytes;
};

struct cImportedNode
{
    std::string name;
    cMatrix4f transform = cMatrix4f::identity(); // local, relative to the parent
    std::vector<uint32_t> meshes;                // indices into cImportedModel::meshes
    std::vector<uint32_t> children;              // indices into cImportedModel::nodes
};

struct cImportedCamera
{
    std::string name;
    cVector3f position;
    cVector3f direction{0, 1, 0};
    cVector3f up{0, 0, 1};
    float fovY = 0.8f; // radians
    float nearPlane = 0.05f;
    float farPlane = 1000.0f;
};

struct cImportedLight
{
    std::string name;
    cVector3f position;
    cColouri colour{0xFFFFFFFF};
};

// The keys of one node in an animation, in seconds from its start, as the parts of the node's
// local transform in the engine's axes (scaled along its axes, then turned, then moved; the
// rotation as the engine's animators take it).
struct cImportedChannel
{
    uint32_t node = 0; // index into cImportedModel::nodes
    std::vector<std::pair<float, cVector3f>> positions;
    std::vector<std::pair<float, cQuaternionf>> rotations;
    std::vector<std::pair<float, cVector3f>> scales;
};

struct cImportedAnimation
{
    std::string name;
    float seconds = 0; // its length
    std::vector<cImportedChannel> channels;
};

struct cImportedModel
{
    std::vector<cImportedNode> nodes; // node 0 is the root
    std::vector<cImportedMesh> meshes;
    std::vector<cImportedMaterial> materials;
    std::vector<cImportedCamera> cameras;
    std::vector<cImportedLight> lights;
    std::vector<cImportedAnimation> animations; // node animations; skins and morphs are left out
    cVector3f boundsMin, boundsMax; // world bounds of every vertex; min > max when there is none
    std::vector<std::string> missingTextures; // texture names the model gives that were not found
    // Every material was fully transparent, so every one is drawn opaque instead.
    bool opacityIgnored = false;
};

} // namespace qelt::builder
