// Model import through the assimp library: node tree, meshes, materials with their textures,
// cameras and lights, converted into the engine's axes.
#include "tools/scene_builder/model_import.h"

#include "platform/path.h"
#include "tools/scene_builder/declared_counts.h"
#include "tools/scene_builder/import_memory_limit.h"

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

namespace qelt::builder
{

cVector3f toEngineAxes(float x, float y, float z)
{
    return {x, -z, y};
}

namespace
{

uint8_t toByte(float value)
{
    if (!(value > 0))
        return 0;
    if (value >= 1)
        return 255;
    return static_cast<uint8_t>(std::lround(value * 255.0f));
}

cColouri toColour(const aiColor4D& c)
{
    return cColouri::fromBytes(toByte(c.r), toByte(c.g), toByte(c.b), toByte(c.a));
}

// An assimp transform (column vectors, y up) as an engine transform (row vectors, z up): the
// transpose, carried through the quarter turn between the two worlds (R^T M R).
cMatrix4f toEngineMatrix(const aiMatrix4x4& a)
{
    cMatrix4f transposedA;
    const float rows[4][4] = {{a.a1, a.b1, a.c1, a.d1},
                              {a.a2, a.b2, a.c2, a.d2},
                              {a.a3, a.b3, a.c3, a.d3},
                              {a.a4, a.b4, a.c4, a.d4}};
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            transposedA(row, col) = rows[row][col];
    cMatrix4f turn = cMatrix4f::identity(); // model axes to world axes, for row vectors
    turn(1, 1) = 0;
    turn(1, 2) = 1;
    turn(2, 1) = -1;
    turn(2, 2) = 0;
    return transposed(turn) * transposedA * turn;
}

// Texture names written by Windows tools: "..\\maps\\Wood.JPG" next to "maps/wood.jpg" on disk.
// Falls back to the bare file name in the model's folder, where converters often put textures.
std::string resolveTexture(const std::filesystem::path& folder, const std::string& name)
{
    const std::string native = platform::toNativeSeparators(name);
    const std::filesystem::path written(native);
    const std::string candidates[] = {
        written.is_absolute() ? native : (folder / written).string(),
        (folder / platform::baseName(native)).string(),
    };
    for (const std::string& candidate : candidates)
    {
        const std::string resolved = platform::resolvePath(candidate);
        std::error_code ec;
        if (std::filesystem::is_regular_file(resolved, ec))
            return resolved;
    }
    return {};
}

// The material's first texture of a kind: its name as the file gives it, or empty.
std::string textureName(const aiMaterial& material, aiTextureType type)
{
    aiString name;
    if (material.GetTextureCount(type) == 0 || material.GetTexture(type, 0, &name) != AI_SUCCESS)
        return {};
    return name.C_Str();
}

// Textures on disk; a name that is given but not found is noted in the model.
std::string textureOf(const aiMaterial& material, aiTextureType type,
                      const std::filesystem::path& folder, cImportedModel& model)
{
    const std::string name = textureName(material, type);
    if (name.empty() || name[0] == '*')
        return {};
    std::string resolved = resolveTexture(folder, name);
    if (resolved.empty())
        model.missingTextures.push_back(name);
    return resolved;
}

// A compressed picture stored in the model file itself ("*0", or a name the file maps to one).
void takeEmbedded(const aiScene& scene, const aiMaterial& source, cImportedMaterial& material,
                  uint32_t materialIndex)
{
    std::string name = textureName(source, aiTextureType_BASE_COLOR);
    if (name.empty())
        name = textureName(source, aiTextureType_DIFFUSE);
    if (name.empty())
        return;
    const aiTexture* texture = scene.GetEmbeddedTexture(name.c_str());
    // Only compressed files (mHeight 0) are carried; raw texel arrays are rare and left out.
    if (!texture || texture->mHeight != 0 || texture->mWidth == 0)
        return;
    std::string hint = texture->achFormatHint;
    if (hint == "jpeg")
        hint = "jpg";
    if (hint != "png" && hint != "jpg" && hint != "bmp" && hint != "tga" && hint != "dds")
        return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(texture->pcData);
    material.embeddedBytes.assign(bytes, bytes + texture->mWidth);
    material.embeddedName = "embedded" + std::to_string(materialIndex) + "." + hint;
}

cImportedMaterial importMaterial(const aiScene& scene, uint32_t index,
                                 const std::filesystem::path& folder, cImportedModel& model)
{
    const aiMaterial& source = *scene.mMaterials[index];
    cImportedMaterial material;
    aiString name;
    if (source.Get(AI_MATKEY_NAME, name) == AI_SUCCESS)
        material.name = name.C_Str();
    aiColor4D diffuse(0.75f, 0.75f, 0.75f, 1.0f);
    if (source.Get(AI_MATKEY_BASE_COLOR, diffuse) != AI_SUCCESS)
        source.Get(AI_MATKEY_COLOR_DIFFUSE, diffuse);
    float opacity = 1.0f;
    if (source.Get(AI_MATKEY_OPACITY, opacity) == AI_SUCCESS && std::isfinite(opacity))
        material.opacity = std::clamp(opacity, 0.0f, 1.0f);
    diffuse.a = std::min(diffuse.a, material.opacity);
    material.diffuse = toColour(diffuse);
    material.texture = textureOf(source, aiTextureType_BASE_COLOR, folder, model);
    if (material.texture.empty())
        material.texture = textureOf(source, aiTextureType_DIFFUSE, folder, model);
    if (material.texture.empty())
        takeEmbedded(scene, source, material, index);
    material.detailTexture = textureOf(source, aiTextureType_LIGHTMAP, folder, model);
    if (!textureName(source, aiTextureType_OPACITY).empty())
        material.textureHasAlpha = true;
    return material;
}

cImportedMesh importMesh(const aiMesh& source)
{
    cImportedMesh mesh;
    mesh.name = source.mName.C_Str();
    mesh.material = source.mMaterialIndex;
    mesh.vertices.resize(source.mNumVertices);
    const unsigned uvSets = std::min(2u, source.GetNumUVChannels());
    for (unsigned i = 0; i < source.mNumVertices; ++i)
    {
        cImportedVertex& v = mesh.vertices[i];
        const aiVector3D& p = source.mVertices[i];
        v.position = toEngineAxes(p.x, p.y, p.z);
        if (source.HasNormals())
        {
            const aiVector3D& n = source.mNormals[i];
            v.normal = toEngineAxes(n.x, n.y, n.z);
        }
        v.uvCount = static_cast<uint8_t>(uvSets);
        for (unsigned set = 0; set < uvSets; ++set)
            // Images are stored top row first; model files count v from the bottom.
            v.uv[set] = {source.mTextureCoords[set][i].x, 1.0f - source.mTextureCoords[set][i].y};
        if (source.HasVertexColors(0))
            v.colour = toColour(source.mColors[0][i]);
    }
    mesh.indices.reserve(size_t(source.mNumFaces) * 3);
    for (unsigned f = 0; f < source.mNumFaces; ++f)
    {
        const aiFace& face = source.mFaces[f];
        if (face.mNumIndices != 3)
            continue; // points and lines left over after triangulation
        mesh.indices.insert(mesh.indices.end(), face.mIndices, face.mIndices + 3);
    }
    return mesh;
}

uint32_t importNode(const aiNode& source, cImportedModel& model, int depth)
{
    const uint32_t index = static_cast<uint32_t>(model.nodes.size());
    model.nodes.emplace_back();
    {
        cImportedNode& node = model.nodes.back();
        node.name = source.mName.C_Str();
        node.transform = toEngineMatrix(source.mTransformation);
        node.meshes.assign(source.mMeshes, source.mMeshes + source.mNumMeshes);
    }
    if (depth >= 256) // a deeper tree is not a real model; its leaves are dropped
        return index;
    for (unsigned c = 0; c < source.mNumChildren; ++c)
    {
        const uint32_t child = importNode(*source.mChildren[c], model, depth + 1);
        model.nodes[index].children.push_back(child);
    }
    return index;
}

// The node's world transform in engine form, found by name.
bool worldTransformOf(const aiScene& scene, const aiString& name, aiMatrix4x4& world)
{
    const aiNode* node = scene.mRootNode->FindNode(name);
    if (!node)
        return false;
    world = aiMatrix4x4();
    for (; node; node = node->mParent)
        world = node->mTransformation * world;
    return true;
}

void importCameras(const aiScene& scene, cImportedModel& model)
{
    for (unsigned i = 0; i < scene.mNumCameras; ++i)
    {
        const aiCamera& source = *scene.mCameras[i];
        aiMatrix4x4 world;
        if (!worldTransformOf(scene, source.mName, world))
            continue;
        const aiVector3D position = world * source.mPosition;
        aiMatrix3x3 rotation(world);
        const aiVector3D direction = (rotation * source.mLookAt).Normalize();
        const aiVector3D up = (rotation * source.mUp).Normalize();
        cImportedCamera camera;
        camera.name = source.mName.C_Str();
        camera.position = toEngineAxes(position.x, position.y, position.z);
        camera.direction = toEngineAxes(direction.x, direction.y, direction.z);
        camera.up = toEngineAxes(up.x, up.y, up.z);
        // The file gives the horizontal half angle; the engine's cameras take the vertical angle.
        const float aspect = source.mAspect > 0 ? source.mAspect : 4.0f / 3.0f;
        const float fovY = 2.0f * std::atan(std::tan(source.mHorizontalFOV) / aspect);
        if (std::isfinite(fovY) && fovY > 0.01f && fovY < 3.1f)
            camera.fovY = fovY;
        if (source.mClipPlaneNear > 0 && source.mClipPlaneFar > source.mClipPlaneNear)
        {
            camera.nearPlane = source.mClipPlaneNear;
            camera.farPlane = source.mClipPlaneFar;
        }
        model.cameras.push_back(camera);
    }
}

void importLights(const aiScene& scene, cImportedModel& model)
{
    for (unsigned i = 0; i < scene.mNumLights; ++i)
    {
        const aiLight& source = *scene.mLights[i];
        aiMatrix4x4 world;
        if (!worldTransformOf(scene, source.mName, world))
            continue;
        const aiVector3D position = world * source.mPosition;
        cImportedLight light;
        light.name = source.mName.C_Str();
        light.position = toEngineAxes(position.x, position.y, position.z);
        const aiColor3D& c = source.mColorDiffuse;
        const float scale = std::max({c.r, c.g, c.b, 1.0f}); // intensities above 1 are brightness
        light.colour = toColour(aiColor4D(c.r / scale, c.g / scale, c.b / scale, 1.0f));
        model.lights.push_back(light);
    }
}

// Animation keys in the engine's axes: a node's local transform M becomes R^T M^T R (see
// toEngineMatrix), which turns each part the same way: positions and rotation axes go through
// the axis change, scales swap their y and z; the engine's animators take the rotation the
// other way round, so its axis changes sign.
void importAnimations(const aiScene& scene, cImportedModel& model)
{
    std::map<std::string, uint32_t> nodes;
    for (uint32_t i = 0; i < model.nodes.size(); ++i)
        nodes.emplace(model.nodes[i].name, i); // the first of a name
    for (unsigned a = 0; a < scene.mNumAnimations; ++a)
    {
        const aiAnimation& source = *scene.mAnimations[a];
        // A file that gives no rate counts the usual 25 ticks a second.
        const double perSecond = source.mTicksPerSecond > 0 ? source.mTicksPerSecond : 25.0;
        auto seconds = [&](double ticks)
        {
            const double s = ticks / perSecond;
            return std::isfinite(s) ? float(std::clamp(s, 0.0, 86400.0)) : 0.0f;
        };
        cImportedAnimation animation;
        animation.name =
            source.mName.length > 0 ? source.mName.C_Str() : "animation" + std::to_string(a + 1);
        animation.seconds = seconds(source.mDuration);
        for (unsigned c = 0; c < source.mNumChannels; ++c)
        {
            const aiNodeAnim& keys = *source.mChannels[c];
            const auto node = nodes.find(keys.mNodeName.C_Str());
            if (node == nodes.end())
                continue;
            cImportedChannel channel;
            channel.node = node->second;
            for (unsigned k = 0; k < keys.mNumPositionKeys; ++k)
            {
                const aiVector3D& p = keys.mPositionKeys[k].mValue;
                channel.positions.emplace_back(seconds(keys.mPositionKeys[k].mTime),
                                               toEngineAxes(p.x, p.y, p.z));
            }
            for (unsigned k = 0; k < keys.mNumRotationKeys; ++k)
            {
                const aiQuaternion& q = keys.mRotationKeys[k].mValue;
                const cVector3f axis = toEngineAxes(q.x, q.y, q.z);
                channel.rotations.emplace_back(seconds(keys.mRotationKeys[k].mTime),
                                               cQuaternionf{-axis.x, -axis.y, -axis.z, q.w});
            }
            for (unsigned k = 0; k < keys.mNumScalingKeys; ++k)
            {
                const aiVector3D& v = keys.mScalingKeys[k].mValue;
                channel.scales.emplace_back(seconds(keys.mScalingKeys[k].mTime),
                                            cVector3f{v.x, v.z, v.y});
            }
            animation.channels.push_back(std::move(channel));
        }
        if (!animation.channels.empty())
            model.animations.push_back(std::move(animation));
    }
}

void growBounds(const cImportedModel& model, uint32_t nodeIndex, const cMatrix4f& parent,
                cVector3f& lo, cVector3f& hi)
{
    const cImportedNode& node = model.nodes[nodeIndex];
    const cMatrix4f world = node.transform * parent;
    for (uint32_t meshIndex : node.meshes)
        for (const cImportedVertex& v : model.meshes[meshIndex].vertices)
        {
            const cVector3f& p = v.position;
            const cVector3f w{p.x * world(0, 0) + p.y * world(1, 0) + p.z * world(2, 0) + world(3, 0),
                              p.x * world(0, 1) + p.y * world(1, 1) + p.z * world(2, 1) + world(3, 1),
                              p.x * world(0, 2) + p.y * world(1, 2) + p.z * world(2, 2) + world(3, 2)};
            lo = {std::min(lo.x, w.x), std::min(lo.y, w.y), std::min(lo.z, w.z)};
            hi = {std::max(hi.x, w.x), std::max(hi.y, w.y), std::max(hi.z, w.z)};
        }
    for (uint32_t child : node.children)
        growBounds(model, child, world, lo, hi);
}

// Some exporters write transparency where opacity is meant ("transparency 0" for a solid
// surface), or an alpha of 0 in a colour meant to be solid. A model whose every material would
// vanish is such a file: its materials are drawn opaque.
void drawOpaqueWhenNothingShows(cImportedModel& model)
{
    if (model.materials.empty())
        return;
    for (const cImportedMaterial& material : model.materials)
        if (material.diffuse.alpha() > 0)
            return;
    for (cImportedMaterial& material : model.materials)
    {
        material.opacity = 1.0f;
        material.diffuse = cColouri::fromBytes(material.diffuse.red(), material.diffuse.green(),
                                               material.diffuse.blue(), 255);
    }
    model.opacityIgnored = true;
}

} // namespace

bool importModel(const std::string& path, cImportedModel& model, std::string& error)
{
    model = {};
    const std::string resolved = platform::resolvePath(path);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(resolved, ec))
    {
        error = path + ": no such model file";
        return false;
    }
    std::string reason;
    if (!declaredCountsFitFile(resolved, reason))
    {
        error = path + ": " + reason;
        return false;
    }
    Assimp::Importer importer;
    // Lines and points are of no use to a walk-through; drop them during the import.
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    const unsigned steps = aiProcess_Triangulate | aiProcess_GenSmoothNormals |
                           aiProcess_JoinIdenticalVertices | aiProcess_SortByPType |
                           aiProcess_ValidateDataStructure | aiProcess_RemoveRedundantMaterials |
                           aiProcess_FindInvalidData;
    const aiScene* scene = importer.ReadFile(resolved, steps);
    if (!scene || !scene->mRootNode || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE))
    {
        const std::string said = importer.GetErrorString();
        // The importer turns an allocation failure into its own error text.
        if (said.find("bad_alloc") != std::string::npos)
            error = path + ": " + outOfMemoryReason();
        else
            error = path + ": " + (said.empty() ? "not a model file" : said);
        return false;
    }
    const std::filesystem::path folder = std::filesystem::path(resolved).parent_path();
    for (unsigned i = 0; i < scene->mNumMaterials; ++i)
        model.materials.push_back(importMaterial(*scene, i, folder, model));
    drawOpaqueWhenNothingShows(model);
    if (model.materials.empty())
        model.materials.emplace_back();
    for (unsigned i = 0; i < scene->mNumMeshes; ++i)
    {
        model.meshes.push_back(importMesh(*scene->mMeshes[i]));
        if (model.meshes.back().material >= model.materials.size())
            model.meshes.back().material = 0;
    }
    importNode(*scene->mRootNode, model, 0);
    importAnimations(*scene, model);
    importCameras(*scene, model);
    importLights(*scene, model);

    cVector3f lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
    growBounds(model, 0, cMatrix4f::identity(), lo, hi);
    model.boundsMin = lo;
    model.boundsMax = hi;
    if (!(lo.x <= hi.x))
    {
        error = path + ": the model holds no triangles";
        return false;
    }
    return true;
}

} // namespace qelt::builder
