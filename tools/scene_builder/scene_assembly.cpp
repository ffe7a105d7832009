// Building a scene from an imported model: materials and their effects, meshes cut into vertex
// ranges with their edge lists, the segment tree, the style materials and the viewer camera.
#include "tools/scene_builder/scene_assembly.h"

#include "scene/material.h"
#include "scene/mesh_steps.h"
#include "scene/scene.h"
#include "scene/segment_camera.h"
#include "scene/segment_dummy.h"
#include "scene/segment_light.h"
#include "scene/segment_mesh.h"
#include "scene/timeline.h"
#include "scene/tri_mesh.h"
#include "tools/scene_builder/texture_synthesis.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace qelt::builder
{

namespace
{

// The source corner stored at each place of a face (see makeMesh).
constexpr int kStoredCorner[3] = {0, 2, 1};

// Effect ids of the renderer's table that the builder chooses from.
enum eEffect : uint32_t
{
    eSolidColor = 0,
    eSolidColorTexture = 3,
    eSolidFixedColor = 5,
    eSolidColorAlpha = 9,
    eSolidColorTwoTextures = 20,
    eSolidColorTextureAlpha = 21,
    eSolidColorTwoTexturesAlpha = 26,
    eCartoon = 37,
    ePencil = 38,
};

// The effect class each chosen effect reports: 2 opaque, 8 blended.
int effectClassOf(uint32_t effect)
{
    switch (effect)
    {
    case eSolidColorAlpha:
    case eSolidColorTextureAlpha:
    case eSolidColorTwoTexturesAlpha:
        return 8;
    default:
        return 2;
    }
}

uint32_t greyReplicated(float value)
{
    const uint32_t byte =
        static_cast<uint32_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
    return byte * 0x01010101u;
}

cRef<cMaterial> styleMaterial(const char* name, uint32_t effect)
{
    cRef<cMaterial> material(new cMaterial(name));
    material->setEffect(effect);
    material->setEffectClass(effectClassOf(effect));
    material->renderMaterial().dwords["dCullCCW"] = kCullNone;
    return material;
}

void setTexture(cRenderMaterial& material, const char* parameter, const std::string& file)
{
    material.textures[parameter].textureName = file;
}

// ---- meshes ----------------------------------------------------------------------------------

// The material colour lit by a soft light from above and slightly in front: vertex colours
// carry the shading, since the plain colour effects draw them unlit.
uint32_t litColour(cColouri diffuse, cColouri vertex, cVector3f normal)
{
    static const cVector3f light = normalised(cVector3f{0.35f, -0.45f, 0.82f});
    const float n = length(normal);
    float lambert = 0.6f;
    if (n > 0 && std::isfinite(n))
        lambert = std::max(0.0f, dot(normal, light) / n);
    const float shade = 0.45f + 0.55f * lambert;
    auto channel = [&](uint8_t a, uint8_t b)
    { return static_cast<uint8_t>(std::lround(std::min(255.0f, a * (b / 255.0f) * shade))); };
    return cColouri::fromBytes(channel(diffuse.red(), vertex.red()),
                               channel(diffuse.green(), vertex.green()),
                               channel(diffuse.blue(), vertex.blue()),
                               static_cast<uint8_t>(diffuse.alpha() * vertex.alpha() / 255))
        .argb;
}

// Marks the edges the wireframe and sketch styles draw: every edge that bounds a part's surface or
// folds it by more than about 25 degrees is an outline edge of each face that has it, and a
// stroke of the first such face only, so that the sketch draws it once.
void markOutlineEdges(const std::vector<cTriMeshVertex>& vertices,
                      std::vector<cTriMeshFace>& faces)
{
    struct cEdgeFaces
    {
        cVector3f normal;
        int faces = 0;
        bool fold = false;
        bool stroked = false;
    };
    // Edges are keyed by their end positions so that split vertices (seams of normals or texture
    // coordinates) still join their faces; the part is part of the key.
    using cKey = std::pair<uint16_t, mesh::cEdgeKey>;
    struct cKeyHash
    {
        std::size_t operator()(const cKey& key) const
        {
            return mesh::cEdgeKeyHash()(key.second) ^ key.first;
        }
    };
    std::unordered_map<cKey, cEdgeFaces, cKeyHash> edges;
    auto keyOf = [&](const cTriMeshFace& face, int e)
    {
        return cKey(face.part, mesh::edgeKey(vertices[face.vertices[e]].position,
                                             vertices[face.vertices[(e + 1) % 3]].position));
    };
    for (const cTriMeshFace& face : faces)
    {
        const cVector3f& a = vertices[face.vertices[0]].position;
        const cVector3f& b = vertices[face.vertices[1]].position;
        const cVector3f& c = vertices[face.vertices[2]].position;
        const cVector3f normal = normalised(cross(b - a, c - a));
        for (int e = 0; e < 3; ++e)
        {
            cEdgeFaces& edge = edges[keyOf(face, e)];
            if (edge.faces > 0 && dot(edge.normal, normal) < 0.9f)
                edge.fold = true;
            edge.normal = normal;
            ++edge.faces;
        }
    }
    for (cTriMeshFace& face : faces)
        for (int e = 0; e < 3; ++e)
        {
            cEdgeFaces& edge = edges.find(keyOf(face, e))->second;
            if (edge.faces != 1 && !edge.fold)
                continue;
            face.edgeFlags |= uint16_t(1u << e);
            if (!edge.stroked)
                face.edgeFlags |= uint16_t(8u << e);
            edge.stroked = true;
        }
}

} // namespace

// ---- the scene -------------------------------------------------------------------------------

cRef<cScene> newScene(cSceneFiles& files)
{
    cRef<cScene> scene(new cScene("Default-Scene"));
    scene->makeCurrent();

    const std::string shade = "64shade.tga";
    files.add(shade, shadeRampTga());
    static const char* const pencilNames[] = {"pencil_light.tga", "pencil_mid.tga",
                                              "pencil_dark.tga", "pencil_blank.tga"};
    for (int level = 0; level < 4; ++level)
        files.add(pencilNames[level], pencilHatchTga(level));
    // The hatching by brightness as one volume; the flat tiles serve renderers without volumes.
    const std::string pencilVolume = "pencil.dds";
    files.add(pencilVolume, pencilHatchVolumeDds());

    cRef<cMaterial> transparent = styleMaterial("transparent", eSolidColorAlpha);
    transparent->renderMaterial().dwords["dOPC"] = 0x80808080;
    cRef<cMaterial> shaded = styleMaterial("shaded", eSolidColor);
    cRef<cMaterial> cartoon = styleMaterial("cartoon", eCartoon);
    setTexture(cartoon->renderMaterial(), "t3Shade", shade);
    cRef<cMaterial> pencil = styleMaterial("pencil", ePencil);
    setTexture(pencil->renderMaterial(), "tHi1", pencilNames[0]);
    setTexture(pencil->renderMaterial(), "tHi2", pencilNames[1]);
    setTexture(pencil->renderMaterial(), "tMid", pencilNames[1]);
    setTexture(pencil->renderMaterial(), "tLow", pencilNames[2]);
    setTexture(pencil->renderMaterial(), "tVOL", pencilVolume);
    cRef<cMaterial> none = styleMaterial("none", eSolidColor);
    cRef<cMaterial> background = styleMaterial("background", eSolidFixedColor);
    background->renderMaterial().dwords["dFIX"] = 0xFFCFE4E7;
    const cRef<cMaterial> builtins[eBuiltinCount] = {transparent, shaded, cartoon,
                                                     pencil,      none,   background};
    for (int i = 0; i < eBuiltinCount; ++i)
        scene->setBuiltinMaterial(i, builtins[i].get());

    scene->silhouetteMaterial().dwords["dFIX"] = 0xFF000000;
    scene->silhouetteMaterial().vectors["vDAT"] = {0.005f, 0, 0, 1};
    scene->sketchMaterial().dwords["dFIX"] = 0xFF000000;
    scene->sketchMaterial().vectors["vFOG2"] = {0, 0, 0, 0};

    cRef<cSegment> world(new cSegmentDummy("World"));
    scene->setWorldRoot(world.get());
    cRef<cTimeline> timeline(new cTimeline("worldTimeline"));
    timeline->loop = true;
    timeline->in = 0;
    timeline->out = 60000;
    timeline->speed = 1000;
    timeline->setFreeRunning(true);
    scene->setWorldTimeline(timeline.get());
    world->addTimeline(timeline.get());
    return scene;
}

cRef<cMaterial> makeMaterial(const cImportedMaterial& source, cSceneFiles& files,
                             std::string& warnings)
{
    auto carry = [&](const std::string& path) -> std::string
    {
        if (path.empty())
            return {};
        if (!isLoadableTexture(path))
        {
            warnings += path + ": texture format not supported, left out\n";
            return {};
        }
        std::string error;
        std::string name = files.addFromDisk(path, error);
        if (name.empty())
            warnings += error + "\n";
        return name;
    };
    std::string base = carry(source.texture);
    if (base.empty() && !source.embeddedBytes.empty())
    {
        base = source.embeddedName;
        for (int n = 2; !files.add(base, source.embeddedBytes); ++n)
            base = std::to_string(n) + "_" + source.embeddedName;
    }
    const std::string detail = base.empty() ? std::string() : carry(source.detailTexture);
    const bool blended = source.opacity < 0.999f || source.textureHasAlpha;

    uint32_t effect = eSolidColor;
    if (!detail.empty())
        effect = blended ? eSolidColorTwoTexturesAlpha : eSolidColorTwoTextures;
    else if (!base.empty())
        effect = blended ? eSolidColorTextureAlpha : eSolidColorTexture;
    else if (blended)
        effect = eSolidColorAlpha;

    cRef<cMaterial> material(new cMaterial(source.name.empty() ? "No node name" : source.name));
    material->setEffect(effect);
    material->setEffectClass(effectClassOf(effect));
    material->setColour(source.diffuse);
    cRenderMaterial& render = material->renderMaterial();
    render.dwords["dCullCCW"] = kCullNone;
    if (!base.empty())
        setTexture(render, "tBAS", base);
    if (!detail.empty())
        setTexture(render, "tDET", detail);
    if (blended)
    {
        render.dwords["dOPC"] = greyReplicated(source.opacity);
        render.dwords["dZWriteEnable"] = 0;
        render.alphaFromSource = source.textureHasAlpha ? 1 : 0;
    }
    return material;
}

cRef<cTriMesh> makeMesh(const std::string& name, const std::vector<const cImportedMesh*>& meshes,
                        const std::vector<cRef<cMaterial>>& materials,
                        const std::vector<cImportedMaterial>& sourceMaterials,
                        cMeshStatistics& statistics, const cMatrix4f& toWorld)
{
    // Normals go into the world by the inverse transpose, so the light falls where it does in
    // the world whatever turns and scales the model's nodes hold.
    cMatrix4f normalToWorld;
    if (inverse(toWorld, normalToWorld))
        normalToWorld = transposed(normalToWorld);
    else
        normalToWorld = toWorld;
    cRef<cTriMesh> mesh(new cTriMesh(name));
    // No brightening in the pencil style: the lit vertex colours alone choose the hatching.
    mesh->pencil2 = 0.0f;
    mesh->vertexFormat = 0x1 | 0x4 | 0x10 | 0x10000; // position, normal, colour, coordinates 0
    bool secondSet = false;
    for (const cImportedMesh* part : meshes)
        for (const cImportedVertex& v : part->vertices)
            secondSet |= v.uvCount > 1;
    if (secondSet)
        mesh->vertexFormat |= 0x20000;

    cTriMeshFaceGroup& group = mesh->faceGroups.emplace_back();
    group.parts.resize(meshes.size());
    for (size_t p = 0; p < meshes.size(); ++p)
    {
        const cImportedMesh& source = *meshes[p];
        const cImportedMaterial& sourceMaterial = sourceMaterials[source.material];
        const uint32_t first = static_cast<uint32_t>(mesh->vertices.size());
        for (const cImportedVertex& v : source.vertices)
        {
            cTriMeshVertex out;
            out.position = v.position;
            out.normal = v.normal;
            out.colour = litColour(sourceMaterial.diffuse, v.colour,
                                   transformVector(v.normal, normalToWorld));
            out.texCoordCount = v.uvCount;
            out.texCoords[0] = v.uv[0];
            out.texCoords[1] = v.uv[1];
            mesh->vertices.push_back(out);
        }
        for (size_t t = 0; t + 2 < source.indices.size(); t += 3)
        {
            cTriMeshFace face;
            face.part = static_cast<uint16_t>(p);
            // Imported faces run counter-clockwise seen from the front; stored scenes run
            // clockwise (the cull mode and the collision normals count on it), so the second and
            // third corners change places.
            for (int k = 0; k < 3; ++k)
                face.vertices[k] = first + source.indices[t + kStoredCorner[k]];
            group.faces.push_back(face);
        }
    }
    for (const cImportedMesh* part : meshes)
        mesh->partMaterials.push_back({materials[part->material], 1});
    // A face naming a vertex its mesh does not have is left for validate to refuse.
    for (const cTriMeshFace& face : group.faces)
        for (uint32_t v : face.vertices)
            if (v >= mesh->vertices.size())
                return mesh;
    markOutlineEdges(mesh->vertices, group.faces);

    statistics.facesBefore += group.faces.size();
    statistics.verticesBefore += mesh->vertices.size();
    if (statistics.optimise)
        mesh->optimise(0);
    else
        mesh::buildConnections(mesh->vertices, group.faces, mesh->ranges, group.parts);
    statistics.facesAfter += group.faces.size();
    statistics.verticesAfter += mesh->vertices.size();
    return mesh;
}

bool addModel(cScene& scene, cSegment& parent, const cImportedModel& model, cSceneFiles& files,
              cMeshStatistics& statistics, std::string& warnings, std::string& error,
              std::vector<cSegment*>* nodeSegments)
{
    if (nodeSegments != nullptr)
        nodeSegments->assign(model.nodes.size(), nullptr);
    for (const std::string& name : model.missingTextures)
        warnings += name + ": texture not found, left out\n";
    if (model.opacityIgnored)
        warnings += "every material of the model is fully transparent; it is drawn opaque\n";
    std::vector<cRef<cMaterial>> materials;
    for (const cImportedMaterial& source : model.materials)
        materials.push_back(makeMaterial(source, files, warnings));

    size_t meshSegments = 0;
    // Depth first with an explicit stack: node index, the segment it hangs under and that
    // segment's world transform.
    struct cPending
    {
        uint32_t node;
        cSegment* under;
        cMatrix4f underWorld;
    };
    parent.refreshWorldTransform();
    std::vector<cPending> pending{{0u, &parent, parent.worldTransform()}};
    while (!pending.empty())
    {
        const auto [nodeIndex, under, underWorld] = pending.back();
        pending.pop_back();
        const cImportedNode& node = model.nodes[nodeIndex];
        const cMatrix4f world = node.transform * underWorld;
        std::vector<const cImportedMesh*> parts;
        for (uint32_t meshIndex : node.meshes)
            if (!model.meshes[meshIndex].indices.empty())
                parts.push_back(&model.meshes[meshIndex]);
        const std::string name = node.name.empty() ? "No node name" : node.name;
        // A mesh segment's ray and collision tests meet its own mesh only, not its children's:
        // a node with both geometry and children becomes a group holding its geometry as the
        // first child, so the visitor's collision over the model reaches every mesh.
        const bool group = !node.children.empty();
        cRef<cSegment> segment;
        if (group || parts.empty())
            segment.reset(new cSegmentDummy(name));
        if (!parts.empty())
        {
            const std::string meshName = group ? name + "-mesh" : name;
            cRef<cSegmentMesh> meshSegment(new cSegmentMesh(meshName));
            cRef<cTriMesh> mesh =
                makeMesh(meshName, parts, materials, model.materials, statistics, world);
            if (mesh->validate())
            {
                meshSegment->setMesh(mesh.get());
                ++meshSegments;
                if (group)
                    segment->addChild(meshSegment.get());
                else
                    segment = meshSegment;
            }
            else
            {
                warnings += name + ": mesh left out, its indices do not fit its vertices\n";
                if (!group)
                    continue;
            }
        }
        segment->setTransform(node.transform);
        under->addChild(segment.get());
        if (nodeSegments != nullptr)
            (*nodeSegments)[nodeIndex] = segment.get();
        for (auto child = node.children.rbegin(); child != node.children.rend(); ++child)
            pending.push_back({*child, segment.get(), world});
    }
    for (const cImportedLight& source : model.lights)
    {
        cRef<cSegmentLight> light(new cSegmentLight(source.name));
        light->point = true;
        light->colour = source.colour;
        cMatrix4f m = cMatrix4f::identity();
        setTranslation(m, source.position);
        light->setTransform(m);
        parent.addChild(light.get());
    }
    if (meshSegments == 0)
    {
        error = "the model holds no meshes";
        return false;
    }
    return true;
}

cMatrix4f cameraTransform(cVector3f position, cVector3f forward, cVector3f up)
{
    const cVector3f f = normalised(forward);
    cVector3f right = normalised(cross(f, up));
    if (!(length(right) > 0.5f)) // looking straight up or down: any right will do
        right = normalised(cross(f, cVector3f{0, 1, 0}));
    const cVector3f u = cross(right, f);
    // A camera looks down its local y axis with its local z up, so its rows are right, forward
    // and up.
    cMatrix4f m = cMatrix4f::identity();
    const cVector3f rows[3] = {right, f, u};
    for (int row = 0; row < 3; ++row)
    {
        m(row, 0) = rows[row].x;
        m(row, 1) = rows[row].y;
        m(row, 2) = rows[row].z;
    }
    setTranslation(m, position);
    return m;
}

void addViewerCamera(cScene& scene, const cImportedModel& model, const cViewMode& mode)
{
    cRef<cSegmentCamera> camera(new cSegmentCamera("Camera"));
    const cVector3f lo = model.boundsMin, hi = model.boundsMax;
    const cVector3f centre{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
    const float radius = std::max(0.01f, length(hi - lo) / 2);
    float nearPlane = std::max(0.01f, radius / 1000), farPlane = radius * 20;
    if (!model.cameras.empty())
    {
        const cImportedCamera& source = model.cameras.front();
        camera->setTransform(cameraTransform(source.position, source.direction, source.up));
        camera->setFov(source.fovY);
        nearPlane = source.nearPlane;
        farPlane = std::max(farPlane, source.farPlane);
    }
    else
    {
        // From the front (negative y), a little above, far enough for the whole sphere.
        const float distance = radius / std::sin(camera->fov() / 2) * 1.1f;
        const cVector3f direction{0, 0.94f, -0.34f};
        const cVector3f position =
            centre -
            cVector3f{direction.x * distance, direction.y * distance, direction.z * distance};
        camera->setTransform(cameraTransform(position, direction, {0, 0, 1}));
    }
    camera->setHither(nearPlane);
    camera->setYon(farPlane);
    camera->setAspect(float(mode.width) / float(std::max(1, mode.height)));
    camera->backgroundColour = cColouri::fromBytes(144, 160, 200, 255);
    camera->computeProjection();
    // Built without a renderer, the camera starts disabled; the viewer draws only from a camera
    // in the visibility index, and only enabled segments enter it, so the stored flag says so.
    camera->setEnabled(true);
    scene.worldRoot()->addChild(camera.get());
    scene.setViewerCamera(camera.get());
}

} // namespace qelt::builder
