// The effect interpreter in the OpenGL renderer on llvmpipe: technique choice and validity of the
// 40 effects, a canonical scene drawn with each style against reviewed reference pictures, no
// state leaking from one effect into the next, and the states the Direct3D numbers become.
#include "plugins/gl/effect/effect_data.h"
#include "plugins/gl/effect/effect_files.h"
#include "plugins/gl/effect/effect_gl.h"
#include "plugins/gl/effect/effect_log.h"
#include "tools/effect_asm/effect_assembler.h"
#include "render/effect_table.h"
#include "render/texture_manager.h"
#include "plugins/gl/texture/texture_manager_gl.h"
#include "tests/gl/gl_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qelt
{
namespace
{

using testing::cFrame;
using testing::cKeepingCallback;
using testing::cRendererOwner;
using testing::makeRenderer;
using testing::readFrame;

// Side of the square frame in pixels; a frame read back is kSize * kSize pixels of 4 bytes, so one
// row is kSize * 4 bytes, which is the stride expectReference and the mirror test use.
constexpr int kSize = 64;

// ---- the canonical scene: a cube and a sphere with every vertex component -----------------------
constexpr uint32_t kSceneFormat = eVertexPosition | eVertexNormal | eVertexColour | eVertexTex0 |
                                  eVertexTex1 | eVertexShaderData;

// Per-vertex values as addCube and addSphere produce them; cScene copies each field into its own
// locked component array of the vertex buffer, so this struct is not the buffer's layout.
struct cVertex
{
    float position[3];
    float normal[3];
    uint32_t colour;
    float uv[2];
};

// A colour lit by one light from the upper left front, as a modelling tool bakes it.
uint32_t litColour(const float* normal, float red, float green, float blue)
{
    // The direction is not of unit length, so the next line divides by its length: sqrt(0.16 +
    // 0.36 + 0.49) = sqrt(1.01), about 1.005.
    const float light[3] = {-0.4f, 0.6f, -0.7f};
    const float length = std::sqrt(light[0] * light[0] + light[1] * light[1] + light[2] * light[2]);
    float lit = (normal[0] * light[0] + normal[1] * light[1] + normal[2] * light[2]) / length;
    // Lambert term with a floor of 0.25 for faces turned away. A face with normal (0, 0, -1) gets
    // 0.7 / 1.005 = 0.697, so lit = 0.25 + 0.75 * 0.697, about 0.77.
    lit = 0.25f + 0.75f * (lit < 0 ? 0 : lit);
    // For unit normals lit is at most 1, and every caller passes channels of at most 1, so each
    // rounded value fits in 8 bits.
    auto byte = [lit](float c) { return uint32_t(std::lround(255.0f * c * lit)); };
    // Packed as ARGB with opaque alpha: red in bits 16 to 23, green in 8 to 15, blue in 0 to 7.
    return 0xFF000000u | byte(red) << 16 | byte(green) << 8 | byte(blue);
}

// Appends six faces, each with four corners of its own, so each face keeps its own flat normal and
// uv square: 24 vertices and 36 indices. Indices are offset by the vertex count on entry, so the
// cube can follow other geometry in the same 16-bit index space.
void addCube(std::vector<cVertex>& vertices, std::vector<uint16_t>& indices, float cx, float cy,
             float cz, float half)
{
    // axis picks the face normal's axis and sign picks its side, which gives the six faces.
    for (int axis = 0; axis < 3; ++axis)
        for (int sign = -1; sign <= 1; sign += 2)
        {
            float normal[3] = {0, 0, 0};
            normal[axis] = float(sign);
            // u and v are the other two axes in cyclic order; for example axis 2 gives u = 0 and v
            // = 1.
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            const uint16_t base = uint16_t(vertices.size());
            for (int corner = 0; corner < 4; ++corner)
            {
                // Corners 0 to 3 take (a, b) = (-1, -1), (1, -1), (1, 1), (-1, 1), going round the
                // square, so the triangles (0, 1, 2) and (0, 2, 3) cover it.
                const float a = (corner == 1 || corner == 2) ? 1.0f : -1.0f;
                const float b = corner >= 2 ? 1.0f : -1.0f;
                cVertex vertex{};
                float p[3];
                p[axis] = float(sign);
                p[u] = a;
                p[v] = b;
                vertex.position[0] = cx + half * p[0];
                vertex.position[1] = cy + half * p[1];
                vertex.position[2] = cz + half * p[2];
                std::copy(normal, normal + 3, vertex.normal);
                vertex.colour = litColour(normal, 0.9f, 0.55f, 0.25f);
                // Maps a and b from -1..1 to 0..1, so each face shows the whole texture once.
                vertex.uv[0] = (a + 1) * 0.5f;
                vertex.uv[1] = (b + 1) * 0.5f;
                vertices.push_back(vertex);
            }
            // Outward faces wound so that the device keeps them.
            if (sign < 0)
                indices.insert(indices.end(), {base, uint16_t(base + 2), uint16_t(base + 1), base,
                                               uint16_t(base + 3), uint16_t(base + 2)});
            else
                indices.insert(indices.end(), {base, uint16_t(base + 1), uint16_t(base + 2), base,
                                               uint16_t(base + 2), uint16_t(base + 3)});
        }
}

// Builds a grid of (rings + 1) x (segments + 1) = 13 x 17 = 221 vertices. The first and last
// columns lie on the same seam but are separate vertices, so u can run up to its end value without
// wrapping back. The grid gives 12 * 16 * 2 = 384 triangles.
void addSphere(std::vector<cVertex>& vertices, std::vector<uint16_t>& indices, float cx, float cy,
               float cz, float radius)
{
    const int rings = 12, segments = 16;
    const uint16_t base = uint16_t(vertices.size());
    for (int ring = 0; ring <= rings; ++ring)
        for (int segment = 0; segment <= segments; ++segment)
        {
            // theta runs from 0 at the top pole (y = cos 0 = 1) to pi at the bottom; phi goes once
            // round the y axis.
            const float theta = float(M_PI) * float(ring) / rings;
            const float phi = 2.0f * float(M_PI) * float(segment) / segments;
            cVertex vertex{};
            // The normal is a unit vector, and the position is the centre plus radius times that
            // same vector.
            vertex.normal[0] = std::sin(theta) * std::cos(phi);
            vertex.normal[1] = std::cos(theta);
            vertex.normal[2] = std::sin(theta) * std::sin(phi);
            vertex.position[0] = cx + radius * vertex.normal[0];
            vertex.position[1] = cy + radius * vertex.normal[1];
            vertex.position[2] = cz + radius * vertex.normal[2];
            vertex.colour = litColour(vertex.normal, 0.3f, 0.6f, 0.95f);
            // u runs from 0 to 2, so a wrapping texture goes twice round the sphere; segment 16
            // gives 2.0.
            vertex.uv[0] = float(segment) / segments * 2.0f;
            vertex.uv[1] = float(ring) / rings;
            vertices.push_back(vertex);
        }
    for (int ring = 0; ring < rings; ++ring)
        for (int segment = 0; segment < segments; ++segment)
        {
            // a is the vertex at (ring, segment) and b the one below it on the next ring, because
            // each ring holds segments + 1 vertices. For ring 1, segment 0: a = base + 17 and b =
            // base + 34.
            const uint16_t a = uint16_t(base + ring * (segments + 1) + segment);
            const uint16_t b = uint16_t(a + segments + 1);
            // Two triangles per grid cell, (a, a+1, b) and (a+1, b+1, b), both in the same
            // winding.
            indices.insert(indices.end(), {a, uint16_t(a + 1), b, uint16_t(a + 1), uint16_t(b + 1), b});
        }
}

// Builds the cube and sphere each time it is constructed and uploads them into a vertex and an
// index buffer. It holds references to the buffers until it is destroyed, so every draw reuses the
// same geometry. Tests build it inside an open frame and drop it when the frame ends.
class cScene
{
  public:
    explicit cScene(cRenderer& renderer)
    {
        std::vector<cVertex> vertices;
        std::vector<uint16_t> indices;
        // The cube sits left of centre and the sphere right of it, both centred on z = 0, in front
        // of the camera that setCamera places.
        addCube(vertices, indices, -0.9f, -0.1f, 0.0f, 0.6f);
        addSphere(vertices, indices, 0.9f, 0.1f, 0.0f, 0.75f);
        // The final vertex's index, used as an inclusive end: 24 cube vertices plus 221 sphere
        // vertices gives last = 244, and the buffer range and every lock span 0..last.
        const int last = int(vertices.size()) - 1;
        buffer_ = renderer.createVertexBuffer(kSceneFormat, 0, {{0, last}}, false);
        // Each component is locked on its own and written as a tightly packed array: 3 floats of
        // position, 3 of normal, one uint32 colour, 2 floats per texture set and 4 floats of
        // shader data per vertex.
        auto* positions = static_cast<float*>(buffer_->lock(eVertexPosition, 0, 0, last, 0));
        auto* normals = static_cast<float*>(buffer_->lock(eVertexNormal, 0, 0, last, 0));
        auto* colours = static_cast<uint32_t*>(buffer_->lock(eVertexColour, 0, 0, last, 0));
        auto* uv0 = static_cast<float*>(buffer_->lock(eVertexTex0, 0, 0, last, 0));
        auto* uv1 = static_cast<float*>(buffer_->lock(eVertexTex1, 0, 0, last, 0));
        auto* data = static_cast<float*>(buffer_->lock(eVertexShaderData, 0, 0, last, 0));
        for (std::size_t i = 0; i < vertices.size(); ++i)
        {
            std::copy(vertices[i].position, vertices[i].position + 3, positions + 3 * i);
            std::copy(vertices[i].normal, vertices[i].normal + 3, normals + 3 * i);
            colours[i] = vertices[i].colour;
            uv0[2 * i] = vertices[i].uv[0];
            uv0[2 * i + 1] = vertices[i].uv[1];
            // The second coordinate set is the first scaled by 3, so a texture on it repeats three
            // times as often as on set 0.
            uv1[2 * i] = vertices[i].uv[0] * 3.0f;
            uv1[2 * i + 1] = vertices[i].uv[1] * 3.0f;
            for (int k = 0; k < 4; ++k)
                data[4 * i + k] = float((i * 7919 + std::size_t(k) * 104729) % 1000) / 1000.0f;
        }
        // Every component locked above is unlocked before the buffer is drawn.
        for (uint32_t component : {eVertexPosition, eVertexNormal, eVertexColour, eVertexTex0,
                                   eVertexTex1, eVertexShaderData})
            buffer_->unlock(component, 0);
        index_ = renderer.createIndexBuffer(false, false, {{0, int(indices.size()) - 1}}, false);
        auto* out = static_cast<uint16_t*>(index_->lock(0, 0, int(indices.size()) - 1, 0));
        std::copy(indices.begin(), indices.end(), out);
        index_->unlock(0);
        // A single triangle-list batch over all indices: (36 + 384 * 3) / 3 = 396 triangles.
        batches_ = {{cPrimitiveBatch::TriangleList, 0, 0, int(indices.size()) / 3}};
    }
    // Draws all of the geometry with the given material; the first argument is passed as null.
    void draw(cRenderer& renderer, cRenderMaterial& material)
    {
        renderer.draw(nullptr, buffer_.get(), index_.get(), material, batches_);
    }

  private:
    cRef<cRendererVBHandle> buffer_;
    cRef<cRendererIBHandle> index_;
    std::vector<cPrimitiveBatch> batches_;
};

// A camera 4.5 units in front, looking along +z, 60 degrees, depth 0.5 .. 20.
void setCamera(cRenderer& renderer)
{
    // The world matrix is the identity, so the scene is drawn at the coordinates addCube and
    // addSphere gave it.
    static const float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The translation sits in the last row (row-vector layout) and moves the scene 4.5 units along
    // +z, in front of the camera.
    static const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 4.5f, 1};
    // scale = 1 / tan(30 degrees), about 1.732, for a 60-degree field of view; x and y share it
    // because the frame is square.
    const float zn = 0.5f, zf = 20.0f, scale = 1.0f / std::tan(float(M_PI) / 6.0f);
    // The 1 in the third row copies view z into w. Depth maps into -1..1 after the divide: z = 0.5
    // gives (20.5 * 0.5 - 20) / 19.5 / 0.5 = -1, and z = 20 gives (410 - 20) / 19.5 / 20 = 1.
    const float projection[16] = {scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, (zf + zn) / (zf - zn), 1,
                                  0, 0, -2.0f * zn * zf / (zf - zn), 0};
    // Slot 0 takes the world, 1 the view and 2 the projection; the mirror test later replaces slot
    // 0 alone.
    renderer.setTransform(0, world);
    renderer.setTransform(1, view);
    renderer.setTransform(2, projection);
}

// ---- textures the styles use ------------------------------------------------------------------
cTextureHandle* checkerTexture(cRenderer& renderer, const char* name, uint32_t a, uint32_t b,
                               int cells)
{
    // A 32 x 32 checker: x * cells / size is the cell column, so with cells = 4 each cell is 8
    // pixels wide. Odd column + row gives a and even gives b; pixel (0, 0) is b.
    const int size = 32;
    std::vector<uint32_t> pixels(size * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            pixels[y * size + x] = ((x * cells / size + y * cells / size) % 2) ? a : b;
    // The row pitch is size * 4 bytes, one 32-bit pixel per texel.
    return renderer.textureManager()->createFromPixels(name, pixels.data(), size, size, size * 4,
                                                       true);
}

// A 64 x 4 texture whose four rows are identical, so only x matters: x < 20 is dark, 20..43 mid
// grey and 44..63 white.
cTextureHandle* rampTexture(cRenderer& renderer)
{
    // Three bands, as a cartoon shade ramp.
    std::vector<uint32_t> pixels(64 * 4);
    for (int x = 0; x < 64; ++x)
        for (int y = 0; y < 4; ++y)
            pixels[y * 64 + x] = x < 20 ? 0xFF606060u : x < 44 ? 0xFFB0B0B0u : 0xFFFFFFFFu;
    return renderer.textureManager()->createFromPixels("ramp", pixels.data(), 64, 4, 64 * 4, true);
}

// A 16 x 16 x 4 volume. It returns null when the manager cannot create a volume, and the fixture
// then gives the materials a null "tVOL".
cTextureHandle* hatchVolume(cRenderer& renderer)
{
    const int size = 16, depth = 4;
    cTextureHandle* volume =
        renderer.textureManager()->createVolume("hatch", size, size, depth, true, false);
    if (!volume)
        return nullptr;
    std::vector<uint32_t> pixels(size * size * depth);
    for (int z = 0; z < depth; ++z)
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
            {
                // Slice 0 the densest hatching, the last one blank paper.
                const bool line = ((x + y) % 4 == 0 && z < 3) || ((x - y + 16) % 4 == 0 && z < 1) ||
                                  (x % 4 == 0 && z < 2);
                // The index runs z first, then y, then x, matching the slice and row pitches
                // passed below.
                pixels[(z * size + y) * size + x] = line ? 0xFF303030u : 0xFFF4F0E8u;
            }
    // The box covers the whole volume; the row pitch is size * 4 bytes and the slice pitch is size
    // * size * 4 bytes.
    volume->updateVolumePixels(pixels.data(), true, {0, 0, 0, size, size, depth}, size * 4,
                               size * size * 4);
    return volume;
}

// ---- reference pictures -----------------------------------------------------------------------
std::string referencePath(const std::string& name)
{
    // Reference pictures are PPM files under the source tree, found through the compiled-in
    // QELT_SOURCE_DIR.
    return std::string(QELT_SOURCE_DIR) + "/tests/gl/fixtures/effects/" + name + ".ppm";
}

// The frame against its reference picture (see expectReferencePicture).
void expectReference(const std::vector<uint8_t>& frame, const std::string& name)
{
    // The frame is RGBA, so its stride is kSize * 4 bytes.
    testing::expectReferencePicture(frame, kSize * 4, kSize, kSize, referencePath(name));
}

// Each test gets a new kSize x kSize renderer that draws into target_, and four textures shared by
// every material. callback_ collects the renderer's log, including the lines written while it was
// created, which the technique test reads back.
class EffectInterpreter : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        renderer_ = makeRenderer(callback_, kSize, kSize, &target_);
        // When creation fails, the collected log text says why.
        ASSERT_TRUE(renderer_) << callback_.text();
        renderer_->setBackgroundColour(200, 200, 210);
        // Textures are created only between lock and unlock; TearDown likewise releases its
        // references under the lock.
        renderer_->lock();
        base_ = checkerTexture(*renderer_, "base", 0xFFE0D0B0u, 0xFF805030u, 4);
        detail_ = checkerTexture(*renderer_, "detail", 0xFFFFFFFFu, 0xFFB0B0B0u, 8);
        ramp_ = rampTexture(*renderer_);
        volume_ = hatchVolume(*renderer_);
        renderer_->unlock();
    }
    // Releases the texture references while the renderer still exists and is locked.
    void TearDown() override
    {
        renderer_->lock();
        base_.reset();
        detail_.reset();
        ramp_.reset();
        volume_.reset();
        renderer_->unlock();
    }

    // A material of the effect with the parameters the menu's styles give it.
    cRenderMaterial material(int effect)
    {
        // Every effect gets the same full set of named textures, dwords and matrices. Only dBLN
        // and vDAT change with the effect id.
        cRenderMaterial m;
        m.effect = uint32_t(effect);
        m.textures["tBAS"].handle = base_;
        m.textures["tDET"].handle = detail_;
        m.textures["t3Shade"].handle = ramp_;
        m.textures["tVOL"].handle = volume_;
        m.textures["tLow"].handle = detail_;
        m.textures["tMid"].handle = detail_;
        m.textures["tHi1"].handle = base_;
        m.textures["tHi2"].handle = base_;
        m.dwords["dFIX"] = 0xFF202020u;
        m.dwords["dOPC"] = 0x80808080u;
        m.dwords["dZWriteEnable"] = 0;
        m.dwords["dZEN"] = 1;
        m.dwords["dPRJ"] = 256;
        m.textures["tENV"].handle = detail_;
        m.textures["tBAS2"].handle = detail_;
        m.textures["tEMI"].handle = ramp_;
        m.textures["tStart"].handle = base_;
        m.textures["tEnd"].handle = detail_;
        m.textures["tWipe"].handle = ramp_;
        m.dwords["dTest"] = 128;
        m.dwords["dBSR"] = 5;
        m.dwords["dBDS"] = 6;
        // Effects 12, 31 and 32 get 4 here; every other effect gets 0x80808080.
        m.dwords["dBLN"] = (effect == 12 || effect == 31 || effect == 32) ? 4 : 0x80808080u;
        m.dwords["dT0U"] = 1;
        m.dwords["dT0V"] = 1;
        m.dwords["iBAS"] = 0;
        m.dwords["iDET"] = 1;
        m.dwords["iEMI"] = 0;
        static const std::array<float, 16> identity = {1, 0, 0, 0, 0, 1, 0, 0,
                                                       0, 0, 1, 0, 0, 0, 0, 1};
        m.matrices["mBAS"] = identity;
        m.matrices["mDET"] = identity;
        m.matrices["mTX0"] = identity;
        // Silhouette: push out by 2% of the distance; pencil: hatching scale and brightening.
        m.vectors["vDAT"] = effect == 38 ? std::array<float, 4>{6.0f, 0.1f, 0.0f, 1.0f}
                                         : std::array<float, 4>{0.02f, 0.0f, 0.0f, 1.0f};
        return m;
    }

    // Draws each material in order over the same scene inside one frame, then reads the frame back
    // while it is still open. The camera and scene are made anew on each call, so no buffer
    // carries over from an earlier render.
    std::vector<uint8_t> render(const std::vector<cRenderMaterial*>& materials)
    {
        // The frame begins here and ends when frame goes out of scope, after readFrame has
        // returned the bytes.
        cFrame frame(*renderer_, target_);
        setCamera(*renderer_);
        cScene scene(*renderer_);
        for (cRenderMaterial* m : materials)
            scene.draw(*renderer_, *m);
        return readFrame(*renderer_);
    }

    // callback_ is declared before renderer_, so it is destroyed after it; the renderer is created
    // with this callback in SetUp.
    cKeepingCallback callback_;
    cRendererOwner renderer_;
    // makeRenderer fills this in.
    cRendererTargetHandle* target_ = nullptr;
    cRef<cTextureHandle> base_, detail_, ramp_, volume_;
};

TEST_F(EffectInterpreter, EveryEffectChoosesItsFirstTechniqueOnThisDevice)
{
    // The log holds what SetUp's renderer creation wrote. For each id it must contain the line
    // "Effect <id> uses Technique T0".
    const std::string log = callback_.text();
    for (int id = 0; id < kEffectCount; ++id)
    {
        SCOPED_TRACE(kEffectTable[id].name);
        EXPECT_TRUE(renderer_->isEffectValid(id));
        EXPECT_NE(log.find("Effect " + std::to_string(id) + " uses Technique T0\n"),
                  std::string::npos);
    }
}

// The menu's styles and the effects behind the common materials, drawn on the scene.
TEST_F(EffectInterpreter, StylesMatchTheirReferencePictures)
{
    // Each case pairs a reference picture's file name with the effect id drawn for it.
    const struct
    {
        const char* picture;
        int effect;
    } cases[] = {
        {"shaded", 0},          {"textured", 3},       {"background", 5},
        {"transparent", 9},     {"solid_texture", 19}, {"two_textures", 20},
        {"tint", 28},           {"wireframe", 1},      {"silhouette", 34},
        {"sketch_strokes", 35}, {"cartoon", 37},       {"pencil", 38},
        {"outline", 33},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.picture);
        cRenderMaterial m = material(c.effect);
        expectReference(render({&m}), c.picture);
    }
}

// Every other effect of the table on the same scene, with the parameters it uses.
TEST_F(EffectInterpreter, EveryEffectMatchesItsReferencePicture)
{
    // Together with the style cases above, this list names each id from 0 to 39 exactly once.
    for (int id : {2, 4, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 21, 22, 23, 24, 25, 26, 27,
                   29, 30, 31, 32, 36, 39})
    {
        SCOPED_TRACE(kEffectTable[id].name);
        cRenderMaterial m = material(id);
        expectReference(render({&m}), std::string("effect") + std::to_string(id));
    }
}

// Silhouette drawn over the shaded surfaces, as the style does.
TEST_F(EffectInterpreter, SilhouetteOverShadedMatchesItsReference)
{
    // The shaded pass fills colour and depth first; the silhouette is then drawn over it in the
    // same frame and depth buffer.
    cRenderMaterial shaded = material(0);
    cRenderMaterial outline = material(34);
    expectReference(render({&shaded, &outline}), "shaded_silhouette");
}

// Drawing with effect A first leaves nothing behind that changes how B draws.
TEST_F(EffectInterpreter, NoStateLeaksFromOneEffectIntoTheNext)
{
    // Each effect in kinds is drawn first as A, before each target B.
    const int kinds[] = {1, 9, 12, 17, 20, 29, 31, 32, 33, 34, 36, 37, 38, 39};
    const int targets[] = {0, 19, 3};
    for (int b : targets)
    {
        cRenderMaterial second = material(b);
        // B drawn on its own in a frame of its own is the picture that B must still match after A.
        const std::vector<uint8_t> alone = render({&second});
        for (int a : kinds)
        {
            SCOPED_TRACE(std::to_string(a) + " then " + std::to_string(b));
            cRenderMaterial first = material(a);
            // A draws off to the side: the frame is cleared in between by drawing B alone.
            std::vector<uint8_t> after;
            {
                // A and B are drawn in the same frame. Per the comment above, beginScene on the
                // same target clears what A drew, so only state left by A can change B's pixels.
                cFrame frame(*renderer_, target_);
                setCamera(*renderer_);
                cScene scene(*renderer_);
                scene.draw(*renderer_, first);
                renderer_->beginScene(target_);
                scene.draw(*renderer_, second);
                after = readFrame(*renderer_);
            }
            // Counts differing bytes. The test expects none, not a tolerance, because both
            // pictures come from the same device with the same inputs.
            int different = 0;
            for (std::size_t i = 0; i < after.size(); ++i)
                different += after[i] != alone[i];
            EXPECT_EQ(different, 0);
        }
    }
}

// ---- the states the Direct3D numbers become ----------------------------------------------------
GLint integer(GLenum name)
{
    // Reads from the current context; value stays 0 if the query writes nothing.
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

TEST_F(EffectInterpreter, StencilOperationsSaturateAsDirect3DSays)
{
    // Effect 31 counts up with D3DSTENCILOP_INCRSAT, 32 down with DECRSAT: OpenGL's saturating
    // GL_INCR and GL_DECR, not the wrapping ones. The end of an effect switches the stencil test
    // off but leaves the operation as the pass set it.
    for (const auto& [effect, expected] : {std::pair{31, GL_INCR}, std::pair{32, GL_DECR}})
    {
        SCOPED_TRACE(effect);
        cRenderMaterial m = material(effect);
        // A fresh frame, camera and scene for each effect. The queries below run after the draw
        // has returned, so they show what the end of the effect left behind.
        cFrame frame(*renderer_, target_);
        setCamera(*renderer_);
        cScene scene(*renderer_);
        scene.draw(*renderer_, m);
        EXPECT_EQ(integer(GL_STENCIL_PASS_DEPTH_PASS), GLint(expected));
        EXPECT_EQ(integer(GL_STENCIL_FAIL), GLint(GL_KEEP));
        EXPECT_EQ(integer(GL_STENCIL_FUNC), GLint(effect == 31 ? GL_EQUAL : GL_NOTEQUAL));
        EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
    }
}

// A fixed half and a parameter half of the blend function meet at every draw, whichever value
// the parameter has then: effect 14 takes both factors from "dBSR" and "dBDS".
TEST_F(EffectInterpreter, SplitStatesFollowTheirParameterAtEveryDraw)
{
    for (const auto& [source, destination] :
         {std::pair{5u, 6u}, std::pair{2u, 2u}, std::pair{9u, 1u}})
    {
        // A new material each round with only the two blend dwords changed, drawn in a fresh
        // frame, so each pair has to reach OpenGL at this draw.
        cRenderMaterial m = material(14);
        m.dwords["dBSR"] = source;
        m.dwords["dBDS"] = destination;
        cFrame frame(*renderer_, target_);
        setCamera(*renderer_);
        cScene scene(*renderer_);
        scene.draw(*renderer_, m);
        // Indexed by the Direct3D blend number; index 0 is unused. So (5, 6) expects GL_SRC_ALPHA
        // and GL_ONE_MINUS_SRC_ALPHA, and (9, 1) expects GL_DST_COLOR and GL_ZERO.
        static const GLenum kFactors[] = {0, GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR,
                                          GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA,
                                          GL_ONE_MINUS_DST_ALPHA, GL_DST_COLOR};
        EXPECT_EQ(integer(GL_BLEND_SRC), GLint(kFactors[source]));
        EXPECT_EQ(integer(GL_BLEND_DST), GLint(kFactors[destination]));
    }
}

// Direct3D's clamp is OpenGL's clamp to the edge, set on the texture at every bind.
TEST_F(EffectInterpreter, ClampIsClampToTheEdgeOnTheBoundTexture)
{
    // Both materials get base_ as "tBAS". Wrap modes are parameters of the texture object itself,
    // so reading them after a draw shows what that draw's effect set on base_.
    cRenderMaterial ui = material(17); // clamps its picture
    cRenderMaterial solid = material(3); // wraps the same picture
    cFrame frame(*renderer_, target_);
    setCamera(*renderer_);
    cScene scene(*renderer_);
    auto wrapOfBase = [&]
    {
        GLint s = 0, t = 0;
        // Binds base_'s OpenGL texture on unit 0 through the renderer's state cache, so that
        // glGetTexParameteriv reads base_'s own parameters.
        renderer_->state().bindTexture(0, GL_TEXTURE_2D,
                                       static_cast<gl::cTextureManagerGL*>(
                                           renderer_->textureManager())
                                           ->entryOf(base_.get())
                                           ->texture);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &s);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &t);
        return std::pair{s, t};
    };
    scene.draw(*renderer_, ui);
    EXPECT_EQ(wrapOfBase(), (std::pair{GLint(GL_CLAMP_TO_EDGE), GLint(GL_CLAMP_TO_EDGE)}));
    scene.draw(*renderer_, solid);
    EXPECT_EQ(wrapOfBase(), (std::pair{GLint(GL_REPEAT), GLint(GL_REPEAT)}));
}

TEST_F(EffectInterpreter, MirroredWorldFlipsTheCullParameters)
{
    // A mirrored world draws the same picture as the plain one: the cull mode follows.
    cRenderMaterial m = material(0);
    // The reference picture: effect 0 with the identity world.
    const std::vector<uint8_t> plain = render({&m});
    std::vector<uint8_t> mirrored;
    {
        cFrame frame(*renderer_, target_);
        setCamera(*renderer_);
        static const float mirror[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // Negating x in the world matrix reverses the on-screen winding of every triangle; if the
        // cull mode did not follow it, front faces would be culled and the picture would lose
        // them.
        renderer_->setTransform(0, mirror);
        cScene scene(*renderer_);
        scene.draw(*renderer_, m);
        mirrored = readFrame(*renderer_);
    }
    // The mirrored picture is the plain one turned left to right.
    int different = 0;
    // Compares pixel (x, y) of plain with (kSize - 1 - x, y) of mirrored, over RGB only, counting
    // channels that differ by more than 6.
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            for (int c = 0; c < 3; ++c)
                different += std::abs(int(plain[(y * kSize + x) * 4 + c]) -
                                      int(mirrored[(y * kSize + (kSize - 1 - x)) * 4 + c])) > 6;
    // The allowance is 64 * 64 / 50 = 81 channel values in integer division; edges rasterised from
    // mirrored geometry need not land on exactly mirrored pixels.
    EXPECT_LE(different, kSize * kSize / 50);
}

} // namespace
} // namespace qelt

namespace qelt
{
namespace
{

// Effects written for the case: which technique is chosen and whether the effect is valid.
TEST_F(EffectInterpreter, TechniqueChoiceFollowsWhatTheDeviceExecutes)
{
    // A pass body that every valid case uses: depth enabled, colour from argument 1, and a vertex
    // shader reading stream 0 into a 3-float v0.
    const std::string good = "pass\nD3DRS_ZENABLE = D3DZB_TRUE\nstage[0].D3DTSS_COLOROP = "
                             "D3DTOP_SELECTARG1\nvertexshader\nstream 0 float v0[3]\nend\n";
    // For each case: the source, whether build should succeed, the expected validity, the expected
    // technique name (null when none is chosen), and a piece of text that some log line must
    // contain.
    const struct
    {
        const char* name;
        std::string source;
        bool read, valid;
        const char* technique;
        const char* line;
    } cases[] = {
        {"one sound technique", "technique\n" + good, true, true, "T0", ""},
        {"specular material source only", "technique\npass\nD3DRS_SPECULARMATERIALSOURCE = 0\n",
         true, false, "T0", "\t\terror : state 92 value 0\n"},
        {"first technique refused, second chosen",
         "technique\npass\nD3DRS_BLENDOP = D3DBLENDOP_MAX\ntechnique\n" + good, true, true, "T1",
         "\t\terror : D3DRS_BLENDOP\n"},
        {"result argument", "technique\npass\nstage[0].D3DTSS_RESULTARG = 1\n", true, false, "T0",
         "\t\terror : state 1c value 1\n"},
        {"unknown colour operation", "technique\npass\nstage[0].D3DTSS_COLOROP = 99\n", true, false,
         "T0", "\t\terror : D3DTSS_COLOROP : 63\n"},
        {"material state", "technique\npass\nmaterial[1] = 4\n", true, false, "T0",
         "\t\terror : setMaterialStateNumber\n"},
        {"program the device refuses",
         "technique\npass\nvertexshader\nrcp r0, v1\nmov oPos, r0\nend\n", true, false, "T0",
         "Error line "},
        {"unknown opcode", "technique\npass\nvertexshader\nnrm r0, v1\nmov oPos, r0\nend\n", true,
         false, "T0", "unknown opcode nrm"},
        {"no technique", "", true, false, nullptr, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes;
        std::string error;
        // Every source must assemble; any failure is expected to come from build on the device,
        // not from the assembler.
        ASSERT_TRUE(effect_asm::assembleEffect(c.source, "case", bytes, error)) << error;
        std::vector<std::string> lines;
        // The hook lambdas capture nothing, so they reach this round's lines through the static
        // pointer, which is repointed on every round.
        static std::vector<std::string>* kept = nullptr;
        kept = &lines;
        // Only the first hook collects text; the second is given a no-op.
        setEffectLogHooks({[](const char* text) { kept->push_back(text); },
                           [](const char*, const char*) {}});
        renderer_->lock();
        gl::cEffectGL effect(renderer_->device(), 0);
        const bool read = effect.build(bytes.data(), bytes.size(), "case.sha");
        renderer_->unlock();
        // The hooks are cleared right after build, so no later log output is written into lines
        // from an earlier round.
        setEffectLogHooks({});
        // build returns true only when a technique is chosen; the "no technique" case expects
        // false.
        EXPECT_EQ(read, c.read && c.technique != nullptr);
        // On failure, every captured line is joined into the message.
        EXPECT_EQ(effect.valid(), c.valid) << [&] {
            std::string all;
            for (const std::string& line : lines)
                all += line;
            return all;
        }();
        if (c.technique)
        {
            ASSERT_NE(effect.technique(), nullptr);
            EXPECT_EQ(effect.technique()->name(), c.technique);
        }
        // A sound first technique builds quietly; any shortfall writes the build's lines.
        if (c.valid && std::string(c.technique) == "T0")
            EXPECT_TRUE(lines.empty()) << lines.front();
        else
        {
            // An empty c.line is found in any line, so the "no technique" case only needs some
            // output at all.
            bool saw = false;
            for (const std::string& line : lines)
                saw = saw || line.find(c.line) != std::string::npos;
            EXPECT_TRUE(saw) << c.line;
            ASSERT_FALSE(lines.empty());
            // The first captured line must be the header with the file name passed to build.
            EXPECT_NE(lines.front().find("*** case.sha ***"), std::string::npos)
                << "the build's lines go out whole, from its start";
        }
    }
}

// Source blend alone sets nothing; with its partner the blend function is set once.
TEST_F(EffectInterpreter, BlendFunctionNeedsBothHalves)
{
    const struct
    {
        const char* source;
        GLint src, dst;
    } cases[] = {
        {"D3DRS_SRCBLEND = D3DBLEND_SRCALPHA\n", GL_ONE, GL_ZERO},
        {"D3DRS_SRCBLEND = D3DBLEND_SRCALPHA\nD3DRS_DESTBLEND = D3DBLEND_INVSRCALPHA\n",
         GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.source);
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(effect_asm::assembleEffect(std::string("technique\npass\n") + c.source, "case",
                                               bytes, error));
        renderer_->lock();
        // Blending is set to GL_ONE, GL_ZERO before build as well as after it.
        glBlendFunc(GL_ONE, GL_ZERO);
        gl::cEffectGL effect(renderer_->device(), 0);
        ASSERT_TRUE(effect.build(bytes.data(), bytes.size(), "case.sha"));
        EXPECT_TRUE(effect.valid());
        // Set behind the state cache, which is told to forget what it knew.
        glBlendFunc(GL_ONE, GL_ZERO);
        // Without this reset, beginPass could skip a glBlendFunc call because the cache thinks the
        // value is already in place.
        renderer_->state().reset();
        gl::cPassDraw draw;
        // Pass 0 is begun and queried, then ended before unlock. With SRCBLEND alone, the values
        // set above must stay GL_ONE and GL_ZERO.
        effect.technique()->beginPass(0, draw);
        EXPECT_EQ(integer(GL_BLEND_SRC), c.src);
        EXPECT_EQ(integer(GL_BLEND_DST), c.dst);
        effect.technique()->end();
        renderer_->unlock();
    }
}

// Colour operation 1 on stage 1 switches texturing off from unit 1 up, not on unit 0.
TEST_F(EffectInterpreter, DisablingAStageLeavesTheStagesBeforeIt)
{
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(effect_asm::assembleEffect(
        "technique\npass\ntexture[0] = $tBAS\ntexture[1] = $tDET\n"
        "stage[1].D3DTSS_COLOROP = D3DTOP_DISABLE\n",
        "case", bytes, error));
    renderer_->lock();
    gl::cEffectGL effect(renderer_->device(), 0);
    ASSERT_TRUE(effect.build(bytes.data(), bytes.size(), "case.sha"));
    // Textures are set by their parameter names after build and before the pass begins.
    effect.setTexture("tBAS", base_.get());
    effect.setTexture("tDET", detail_.get());
    gl::cPassDraw draw;
    effect.technique()->beginPass(0, draw);
    // Units are selected through the state cache so that each glIsEnabled query reads that unit's
    // own texturing switch.
    renderer_->state().activeUnit(0);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    renderer_->state().activeUnit(1);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    renderer_->state().activeUnit(2);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    // Unit 0 draws with coordinate set 0; the disabled unit 1 has -1.
    EXPECT_EQ(draw.texCoordSet[0], 0);
    EXPECT_EQ(draw.texCoordSet[1], -1);
    effect.technique()->end();
    renderer_->unlock();
}

} // namespace
} // namespace qelt
