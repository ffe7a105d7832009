// The pass states (depth, blend, cull, fog and the switches beside them) reach GL through the
// state cache: every effect run after another, and every frame start, only calls GL for a state
// that differs from what GL has, and GL ends up with what each pass asked.
#include "tests/gl/gl_test_support.h"

#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <string>
#include <vector>

namespace qelt
{
namespace
{

using testing::cKeepingCallback;
using testing::makeRenderer;

// Counts the calls of the cached entry points, and those that asked for what GL already had.
// The entry points are libepoxy's function pointers, swapped for recording ones while it lives.
class cPassStateCalls
{
  public:
    cPassStateCalls()
    {
        gCalls = this;
        enable_ = epoxy_glEnable;
        disable_ = epoxy_glDisable;
        blendFunc_ = epoxy_glBlendFunc;
        depthFunc_ = epoxy_glDepthFunc;
        depthMask_ = epoxy_glDepthMask;
        frontFace_ = epoxy_glFrontFace;
        epoxy_glEnable = [](GLenum cap) { gCalls->capability(cap, true); };
        epoxy_glDisable = [](GLenum cap) { gCalls->capability(cap, false); };
        epoxy_glBlendFunc = [](GLenum source, GLenum destination)
        {
            GLint was[2] = {};
            glGetIntegerv(GL_BLEND_SRC, &was[0]);
            glGetIntegerv(GL_BLEND_DST, &was[1]);
            gCalls->count("glBlendFunc", GLenum(was[0]) == source && GLenum(was[1]) == destination);
            gCalls->blendFunc_(source, destination);
        };
        epoxy_glDepthFunc = [](GLenum function)
        {
            GLint was = 0;
            glGetIntegerv(GL_DEPTH_FUNC, &was);
            gCalls->count("glDepthFunc", GLenum(was) == function);
            gCalls->depthFunc_(function);
        };
        epoxy_glDepthMask = [](GLboolean on)
        {
            GLboolean was = GL_FALSE;
            glGetBooleanv(GL_DEPTH_WRITEMASK, &was);
            gCalls->count("glDepthMask", was == on);
            gCalls->depthMask_(on);
        };
        epoxy_glFrontFace = [](GLenum mode)
        {
            GLint was = 0;
            glGetIntegerv(GL_FRONT_FACE, &was);
            gCalls->count("glFrontFace", GLenum(was) == mode);
            gCalls->frontFace_(mode);
        };
    }
    ~cPassStateCalls()
    {
        epoxy_glEnable = enable_;
        epoxy_glDisable = disable_;
        epoxy_glBlendFunc = blendFunc_;
        epoxy_glDepthFunc = depthFunc_;
        epoxy_glDepthMask = depthMask_;
        epoxy_glFrontFace = frontFace_;
        gCalls = nullptr;
    }

    int calls = 0;
    std::vector<std::string> redundant; // the calls that changed nothing

  private:
    static bool cached(GLenum cap)
    {
        switch (cap)
        {
        case GL_DEPTH_TEST:
        case GL_BLEND:
        case GL_CULL_FACE:
        case GL_FOG:
        case GL_ALPHA_TEST:
        case GL_LIGHTING:
        case GL_NORMALIZE:
        case GL_DITHER:
        case GL_STENCIL_TEST:
            return true;
        default:
            return false;
        }
    }
    void capability(GLenum cap, bool on)
    {
        if (cached(cap))
            count((on ? "glEnable 0x" : "glDisable 0x") + hex(cap), (glIsEnabled(cap) == GL_TRUE) == on);
        (on ? enable_ : disable_)(cap);
    }
    void count(const std::string& call, bool changesNothing)
    {
        ++calls;
        if (changesNothing)
            redundant.push_back(call);
    }
    static std::string hex(GLenum value)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%04x", unsigned(value));
        return text;
    }

    static inline cPassStateCalls* gCalls = nullptr;
    PFNGLENABLEPROC enable_;
    PFNGLDISABLEPROC disable_;
    PFNGLBLENDFUNCPROC blendFunc_;
    PFNGLDEPTHFUNCPROC depthFunc_;
    PFNGLDEPTHMASKPROC depthMask_;
    PFNGLFRONTFACEPROC frontFace_;
};

class PassState : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        renderer_ = makeRenderer(callback_, 32, 32, &target_);
        ASSERT_TRUE(renderer_) << callback_.text();
        ASSERT_TRUE(renderer_->lock());
        material_.dwords["dOPC"] = 0x80808080u;
        material_.dwords["dFIX"] = 0xFF202020u;
        material_.dwords["dZWriteEnable"] = 1;
        material_.vectors["vDAT"] = {0.02f, 0, 0, 1};
    }
    void TearDown() override
    {
        if (renderer_)
            renderer_->unlock();
    }

    // One effect run as a draw runs it: begun, every pass set, ended.
    void run(int effect)
    {
        material_.effect = uint32_t(effect);
        gl::cEffectSet* effects = renderer_->effectSet();
        const int passes = gl::beginEffect(*renderer_, effects, material_, nullptr);
        for (int pass = 0; pass < passes; ++pass)
        {
            gl::cPassArrays arrays;
            gl::beginPass(*renderer_, effects, pass, arrays);
        }
        gl::endEffect(*renderer_, effects);
    }
    // A frame start, then every effect the device can draw, fogged or not.
    void runAll(bool fog)
    {
        renderer_->setFog(fog, 10, 20, 30, 1, 100, 0);
        ASSERT_EQ(renderer_->beginScene(target_), 0);
        for (int effect = 0; effect < kEffectCount; ++effect)
        {
            if (renderer_->isEffectValid(effect))
                run(effect);
        }
    }

    cKeepingCallback callback_;
    testing::cRendererOwner renderer_;
    cRendererTargetHandle* target_ = nullptr;
    cRenderMaterial material_;
};

TEST_F(PassState, EveryEffectAfterAnotherCallsGLOnlyForStatesThatChange)
{
    // The first runs make the passes' display lists and let libepoxy find its entry points.
    runAll(false);
    runAll(true);
    cPassStateCalls calls;
    for (const bool fog : {false, true, true, false})
        runAll(fog);
    // Blend, cull direction and fog do change between effects and frames: the calls are seen.
    EXPECT_GT(calls.calls, 0);
    EXPECT_TRUE(calls.redundant.empty())
        << calls.redundant.size() << " of " << calls.calls << " calls changed nothing, the first "
        << calls.redundant.front();
}

TEST_F(PassState, GLHasWhatEachPassAskedAndTheEndRestores)
{
    struct cCase
    {
        const char* name;
        int effect;
        uint32_t zWrite;
        bool blend;
        GLenum source, destination;
    };
    // SolidColor draws opaque; SolidTextureAlpha blends by the source alpha and writes depth as
    // its parameter says. Both cull the faces their parameter names.
    const cCase cases[] = {
        {"opaque", 0, 1, false, 0, 0},
        {"see-through", 22, 0, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
        {"see-through writing depth", 22, 1, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
        {"opaque after see-through", 0, 1, false, 0, 0},
    };
    ASSERT_EQ(renderer_->beginScene(target_), 0);
    for (const cCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        material_.effect = uint32_t(c.effect);
        material_.dwords["dZWriteEnable"] = c.zWrite;
        gl::cEffectSet* effects = renderer_->effectSet();
        ASSERT_EQ(gl::beginEffect(*renderer_, effects, material_, nullptr), 1);
        gl::cPassArrays arrays;
        gl::beginPass(*renderer_, effects, 0, arrays);
        EXPECT_EQ(glIsEnabled(GL_BLEND), c.blend ? GL_TRUE : GL_FALSE);
        if (c.blend)
        {
            GLint source = 0, destination = 0;
            glGetIntegerv(GL_BLEND_SRC, &source);
            glGetIntegerv(GL_BLEND_DST, &destination);
            EXPECT_EQ(GLenum(source), c.source);
            EXPECT_EQ(GLenum(destination), c.destination);
        }
        EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), GL_TRUE);
        EXPECT_EQ(glIsEnabled(GL_CULL_FACE), GL_TRUE);
        GLboolean depthWrite = GL_FALSE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrite);
        EXPECT_EQ(depthWrite, c.zWrite ? GL_TRUE : GL_FALSE);
        gl::endEffect(*renderer_, effects);
        // The end leaves the default states for whatever draws next.
        EXPECT_EQ(glIsEnabled(GL_BLEND), GL_FALSE);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrite);
        EXPECT_EQ(depthWrite, GL_TRUE);
        GLint front = 0;
        glGetIntegerv(GL_FRONT_FACE, &front);
        EXPECT_EQ(GLenum(front), GLenum(GL_CW));
    }
}

TEST_F(PassState, StatesChangedBehindTheCacheAreSetAgainAfterAReset)
{
    // A device start (or anything else that sets GL directly) forgets what the cache knew.
    run(22);
    glDisable(GL_DEPTH_TEST);
    renderer_->state().reset();
    material_.effect = 0;
    gl::cEffectSet* effects = renderer_->effectSet();
    ASSERT_EQ(gl::beginEffect(*renderer_, effects, material_, nullptr), 1);
    gl::cPassArrays arrays;
    gl::beginPass(*renderer_, effects, 0, arrays);
    EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), GL_TRUE);
    gl::endEffect(*renderer_, effects);
}

} // namespace
} // namespace qelt
